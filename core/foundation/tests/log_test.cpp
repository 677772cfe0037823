/*
 * Checks the list of loggers, the console format, the level names and the printf-style appender.
 * The list belongs to the whole process, so a test that replaces it puts ConsoleLogger back,
 * either by hand or through the destructor of LogCapture. Without that, later tests would log to
 * the wrong place.
 */
#include "log_capture.h"

#include <kevra/foundation/log.h>

#include <gtest/gtest.h>

using namespace kevra;

namespace {
// Shared by both loggers, so their order relative to each other shows; the prefix tells which one
// ran.
std::vector<std::string> g_order;
void First(uint32_t, const char*, const std::string& message) { g_order.push_back("f:" + message); }
void Second(uint32_t, const char*, const std::string& message) { g_order.push_back("g:" + message); }
} // namespace

TEST(Log, ConsoleLoggerPrintsLevelChannelAndMessageSeparatedByTabs)
{
    testing::internal::CaptureStdout();
    // Relies on ConsoleLogger being the installed logger at this point.
    Log::Append(LOG_INFO, DEFAULT_LOG_CHANNEL, "x");
    Log::Append(LOG_ERROR, "other", "broken 7");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INFO\tkevra_log:default\tx\nERROR\tother\tbroken 7\n");
}

TEST(Log, SetLoggerReplacesTheListAndAddLoggerAppendsInOrder)
{
    g_order.clear();
    Log::SetLogger(&First);
    Log::Append(LOG_WARN, DEFAULT_LOG_CHANNEL, "one");
    Log::AddLogger(&Second);
    Log::Append(LOG_WARN, DEFAULT_LOG_CHANNEL, "two");
    Log::SetLogger(&ConsoleLogger);
    EXPECT_EQ(g_order, (std::vector<std::string> { "f:one", "f:two", "g:two" }));
}

TEST(Log, AppendPassesEveryLevelThroughUnfiltered)
{
    LogCapture capture;
    for (uint32_t level = LOG_TRACE; level <= LOG_ERROR; ++level)
        Log::Append(level, "c", "m");
    // The levels run from 0 to 4, and the assertion guards the indexing below.
    ASSERT_EQ(capture.Lines().size(), 5u);
    EXPECT_EQ(capture.Lines()[0].level, LOG_TRACE);
    EXPECT_EQ(capture.Lines()[4].level, LOG_ERROR);
    EXPECT_EQ(capture.Lines()[4].channel, "c");
}

TEST(Log, LevelNamesCoverExactlyTheFiveLevels)
{
    EXPECT_STREQ(Log::LevelName(0), "TRACE");
    EXPECT_STREQ(Log::LevelName(1), "DEBUG");
    EXPECT_STREQ(Log::LevelName(2), "INFO");
    EXPECT_STREQ(Log::LevelName(3), "WARN");
    EXPECT_STREQ(Log::LevelName(4), "ERROR");
    // Null marks a number without a name, so a caller has to test for it before printing.
    EXPECT_EQ(Log::LevelName(5), nullptr);
}

TEST(Log, AppenderFormatsPrintfStyleAndPassesASingleTextUnchanged)
{
    LogCapture capture;
    LogAppender appender { LOG_WARN, DEFAULT_LOG_CHANNEL };
    appender("%s has %d items (%i), %.2f%%", "list", 3, -4, 0.5);
    // With no arguments the text is not treated as a format, so its percent sign needs no
    // doubling.
    appender("100%s literal");
    // A std::string can be passed for %s, which plain printf would not allow.
    LogError("Could not open %s", std::string("/a b"));
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> { "list has 3 items (-4), 0.50%", "100%s literal", "Could not open /a b" }));
    EXPECT_EQ(capture.Lines()[2].level, LOG_ERROR);
    EXPECT_EQ(capture.Lines()[2].channel, DEFAULT_LOG_CHANNEL);
}

TEST(Log, AFormatTheArgumentsDoNotFitIsLoggedAsItIsInsteadOfThrowing)
{
    LogCapture capture;
    // Two conversions but one argument: the raw format is logged, so a faulty log call does not
    // disturb its caller.
    EXPECT_NO_THROW(LogError("%d %d", 1));
    EXPECT_EQ(capture.Messages(), (std::vector<std::string> { "%d %d" }));
}
