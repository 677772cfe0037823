/*
 * Tests the path from a log record to the crash report sink. The fixture connects a log, an error
 * logger and a crash reporter to a fake sink, so a test logs a record and then reads which errors
 * and log lines arrived. Further tests cover the reporter itself: its setup, the warning about a
 * crash in the previous run, and how a finished run is told from a crashed one. The last test
 * covers the registry that passes errors on to several sinks. Warnings about earlier crashes
 * arrive through the main queue, so those tests drain it before they look.
 */
#include <app/foundation/diagnostics/crash_reporter.h>
#include <app/foundation/diagnostics/error_logger.h>
#include <app/foundation/values/model.h>

#include <platform/base/hooks.h>
#include <platform/dispatch/drain.h>
#include <platform/foundation/user_defaults.h>
#include <platform/system/fake_crash_report_sink.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <chrono>

namespace pf = platform::foundation;
using platform::system::FakeCrashReportSink;

namespace {

// The temporary folder is declared first and so destroyed last, after the defaults, reporter and
// log that were set up over it.
class ErrorLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = pf::UserDefaults::create(dir / "defaults.json");
        reporter = QVCrashReporter::create(sink, defaults);
        // The three strings are keys in the resulting report: the first holds the record's text in
        // the error, the other two hold the record and the passed error in the additional info.
        log.addLogger(std::make_shared<ErrorLogger>("Error Description", "Message", "Error", reporter));
    }
    void record(Log::Level level, std::vector<std::string> tags, LogUserInfo info = {})
    {
        log.log("it failed", level, std::move(tags), std::move(info), "/src/sync/upload.cpp", "upload()", 77);
    }
    // Only for reports that carry additional info: the optional is dereferenced without a check,
    // while an index past the end throws.
    pf::PropertyDictionary info(std::size_t i = 0) { return *sink->errors().at(i).additionalInfo; }

    testing::support::TempDir dir;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<FakeCrashReportSink> sink = std::make_shared<FakeCrashReportSink>();
    std::shared_ptr<QVCrashReporter> reporter;
    Log log;
    const std::vector<std::string> reportTags { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate };
};

TEST_F(ErrorLoggerTest, AWarningBecomesALogLine)
{
    record(Log::Level::warning, reportTags, { { std::string("k"), pf::PropertyValue("v") } });
    EXPECT_TRUE(sink->errors().empty());
    // The line is built as text, file, line number, function and user info, and strings in the
    // user info are quoted.
    EXPECT_EQ(sink->logLines(), std::vector<std::string> { "it failed - /src/sync/upload.cpp 77 upload() - {k: \"v\"}" });
}

// The crash report tag alone decides: a record with only the investigate tag gives neither a
// report nor a log line.
TEST_F(ErrorLoggerTest, RecordsWithoutTheCrashReportTagAreIgnored)
{
    record(Log::Level::error, { QVKevraLogTagInvestigate });
    record(Log::Level::warning, {});
    EXPECT_TRUE(sink->errors().empty());
    EXPECT_TRUE(sink->logLines().empty());
}

// Error and fatal records are reported alike. The report's own error is made from the record, with
// the file as its domain and 0 as its code, while the caller's error travels as a dictionary under
// "Error".
TEST_F(ErrorLoggerTest, AnErrorObjectBecomesTheReportsError)
{
    for (auto level : { Log::Level::error, Log::Level::fatal }) {
        record(level, reportTags, { { KevraLogUserInfoKey::error, Error("QVServiceErrorDomain", -3) } });
    }
    ASSERT_EQ(sink->errors().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto report = sink->errors()[i].error;
        EXPECT_EQ(report.domain(), "/src/sync/upload.cpp");
        EXPECT_EQ(report.code(), 0);
        EXPECT_EQ(*report.stringValue("Error Description"), "it failed");
        EXPECT_EQ(info(i).at("Error").dictionary()->at("domain"), pf::PropertyValue("QVServiceErrorDomain"));
        const auto message = *info(i).at("Message").dictionary();
        EXPECT_EQ(message.at("text"), pf::PropertyValue("it failed"));
        EXPECT_EQ(message.at("lineNumber"), pf::PropertyValue(77));
        EXPECT_EQ(message.at("functionName"), pf::PropertyValue("upload()"));
        EXPECT_EQ(message.size(), 9u) << "every field of the record by name";
    }
}

struct FactsCase {
    const char* name;
    LogUserInfo userInfo;
    std::set<std::string> keys;
};

// Derives from the fixture as well, so each case runs with a log, reporter and sink of its own.
class FactsTest : public ErrorLoggerTest, public ::testing::WithParamInterface<FactsCase> {};

// The keys are compared as a set, so their order does not matter, and an unexpected extra key
// fails just like a missing one.
TEST_P(FactsTest, AdditionalInfoIsTheFactsPlusErrorAndMessage)
{
    record(Log::Level::error, reportTags, GetParam().userInfo);
    ASSERT_EQ(sink->errors().size(), 1u);
    std::set<std::string> keys;
    for (const auto& [key, value] : info())
        keys.insert(key);
    EXPECT_EQ(keys, GetParam().keys);
}

// Lets the nested dictionaries in the cases below be written without naming the wrapper type each
// time.
pf::PropertyValue facts(pf::PropertyDictionary d) { return pf::PropertyValue(std::move(d)); }

// "Message" is present in each case, but "Error" only when the user info holds a real Error. A
// fact that claims the key "Error" is dropped, facts that are not a dictionary are ignored, and a
// key of the caller's own does not become a top-level key.
INSTANTIATE_TEST_SUITE_P(ErrorLogger, FactsTest, ::testing::Values(
    FactsCase { "facts_only", { { KevraLogUserInfoKey::additionalInfo, facts({ { "kevra", "k1" } }) } }, { "kevra", "Message" } },
    FactsCase { "facts_claiming_an_error", { { KevraLogUserInfoKey::additionalInfo, facts({ { "Error", "fake" }, { "n", 1 } }) } }, { "n", "Message" } },
    FactsCase { "facts_not_a_dictionary", { { KevraLogUserInfoKey::additionalInfo, pf::PropertyValue("text") }, { KevraLogUserInfoKey::error, Error("D", -1) } }, { "Error", "Message" } },
    FactsCase { "error_not_an_error", { { KevraLogUserInfoKey::error, pf::PropertyValue("not an error") } }, { "Message" } },
    FactsCase { "callers_own_key", { { std::string("pid"), pf::PropertyValue(12) } }, { "Message" } }),
    [](auto& info) { return std::string(info.param.name); });

// Puts secrets where different means must find them: under a secret key in an underlying error, in
// a nested dictionary of facts, in the middle of a description, and in the address given with an
// info record.
TEST_F(ErrorLoggerTest, SecretsNeverReachAReport)
{
    auto underlying = std::make_shared<const Error>("NSURLErrorDomain", -1011, platform::base::ErrorUserInfo {
        { "Authorization", std::string("Bearer abc.def") }, { "qv_responseData", std::string("{\"token\":\"t0p\"}") } });
    Error error("QVServiceErrorDomain", -3, { { platform::base::kUnderlyingErrorKey, underlying },
        { platform::base::kLocalizedDescriptionKey, std::string("GET /api?auth_key=s3cret failed; Cookie: csrftoken=zz") } });
    record(Log::Level::error, reportTags, { { KevraLogUserInfoKey::error, error },
        { KevraLogUserInfoKey::additionalInfo, facts({ { "headers", facts({ { "X-CSRFToken", "abc" }, { "Accept", "json" } }) } }) } });
    // An info record becomes a log line instead of a report, so the second way out is checked as
    // well.
    record(Log::Level::info, reportTags, { { std::string("url"), pf::PropertyValue("https://h/p?auth_key=s3cret") } });
    std::string everything;
    for (const auto& e : sink->errors()) {
        everything += e.error.description();
        if (e.additionalInfo)
            everything += qv_model_detail::describeDictionary("info", nullptr, *e.additionalInfo);
    }
    for (const auto& line : sink->logLines())
        everything += line;
    // The last entry is searched with its quotes, so it finds the header value as a whole string
    // and not the same letters inside other text.
    for (const char* secret : { "abc.def", "t0p", "s3cret", "zz", "\"abc\"" })
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in " << everything;
    // Guards against passing by redacting everything.
    EXPECT_NE(everything.find("json"), std::string::npos) << "harmless facts stay";
}

TEST_F(ErrorLoggerTest, SetupStartsTheSinkAndCrashesOnExceptions)
{
    reporter->setupCrashManagerWithDeviceID("DEVICE-ID");
    EXPECT_TRUE(sink->started());
    EXPECT_EQ(sink->userID(), "DEVICE-ID");
    EXPECT_TRUE(defaults->boolForKey("NSApplicationCrashOnExceptions"));
    // A registered default answers only while nothing is stored for the key, so storing false must
    // switch the setting off. Had setup stored its value, this check could not tell the two apart,
    // which is why it writes the key after setup.
    defaults->setBoolForKey(false, "NSApplicationCrashOnExceptions");
    EXPECT_FALSE(defaults->boolForKey("NSApplicationCrashOnExceptions")) << "registered, so a stored value wins";
}

TEST_F(ErrorLoggerTest, APreviousCrashBecomesAWarningOnTheMainQueue)
{
    std::vector<std::string> reasons;
    // The hook table is shared by the process and the function refers to a local vector, so the
    // token is removed before the test ends.
    auto token = platform::base::hooks().after(QVCrashReporter::kDidEmitWarningHook, [&](const platform::base::HookArguments& args) {
        reasons.push_back(std::any_cast<std::string>(args.at(0)));
    });
    // The crash falls on a whole second and the report 60.5 seconds later, so ".500" can only come
    // from the report's time.
    platform::system::CrashReport crash { "CRASH-1", true, pf::Date::fromTimeIntervalSince1970(1520000000),
        pf::Date::fromTimeIntervalSince1970(1520000060.5), "signal 11", "" };
    sink->setReportOfPreviousRun(crash);
    reporter->setupCrashManagerWithDeviceID("D");
    // The sink gets its answer during setup, before the main queue has run.
    EXPECT_EQ(sink->previousRunAnswer(), true) << "answered at once";
    EXPECT_TRUE(reasons.empty()) << "delivered on the main queue";
    testing::support::drainMain();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].rfind("Application crashed at 2018-03-02 ", 0), 0u) << reasons[0];
    EXPECT_NE(reasons[0].find(". Report created at 2018-03-02 "), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[0].find(".500 "), std::string::npos) << "milliseconds: " << reasons[0];
    // The ending is 21 characters long: 14 for ". Crash ID is " and 7 for the identifier.
    EXPECT_EQ(reasons[0].substr(reasons[0].size() - 21), ". Crash ID is CRASH-1");
    platform::base::hooks().remove(token);
}

TEST_F(ErrorLoggerTest, APreviousRunWithoutACrashGivesNoWarning)
{
    int warnings = 0;
    auto token = platform::base::hooks().after(QVCrashReporter::kDidEmitWarningHook, [&](const auto&) { ++warnings; });
    platform::system::CrashReport clean;
    clean.isCrash = false;
    sink->setReportOfPreviousRun(clean);
    reporter->setupCrashManagerWithDeviceID("D");
    // Without draining, the count would be 0 even if a warning were waiting in the queue.
    testing::support::drainMain();
    EXPECT_EQ(warnings, 0);
    // The sink still gets its answer when the previous run ended without a crash.
    EXPECT_EQ(sink->previousRunAnswer(), true);
    platform::base::hooks().remove(token);
}

TEST_F(ErrorLoggerTest, TheTestReport)
{
    reporter->sendTestReport();
    ASSERT_EQ(sink->errors().size(), 1u);
    EXPECT_EQ(sink->errors()[0].error.domain(), "QVCrashReporter");
    EXPECT_EQ(sink->errors()[0].error.localizedDescription(), "Testing non-fatal error reporting.");
    EXPECT_FALSE(sink->errors()[0].additionalInfo);
}

// The application ends without exit handlers, so its way out ends the run itself; an end
// before crash reporting started is no end of the run the folder still holds.
TEST(CrashReporterRun, AFinishedRunIsNoCrashAndAnEndBeforeSetupKeepsThePreviousCrash)
{
    testing::support::TempDir dir;
    // Each call makes a new reporter over the same folder, which stands for another launch of the
    // application; only what is on disk passes from one to the next.
    auto reporterOverDir = [&] { return QVCrashReporter::create(platform::system::fileCrashReportSink(dir.path(), false), nullptr); };
    // The temporary reporter is destroyed at the end of this statement, and its destruction must
    // not count as finishing the run.
    reporterOverDir()->setupCrashManagerWithDeviceID("D"); // a run that went away without finishing
    reporterOverDir()->finishRun();                        // the next one ended before its setup
    auto next = reporterOverDir();
    next->setupCrashManagerWithDeviceID("D");
    EXPECT_TRUE(next->sink()->reportOfPreviousRun()) << "the crash of the run before was taken for a clean end";
    // Finishing twice must do no harm.
    next->finishRun();
    next->finishRun();
    auto last = reporterOverDir();
    last->setupCrashManagerWithDeviceID("D");
    EXPECT_FALSE(last->sink()->reportOfPreviousRun()) << "a finished run was reported as a crash";
    last->finishRun();
    // The report's warning goes through a background queue to the main queue: over before the
    // next test listens for warnings.
    platform::dispatch::drainBackgroundQueues(std::chrono::seconds(10));
    testing::support::drainMain();
}

class CountingSink final : public QVDiagnosticLogger {
public:
    void logErrorWithAdditionalInfo(const Error&, const std::optional<QVCrashReportInfo>&) override { ++count; }
    int count = 0;
};

TEST(DiagnosticLogRegistry, FansOutToEachSinkOnce)
{
    QVDiagnosticLog registry;
    // Logging with no sink registered must simply do nothing.
    registry.logErrorWithAdditionalInfo(Error("d", -1), std::nullopt);
    auto sink = std::make_shared<CountingSink>();
    registry.add(sink);
    // Adding the same sink again must not make it count an error twice.
    registry.add(sink);
    EXPECT_EQ(registry.loggerCount(), 1u);
    registry.logErrorWithAdditionalInfo(Error("d", -1), std::nullopt);
    EXPECT_EQ(sink->count, 1);
    registry.remove(sink);
    registry.logErrorWithAdditionalInfo(Error("d", -1), std::nullopt);
    EXPECT_EQ(sink->count, 1);
}

} // namespace
