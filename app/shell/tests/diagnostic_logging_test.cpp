/*
 * Sets up logging twice over one folder and checks what reaches the console and the log file, and
 * that a single file remains.
 */
#include <app/shell/diagnostic_logging.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>


namespace {

using testing::support::fileContents;

// Each launch writes a file of its own; the diagnostic levels reach the three outlets, the
// pipelines' lines none of them, and no secret reaches any.
TEST(DiagnosticLogging, EachLaunchWritesAFreshRedactedFile)
{
    testing::support::TempDir folder;
    std::filesystem::path path;
    for (const char* launch : { "first", "second" }) {
        auto log = LeveledLog::create();
        auto file = qv_setupDiagnosticLogging(*log, folder.path());
        EXPECT_TRUE(log->hasLogger(file, QVLogLevelAll));
        EXPECT_TRUE(log->hasLogger(QVSystemLogLogger::sharedInstance(), QVLogLevelAll));
        EXPECT_TRUE(log->hasLogger(QVTTYLogger::sharedInstance(), QVLogLevelAll));
        EXPECT_EQ(file->maximumFileSize(), 65536u);
        EXPECT_EQ(file->maximumNumberOfLogFiles(), 1u);
        ::testing::internal::CaptureStderr();
        // The file must keep this line without its query: the text from the question mark on is
        // dropped, while the path stays.
        log->log(false, QVLogFlagInfo, QVLogFlagInfo, std::string(launch) + " launch, GET https://h.example/p?auth_key=k");
        log->log(false, QVLogFlagStructured, QVLogFlagStructured, "{\"analytics\":1}");
        log->flush();
        auto console = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find("[I]"), std::string::npos) << console;
        EXPECT_EQ(console.find("analytics"), std::string::npos) << console;
        path = file->currentLogFilePath();
        // Comparing the whole content covers three things at once: the first launch's line is not
        // carried over, the structured line is absent and the query is gone.
        EXPECT_EQ(fileContents(path), std::string(launch) + " launch, GET https://h.example/p\n");
        // These loggers are shared instances that outlast this launch's log, so they are detached
        // from it.
        log->removeLogger(QVSystemLogLogger::sharedInstance());
        log->removeLogger(QVTTYLogger::sharedInstance());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

} // namespace
