#pragma once

#include <testing/service/service_double.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::service {

// The sign-in family and a stand-in of the social network's token check:
//   POST "/api/v2/auth/login/" (form "username", "password"): {"status":"OK"} and a fresh
//     session, 401 for unknown credentials;
//   GET "/api/v2/auth/login/<token>/": the same for a login token;
//   GET "/api/v2/auth/optional/": renews the session named by the "auth-sessionid" cookie,
//     401 without a live one;
//   GET "/api/desktop/license/json/" (optionally "force_refresh=1"): the account of the
//     session named by the "kevra-auth" cookie, else {"error_code":…};
//   POST "/api/desktop/login_facebook/json/" (form "access_token"): a session for the
//     user a token was given to, {"success":false,"error_code":1001} for a token marked as
//     needing association, {"success":false} otherwise;
//   GET "/v2.8/me/" (token in "Authorization: Bearer …" or "access_token"): the user, or
//     401 with "WWW-Authenticate" naming "invalid_token".
// A session sets "kevra-auth" with the domain "." + the host asked and "auth-sessionid",
// each a random value, with the max-age set here. Canned answers queued for a route are used first.
class LoginDesk final {
public:
    enum class Route { login, loginToken, optional, license, facebookLogin, graphMe };
    struct User {
        std::string username;
        std::string password;
        std::string accountJSON; // the license answer: a JSON object
    };

    void addUser(User user);
    void addLoginToken(std::string token, std::string username);
    void addFacebookToken(std::string token, std::string username);
    // A token the token check accepts but the service answers with "error_code" 1001.
    void addFacebookTokenNeedingAssociation(std::string token);
    // Replaces the account a user's license answer carries.
    void setAccountJSON(const std::string& username, std::string accountJSON);
    void setAuthMaxAge(long seconds);
    void setSessionMaxAge(long seconds);
    void enqueue(Route route, CannedAnswer answer);
    // Keeps the sessions in `file` (owner only), so they outlive the service: the ones there
    // now are read, and each new one is written at once. A file that cannot be read is
    // started afresh.
    void keepSessionsIn(std::filesystem::path file);

    // The live sessions, by their cookies' values.
    struct Sessions {
        std::map<std::string, std::string> auth;     // "kevra-auth" value → user
        std::map<std::string, std::string> sessions; // "auth-sessionid" value → user
    };
    Sessions sessions() const;
    // Adds sessions an earlier run started.
    void putSessions(const Sessions& sessions);

    // The raw request targets of the token sign-in, as they arrived.
    std::vector<std::string> loginTokenTargets() const;
    int sessionsStarted() const;

private:
    friend RouteTable loginRoutes(std::shared_ptr<LoginDesk> desk);
    std::optional<CannedAnswer> takeAnswer(Route route);
    // Starts a session for the user and sets its cookies on the response.
    void startSession(const std::string& username, const httplib::Request& request, httplib::Response& response);
    bool needsAssociation(const std::string& token) const;
    std::optional<std::string> userOfCookie(const httplib::Request& request, const std::string& cookieName) const;
    void writeSessions() const;

    mutable std::mutex m_lock;
    std::map<std::string, User> m_users;
    std::map<std::string, std::string> m_loginTokens;
    std::map<std::string, std::string> m_facebookTokens;
    std::vector<std::string> m_associationTokens;
    std::map<std::string, std::string> m_authValues;    // "kevra-auth" value → user
    std::map<std::string, std::string> m_sessionValues; // "auth-sessionid" value → user
    std::map<Route, std::vector<CannedAnswer>> m_answers;
    std::vector<std::string> m_tokenTargets;
    long m_authMaxAge = 86400;
    long m_sessionMaxAge = 14 * 86400;
    int m_sessions = 0;
    std::filesystem::path m_sessionsFile;
};
RouteTable loginRoutes(std::shared_ptr<LoginDesk> desk);

} // namespace testing::service
