#include <testing/service/service_double.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <sys/socket.h>

namespace testing::service {

namespace {

// An Accept-Encoding value without its "br" codings ("deflate, gzip, br;q=1" gives "deflate, gzip").
std::string withoutBrotli(const std::string& accepted)
{
    std::string kept;
    std::size_t start = 0;
    while (start <= accepted.size()) {
        auto end = accepted.find(',', start);
        std::string coding = accepted.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto from = coding.find_first_not_of(" \t");
        coding = from == std::string::npos ? std::string() : coding.substr(from, coding.find_last_not_of(" \t") - from + 1);
        std::string name = coding.substr(0, coding.find(';'));
        name.erase(name.find_last_not_of(" \t") + 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!coding.empty() && name != "br")
            kept += (kept.empty() ? "" : ", ") + coding;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return kept;
}
constexpr std::size_t kThreadsForKeptConnections = 64;
} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    for (auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

std::unique_ptr<ServiceDouble> ServiceDouble::start(Options options, const std::vector<RouteTable>& tables)
{
    std::unique_ptr<ServiceDouble> service(new ServiceDouble());
    service->m_https = options.https;
    service->m_hostName = options.hostName.empty() ? "127.0.0.1" : options.hostName;
    if (!options.hostName.empty() && !options.hostName.ends_with(".localhost"))
        throw std::invalid_argument("the service double answers on the loopback address only: " + options.hostName);
    if (options.folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kevra-service-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        service->m_folder = pattern;
    } else {
        std::filesystem::create_directories(options.folder);
        std::filesystem::permissions(options.folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        service->m_folder = options.folder;
        service->m_temporaryFolder = false;
    }

    if (options.https) {
        auto certificate = makeLocalCertificate(options.hostName);
        service->m_caFile = service->m_folder / "certificate.pem";
        auto keyFile = service->m_folder / "key.pem";
        std::ofstream(service->m_caFile) << certificate.certificatePEM;
        std::ofstream(keyFile) << certificate.privateKeyPEM;
        std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace);
        service->m_server = std::make_unique<httplib::SSLServer>(service->m_caFile.c_str(), keyFile.c_str());
    } else {
        service->m_server = std::make_unique<httplib::Server>();
    }
    auto& server = *service->m_server;
    auto* self = service.get();
    server.set_payload_max_length(512ull * 1024 * 1024);
    // The listening socket, kept to listen on again once bound (below).
    auto listening = std::make_shared<std::atomic<socket_t>>(INVALID_SOCKET);
    // The library's default lets a second listener share a port another one listens on
    // (SO_REUSEPORT), and the two then split the connections; a port is reused here only once
    // its earlier listener is gone.
    server.set_socket_options([listening](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening->store(socket);
    });
    // An answer goes out in several writes (status line and headers, then the body); with
    // Nagle's algorithm on, the second write waits for the client's delayed acknowledgement,
    // about 40 ms a request on loopback.
    server.set_tcp_nodelay(true);
    // Answers go out compressed with gzip, never brotli: the library runs brotli at its highest
    // quality, which took a second for the list of a 2,000-kevra library (gzip: 30 ms), so a
    // client that accepts both waited on the compression. The server's own request object is
    // rewritten before it chooses (the routing hands it over as const, though it is not).
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(request).headers;
        auto [first, last] = headers.equal_range("Accept-Encoding");
        for (auto it = first; it != last; ++it)
            it->second = withoutBrotli(it->second);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The library closes a kept-alive connection after five requests by default, which would
    // make every fifth request pay for a new connection.
    server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    if (options.idleConnectionSeconds > 0) {
        server.set_keep_alive_timeout(options.idleConnectionSeconds);
        // A kept connection holds a thread of the pool until it closes: the library's pool (one
        // thread a processor) would leave a new connection waiting behind idle ones for as
        // long as they may stay.
        server.new_task_queue = [] { return new httplib::ThreadPool(kThreadsForKeptConnections); };
    }
    for (auto& table : tables) {
        for (auto& route : table) {
            // Recorded before the handler answers, so a client that has its answer finds its request here.
            auto handler = [self, inner = route.handler, records = options.recordsRequests](
                               const httplib::Request& request, httplib::Response& response) {
                if (!records) {
                    inner(request, response);
                    return;
                }
                RecordedRequest record { request.method, request.path, {}, request.headers, request.body };
                auto q = request.target.find('?');
                if (q != std::string::npos)
                    record.query = request.target.substr(q + 1);
                {
                    std::lock_guard guard(self->m_lock);
                    self->m_requests.push_back(std::move(record));
                }
                inner(request, response);
            };
            // Bodies are read here, not by the server library: its own reading refuses any form
            // past 8 KiB (a limit built into the system's library), and an XML upload or a
            // preview is a form far larger than that.
            auto reading = [handler](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
                httplib::Request whole = request;
                bool read = false;
                if (request.is_multipart_form_data()) {
                    auto current = whole.files.end();
                    read = reader(
                        [&](const httplib::MultipartFormData& file) {
                            current = whole.files.emplace(file.name, file);
                            return true;
                        },
                        [&](const char* data, std::size_t size) {
                            if (current == whole.files.end())
                                return false;
                            current->second.content.append(data, size);
                            return true;
                        });
                } else {
                    read = reader([&](const char* data, std::size_t size) {
                        whole.body.append(data, size);
                        return true;
                    });
                    if (read && request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
                        httplib::detail::parse_query_text(whole.body, whole.params);
                }
                if (!read) {
                    response.status = 400;
                    return;
                }
                handler(whole, response);
            };
            if (route.method == "GET")
                server.Get(route.pattern, handler);
            else if (route.method == "POST")
                server.Post(route.pattern, reading);
            else if (route.method == "PUT")
                server.Put(route.pattern, reading);
            else if (route.method == "DELETE")
                server.Delete(route.pattern, handler);
            else if (route.method == "OPTIONS")
                server.Options(route.pattern, handler);
            else if (route.method == "PATCH")
                server.Patch(route.pattern, reading);
        }
    }
    if (options.port > 0)
        service->m_port = server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    if (options.port <= 0 || (service->m_port <= 0 && options.anyPortWhenTaken))
        service->m_port = server.bind_to_any_port("127.0.0.1");
    if (service->m_port <= 0)
        throw std::runtime_error("the service double could not bind 127.0.0.1" + (options.port > 0 ? ":" + std::to_string(options.port) : ""));
    // The library listens with a backlog of five, fixed when it was built: a client opening a
    // dozen connections at once (the previews of a sync's first three kevras) had the rest of
    // its SYNs dropped, each sent again a second later. Listening again raises the backlog.
    if (::listen(listening->load(), SOMAXCONN) != 0)
        throw std::runtime_error("the service double could not listen on 127.0.0.1:" + std::to_string(service->m_port));
    service->m_thread = std::thread([self] { self->m_server->listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return service;
}

ServiceDouble::~ServiceDouble()
{
    stop();
    if (!m_temporaryFolder)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void ServiceDouble::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string ServiceDouble::baseURL() const
{
    return std::string(m_https ? "https" : "http") + "://" + m_hostName + ":" + std::to_string(m_port);
}

std::vector<RecordedRequest> ServiceDouble::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void ServiceDouble::clearRequests()
{
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

} // namespace testing::service
