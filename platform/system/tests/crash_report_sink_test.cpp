/*
 * Plays out successive runs of a program on one temporary folder and checks what the file-backed
 * crash report sink leaves there. A run lasts from start() to finishRun(); if the second call
 * never comes, the next sink's start() reports a crash and offers it to the delegate through the
 * main queue. The tests read the reports back as JSON files, and real crashes happen in a forked
 * child. The last test covers the in-memory fake.
 */
#include <platform/system/crash_report_sink.h>
#include <platform/system/fake_crash_report_sink.h>

#include <platform/foundation/files.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace pf = platform::foundation;
using namespace platform::system;

namespace {

// Records the report it is offered and answers with `keep`, which a test has to set before
// start().
class Delegate final : public CrashReportSinkDelegate {
public:
    void crashReportSinkDidFindReportOfPreviousRun(const CrashReport& report, std::function<void(bool)> completion) override
    {
        {
            std::lock_guard guard(lock);
            found = report;
        }
        completion(keep);
        // Set last, after the completion has returned, because tests wait on this flag and then
        // look at `found` or at the folder. Set any earlier, the refusal test could count the
        // files before the answer was given.
        called = true;
    }
    std::mutex lock;
    std::optional<CrashReport> found;
    std::atomic<bool> called { false };
    bool keep = true;
};

// Lists the names that begin with "report-", leaving out whatever else the sink stores in the
// folder. A folder that cannot be listed counts as empty. The names are not sorted, so tests index
// the result only when it holds a single file.
std::vector<std::string> reportFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& name : pf::contentsOfDirectory(folder).valueOr({})) {
        if (name.rfind("report-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// The path has to name a readable file. Text that does not parse fails the test but does not stop
// it, and the caller gets whatever root holds.
Json::Value readReport(const std::filesystem::path& path)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    auto text = pf::readTextFile(path);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text->data(), text->data() + text->size(), &root, &errors)) << errors;
    return root;
}

// Runs a sink's start and `die` in a child process, the way a run that crashes would.
void crashingRun(const std::filesystem::path& folder, void (*die)())
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return from this block, or it would carry on running the test suite
    // beside its parent. If `die` returns, _exit(0) ends the child without the parent's exit
    // handlers, and the parent takes that status as a failure.
    if (child == 0) {
        auto sink = fileCrashReportSink(folder, true);
        sink->start();
        // On a thread of its own, so nothing of the test framework catches what it throws.
        std::thread(die).join();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal and a non-zero exit status both count as a crash; only a normal exit with
    // 0 does not.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child was meant to crash";
}

TEST(FileCrashReportSink, ACleanRunLeavesNoReport)
{
    testing::support::TempDir dir;
    auto first = fileCrashReportSink(dir / "reports", false);
    first->start();
    first->finishRun();
    auto delegate = std::make_shared<Delegate>();
    auto second = fileCrashReportSink(dir / "reports", false);
    second->setDelegate(delegate);
    second->start();
    EXPECT_FALSE(second->reportOfPreviousRun());
    EXPECT_TRUE(reportFiles(dir / "reports").empty());
}

TEST(FileCrashReportSink, ARunThatNeverFinishedIsThePreviousRunsCrash)
{
    testing::support::TempDir dir;
    // The sink is a temporary, destroyed at the end of this statement, so its destruction alone
    // must not count as finishing the run.
    fileCrashReportSink(dir.path(), false)->start(); // no finishRun: the process went away

    auto delegate = std::make_shared<Delegate>();
    auto next = fileCrashReportSink(dir.path(), false);
    next->setDelegate(delegate);
    next->start();
    auto report = next->reportOfPreviousRun();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->isCrash);
    EXPECT_EQ(report->reason, "the run ended without finishing");
    EXPECT_EQ(report->identifier.size(), 36u);
    EXPECT_LE(report->crashDate, report->creationDate);
    // The report can be read as soon as start() returns, but the delegate hears of it only once
    // the main queue runs, so the test has to pump it.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return delegate->called.load(); }));
    EXPECT_EQ(delegate->found->identifier, report->identifier);
    auto files = reportFiles(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readReport(dir / files[0])["kind"].asString(), "crash");

    // Without this the third sink would find this run unfinished and report it as a new crash,
    // hiding whether the first one was reported twice.
    next->finishRun();
    auto third = fileCrashReportSink(dir.path(), false);
    third->start();
    EXPECT_FALSE(third->reportOfPreviousRun()) << "reported once";
}

TEST(FileCrashReportSink, AReportTheDelegateRefusesIsRemoved)
{
    testing::support::TempDir dir;
    fileCrashReportSink(dir.path(), false)->start();
    auto delegate = std::make_shared<Delegate>();
    delegate->keep = false;
    auto next = fileCrashReportSink(dir.path(), false);
    next->setDelegate(delegate);
    next->start();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return delegate->called.load(); }));
    EXPECT_TRUE(reportFiles(dir.path()).empty());
}

TEST(FileCrashReportSink, CatchesUncaughtExceptionsAndFatalSignals)
{
    struct Case {
        const char* name;
        void (*die)();
        const char* reason;
    };
    // Lambdas without captures convert to the plain function pointer crashingRun takes. SIGBUS is
    // 7 on Linux for x86 and ARM, hence "signal 7".
    const Case cases[] = {
        { "exception", [] { throw std::runtime_error("boom"); }, "uncaught exception: boom" },
        { "signal", [] { std::raise(SIGBUS); }, "signal 7" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::support::TempDir dir;
        crashingRun(dir.path(), c.die);
        auto next = fileCrashReportSink(dir.path(), false);
        next->start();
        auto report = next->reportOfPreviousRun();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->reason, c.reason);
    }
}

TEST(FileCrashReportSink, ErrorReportsCarryTheErrorFactsLogAndUser)
{
    testing::support::TempDir dir;
    auto sink = fileCrashReportSink(dir.path(), false);
    sink->start();
    sink->setUserID("DEVICE-1");
    sink->appendLogLine("first line");
    auto inner = std::make_shared<const Error>("Inner", -3);
    // The underlying error is held by a shared pointer inside userInfo and is expected back as a
    // nested object with its own domain. The date among the additional facts checks only that such
    // a value does not spoil the report.
    sink->recordError(Error("/src/a.cpp", 0, { { "Error Description", std::string("it broke") }, { "NSUnderlyingError", inner } }),
        pf::PropertyDictionary { { "count", 2 }, { "when", pf::Date::fromTimeIntervalSince1970(10) } });
    sink->finishRun();
    auto files = reportFiles(dir.path());
    ASSERT_EQ(files.size(), 1u);
    auto report = readReport(dir / files[0]);
    EXPECT_EQ(report["kind"].asString(), "error");
    EXPECT_EQ(report["userID"].asString(), "DEVICE-1");
    EXPECT_EQ(report["error"]["domain"].asString(), "/src/a.cpp");
    EXPECT_EQ(report["error"]["userInfo"]["Error Description"].asString(), "it broke");
    EXPECT_EQ(report["error"]["userInfo"]["NSUnderlyingError"]["domain"].asString(), "Inner");
    EXPECT_EQ(report["additionalInfo"]["count"].asInt(), 2);
    EXPECT_EQ(report["log"][0].asString(), "first line");
}

TEST(FileCrashReportSink, ARepeatedRecordIsReportedOncePerRun)
{
    testing::support::TempDir dir;
    auto sink = fileCrashReportSink(dir.path(), false);
    sink->start();
    for (int i = 0; i < 3; ++i)
        sink->recordError(Error("Fonts", -1), pf::PropertyDictionary { { "face", std::string("Regular") } });
    sink->recordError(Error("Fonts", -1), pf::PropertyDictionary { { "face", std::string("Bold") } });
    sink->recordError(Error("Fonts", -2), std::nullopt);
    // Three equal records make one report, another face a second and another code a third, so the
    // additional facts count towards what is a repeat. The files are counted without pumping the
    // main queue: recordError has written them when it returns.
    EXPECT_EQ(reportFiles(dir.path()).size(), 3u);
    sink->finishRun();

    auto next = fileCrashReportSink(dir.path(), false);
    next->start();
    next->recordError(Error("Fonts", -2), std::nullopt);
    EXPECT_EQ(reportFiles(dir.path()).size(), 4u) << "a new run reports it again";
}

TEST(FileCrashReportSink, KeepsTheNewestReportsOnly)
{
    testing::support::TempDir dir;
    auto sink = fileCrashReportSink(dir.path(), false);
    sink->start();
    // Each code differs, so no record is dropped as a repeat. Codes 0 to kCrashReportsKept + 4 are
    // written and the five lowest have to go, which leaves 5 as the smallest.
    for (std::size_t i = 0; i < kCrashReportsKept + 5; ++i)
        sink->recordError(Error("Count", static_cast<long>(i)), std::nullopt);
    auto files = reportFiles(dir.path());
    ASSERT_EQ(files.size(), kCrashReportsKept);
    std::set<long> codes;
    for (const auto& name : files)
        codes.insert(readReport(dir / name)["error"]["code"].asInt64());
    EXPECT_EQ(*codes.begin(), 5) << "the oldest went first";
    EXPECT_EQ(*codes.rbegin(), static_cast<long>(kCrashReportsKept + 4));
}

TEST(FakeCrashReportSink, HandsThePreviousRunToTheDelegateAndKeepsWhatItIsGiven)
{
    auto sink = std::make_shared<FakeCrashReportSink>();
    auto delegate = std::make_shared<Delegate>();
    sink->setDelegate(delegate);
    sink->setReportOfPreviousRun(CrashReport { "id", true, {}, {}, "signal 11", "" });
    sink->start();
    // Checked with no pumping in between: unlike the file sink, the fake calls its delegate within
    // start().
    EXPECT_TRUE(delegate->called);
    EXPECT_EQ(sink->previousRunAnswer(), true);
    sink->recordError(Error("d", -1), std::nullopt);
    sink->appendLogLine("l");
    EXPECT_EQ(sink->errors().size(), 1u);
    EXPECT_EQ(sink->logLines(), std::vector<std::string> { "l" });
}

} // namespace
