#include <testing/service/coedit_routes.h>

#include "json_answers.h"

namespace testing::service {

using namespace json_answers;

void CoeditDesk::putToken(const std::string& oid, Json::Value token)
{
    std::lock_guard guard(m_lock);
    m_tokens.insert_or_assign(oid, std::move(token));
}

void CoeditDesk::setAnswer(const std::string& route, std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    if (answer)
        m_answers.insert_or_assign(route, std::move(*answer));
    else
        m_answers.erase(route);
}

RouteTable coeditRoutes(std::shared_ptr<CoeditDesk> desk)
{
    auto canned = [desk](const std::string& route, httplib::Response& response) {
        auto it = desk->m_answers.find(route);
        if (it == desk->m_answers.end())
            return false;
        response.status = it->second.status;
        response.set_content(it->second.body, it->second.contentType);
        return true;
    };
    auto token = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("token", response))
            return;
        auto it = desk->m_tokens.find(request.matches[1]);
        if (it == desk->m_tokens.end())
            return notFound(response);
        answerJSON(response, it->second);
    };
    auto sync = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("sync", response))
            return;
        auto body = parse(request.body);
        if (!body || !(*body)["kevraXml"].isString()) {
            response.status = 400;
            return;
        }
        Json::Value json(Json::objectValue);
        json["kevraXml"] = (*body)["kevraXml"];
        json["syncInfo"] = (*body)["syncInfo"];
        json["contentHash"] = "hash-" + std::string(request.matches[1]);
        json["syncSuccessful"] = true;
        answerJSON(response, json);
    };
    return {
        { "GET", R"(/api/v1/esr/collab-policy-auth/([^/]+))", token },
        { "POST", R"(/api/v1/presentation/([^/]+)/sync)", sync },
    };
}

} // namespace testing::service
