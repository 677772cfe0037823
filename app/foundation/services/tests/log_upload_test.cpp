#include "test_authorizer.h"
#include <testing/foundation/service_fixture.h>

#include <app/foundation/services/corrupted_file_error.h>
#include <app/foundation/services/log_file_sanitizer.h>
#include <app/foundation/services/log_file_streamer.h>
#include <app/foundation/services/logger_service.h>
#include <app/foundation/services/token_manager.h>

#include <platform/foundation/files.h>

#include <testing/support/file_size_limit.h>

#include <json/reader.h>

#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

using testing::service::CannedAnswer;
using testing::support::runMainUntil;
namespace pf = platform::foundation;

namespace {

std::string readAll(std::istream& stream)
{
    std::stringstream copy;
    copy << stream.rdbuf();
    return copy.str();
}

Json::Value parse(const std::string& text)
{
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &json, nullptr)) << text;
    return json;
}

std::string fileText(const std::filesystem::path& path)
{
    auto data = pf::readFile(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
}

TEST(LogFileJSONStreamer, LinesBecomeOneJSONArray)
{
    struct Case {
        const char* file;
        const char* body;
    };
    const Case cases[] = {
        { "{\"a\":1}\n{\"b\":2}\n", "[{\"a\":1},{\"b\":2}]" },
        { "{\"a\":1}\n{\"b\":2}", "[{\"a\":1},{\"b\":2}]" },
        { "", "[]" },
        { "\n", "[]" },
        { "{\"a\":1}\n\n{\"b\":2}\n\n", "[{\"a\":1},{\"b\":2}]" },
    };
    testing::support::TempDir temp;
    QVLogFileJSONStreamer streamer(QVFileManager::defaultManager());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(pf::writeFile(temp / "s.log", c.file));
        std::uint64_t length = 0;
        auto stream = streamer.streamFromLogFile({ temp / "s.log" }, &length);
        ASSERT_TRUE(stream);
        auto body = readAll(*stream);
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(length, body.size());
    }
    std::uint64_t length = 0;
    EXPECT_FALSE(streamer.streamFromLogFile({ temp / "missing.log" }, &length));
}

TEST(LogFileSanitizer, ValidLinesKeepJSONAndBareValuesOnly)
{
    testing::support::TempDir temp;
    ASSERT_TRUE(pf::writeFile(temp / "f.log", "{\"a\":1}\n\n42\n\"text\"\n{\"cut\":\n[1,2] trailing\n{\"b\":\"x\u2028y\"}\n"));
    Error error;
    auto valid = QVLogFileSanitizer::validJSONLinesFromLogFileAtPath(temp / "f.log", &error);
    ASSERT_TRUE(valid);
    EXPECT_EQ(*valid, "{\"a\":1}\n42\n\"text\"\n{\"b\":\"x\u2028y\"}");
    ASSERT_TRUE(pf::writeFile(temp / "empty.log", ""));
    EXPECT_FALSE(QVLogFileSanitizer::validJSONLinesFromLogFileAtPath(temp / "empty.log", &error));
    EXPECT_FALSE(QVLogFileSanitizer::validJSONLinesFromLogFileAtPath(temp / "missing.log", &error));
}

TEST(LogFileSanitizer, SplitsIntoPiecesOfFiftyLinesAtLineFeedsOnly)
{
    testing::support::TempDir temp;
    struct Case {
        bool finalLineFeed;
        std::vector<std::size_t> lineCounts;
    };
    for (const auto& c : { Case { false, { 50, 50, 20 } }, Case { true, { 50, 50, 21 } } }) {
        SCOPED_TRACE(c.finalLineFeed);
        std::string text;
        for (int i = 0; i < 120; ++i)
            // A separator inside a JSON string must not cut its line.
            text += "{\"i\":" + std::to_string(i) + ",\"s\":\"a\u2028b\u2029c\"}" + (i < 119 || c.finalLineFeed ? "\n" : "");
        auto path = temp / "structured 2026-01-01 00-00.log";
        ASSERT_TRUE(pf::writeFile(path, text));
        Error error;
        std::vector<std::filesystem::path> pieces;
        ASSERT_TRUE(QVLogFileSanitizer::splitLogFileAtPath(path, &error, &pieces));
        ASSERT_EQ(pieces.size(), 3u);
        std::string rejoined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].filename().string(), "structured 2026-01-01 00-00_" + std::to_string(i) + ".log");
            auto piece = fileText(pieces[i]);
            EXPECT_EQ(QVLogFileSanitizer::linesOfText(piece).size(), c.lineCounts[i]);
            rejoined += (i ? "\n" : "") + piece;
        }
        EXPECT_EQ(rejoined, text);
    }
    ASSERT_TRUE(pf::writeFile(temp / "small.log", "{}\n{}\n"));
    Error error;
    EXPECT_FALSE(QVLogFileSanitizer::splitLogFileAtPath(temp / "small.log", &error));
}

class LogUploadTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        desk = std::make_shared<testing::service::TokenDesk>();
        collector = std::make_shared<testing::service::LogCollector>();
        startService({ testing::service::tokenRoutes(desk), testing::service::logUploadRoutes(collector) });
        tokenManager = QVTokenManager::create(QVTokenService::create(session, *host), std::make_shared<TestAuthorizer>());
        tokenManager->setTokenRefreshInterval(3000.0);
        logs = QVLogManager::create(QVLoggerService::create(session), std::make_shared<QVStructuredLoggerServiceTokenProvider>(tokenManager),
            "structured", QVFileManager::defaultManager(), temp / "logs");
        logs->setLogFileStreamer(std::make_shared<QVLogFileJSONStreamer>(QVFileManager::defaultManager()));
        logs->setRetryIntervals(2.0, 128.0, 2.0);
        captureErrors();
    }
    void TearDown() override
    {
        platform::base::setLogSink(nullptr);
        ServiceStackTest::TearDown();
    }

    void captureErrors()
    {
        platform::base::setLogSink([this](platform::base::LogLevel level, std::string_view message) {
            std::lock_guard guard(logLock);
            if (level == platform::base::LogLevel::Error)
                logged.emplace_back(message);
        });
    }
    std::vector<std::string> errors()
    {
        std::lock_guard guard(logLock);
        return logged;
    }

    std::filesystem::path archivedFile(const std::string& text, bool archived = true)
    {
        auto path = logs->createNewLogFile();
        EXPECT_TRUE(path);
        EXPECT_TRUE(pf::writeFile(*path, text, false));
        logs->setArchived(*path, archived);
        // Each file a second younger than the one before.
        clock->advance(platform::dispatch::seconds(1));
        return *path;
    }
    std::size_t logFileCount() { return logs->unsortedLogFilePaths().size(); }
    bool waitForBodies(std::size_t count)
    {
        return runMainUntil([&] { return collector->bodies().size() >= count; });
    }
    // Lets in-flight work land without moving the virtual clock.
    void settle() { runMainUntil([] { return false; }, platform::dispatch::seconds(0.3)); }
    bool waitForRetryTimer()
    {
        return runMainUntil([&] { return clock->pendingCount() > 0; });
    }

    std::shared_ptr<testing::service::TokenDesk> desk;
    std::shared_ptr<testing::service::LogCollector> collector;
    std::shared_ptr<QVTokenManager> tokenManager;
    std::shared_ptr<QVLogManager> logs;
    std::mutex logLock;
    std::vector<std::string> logged;
};

TEST_F(LogUploadTest, RollUploadsEveryArchivedFileWithTheTokenAndDeletesThem)
{
    auto a = archivedFile("{\"n\":1}\n");
    archivedFile("{\"n\":2}\n");
    archivedFile("{\"n\":3}\n{\"n\":4}\n");
    auto current = archivedFile("{\"n\":5}\n", false);
    logs->didRollAndArchiveLogFile(a);
    ASSERT_TRUE(runMainUntil([&] { return logFileCount() == 1; }));
    EXPECT_TRUE(std::filesystem::exists(current));
    auto bodies = collector->bodies();
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string> { "[{\"n\":1}]", "[{\"n\":2}]", "[{\"n\":3},{\"n\":4}]" }));
    for (const auto& request : service->requests()) {
        if (request.path != "/logs/upload")
            continue;
        EXPECT_EQ(request.method, "POST");
        // Uploads side by side each fetch their own token.
        EXPECT_EQ(request.header("Authorization").rfind("Bearer token-", 0), 0u);
        EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    }
    EXPECT_TRUE(service->requests().front().header("Cookie") == "kevra-auth=-");
}

TEST_F(LogUploadTest, PassTakesTheTenNewestArchivedFiles)
{
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 15; ++i)
        files.push_back(archivedFile("{\"n\":" + std::to_string(i) + "}\n"));
    logs->uploadLogFiles();
    ASSERT_TRUE(waitForBodies(10));
    ASSERT_TRUE(runMainUntil([&] { return logFileCount() == 5; }));
    settle();
    EXPECT_EQ(collector->bodies().size(), 10u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::filesystem::exists(files[i])) << i;
    logs->uploadLogFiles();
    ASSERT_TRUE(runMainUntil([&] { return logFileCount() == 0; }));
    EXPECT_EQ(collector->bodies().size(), 15u);
}

TEST_F(LogUploadTest, OversizedFileIsCutIntoPiecesThatGoInTheSamePass)
{
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(2500, 'x') + "\"}\n";
    ASSERT_GT(text.size(), 300000u - 2000);
    auto big = archivedFile(text);
    logs->uploadLogFiles();
    ASSERT_TRUE(waitForBodies(3));
    ASSERT_TRUE(runMainUntil([&] { return logFileCount() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(big));
    std::vector<unsigned> sizes;
    for (const auto& body : collector->bodies())
        sizes.push_back(parse(body).size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<unsigned> { 20, 50, 50 }));
}

TEST_F(LogUploadTest, FailedUploadIsRetriedAfterDoublingWaits)
{
    for (int i = 0; i < 3; ++i)
        collector->enqueue({ 200, "{\"success\":false}" });
    auto file = archivedFile("{\"n\":1}\n");
    logs->uploadLogFiles();
    ASSERT_TRUE(waitForBodies(1));
    for (double wait : { 2.0, 4.0, 8.0 }) {
        SCOPED_TRACE(wait);
        auto before = collector->bodies().size();
        ASSERT_TRUE(waitForRetryTimer());
        advance(wait - 0.01);
        settle();
        EXPECT_EQ(collector->bodies().size(), before);
        advance(0.01);
        ASSERT_TRUE(waitForBodies(before + 1));
    }
    ASSERT_TRUE(runMainUntil([&] { return !std::filesystem::exists(file); }));
    EXPECT_EQ(collector->bodies().size(), 4u);
    EXPECT_NE(errors().at(0).find("uploadDidFail: "), std::string::npos);
    EXPECT_NE(errors().at(0).find(" , retry upload file: " + file.filename().string() + " in: 2.000000 seconds"), std::string::npos);
    EXPECT_TRUE(logs->inProgressUploads().empty());
}

TEST_F(LogUploadTest, RetryWaitStopsGrowingAtTheMaximum)
{
    logs->setRetryIntervals(2.0, 8.0, 2.0);
    for (int i = 0; i < 5; ++i)
        collector->enqueue({ 503, "{}" });
    archivedFile("{\"n\":1}\n");
    logs->uploadLogFiles();
    std::vector<std::string> waits;
    for (double wait : { 2.0, 4.0, 8.0, 8.0, 8.0 }) {
        ASSERT_TRUE(waitForRetryTimer());
        advance(wait);
    }
    ASSERT_TRUE(runMainUntil([&] { return logFileCount() == 0; }));
    for (const auto& line : errors())
        waits.push_back(line.substr(line.rfind(" in: ")));
    EXPECT_EQ(waits, (std::vector<std::string> { " in: 2.000000 seconds", " in: 4.000000 seconds", " in: 8.000000 seconds",
                         " in: 8.000000 seconds", " in: 8.000000 seconds" }));
}

TEST_F(LogUploadTest, TokenFailureIsRetriedLikeANetworkFailure)
{
    desk->setAnswer(CannedAnswer { 500, "{}" });
    auto file = archivedFile("{\"n\":1}\n");
    logs->uploadLogFiles();
    ASSERT_TRUE(waitForRetryTimer());
    EXPECT_TRUE(collector->bodies().empty());
    desk->setAnswer(std::nullopt);
    advance(2.0);
    ASSERT_TRUE(runMainUntil([&] { return !std::filesystem::exists(file); }));
    EXPECT_EQ(collector->bodies().size(), 1u);
}

TEST_F(LogUploadTest, RefusedFilesAreDiscardedOrFilteredNeverRetriedForEver)
{
    struct Case {
        const char* what;
        std::string file;
        CannedAnswer refusal;
        std::vector<std::string> bodies; // what the collector takes, in order
        const char* message;
    };
    const Case cases[] = {
        { "unacceptable file", "{\"n\":1}\n", { 406, "{\"error\":\"no\"}" }, { "[{\"n\":1}]" }, " , removing file: " },
        { "partly unreadable file", "{\"n\":1}\n{\"cut\":\n7\n", { 400, "{\"error\":\"bad line\"}" },
            { "[{\"n\":1},{\"cut\":,7]", "[{\"n\":1},7]" }, " , filtered file upload retry: " },
        { "refused though every line is valid", "{\"n\":1}\n", { 400, "" }, { "[{\"n\":1}]" }, " , removing file: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = collector->bodies().size();
        {
            std::lock_guard guard(logLock);
            logged.clear();
        }
        collector->enqueue(c.refusal);
        auto file = archivedFile(c.file);
        logs->uploadLogFiles();
        ASSERT_TRUE(waitForBodies(before + 1));
        for (int i = 0; i < 3; ++i) {
            settle();
            advance(2.0);
        }
        ASSERT_TRUE(runMainUntil([&] { return !std::filesystem::exists(file); }));
        settle();
        advance(300.0);
        settle();
        auto bodies = collector->bodies();
        EXPECT_EQ(std::vector<std::string>(bodies.begin() + static_cast<std::ptrdiff_t>(before), bodies.end()), c.bodies);
        ASSERT_FALSE(errors().empty());
        EXPECT_NE(errors().front().find(c.message), std::string::npos) << errors().front();
        EXPECT_TRUE(logs->inProgressUploads().empty());
    }
}

TEST_F(LogUploadTest, AFileWhoseFilteredLinesCannotBeWrittenIsKeptAsItWas)
{
    const std::string text = "{\"n\":1}\n{\"cut\":\n7\n";
    auto file = archivedFile(text);
    collector->enqueue({ 400, "{\"error\":\"bad line\"}" });
    {
        testing::support::FileSizeLimit full(4);
        ASSERT_TRUE(full.active());
        logs->uploadLogFiles();
        ASSERT_TRUE(waitForBodies(1));
        ASSERT_TRUE(runMainUntil([&] { return !errors().empty(); }));
        settle();
    }
    EXPECT_EQ(testing::support::fileContents(file), text);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(" , cannot filter file: " + file.filename().string()), std::string::npos) << errors()[0];
    EXPECT_TRUE(logs->inProgressUploads().empty());

    // With room again, the next pass sends the lines that are valid and the file goes.
    collector->enqueue({ 400, "{\"error\":\"bad line\"}" });
    logs->uploadLogFiles();
    ASSERT_TRUE(waitForBodies(2));
    for (int i = 0; i < 3; ++i) {
        settle();
        advance(2.0);
    }
    ASSERT_TRUE(runMainUntil([&] { return !std::filesystem::exists(file); }));
    EXPECT_EQ(collector->bodies().back(), "[{\"n\":1},7]");
}

TEST_F(LogUploadTest, FileWithoutABodyIsDeletedAndNeverSent)
{
    logs->setLogFileStreamer(std::make_shared<QVLogFileDefaultStreamer>());
    auto file = archivedFile("");
    logs->uploadLogFiles();
    ASSERT_TRUE(runMainUntil([&] { return !std::filesystem::exists(file); }));
    settle();
    EXPECT_TRUE(collector->bodies().empty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(" , removing file: " + file.filename().string()), std::string::npos);
    EXPECT_TRUE(qv_isEmptyLogfile(Error(kQVLogManagerErrorDomain, -1, { { "error", std::string("empty_logfile") } })));
}

TEST_F(LogUploadTest, DefaultStreamerSendsTheFileAsItIs)
{
    logs->setLogFileStreamer(std::make_shared<QVLogFileDefaultStreamer>());
    auto file = archivedFile("line one\nline two\n");
    logs->uploadLogFiles();
    ASSERT_TRUE(runMainUntil([&] { return !std::filesystem::exists(file); }));
    EXPECT_EQ(collector->bodies(), std::vector<std::string> { "line one\nline two\n" });
}

TEST_F(LogUploadTest, LoggedFailuresCarryNoSecrets)
{
    desk->setTokenURL("https://" + service->baseURL().substr(8) + "/logs/upload?auth_key=s3cret");
    collector->enqueue({ 503, "{}" });
    archivedFile("{\"n\":1}\n");
    logs->uploadLogFiles();
    ASSERT_TRUE(waitForRetryTimer());
    ASSERT_FALSE(errors().empty());
    for (const auto& line : errors())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

} // namespace

namespace {

TEST_F(LogUploadTest, UploadServicesTellSuccessFromEveryOtherAnswer)
{
    struct Outcome {
        std::mutex lock;
        bool done = false;
        bool success = false;
        std::optional<Error> error;
    };
    auto sendWith = [&](QVLoggerServiceProtocol& uploader, std::shared_ptr<const QVServiceToken> token) {
        auto outcome = std::make_shared<Outcome>();
        uploader.sendLogsFromStream(std::make_shared<std::istringstream>("[{\"n\":1}]"), 9, token,
            [outcome](bool success, std::optional<Error> error) {
                std::lock_guard guard(outcome->lock);
                outcome->done = true;
                outcome->success = success;
                outcome->error = error;
            });
        EXPECT_TRUE(runMainUntil([&] {
            std::lock_guard guard(outcome->lock);
            return outcome->done;
        }));
        return outcome;
    };
    Json::Value json;
    json["url"] = service->baseURL() + "/logs/upload";
    json["method"] = "PUT";
    json["header"] = "Bearer t";
    auto token = std::make_shared<const QVServiceToken>(QVServiceToken::modelFromJSONDictionary(json).value());
    auto uploader = QVLoggerService::create(session);

    struct Case {
        const char* what;
        std::optional<CannedAnswer> answer;
        bool success;
        long code;
    };
    const Case cases[] = {
        { "success", std::nullopt, true, 0 },
        { "success false", CannedAnswer { 200, R"({"success":false})" }, false, -1 },
        { "no success", CannedAnswer { 200, R"({"msg":"OK"})" }, false, -1 },
        { "refused", CannedAnswer { 503, R"({"success":true})" }, false, -3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer)
            collector->enqueue(*c.answer);
        auto outcome = sendWith(*uploader, token);
        EXPECT_EQ(outcome->success, c.success);
        if (c.success)
            continue;
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain(), kQVServiceErrorDomain);
        EXPECT_EQ(outcome->error->code(), c.code);
        EXPECT_EQ(outcome->error->underlyingError() != nullptr, c.code == -3);
    }
    EXPECT_EQ(service->requests().back().method, "PUT");
    EXPECT_EQ(service->requests().back().header("Authorization"), "Bearer t");

    auto glassbox = QVGlassboxService::create(session, *URL::parse(service->baseURL()));
    EXPECT_TRUE(sendWith(*glassbox, nullptr)->success);
    EXPECT_EQ(service->requests().back().path, "/log/json");
    EXPECT_EQ(service->requests().back().header("Authorization"), "");
}

TEST(LogUploadErrors, RefusalsAreToldByTheStatusOfTheRequestError)
{
    auto requestError = [](long status) {
        platform::net::HTTPResponse response;
        response.statusCode = status;
        auto cause = std::make_shared<const Error>(Error("NSURLErrorDomain", -1011, { { kQVRequestErrorResponseKey, std::any(response) } }));
        return Error(kQVServiceErrorDomain, -3, { { "error", cause } });
    };
    EXPECT_TRUE(qv_isCorruptedFileError(requestError(406)));
    EXPECT_FALSE(qv_isCorruptedFileError(requestError(400)));
    EXPECT_TRUE(qv_isFileSerializationError(requestError(400)));
    EXPECT_FALSE(qv_isFileSerializationError(requestError(500)));
    EXPECT_FALSE(qv_isCorruptedFileError(Error(kQVServiceErrorDomain, -1)));
    EXPECT_FALSE(qv_isEmptyLogfile(requestError(406)));
}

} // namespace

TEST(LogTokenProviders, TheStructuredProviderRequiresItsTokenManager)
{
    try {
        QVStructuredLoggerServiceTokenProvider provider(nullptr);
        FAIL() << "made without a token manager";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_EQ(failure.loggedMessage().rfind("Assertion failure: tokenManager in ", 0), 0u) << failure.loggedMessage();
    }
    QVLegacyLoggerServiceTokenProvider legacy;
    EXPECT_EQ(legacy.tokenManager(), nullptr);
}

namespace {

// What a provider's handler heard, once.
struct ProvidedToken {
    std::mutex lock;
    int calls = 0;
    std::shared_ptr<const QVServiceToken> token;
    std::optional<Error> error;
};

std::shared_ptr<ProvidedToken> ask(QVServiceTokenProvider& provider)
{
    auto heard = std::make_shared<ProvidedToken>();
    provider.getServiceTokenWithCompletionHandler([heard](std::shared_ptr<const QVServiceToken> token, std::optional<Error> error) {
        std::lock_guard guard(heard->lock);
        ++heard->calls;
        heard->token = std::move(token);
        heard->error = std::move(error);
    });
    return heard;
}

// A token service that answers every endpoint with an empty signal, and notes the endpoints.
class SilentTokenService final : public QVTokenServiceProtocol {
public:
    platform::reactive::Signal<QVServiceToken> tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>&, bool, bool) override
    {
        std::lock_guard guard(lock);
        endpoints.push_back(endpoint);
        return platform::reactive::Signal<QVServiceToken>::empty();
    }
    std::mutex lock;
    std::vector<std::string> endpoints;
};

} // namespace

// Each provider takes the token of its own log endpoint from the service, the legacy one the
// plain logs' token and never the structured one, and the reverse.
TEST_F(LogUploadTest, EachTokenProviderAsksForItsOwnEndpointsToken)
{
    struct Case {
        const char* name;
        std::shared_ptr<QVServiceTokenProvider> provider;
        std::string endpoint, other;
    };
    auto legacy = std::make_shared<QVLegacyLoggerServiceTokenProvider>();
    legacy->setTokenManager(tokenManager);
    const Case cases[] = {
        { "legacy", legacy, "/api/token/log/", "/api/token/log/json/" },
        { "structured", std::make_shared<QVStructuredLoggerServiceTokenProvider>(tokenManager), "/api/token/log/json/", "/api/token/log/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearRequests();
        auto heard = ask(*c.provider);
        ASSERT_TRUE(runMainUntil([&] {
            std::lock_guard guard(heard->lock);
            return heard->calls > 0;
        }));
        settle();
        std::lock_guard guard(heard->lock);
        EXPECT_EQ(heard->calls, 1);
        EXPECT_TRUE(heard->token);
        EXPECT_FALSE(heard->error);
        std::vector<std::string> paths;
        for (const auto& request : service->requests())
            paths.push_back(request.path);
        EXPECT_EQ(paths, std::vector<std::string> { c.endpoint });
    }
}

// A token signal that ends without a token is no success: each provider's handler hears an
// error of the token service's domain, once, and no token.
TEST(LogTokenProviders, ATokenSignalThatEndsEmptyIsAnError)
{
    auto tokens = std::make_shared<SilentTokenService>();
    auto manager = QVTokenManager::create(tokens, std::make_shared<TestAuthorizer>());
    manager->setTokenRefreshInterval(3000.0);
    auto legacy = std::make_shared<QVLegacyLoggerServiceTokenProvider>();
    legacy->setTokenManager(manager);
    std::shared_ptr<QVServiceTokenProvider> providers[] = { legacy, std::make_shared<QVStructuredLoggerServiceTokenProvider>(manager) };
    for (const auto& provider : providers) {
        auto heard = ask(*provider);
        ASSERT_TRUE(runMainUntil([&] {
            std::lock_guard guard(heard->lock);
            return heard->calls > 0;
        }));
        std::lock_guard guard(heard->lock);
        EXPECT_EQ(heard->calls, 1);
        EXPECT_FALSE(heard->token);
        ASSERT_TRUE(heard->error);
        EXPECT_EQ(heard->error->domain(), kQVTokenServiceErrorDomain);
        EXPECT_EQ(heard->error->code(), -1);
    }
    std::lock_guard guard(tokens->lock);
    EXPECT_EQ(tokens->endpoints, (std::vector<std::string> { "/api/token/log/", "/api/token/log/json/" }));
}

// A token signal that fails hands its error to each provider's handler once, as the token
// manager sent it: the same domain, code and details, and no token.
TEST_F(LogUploadTest, ATokenSignalThatFailsReachesTheHandlerOnceWithItsError)
{
    struct Case {
        const char* name;
        std::shared_ptr<QVServiceTokenProvider> provider;
        std::function<QVTokenManager::TokenSignal()> signal;
    };
    auto legacy = std::make_shared<QVLegacyLoggerServiceTokenProvider>();
    legacy->setTokenManager(tokenManager);
    const Case cases[] = {
        { "legacy", legacy, [&] { return tokenManager->legacyLoggerToken(); } },
        { "structured", std::make_shared<QVStructuredLoggerServiceTokenProvider>(tokenManager), [&] { return tokenManager->structuredLoggerToken(); } },
    };
    desk->setAnswer(CannedAnswer { 503, R"({"error":"maintenance"})" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = ask(*c.provider);
        ASSERT_TRUE(runMainUntil([&] {
            std::lock_guard guard(heard->lock);
            return heard->calls > 0;
        }));
        // What the token manager itself sends for the same failure.
        std::mutex lock;
        std::optional<Error> sent;
        c.signal().subscribe([](const QVServiceToken&) {}, [&](const Error& error) {
            std::lock_guard guard(lock);
            sent = error;
        });
        ASSERT_TRUE(runMainUntil([&] {
            std::lock_guard guard(lock);
            return sent.has_value();
        }));
        settle();
        std::lock_guard guard(heard->lock);
        EXPECT_EQ(heard->calls, 1);
        EXPECT_FALSE(heard->token);
        ASSERT_TRUE(heard->error);
        std::lock_guard sentGuard(lock);
        EXPECT_EQ(heard->error->description(), sent->description());
        EXPECT_EQ(heard->error->domain(), kQVTokenServiceErrorDomain);
        // The service's answer, not the provider's own word for a signal that ended empty.
        EXPECT_FALSE(heard->error->userInfo().empty()) << heard->error->description();
    }
}
