/*
 * Plays the sharing side of the service: who may see or edit a kevra, who takes part in it, and
 * the contacts and links around it. Tests prepare a SharingDesk, and the handlers of the two route
 * tables answer from it. The methods and handlers share one lock, m_lock; a handler takes it
 * first, then looks for a canned answer under its route name, and only then uses the stored data.
 * Changes asked for by requests reach the stored sharing information only after keepChanges, and
 * sharing information answers can be held back to test slow replies.
 */
#include <testing/service/sharing_routes.h>

#include "json_answers.h"

#include <sstream>

namespace testing::service {

using namespace json_answers;

void SharingDesk::putSharingInformation(const std::string& oid, Json::Value information)
{
    std::lock_guard guard(m_lock);
    m_sharing.insert_or_assign(oid, std::move(information));
}

// Until this is called, unsubscribe and setpermission report success without touching the stored
// lists. Invitations are counted either way.
void SharingDesk::keepChanges()
{
    std::lock_guard guard(m_lock);
    m_keepsChanges = true;
}

// Counts are kept per pair of kevra and address; a pair never invited gives 0.
std::size_t SharingDesk::invitationsSent(const std::string& oid, const std::string& email) const
{
    std::lock_guard guard(m_lock);
    auto found = m_invitations.find({ oid, email });
    return found == m_invitations.end() ? 0 : found->second;
}

// Overwrites the count, so later invitations go on from this number.
void SharingDesk::putInvitationsSent(const std::string& oid, const std::string& email, std::size_t count)
{
    std::lock_guard guard(m_lock);
    m_invitations[{ oid, email }] = count;
}

// Gives a copy of what is stored, without the changes the amender makes to single answers.
std::optional<Json::Value> SharingDesk::storedSharingInformation(const std::string& oid) const
{
    std::lock_guard guard(m_lock);
    auto found = m_sharing.find(oid);
    return found == m_sharing.end() ? std::nullopt : std::optional<Json::Value>(found->second);
}

long long SharingDesk::nextUserID() const
{
    std::lock_guard guard(m_lock);
    return m_nextUserID;
}

// The id goes to the next person added who is not yet in the kevra's lists, and the counter then
// moves up by one.
void SharingDesk::setNextUserID(long long id)
{
    std::lock_guard guard(m_lock);
    m_nextUserID = id;
}

// The amender runs while m_lock is held, so it should work on the value it is given and not call
// the desk's locking methods. It also gets a null value for an unknown oid and may fill it in to
// create the entry. An empty function turns amending off.
void SharingDesk::setAnswerAmender(std::function<void(const std::string&, Json::Value&)> amender)
{
    std::lock_guard guard(m_lock);
    m_amender = std::move(amender);
}

void SharingDesk::putParticipants(const std::string& oid, Json::Value users)
{
    std::lock_guard guard(m_lock);
    m_participants.insert_or_assign(oid, std::move(users));
}

// These elements go at the end of each normal participants answer, whatever oids were asked for,
// which allows entries no query would produce.
void SharingDesk::appendParticipantsElement(Json::Value element)
{
    std::lock_guard guard(m_lock);
    m_extraElements.append(std::move(element));
}

// The route is one of the names the handlers pass to answerCanned, such as "sharing_info" or
// "participants", not a URL path. Without an answer, the route goes back to its normal handling.
void SharingDesk::setAnswer(const std::string& route, std::optional<CannedAnswer> answer)
{
    std::lock_guard guard(m_lock);
    if (answer)
        m_answers.insert_or_assign(route, std::move(*answer));
    else
        m_answers.erase(route);
}

// Holds at most the latest 1000 queries, oldest first.
std::vector<std::string> SharingDesk::participantsQueries() const
{
    std::lock_guard guard(m_lock);
    return { m_participantsQueries.begin(), m_participantsQueries.end() };
}

// Takes no lock itself: the caller must already hold m_lock, as the route handlers do.
bool SharingDesk::answerCanned(const std::string& route, httplib::Response& response) const
{
    auto it = m_answers.find(route);
    if (it == m_answers.end())
        return false;
    response.status = it->second.status;
    response.set_content(it->second.body, it->second.contentType);
    return true;
}

void SharingDesk::holdSharingInformation()
{
    std::lock_guard guard(m_lock);
    m_held = true;
}

// The flag changes under the lock so that a waiting request cannot miss it between its check and
// its sleep. All waiters are woken, since several requests may be held at once.
void SharingDesk::releaseSharingInformation()
{
    {
        std::lock_guard guard(m_lock);
        m_held = false;
    }
    m_released.notify_all();
}

// A null value brings back the default answer, an empty contact list.
void SharingDesk::putContactsAnswer(Json::Value answer)
{
    std::lock_guard guard(m_lock);
    m_contacts = std::move(answer);
}

void SharingDesk::putCapabilities(const std::string& email, Json::Value answer)
{
    std::lock_guard guard(m_lock);
    m_capabilities.insert_or_assign(email, std::move(answer));
}

void SharingDesk::putPresentLinkAnswer(const std::string& oid, Json::Value answer)
{
    std::lock_guard guard(m_lock);
    m_presentLinks.insert_or_assign(oid, std::move(answer));
}

// Role 1 is the owner, who also counts as an editor, 2 is an editor and 4 a viewer; any other
// number sets none of the three flags. The name is the part of the address before the "@", or all
// of it when there is none.
Json::Value SharingDesk::collaborator(long long id, const std::string& email, int role)
{
    Json::Value json(Json::objectValue);
    json["id"] = Json::Int64(id);
    json["email"] = email;
    json["name"] = email.substr(0, email.find('@'));
    json["is_owner"] = role == 1;
    json["is_editor"] = role == 1 || role == 2;
    json["is_viewer"] = role == 4;
    return json;
}

// A starting point for tests: a kevra that is not public, seen by its owner with every permission
// granted and nobody else listed. Callers change the fields they need before storing it.
Json::Value SharingDesk::sharingInformation()
{
    Json::Value json(Json::objectValue);
    json["viewers"] = Json::Value(Json::arrayValue);
    json["editors"] = Json::Value(Json::arrayValue);
    json["canonical_landing_url_short"] = "https://kevra.com/s/abc";
    json["can_invite_for_edit"] = true;
    json["can_invite_for_view"] = true;
    json["can_remove_collaborator"] = true;
    json["is_owner"] = true;
    json["public"] = false;
    json["showcase_prohibited"] = true;
    json["copyright"] = 0;
    return json;
}

namespace {

// The entry of the user in the information's editors or viewers, taken out of its list; null when absent.
Json::Value takeUser(Json::Value& information, const std::function<bool(const Json::Value&)>& matches)
{
    for (const char* list : { "editors", "viewers" }) {
        Json::Value& users = information[list];
        // Looking up a missing list adds it as null, so this check also covers information that
        // has no such list.
        if (!users.isArray())
            continue;
        // Removing an entry shifts the later ones, so the search ends at the first match. Editors
        // are searched before viewers, and a user found there is not looked for again.
        for (Json::ArrayIndex i = 0; i < users.size(); ++i)
            if (matches(users[i])) {
                Json::Value removed;
                users.removeIndex(i, &removed);
                return removed;
            }
    }
    return Json::Value();
}

} // namespace

RouteTable sharingRoutes(std::shared_ptr<SharingDesk> desk)
{
    auto canned = [desk](const std::string& route, httplib::Response& response) { return desk->answerCanned(route, response); };
    auto sharingInfo = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        // A unique_lock is needed because the wait gives the lock up while it sleeps; other
        // requests, and the test that releases the hold, can get in meanwhile.
        std::unique_lock guard(desk->m_lock);
        // After ten seconds the answer goes out even if still held, so a forgotten release delays
        // a test but does not hang it. The canned answer is looked up after the wait, so one set
        // during the hold is used.
        desk->m_released.wait_for(guard, std::chrono::seconds(10), [&] { return !desk->m_held; });
        if (canned("sharing_info", response))
            return;
        const std::string oid = request.matches[1];
        auto it = desk->m_sharing.find(oid);
        // The amender may make up information for an oid the desk does not know. What it makes is
        // stored and then amended again below like any other entry; if it leaves the value null,
        // the answer is a 404.
        if (it == desk->m_sharing.end() && desk->m_amender) {
            Json::Value made;
            desk->m_amender(oid, made);
            if (!made.isNull())
                it = desk->m_sharing.emplace(oid, std::move(made)).first;
        }
        if (it == desk->m_sharing.end())
            return notFound(response);
        // Amending a copy keeps the changes out of the store, so they do not pile up from one
        // request to the next.
        Json::Value information = it->second;
        if (desk->m_amender)
            desk->m_amender(it->first, information);
        answerJSON(response, information);
    };
    auto unsubscribe = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("unsubscribe", response))
            return;
        if (auto it = desk->m_sharing.find(request.get_param_value("id")); desk->m_keepsChanges && it != desk->m_sharing.end()) {
            const std::string user = request.get_param_value("user");
            // The user parameter is text, so the stored id is compared in its decimal form: 12
            // matches "12". Entries without an integral id are passed over before the conversion,
            // which could otherwise throw.
            takeUser(it->second, [&](const Json::Value& entry) { return entry["id"].isIntegral() && std::to_string(entry["id"].asInt64()) == user; });
        }
        response.set_content("OK", "text/plain");
    };
    auto setPermission = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("setpermission", response))
            return;
        const std::string email = request.get_param_value("target_user_email");
        // Comes after the canned check, so a request given a canned answer sends no invitation.
        if (request.get_param_value("send_invitation") == "true")
            ++desk->m_invitations[{ request.get_param_value("id"), email }];
        // Only the exact value "1,0" makes an editor; anything else, a missing list included,
        // makes a viewer.
        const bool editor = request.get_param_value("list") == "1,0";
        Json::Value json(Json::objectValue);
        json["success"] = true;
        // This user is the answer when nothing is stored: changes are not kept, the kevra is
        // unknown, or the address is the owner's. Otherwise the stored entry replaces it below.
        json["user"]["email"] = email;
        json["user"]["id"] = 7;
        json["user"]["is_editor"] = editor;
        json["user"]["is_viewer"] = !editor;
        if (auto it = desk->m_sharing.find(request.get_param_value("id")); desk->m_keepsChanges && it != desk->m_sharing.end()) {
            // The owner keeps the kevra and its place; anybody else takes the role asked for.
            Json::Value& information = it->second;
            // Both conditions count, so an editor who is not the owner can still be turned into a
            // viewer.
            auto isOwner = [&](const Json::Value& entry) { return entry["email"].asString() == email && entry["is_owner"].asBool(); };
            bool owner = false;
            for (const auto& entry : information["editors"])
                owner = owner || isOwner(entry);
            if (!owner) {
                // Somebody already listed is moved with id and name intact, and only a newcomer
                // uses up an id. With the next id at 12, a new viewer gets 12 and the counter goes
                // to 13; making that person an editor later keeps 12. Taking the entry out first
                // prevents a duplicate in the other list.
                Json::Value user = takeUser(information, [&](const Json::Value& entry) { return entry["email"].asString() == email; });
                if (user.isNull())
                    user = SharingDesk::collaborator(desk->m_nextUserID++, email, editor ? 2 : 4);
                user["is_editor"] = editor;
                user["is_viewer"] = !editor;
                information[editor ? "editors" : "viewers"].append(user);
                json["user"] = user;
            }
        }
        answerJSON(response, json);
    };
    auto participants = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        std::string oids = request.get_param_value("oids");
        // Recorded before the canned check, so queries that get a canned answer are listed too.
        desk->m_participantsQueries.push_back(oids);
        // Drops the oldest query when the 1001st arrives, which keeps a long polling run from
        // growing the list without end.
        if (desk->m_participantsQueries.size() > 1000)
            desk->m_participantsQueries.pop_front();
        if (canned("participants", response))
            return;
        Json::Value answer(Json::arrayValue);
        std::stringstream in(oids);
        std::string oid;
        // Answers follow the order of the query, and unknown oids are left out: "k1;k9;k2" with no
        // participants stored for k9 gives two elements, k1 then k2.
        while (std::getline(in, oid, ';')) {
            auto it = desk->m_participants.find(oid);
            if (it == desk->m_participants.end())
                continue;
            Json::Value element(Json::objectValue);
            element["oid"] = oid;
            element["users"] = it->second;
            answer.append(element);
        }
        for (const auto& extra : desk->m_extraElements)
            answer.append(extra);
        answerJSON(response, answer);
    };
    // The sharing information route takes any path below, so an id that arrives with a "/" in
    // it still reaches the desk and its target is recorded.
    return {
        { "GET", R"(/api/presentations/(.+)/sharing_info/)", sharingInfo },
        { "POST", R"(/api/presentations/share/unsubscribe/)", unsubscribe },
        { "POST", R"(/api/presentations/setpermission/)", setPermission },
        { "GET", R"(/api/v1/follow/participants)", participants },
    };
}

// A separate table over the same kind of desk, so a test can serve these routes with or without
// the sharing ones. Given the same desk, both tables share its lock and canned answers.
RouteTable contactsRoutes(std::shared_ptr<SharingDesk> desk)
{
    auto canned = [desk](const std::string& route, httplib::Response& response) { return desk->answerCanned(route, response); };
    auto contacts = [desk, canned](const httplib::Request&, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("contacts", response))
            return;
        if (desk->m_contacts.isNull()) {
            Json::Value empty(Json::objectValue);
            empty["message"] = "ok";
            empty["data"] = Json::Value(Json::arrayValue);
            return answerJSON(response, empty);
        }
        answerJSON(response, desk->m_contacts);
    };
    auto capabilities = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("capabilities", response))
            return;
        // The email must match the stored key exactly, letter case included; an address without
        // stored capabilities gets a 404.
        auto it = desk->m_capabilities.find(request.get_param_value("email"));
        if (it == desk->m_capabilities.end())
            return notFound(response);
        answerJSON(response, it->second);
    };
    auto presentURL = [desk, canned](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(desk->m_lock);
        if (canned("present_url", response))
            return;
        // The oid is whatever the path holds before "/present/url/", slashes included, and must
        // have a link answer stored for it.
        auto it = desk->m_presentLinks.find(request.matches[1]);
        if (it == desk->m_presentLinks.end())
            return notFound(response);
        answerJSON(response, it->second);
    };
    return {
        { "GET", R"(/contacts/)", contacts },
        { "GET", R"(/api/v1/kevrauser-can-collaborate/)", capabilities },
        { "GET", R"(/api/presentations/(.+)/present/url/)", presentURL },
    };
}

} // namespace testing::service
