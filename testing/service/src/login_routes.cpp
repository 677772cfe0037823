/*
 * Answers sign-ins by password, login token, Facebook token or an earlier session cookie, and
 * tells the account of a signed-in user. Each handler takes the desk's lock, gives a queued answer
 * if its route has one, and otherwise goes by the desk's tables. A sign-in that succeeds ends in
 * startSession(), which makes two cookie values, enters them in the tables and has them written to
 * the sessions file when one is set. The desk's helpers that take no lock themselves count on the
 * caller holding it.
 */
#include <testing/service/login_routes.h>

#include <json/json.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace testing::service {

namespace {

// The host without its port: "localhost:8080" gives "localhost". An IPv6 address has colons of its
// own, so it is cut after its bracket instead: "[::1]:8080" gives "[::1]".
std::string hostOf(const httplib::Request& request)
{
    auto host = request.get_header_value("Host");
    if (!host.empty() && host[0] == '[')
        return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

// Goes through the header from semicolon to semicolon and gives the first cookie of that name.
// Only the first "=" splits a pair, so in "a=1; b=2=3" the value of b is "2=3". A piece without
// "=" is passed over.
std::optional<std::string> cookieValue(const httplib::Request& request, const std::string& name)
{
    auto header = request.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        auto end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        auto pair = header.substr(at, end - at);
        // Takes off the space that follows a semicolon. A piece of nothing but spaces is emptied
        // whole, since npos is then the count to erase.
        pair.erase(0, pair.find_first_not_of(' '));
        auto equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        at = end + 1;
    }
    return std::nullopt;
}

void answerWith(httplib::Response& response, const CannedAnswer& answer)
{
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType);
}

void answerJSON(httplib::Response& response, int status, const std::string& body)
{
    response.status = status;
    response.set_content(body, "application/json");
}

// A cookie value nobody can guess or count on to: 128 random bits, in hex.
std::string randomValue(const std::string& prefix)
{
    unsigned char bytes[16];
    // RAND_bytes returns 1 only when it filled the buffer; going on after a failure would make a
    // value out of uninitialised bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a session");
    static const char digits[] = "0123456789abcdef";
    std::string value = prefix;
    for (unsigned char byte : bytes) {
        // High half first, so the byte 167 (0xa7) adds "a7" and every value has 32 digits after
        // its prefix.
        value += digits[byte >> 4];
        value += digits[byte & 15];
    }
    return value;
}

Json::Value tableJSON(const std::map<std::string, std::string>& table)
{
    Json::Value object(Json::objectValue);
    for (const auto& [value, user] : table)
        object[value] = user;
    return object;
}

// Adds to the table and clears nothing: a value already there takes the user read. Members that
// are not strings are skipped, and a missing table, which reads as null, adds nothing.
void readTable(const Json::Value& object, std::map<std::string, std::string>& table)
{
    if (!object.isObject())
        return;
    for (const auto& value : object.getMemberNames())
        if (object[value].isString())
            table[value] = object[value].asString();
}

} // namespace

void LoginDesk::addUser(User user)
{
    std::lock_guard guard(m_lock);
    // The name is copied first because the user is moved away in the next statement. A user
    // already there under that name is replaced.
    auto name = user.username;
    m_users[name] = std::move(user);
}

void LoginDesk::addLoginToken(std::string token, std::string username)
{
    std::lock_guard guard(m_lock);
    m_loginTokens[std::move(token)] = std::move(username);
}

void LoginDesk::addFacebookToken(std::string token, std::string username)
{
    std::lock_guard guard(m_lock);
    m_facebookTokens[std::move(token)] = std::move(username);
}

void LoginDesk::addFacebookTokenNeedingAssociation(std::string token)
{
    std::lock_guard guard(m_lock);
    m_associationTokens.push_back(std::move(token));
}

void LoginDesk::setAccountJSON(const std::string& username, std::string accountJSON)
{
    std::lock_guard guard(m_lock);
    m_users[username].accountJSON = std::move(accountJSON);
}

void LoginDesk::setAuthMaxAge(long seconds)
{
    std::lock_guard guard(m_lock);
    m_authMaxAge = seconds;
}

void LoginDesk::setSessionMaxAge(long seconds)
{
    std::lock_guard guard(m_lock);
    m_sessionMaxAge = seconds;
}

void LoginDesk::enqueue(Route route, CannedAnswer answer)
{
    std::lock_guard guard(m_lock);
    m_answers[route].push_back(std::move(answer));
}

// Copies both tables under one lock. startSession() fills both under the same lock, so the copy
// never has one half of a new session without the other.
LoginDesk::Sessions LoginDesk::sessions() const
{
    std::lock_guard guard(m_lock);
    return { m_authValues, m_sessionValues };
}

void LoginDesk::putSessions(const Sessions& sessions)
{
    std::lock_guard guard(m_lock);
    // insert() leaves a value that is already there with its present user, so sessions put back do
    // not override ones started meanwhile.
    m_authValues.insert(sessions.auth.begin(), sessions.auth.end());
    m_sessionValues.insert(sessions.sessions.begin(), sessions.sessions.end());
}

std::vector<std::string> LoginDesk::loginTokenTargets() const
{
    std::lock_guard guard(m_lock);
    return m_tokenTargets;
}

int LoginDesk::sessionsStarted() const
{
    std::lock_guard guard(m_lock);
    return m_sessions;
}

// Called under the lock. Each queued answer serves one request, oldest first; with none left the
// route goes back to its own behaviour.
std::optional<CannedAnswer> LoginDesk::takeAnswer(Route route)
{
    auto& queue = m_answers[route];
    if (queue.empty())
        return std::nullopt;
    auto answer = queue.front();
    queue.erase(queue.begin());
    return answer;
}

// Called under the lock. Both values are in the tables before the response carries them, so the
// client's next request finds them. Earlier values of the same user are left in place, and their
// cookies go on working.
void LoginDesk::startSession(const std::string& username, const httplib::Request& request, httplib::Response& response)
{
    ++m_sessions;
    auto auth = randomValue("auth-");
    auto session = randomValue("session-");
    m_authValues[auth] = username;
    m_sessionValues[session] = username;
    writeSessions();
    // set_header() adds a header and does not replace one of the same name, so both cookies go
    // out. This one names a domain, ".localhost" for a request to "localhost:8080", and so reaches
    // subdomains too; the session cookie below names none and goes back to this host alone.
    response.set_header("Set-Cookie",
        "kevra-auth=" + auth + "; Domain=." + hostOf(request) + "; Path=/; Max-Age=" + std::to_string(m_authMaxAge));
    response.set_header("Set-Cookie", "auth-sessionid=" + session + "; Path=/; HttpOnly; Max-Age=" + std::to_string(m_sessionMaxAge));
}

// The file is remembered even when it is missing or does not parse, so that the next session
// started creates it anew. What can be read is merged into the tables; sessions they already hold
// stay.
void LoginDesk::keepSessionsIn(std::filesystem::path file)
{
    std::lock_guard guard(m_lock);
    m_sessionsFile = std::move(file);
    std::ifstream in(m_sessionsFile);
    Json::Value kept;
    if (in && Json::parseFromStream(Json::CharReaderBuilder(), in, &kept, nullptr) && kept.isObject()) {
        readTable(kept["auth"], m_authValues);
        readTable(kept["sessions"], m_sessionValues);
    }
}

// Under the lock. Written whole beside the file and renamed over it, so a service stopped
// midway leaves the sessions before or after, never half of them.
void LoginDesk::writeSessions() const
{
    // Without a file the sessions live in memory only.
    if (m_sessionsFile.empty())
        return;
    Json::Value kept(Json::objectValue);
    kept["auth"] = tableJSON(m_authValues);
    kept["sessions"] = tableJSON(m_sessionValues);
    // The suffix joins the file name itself, "sessions" becoming "sessions.new", which keeps both
    // in one folder, where a rename can replace the old file in one step.
    auto temporary = m_sessionsFile;
    temporary += ".new";
    // A file that cannot be written costs the next run its sessions, never this sign-in.
    std::error_code failed;
    {
        // The stream lives in a block of its own, so the file is closed before it is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The rights are narrowed to the owner while the file is still empty, before any session
        // value goes in.
        if (out.is_open())
            std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                std::filesystem::perm_options::replace, failed);
        out << Json::writeString(Json::StreamWriterBuilder(), kept);
        // The flush brings out a write error, such as a full disk, that the stream's destructor
        // would swallow. On any of these failures the function returns before the rename, and the
        // earlier sessions file stays as it was.
        if (!out.is_open() || failed || !out.flush()) {
            std::fprintf(stderr, "kevra-service: could not write %s; the sessions last only this run\n", temporary.c_str());
            return;
        }
    }
    // With an error code given, rename() reports a failure there and does not throw, so the
    // sign-in under way still gets its answer.
    std::filesystem::rename(temporary, m_sessionsFile, failed);
    if (failed)
        std::fprintf(stderr, "kevra-service: could not write %s; the sessions last only this run\n", m_sessionsFile.c_str());
}

bool LoginDesk::needsAssociation(const std::string& token) const
{
    return std::find(m_associationTokens.begin(), m_associationTokens.end(), token) != m_associationTokens.end();
}

// Called under the lock. Any name other than "kevra-auth" is looked up among the session values. A
// missing cookie and an unknown value both give none, so callers cannot tell them apart.
std::optional<std::string> LoginDesk::userOfCookie(const httplib::Request& request, const std::string& cookieName) const
{
    auto value = cookieValue(request, cookieName);
    if (!value)
        return std::nullopt;
    const auto& table = cookieName == "kevra-auth" ? m_authValues : m_sessionValues;
    auto it = table.find(*value);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// Each handler holds its own share of the desk, which therefore lives as long as the routes do.
RouteTable loginRoutes(std::shared_ptr<LoginDesk> desk)
{
    using Route = LoginDesk::Route;
    return {
        { "POST", "/api/v2/auth/login/", [desk](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             if (auto answer = desk->takeAnswer(Route::login))
                 return answerWith(response, *answer);
             auto user = desk->m_users.find(request.get_param_value("username"));
             // get_param_value() gives an empty string for a missing field, so has_param() is what
             // tells a missing password from an empty one. The user is compared with end() before
             // its password is read.
             if (!request.has_param("password") || user == desk->m_users.end() || user->second.password != request.get_param_value("password"))
                 return answerJSON(response, 401, R"({"status":"ERROR","message":"Invalid credentials"})");
             desk->startSession(user->first, request, response);
             answerJSON(response, 200, R"({"status":"OK"})");
         } },
        { "GET", R"(/api/v2/auth/login/(.+)/)", [desk](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             // Noted before anything is decided, so loginTokenTargets() also lists requests that
             // got a queued answer or had an unknown token.
             desk->m_tokenTargets.push_back(request.target);
             if (auto answer = desk->takeAnswer(Route::loginToken))
                 return answerWith(response, *answer);
             // The pattern takes all up to the last slash, so "/api/v2/auth/login/a/b/" looks up
             // the token "a/b".
             auto token = desk->m_loginTokens.find(request.matches[1].str());
             if (token == desk->m_loginTokens.end())
                 return answerJSON(response, 401, R"({"status":"ERROR","message":"Invalid token"})");
             desk->startSession(token->second, request, response);
             answerJSON(response, 200, R"({"status":"OK"})");
         } },
        { "GET", "/api/v2/auth/optional/", [desk](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             if (auto answer = desk->takeAnswer(Route::optional))
                 return answerWith(response, *answer);
             auto user = desk->userOfCookie(request, "auth-sessionid");
             if (!user)
                 return answerJSON(response, 401, R"({"status":"ERROR","message":"No session"})");
             // A known session cookie earns a fresh pair of values, not the old ones again, and
             // counts in sessionsStarted() like any sign-in.
             desk->startSession(*user, request, response);
             answerJSON(response, 200, R"({"status":"OK"})");
         } },
        { "GET", "/api/desktop/license/json/", [desk](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             if (auto answer = desk->takeAnswer(Route::license))
                 return answerWith(response, *answer);
             auto user = desk->userOfCookie(request, "kevra-auth");
             // The refusal goes out with HTTP status 200; the client learns of it from error_code
             // in the body.
             if (!user)
                 return answerJSON(response, 200, R"({"error_code":403,"message":"Authentication required"})");
             answerJSON(response, 200, desk->m_users[*user].accountJSON);
         } },
        { "POST", "/api/desktop/login_facebook/json/", [desk](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             if (auto answer = desk->takeAnswer(Route::facebookLogin))
                 return answerWith(response, *answer);
             auto token = request.get_param_value("access_token");
             // Asked first, so a token that is also tied to a user still gets the 1001 answer and
             // starts no session.
             if (desk->needsAssociation(token))
                 return answerJSON(response, 200, R"({"success":false,"error_code":1001})");
             auto user = desk->m_facebookTokens.find(token);
             if (user == desk->m_facebookTokens.end())
                 return answerJSON(response, 200, R"({"success":false})");
             desk->startSession(user->second, request, response);
             answerJSON(response, 200, R"({"success":true})");
         } },
        { "GET", "/v2.8/me/", [desk](const httplib::Request& request, httplib::Response& response) {
             std::lock_guard guard(desk->m_lock);
             if (auto answer = desk->takeAnswer(Route::graphMe))
                 return answerWith(response, *answer);
             auto token = request.get_param_value("access_token");
             auto authorization = request.get_header_value("Authorization");
             // A bearer token in the header wins over the access_token parameter. rfind() from
             // position 0 tests the prefix only, and 7 is the length of "Bearer " with its space.
             if (authorization.rfind("Bearer ", 0) == 0)
                 token = authorization.substr(7);
             // A token still waiting for its association is valid here, though the login route
             // above refuses it a session.
             if (!desk->m_facebookTokens.count(token) && !desk->needsAssociation(token)) {
                 response.set_header("WWW-Authenticate", R"(Bearer realm="graph", error="invalid_token")");
                 return answerJSON(response, 401, R"({"error":{"type":"OAuthException","code":190}})");
             }
             answerJSON(response, 200, R"({"id":"10001","name":"Graph User"})");
         } },
    };
}

} // namespace testing::service
