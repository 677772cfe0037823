/*
 * Runs the Linux host against a local HTTP service double and against small recording classes that
 * take the place of its hooks. In the request tests Send puts its own callback into an
 * HTTPRequest, waits for the completion that arrives on another thread, and returns a copy of the
 * response as an Answer; Echo then parses what the service saw. The other tests install a
 * launcher, URL handler, log delegate, player factory or logger and compare what it recorded.
 * Those hooks, apart from the launcher, are set through static functions and outlive a single
 * test, so each test clears its hook, lets it expire or puts the console logger back.
 */
#include "log_capture.h"

#include <kevra/engine/host_hooks.h>
#include <kevra/engine/linux_host.h>

#include <testing/service/service_double.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using kevra::HTTPRequest;
using kevra::HTTPResponse;
using kevra::LinuxHost;

namespace {

// A header of an echoed request, its name compared without regard to case.
std::string EchoedHeader(const Json::Value& echo, const std::string& name)
{
    // HTTP header names ignore case, so a direct lookup by `name` could miss a header that was
    // sent in another spelling.
    for (const std::string& member : echo["headers"].getMemberNames()) {
        if (strcasecmp(member.c_str(), name.c_str()) == 0)
            return echo["headers"][member].asString();
    }
    // A missing header reads as empty text, which fails a comparison with any real value.
    return {};
}

// What a test keeps of a response once its callback has returned. The code stays -1 when nothing
// arrived, so a check for a real status fails too.
struct Answer {
    kevra::HTTPResponseCode code = -1;
    std::string body;
    std::string filePath;
    std::thread::id thread;
};

// Members are destroyed in reverse order, so the host goes away while the service it talks to
// still exists.
class HostRequestTest : public ::testing::Test {
protected:
    // A new service for each test: one of them stops it, which must not affect the rest.
    void SetUp() override { service = testing::service::ServiceDouble::start({}, { testing::service::coreRoutes() }); }

    // Turns the asynchronous Request into a blocking call. The callback the caller put in the
    // request is overwritten, which is why the tests pass nullptr.
    Answer Send(HTTPRequest request)
    {
        // Shared because a std::function must be copyable and a promise is not. The callback's
        // share also keeps the promise alive for an answer that comes after the wait has given up.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answered = promise->get_future();
        // A second completion would make set_value throw, since a promise takes one value only.
        request.callback = [promise](const HTTPResponse& response) {
            promise->set_value({ response.code, std::string(response.data.begin(), response.data.end()), response.filePath,
                std::this_thread::get_id() });
        };
        host.Request(request);
        // The limit turns a lost completion into a failed test instead of a hang.
        if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer for " << request.url;
            return {};
        }
        return answered.get();
    }

    // Parses the JSON with which the echo route describes the request it received. A parse failure
    // is reported with the raw body, and the test goes on.
    Json::Value Echo(const Answer& answer)
    {
        Json::Value json;
        std::istringstream in(answer.body);
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &json, &errors)) << answer.body;
        return json;
    }

    std::string URL(const std::string& path) const { return service->baseURL() + path; }

    std::unique_ptr<testing::service::ServiceDouble> service;
    LinuxHost host;
    testing::support::TempDir dir;
};

TEST_F(HostRequestTest, GetCarriesItsParametersInTheQuery)
{
    // Headers come before parameters in this constructor, so the empty braces stand for no
    // headers.
    HTTPRequest plain(URL("/echo"), HTTPRequest::GET, {}, { { "a", "1" } }, nullptr);
    EXPECT_EQ(LinuxHost::BuildRequestURL(plain), URL("/echo") + "?a=1");
    Answer answer = Send(plain);
    EXPECT_EQ(answer.code, 200);
    EXPECT_EQ(Echo(answer)["query"].asString(), "a=1");
    EXPECT_NE(answer.thread, std::this_thread::get_id()) << "completions run on the request thread";

    HTTPRequest withQuery(URL("/echo?x=y"), HTTPRequest::GET, {}, { { "b", "two words" } }, nullptr);
    // A URL that already has a query is extended with '&' rather than a second '?', and a space is
    // sent as %20, not as '+'.
    EXPECT_EQ(Echo(Send(withQuery))["query"].asString(), "x=y&b=two%20words");

    HTTPRequest none(URL("/echo?x=y"), HTTPRequest::GET, nullptr);
    // Without parameters the address stays as it is, with no trailing separator.
    EXPECT_EQ(LinuxHost::BuildRequestURL(none), URL("/echo?x=y"));
}

// A body that is not empty is sent as it stands and the parameters are left out; otherwise the
// parameters become a percent-encoded form.
TEST_F(HostRequestTest, PostSendsItsBodyOrItsParametersAsAForm)
{
    struct Case {
        const char* name;
        std::string body;
        kevra::HTTPParameters parameters;
        kevra::HTTPHeaders headers;
        std::string sentBody, contentType, contentLength;
    };
    // Content lengths count encoded bytes: "a b" under k becomes k=a%20b, which is 7 bytes. An
    // empty POST still states a length of 0. The lower-case content-type in the third row shows
    // that the caller's header suppresses the default form type whatever its case.
    std::vector<Case> cases = {
        { "empty", "", {}, {}, "", "application/x-www-form-urlencoded", "0" },
        { "form", "", { { "k", "a b" } }, {}, "k=a%20b", "application/x-www-form-urlencoded", "7" },
        { "own_type_wins", "", { { "k", "v" } }, { { "content-type", "text/plain" } }, "k=v", "text/plain", "3" },
        { "body", "{\"x\":1}", { { "ignored", "1" } }, { { "Content-Type", "application/json" } }, "{\"x\":1}", "application/json", "7" },
    };
    for (const Case& c : cases) {
        HTTPRequest request(URL("/echo"), HTTPRequest::POST, c.headers, c.parameters, nullptr);
        // Called for the rows without a body too, so setting an empty body must not stop the
        // parameters from being sent.
        request.SetPostBody(c.body);
        Json::Value echo = Echo(Send(request));
        EXPECT_EQ(echo["method"].asString(), "POST") << c.name;
        EXPECT_EQ(echo["body"].asString(), c.sentBody) << c.name;
        EXPECT_EQ(EchoedHeader(echo, "Content-Type"), c.contentType) << c.name;
        EXPECT_EQ(EchoedHeader(echo, "Content-Length"), c.contentLength) << c.name;
    }
}

TEST_F(HostRequestTest, HeadersOfTheRequestAreSent)
{
    HTTPRequest request(URL("/echo"), HTTPRequest::GET, { { "X-Kevra", "yes" } }, {}, nullptr);
    EXPECT_EQ(EchoedHeader(Echo(Send(request)), "X-Kevra"), "yes");
}

// An error status is still an answer: the caller gets the real code and the body that came with
// it. The file path stays empty because no destination was given.
TEST_F(HostRequestTest, AnswersInMemoryKeepTheirStatusAndBody)
{
    Answer missing = Send(HTTPRequest(URL("/status/404"), HTTPRequest::GET, nullptr));
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.body, "{\"status\":404}");
    Answer bytes = Send(HTTPRequest(URL("/bytes/5"), HTTPRequest::GET, nullptr));
    EXPECT_EQ(bytes.code, 200);
    EXPECT_EQ(bytes.body, "abcde");
    EXPECT_TRUE(bytes.filePath.empty());
}

TEST_F(HostRequestTest, OnlyASuccessfulAnswerBecomesTheFile)
{
    // Neither deep nor deep/down exists yet, so the host has to create the missing directories
    // itself.
    kevra::Path file(kevra::NONE, (dir / "deep/down/file.bin").string());
    HTTPRequest ok(URL("/bytes/3000"), HTTPRequest::GET, {}, {}, file, nullptr);
    Answer written = Send(ok);
    EXPECT_EQ(written.code, 200);
    EXPECT_EQ(written.filePath, file.GetString());
    // The bytes went to the file, so they are not handed over in memory as well.
    EXPECT_TRUE(written.body.empty());
    EXPECT_EQ(std::filesystem::file_size(dir / "deep/down/file.bin"), 3000u);

    // A destination that does not exist yet: a refused answer must not create it.
    kevra::Path other(kevra::NONE, (dir / "error.bin").string());
    Answer refused = Send(HTTPRequest(URL("/status/404"), HTTPRequest::GET, {}, {}, other, nullptr));
    EXPECT_EQ(refused.code, 404);
    EXPECT_FALSE(std::filesystem::exists(dir / "error.bin"));

    // Aims at the file written above, whose 3000 bytes have to survive a failed download.
    Answer kept = Send(HTTPRequest(URL("/status/500"), HTTPRequest::GET, {}, {}, file, nullptr));
    EXPECT_EQ(kept.code, 500);
    EXPECT_EQ(std::filesystem::file_size(dir / "deep/down/file.bin"), 3000u) << "an error page never replaces the file";
}

TEST_F(HostRequestTest, AFileThatCannotBeWrittenIsAFailure)
{
    LogCapture log;
    // A regular file where a directory would be needed makes the write fail whatever rights the
    // test runs with.
    std::ofstream(dir / "plain-file") << "x";
    kevra::Path below(kevra::NONE, (dir / "plain-file/child.bin").string());
    Answer answer = Send(HTTPRequest(URL("/bytes/10"), HTTPRequest::GET, {}, {}, below, nullptr));
    // The host reports its own failure code here, not an HTTP status from the service, and names
    // no file.
    EXPECT_EQ(answer.code, kevra::kHTTPTransferFailure);
    EXPECT_TRUE(answer.filePath.empty());
    EXPECT_TRUE(log.Contains("HTTP request (" + URL("/bytes/10") + ") failed: can't write"));
}

TEST_F(HostRequestTest, NoAnswerAtAllIsANetworkFailureNotARefusedLogin)
{
    LogCapture log;
    // The address is taken before the service stops, so the request goes to a place that answered
    // until then.
    std::string url = URL("/echo");
    service->stop();
    Answer answer = Send(HTTPRequest(url, HTTPRequest::GET, nullptr));
    EXPECT_EQ(answer.code, kevra::kHTTPNetworkFailure);
    // Spells out the rule for callers: an outage must not look like rejected credentials.
    EXPECT_NE(answer.code, 401);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(log.LevelOf("HTTP request failed, response is nil: "), kevra::LOG_ERROR);
}

// A transfer that breaks off counts as a server error, and the part that did arrive is not passed
// on. The log names the URL, unlike the line for a request that got no answer.
TEST_F(HostRequestTest, AnAnswerCutShortFailsWith500)
{
    LogCapture log;
    Answer answer = Send(HTTPRequest(URL("/broken"), HTTPRequest::GET, nullptr));
    EXPECT_EQ(answer.code, 500);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(log.LevelOf("HTTP request (" + URL("/broken") + ") failed: "), kevra::LOG_ERROR);
}

TEST_F(HostRequestTest, OnlyHttpIsSpokenAndCertificatesAreChecked)
{
    LogCapture log;
    // The file really exists, so the failure below comes from the scheme and not from a missing
    // file.
    std::ofstream(dir / "secret.txt") << "local file";
    EXPECT_EQ(Send(HTTPRequest("file://" + (dir / "secret.txt").string(), HTTPRequest::GET, nullptr)).code, kevra::kHTTPNetworkFailure);
    // A second service beside the fixture's plain one, with a certificate the host has no reason
    // to accept.
    auto https = testing::service::ServiceDouble::start({ .https = true }, { testing::service::coreRoutes() });
    Answer untrusted = Send(HTTPRequest(https->baseURL() + "/echo", HTTPRequest::GET, nullptr));
    EXPECT_EQ(untrusted.code, kevra::kHTTPNetworkFailure) << "a certificate nobody vouches for is refused";
    EXPECT_TRUE(untrusted.body.empty());
}

// Forty overlapping requests must complete once each. The map counts completions by request
// number, so both a lost and a repeated one would show.
TEST_F(HostRequestTest, ManyRequestsAtOnceEachCompleteOnce)
{
    constexpr int kCount = 40;
    std::mutex lock;
    std::map<int, int> answered;
    std::promise<void> all;
    for (int i = 0; i < kCount; ++i) {
        host.Request(HTTPRequest(URL("/echo?n=" + std::to_string(i)), HTTPRequest::GET, [&, i](const HTTPResponse& response) {
            // Guards the map, as the callbacks do not run on the test's thread.
            std::lock_guard guard(lock);
            EXPECT_EQ(response.code, 200);
            // Fulfils the promise once: the map reaches 40 entries only with the last new number,
            // and a repeated completion raises its own count to 2 and fails the first condition.
            if (++answered[i] == 1 && answered.size() == kCount)
                all.set_value();
        }));
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The loop below reads the map without the lock, so it relies on no callback running after
    // this call.
    host.Reset();
    for (auto& [i, times] : answered)
        EXPECT_EQ(times, 1) << i;
}

// Tests the OpenURL that starts a program. The launcher is replaced by one that records its
// arguments, so nothing is really started.
class HostOpenURLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base.SetLauncher([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        });
    }
    // Adds nothing of its own, so the base class's OpenURL is what runs; LinuxHost hands addresses
    // to a registered handler instead.
    struct Base final : kevra::LinuxHostInterfaceBase {};
    Base base;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(HostOpenURLTest, OpensHttpAddressesAsOneArgument)
{
    // The scheme is accepted in any case, and characters that mean something to a shell must
    // arrive unchanged.
    for (const char* url : { "https://example.org/a?b=c&d=e#f", "HTTP://EXAMPLE.ORG", "http://a.org/x;y$(id)&z" }) {
        launched.clear();
        base.OpenURL(url);
        ASSERT_EQ(launched.size(), 1u) << url;
        // One argument of its own: no shell ever reads it.
        EXPECT_EQ(launched[0], (std::vector<std::string> { "xdg-open", url }));
    }
}

// Covers other schemes, an option-like leading dash, addresses without a host, and spaces, line
// breaks, quotes or backticks inside the address. Each refusal must start nothing and leave a
// warning.
TEST_F(HostOpenURLTest, RefusesEverythingElse)
{
    LogCapture log;
    for (const char* url : { "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "-http://a.org", "http://",
             "http:///path", "http://exa mple.org", "http://a.org/\n", "ftp://a.org/", "", "https://a.org/\"quoted\"", "http://a.org/`id`" }) {
        base.OpenURL(url);
        EXPECT_TRUE(launched.empty()) << url;
        EXPECT_EQ(log.LevelOf(std::string("CocoaOSXHost: Refusing to open invalid URL \"") + url + "\""), kevra::LOG_WARN) << url;
    }
}

struct RecordingHandler final : QVURLHandler {
    void openURL(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

TEST(LinuxHost, HandsAddressesToTheRegisteredHandlerOnly)
{
    LinuxHost host;
    std::vector<std::vector<std::string>> launched;
    // Installed only to prove that LinuxHost does not use it.
    host.SetLauncher([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return true;
    });
    host.OpenURL("https://example.org/");
    EXPECT_TRUE(launched.empty()) << "without a handler the address goes nowhere";

    auto handler = std::make_shared<RecordingHandler>();
    QVCoreEngineURLHandler::setURLHandler(handler);
    host.OpenURL("https://example.org/");
    // Goes through the same check as before, so the handler does not see this address.
    host.OpenURL("file:///etc/passwd");
    EXPECT_EQ(handler->opened, std::vector<std::string> { "https://example.org/" });
    // Drops the only strong reference, which also unregisters the handler for later tests.
    handler.reset();
    EXPECT_FALSE(QVCoreEngineURLHandler::urlHandler()) << "hooks are held weakly";
    EXPECT_TRUE(launched.empty());
}

struct RecordingLogDelegate final : QVHostLogDelegate {
    void sendLogWithActionTriggerData(const std::string& action, const std::string& trigger, const QVLogDictionary& data) override
    {
        calls.push_back({ action, trigger, data });
    }
    struct Call {
        std::string action, trigger;
        QVLogDictionary data;
    };
    std::vector<Call> calls;
};

// The delegate receives "mac_" in front of the table name; without a table pair the name becomes
// "mac_(null)". Pairs are folded into a dictionary, so of the two counts 3 and 4 the last one
// stays.
TEST(LinuxHost, SendLogPrefixesTheTableForTheDelegate)
{
    LinuxHost host;
    host.SendLog("a", "t", { { "table", std::string("events") } }); // no delegate: nothing happens
    auto delegate = std::make_shared<RecordingLogDelegate>();
    QVCoreEngineHostLogger::setHostLogDelegate(delegate);
    host.SendLog("open", "menu", { { "table", std::string("events") }, { "count", 3 }, { "ok", true }, { "count", 4 } });
    host.SendLog("open", "menu", { { "ratio", 0.5 } });
    ASSERT_EQ(delegate->calls.size(), 2u);
    const QVLogDictionary& first = delegate->calls[0].data;
    EXPECT_EQ(delegate->calls[0].action, "open");
    EXPECT_EQ(delegate->calls[0].trigger, "menu");
    EXPECT_EQ(first.at("table"), kevra::TelemetryValue(std::string("mac_events")));
    EXPECT_EQ(first.at("count"), kevra::TelemetryValue(int32_t(4))) << "a later pair replaces an earlier one";
    EXPECT_EQ(first.at("ok"), kevra::TelemetryValue(true));
    EXPECT_EQ(delegate->calls[1].data.at("table"), kevra::TelemetryValue(std::string("mac_(null)")));
    EXPECT_EQ(delegate->calls[1].data.at("ratio"), kevra::TelemetryValue(0.5));
    // The delegate is registered statically, so it is taken out before the next test.
    QVCoreEngineHostLogger::setHostLogDelegate({});
}

// Its times tell truncation from rounding: 2.9999 s must become 2999 ms and 0.0015 s must become 1
// ms, where rounding would give 3000 and 2. The -1 values show when a setter was not reached.
struct FakePlayer final : QVPlatformMediaPlayer {
    void load(const std::string& url) override { loaded = url; }
    void play() override { playing = true; }
    void pause() override {}
    void stop() override {}
    void seekTo(double seconds) override { sought = seconds; }
    double duration() const override { return 2.9999; }
    double position() const override { return 0.0015; }
    bool hasEnded() const override { return false; }
    bool isPlaying() const override { return playing; }
    bool isPaused() const override { return false; }
    bool isLooping() const override { return true; }
    bool isVisible() const override { return false; }
    void setVolume(float v) override { volume = v; }
    void setLooping(bool) override {}
    void show() override {}
    void hide() override {}
    std::string loaded;
    bool playing = false;
    double sought = -1;
    float volume = -1;
};

// Records the types it is asked for and keeps the newest player, so a test can look behind the
// wrapper the host returns.
struct RecordingFactory final : QVMediaPlayerFactory {
    std::shared_ptr<QVPlatformMediaPlayer> createMediaPlayerWithType(int type) override
    {
        asked.push_back(type);
        last = std::make_shared<FakePlayer>();
        return last;
    }
    std::vector<int> asked;
    std::shared_ptr<FakePlayer> last;
};

TEST(LinuxHost, MediaPlayersComeFromTheFactoryWithPlatformTypes)
{
    LinuxHost host;
    // Without a factory the host still returns a player, one that reports nothing and whose calls
    // do no harm.
    auto none = host.CreateMediaPlayer(3);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetDuration(), 0);
    EXPECT_FALSE(none->IsLooping());
    none->Play();

    auto factory = std::make_shared<RecordingFactory>();
    QVCoreEngineMediaPlayer::setMediaPlayerFactory(factory);
    std::vector<int> types;
    for (int type : { 0, 1, 2, 3, 7 })
        EXPECT_EQ(host.CreateMediaPlayer(type)->GetType(), type);
    // The host's type numbers differ from the platform's: 0, 1 and 2 become 1, 2 and 0, 3 stays 3,
    // and 7 becomes 4. GetType above still gives the number the caller used.
    EXPECT_EQ(factory->asked, (std::vector<int> { 1, 2, 0, 3, 4 }));

    auto player = host.CreateMediaPlayer(2);
    player->Load("sound.mp3");
    player->Play();
    // The host counts in milliseconds and the platform player in seconds, so 1500 arrives as 1.5.
    player->SeekTo(1500);
    player->SetVolume(0.25f);
    EXPECT_EQ(factory->last->loaded, "sound.mp3");
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_DOUBLE_EQ(factory->last->sought, 1.5);
    EXPECT_EQ(factory->last->volume, 0.25f);
    EXPECT_EQ(player->GetDuration(), 2999);
    EXPECT_EQ(player->GetPosition(), 1);
    EXPECT_TRUE(player->IsLooping());
    QVCoreEngineMediaPlayer::setMediaPlayerFactory({});
}

TEST(LinuxHost, SmallServices)
{
    LogCapture log;
    LinuxHost host;
    EXPECT_EQ(host.GetBatteryLevel(), 1.0f);
    EXPECT_EQ(host.GetDeviceId(), "linux");
    EXPECT_FALSE(host.HasClipboardData());
    host.SetClipboardData("copied");
    EXPECT_TRUE(host.HasClipboardData());
    EXPECT_EQ(host.GetClipboardData(), "copied");
    host.AbortRequest(7);
    // The search text has to match the logged message letter for letter.
    EXPECT_EQ(log.LevelOf("HostInterface::AbortRequest: not implemeneted on this platform"), kevra::LOG_ERROR);
}

// Static storage lets the logger lambda below reach the lines without capturing anything.
std::vector<std::string>& PlatformLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// A line is level name, channel and message, separated by tabs and ended by a line break. A
// message with level 7 produces no line, and LogInfo formats its arguments and supplies the
// default channel.
TEST(PlatformLogger, ReceivesEachLineAsLevelChannelAndMessage)
{
    PlatformLines().clear();
    QVPlatformLogger::setLogger([](const char* line) { PlatformLines().push_back(line); });
    kevra::Log::Append(kevra::LOG_WARN, "c", "m");
    kevra::Log::Append(7, "c", "dropped");
    kevra::LogInfo("number %d", 5);
    // Takes the platform logger out again, so that later tests do not write into these lines.
    kevra::Log::SetLogger(&kevra::ConsoleLogger);
    EXPECT_EQ(PlatformLines(), (std::vector<std::string> { "WARN\tc\tm\n", "INFO\tkevra_log:default\tnumber 5\n" }));
    EXPECT_EQ(QVPlatform::linux(), "Linux");
    EXPECT_EQ(QVPlatform::iOS(), "iOS");
    EXPECT_EQ(QVPlatform::android(), "Android");
}

} // namespace
