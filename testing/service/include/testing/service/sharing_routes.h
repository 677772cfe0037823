#pragma once

#include <testing/service/service_double.h>

#include <json/value.h>

#include <condition_variable>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace testing::service {

// The sharing family, with the follow service's participants on the same double:
//   GET  /api/presentations/<oid>/sharing_info/     the kevra's sharing information; 404 when unknown
//   POST /api/presentations/share/unsubscribe/      "OK" as text; the form's "user" leaves the kevra's lists
//   POST /api/presentations/setpermission/          {"success": true, "user": {…the form's "target_user_email"…}};
//                                                   the user joins (or moves to) the kevra's editors ("list" "1,0")
//                                                   or viewers, unless the kevra's owner
// Once the desk keeps changes (keepChanges), those two change the stored sharing information of
// the form's "id", when there is one, so the next answer shows them.
//   GET  /api/v1/follow/participants?oids=a;b       [{"oid", "users"}…] for each known id asked for
// A canned answer, while set for a route ("sharing_info", "unsubscribe", "setpermission",
// "participants"), answers it instead; the participants route can also carry extra raw
// elements (broken ones) after the known ones.
class SharingDesk final {
public:
    void putSharingInformation(const std::string& oid, Json::Value information);
    // Called on every sharing information as it is answered, with the desk's lock held: the fields
    // another desk owns (the kevra's privacy) can follow that desk. For a kevra without one it is
    // called with null, and what it makes of it (unless still null) is stored as the kevra's.
    void keepChanges();
    void setAnswerAmender(std::function<void(const std::string& oid, Json::Value& information)> amender);
    // Each user {"name", "email", "avatar", "presenting"}.
    void putParticipants(const std::string& oid, Json::Value users);
    void appendParticipantsElement(Json::Value element);
    void setAnswer(const std::string& route, std::optional<CannedAnswer> answer);
    // The "oids" parameter of the participants requests, in order: the last thousand, so a
    // service polled for hours does not grow with its polls.
    std::vector<std::string> participantsQueries() const;

    // How many permission requests asked the service to invite the address to the kevra (each
    // one an e-mail the service would send).
    std::size_t invitationsSent(const std::string& oid, const std::string& email) const;
    void putInvitationsSent(const std::string& oid, const std::string& email, std::size_t count);
    // The kevra's stored sharing information, before the amender; none when none is stored.
    std::optional<Json::Value> storedSharingInformation(const std::string& oid) const;
    // The id the next collaborator the service makes is given.
    long long nextUserID() const;
    void setNextUserID(long long id);

    // While held, the sharing information route answers only once released (or after ten seconds).
    void holdSharingInformation();
    void releaseSharingInformation();

    // The contacts family (contactsRoutes): the "/contacts/" answer, by default
    // {"message": "ok", "data": []}; what an address's capabilities answer (unknown addresses
    // answer 404, no such user); and each kevra's present-link answer (404 when unknown).
    void putContactsAnswer(Json::Value answer);
    void putCapabilities(const std::string& email, Json::Value answer);
    void putPresentLinkAnswer(const std::string& oid, Json::Value answer);

    // A complete sharing information with no collaborators.
    static Json::Value sharingInformation();
    // {"id", "email", "name", "is_owner", "is_editor", "is_viewer"} for the role (1, 2 or 4).
    static Json::Value collaborator(long long id, const std::string& email, int role);

private:
    friend RouteTable sharingRoutes(std::shared_ptr<SharingDesk> desk);
// The contacts and present-link interfaces, on the same desk; canned answers by "contacts",
// "capabilities" and "present_url":
//   GET /contacts/                                 the contacts answer
//   GET /api/v1/kevrauser-can-collaborate/?email=  the address's capabilities; 404 when unknown
//   GET /api/presentations/<oid>/present/url/      the kevra's present-link answer; 404 when unknown
RouteTable contactsRoutes(std::shared_ptr<SharingDesk> desk);
    friend RouteTable contactsRoutes(std::shared_ptr<SharingDesk> desk);
    // Answers the route's canned answer when one is set; true when it did. Called with the lock held.
    bool answerCanned(const std::string& route, httplib::Response& response) const;
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    bool m_held = false;
    Json::Value m_contacts;
    std::map<std::string, Json::Value> m_capabilities;
    std::map<std::string, Json::Value> m_presentLinks;
    std::map<std::string, Json::Value> m_sharing;
    std::function<void(const std::string&, Json::Value&)> m_amender;
    long long m_nextUserID = 100;
    bool m_keepsChanges = false;
    std::map<std::string, Json::Value> m_participants;
    Json::Value m_extraElements = Json::Value(Json::arrayValue);
    std::map<std::string, CannedAnswer> m_answers;
    std::deque<std::string> m_participantsQueries;
    std::map<std::pair<std::string, std::string>, std::size_t> m_invitations;
};
RouteTable sharingRoutes(std::shared_ptr<SharingDesk> desk);
// The contacts and present-link interfaces, on the same desk; canned answers by "contacts",
// "capabilities" and "present_url":
//   GET /contacts/                                 the contacts answer
//   GET /api/v1/kevrauser-can-collaborate/?email=  the address's capabilities; 404 when unknown
//   GET /api/presentations/<oid>/present/url/      the kevra's present-link answer; 404 when unknown
RouteTable contactsRoutes(std::shared_ptr<SharingDesk> desk);

} // namespace testing::service
