/*
 * Tests the log that hands records to its registered loggers: whether they are delivered, in which
 * order, and which thread and call site they carry. A recording logger keeps the messages and can
 * write a journal of when each delivery begins and ends, which makes nesting visible. The last two
 * tests use the process-wide log, whose loggers outlive a single test; the others make a log of
 * their own.
 */
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/diagnostics/error_logger.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

namespace {

// The journal is borrowed and may be null, so it must outlive the recorder. The callback runs
// between the "begin" and "end" entries, so whatever it logs shows up nested inside them.
class Recorder final : public Log::DebugLogger {
public:
    explicit Recorder(std::string name, std::vector<std::string>* journal = nullptr) : m_name(std::move(name)), m_journal(journal) {}
    void didLogMessage(const Log::Message& message) override
    {
        if (m_journal)
            m_journal->push_back(m_name + " begin " + message.text);
        messages.push_back(message);
        if (onMessage)
            onMessage(message);
        if (m_journal)
            m_journal->push_back(m_name + " end " + message.text);
    }
    std::vector<Log::Message> messages;
    std::function<void(const Log::Message&)> onMessage;

private:
    std::string m_name;
    std::vector<std::string>* m_journal;
};

TEST(DiagnosticLog, ADisabledLogReachesNoLogger)
{
    Log log(false);
    auto recorder = std::make_shared<Recorder>("r");
    log.addLogger(recorder);
    log.log("x", Log::Level::error, {}, {}, "f", "g", 1);
    EXPECT_TRUE(recorder->messages.empty());
}

TEST(DiagnosticLog, RecordsReachLoggersInOrderOneAfterAnother)
{
    std::vector<std::string> journal;
    Log log;
    log.addLogger(std::make_shared<Recorder>("first", &journal));
    log.addLogger(std::make_shared<Recorder>("second", &journal));
    log.log("a", Log::Level::info, { "t2", "t1", "t2" }, {}, "/src/file.cpp", "run()", 42);
    // The first logger ends before the second begins, so deliveries of one record do not overlap.
    EXPECT_EQ(journal, (std::vector<std::string> { "first begin a", "first end a", "second begin a", "second end a" }));
}

// The inner record is delivered to both loggers while the first is still busy with the outer one.
// The second logger therefore sees "inner" before "outer", an order that a logger has to accept.
TEST(DiagnosticLog, ALoggerThatLogsAgainIsNotDeadlocked)
{
    std::vector<std::string> journal;
    Log log;
    auto first = std::make_shared<Recorder>("first", &journal);
    first->onMessage = [&](const Log::Message& message) {
        // Without this check the inner record would log another one, and so on without end.
        if (message.text == "outer")
            log.log("inner", Log::Level::debug, {}, {}, "f", "g", 2);
    };
    log.addLogger(first);
    log.addLogger(std::make_shared<Recorder>("second", &journal));
    log.log("outer", Log::Level::info, {}, {}, "f", "g", 1);
    EXPECT_EQ(journal, (std::vector<std::string> { "first begin outer", "first begin inner", "first end inner", "second begin inner",
                           "second end inner", "first end outer", "second begin outer", "second end outer" }));
}

TEST(DiagnosticLog, StampsTheThreadNameAndTheCallSite)
{
    Log log;
    auto recorder = std::make_shared<Recorder>("r");
    log.addLogger(recorder);
    // Joining before the next thread starts fixes the order of the two messages checked below.
    std::thread([&] { log.log("unnamed", Log::Level::info, {}, {}, "f", "g", 1); }).join();
    std::thread([&] {
        // The name is set on a thread made for this test, so the test runner's own thread keeps
        // its name. Linux allows 15 characters here, and this name has 11.
        pthread_setname_np(pthread_self(), "sync.worker");
        logErrorTo(log, "named", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, { { KevraLogUserInfoKey::additionalInfo, platform::foundation::PropertyValue(platform::foundation::PropertyDictionary { { "a", 1 } }) } });
    }).join();
    ASSERT_EQ(recorder->messages.size(), 2u);
    EXPECT_EQ(recorder->messages[0].threadID, "");
    const auto& named = recorder->messages[1];
    EXPECT_EQ(named.threadID, "sync.worker");
    EXPECT_EQ(named.level, Log::Level::error);
    EXPECT_EQ(named.tags, (std::vector<std::string> { QVKevraLogTagCrashReport, "investigate" }));
    EXPECT_NE(named.fileName.find("diagnostic_log_test.cpp"), std::string::npos);
    EXPECT_EQ(named.fileName.front(), '/') << "the full path, as the compiler gives it";
    // An exact line number would have to change with edits higher up in this file.
    EXPECT_GT(named.lineNumber, 0);
    EXPECT_FALSE(named.functionName.empty());
}

TEST(DiagnosticLog, TheOtherSidesLevelsAndMissingUserInfo)
{
    // The process-wide log holds the error logger; a recorder added here sees what it sees.
    static auto recorder = [] {
        auto r = std::make_shared<Recorder>("shared");
        KevraLog::shared().addLogger(r);
        return r;
    }();
    // The recorder stays registered between runs and may hold messages from before.
    recorder->messages.clear();
    for (int level = 0; level <= 4; ++level)
        KevraLog::log("m", static_cast<LogLevel>(level), { "x" }, nullptr, "f", "g", level);
    ASSERT_EQ(recorder->messages.size(), 5u);
    for (int level = 0; level <= 4; ++level) {
        EXPECT_EQ(static_cast<int>(recorder->messages[level].level), level);
        EXPECT_TRUE(recorder->messages[level].userInfo.empty());
    }
}

TEST(DiagnosticLog, TheProcessWideLogIsMadeOnceUnderConcurrentFirstUse)
{
    // The vectors get their full size before the threads start, and each thread writes only its
    // own slot, so no lock is needed; the joins make the results visible here.
    std::vector<Log*> logs(8);
    std::vector<std::shared_ptr<ErrorLogger>> loggers(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            logs[i] = &KevraLog::shared();
            loggers[i] = KevraLog::errorLogger();
        });
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(logs[i], logs[0]);
        EXPECT_EQ(loggers[i], loggers[0]);
    }
}

} // namespace
