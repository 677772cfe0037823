/*
 * Answers the group-folder REST routes from memory, with a GroupDesk as the state that the
 * handlers and the desk's own methods share. A handler takes the desk's lock, records the request
 * and stops there when a canned answer is set; otherwise it checks the input and works on
 * m_folders directly, because the desk's public methods would take the same lock again. Those
 * methods seed folders, counters and failures, and read back copies of what the requests left
 * behind.
 */
#include <testing/service/group_routes.h>

#include "json_answers.h"

namespace testing::service {

namespace {

using namespace json_answers;

// The folder's kevras are left out; the contents route lists them. Flags go out as 0 or 1 rather
// than JSON booleans.
Json::Value toJSON(const GroupDesk::Folder& f)
{
    Json::Value json(Json::objectValue);
    json["uuid"] = f.uuid;
    json["name"] = f.name;
    json["creator"] = Json::Int64(f.creator);
    json["deleted"] = 0;
    json["is_shared"] = f.shared ? 1 : 0;
    json["mlgroupid"] = Json::Int64(f.teamID);
    json["created"] = Json::Int64(f.created);
    return json;
}

// Built from the id alone, without looking any kevra up: "k1" gets the title "Kevra k1" and
// otherwise fixed values.
Json::Value kevraJSON(const std::string& oid)
{
    Json::Value json(Json::objectValue);
    json["id"] = oid;
    json["title"] = "Kevra " + oid;
    json["owner_id"] = 1;
    json["public"] = false;
    json["showcase_prohibited"] = true;
    json["copyright"] = 0;
    json["schema_version"] = "0";
    return json;
}

// None for malformed JSON, a body that is no object, or a name that is missing or no string, as in
// {"name":5}. The object check must come before the key is read, since JsonCpp does not accept a
// string key on an array or a number. An empty name passes.
std::optional<std::string> bodyName(const std::string& body)
{
    auto json = parse(body);
    if (!json || !json->isObject() || !(*json)["name"].isString())
        return std::nullopt;
    return (*json)["name"].asString();
}

} // namespace

void GroupDesk::put(Folder folder)
{
    std::lock_guard guard(m_lock);
    m_folders.insert_or_assign(folder.uuid, std::move(folder));
}

void GroupDesk::erase(const std::string& uuid)
{
    std::lock_guard guard(m_lock);
    m_folders.erase(uuid);
}

// Hands out a copy, so the caller can use it after the lock is released; changes to it reach the
// desk only through put().
std::optional<GroupDesk::Folder> GroupDesk::folder(const std::string& uuid) const
{
    std::lock_guard guard(m_lock);
    auto it = m_folders.find(uuid);
    return it == m_folders.end() ? std::nullopt : std::optional<Folder>(it->second);
}

// While an answer is set, these routes record requests but neither read nor change folders.
// Passing none brings the ordinary behaviour back.
void GroupDesk::setAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

void GroupDesk::failContents(const std::string& uuid)
{
    std::lock_guard guard(m_lock);
    m_failingContents.insert(uuid);
}

std::vector<std::string> GroupDesk::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

int GroupDesk::createdCount() const
{
    std::lock_guard guard(m_lock);
    return m_created;
}

// Sets where new ids go on from: after setCreatedCount(4) the next created folder is "f5".
void GroupDesk::setCreatedCount(int count)
{
    std::lock_guard guard(m_lock);
    m_created = count;
}

RouteTable groupRoutes(std::shared_ptr<GroupDesk> desk)
{
    // Records the request and answers a canned answer when one is set; true when it did.
    // Called with the desk's lock held.
    auto canned = [desk](const httplib::Request& request, httplib::Response& response) {
        // Recorded before the canned check, so requests that get a canned answer are listed too.
        // The target keeps the query string, which the path would drop.
        desk->m_requests.push_back(request.method + " " + request.target);
        if (!desk->m_answer)
            return false;
        response.status = desk->m_answer->status;
        response.set_content(desk->m_answer->body, desk->m_answer->contentType);
        return true;
    };
    auto list = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned(request, response))
            return;
        // Exactly these two parameters are accepted; a further one, or one of them repeated, makes
        // the size 3 and gives 400.
        if (request.get_param_value("add_team_folder") != "1" || request.get_param_value("limit") != "0" || request.params.size() != 2) {
            response.status = 400;
            return;
        }
        Json::Value objects(Json::arrayValue);
        for (const auto& [uuid, f] : desk->m_folders)
            objects.append(toJSON(f));
        Json::Value json(Json::objectValue);
        json["meta"]["total_count"] = Json::UInt64(objects.size());
        json["objects"] = objects;
        answerJSON(response, json);
    };
    auto create = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned(request, response))
            return;
        auto name = bodyName(request.body);
        if (!name) {
            response.status = 400;
            return;
        }
        GroupDesk::Folder f;
        // The counter goes up only once the name is accepted, so a rejected body uses up no id.
        // Deleting a folder does not lower it, so the ids it gives out are not repeated.
        f.uuid = "f" + std::to_string(++desk->m_created);
        f.name = *name;
        desk->m_folders.insert_or_assign(f.uuid, f);
        response.status = 201;
        answerJSON(response, toJSON(f));
    };
    auto one = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned(request, response))
            return;
        // The lookup comes before the body is read, so an unknown folder gets 404 even when the
        // body is bad too.
        auto it = desk->m_folders.find(request.matches[1]);
        if (it == desk->m_folders.end())
            return notFound(response);
        if (request.method == "DELETE") {
            desk->m_folders.erase(it);
            response.status = 204;
            return;
        }
        auto name = bodyName(request.body);
        if (!name) {
            response.status = 400;
            return;
        }
        it->second.name = *name;
        answerJSON(response, toJSON(it->second));
    };
    // The pattern for deleting one folder also matches a membership path such as
    // /api/v1/group/f1/kevras/k1/, so the table lists the membership routes ahead of it.
    auto member = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned(request, response))
            return;
        auto it = desk->m_folders.find(request.matches[1]);
        if (it == desk->m_folders.end())
            return notFound(response);
        auto& kevras = it->second.kevras;
        std::string oid = request.matches[2];
        // Erasing first keeps an id from appearing twice: adding k1 to [k1, k2] gives [k2, k1].
        // Removing an id that is not in the folder still answers 204.
        std::erase(kevras, oid);
        if (request.method == "POST")
            kevras.push_back(oid);
        response.status = 204;
    };
    auto contents = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned(request, response))
            return;
        std::string uuid = request.matches[1];
        // Checked before the lookup, so a uuid marked by failContents() answers 500 whether or not
        // such a folder exists.
        if (desk->m_failingContents.count(uuid)) {
            response.status = 500;
            return;
        }
        auto it = desk->m_folders.find(uuid);
        if (it == desk->m_folders.end())
            return notFound(response);
        Json::Value objects(Json::arrayValue);
        for (const auto& oid : it->second.kevras)
            objects.append(kevraJSON(oid));
        Json::Value json(Json::objectValue);
        json["meta"]["total_count"] = Json::UInt64(objects.size());
        json["objects"] = objects;
        answerJSON(response, json);
    };
    // The one-folder routes take any path below, so an id that arrives with a "/" in it still
    // reaches the desk and its target is recorded.
    return {
        { "GET", R"(/api/v1/group/)", list },
        { "POST", R"(/api/v1/group/)", create },
        { "POST", R"(/api/v1/group/([^/]+)/kevras/(.+)/)", member },
        { "DELETE", R"(/api/v1/group/([^/]+)/kevras/(.+)/)", member },
        { "PUT", R"(/api/v1/group/(.+)/)", one },
        { "DELETE", R"(/api/v1/group/(.+)/)", one },
        { "GET", R"(/api/v2/group/([^/]+)/kevras/)", contents },
    };
}

} // namespace testing::service
