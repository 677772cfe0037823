#include "test_process.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordVariable = "KEVRA_TEMPORARY_FOLDER_RECORD";

// Where the two recording tests below note their temporary folders, when they are run.
const char* recordFile() { return std::getenv(kRecordVariable); }

// Notes this test's temporary folder, after checking that it is a fresh one.
void recordTemporaryFolder()
{
    const fs::path folder = fs::temp_directory_path();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing of an earlier test is in " << folder;
    std::ofstream(fs::temp_directory_path() / "left-behind") << "by " << ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::ofstream(recordFile(), std::ios::app) << folder.string() << "\n";
}

// Run only by the test after them, in a process of their own.
TEST(TemporaryFolderRecords, DISABLED_First) { recordTemporaryFolder(); }
TEST(TemporaryFolderRecords, DISABLED_Second) { recordTemporaryFolder(); }

// In that process, after its last test: a file put in "the" temporary folder by work that
// outlived the tests, as a download landing after its test's end does.
class WritesAfterTheTests final : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (recordFile())
            std::ofstream(fs::temp_directory_path() / "written-after-the-tests") << "late";
    }
};
[[maybe_unused]] const auto* const gWritesAfterTheTests = ::testing::AddGlobalTestEnvironment(new WritesAfterTheTests);

// Each test's temporary folder is its own: TMPDIR names it from before the fixture is made,
// it is new and empty, and it goes with what the test left in it once the test is over. Two
// tests run one after the other in another process of this program each meet a folder of
// their own, neither of which is left after them, and what that process writes to its
// temporary folder after its tests goes with it too.
TEST(TemporaryFolder, IsFreshForEachTestAndGoesAfterIt)
{
    const fs::path folder = fs::temp_directory_path();
    ASSERT_NE(std::getenv("TMPDIR"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("TMPDIR")), folder);
    EXPECT_TRUE(folder.filename().string().starts_with("kevra-test-")) << folder;
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path record = folder / "record";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(std::string(kRecordVariable) + "=" + record.string());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe", filter = "--gtest_filter=TemporaryFolderRecords.*", disabledToo = "--gtest_also_run_disabled_tests",
                quiet = "--gtest_brief=1";
    char* argv[] = { program.data(), filter.data(), disabledToo.data(), quiet.data(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recording tests failed";

    std::ifstream lines(record);
    std::vector<fs::path> seen;
    for (std::string line; std::getline(lines, line);)
        seen.emplace_back(line);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);
    for (const auto& each : seen) {
        EXPECT_EQ(each.parent_path(), folder) << "the other process's tests' folders are made in the temporary folder it started with";
        EXPECT_FALSE(fs::exists(each)) << each << " stayed after its test";
    }
    EXPECT_FALSE(fs::exists(folder / "written-after-the-tests")) << "what the other process wrote after its tests stayed in the folder it started with";
}

// Says where its home and its temporary folder are, then holds them until it is ended: a test
// that hangs until its timeout kills it. Run only by the test below.
TEST(TemporaryFolderHolders, DISABLED_Holding)
{
    std::printf("holding %s %s\n", std::getenv("HOME"), fs::temp_directory_path().c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// A test process killed in the middle of a test (its timeout, a crash) together with the keeper
// of its run, which would remove them (a whole process group killed), leaves its home and its
// test's folder; the next start of a test program removes them, and keeps those of a test
// process that still runs.
TEST(TemporaryFolder, AKilledTestsFoldersGoAtTheNextStartAndALiveOnesStay)
{
    const std::vector<std::string> holdOn { "--gtest_filter=TemporaryFolderHolders.DISABLED_Holding",
        "--gtest_also_run_disabled_tests", "--gtest_brief=1" };
    testing::support::TestProcess killed(holdOn), live(holdOn);
    const auto killedFolders = killed.said("holding"), liveFolders = live.said("holding");
    ASSERT_EQ(killedFolders.size(), 2u);
    ASSERT_EQ(liveFolders.size(), 2u);
    // The keeper is the holding test's only child.
    std::ifstream children("/proc/" + std::to_string(killed.pid()) + "/task/" + std::to_string(killed.pid()) + "/children");
    int keepers = 0;
    for (pid_t child; children >> child; ++keepers)
        ::kill(child, SIGKILL);
    ASSERT_EQ(keepers, 1);
    killed.kill();
    killed.end();
    for (const auto& folder : killedFolders)
        ASSERT_TRUE(fs::is_directory(folder)) << folder << " is not left as a killed test leaves it";

    testing::support::TestProcess next({ "--gtest_list_tests" });
    const int status = next.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& folder : killedFolders) {
        EXPECT_FALSE(fs::exists(folder)) << folder << " of the killed test stayed after the next start";
        EXPECT_FALSE(fs::exists(folder + ".lock"));
    }
    for (const auto& folder : liveFolders)
        EXPECT_TRUE(fs::is_directory(folder)) << folder << " of the test still running was removed";
}

} // namespace
