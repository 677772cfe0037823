#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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
    };

    static std::unique_ptr<ServiceDouble> start(Options options, const std::vector<RouteTable>& tables);
    ~ServiceDouble();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"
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
    std::filesystem::path m_folder;
    std::filesystem::path m_caFile;
    mutable std::mutex m_lock;
    std::vector<RecordedRequest> m_requests;
};

// The basic family: "/echo" (method, headers, query and body back as JSON), "/status/<n>",
// "/cookies/set?name=value…", "/cookies/echo", "/redirect/<n>" (n hops to /echo),
// "/redirect-to?url=…&status=…", "/slow/<ms>", "/broken" (answer cut short), "/bytes/<n>".
RouteTable coreRoutes();

// Plain file downloads: "/media/<origin|cdn>/<name>" ("<origin|cdn>:<name>"; "fail_origin" or
// "fail_cdn" = a status or "cut" fails that copy only), "/etag?value=<text>" (the text as the
// ETag header; none without it), "/thumbs/<name>" ("thumb:<name>:<n>", n counting the answers;
// "status=<n>" answers with that status instead), "/stills/<id>/0.jpg" ("still:<id>").
RouteTable assetRoutes();

// A throw-away self-signed certificate for 127.0.0.1 and localhost.
struct Certificate {
    std::string certificatePEM;
    std::string privateKeyPEM;
};
Certificate makeLocalCertificate();

} // namespace testing::service
