/*
 * Keeps presentations, called kevras, in memory and answers HTTP requests about them. Tests fill
 * and read a PresentationDesk through its methods, while the handlers built by presentationRoutes
 * work on the same fields from server threads, so both sides take m_lock. A request first has its
 * target recorded and may get the canned answer; only without one does its handler look at the
 * stored kevras. The canned step takes and releases the lock itself, so a handler calls it before
 * locking for its own work.
 */
#include <testing/service/presentation_routes.h>

#include "json_answers.h"

namespace testing::service {

namespace {

using namespace json_answers;

// Optional fields that are unset leave their keys out of the answer instead of appearing as null,
// so a client can tell a missing hash from an empty one.
Json::Value toJSON(const PresentationDesk::Kevra& k)
{
    Json::Value json(Json::objectValue);
    json["oid"] = k.oid;
    json["title"] = k.title;
    json["owner_id"] = Json::Int64(k.ownerID);
    json["privacy"] = k.privacy;
    // The two flags are derived separately and can both be true: "hidden" gives public true and
    // showcase_prohibited true, "private" gives false and true, and any other value gives true and
    // false.
    json["public"] = k.privacy != "private";
    json["showcase_prohibited"] = k.privacy == "hidden" || k.privacy == "private";
    json["copyright"] = k.copyright;
    json["current_version"] = k.version;
    json["schema_version"] = k.schemaVersion;
    if (k.hash)
        json["hash"] = *k.hash;
    if (k.modifiedAt)
        json["modified_at"] = *k.modifiedAt;
    if (k.creationToken)
        json["creation_token"] = *k.creationToken;
    // One stored URL serves both preview sizes, and without it the whole preview_urls object is
    // absent.
    if (k.previewURL) {
        json["preview_urls"]["overview"] = *k.previewURL;
        json["preview_urls"]["larger_overview"] = *k.previewURL;
    }
    return json;
}

// The body's form fields, whatever content type the request named.
std::map<std::string, std::string> formFields(const std::string& body)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // The bound includes body.size() so that an empty body or a trailing "&" gives one last empty
    // pair, which is skipped below; substr accepts a start equal to the size.
    while (start <= body.size()) {
        auto end = body.find('&', start);
        // Pairs are split before decoding, so an escaped separator stays inside its value:
        // "title=a%26b&id=k1" gives title "a&b" and id "k1". When a name comes twice, the later
        // value wins.
        std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto eq = pair.find('=');
        // A piece without "=" is dropped, while "name=" is kept with an empty value.
        if (eq != std::string::npos)
            fields[httplib::detail::decode_url(pair.substr(0, eq), true)] = httplib::detail::decode_url(pair.substr(eq + 1), true);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

} // namespace

void PresentationDesk::put(Kevra kevra)
{
    std::lock_guard guard(m_lock);
    m_kevras.insert_or_assign(kevra.oid, std::move(kevra));
}

// Returns a copy, so the caller can go on using it after the lock is released and a request
// changes or deletes the stored kevra.
std::optional<PresentationDesk::Kevra> PresentationDesk::kevra(const std::string& oid) const
{
    std::lock_guard guard(m_lock);
    auto it = m_kevras.find(oid);
    return it == m_kevras.end() ? std::nullopt : std::optional<Kevra>(it->second);
}

std::vector<PresentationDesk::Kevra> PresentationDesk::kevras() const
{
    std::lock_guard guard(m_lock);
    std::vector<Kevra> list;
    for (const auto& [oid, k] : m_kevras)
        list.push_back(k);
    return list;
}

// While an answer is set, requests to these routes get it and leave the stored kevras alone;
// nullopt brings the normal handling back.
void PresentationDesk::setAnswer(std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

// Sets how many coming creates have their answer broken off halfway. Only a create that makes a
// new kevra uses one up: canned answers, refused bodies and repeated tokens do not.
void PresentationDesk::cutCreateAnswers(int count)
{
    std::lock_guard guard(m_lock);
    m_cutCreates = count;
}

void PresentationDesk::setCreationTokensOnceOnly(bool onceOnly)
{
    std::lock_guard guard(m_lock);
    m_tokensOnceOnly = onceOnly;
}

// Targets are in order of arrival and include requests that got the canned answer.
std::vector<std::string> PresentationDesk::targets() const
{
    std::lock_guard guard(m_lock);
    return m_targets;
}

int PresentationDesk::createdCount() const
{
    std::lock_guard guard(m_lock);
    return m_created;
}

// The next create adds one before naming its kevra, so a count of 41 makes "k42". Keep the count
// at or above the highest number in use, because a create replaces a stored kevra with the same
// id.
void PresentationDesk::setCreatedCount(int count)
{
    std::lock_guard guard(m_lock);
    m_created = count;
}

// The handlers capture the shared pointer by value, which keeps the desk alive as long as the
// table or a server holding its handlers.
RouteTable presentationRoutes(std::shared_ptr<PresentationDesk> desk)
{
    // Records the target and answers a canned answer when one is set; true when it did.
    auto canned = [desk](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        desk->m_targets.push_back(request.target);
        if (!desk->m_answer)
            return false;
        response.status = desk->m_answer->status;
        response.set_content(desk->m_answer->body, desk->m_answer->contentType);
        return true;
    };
    auto list = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        if (canned(request, response))
            return;
        Json::Value array(Json::arrayValue);
        // Works on the copy from kevras(), which does its own locking, so no lock may be held
        // here.
        for (const auto& k : desk->kevras())
            array.append(toJSON(k));
        answerJSON(response, array);
    };
    auto one = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        if (canned(request, response))
            return;
        std::string oid = request.matches[1];
        // Held until the answer is built, since the iterator would dangle if another request
        // deleted the kevra in between.
        std::lock_guard guard(desk->m_lock);
        auto it = desk->m_kevras.find(oid);
        if (it == desk->m_kevras.end())
            return notFound(response);
        if (request.method == "GET")
            return answerJSON(response, toJSON(it->second));
        if (request.method == "DELETE") {
            desk->m_kevras.erase(it);
            response.status = 204;
            return;
        }
        // What is left after GET and DELETE is the PUT of the route table, which changes the title
        // and nothing else.
        auto body = parse(request.body);
        if (!body || !(*body)["title"].isString()) {
            response.status = 400;
            return;
        }
        it->second.title = (*body)["title"].asString();
        answerJSON(response, toJSON(it->second));
    };
    auto create = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        if (canned(request, response))
            return;
        auto body = parse(request.body);
        // The object check comes before the title lookup because JsonCpp refuses a lookup by name
        // on an array or a plain value.
        if (!body || !body->isObject() || !(*body)["title"].isString()) {
            response.status = 400;
            return;
        }
        // One lock spans the token search and the insert, so two simultaneous creates with the
        // same token cannot both find it unused.
        std::lock_guard guard(desk->m_lock);
        // The token names the create, however often it is sent: a create whose token a kevra
        // carries already makes nothing and answers that kevra.
        if (desk->m_tokensOnceOnly && (*body)["creation_token"].isString()) {
            auto token = (*body)["creation_token"].asString();
            for (const auto& [oid, held] : desk->m_kevras)
                if (held.creationToken == token)
                    return answerJSON(response, toJSON(held));
        }
        PresentationDesk::Kevra k;
        k.oid = "k" + std::to_string(++desk->m_created);
        k.title = (*body)["title"].asString();
        // A missing owner_id reads as 0 and a missing schema_version as an empty string, which is
        // how JsonCpp converts null. A missing privacy keeps the default of Kevra instead.
        k.ownerID = (*body)["owner_id"].asInt64();
        k.schemaVersion = (*body)["schema_version"].asString();
        if ((*body)["privacy"].isString())
            k.privacy = (*body)["privacy"].asString();
        if ((*body)["creation_token"].isString())
            k.creationToken = (*body)["creation_token"].asString();
        desk->m_kevras.insert_or_assign(k.oid, k);
        // The kevra is already stored at this point, so the client sees a failed create although
        // the kevra exists. A retry with the same token then finds it if tokens are once only, and
        // makes a second one otherwise.
        if (desk->m_cutCreates > 0) {
            --desk->m_cutCreates;
            // Promises the whole answer, sends its first bytes, then drops the connection.
            auto answer = std::make_shared<std::string>(text(toJSON(k)));
            // The provider runs after this handler has returned, so it shares ownership of the
            // text. For a 300-byte answer it announces 300 bytes and writes 150; the next call
            // comes with offset 150 and returns false, which ends the connection.
            response.set_content_provider(answer->size(), "application/json", [answer](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset != 0)
                    return false;
                sink.write(answer->data(), answer->size() / 2);
                return true;
            });
            return;
        }
        answerJSON(response, toJSON(k));
    };
    auto checksum = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        if (canned(request, response))
            return;
        auto fields = formFields(request.body);
        std::lock_guard guard(desk->m_lock);
        auto it = desk->m_kevras.find(fields["oid"]);
        Json::Value json(Json::objectValue);
        // An unknown oid is reported inside a normal JSON answer, not as a 404, and a kevra
        // without a hash answers "UNKNOWN".
        if (it == desk->m_kevras.end())
            json["error"] = "ERROR: KEVRA DOES NOT EXIST";
        else
            json["hash"] = it->second.hash.value_or("UNKNOWN");
        answerJSON(response, json);
    };
    auto privacy = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        if (canned(request, response))
            return;
        auto fields = formFields(request.body);
        std::lock_guard guard(desk->m_lock);
        auto it = desk->m_kevras.find(fields["id"]);
        if (it == desk->m_kevras.end())
            return notFound(response);
        if (fields.count("privacy"))
            it->second.privacy = fields["privacy"];
        it->second.copyright = fields["copyright"] == "1" ? 1 : 0;
        response.set_content("OK", "text/plain");
    };
    auto brioPrivacy = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        if (canned(request, response))
            return;
        auto body = parse(request.body);
        if (!body || !body->isArray()) {
            response.status = 400;
            return;
        }
        std::lock_guard guard(desk->m_lock);
        for (const auto& entry : *body) {
            auto it = desk->m_kevras.find(entry["oid"].asString());
            // Unknown oids are passed over without an error, so the rest of the batch still takes
            // effect.
            if (it != desk->m_kevras.end())
                it->second.privacy = entry["privacy"].asString();
        }
        response.set_content("OK", "text/plain");
    };
    // The one-kevra routes take any path below, so an id that arrives with a "/" in it still
    // reaches the desk (as the service would look it up) and its target is recorded.
    return {
        { "GET", R"(/api/v4/presentation/)", list },
        { "POST", R"(/api/v4/presentation/create/)", create },
        { "POST", R"(/api/v4/presentation/)", brioPrivacy },
        { "GET", R"(/api/v4/presentation/(.+)/)", one },
        { "PUT", R"(/api/v4/presentation/(.+)/)", one },
        { "DELETE", R"(/api/v4/presentation/(.+)/)", one },
        { "POST", R"(/api/desktop/hash/json/)", checksum },
        { "POST", R"(/api/presentations/privacy/)", privacy },
    };
}

} // namespace testing::service
