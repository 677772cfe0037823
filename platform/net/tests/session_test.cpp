#include <platform/net/http_cookie.h>
#include <platform/net/session.h>
#include <platform/dispatch/timer.h>
#include <platform/net/url_error.h>
#include <testing/service/service_double.h>
#include <testing/support/file_size_limit.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace platform::net;
using testing::service::ServiceDouble;
using testing::support::runMainUntil;

namespace {

struct Outcome {
    bool done = false;
    std::optional<HTTPResponse> response;
    std::string body;
    std::filesystem::path file;
    std::optional<Error> error;
    bool onMainThread = false;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = ServiceDouble::start({}, { testing::service::coreRoutes() });
        session = Session::create({});
    }

    std::shared_ptr<Task> data(URLRequest request, Outcome& outcome)
    {
        return session->dataTask(std::move(request), [&outcome](auto& response, std::string body, auto& error) {
            outcome.done = true;
            outcome.response = response;
            outcome.body = std::move(body);
            outcome.error = error;
            outcome.onMainThread = platform::dispatch::isMainThread();
        });
    }

    std::shared_ptr<Task> download(URLRequest request, const std::filesystem::path& destination, Outcome& outcome)
    {
        return session->downloadTask(std::move(request), destination, [&outcome](auto& response, auto& file, auto& error) {
            outcome.done = true;
            outcome.response = response;
            outcome.file = file;
            outcome.error = error;
        });
    }

    Outcome fetch(URLRequest request)
    {
        Outcome outcome;
        data(std::move(request), outcome)->resume();
        EXPECT_TRUE(runMainUntil([&] { return outcome.done; }));
        return outcome;
    }

    URLRequest get(const std::string& path) const
    {
        URLRequest request;
        request.url = service->baseURL() + path;
        return request;
    }

    std::unique_ptr<ServiceDouble> service;
    std::shared_ptr<Session> session;
};

// One data task on the session, to its end.
Outcome fetchOn(Session& session, const URLRequest& request)
{
    Outcome outcome;
    session.dataTask(request, [&outcome](auto& response, std::string body, auto& error) {
        outcome.done = true;
        outcome.response = response;
        outcome.body = std::move(body);
        outcome.error = error;
    })->resume();
    EXPECT_TRUE(runMainUntil([&] { return outcome.done; }));
    return outcome;
}

int closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd); // nothing listens there any more
    return ntohs(address.sin_port);
}

} // namespace

TEST_F(SessionTest, GetDeliversResponseAndBodyOnTheMainThread)
{
    auto request = get("/echo?b=2&a=1");
    request.headers.set("X-Kevra", "yes");
    auto outcome = fetch(request);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(outcome.response->mimeType(), "application/json");
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_NE(outcome.body.find("\"query\":\"b=2&a=1\""), std::string::npos);
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-Kevra"), "yes");
    // curl's cookie engine is off: nothing sends a Cookie header by itself.
    EXPECT_EQ(requests[0].header("Cookie"), "");
}

TEST_F(SessionTest, BodiesArriveWholeFromMemoryFileAndStream)
{
    std::string big(5 * 1024 * 1024, 'k');
    auto post = get("/echo");
    post.method = "POST";
    post.body = RequestBody::fromData(big);
    post.headers.set("Content-Type", "application/octet-stream");
    EXPECT_NE(fetch(post).body.find("\"bodyLength\":5242880"), std::string::npos);

    testing::support::TempDir folder;
    std::ofstream(folder / "upload.bin") << std::string(70000, 'f');
    auto put = get("/echo");
    put.method = "PUT";
    put.body = RequestBody::fromFile(folder / "upload.bin");
    auto putOutcome = fetch(put);
    EXPECT_NE(putOutcome.body.find("\"bodyLength\":70000"), std::string::npos) << putOutcome.body << " status " << (putOutcome.response ? putOutcome.response->statusCode : -1) << (putOutcome.error ? putOutcome.error->description() : "");

    int chunks = 3;
    auto streamed = get("/echo");
    streamed.method = "POST";
    streamed.body = RequestBody::fromStream([&](char* buffer, std::size_t) -> std::size_t {
        if (chunks-- == 0)
            return 0;
        std::memcpy(buffer, "abcd", 4);
        return 4;
    });
    EXPECT_NE(fetch(streamed).body.find("\"body\":\"abcdabcdabcd\""), std::string::npos);
}

TEST_F(SessionTest, AStreamOfKnownLengthGoesOutWithContentLengthAndMustFillIt)
{
    struct Case {
        std::uint64_t announced;
        std::size_t produced;
        bool succeeds;
    };
    for (auto c : { Case { 12, 12, true }, Case { 8, 12, true }, Case { 12, 5, false } }) {
        std::size_t left = c.produced;
        auto streamed = get("/echo");
        streamed.method = "POST";
        streamed.body = RequestBody::fromStream(
            [&](char* buffer, std::size_t size) -> std::size_t {
                auto n = std::min<std::size_t>({ left, size, 4 });
                std::memset(buffer, 'x', n);
                left -= n;
                return n;
            },
            c.announced);
        auto before = service->requests().size();
        auto outcome = fetch(streamed);
        SCOPED_TRACE(c.announced);
        if (!c.succeeds) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code(), URLErrorCannotOpenFile);
            continue;
        }
        ASSERT_FALSE(outcome.error) << outcome.error->description();
        EXPECT_NE(outcome.body.find("\"bodyLength\":" + std::to_string(c.announced)), std::string::npos) << outcome.body;
        auto requests = service->requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().header("Content-Length"), std::to_string(c.announced));
        EXPECT_EQ(requests.back().header("Transfer-Encoding"), "");
    }
}

// One after another on a session, each transfer takes the handle and header list the last
// left behind: nothing of the last one's method, body or headers may reach the next.
TEST_F(SessionTest, TransfersInTurnCarryNothingOfTheOneBefore)
{
    struct Case {
        const char* name;
        const char* method;
        std::string body;
        HeaderFields headers;
        std::string expectedBody;
    } cases[] = {
        { "post with a body", "POST", "abc", { { "X-Kevra", "one" }, { "Content-Type", "text/plain" } }, "abc" },
        { "bare get", "GET", "", {}, "" },
        { "post without a type of its own", "POST", "abc", {}, "abc" },
        { "get with a header", "GET", "", { { "X-Kevra", "one" } }, "" },
        { "the same header, another value", "GET", "", { { "X-Kevra", "two" } }, "" },
        { "head", "HEAD", "", {}, "" },
        { "put", "PUT", "xy", { { "Content-Type", "text/plain" } }, "xy" },
        { "get after them", "GET", "", {}, "" },
    };
    for (auto& c : cases) {
        auto request = get("/echo");
        request.method = c.method;
        request.headers = c.headers;
        if (!c.body.empty())
            request.body = RequestBody::fromData(c.body);
        auto outcome = fetch(request);
        ASSERT_FALSE(outcome.error) << c.name;
        EXPECT_EQ(outcome.response->statusCode, 200) << c.name;
        EXPECT_EQ(outcome.body.empty(), std::string(c.method) == "HEAD") << c.name;
        auto requests = service->requests();
        ASSERT_FALSE(requests.empty()) << c.name;
        auto& seen = requests.back();
        EXPECT_EQ(seen.method, c.method) << c.name;
        EXPECT_EQ(seen.body, c.expectedBody) << c.name;
        EXPECT_EQ(seen.header("X-Kevra"), c.headers.value("X-Kevra").value_or("")) << c.name;
        EXPECT_EQ(seen.header("Content-Type"), c.headers.value("Content-Type").value_or("")) << c.name;
    }
}

// A failed transfer is let go once it has completed, as a successful one is.
TEST_F(SessionTest, AFailedTaskIsNotKeptOnceCompleted)
{
    URLRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    Outcome outcome;
    std::weak_ptr<Task> weak;
    {
        auto task = data(request, outcome);
        weak = task;
        task->resume();
    }
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(runMainUntil([&] { return weak.expired(); }));
    // The session goes on with the next transfer.
    EXPECT_FALSE(fetch(get("/bytes/16")).error);
}

TEST_F(SessionTest, ErrorStatusIsAnAnswerForDataTasks)
{
    auto outcome = fetch(get("/status/404"));
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 404);
    EXPECT_EQ(outcome.body, "{\"status\":404}");
}

TEST_F(SessionTest, DownloadLandsOnlyOnSuccess)
{
    testing::support::TempDir folder;
    std::vector<Progress> progress;
    Outcome ok, missing;
    auto run = [&](const std::string& path, const std::filesystem::path& destination, Outcome& outcome, bool track) {
        session
            ->downloadTask(get(path), destination,
                [&outcome](auto& response, auto& file, auto& error) {
                    outcome.done = true;
                    outcome.response = response;
                    outcome.file = file;
                    outcome.error = error;
                },
                track ? ProgressCallback([&](const Progress& p) { progress.push_back(p); }) : ProgressCallback())
            ->resume();
        ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    };
    run("/bytes/300000", folder / "media.bin", ok, true);
    ASSERT_FALSE(ok.error);
    EXPECT_EQ(ok.file, folder / "media.bin");
    EXPECT_EQ(std::filesystem::file_size(folder / "media.bin"), 300000u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().completedUnitCount, 300000);

    run("/status/404", folder / "missing.bin", missing, false);
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->matches(kURLErrorDomain, URLErrorBadServerResponse));
    EXPECT_EQ(missing.response->statusCode, 404);
    // Neither the error page nor a temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A process that ends before its delegate queue runs the completions of downloads that have
// landed removes their files: nobody was told of them. A download already delivered is its
// caller's and stays.
TEST_F(SessionTest, TheDiscardRemovesOnlyTheFilesOfDownloadsNotYetDelivered)
{
    testing::support::TempDir folder;
    Outcome delivered, pending;
    download(get("/bytes/2000"), folder / "delivered.bin", delivered)->resume();
    ASSERT_TRUE(runMainUntil([&] { return delivered.done; }));
    ASSERT_FALSE(delivered.error);
    // The main queue, the delegate queue, runs nothing while the second lands.
    download(get("/bytes/2000"), folder / "pending.bin", pending)->resume();
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !std::filesystem::exists(folder / "pending.bin") && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(folder / "pending.bin")) << "the download never landed";
    ASSERT_FALSE(pending.done);

    Session::discardUndeliveredDownloads();
    EXPECT_FALSE(std::filesystem::exists(folder / "pending.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder / "delivered.bin"));
    // Its completion still comes if the queue runs after all.
    EXPECT_TRUE(runMainUntil([&] { return pending.done; }));
    // Once delivered, a file is no longer the discard's.
    { std::ofstream(folder / "pending.bin") << "the caller's own"; }
    Session::discardUndeliveredDownloads();
    EXPECT_TRUE(std::filesystem::exists(folder / "pending.bin"));
}

// A body that fits in stdio's buffer reaches the file only when it is closed; one larger
// fails while it streams. Either way a file that is not whole never replaces the old one.
TEST_F(SessionTest, ADownloadThatCannotBeWrittenWholeFailsAndKeepsTheOldFile)
{
    testing::support::TempDir folder;
    auto downloadWhole = [&](const std::string& path, Outcome& outcome) {
        download(get(path), folder / "media.bin", outcome)->resume();
        ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    };
    for (std::size_t size : { 2000u, 300000u }) {
        { std::ofstream(folder / "media.bin", std::ios::binary) << "old"; }
        Outcome outcome;
        {
            testing::support::FileSizeLimit limit(1000);
            ASSERT_TRUE(limit.active());
            downloadWhole("/bytes/" + std::to_string(size), outcome);
        }
        ASSERT_TRUE(outcome.error) << size << " bytes";
        EXPECT_TRUE(outcome.error->matches(kURLErrorDomain, URLErrorCannotWriteToFile)) << size << " bytes: " << outcome.error->description();
        EXPECT_TRUE(outcome.file.empty()) << size << " bytes";
        EXPECT_EQ(testing::support::fileContents(folder / "media.bin"), "old") << size << " bytes";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file stays behind";

        Outcome retried;
        downloadWhole("/bytes/" + std::to_string(size), retried);
        EXPECT_FALSE(retried.error) << size << " bytes";
        EXPECT_EQ(std::filesystem::file_size(folder / "media.bin"), size);
    }
}

TEST_F(SessionTest, RedirectsPassThroughTheHookWithTheirCookies)
{
    std::vector<std::string> seen;
    session->setRedirectHook([&](const HTTPResponse& redirect, URLRequest&) {
        for (auto& cookie : HTTPCookie::cookiesFromResponse(redirect.headerFields, redirect.url))
            seen.push_back(cookie.name);
        return true;
    });
    auto outcome = fetch(get("/redirect/2"));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.response->statusCode, 200);
    EXPECT_EQ(outcome.response->url, service->baseURL() + "/echo");
    EXPECT_EQ(seen, (std::vector<std::string> { "hop2", "hop1" }));

    session->setRedirectHook([](const HTTPResponse&, URLRequest&) { return false; });
    auto stopped = fetch(get("/redirect/1"));
    EXPECT_EQ(stopped.response->statusCode, 302);
}

TEST_F(SessionTest, CredentialsDoNotFollowARedirectToAnotherHost)
{
    HeaderFields forwarded;
    session->setRedirectHook([&](const HTTPResponse&, URLRequest& next) {
        forwarded = next.headers;
        return true;
    });
    auto request = get("/redirect-to?url=" + std::string("http://localhost:") + std::to_string(service->port()) + "/echo");
    request.headers.set("Authorization", "Bearer secret");
    request.headers.set("Cookie", "csrftoken=abc");
    request.headers.set("X-Other", "kept");
    auto outcome = fetch(request);
    ASSERT_FALSE(outcome.error);
    EXPECT_FALSE(forwarded.contains("Authorization"));
    EXPECT_FALSE(forwarded.contains("Cookie"));
    EXPECT_EQ(forwarded.value("X-Other"), "kept");
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/echo");
    EXPECT_EQ(requests[1].header("Authorization"), "");
}

TEST_F(SessionTest, CancelByDescriptionCompletesAsCancelled)
{
    Outcome slow, other;
    auto slowTask = data(get("/slow/3000"), slow);
    slowTask->setTaskDescription("tag-1");
    slowTask->resume();
    auto otherTask = data(get("/echo"), other);
    otherTask->setTaskDescription("tag-2");
    otherTask->resume();
    session->cancelTasksWithDescription("no such tag");
    session->cancelTasksWithDescription("tag-1");
    ASSERT_TRUE(runMainUntil([&] { return slow.done && other.done; }));
    ASSERT_TRUE(slow.error);
    EXPECT_TRUE(slow.error->matches(kURLErrorDomain, URLErrorCancelled));
    EXPECT_FALSE(other.error);
}

TEST_F(SessionTest, EndingTheSessionCompletesEveryStartedTaskOnceAsCancelled)
{
    constexpr int kTasks = 8;
    std::vector<int> calls(kTasks, 0);
    std::vector<std::optional<Error>> errors(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        auto task = session->dataTask(get("/slow/3000"), [&calls, &errors, i](auto&, std::string, auto& error) {
            ++calls[i];
            errors[i] = error;
        });
        task->resume();
        if (i % 2 == 0)
            task->cancel(); // queued behind the start when the session ends
    }
    session.reset();
    ASSERT_TRUE(runMainUntil([&] { return std::count(calls.begin(), calls.end(), 0) == 0; }));
    testing::support::drainMain();
    for (int i = 0; i < kTasks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i], 1);
        ASSERT_TRUE(errors[i]);
        EXPECT_EQ(errors[i]->code(), URLErrorCancelled);
    }
}

TEST_F(SessionTest, TasksBeyondTheHostLimitWaitTheirTurnAndACancelFreesTheSlot)
{
    Session::Configuration configuration;
    configuration.maxConnectionsPerHost = 1;
    session = Session::create(configuration);
    std::vector<std::string> order;
    std::map<std::string, std::optional<Error>> errors;
    auto start = [&](const std::string& name, const std::string& path) {
        auto task = session->dataTask(get(path), [&, name](auto&, std::string, auto& error) {
            order.push_back(name);
            errors[name] = error;
        });
        task->resume();
        return task;
    };
    auto holder = start("holder", "/slow/3000");
    start("next", "/echo");
    auto dropped = start("dropped", "/echo");
    dropped->cancel(); // still waiting behind the holder
    holder->cancel(); // its slot must pass to the next waiting task
    ASSERT_TRUE(runMainUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string> { "dropped", "holder", "next" }));
    ASSERT_TRUE(errors["dropped"] && errors["holder"]);
    EXPECT_EQ(errors["dropped"]->code(), URLErrorCancelled);
    EXPECT_EQ(errors["holder"]->code(), URLErrorCancelled);
    EXPECT_FALSE(errors["next"]);

    // Many at once through the one slot: each completes once, and the slot is never lost.
    constexpr int kTasks = 40;
    int ok = 0;
    for (int i = 0; i < kTasks; ++i)
        session->dataTask(get("/bytes/64"), [&](auto& response, std::string body, auto& error) {
            ok += !error && response && response->statusCode == 200 && body.size() == 64;
        })->resume();
    ASSERT_TRUE(runMainUntil([&] { return ok == kTasks; }));
}

TEST_F(SessionTest, TasksWaitingForAConnectionGoHighestPriorityFirstAndInTurnAmongEquals)
{
    Session::Configuration configuration;
    configuration.maxConnectionsPerHost = 1;
    session = Session::create(configuration);
    std::vector<std::string> order;
    auto start = [&](const std::string& name, const std::string& path, float priority) {
        auto request = get(path);
        request.priority = priority;
        session->dataTask(request, [&, name](auto&, std::string, auto&) { order.push_back(name); })->resume();
    };
    // The holder takes the one connection; the rest wait, started in this order.
    start("holder", "/slow/300", 0);
    const struct {
        const char* name;
        float priority;
    } waiting[] = {
        { "low 1", -4 }, { "normal 1", 0 }, { "high 1", 4 }, { "low 2", -4 }, { "very high", 8 }, { "normal 2", 0 }, { "high 2", 4 },
    };
    for (const auto& w : waiting)
        start(w.name, "/echo", w.priority);
    ASSERT_TRUE(runMainUntil([&] { return order.size() == std::size(waiting) + 1; }));
    EXPECT_EQ(order,
        (std::vector<std::string> { "holder", "very high", "high 1", "high 2", "normal 1", "normal 2", "low 1", "low 2" }));
}

TEST_F(SessionTest, CompletionsBesideALongTransferArriveWithoutWaitingForIt)
{
    // Completions are gathered while other transfers run; a long one in flight must not keep
    // the quick ones from their callbacks.
    Outcome slow;
    auto slowTask = data(get("/slow/1500"), slow);
    slowTask->resume();
    constexpr int kQuick = 20;
    std::vector<int> calls(kQuick, 0);
    int whole = 0;
    for (int i = 0; i < kQuick; ++i)
        session->dataTask(get("/bytes/64"), [&, i](auto& response, std::string body, auto& error) {
            ++calls[i];
            whole += !error && response && response->statusCode == 200 && body.size() == 64;
        })->resume();
    ASSERT_TRUE(runMainUntil([&] { return std::count(calls.begin(), calls.end(), 0) == 0; }));
    EXPECT_FALSE(slow.done);
    slowTask->cancel();
    ASSERT_TRUE(runMainUntil([&] { return slow.done; }));
    testing::support::drainMain();
    EXPECT_EQ(whole, kQuick);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), kQuick);
    ASSERT_TRUE(slow.error);
    EXPECT_EQ(slow.error->code(), URLErrorCancelled);
}

TEST_F(SessionTest, TransportFailuresMapToURLErrors)
{
    struct Case {
        const char* name;
        std::string url;
        double timeout;
        long code;
    } cases[] = {
        { "connection refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", 0, URLErrorCannotConnectToHost },
        { "cut short", service->baseURL() + "/broken", 0, URLErrorNetworkConnectionLost },
        { "time-out", service->baseURL() + "/slow/2500", 1, URLErrorTimedOut },
        { "no such scheme", "file:///etc/passwd", 0, URLErrorUnsupportedURL },
    };
    for (auto& c : cases) {
        URLRequest request;
        request.url = c.url;
        request.timeoutInterval = c.timeout;
        auto outcome = fetch(request);
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->code(), c.code) << c.name << ": " << outcome.error->description();
    }
}

TEST(SessionTLS, TrustsOnlyTheConfiguredCertificate)
{
    auto service = ServiceDouble::start({ .https = true }, { testing::service::coreRoutes() });
    auto run = [&](Session::Configuration configuration) {
        auto session = Session::create(configuration);
        Outcome outcome;
        URLRequest request;
        request.url = service->baseURL() + "/echo";
        session->dataTask(request, [&](auto& response, std::string body, auto& error) {
            outcome.done = true;
            outcome.response = response;
            outcome.body = body;
            outcome.error = error;
        })->resume();
        EXPECT_TRUE(runMainUntil([&] { return outcome.done; }));
        return outcome;
    };
    auto untrusted = run({});
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->code(), URLErrorServerCertificateUntrusted) << untrusted.error->description();

    Session::Configuration trusting;
    trusting.caFile = service->caFile().string();
    auto trusted = run(trusting);
    ASSERT_FALSE(trusted.error) << trusted.error->description();
    EXPECT_EQ(trusted.response->statusCode, 200);

    // An extra root joins the roots in use and takes none of them away: with a bundle that
    // does not know the service, the extra root alone lets it in; with one that does, an
    // unrelated extra root keeps it in.
    testing::support::TempDir folder;
    auto other = folder.path() / "other.pem";
    std::ofstream(other) << testing::service::makeLocalCertificate("other.localhost").certificatePEM;
    struct Case {
        const char* name;
        std::filesystem::path caFile, extraRoot;
        bool trusted;
    };
    const Case cases[] = {
        { "extra root only", {}, service->caFile(), true },
        { "unrelated bundle, the service's root as extra", other, service->caFile(), true },
        { "the service's bundle, an unrelated extra root", service->caFile(), other, true },
        { "unrelated extra root only", {}, other, false },
        { "unreadable extra root", other, folder.path() / "missing.pem", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session::Configuration configuration;
        configuration.caFile = c.caFile.string();
        configuration.extraTrustedRootFile = c.extraRoot.string();
        auto outcome = run(configuration);
        if (c.trusted) {
            EXPECT_FALSE(outcome.error) << outcome.error->description();
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code(), URLErrorServerCertificateUntrusted) << outcome.error->description();
        }
    }
}

TEST(SessionTLS, ANewConnectionResumesTheTLSSessionAnotherTransferMade)
{
    // Tells whether the connection that carried the request resumed an earlier TLS session.
    testing::service::RouteTable resumption { { "GET", "/resumed", [](const httplib::Request& request, httplib::Response& response) {
        bool resumed = request.ssl && SSL_session_reused(const_cast<SSL*>(request.ssl)) == 1;
        response.set_content(resumed ? "resumed" : "full", "text/plain");
    } } };
    auto service = ServiceDouble::start({ .https = true }, { testing::service::coreRoutes(), resumption });
    Session::Configuration configuration;
    configuration.caFile = service->caFile().string();
    auto session = Session::create(configuration);
    auto start = [&](const std::string& path, Outcome& outcome) {
        URLRequest request;
        request.url = service->baseURL() + path;
        session->dataTask(request, [&outcome](auto& response, std::string body, auto& error) {
            outcome.done = true;
            outcome.response = response;
            outcome.body = std::move(body);
            outcome.error = error;
        })->resume();
    };
    Outcome first;
    start("/resumed", first);
    ASSERT_TRUE(runMainUntil([&] { return first.done; }));
    ASSERT_FALSE(first.error) << first.error->description();
    EXPECT_EQ(first.body, "full");

    // The slow request takes the open connection (and the transfer state the first one used);
    // the next, started while it runs, opens a second connection from a transfer that has
    // never connected, and still skips the whole handshake.
    Outcome holder, second;
    start("/slow/500", holder);
    ASSERT_TRUE(runMainUntil([&] {
        auto requests = service->requests();
        return std::any_of(requests.begin(), requests.end(), [](auto& r) { return r.path == "/slow/500"; });
    }));
    start("/resumed", second);
    ASSERT_TRUE(runMainUntil([&] { return second.done && holder.done; }));
    ASSERT_FALSE(second.error) << second.error->description();
    EXPECT_EQ(second.body, "resumed");
    EXPECT_FALSE(holder.error);
}

// Whether curl is handed the whole URL or only its start and the target, the service must meet
// the same request line, and the answer names the URL asked for.
TEST(SessionTargets, TheServiceMeetsTheTargetCurlWouldSendForEveryURL)
{
    testing::service::RouteTable echoTarget { { "GET", R"(/t/.*)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.target, "text/plain");
    } } };
    std::string ids;
    for (int i = 0; i < 50; ++i)
        ids += (i ? "%3B" : "") + std::string("5f0c1a2b3c4d5e6f7a8b") + std::to_string(1000 + i);
    struct Case {
        const char* name;
        std::string asked, met;
    };
    const Case cases[] = {
        { "a long query", "/t/participants?oids=" + ids, "/t/participants?oids=" + ids },
        { "a short one", "/t/a?x=1&y=2", "/t/a?x=1&y=2" },
        { "every character kept as it is", "/t/a:b@c/d-e._~!$&'()*+,;=?q=!$&'()*+,;=:@/%41~", "/t/a:b@c/d-e._~!$&'()*+,;=?q=!$&'()*+,;=:@/%41~" },
        { "no query", "/t/plain", "/t/plain" },
        { "an empty query", "/t/plain?", "/t/plain?" },
        { "dot segments", "/t/x/./y/../z?q=1", "/t/x/z?q=1" },
        { "a dot segment at the end", "/t/x/..?q=1", "/t/?q=1" },
        { "dots within names", "/t/.well/a..b/.x?q=1", "/t/.well/a..b/.x?q=1" },
        { "a fragment", "/t/f?q=1#part", "/t/f?q=1" },
    };
    for (bool https : { true, false }) {
        auto service = ServiceDouble::start({ .https = https }, { echoTarget });
        Session::Configuration configuration;
        if (https)
            configuration.caFile = service->caFile().string();
        auto session = Session::create(configuration);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (https ? " over https" : " over http"));
            // Twice on the same kept handle: what one transfer set must not stay for the next.
            for (int round = 0; round < 2; ++round) {
                URLRequest request;
                request.url = service->baseURL() + c.asked;
                auto outcome = fetchOn(*session, request);
                ASSERT_TRUE(outcome.done);
                ASSERT_FALSE(outcome.error) << outcome.error->description();
                EXPECT_EQ(outcome.response->statusCode, 200);
                EXPECT_EQ(outcome.body, c.met);
                EXPECT_EQ(outcome.response->url, request.url);
            }
        }
    }
}

TEST_F(SessionTest, InvalidatedSessionCancelsRunningAndNewTasks)
{
    Outcome running, later;
    data(get("/slow/3000"), running)->resume();
    session->invalidateAndCancel();
    data(get("/echo"), later)->resume();
    ASSERT_TRUE(runMainUntil([&] { return running.done && later.done; }));
    EXPECT_EQ(running.error->code(), URLErrorCancelled);
    EXPECT_EQ(later.error->code(), URLErrorCancelled);
    EXPECT_TRUE(session->tasks().empty());
}

namespace {

// One answer from a child process, raw: over TLS or plain, with the given head, then `sent`
// body bytes; then the child either ends TLS properly and closes, or dies on the spot.
class OneAnswerServer final {
public:
    enum class End { Clean, Killed };

    OneAnswerServer(bool tls, const std::string& head, std::size_t sent, End end, const std::filesystem::path& folder)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        SSL_CTX* context = nullptr;
        if (tls) {
            static const auto certificate = testing::service::makeLocalCertificate(); // one key for every case
            m_caFile = folder / "ca.pem";
            std::ofstream(m_caFile) << certificate.certificatePEM;
            context = SSL_CTX_new(TLS_server_method());
            BIO* cert = BIO_new_mem_buf(certificate.certificatePEM.data(), int(certificate.certificatePEM.size()));
            BIO* key = BIO_new_mem_buf(certificate.privateKeyPEM.data(), int(certificate.privateKeyPEM.size()));
            X509* x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
            EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
            SSL_CTX_use_certificate(context, x509);
            SSL_CTX_use_PrivateKey(context, pkey);
            X509_free(x509);
            EVP_PKEY_free(pkey);
            BIO_free(cert);
            BIO_free(key);
        }
        m_child = fork();
        if (m_child == 0)
            serve(context, head, sent, end);
        if (context)
            SSL_CTX_free(context);
        close(m_listener);
    }

    ~OneAnswerServer()
    {
        kill(m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
    }

    std::string url(bool tls) const { return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/file"; }
    const std::filesystem::path& caFile() const { return m_caFile; }

private:
    [[noreturn]] void serve(SSL_CTX* context, const std::string& head, std::size_t sent, End end)
    {
        int fd = accept(m_listener, nullptr, nullptr);
        SSL* ssl = nullptr;
        if (context) {
            ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1)
                _exit(1);
        }
        auto put = [&](const char* data, std::size_t size) {
            return ssl ? SSL_write(ssl, data, int(size)) == int(size) : write(fd, data, size) == ssize_t(size);
        };
        // The whole request is read first: unread bytes would make the close a reset.
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int got = ssl ? SSL_read(ssl, buffer, sizeof buffer) : int(read(fd, buffer, sizeof buffer));
            if (got <= 0)
                _exit(1);
            request.append(buffer, std::size_t(got));
        }
        put(head.data(), head.size());
        std::string chunk(4096, 'k');
        for (std::size_t done = 0; done < sent; done += chunk.size())
            put(chunk.data(), std::min(chunk.size(), sent - done));
        if (end == End::Killed)
            kill(getpid(), SIGKILL);
        if (ssl)
            SSL_shutdown(ssl);
        shutdown(fd, SHUT_WR);
        while ((ssl ? SSL_read(ssl, buffer, sizeof buffer) : int(read(fd, buffer, sizeof buffer))) > 0) {
        }
        _exit(0);
    }

    int m_listener = -1;
    int m_port = 0;
    pid_t m_child = -1;
    std::filesystem::path m_caFile;
};

} // namespace

TEST(SessionCutBodies, AnAnswerWhoseEndCannotBeToldFromACutIsNotComplete)
{
    using End = OneAnswerServer::End;
    const std::string closeDelimited = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string withLength = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1048576\r\n\r\n";
    struct Case {
        const char* name;
        bool tls;
        std::string head;
        End end;
        bool complete;
    };
    const Case cases[] = {
        { "https without framing, server killed", true, closeDelimited, End::Killed, false },
        { "https with a length, server killed", true, withLength, End::Killed, false },
        { "https without framing, ended properly", true, closeDelimited, End::Clean, true },
        { "http without framing, server killed", false, closeDelimited, End::Killed, false },
        { "http without framing, closed", false, closeDelimited, End::Clean, false },
    };
    constexpr std::size_t kSent = 256 * 1024;
    for (const Case& c : cases) {
        for (bool download : { true, false }) {
            testing::support::TempDir folder;
            OneAnswerServer server(c.tls, c.head, kSent, c.end, folder.path());
            Session::Configuration configuration;
            if (c.tls)
                configuration.caFile = server.caFile().string();
            auto session = Session::create(configuration);
            URLRequest request;
            request.url = server.url(c.tls);
            Outcome outcome;
            auto target = folder / "file.bin";
            if (download) {
                session->downloadTask(request, target, [&](auto& response, auto& file, auto& error) {
                    outcome.done = true;
                    outcome.response = response;
                    outcome.file = file;
                    outcome.error = error;
                })->resume();
            } else {
                session->dataTask(request, [&](auto& response, std::string body, auto& error) {
                    outcome.done = true;
                    outcome.response = response;
                    outcome.body = std::move(body);
                    outcome.error = error;
                })->resume();
            }
            ASSERT_TRUE(runMainUntil([&] { return outcome.done; })) << c.name;
            std::string label = std::string(c.name) + (download ? " (download)" : " (data)");
            if (c.complete) {
                ASSERT_FALSE(outcome.error) << label << ": " << outcome.error->description();
                if (download)
                    EXPECT_EQ(std::filesystem::file_size(target), kSent) << label;
                else
                    EXPECT_EQ(outcome.body.size(), kSent) << label;
                continue;
            }
            ASSERT_TRUE(outcome.error) << label;
            EXPECT_EQ(outcome.error->code(), URLErrorNetworkConnectionLost) << label << ": " << outcome.error->description();
            if (download) {
                EXPECT_FALSE(std::filesystem::exists(target)) << label;
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), c.tls ? 1 : 0) << label;
            }
        }
    }
}

namespace {

// Over plain HTTP or TLS, on 127.0.0.1: `KeepsOneAnswer` answers the first request of each
// connection and keeps the connection open, then reads the next request on it whole and
// closes without a word, as a server does that let an idle connection go just as the
// request came, or that acted on it and fell over before it answered; `ResetsAtTheNextHead` resets it as soon as the next request's head is in,
// its body still coming; `DropsEveryRequest` reads each connection's first request and closes.
class ClosingServer final {
public:
    enum class Mode { KeepsOneAnswer, ResetsAtTheNextHead, DropsEveryRequest };

    ClosingServer(Mode mode, bool tls, const std::filesystem::path& folder)
        : m_mode(mode)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (tls) {
            static const auto certificate = testing::service::makeLocalCertificate(); // one key for every case
            m_caFile = folder / "ca.pem";
            std::ofstream(m_caFile) << certificate.certificatePEM;
            m_context = SSL_CTX_new(TLS_server_method());
            BIO* cert = BIO_new_mem_buf(certificate.certificatePEM.data(), int(certificate.certificatePEM.size()));
            BIO* key = BIO_new_mem_buf(certificate.privateKeyPEM.data(), int(certificate.privateKeyPEM.size()));
            X509* x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
            EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
            SSL_CTX_use_certificate(m_context, x509);
            SSL_CTX_use_PrivateKey(m_context, pkey);
            X509_free(x509);
            EVP_PKEY_free(pkey);
            BIO_free(cert);
            BIO_free(key);
        }
        m_thread = std::thread([this] { serve(); });
    }

    ~ClosingServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
        if (m_context)
            SSL_CTX_free(m_context);
    }

    std::string url() const { return std::string(m_context ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/kept"; }
    const std::filesystem::path& caFile() const { return m_caFile; }
    int connections() const { return m_connections.load(); }
    // The bodies of the requests read whole, answered or not, in their order.
    std::vector<std::string> bodies() const
    {
        std::lock_guard guard(m_lock);
        return m_bodies;
    }

private:
    struct Connection {
        int fd;
        SSL* ssl;
        int read(char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : int(::read(fd, buffer, std::size_t(size))); }
        void write(const std::string& data)
        {
            if (ssl)
                SSL_write(ssl, data.data(), int(data.size()));
            else if (::write(fd, data.data(), data.size()) < 0)
                return;
        }
    };

    // The head and a body of its Content-Length (every body the client sends here has one),
    // or the head alone.
    bool readRequest(Connection& connection, bool headOnly = false)
    {
        std::string request;
        char buffer[65536];
        for (;;) {
            auto end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = request.substr(0, end);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                auto field = head.find("\r\ncontent-length:");
                std::size_t length = field == std::string::npos ? 0 : std::stoul(head.substr(field + 17));
                if (headOnly) {
                    std::lock_guard guard(m_lock);
                    m_bodies.push_back("(not read)");
                    return true;
                }
                if (request.size() >= end + 4 + length) {
                    std::lock_guard guard(m_lock);
                    m_bodies.push_back(request.substr(end + 4, length));
                    return true;
                }
            }
            int got = connection.read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            request.append(buffer, std::size_t(got));
        }
    }

    void serve()
    {
        for (;;) {
            int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            ++m_connections;
            Connection connection { fd, nullptr };
            if (m_context) {
                connection.ssl = SSL_new(m_context);
                SSL_set_fd(connection.ssl, fd);
            }
            if (!connection.ssl || SSL_accept(connection.ssl) == 1) {
                if (readRequest(connection) && m_mode != Mode::DropsEveryRequest) {
                    connection.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok");
                    bool reset = m_mode == Mode::ResetsAtTheNextHead;
                    if (readRequest(connection, reset) && reset) {
                        linger abort { 1, 0 };
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    }
                }
            }
            if (connection.ssl)
                SSL_free(connection.ssl);
            close(fd);
        }
    }

    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    SSL_CTX* m_context = nullptr;
    std::filesystem::path m_caFile;
    std::atomic<int> m_connections { 0 };
    mutable std::mutex m_lock;
    std::vector<std::string> m_bodies;
    std::thread m_thread;
};

} // namespace

// A request that a kept connection lost goes out again, once, on a new one only when the
// server cannot come to act on it twice: its method may be repeated, or the connection
// dropped while its body was still going out; and only with a body that can be sent again.
// One lost after it wholly left whose method may not be repeated fails, sent once. A request
// that a server drops on a connection of its own fails, once.
TEST(SessionKeptConnections, ARequestLostOnAClosedKeptConnectionIsSentAgainOnlyWhenTheServerCannotActOnItTwice)
{
    using Mode = ClosingServer::Mode;
    enum class Body { None, Data, File, RewindableStream, OneWayStream };
    struct Case {
        const char* name;
        Mode mode;
        const char* method;
        Body body;
        bool succeeds;
        // Requests the server read whole: the client has its outcome only once the server
        // has dropped or answered each it sent.
        std::size_t requestsRead;
    };
    const Mode left = Mode::KeepsOneAnswer, going = Mode::ResetsAtTheNextHead;
    const Case cases[] = {
        { "get, dropped once it left", left, "GET", Body::None, true, 3 },
        { "delete, dropped once it left", left, "DELETE", Body::None, true, 3 },
        { "post without a body, dropped once it left", left, "POST", Body::None, false, 2 },
        { "post from memory, dropped once it left", left, "POST", Body::Data, false, 2 },
        { "post from a file, dropped once it left", left, "POST", Body::File, false, 2 },
        { "post of a stream that starts again, dropped once it left", left, "POST", Body::RewindableStream, false, 2 },
        { "post of a stream read once, dropped once it left", left, "POST", Body::OneWayStream, false, 2 },
        { "put from memory, dropped once it left", left, "PUT", Body::Data, true, 3 },
        { "put from a file, dropped once it left", left, "PUT", Body::File, true, 3 },
        { "put of a stream that starts again, dropped once it left", left, "PUT", Body::RewindableStream, true, 3 },
        { "put of a stream read once, dropped once it left", left, "PUT", Body::OneWayStream, false, 2 },
        { "post from memory, reset while its body goes out", going, "POST", Body::Data, true, 3 },
        { "post from a file, reset while its body goes out", going, "POST", Body::File, true, 3 },
        { "post of a stream that starts again, reset while its body goes out", going, "POST", Body::RewindableStream, true, 3 },
        { "put from memory, reset while its body goes out", going, "PUT", Body::Data, true, 3 },
        { "put from a file, reset while its body goes out", going, "PUT", Body::File, true, 3 },
        { "put of a stream that starts again, reset while its body goes out", going, "PUT", Body::RewindableStream, true, 3 },
        { "get dropped on its own connection", Mode::DropsEveryRequest, "GET", Body::None, false, 1 },
        { "post dropped on its own connection", Mode::DropsEveryRequest, "POST", Body::Data, false, 1 },
    };
    for (bool tls : { false, true }) {
        for (const auto& c : cases) {
            // Beyond what the connection's buffers hold, a reset meets the body still going out.
            const std::string payload(c.mode == Mode::ResetsAtTheNextHead ? 16 << 20 : 100000, 'p');
            SCOPED_TRACE(std::string(c.name) + (tls ? " over TLS" : " over plain HTTP"));
            testing::support::TempDir folder;
            ClosingServer server(c.mode, tls, folder.path());
            Session::Configuration configuration;
            configuration.caFile = server.caFile().string();
            auto session = Session::create(configuration);
            auto fetch = [&](const URLRequest& request) { return fetchOn(*session, request); };
            URLRequest request;
            request.url = server.url();
            if (c.mode != Mode::DropsEveryRequest) {
                auto first = fetch(request); // leaves its connection open for the next
                ASSERT_FALSE(first.error) << first.error->description();
            }
            request.method = c.method;
            std::ofstream(folder / "body.bin") << payload;
            auto offset = std::make_shared<std::size_t>(0);
            auto reader = [offset, &payload](char* buffer, std::size_t size) {
                auto n = std::min(size, payload.size() - *offset);
                std::memcpy(buffer, payload.data() + *offset, n);
                *offset += n;
                return n;
            };
            switch (c.body) {
            case Body::None:
                break;
            case Body::Data:
                request.body = RequestBody::fromData(payload);
                break;
            case Body::File:
                request.body = RequestBody::fromFile(folder / "body.bin");
                break;
            case Body::RewindableStream:
                request.body = RequestBody::fromStream(reader, payload.size(), [offset] {
                    *offset = 0;
                    return true;
                });
                break;
            case Body::OneWayStream:
                request.body = RequestBody::fromStream(reader, payload.size());
                break;
            }
            auto outcome = fetch(request);
            auto bodies = server.bodies();
            EXPECT_EQ(bodies.size(), c.requestsRead);
            if (!c.succeeds) {
                if (!outcome.error) {
                    ADD_FAILURE() << "told it succeeded";
                    continue;
                }
                EXPECT_EQ(outcome.error->code(), URLErrorNetworkConnectionLost) << outcome.error->description();
                if (c.mode == Mode::KeepsOneAnswer && bodies.size() == 2) {
                    EXPECT_EQ(bodies[1], c.body == Body::None ? "" : payload) << "it left whole, once";
                }
                continue;
            }
            if (outcome.error) {
                ADD_FAILURE() << outcome.error->description();
                continue;
            }
            EXPECT_EQ(outcome.response->statusCode, 200);
            EXPECT_EQ(outcome.body, "ok");
            // Each time the request went out whole, the last time on its new connection.
            EXPECT_EQ(server.connections(), 2);
            ASSERT_EQ(bodies.size(), 3u);
            if (c.mode == Mode::KeepsOneAnswer) {
                EXPECT_EQ(bodies[1], bodies[2]);
            }
            EXPECT_EQ(bodies[2], c.body == Body::None ? "" : payload);
        }
    }
}

namespace {

// What ran where on a session's worker: each entry a name, with whether it ran on the worker
// thread with the worker queue current.
struct WorkerLog {
    std::mutex lock;
    std::vector<std::string> entries;
    std::set<std::thread::id> threads;
    bool allOnWorker = true;
    void note(const std::string& entry, const platform::dispatch::Queue* queue)
    {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard guard(lock);
        entries.push_back(entry);
        threads.insert(std::this_thread::get_id());
        allOnWorker = allOnWorker && std::string(name) == "net-engine" && (!queue || queue->isCurrent());
    }
    std::vector<std::string> all()
    {
        std::lock_guard guard(lock);
        return entries;
    }
    bool has(std::size_t count)
    {
        std::lock_guard guard(lock);
        return entries.size() >= count;
    }
};

} // namespace

TEST(SessionWorker, ItsQueueClockAndAnswersAllRunOnTheWorkerThreadWithoutTheMainQueue)
{
    auto service = ServiceDouble::start({}, { testing::service::coreRoutes() });
    Session::Configuration configuration;
    configuration.deliversOnWorker = true;
    auto session = Session::create(configuration);
    auto queue = session->workerQueue();
    auto clock = session->workerClock();
    WorkerLog log;

    // Blocks from another thread, in order; a sync returns once its block has run.
    queue->async([&] { log.note("first", queue.get()); });
    queue->async([&] { log.note("second", queue.get()); });
    queue->sync([&] { log.note("synced", queue.get()); });
    EXPECT_EQ(log.all(), (std::vector<std::string> { "first", "second", "synced" }));

    // Deadlines in their order, a cancelled one never, one set from the worker itself too.
    const auto now = clock->now();
    clock->scheduleAt(now + std::chrono::milliseconds(60), [&] { log.note("at 60 ms", nullptr); });
    auto cancelled = clock->scheduleAt(now + std::chrono::milliseconds(40), [&] { log.note("cancelled", nullptr); });
    clock->scheduleAt(now + std::chrono::milliseconds(20), [&] {
        log.note("at 20 ms", nullptr);
        clock->scheduleAt(clock->now() + std::chrono::milliseconds(60), [&] { log.note("set by the worker", nullptr); });
    });
    clock->cancel(cancelled);
    ASSERT_TRUE(runMainUntil([&] { return log.has(6); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(log.all(), (std::vector<std::string> { "first", "second", "synced", "at 20 ms", "at 60 ms", "set by the worker" }));
    EXPECT_GE(clock->now() - now, std::chrono::milliseconds(80));

    // A sync from the worker itself, in a deadline's callback, runs at once.
    std::atomic<bool> nested = false;
    clock->scheduleAt(clock->now(), [&] { queue->sync([&] { nested = true; }); });
    ASSERT_TRUE(runMainUntil([&] { return nested.load(); }));

    // A repeating timer on the worker's queue and clock.
    std::atomic<int> ticks = 0;
    auto timer = platform::dispatch::Timer::scheduled(queue, std::chrono::milliseconds(10), true, [&] { ++ticks; }, clock);
    ASSERT_TRUE(runMainUntil([&] { return ticks.load() >= 3; }));
    timer->invalidate();

    // A request started from a block on the worker, its answer taken there: the worker sends
    // what it queued for itself before it waits, and hands the answer to no other thread.
    std::atomic<bool> answered = false;
    int status = 0;
    queue->async([&] {
        URLRequest request;
        request.url = service->baseURL() + "/echo";
        session->dataTask(request, [&](auto& response, std::string, auto& error) {
            log.note("answered", queue.get());
            status = !error && response ? response->statusCode : -1;
            answered = true;
        })->resume();
    });
    ASSERT_TRUE(runMainUntil([&] { return answered.load(); }));
    EXPECT_EQ(status, 200);
    {
        std::lock_guard guard(log.lock);
        EXPECT_TRUE(log.allOnWorker);
        EXPECT_EQ(log.threads.size(), 1u);
    }

    // Once the session has ended its queue runs nothing, and a sync onto it returns.
    session.reset();
    bool ranLate = false;
    queue->async([&] { ranLate = true; });
    queue->sync([&] { ranLate = true; });
    EXPECT_FALSE(ranLate);
}

namespace {

// Routes on "/kept" for every method, each recorded by the service double; a request whose
// query says "together=N" is answered only once N of them are in, so that many connections
// are open at once and each is kept afterwards.
testing::service::RouteTable keptRoutes(const std::shared_ptr<std::atomic<int>>& together)
{
    auto answer = [together](const httplib::Request& request, httplib::Response& response) {
        if (request.has_param("together")) {
            const int wanted = std::stoi(request.get_param_value("together"));
            ++*together;
            // Bounded, so a client that opens fewer connections fails the test instead of hanging it.
            for (int i = 0; i < 1000 && together->load() < wanted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        response.set_content(request.method, "text/plain");
    };
    testing::service::RouteTable table;
    // The server library answers a HEAD through the GET route.
    for (const char* method : { "GET", "PUT", "DELETE", "POST", "PATCH" })
        table.push_back({ method, "/kept", answer });
    return table;
}

} // namespace

// A server closes the connections it kept once they have lain idle past its keep-alive, as
// every server does (kevra-service after 30 s). After such a spell each request succeeds at
// its first try, and is read by the server once: one whose method may be repeated goes out
// again on a new connection, and one whose method may not (a POST, a PATCH) never goes out on
// a connection older than any usual server keeps. Each kind after an idle spell of its own: a
// request of the second kind lets curl close every connection too old for it, so the first
// kind would meet none.
TEST(SessionKeptConnections, AfterAnIdleSpellLongerThanTheServersKeepAliveEveryRequestSucceedsOnceAtItsFirstTry)
{
    struct Case {
        const char* method;
        bool withBody;
    };
    const std::vector<std::vector<Case>> spells {
        { { "GET", false }, { "HEAD", false }, { "DELETE", false }, { "PUT", true } },
        { { "POST", true }, { "POST", false }, { "PATCH", true } },
    };
    for (bool tls : { false, true }) {
        SCOPED_TRACE(tls ? "over TLS" : "over plain HTTP");
        for (const auto& cases : spells) {
            // Twice as many connections as requests: curl's own resends take kept ones too.
            const int kept = 2 * int(cases.size());
            auto together = std::make_shared<std::atomic<int>>(0);
            ServiceDouble::Options options;
            options.https = tls;
            options.idleConnectionSeconds = 1;
            auto service = ServiceDouble::start(options, { keptRoutes(together) });
            Session::Configuration configuration;
            configuration.caFile = service->caFile().string();
            configuration.maxConnectionsPerHost = kept;
            auto session = Session::create(configuration);
            auto run = [&](const std::vector<URLRequest>& requests) {
                std::vector<Outcome> outcomes(requests.size());
                for (std::size_t i = 0; i < requests.size(); ++i) {
                    session->dataTask(requests[i], [&outcome = outcomes[i]](auto& response, std::string, auto& error) {
                        outcome.done = true;
                        outcome.response = response;
                        outcome.error = error;
                    })->resume();
                }
                EXPECT_TRUE(runMainUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); }));
                return outcomes;
            };

            // One connection for each, all kept open once answered.
            URLRequest opening;
            opening.url = service->baseURL() + "/kept?together=" + std::to_string(kept);
            for (const auto& outcome : run(std::vector<URLRequest>(std::size_t(kept), opening)))
                ASSERT_FALSE(outcome.error) << outcome.error->description();
            service->clearRequests();

            // Idle well past the server's keep-alive: it has closed every one of them.
            std::this_thread::sleep_for(std::chrono::milliseconds(2200));

            // All at once, so each meets a kept connection of its own.
            std::vector<URLRequest> requests;
            for (const auto& c : cases) {
                URLRequest request;
                request.url = service->baseURL() + "/kept";
                request.method = c.method;
                if (c.withBody)
                    request.body = RequestBody::fromData(std::string(100, 'b'));
                requests.push_back(request);
            }
            const auto outcomes = run(requests);
            const auto received = service->requests();
            for (std::size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(std::string(cases[i].method) + (cases[i].withBody ? " with a body" : ""));
                if (outcomes[i].error) {
                    ADD_FAILURE() << outcomes[i].error->description();
                    continue;
                }
                EXPECT_EQ(outcomes[i].response->statusCode, 200);
            }
            for (const auto& c : cases) {
                const auto sent = std::count_if(cases.begin(), cases.end(), [&](auto& other) { return std::string(other.method) == c.method; });
                const auto read = std::count_if(received.begin(), received.end(), [&](auto& r) { return r.method == c.method; });
                EXPECT_EQ(read, sent) << c.method << " requests the server read";
            }
        }
    }
}
