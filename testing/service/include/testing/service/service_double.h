#pragma once

#include <httplib.h>

#include <filesystem>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing::service {

// One route of the double: a method, a path pattern (a regular expression over the path,
// as the HTTP server library matches them) and its handler.
struct Route {
    std::string method;
    std::string pattern;
    httplib::Server::Handler handler;
};
// Routes come in one table per REST family, so each family grows on its own.
using RouteTable = std::vector<Route>;

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query; // as sent, without "?"
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string& name) const;
};

// A local stand-in of the online service on 127.0.0.1 with an ephemeral port, over plain
// HTTP or HTTPS with a certificate made when it starts (trusted only by clients given caFile()).
class ServiceDouble final {
public:
    struct Options {
        bool https = false;
        // A name under ".localhost" (which resolves to the loopback address) that the
        // certificate names and baseURL() uses; none: 127.0.0.1.
        std::string hostName;
        // Where the certificate is kept, and stays; none: a temporary folder, removed on destruction.
        std::filesystem::path folder;
        // 0: an ephemeral port.
        int port = 0;
        // When `port` is taken: an ephemeral port instead of failing.
        bool anyPortWhenTaken = false;
        // How long a connection may stay idle before the service closes it; 0: the server
        // library's 5 s. Each open connection holds one of the service's threads meanwhile.
        int idleConnectionSeconds = 0;
        // Whether requests() keeps every request answered. A service kept running for a user
        // (kevra-service) keeps none: an idle program's polls alone grew it by megabytes an hour.
        bool recordsRequests = true;
    };

    static std::unique_ptr<ServiceDouble> start(Options options, const std::vector<RouteTable>& tables);
    ~ServiceDouble();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>" (the host name instead when one was given)
    std::string baseURL() const;
    // The PEM file of the certificate (HTTPS only).
    const std::filesystem::path& caFile() const { return m_caFile; }

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    void stop();

private:
    ServiceDouble() = default;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_https = false;
    std::string m_hostName;
    bool m_temporaryFolder = true;
    std::filesystem::path m_folder;
    std::filesystem::path m_caFile;
    mutable std::mutex m_lock;
    std::vector<RecordedRequest> m_requests;
};

// The basic family: "/echo" (method, headers, query and body back as JSON), "/status/<n>",
// "/cookies/set?name=value…", "/cookies/echo", "/redirect/<n>" (n hops to /echo),
// "/redirect-to?url=…&status=…", "/slow/<ms>" (GET or POST), "/broken" (answer cut short), "/bytes/<n>".
RouteTable coreRoutes();

// Plain file downloads: "/media/<origin|cdn>/<name>" ("<origin|cdn>:<name>"; "fail_origin" or
// "fail_cdn" = a status or "cut" fails that copy only), "/etag?value=<text>" (the text as the
// ETag header; none without it), "/thumbs/<name>" ("thumb:<name>:<n>", n counting the answers;
// "status=<n>" answers with that status instead), "/stills/<id>/0.jpg" ("still:<id>"),
// "/vi/<id>/<name>.jpg" ("still:<id>:<name>.jpg"; "status=<n>" answers that status, no body),
// "/previews/<name>" ("preview:<name>?a=<a>", or "?-" without "a"; "missing=<n>" answers 404
// for a name ending in "_<n>_0.png").
RouteTable assetRoutes();

// A throw-away self-signed certificate for 127.0.0.1 and localhost, and for `hostName` too
// when one is given (lower-case letters, digits, "-" and "." only; anything else throws).
struct Certificate {
    std::string certificatePEM;
    std::string privateKeyPEM;
};
Certificate makeLocalCertificate(const std::string& hostName = {});

} // namespace testing::service

namespace testing::service {

// An answer a test puts in place of a route's own: status, body and content type.
struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// The token endpoints: every GET of a token path answers a fresh token naming the URL set
// for that exact path, else `tokenURL` (by default "https://<the Host asked>/logs/upload"),
// method POST and header "Bearer token-<n>", unless a canned answer is set.
class TokenDesk final {
public:
    void setTokenURL(std::string url);
    void setTokenURLForPath(std::string path, std::string url);
    void setTokenMethod(std::string method);
    // Storage tokens named by no URL of their own then lead to this service's storage routes.
    void leadStorageTokensToOwnStorage();
    void setAnswer(std::optional<CannedAnswer> answer);
    int issued() const;

private:
    friend RouteTable tokenRoutes(std::shared_ptr<TokenDesk> desk);
    mutable std::mutex m_lock;
    std::string m_tokenURL;
    std::map<std::string, std::string> m_tokenURLsByPath;
    std::string m_method = "POST";
    bool m_ownStorage = false;
    std::optional<CannedAnswer> m_answer;
    int m_issued = 0;
};
RouteTable tokenRoutes(std::shared_ptr<TokenDesk> desk);

// "/healthcheck/v1" (HEAD is answered by the GET route): answers `status` with no body; while
// held, answers only once released (or after ten seconds).
class HealthCheck final {
public:
    void setStatus(int status);
    void hold();
    void release();

private:
    friend RouteTable healthCheckRoutes(std::shared_ptr<HealthCheck> check);
    std::mutex m_lock;
    std::condition_variable m_released;
    int m_status = 200;
    bool m_held = false;
};
RouteTable healthCheckRoutes(std::shared_ptr<HealthCheck> check);

// "/fonts/keg/<name>": the font's bytes as set, 404 for any other name, and
// "/src/font-information.json": the catalogue as set (404 without one); while held, both
// answer only once released (or after ten seconds).
class FontShelf final {
public:
    void setFont(const std::string& name, std::string contents);
    void setCatalogue(std::optional<std::string> text);
    void hold();
    void release();

private:
    friend RouteTable fontRoutes(std::shared_ptr<FontShelf> shelf);
    std::mutex m_lock;
    std::condition_variable m_released;
    std::map<std::string, std::string> m_fonts;
    std::optional<std::string> m_catalogue;
    bool m_held = false;
};
RouteTable fontRoutes(std::shared_ptr<FontShelf> shelf);

// "/api/usersettings/" (GET: the stored record) and "/api/usersettings/set/" (POST with the
// form fields "name", "type" "boolean" and, to switch off, "turn_off": changes the stored flag).
class UserSettingsStore final {
public:
    // The "registration_date" text as the record carries it.
    void setRegistrationDate(std::string text);
    void setFlag(const std::string& name, bool on);
    // A setting answered as the given JSON text (a string, a number…) until a POST sets it.
    void setRawSetting(const std::string& name, std::string json);
    std::optional<bool> flag(const std::string& name) const;

private:
    friend RouteTable userSettingsRoutes(std::shared_ptr<UserSettingsStore> store);
    mutable std::mutex m_lock;
    std::string m_registrationDate = "2016-02-29";
    std::map<std::string, bool> m_flags;
    std::map<std::string, std::string> m_rawSettings;
};
RouteTable userSettingsRoutes(std::shared_ptr<UserSettingsStore> store);

// "/support/api/desktop-feedback" (POST): {"status":"OK"} unless a canned answer is set.
class FeedbackDesk final {
public:
    void setAnswer(std::optional<CannedAnswer> answer);

private:
    friend RouteTable feedbackRoutes(std::shared_ptr<FeedbackDesk> desk);
    mutable std::mutex m_lock;
    std::optional<CannedAnswer> m_answer;
};
RouteTable feedbackRoutes(std::shared_ptr<FeedbackDesk> desk);

// The log collectors: "/logs/upload" (any method a token names; {"success":true}) and
// "/log/json" (POST; {"msg":"OK"}). Canned answers queued with `enqueue` are used first, one
// per request, in order.
class LogCollector final {
public:
    void enqueue(CannedAnswer answer);
    // The bodies taken, in order of arrival.
    std::vector<std::string> bodies() const;

private:
    friend RouteTable logUploadRoutes(std::shared_ptr<LogCollector> collector);
    mutable std::mutex m_lock;
    std::vector<CannedAnswer> m_queue;
    std::vector<std::string> m_bodies;
};
RouteTable logUploadRoutes(std::shared_ptr<LogCollector> collector);

// The template catalogue: "/api/v4/templates/" (GET) answers the list as set (a JSON text;
// {"templates":[],"categories":[],"colors":[]} until one is), or `status` when not 200.
// "/templates/files/<path>" serves the files as set, with their ETag header (quoted) when
// given, or their status when not 200; 404 for any other path. HEAD answers through the
// same route without counting as a fetch.
class TemplateShelf final {
public:
    void setList(std::string json, int status = 200);
    void setFile(const std::string& path, std::string contents, std::optional<std::string> etag = std::nullopt, int status = 200);
    // The GETs of a path so far.
    int fetches(const std::string& path) const;

private:
    struct File {
        std::string contents;
        std::optional<std::string> etag;
        int status = 200;
    };
    friend RouteTable templateRoutes(std::shared_ptr<TemplateShelf> shelf);
    mutable std::mutex m_lock;
    std::string m_list = R"({"templates":[],"categories":[],"colors":[]})";
    int m_status = 200;
    std::map<std::string, File> m_files;
    std::map<std::string, int> m_fetches;
};
RouteTable templateRoutes(std::shared_ptr<TemplateShelf> shelf);

} // namespace testing::service
