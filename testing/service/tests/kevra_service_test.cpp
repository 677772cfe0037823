#include <testing/service/kevra_service.h>
#include <testing/service/sharing_routes.h>
#include <testing/service/storage_routes.h>

#include "../src/demo_kevras.h"

#include <platform/foundation/base64.h>
#include <platform/net/session.h>
#include <platform/ui/image.h>

#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <zlib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

using platform::net::Session;
using platform::net::URLRequest;
using testing::service::KevraService;
using testing::service::KevraServiceSettings;
using testing::service::kKevraServiceIdleConnectionSeconds;

namespace {

struct Answer {
    bool done = false;
    std::optional<platform::net::HTTPResponse> response;
    std::string body;
    std::optional<platform::base::Error> error;
};

Answer send(Session& session, URLRequest request)
{
    Answer answer;
    session.dataTask(std::move(request), [&](auto& response, std::string body, auto& error) {
        answer.done = true;
        answer.response = response;
        answer.body = std::move(body);
        answer.error = error;
    })->resume();
    EXPECT_TRUE(testing::support::runMainUntil([&] { return answer.done; }));
    return answer;
}

// The picture the service serves at `url`, as the application decodes it; a test failure
// and none when the answer is not a PNG served with 200.
std::optional<std::pair<int, int>> servedPNGSize(Session& session, const std::string& url)
{
    URLRequest request;
    request.url = url;
    auto answer = send(session, request);
    EXPECT_FALSE(answer.error) << answer.error->description();
    if (answer.error)
        return std::nullopt;
    EXPECT_EQ(answer.response->statusCode, 200) << url;
    auto decoded = platform::ui::Image::fromPNGData(std::vector<std::uint8_t>(answer.body.begin(), answer.body.end()));
    EXPECT_TRUE(decoded) << url << " is no PNG the application decodes";
    if (answer.response->statusCode != 200 || !decoded)
        return std::nullopt;
    return std::pair<int, int>((*decoded)->pixelWidth(), (*decoded)->pixelHeight());
}

URLRequest signIn(const std::string& baseURL, const std::string& username, const std::string& password)
{
    URLRequest request;
    request.method = "POST";
    request.url = baseURL + "/api/v2/auth/login/";
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = platform::net::RequestBody::fromData("username=" + username + "&password=" + password);
    return request;
}

// The application's road to the local service: its own host name under ".localhost", its own
// certificate trusted beside the system's roots, the demo account and its kevras.
TEST(KevraService, TheDemoAccountSignsInOverHTTPSUnderItsOwnName)
{
    testing::support::TempDir temp;
    KevraServiceSettings settings;
    settings.folder = temp.path() / "data";
    settings.demoUsername = "demo@kevra.localhost";
    settings.demoPassword = "open-sesame";
    auto service = KevraService::start(settings);
    const auto base = service->server->baseURL();
    EXPECT_TRUE(base.starts_with("https://kevra.localhost:")) << base;
    EXPECT_EQ(service->server->caFile().parent_path(), settings.folder);
    EXPECT_EQ(std::filesystem::status(settings.folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all)
        << "the folder holds the service's private key";
    EXPECT_EQ(std::filesystem::status(settings.folder / "key.pem").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(service->presentations->kevras().size(), 3u);

    Session::Configuration configuration;
    configuration.extraTrustedRootFile = service->server->caFile().string();
    auto session = Session::create(configuration);
    auto signedIn = send(*session, signIn(base, settings.demoUsername, settings.demoPassword));
    ASSERT_FALSE(signedIn.error) << signedIn.error->description();
    EXPECT_EQ(signedIn.response->statusCode, 200);
    bool domainCookie = false;
    for (const auto& cookie : signedIn.response->headerFields.values("Set-Cookie"))
        domainCookie = domainCookie || (cookie.starts_with("kevra-auth=") && cookie.find("Domain=.kevra.localhost") != std::string::npos);
    EXPECT_TRUE(domainCookie) << "the sign-in cookie is set for the service's whole domain";

    auto refused = send(*session, signIn(base, settings.demoUsername, "wrong"));
    ASSERT_FALSE(refused.error);
    EXPECT_EQ(refused.response->statusCode, 401);

    // Without the extra root the service is not trusted: verification stays on.
    auto untrusting = Session::create({});
    auto untrusted = send(*untrusting, signIn(base, settings.demoUsername, settings.demoPassword));
    EXPECT_TRUE(untrusted.error);
}

// The service with its demo data (the default library, else `demoKevras` kevras), and a
// session that trusts its certificate.
struct DemoService {
    explicit DemoService(int demoKevras = KevraServiceSettings {}.demoKevras, bool recordsRequests = false,
        int idleConnectionSeconds = kKevraServiceIdleConnectionSeconds)
    {
        settings.folder = temp.path() / "data";
        settings.demoKevras = demoKevras;
        settings.recordsRequests = recordsRequests;
        settings.idleConnectionSeconds = idleConnectionSeconds;
        service = KevraService::start(settings);
        Session::Configuration configuration;
        configuration.extraTrustedRootFile = service->server->caFile().string();
        session = Session::create(configuration);
    }
    testing::support::TempDir temp;
    KevraServiceSettings settings;
    std::unique_ptr<KevraService> service;
    std::shared_ptr<Session> session;
};

// An idle program polls every 10 s; a connection closed sooner makes each poll pay for a new
// one and its TLS handshake.
TEST(KevraService, AnIdleConnectionStaysOpenPastTheServerLibrarysDefault)
{
    static_assert(kKevraServiceIdleConnectionSeconds > 10, "longer than the slowest poll");
    DemoService demo(KevraServiceSettings {}.demoKevras, true);
    URLRequest request;
    request.url = demo.service->server->baseURL() + "/healthcheck/v1";
    auto clientPort = [&] {
        auto answer = send(*demo.session, request);
        EXPECT_FALSE(answer.error) << answer.error->description();
        return demo.service->server->requests().back().header("REMOTE_PORT");
    };
    auto first = clientPort();
    ASSERT_FALSE(first.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(6500)); // past the library's 5 s
    EXPECT_EQ(clientPort(), first) << "the second request came on a new connection";
}

// Told a shorter time, the service closes a connection once it has lain idle that long: the
// next request comes on a new one.
TEST(KevraService, AnIdleConnectionClosesAfterTheTimeItIsGiven)
{
    DemoService demo(KevraServiceSettings {}.demoKevras, true, 1);
    URLRequest request;
    request.url = demo.service->server->baseURL() + "/healthcheck/v1";
    auto clientPort = [&] {
        auto answer = send(*demo.session, request);
        EXPECT_FALSE(answer.error) << answer.error->description();
        return demo.service->server->requests().back().header("REMOTE_PORT");
    };
    auto first = clientPort();
    ASSERT_FALSE(first.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_NE(clientPort(), first) << "the second request came on the connection idle past the service's time";
}

// A sync's first kevras open a dozen connections at once (their previews): a burst of new
// connections is taken whole, none of them made to send its SYN again a second later.
TEST(KevraService, ABurstOfNewConnectionsIsTakenWithoutAConnectionRequestSentAgain)
{
    DemoService demo;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(demo.service->server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    for (int i = 0; i < 64; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(socket, 0);
        sockets.push_back(socket);
        const int started = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(started == 0 || errno == EINPROGRESS) << std::strerror(errno);
    }
    int sentAgain = 0;
    for (const int socket : sockets) {
        pollfd connected { socket, POLLOUT, 0 };
        EXPECT_EQ(::poll(&connected, 1, 10000), 1);
        int error = 0;
        socklen_t size = sizeof error;
        EXPECT_EQ(::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size), 0);
        EXPECT_EQ(error, 0) << std::strerror(error);
        tcp_info info {};
        size = sizeof info;
        ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
        if (info.tcpi_total_retrans > 0)
            ++sentAgain;
        ::close(socket);
    }
    EXPECT_EQ(sentAgain, 0) << "of 64 connections opened at once";
}

// A service kept running for hours beside an idle program keeps nothing per request: neither
// the requests themselves nor more than the last thousand participants queries.
TEST(KevraService, WhatItKeepsOfItsAnswersDoesNotGrowWithAnIdleProgramsPolls)
{
    DemoService demo;
    auto base = demo.service->server->baseURL();
    URLRequest health;
    health.url = base + "/healthcheck/v1";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send(*demo.session, health).response->statusCode, 200);
    EXPECT_TRUE(demo.service->server->requests().empty());

    for (int i = 0; i < 1005; ++i) {
        URLRequest poll;
        poll.url = base + "/api/v1/follow/participants?oids=q" + std::to_string(i);
        auto answer = send(*demo.session, poll);
        ASSERT_FALSE(answer.error) << answer.error->description();
        ASSERT_EQ(answer.response->statusCode, 200);
    }
    auto queries = demo.service->sharing->participantsQueries();
    ASSERT_EQ(queries.size(), 1000u);
    EXPECT_EQ(queries.front(), "q5");
    EXPECT_EQ(queries.back(), "q1004");
    EXPECT_TRUE(demo.service->server->requests().empty());
}

// The application downloads every listed kevra at once: its read token must lead to the
// kevra's stored document, an envelope of the listed revision.
TEST(KevraService, EachDemoKevraDownloadsThroughItsReadToken)
{
    DemoService demo;
    auto& service = demo.service;
    auto& session = demo.session;
    for (const auto& kevra : service->presentations->kevras()) {
        SCOPED_TRACE(kevra.oid);
        URLRequest tokenRequest;
        tokenRequest.url = service->server->baseURL() + "/api/v3/presentation/token/storage/" + kevra.oid + "/read/";
        auto token = send(*session, tokenRequest);
        ASSERT_FALSE(token.error) << token.error->description();
        Json::Value json;
        ASSERT_TRUE(Json::Reader().parse(token.body, json)) << token.body;
        EXPECT_EQ(json["url"].asString(), service->server->baseURL() + "/storage/" + kevra.oid + "/xml");

        URLRequest download;
        download.method = json["method"].asString();
        download.url = json["url"].asString();
        download.headers.set("Authorization", json["header"].asString());
        auto stored = send(*session, download);
        ASSERT_FALSE(stored.error) << stored.error->description();
        ASSERT_EQ(stored.response->statusCode, 200);
        ASSERT_GT(stored.body.size(), 6u);
        const auto* bytes = reinterpret_cast<const unsigned char*>(stored.body.data());
        EXPECT_EQ((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3], kevra.version);
        std::string xml(65536, '\0');
        uLongf size = xml.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(xml.data()), &size, bytes + 4, stored.body.size() - 4), Z_OK);
        xml.resize(size);
        EXPECT_TRUE(xml.starts_with("<zuikevra version=\"" + kevra.schemaVersion + "\"")) << xml;
        ASSERT_TRUE(kevra.hash);
        EXPECT_NE(xml.find("<hash>" + *kevra.hash + "</hash>"), std::string::npos) << "a document without its hash does not parse";

        // The picture is named by the address the service serves it at, in its source as in
        // its resource: the application files media under the name the document gives them.
        auto urlAfter = [&](const std::string& element) {
            auto at = xml.find("<" + element + ">");
            auto open = at == std::string::npos ? at : xml.find("<url>", at);
            auto close = open == std::string::npos ? open : xml.find("</url>", open);
            return close == std::string::npos ? std::string() : xml.substr(open + 5, close - open - 5);
        };
        const auto source = urlAfter("source");
        EXPECT_EQ(source, urlAfter("resource"));
        ASSERT_TRUE(source.starts_with(service->server->baseURL() + "/")) << source;
        EXPECT_EQ(servedPNGSize(*session, source), std::make_pair(480, 320));
    }
}

// The list shows when each demo kevra changed, newest first, and a preview image the
// service itself serves.
TEST(KevraService, TheDemoKevrasListAModificationTimeAndAPreviewTheServiceServes)
{
    DemoService demo;
    auto& service = demo.service;
    auto& session = demo.session;
    URLRequest listRequest;
    listRequest.url = service->server->baseURL() + "/api/v4/presentation/";
    auto listed = send(*session, listRequest);
    ASSERT_FALSE(listed.error) << listed.error->description();
    Json::Value list;
    ASSERT_TRUE(Json::Reader().parse(listed.body, list)) << listed.body;
    ASSERT_TRUE(list.isArray());
    std::map<std::string, std::string> modified;
    for (const auto& kevra : list) {
        SCOPED_TRACE(kevra["oid"].asString());
        // The form the application's date parser reads: no zone, no fractions.
        const auto when = kevra["modified_at"].asString();
        ASSERT_EQ(when.size(), 19u) << when;
        EXPECT_EQ(when[10], 'T');
        modified[kevra["title"].asString()] = when;

        const auto preview = kevra["preview_urls"]["overview"].asString();
        EXPECT_EQ(kevra["preview_urls"]["larger_overview"].asString(), preview) << "the listing's required preview";
        ASSERT_TRUE(preview.starts_with(service->server->baseURL() + "/")) << preview;
        // The first preview's address, which a download turns into each type's ("_3_0.png" …).
        ASSERT_TRUE(preview.ends_with("_0_0.png")) << preview;
        for (const char* type : { "0", "3" }) {
            SCOPED_TRACE(type);
            EXPECT_EQ(servedPNGSize(*session, preview.substr(0, preview.size() - 8) + "_" + type + "_0.png"), std::make_pair(712, 404));
        }
    }
    ASSERT_EQ(modified.size(), 3u);
    // The same text form sorts as the times do.
    EXPECT_GT(modified["Welcome to Kevra"], modified["Quarterly review"]);
    EXPECT_GT(modified["Quarterly review"], modified["Field trip"]);

    URLRequest unknown;
    unknown.url = service->server->baseURL() + "/demo/previews/nothing_0_0.png";
    EXPECT_EQ(send(*session, unknown).response->statusCode, 404);
}

URLRequest formPost(const std::string& url, const std::string& form)
{
    URLRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = platform::net::RequestBody::fromData(form);
    return request;
}

// Every listed kevra opens in the share window: the demo account owns it; a role given, a
// collaborator removed and a privacy changed all show in the next sharing information.
TEST(KevraService, EveryDemoKevraCanBeSharedAndItsSharingKeepsEachChange)
{
    DemoService demo;
    auto& service = demo.service;
    auto& session = demo.session;
    const auto base = service->server->baseURL();
    auto sharing = [&](const std::string& oid) {
        URLRequest request;
        request.url = base + "/api/presentations/" + oid + "/sharing_info/";
        auto answer = send(*session, request);
        Json::Value json;
        EXPECT_EQ(answer.response->statusCode, 200) << oid;
        EXPECT_TRUE(Json::Reader().parse(answer.body, json)) << answer.body;
        return json;
    };
    auto emails = [](const Json::Value& list) {
        std::vector<std::string> found;
        for (const auto& user : list)
            found.push_back(user["email"].asString());
        return found;
    };
    const auto kevras = service->presentations->kevras();
    ASSERT_EQ(kevras.size(), 3u);
    for (const auto& kevra : kevras) {
        SCOPED_TRACE(kevra.oid);
        auto information = sharing(kevra.oid);
        ASSERT_GE(information["editors"].size(), 1u);
        EXPECT_EQ(information["editors"][0]["email"].asString(), "demo@kevra.localhost");
        EXPECT_TRUE(information["editors"][0]["is_owner"].asBool());
        EXPECT_EQ(information["public"].asBool(), kevra.privacy != "private");
    }

    const auto oid = kevras.back().oid;
    struct Step {
        std::string route, form;
        std::vector<std::string> editors, viewers;
    } steps[] = {
        { "setpermission/", "id=" + oid + "&list=0%2C2&target_user_email=pat%40example.com", { "demo@kevra.localhost" }, { "pat@example.com" } },
        { "setpermission/", "id=" + oid + "&list=1%2C0&target_user_email=pat%40example.com", { "demo@kevra.localhost", "pat@example.com" }, {} },
        { "setpermission/", "id=" + oid + "&list=0%2C2&target_user_email=demo%40kevra.localhost", { "demo@kevra.localhost", "pat@example.com" }, {} },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.form);
        auto answer = send(*session, formPost(base + "/api/presentations/" + step.route, step.form));
        ASSERT_EQ(answer.response->statusCode, 200);
        auto information = sharing(oid);
        EXPECT_EQ(emails(information["editors"]), step.editors);
        EXPECT_EQ(emails(information["viewers"]), step.viewers);
    }
    const auto pat = sharing(oid)["editors"][1]["id"].asInt64();
    auto left = send(*session, formPost(base + "/api/presentations/share/unsubscribe/", "id=" + oid + "&user=" + std::to_string(pat)));
    EXPECT_EQ(left.body, "OK");
    EXPECT_EQ(emails(sharing(oid)["editors"]), std::vector<std::string> { "demo@kevra.localhost" });

    send(*session, formPost(base + "/api/presentations/privacy/", "id=" + oid + "&privacy=public&copyright=1"));
    auto information = sharing(oid);
    EXPECT_TRUE(information["public"].asBool());
    EXPECT_FALSE(information["showcase_prohibited"].asBool());
    EXPECT_EQ(information["copyright"].asInt(), 1);

    URLRequest unknown;
    unknown.url = base + "/api/presentations/nothing/sharing_info/";
    EXPECT_EQ(send(*session, unknown).response->statusCode, 404);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An upload names the revision it makes, the stored one plus one; the service keeps it, and
// shows it in its data folder as plain files.
TEST(KevraService, AnUploadStoresTheNextRevisionAndKeepsItInTheDataFolder)
{
    DemoService demo;
    auto& service = demo.service;
    const auto folder = demo.temp.path() / "data" / "kevras" / "demo2";
    EXPECT_EQ(readFile(folder / "revision"), "1\n");
    EXPECT_NE(readFile(folder / "document.xml").find("<hash>hash-demo2</hash>"), std::string::npos);

    auto upload = [&](const std::string& xml, std::optional<int> version, const std::string& content = {}) {
        uLongf size = compressBound(static_cast<uLong>(xml.size()));
        std::string zipped(size, '\0');
        compress(reinterpret_cast<Bytef*>(zipped.data()), &size, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uLong>(xml.size()));
        zipped.resize(size);
        // Base64's "+", "/" and "=" escaped, as a form sends them.
        std::string encoded;
        for (char c : content.empty() ? platform::foundation::base64Encode(zipped) : content)
            encoded += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
        std::string form = "b64_zipped_xml_content=" + encoded;
        if (version)
            form += "&version=" + std::to_string(*version);
        URLRequest request;
        request.method = "POST";
        request.url = service->server->baseURL() + "/storage/demo2/xml";
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = platform::net::RequestBody::fromData(form);
        return send(*demo.session, request);
    };
    struct Case {
        const char* what;
        std::optional<int> version;
        std::string content;
        int status;
        int revision;
    };
    const Case cases[] {
        { "the stored revision itself", 1, {}, 409, 1 },
        { "the next revision", 2, {}, 200, 2 },
        { "one past the next", 4, {}, 409, 2 },
        { "unreadable content", 3, "bm90IHpsaWI=", 400, 2 },
        { "no revision: replaces what is stored", std::nullopt, {}, 200, 3 },
    };
    for (const auto& c : cases) {
        const std::string xml = std::string("<zuikevra version=\"0\"><hash>") + c.what + "</hash></zuikevra>";
        auto answer = upload(xml, c.version, c.content);
        ASSERT_FALSE(answer.error) << c.what;
        EXPECT_EQ(answer.response->statusCode, c.status) << c.what << ": " << answer.body;
        EXPECT_EQ(service->storage->revision("demo2"), c.revision) << c.what;
        EXPECT_EQ(readFile(folder / "revision"), std::to_string(c.revision) + "\n") << c.what;
        EXPECT_EQ(service->presentations->kevra("demo2")->version, c.revision) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(answer.body, "{\"version\":" + std::to_string(c.revision) + "}") << c.what;
            EXPECT_EQ(readFile(folder / "document.xml"), xml) << c.what;
            EXPECT_EQ(service->presentations->kevra("demo2")->hash, c.what) << "the listing's hash follows the document";
        }
    }

    // A form far larger than a server library's default limit for forms.
    std::string words;
    for (unsigned value = 1; words.size() < 200000; value = value * 1103515245u + 12345u)
        words += "0123456789abcdef"[(value >> 16) & 15];
    const std::string large = "<zuikevra version=\"0\"><p>" + words + "</p><hash>large</hash></zuikevra>";
    auto answer = upload(large, 4);
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(answer.response->statusCode, 200) << answer.body;
    EXPECT_EQ(readFile(folder / "document.xml"), large);
}

// The value a sign-in answer sets for `name`.
std::string cookieSet(const Answer& answer, const std::string& name)
{
    for (const auto& cookie : answer.response->headerFields.values("Set-Cookie"))
        if (cookie.starts_with(name + "="))
            return cookie.substr(name.size() + 1, cookie.find(';') - name.size() - 1);
    return {};
}

// What the service answers a request for `path` that carries only `cookie`.
Answer withCookie(const std::string& baseURL, const std::string& path, const std::string& caFile, const std::string& cookie)
{
    Session::Configuration configuration;
    configuration.extraTrustedRootFile = caFile;
    auto session = Session::create(configuration);
    URLRequest request;
    request.url = baseURL + path;
    request.headers.set("Cookie", cookie);
    return send(*session, request);
}

// A run of the service after another on the same data folder answers on the same address and
// knows the sessions of the first; the session values are random, never counted, so an old
// cookie cannot name a newer session. Only a port another program took makes it move.
TEST(KevraService, ASecondRunOnTheSameFolderKeepsItsAddressAndSessions)
{
    testing::support::TempDir temp;
    KevraServiceSettings settings;
    settings.folder = temp.path() / "data";
    std::string base, session, auth;
    {
        auto first = KevraService::start(settings);
        base = first->server->baseURL();
        Session::Configuration configuration;
        configuration.extraTrustedRootFile = first->server->caFile().string();
        auto client = Session::create(configuration);
        auto signedIn = send(*client, signIn(base, settings.demoUsername, settings.demoPassword));
        ASSERT_FALSE(signedIn.error) << signedIn.error->description();
        ASSERT_EQ(signedIn.response->statusCode, 200);
        session = cookieSet(signedIn, "auth-sessionid");
        auth = cookieSet(signedIn, "kevra-auth");
        auto again = send(*client, signIn(base, settings.demoUsername, settings.demoPassword));
        ASSERT_FALSE(again.error);
        for (const auto& value : { session, auth, cookieSet(again, "auth-sessionid") })
            EXPECT_GE(value.size(), 32u) << value;
        EXPECT_NE(cookieSet(again, "auth-sessionid"), session);
        EXPECT_EQ(session.size(), std::string("session-").size() + 32) << "128 random bits in hex, not a count: " << session;
    }
    EXPECT_EQ(std::filesystem::status(settings.folder / "sessions.json").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    {
        auto second = KevraService::start(settings);
        EXPECT_EQ(second->server->baseURL(), base);
        const auto ca = second->server->caFile().string();
        auto renewed = withCookie(base, "/api/v2/auth/optional/", ca, "auth-sessionid=" + session);
        ASSERT_FALSE(renewed.error) << renewed.error->description();
        EXPECT_EQ(renewed.response->statusCode, 200) << "the first run's session is live in the second";
        auto account = withCookie(base, "/api/desktop/license/json/", ca, "kevra-auth=" + auth);
        ASSERT_FALSE(account.error);
        EXPECT_NE(account.body.find(settings.demoUsername), std::string::npos) << account.body;
        auto unknown = withCookie(base, "/api/v2/auth/optional/", ca, "auth-sessionid=session-1");
        ASSERT_FALSE(unknown.error);
        EXPECT_EQ(unknown.response->statusCode, 401);
    }

    // Another program listens on the remembered port: the service takes another and keeps that one.
    auto taken = testing::service::ServiceDouble::start([&] {
        testing::service::ServiceDouble::Options options;
        options.port = std::stoi(base.substr(base.rfind(':') + 1));
        return options;
    }(), {});
    auto third = KevraService::start(settings);
    EXPECT_NE(third->server->baseURL(), base);
    std::ifstream kept(settings.folder / "port");
    int port = 0;
    kept >> port;
    EXPECT_EQ(port, third->server->port());
}

// Each listed kevra's "modified_at" by its oid, from a run of the service on `settings`.
std::map<std::string, std::string> listedTimes(const KevraServiceSettings& settings)
{
    auto service = KevraService::start(settings);
    Session::Configuration configuration;
    configuration.extraTrustedRootFile = service->server->caFile().string();
    auto session = Session::create(configuration);
    URLRequest listRequest;
    listRequest.url = service->server->baseURL() + "/api/v4/presentation/";
    Json::Value list;
    EXPECT_TRUE(Json::Reader().parse(send(*session, listRequest).body, list));
    std::map<std::string, std::string> times;
    for (const auto& kevra : list)
        times[kevra["oid"].asString()] = kevra["modified_at"].asString();
    return times;
}

// A later run on the same data folder lists its kevras with the times the first gave them, as
// a service kept running does: otherwise every returning client took its whole library as
// changed. A stored time it cannot take (none, not a number, one still to come) is made anew.
TEST(KevraService, ASecondRunOnTheSameFolderKeepsTheLibrarysTimes)
{
    using namespace std::chrono;
    testing::support::TempDir temp;
    KevraServiceSettings settings;
    settings.folder = temp.path() / "data";
    const auto dated = settings.folder / "library-dated";
    auto nowSeconds = [] { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); };

    // 1700000000 is 2023-11-14T22:13:20Z, 23:13:20 in the service's zone.
    std::filesystem::create_directories(settings.folder);
    std::ofstream(dated) << "1700000000\n";
    const std::map<std::string, std::string> kept {
        { "demo1", "2023-11-14T23:08:20" }, { "demo2", "2023-11-14T20:13:20" }, { "demo3", "2023-11-14T03:13:20" }
    };
    EXPECT_EQ(listedTimes(settings), kept);
    EXPECT_EQ(listedTimes(settings), kept) << "and in the run after";

    const struct {
        const char* what;
        std::string text;
    } spoilt[] = {
        { "none", "" },
        { "not a number", "yesterday\n" },
        { "a number and more", "1700000000 1\n" },
        { "still to come", std::to_string(nowSeconds() + 86400) + "\n" },
    };
    for (const auto& c : spoilt) {
        SCOPED_TRACE(c.what);
        if (c.text.empty())
            std::filesystem::remove(dated);
        else
            std::ofstream(dated, std::ios::trunc) << c.text;
        const auto before = nowSeconds();
        const auto times = listedTimes(settings);
        const auto after = nowSeconds();
        EXPECT_EQ(times.size(), 3u);
        EXPECT_NE(times, kept);
        std::ifstream in(dated);
        long long anew = 0;
        ASSERT_TRUE(in >> anew);
        EXPECT_GE(anew, before);
        EXPECT_LE(anew, after);
        EXPECT_EQ(listedTimes(settings), times) << "and kept";
    }
}

// The XML of `oid`'s stored document, downloaded through its read token as the application does.
std::string downloadedXML(Session& session, const std::string& base, const std::string& oid)
{
    URLRequest tokenRequest;
    tokenRequest.url = base + "/api/v3/presentation/token/storage/" + oid + "/read/";
    Json::Value json;
    EXPECT_TRUE(Json::Reader().parse(send(session, tokenRequest).body, json));
    URLRequest download;
    download.method = json["method"].asString();
    download.url = json["url"].asString();
    download.headers.set("Authorization", json["header"].asString());
    const auto stored = send(session, download);
    if (stored.error || stored.body.size() < 6)
        return {};
    std::string xml(1 << 20, '\0');
    uLongf size = xml.size();
    if (uncompress(reinterpret_cast<Bytef*>(xml.data()), &size, reinterpret_cast<const Bytef*>(stored.body.data()) + 4, stored.body.size() - 4) != Z_OK)
        return {};
    xml.resize(size);
    return xml;
}

// A library of many kevras for the demo account: the three of every run first, then each of
// the rest once, with a title of its own, its document and a picture of its own.
TEST(KevraService, ALibraryOfManyKevrasListsEachOnceWithItsDocumentAndPicture)
{
    DemoService demo(300);
    const auto& settings = demo.settings;
    const auto& session = demo.session;
    const auto base = demo.service->server->baseURL();
    URLRequest listRequest;
    listRequest.url = base + "/api/v4/presentation/";
    Json::Value list;
    ASSERT_TRUE(Json::Reader().parse(send(*session, listRequest).body, list));
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), 300u);
    std::map<std::string, std::string> titles;
    std::set<std::string> titlesSeen;
    for (const auto& kevra : list) {
        titles[kevra["oid"].asString()] = kevra["title"].asString();
        titlesSeen.insert(kevra["title"].asString());
    }
    EXPECT_EQ(titles.size(), 300u) << "an oid listed twice";
    EXPECT_EQ(titlesSeen.size(), 300u) << "a title listed twice";
    EXPECT_EQ(titles["demo1"], "Welcome to Kevra");
    EXPECT_EQ(titles["demo3"], "Field trip");

    std::set<std::string> pictures;
    for (const char* oid : { "demo4", "demo150", "demo300" }) {
        SCOPED_TRACE(oid);
        ASSERT_TRUE(titles.count(oid));
        const auto xml = downloadedXML(*session, base, oid);
        EXPECT_NE(xml.find("<p>" + titles[oid] + "</p>"), std::string::npos) << xml;
        const auto at = xml.find("<resource><id>");
        ASSERT_NE(at, std::string::npos) << xml;
        const auto open = xml.find("<url>", at) + 5;
        URLRequest picture;
        picture.url = xml.substr(open, xml.find("</url>", open) - open);
        const auto served = send(*session, picture);
        ASSERT_EQ(served.response->statusCode, 200) << picture.url;
        pictures.insert(served.body);
        EXPECT_EQ(readFile(settings.folder / "kevras" / oid / "document.xml"), xml);
    }
    EXPECT_EQ(pictures.size(), 3u) << "each kevra's picture is its own";
}

// The list of a large library arrives compressed with gzip, never brotli, whichever codings
// the client accepts: the server library's brotli, at its highest quality, held the list of
// 2,000 kevras back by a second. Each answer reads back as the same list.
TEST(KevraService, AnswersAreCompressedWithGzipNeverBrotli)
{
    DemoService demo(2000);
    const auto base = demo.service->server->baseURL();
    struct Case {
        const char* accepted; // nullptr: what the application's session sends, every coding it decodes
        const char* coding; // the answer's Content-Encoding; empty for none
    };
    const Case cases[] {
        { nullptr, "gzip" },
        { "br", "" },
        { "br;q=1.0, gzip;q=0.5", "gzip" },
        { "deflate, gzip, br, zstd", "gzip" },
        { "identity", "" },
    };
    std::optional<Json::Value> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accepted ? c.accepted : "the session's own");
        URLRequest request;
        request.url = base + "/api/v4/presentation/";
        if (c.accepted)
            request.headers.set("Accept-Encoding", c.accepted);
        const auto answer = send(*demo.session, request);
        ASSERT_FALSE(answer.error) << answer.error->description();
        ASSERT_EQ(answer.response->statusCode, 200);
        EXPECT_EQ(answer.response->headerFields.value("Content-Encoding").value_or(""), c.coding);
        Json::Value list;
        ASSERT_TRUE(Json::Reader().parse(answer.body, list));
        EXPECT_EQ(list.size(), 2000u);
        if (!first)
            first = list;
        EXPECT_EQ(list, *first);
    }
}

// The pictures and previews are drawn when first asked for, or ahead in the listing's order:
// either way a kevra's are the bytes drawing it gives, asked for in any order and at once.
TEST(KevraService, EachDemoKevrasPictureAndPreviewAreTheDrawnOnesWhenAskedForInAnyOrder)
{
    DemoService running(400);
    const auto& session = running.session;
    const auto base = running.service->server->baseURL();
    const auto demos = testing::service::demo::demoKevras(400);
    // From the end of the list, where drawing ahead comes last, then the start; each preview
    // type names the one preview.
    std::vector<std::pair<std::string, std::string>> asked;
    for (int index : { 399, 398, 250, 0, 2, 399 }) {
        const auto& demo = demos[static_cast<std::size_t>(index)];
        const auto type = std::to_string(index % 4);
        asked.push_back({ base + "/demo/previews/" + demo.oid + "_" + type + "_0.png", testing::service::demo::previewPNG(demo, 712, 404) });
        asked.push_back({ base + "/demo/media/" + demo.imageResourceID + "/" + demo.imageFileName, testing::service::demo::imagePNG(demo) });
    }
    for (const auto& [url, drawn] : asked) {
        SCOPED_TRACE(url);
        URLRequest request;
        request.url = url;
        const auto served = send(*session, request);
        ASSERT_TRUE(served.response);
        EXPECT_EQ(served.response->statusCode, 200);
        EXPECT_TRUE(served.body == drawn) << "the drawn bytes";
    }
    for (const char* unknown : { "/demo/previews/demo401_3_0.png", "/demo/media/501/demo401-picture.png", "/demo/media/104/demo5-picture.png" }) {
        URLRequest request;
        request.url = base + unknown;
        EXPECT_EQ(send(*session, request).response->statusCode, 404) << unknown;
    }
}

// A stop of the drawing ahead does not wait for the pictures the painters have in hand: on a
// processor kept busy, painters of the lowest priority get it only now and then, and a picture
// they had begun took seconds to finish. Two painters each take one of the last two kevras, and
// the stop leaves both undrawn. The pictures kept afterwards are those asked for.
TEST(KevraService, AStopOfTheDrawingAheadLeavesThePicturesInHandUndrawn)
{
    // The test's thread, and what it starts, on one processor kept busy by a thread of the
    // ordinary priority.
    cpu_set_t before;
    ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof before, &before), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof one, &one), 0);
    std::atomic<bool> spinning = true;
    std::thread busy([&] {
        while (spinning.load(std::memory_order_relaxed)) {
        }
    });

    const auto demos = testing::service::demo::demoKevras(4);
    testing::service::demo::DemoPictures pictures(demos, 712, 404);
    pictures.drawFirst(2, 1);
    pictures.drawAhead(2);
    while (pictures.takenAhead() < demos.size())
        std::this_thread::yield();
    pictures.stopDrawingAhead();
    spinning = false;
    busy.join();
    ::pthread_setaffinity_np(::pthread_self(), sizeof before, &before);

    EXPECT_EQ(pictures.drawnAheadAfterStop(), 0u) << "a picture in hand was finished after the stop";
    EXPECT_EQ(pictures.drawnAhead() + pictures.drawnAheadAfterStop(), 0u) << "the painters drew their pictures before the stop";
    for (std::size_t index : { 2u, 3u })
        EXPECT_TRUE(*pictures.preview(demos[index].oid) == testing::service::demo::previewPNG(demos[index], 712, 404))
            << "asked for, kevra " << index << "'s preview is drawn whole";
}

// Sessions that cannot be kept on disk still sign the user in, for this run: the answer carries
// the session, which the service knows until it stops, and its log says so. Each way of failing
// holds for root too, whom a folder's permissions do not stop.
TEST(KevraService, ASignInWhoseSessionsCannotBeWrittenStillStartsTheSession)
{
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> ways {
        { "\"sessions.json\" is a folder", [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "sessions.json");
             std::filesystem::create_directories(folder / "sessions.json" / "inside");
         } },
        { "the file beside it is a folder", [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "sessions.json.new" / "inside");
         } },
        { "the data folder is gone", [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); } },
    };
    for (const auto& [way, spoil] : ways) {
        SCOPED_TRACE(way);
        testing::support::TempDir temp;
        KevraServiceSettings settings;
        settings.folder = temp.path() / "data";
        auto service = KevraService::start(settings);
        const auto base = service->server->baseURL();
        const auto ca = temp.path() / "ca.pem";
        std::filesystem::copy_file(service->server->caFile(), ca);
        spoil(settings.folder);

        Session::Configuration configuration;
        configuration.extraTrustedRootFile = ca.string();
        auto client = Session::create(configuration);
        testing::internal::CaptureStderr();
        auto signedIn = send(*client, signIn(base, settings.demoUsername, settings.demoPassword));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(signedIn.error) << signedIn.error->description();
        EXPECT_EQ(signedIn.response->statusCode, 200) << signedIn.body;
        EXPECT_NE(log.find("the sessions last only this run"), std::string::npos) << log;
        const auto session = cookieSet(signedIn, "auth-sessionid");
        ASSERT_FALSE(session.empty());
        auto renewed = withCookie(base, "/api/v2/auth/optional/", ca.string(), "auth-sessionid=" + session);
        ASSERT_FALSE(renewed.error) << renewed.error->description();
        EXPECT_EQ(renewed.response->statusCode, 200) << "the session lives on in this run";
    }
}

TEST(KevraService, SettingsComeFromTheEnvironment)
{
    testing::support::TempDir temp;
    const std::string dataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    setenv("KEVRA_SERVICE_PORT", "8443", 1);
    setenv("KEVRA_DEMO_USERNAME", "someone@kevra.localhost", 1);
    auto settings = KevraServiceSettings::fromEnvironment();
    EXPECT_EQ(settings.port, 8443);
    EXPECT_EQ(settings.folder, temp.path() / "kevra-service");
    EXPECT_EQ(settings.demoUsername, "someone@kevra.localhost");
    EXPECT_EQ(settings.hostName, "kevra.localhost");
    EXPECT_EQ(settings.demoKevras, 3);
    EXPECT_EQ(settings.idleConnectionSeconds, kKevraServiceIdleConnectionSeconds);
    setenv("KEVRA_DEMO_KEVRAS", "300", 1);
    EXPECT_EQ(KevraServiceSettings::fromEnvironment().demoKevras, 300);
    for (const char* count : { "many", "2", "300x", "100000" }) {
        setenv("KEVRA_DEMO_KEVRAS", count, 1);
        EXPECT_THROW(KevraServiceSettings::fromEnvironment(), std::invalid_argument) << count;
    }
    setenv("KEVRA_DEMO_KEVRAS", "", 1);
    setenv("KEVRA_SERVICE_IDLE_CONNECTION_SECONDS", "2", 1);
    EXPECT_EQ(KevraServiceSettings::fromEnvironment().idleConnectionSeconds, 2);
    for (const char* seconds : { "soon", "0", "-2", "2s", "4000" }) {
        setenv("KEVRA_SERVICE_IDLE_CONNECTION_SECONDS", seconds, 1);
        EXPECT_THROW(KevraServiceSettings::fromEnvironment(), std::invalid_argument) << seconds;
    }
    setenv("KEVRA_SERVICE_IDLE_CONNECTION_SECONDS", "", 1);
    for (const char* port : { "http", "-1", "70000", "80x" }) {
        setenv("KEVRA_SERVICE_PORT", port, 1);
        EXPECT_THROW(KevraServiceSettings::fromEnvironment(), std::invalid_argument) << port;
    }
    setenv("KEVRA_SERVICE_PORT", "", 1);
    setenv("KEVRA_DEMO_USERNAME", "", 1);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

    // The double answers on the loopback address only, under no other name.
    settings.hostName = "kevra.example.com";
    settings.folder = temp.path() / "elsewhere";
    EXPECT_THROW(KevraService::start(settings), std::invalid_argument);
}

} // namespace
