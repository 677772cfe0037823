/*
 * Tests how the console logger picks and formats records, and how the investigation logger raises
 * and catches its exceptions. The console tests build a fixed record, then either pass it through
 * a logger with a capturing output function or ask the logger for the formatted line directly. The
 * last test also covers QVExceptionTrap, which turns a thrown application exception into an Error.
 */
#include <app/foundation/diagnostics/console_logger.h>

#include <platform/base/assert.h>
#include <platform/foundation/regex.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Tests vary only the level and the tags; the other fields are fixed so that expected lines can be
// written out. The timestamp is 14:13:20 UTC on 2 March 2018.
Log::Message record(Log::Level level, std::vector<std::string> tags)
{
    Log::Message m;
    m.text = "hello";
    m.level = level;
    m.tags = std::move(tags);
    m.threadID = "main";
    m.timestamp = platform::foundation::Date::fromTimeIntervalSince1970(1520000000);
    m.fileName = "/src/a.cpp";
    m.functionName = "f()";
    m.lineNumber = 9;
    return m;
}

// An empty included list lets records through whatever their tags; a filled one demands at least
// one match, so untagged records are dropped. One excluded tag drops the record even when another
// tag is included.
struct FilterCase {
    const char* name;
    std::vector<KevraLogTag> included;
    std::vector<KevraLogTag> excluded;
    std::vector<std::string> tags;
    bool printed;
};

class ConsoleFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ConsoleFilterTest, FiltersByTags)
{
    std::vector<std::string> lines;
    // The function passed last receives the finished lines, so the test counts them instead of
    // reading the console.
    ConsoleLogger logger(false, GetParam().included, GetParam().excluded, [&](const std::string& line) { lines.push_back(line); });
    logger.didLogMessage(record(Log::Level::info, GetParam().tags));
    EXPECT_EQ(lines.size(), GetParam().printed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(ConsoleLogger, ConsoleFilterTest, ::testing::Values(
    FilterCase { "no_filter_untagged", {}, {}, {}, true },
    FilterCase { "no_filter_tagged", {}, {}, { "marker" }, true },
    FilterCase { "included_untagged", { "networking" }, {}, {}, false },
    FilterCase { "included_match", { "networking" }, {}, { "networking", "marker" }, true },
    FilterCase { "included_other", { "networking" }, {}, { "marker" }, false },
    FilterCase { "excluded_wins", { QVKevraLogTagCrashReport }, { "investigate" }, { QVKevraLogTagCrashReport, "investigate" }, false },
    FilterCase { "excluded_other", {}, { "investigate" }, { "marker" }, true },
    FilterCase { "excluded_untagged", {}, { "investigate" }, {}, true }),
    [](auto& info) { return std::string(info.param.name); });

struct LabelCase {
    Log::Level level;
    const char* start;
};

TEST(ConsoleLogger, LabelsArePaddedToSevenCharacters)
{
    ConsoleLogger logger;
    // "INFO" is padded with three spaces to the width of "WARNING", and one more space separates
    // it from the date, which makes four before the "2" of the year.
    for (auto [level, start] : { LabelCase { Log::Level::info, "INFO    2" }, LabelCase { Log::Level::warning, "WARNING 2" },
             LabelCase { Log::Level::error, "ERROR   2" }, LabelCase { Log::Level::debug, "DEBUG   2" }, LabelCase { Log::Level::fatal, "FATAL   2" } }) {
        auto line = logger.line(record(level, {}));
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        // Only the shape of the date and time is checked, so the result does not depend on the
        // time zone. The end anchor also shows that a logger made without arguments adds nothing
        // after the text.
        auto shape = platform::foundation::Regex::compile("^[A-Z ]{7} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d hello$");
        EXPECT_TRUE(shape->matchesEntirely(line)) << line;
    }
}

TEST(ConsoleLogger, TheExtendedPart)
{
    ConsoleLogger logger(true);
    auto line = logger.line(record(Log::Level::info, {}));
    auto at = line.find(" (TAGS:[");
    // The test must stop here if the part is missing, because substr with npos would throw.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(line.substr(at), " (TAGS:[] USERINFO:{} THREADID:main FILE:/src/a.cpp FUNCTION:f() LINE:9)");
    auto tagged = logger.line(record(Log::Level::info, { "a", "b" }));
    EXPECT_NE(tagged.find(" (TAGS:[a, b] USERINFO:"), std::string::npos);
}

TEST(InvestigationLogger, RaisesAndCatchesForInvestigateRecordsOnly)
{
    InvestigationLogger logger;
    // The exception is raised and caught inside the logger: the caller sees nothing, and only the
    // counter tells that it happened.
    EXPECT_NO_THROW(logger.didLogMessage(record(Log::Level::error, { QVKevraLogTagCrashReport, "investigate" })));
    EXPECT_EQ(logger.raisedCount(), 1u);
    logger.didLogMessage(record(Log::Level::error, { QVKevraLogTagCrashReport }));
    EXPECT_EQ(logger.raisedCount(), 1u);

    Error error;
    // catchException returns false when it caught something and describes it in the error; it
    // returns true, leaving the error alone, when the function finished normally.
    EXPECT_FALSE(QVExceptionTrap::catchException([] { throw QVInvestigationException(record(Log::Level::error, {})); }, error));
    EXPECT_EQ(error.domain(), "investigate");
    EXPECT_EQ(error.code(), 0);
    EXPECT_NE(error.stringValue("message")->find("hello"), std::string::npos);
    Error untouched("kept", -1);
    EXPECT_TRUE(QVExceptionTrap::catchException([] {}, untouched));
    EXPECT_EQ(untouched.domain(), "kept");

    // Only the application's own exceptions are caught; a failed precondition and any other
    // exception pass through untouched.
    EXPECT_FALSE(QVExceptionTrap::catchException(
        [] { throw platform::base::Exception("NSInvalidArgumentException", "bad", { { "key", std::string("value") } }); }, error));
    // The exception's name becomes the domain, and its user info can be read from the error.
    EXPECT_EQ(error.domain(), "NSInvalidArgumentException");
    EXPECT_EQ(*error.stringValue("key"), "value");
    EXPECT_THROW(QVExceptionTrap::catchException([] { KEVRA_ASSERT(false, "precondition"); }, untouched),
        platform::base::AssertionFailure);
    EXPECT_THROW(QVExceptionTrap::catchException([] { throw std::runtime_error("other"); }, untouched), std::runtime_error);
    // Exceptions that passed through must not have written to the error on their way.
    EXPECT_EQ(untouched.domain(), "kept");
}

} // namespace
