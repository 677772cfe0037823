/*
 * Tests the sinks for diagnostic messages: a file logger that rolls over by size and a logger for
 * standard error, together with the text cleaning they share. The cleaning is first checked alone
 * on sample lines, then through each sink by looking for secrets in what was written. Both sinks
 * are flushed before their output is read.
 */
#include <app/foundation/diagnostics/leveled_sinks.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>


namespace {

using testing::support::fileContents;

// A query is cut from its question mark to the end of the address, so the closing bracket and
// quote after it stay, as do port and path. A question mark in ordinary text is left alone.
TEST(DiagnosticText, KeepsSecretsAndQueryStringsOut)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { "GET https://kevra.localhost:8443/api/v2/auth/login/abc/?next=/home&id=7 failed",
            "GET https://kevra.localhost:8443/api/v2/auth/login/abc/ failed" },
        { "Cookie: kevra-auth=b; auth-sessionid=c", "Cookie: <redacted>" },
        { "sign-in with password=hunter2 refused", "sign-in with password=<redacted> refused" },
        { "two (https://a.example/x?q=1) and \"http://b.example/?token=t\"", "two (https://a.example/x) and \"http://b.example/\"" },
        { "is this a question? yes", "is this a question? yes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv_diagnosticText(c.text), c.expected) << c.text;
}

// Level and flag get the same value, so one argument makes a message of a given kind; without it
// the message is an error.
QVLogMessage message(std::string_view text, unsigned flag = QVLogFlagError)
{
    QVLogMessage m;
    m.message = text;
    m.level = flag;
    m.flag = flag;
    return m;
}

TEST(RollingFileLogger, RollsOverAndKeepsOnlyItsFiles)
{
    testing::support::TempDir folder;
    auto logger = QVRollingFileLogger::create(folder.path(), "diagnostics");
    logger->setMaximumFileSize(256);
    logger->setMaximumNumberOfLogFiles(2);
    // With its query removed a line takes 30 or 31 bytes, 1230 bytes in all, so the 256-byte limit
    // forces several rolls and old files must be deleted to end up with two.
    for (int i = 0; i < 40; ++i)
        logger->logMessage(message("line " + std::to_string(i) + " of https://h.example/p?token=t"));
    logger->flush();
    EXPECT_EQ(logger->currentLogFilePath(), folder.path() / "diagnostics.log");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++files;
        // The extra 64 bytes leave room for the line that carries a file over its limit.
        EXPECT_LE(entry.file_size(), 256u + 64u) << entry.path();
        EXPECT_EQ(fileContents(entry.path()).find("token"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(files, 2u) << "the current file and one archived";
    EXPECT_NE(fileContents(logger->currentLogFilePath()).find("line 39 of https://h.example/p\n"), std::string::npos);
}

TEST(RollingFileLogger, RollingWithOneFileStartsAFreshFile)
{
    // The inner block ends the first logger before the second one opens the same folder, as
    // between two launches.
    testing::support::TempDir folder;
    {
        auto earlier = QVRollingFileLogger::create(folder.path(), "kevra");
        earlier->logMessage(message("from the last launch"));
    }
    auto logger = QVRollingFileLogger::create(folder.path(), "kevra");
    logger->setMaximumFileSize(65536);
    // The limit counts the current file too, so with a limit of 1 the rolled file must go and only
    // the fresh one remains.
    logger->setMaximumNumberOfLogFiles(1);
    logger->rollLogFile();
    logger->logMessage(message("this launch"));
    logger->flush();
    EXPECT_EQ(fileContents(logger->currentLogFilePath()), "this launch\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

TEST(TTYLogger, WritesRedactedLinesThroughItsFormatter)
{
    auto tty = QVTTYLogger::sharedInstance();
    // The instance is shared by the process, so the formatter is taken off again once the output
    // is captured.
    tty->setLogFormatter(std::make_shared<QVLogFormatterLine>());
    ::testing::internal::CaptureStderr();
    tty->setColorsEnabled(true);
    EXPECT_TRUE(tty->colorsEnabled());
    tty->logMessage(message("Authorization: Bearer abc"));
    tty->flush();
    auto written = ::testing::internal::GetCapturedStderr();
    tty->setLogFormatter(nullptr);
    EXPECT_NE(written.find("[E]"), std::string::npos) << written;
    EXPECT_NE(written.find("Authorization: <redacted>"), std::string::npos) << written;
    EXPECT_EQ(written.find("abc"), std::string::npos) << written;
    // The capture sends standard error to a file, so colours stay out of the text although the
    // setting still reads as enabled.
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "no colours when standard error is no terminal";
}

} // namespace
