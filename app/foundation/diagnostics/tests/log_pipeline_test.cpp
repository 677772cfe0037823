#include <app/foundation/diagnostics/logger.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/files.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <sstream>

namespace pf = platform::foundation;

namespace {

// The service as the pipeline meets it: records each body, answers as told.
class RecordingService final : public QVLoggerServiceProtocol {
public:
    // The whole stream is read before the lock is taken, and the completion runs after it is
    // released: a completion that leads to another send or calls sentBodies would otherwise lock
    // the same mutex twice.
    void sendLogsFromStream(std::shared_ptr<std::istream> stream, std::uint64_t length, std::shared_ptr<const QVServiceToken> token,
        QVLogUploadCompletion completion) override
    {
        std::ostringstream body;
        body << stream->rdbuf();
        bool ok;
        {
            std::lock_guard guard(lock);
            bodies.push_back(body.str());
            lengths.push_back(length);
            tokens.push_back(token);
            ok = succeed;
        }
        completion(ok, ok ? std::nullopt : std::optional<Error>(Error("QVServiceErrorDomain", -3)));
    }
    // Returns a copy, because a send on another thread may add to the list while the test is
    // looking at it.
    std::vector<std::string> sentBodies()
    {
        std::lock_guard guard(lock);
        return bodies;
    }
    std::mutex lock;
    std::vector<std::string> bodies;
    std::vector<std::uint64_t> lengths;
    std::vector<std::shared_ptr<const QVServiceToken>> tokens;
    std::atomic<bool> succeed { true };
};

// The token is opaque to the pipeline; any object stands for one.
class TokenProvider final : public QVServiceTokenProvider {
public:
    void getServiceTokenWithCompletionHandler(std::function<void(std::shared_ptr<const QVServiceToken>, std::optional<Error>)> completion) override
    {
        if (!hasToken) {
            completion(nullptr, Error("QVTokenServiceErrorDomain", -1));
            return;
        }
        // This shared pointer keeps the int alive but points to it under the token type. It may be
        // passed on and compared with null, never dereferenced.
        completion(std::shared_ptr<const QVServiceToken>(holder, reinterpret_cast<const QVServiceToken*>(holder.get())), std::nullopt);
    }
    std::shared_ptr<int> holder = std::make_shared<int>(1);
    bool hasToken = true;
};

class Reachability final : public QVLoggerNetworkReachability {
public:
    // Answers before returning; the flag is atomic because the question may come from another
    // thread.
    void checkReachability(std::function<void(bool)> callback) override { callback(reachable); }
    std::atomic<bool> reachable { true };
};

// A file manager that cannot make files: the pipeline keeps its lines in memory.
class NoFilesManager final : public QVFileManager {
public:
    bool createFileAtPath(const std::filesystem::path&, const Data&) override { return false; }
};

// Time moves when a test calls advanceSeconds, so rolling by age needs no real waiting.
class LogPipelineTest : public testing::support::VirtualClockTest {
protected:
    // Holds all three parts, so none of them goes away while the test uses another.
    struct Pipeline {
        std::shared_ptr<QVLogManager> manager;
        std::shared_ptr<QVFileLogger> fileLogger;
        std::shared_ptr<QVLogger> logger;
    };

    // Both pipelines share one folder; the base name keeps their files apart. The handler only
    // notes the names of archived files, so a test can check what was handed over without any
    // upload.
    std::shared_ptr<QVLogManager> makeManager(const std::string& base, std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager())
    {
        auto manager = QVLogManager::create(service, tokens, base, files, dir / "Logs" / "kevra");
        manager->setArchivedLogFileHandler([this](const std::filesystem::path& path) { archived.push_back(path.filename().string()); });
        return manager;
    }

    // Rolls after 60 seconds or 102400 bytes and keeps 10 files; the age and size tests rely on
    // such limits.
    Pipeline structured(std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager())
    {
        auto manager = makeManager("structured", files);
        auto fileLogger = QVFileLogger::create(manager, framework, clockPtr());
        auto logger = QVStructuredLogger::create(manager, fileLogger, std::make_shared<QVLogEntrySerializer>(), reachability, 64);
        logger->setRollingInterval(60);
        logger->setMaximumFileSize(102400);
        logger->setMaximumNumberOfLogFiles(10);
        return { manager, fileLogger, logger };
    }

    // Rolls after 10 seconds or 10240 bytes. The high file limit keeps pruning out of the way
    // unless a test lowers it.
    Pipeline legacy(std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager())
    {
        auto manager = makeManager("legacy", files);
        auto fileLogger = QVFileLogger::create(manager, framework, clockPtr());
        auto logger = QVLogger::create(manager, fileLogger, reachability, 32);
        logger->setRollingInterval(10);
        logger->setMaximumFileSize(10240);
        logger->setMaximumNumberOfLogFiles(1000);
        return { manager, fileLogger, logger };
    }

    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        // A folder that does not exist yet counts as empty.
        for (const auto& name : pf::contentsOfDirectory(dir / "Logs" / "kevra").valueOr({})) {
            if (name.ends_with(".log"))
                names.push_back(name);
        }
        return names;
    }
    // A missing file gives a text that differs from an empty file, so the two cannot be confused
    // in a comparison.
    std::string contents(const std::string& name) { return pf::readTextFile(dir / "Logs" / "kevra" / name).valueOr("<missing>"); }

    testing::support::TempDir dir;
    std::shared_ptr<LeveledLog> framework = LeveledLog::create();
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    std::shared_ptr<TokenProvider> tokens = std::make_shared<TokenProvider>();
    std::shared_ptr<Reachability> reachability = std::make_shared<Reachability>();
    std::vector<std::string> archived;
};

TEST_F(LogPipelineTest, FilesAreNamedByBaseNameAndUTCMinute)
{
    auto p = structured();
    p.logger->logString(std::string("{\"a\":1}"));
    framework->flush();
    EXPECT_EQ(files(), std::vector<std::string> { "structured 2026-01-01 00-00.log" }) << "the virtual clock starts at 2026-01-01T00:00Z";
    EXPECT_EQ(contents("structured 2026-01-01 00-00.log"), "{\"a\":1}\n");
    // The clock has not moved, so the minute is the same and a counter, starting at 2, keeps the
    // names apart.
    EXPECT_EQ(p.manager->createNewLogFile()->filename(), "structured 2026-01-01 00-00 2.log");
    EXPECT_EQ(p.manager->createNewLogFile()->filename(), "structured 2026-01-01 00-00 3.log");
    EXPECT_TRUE(p.manager->isLogFile("structured x.log"));
    EXPECT_FALSE(p.manager->isLogFile("legacy x.log"));
}

TEST_F(LogPipelineTest, LinesReachTheDiskOnceNothingMoreIsWaiting)
{
    // This test leaves the flush out on purpose: it waits until the line appears in the file by
    // itself.
    auto p = legacy();
    p.logger->logString(std::string("soon on disk"));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return files().size() == 1 && contents(files()[0]) == "soon on disk\n"; }))
        << "no flush asked for";
}

TEST_F(LogPipelineTest, ALineEndingInALineFeedGetsNoSecond)
{
    auto p = legacy();
    p.logger->logString(std::string("one\n"));
    p.logger->logString(std::string("two"));
    // A missing string writes nothing at all, not even an empty line.
    p.logger->logString(std::nullopt);
    framework->flush();
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(contents(files()[0]), "one\ntwo\n");
}

TEST_F(LogPipelineTest, AFullFileRollsRightAfterTheLineThatFillsIt)
{
    auto p = legacy();
    // One byte below the limit of 10240, so this line alone must not roll the file.
    p.logger->logString(std::string(10238, 'x')); // 10239 bytes with its line feed
    framework->flush();
    ASSERT_EQ(files().size(), 1u);
    auto first = files()[0];
    EXPECT_TRUE(archived.empty());
    // Adds 2 bytes with its line feed. The file reaches 10241, passes the limit and is rolled at
    // once, without waiting for another line.
    p.logger->logString(std::string("y"));
    framework->flush();
    EXPECT_EQ(archived, std::vector<std::string> { first }) << "rolled, and handed over for upload";
    EXPECT_TRUE(p.manager->isArchived(dir / "Logs" / "kevra" / first));
    EXPECT_EQ(contents(first).size(), 10241u);
    p.logger->logString(std::string("z"));
    framework->flush();
    // The second file appears only with this third line.
    ASSERT_EQ(files().size(), 2u);
}

TEST_F(LogPipelineTest, AnAgedFileIsRolledByTheTimerWithoutAnotherLine)
{
    auto p = legacy();
    p.logger->logString(std::string("a"));
    framework->flush();
    // Just short of the 10-second interval; the next step completes it. No line is logged in
    // between, so only the timer can cause the roll.
    advanceSeconds(9.9);
    framework->flush();
    EXPECT_TRUE(archived.empty());
    advanceSeconds(0.1);
    framework->flush();
    ASSERT_EQ(archived.size(), 1u);
    // No new file is opened until there is a line to put in it.
    EXPECT_FALSE(p.fileLogger->currentLogFilePath());
}

TEST_F(LogPipelineTest, AFileLeftByTheLastRunIsContinuedUnlessTooOld)
{
    struct Case {
        double age;
        bool continued;
    };
    // The limit is the structured interval of 60 seconds: a file 30 seconds old is continued, one
    // 70 seconds old is archived untouched and a second file takes the new line.
    for (auto [age, continued] : { Case { 30, true }, Case { 70, false } }) {
        SCOPED_TRACE(age);
        archived.clear();
        // Clears what the previous case left, so that the file counts below start from zero.
        for (const auto& name : files())
            (void)pf::removeItem(dir / "Logs" / "kevra" / name);
        auto earlier = makeManager("structured");
        auto left = earlier->createNewLogFile();
        ASSERT_TRUE(left);
        ASSERT_TRUE(pf::writeFile(*left, "old\n", false));
        // The file ages before the new pipeline exists, as it would between two runs.
        advanceSeconds(age);

        auto p = structured();
        p.logger->logString(std::string("new"));
        framework->flush();
        if (continued) {
            EXPECT_EQ(files().size(), 1u);
            EXPECT_EQ(contents(left->filename().string()), "old\nnew\n");
            EXPECT_TRUE(archived.empty());
        } else {
            EXPECT_EQ(files().size(), 2u);
            EXPECT_EQ(archived, std::vector<std::string> { left->filename().string() });
            EXPECT_EQ(contents(left->filename().string()), "old\n");
        }
        // The framework is shared by both cases. Left registered, this file logger would also
        // receive the line of the next case.
        framework->removeLogger(p.fileLogger);
    }
}

// The file is archived although it is neither full nor old, and the line logged just before the
// flush must be in it.
TEST_F(LogPipelineTest, AFlushRollsTheFileHoldingTheLinesBeforeIt)
{
    auto p = structured();
    p.logger->logString(std::string("{\"n\":1}"));
    bool done = false;
    p.logger->flushLogsWithCompletionBlock([&] { done = true; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return done; }));
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(contents(archived[0]), "{\"n\":1}\n");
}

TEST_F(LogPipelineTest, EachPipelineSeesOnlyItsOwnLines)
{
    auto s = structured();
    auto l = legacy();
    s.logger->logString(std::string("{\"s\":1}"));
    l.logger->logString(std::string("legacy line"));
    // An ordinary diagnostic message goes through the same framework and must end up in neither
    // pipeline's file.
    framework->log(false, QVLogFlagError, QVLogFlagError, "diagnostic line");
    framework->flush();
    for (const auto& name : files()) {
        auto text = contents(name);
        if (name.starts_with("structured"))
            EXPECT_EQ(text, "{\"s\":1}\n");
        else
            EXPECT_EQ(text, "legacy line\n");
    }
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(LogPipelineTest, EntriesAndJSONObjectsOnly)
{
    auto p = structured();
    // The pipeline keeps the logger under its base type, but structured() always creates a
    // QVStructuredLogger, so the cast holds.
    auto logger = std::static_pointer_cast<QVStructuredLogger>(p.logger);
    // A repeated key takes its last value but keeps its first place, and a missing value is
    // written as null.
    logger->log(QVLogEntry({ { "_action", pf::PropertyValue("open") }, { "object", std::nullopt }, { "_action", pf::PropertyValue("close") } }));
    // A date has no JSON form, so this object is dropped; so is the next value, which is a string
    // and not an object. Five calls therefore give three lines.
    logger->logJSON(pf::PropertyDictionary { { "when", pf::Date::now() } });
    logger->logJSON(pf::PropertyValue("not an object"));
    logger->logJSON(pf::PropertyDictionary { { "k", pf::PropertyArray { 1, "x" } } });
    // Redaction applies to values inside an entry and leaves the line valid JSON.
    logger->log(QVLogEntry({ { "error", pf::PropertyValue("GET /a?auth_key=s3cret failed") } }));
    framework->flush();
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(contents(files()[0]), "{\"_action\":\"close\",\"object\":null}\n{\"k\":[1,\"x\"]}\n{\"error\":\"GET /a?auth_key=<redacted> failed\"}\n");
}

TEST_F(LogPipelineTest, OldFilesBeyondTheMaximumAreDeleted)
{
    auto p = legacy();
    p.logger->setMaximumNumberOfLogFiles(2);
    for (int i = 0; i < 5; ++i) {
        p.logger->logString(std::string("line ") + std::to_string(i));
        framework->flush();
        // 61 seconds exceed the 10-second interval and also change the minute, so each round gets
        // a file with its own name and no counter. The five files are named for minutes 00 to 04,
        // and the last two remain.
        advanceSeconds(61); // a new minute, a new name, and a roll by age
        framework->flush();
    }
    EXPECT_EQ(archived.size(), 5u);
    // Archiving is finished after the flush, but deletion happens later on another queue and has
    // to be waited for.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return files().size() <= 2; })) << "pruned on the manager's queue";
    auto left = files();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(contents(left[0]), "line 3\n");
    EXPECT_EQ(contents(left[1]), "line 4\n");
}

TEST_F(LogPipelineTest, WithoutFilesLinesWaitInMemoryAndGoInPages)
{
    auto p = structured(std::make_shared<NoFilesManager>());
    // The folder can be made but a file in it cannot, and this second answer is what sends the
    // lines to memory.
    EXPECT_TRUE(p.manager->canCreateLogsDirectory());
    EXPECT_FALSE(p.manager->canCreateNewLogFile());
    for (int i = 1; i <= 100; ++i)
        p.logger->logString("{\"i\":" + std::to_string(i) + "}");
    EXPECT_TRUE(service->sentBodies().empty()) << "100 lines are within the memory limit";
    p.logger->logString(std::string("{\"i\":101}"));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return p.logger->bufferedLines().empty(); })) << "sent on the manager's queue";
    auto bodies = service->sentBodies();
    ASSERT_EQ(bodies.size(), 3u) << "pages of 50 until the buffer is empty";
    // The first 17 characters show the opening bracket and two entries joined by commas: a
    // structured page is a JSON array.
    EXPECT_EQ(bodies[0].substr(0, 17), "[{\"i\":1},{\"i\":2},");
    EXPECT_EQ(bodies[2], "[{\"i\":101}]");
    // The announced length must equal the number of bytes in the stream.
    EXPECT_EQ(service->lengths[2], bodies[2].size());
    EXPECT_TRUE(p.logger->bufferedLines().empty());
    EXPECT_FALSE(p.logger->isFlushingInProgress());
    EXPECT_TRUE(files().empty());
}

// 150 lines are more than the memory limit allows before sending, yet none is dropped while the
// service cannot be reached.
TEST_F(LogPipelineTest, UnreachableServiceKeepsEveryLine)
{
    reachability->reachable = false;
    auto p = legacy(std::make_shared<NoFilesManager>());
    for (int i = 0; i < 150; ++i)
        p.logger->logString(std::string("line"));
    EXPECT_TRUE(service->sentBodies().empty());
    EXPECT_EQ(p.logger->bufferedLines().size(), 150u);
}

TEST_F(LogPipelineTest, AFailedPageKeepsItsLinesAndSendingResumes)
{
    service->succeed = false;
    auto p = legacy(std::make_shared<NoFilesManager>());
    // With a limit of 2 the third line starts the sending, and a page takes the first two lines.
    p.logger->setMaximumNumberOfLogEntriesStoredInMemory(2);
    p.logger->setMaximumNumberOfEntriesSentInOneRound(2);
    for (const char* line : { "a", "b", "c" })
        p.logger->logString(std::string(line));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !p.logger->isFlushingInProgress(); }));
    ASSERT_EQ(service->sentBodies().size(), 1u);
    EXPECT_EQ(service->sentBodies()[0], "a\nb") << "the legacy page is the lines joined by line feeds";
    // Lines leave the buffer only after their page was accepted, so all three are still there.
    EXPECT_EQ(p.logger->bufferedLines().size(), 3u);
    EXPECT_FALSE(p.logger->isFlushingInProgress()) << "a failed page does not block later sending";

    service->succeed = true;
    // Nothing is sent again until another line arrives. Then the four waiting lines go as two
    // pages, which with the failed one makes three bodies.
    p.logger->logString(std::string("d"));
    ASSERT_TRUE(testing::support::runMainUntil([&] { return p.logger->bufferedLines().empty(); }));
    EXPECT_EQ(service->sentBodies().size(), 3u);
    EXPECT_TRUE(p.logger->bufferedLines().empty()) << "nothing was lost";
}

TEST_F(LogPipelineTest, NoTokenMeansNoSendAndTheProvidersError)
{
    tokens->hasToken = false;
    auto manager = makeManager("structured");
    std::optional<Error> failure;
    bool called = false;
    manager->uploadLogFromStream(std::make_shared<std::istringstream>("[]"), 2, [&](bool ok, std::optional<Error> error) {
        called = true;
        EXPECT_FALSE(ok);
        failure = error;
    });
    // Without a token the completion has run before the call returns, so no waiting is needed
    // here.
    EXPECT_TRUE(called);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), "QVTokenServiceErrorDomain");
    EXPECT_TRUE(service->sentBodies().empty());

    tokens->hasToken = true;
    // Atomic because the completion may run on another thread than the loop that waits for it.
    std::atomic<bool> sent { false };
    manager->uploadLogFromStream(std::make_shared<std::istringstream>("[1]"), 3, [&](bool ok, std::optional<Error>) { sent = ok; });
    ASSERT_TRUE(testing::support::runMainUntil([&] { return sent.load(); })) << "sent on the manager's queue";
    EXPECT_EQ(service->sentBodies().back(), "[1]");
    EXPECT_NE(service->tokens.back(), nullptr);
}

TEST_F(LogPipelineTest, AFailedRemovalIsLogged)
{
    std::vector<std::string> messages;
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view m) { messages.emplace_back(m); });
    auto manager = makeManager("legacy");
    manager->removeLogfile(dir / "nowhere" / "legacy x.log");
    // The log sink is shared by the process and the function refers to a local vector, so it is
    // taken off before the checks.
    platform::base::setLogSink(nullptr);
    EXPECT_TRUE(messages.empty()) << "nothing there is nothing to fail on";

    auto folder = dir / "Logs" / "kevra" / "legacy folder.log";
    // The path has to exist, because a missing one is passed over in silence, as checked above.
    ASSERT_TRUE(pf::createDirectory(folder / "inside"));
    // Fails each removal with a fixed error, so the test does not depend on file permissions.
    class Stubborn final : public QVFileManager {
    public:
        Expected<void> removeItemAtPath(const std::filesystem::path& path) override { return Error("PlatformFileErrorDomain", -2, { { "NSFilePath", path.string() } }); }
    };
    auto stubborn = makeManager("legacy", std::make_shared<Stubborn>());
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view m) { messages.emplace_back(m); });
    stubborn->removeLogfile(folder);
    platform::base::setLogSink(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Removal of file: " + folder.string() + " failed with error: ", 0), 0u) << messages[0];
}

} // namespace

namespace {

// Messages arrive on the writing thread, hence the lock. Tests read the lists without it, but only
// after a flush.
class Capture final : public QVLeveledLogger {
public:
    void logMessage(const QVLogMessage& message) override
    {
        std::lock_guard guard(lock);
        lines.emplace_back(message.message);
        flags.push_back(message.flag);
    }
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<unsigned> flags;
};

TEST(LeveledLog, PlatformMessagesArriveWithTheirLevelAndWithoutSecrets)
{
    auto framework = LeveledLog::create();
    auto capture = std::make_shared<Capture>();
    framework->addLogger(capture, QVLogLevelAll);
    // The same logger is added twice on purpose: each message must still arrive once.
    framework->addLogger(capture, QVLogLevelAll);
    framework->installAsPlatformLogSink();
    platform::base::logMessage(platform::base::LogLevel::Error, "request failed: Authorization: Bearer abc");
    platform::base::logMessage(platform::base::LogLevel::Warning, "slow");
    // A structured message lies outside QVLogLevelAll, so it must not reach a logger registered
    // with that level.
    framework->log(false, QVLogFlagStructured, QVLogFlagStructured, "{\"not\":\"for diagnostics\"}");
    framework->flush();
    platform::base::setLogSink(nullptr);
    EXPECT_EQ(capture->lines, (std::vector<std::string> { "request failed: Authorization: <redacted>", "slow" })) << "once per logger, flags 1 to 16 only";
    EXPECT_EQ(capture->flags, (std::vector<unsigned> { QVLogFlagError, QVLogFlagWarning }));
}

// A logger gets exactly the messages handed over while it is registered, also when they
// still wait for the writing thread as loggers come and go.
TEST(LeveledLog, ALoggerGetsTheMessagesHandedOverWhileItIsRegistered)
{
    // Holds the writing thread inside its "hold" message until released.
    struct Gate final : QVLeveledLogger {
        // The first semaphore tells the test that the writing thread has arrived, the second keeps
        // it there until the test lets go.
        void logMessage(const QVLogMessage&) override
        {
            entered.release();
            released.acquire();
        }
        std::binary_semaphore entered { 0 }, released { 0 };
    };
    auto framework = LeveledLog::create();
    auto gate = std::make_shared<Gate>();
    auto first = std::make_shared<Capture>(), second = std::make_shared<Capture>();
    // The gate listens only for errors and the captures only for structured messages, so "hold"
    // stops the thread without showing up in their lists.
    framework->addLogger(gate, QVLogFlagError);
    framework->addLogger(first, QVLogFlagStructured);
    // This must return while the writing thread is held, or the test would never reach the release
    // below.
    auto line = [&](const char* text) { framework->log(true, QVLogFlagStructured, QVLogFlagStructured, text); };
    auto holdWriter = [&] {
        framework->log(true, QVLogFlagError, QVLogFlagError, "hold");
        // Waits until the thread is really inside the gate; lines logged from here on stay in the
        // queue.
        gate->entered.acquire();
    };

    holdWriter();
    line("before");
    // "before" is still waiting when the second logger joins, but it was handed over earlier, so
    // only the first logger may get it.
    framework->addLogger(second, QVLogFlagStructured);
    line("after");
    // The release must come before the flush, which would otherwise wait for a thread that cannot
    // go on.
    gate->released.release();
    framework->flush();

    holdWriter();
    line("kept");
    // The first logger is removed while "kept" still waits in the queue; it must receive that line
    // all the same, but not "gone".
    framework->removeLogger(first);
    line("gone");
    gate->released.release();
    framework->flush();

    EXPECT_EQ(first->lines, (std::vector<std::string> { "before", "after", "kept" }));
    EXPECT_EQ(second->lines, (std::vector<std::string> { "after", "kept", "gone" }));
}

TEST(LeveledLog, TheLineFormatter)
{
    QVLogFormatterLine formatter;
    QVLogMessage message { "went wrong", QVLogFlagWarning, QVLogFlagWarning, "/src/app/upload.cpp", "send", 12, {} };
    // The letter comes from the flag, and the file appears without its folders.
    EXPECT_EQ(formatter.formatLogMessage(message), "[W][upload.cpp send][12]: went wrong");
    message.flag = 16;
    EXPECT_EQ(formatter.formatLogMessage(message)->substr(0, 3), "[V]");
}

} // namespace
