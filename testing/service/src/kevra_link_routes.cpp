/*
 * Keeps share links in memory as raw JSON objects, keyed by their id, and serves listing,
 * creating, reading, updating and deleting them over REST. The handlers and the desk's methods
 * work on the same map under one lock, which a handler holds for its whole run. New links start
 * from defaultLink() and take over whatever members the request body brings.
 */
#include <testing/service/kevra_link_routes.h>

#include "json_answers.h"

namespace testing::service {

using namespace json_answers;

void KevraLinkDesk::putLink(Json::Value link)
{
    std::lock_guard guard(m_lock);
    // The id is copied out first, because the next line moves the link away.
    auto id = link["link_id"].asString();
    m_links.insert_or_assign(id, std::move(link));
}

std::optional<Json::Value> KevraLinkDesk::link(const std::string& id) const
{
    std::lock_guard guard(m_lock);
    auto it = m_links.find(id);
    return it == m_links.end() ? std::nullopt : std::optional<Json::Value>(it->second);
}

// Takes no lock and touches no desk state, so the create handler can call it while holding the
// lock.
Json::Value KevraLinkDesk::defaultLink(const std::string& id)
{
    Json::Value json(Json::objectValue);
    json["link_id"] = id;
    json["kevra_oid"] = "k1";
    json["owner_oid"] = "u7";
    json["name"] = "Ann";
    json["created_at"] = "2024-03-05 10:20:30";
    json["revoked"] = false;
    json["visible_on_analytics"] = true;
    json["permissions"]["view"] = true;
    json["viewer_identification"] = false;
    return json;
}

RouteTable kevraLinkRoutes(std::shared_ptr<KevraLinkDesk> desk)
{
    auto list = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        Json::Value links(Json::arrayValue);
        // A request without kevra_oid compares against an empty string, so it does not list every
        // link.
        for (const auto& [id, link] : desk->m_links)
            if (link["kevra_oid"].asString() == request.get_param_value("kevra_oid"))
                links.append(link);
        answerJSON(response, links);
    };
    auto create = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        auto body = parse(request.body);
        if (!body || !body->isObject()) {
            response.status = 400;
            return;
        }
        // The body is laid over the defaults member by member: on a new desk, {"name":"Bo"} gives
        // link "l1" with "Ann" replaced and the rest as made. A nested object such as permissions
        // is replaced whole, not merged.
        auto link = KevraLinkDesk::defaultLink("l" + std::to_string(++desk->m_created));
        for (const auto& key : body->getMemberNames())
            link[key] = (*body)[key];
        // The key is read after the merge, so a link_id in the body takes the place of the
        // generated one.
        desk->m_links.insert_or_assign(link["link_id"].asString(), link);
        response.status = 201;
        answerJSON(response, link);
    };
    auto read = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        auto it = desk->m_links.find(request.matches[1]);
        if (it == desk->m_links.end())
            return notFound(response);
        answerJSON(response, it->second);
    };
    auto update = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        auto it = desk->m_links.find(request.matches[1]);
        if (it == desk->m_links.end())
            return notFound(response);
        auto body = parse(request.body);
        if (!body || !body->isObject()) {
            response.status = 400;
            return;
        }
        // Members the body does not name keep their values, so a PUT here changes a link in part
        // rather than replacing it.
        for (const auto& key : body->getMemberNames())
            it->second[key] = (*body)[key];
        answerJSON(response, it->second);
    };
    auto remove = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        // Ids that start with "locked" are refused before the lookup, so "locked1" answers 403
        // even when no such link is stored.
        if (std::string(request.matches[1]).starts_with("locked")) {
            response.status = 403;
            return;
        }
        if (desk->m_links.erase(request.matches[1]) == 0)
            return notFound(response);
        response.status = 204;
    };
    return {
        { "GET", R"(/api/v1/kevralink/)", list },
        { "POST", R"(/api/v1/kevralink/)", create },
        { "GET", R"(/api/v1/kevralink/([^/]+)/)", read },
        { "PUT", R"(/api/v1/kevralink/([^/]+)/)", update },
        { "DELETE", R"(/api/v1/kevralink/([^/]+)/)", remove },
    };
}

} // namespace testing::service
