#include "first_sync_measures.h"

#include <testing/support/ended_process.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using first_sync::Keeping;
using first_sync::processCPUSeconds;
using first_sync::writeKept;
using testing::support::fileContents;
using testing::support::TempDir;
using testing::support::WriteFaults;

namespace {

double threadCPUSeconds()
{
    struct timespec used { };
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// This process's utime + stime in /proc/self/stat, in seconds.
double statCPUSeconds()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index >= 14)
            ticks += std::stoll(field);
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

TEST(ProcessCPU, KeepsTheTimeOfThreadsThatEnded)
{
    const auto before = processCPUSeconds(::getpid());
    ASSERT_TRUE(before);
    // Bounded by the thread's own CPU time, which grows while it spins.
    std::thread([] {
        for (const double start = threadCPUSeconds(); threadCPUSeconds() - start < 0.2;) { }
    }).join();
    const auto after = processCPUSeconds(::getpid());
    ASSERT_TRUE(after);
    EXPECT_GE(*after - *before, 0.2);
    // The same figure /proc/<pid>/stat gives in clock ticks.
    EXPECT_NEAR(*after, statCPUSeconds(), 3.0 / double(::sysconf(_SC_CLK_TCK)) + 0.01);
}

TEST(ProcessCPU, NoneForAProcessThatEnded)
{
    EXPECT_FALSE(processCPUSeconds(testing::support::endedProcessID()));
}

// The flushes a write makes, by the calls WriteFaults counts (files only: a folder's flush
// passes uncounted), and that every failed step leaves the old file whole.
struct KeptCase {
    Keeping keeping;
    int flushes;
};

class KeptWrite : public ::testing::TestWithParam<KeptCase> { };

TEST_P(KeptWrite, LeavesTheOldFileOrTheNewAndFlushesAsTheStoreDoes)
{
    TempDir folder;
    const auto path = folder / "content.xml";
    WriteFaults faults(folder.path());
    int flushes = 0;
    const int writes = testing::support::runOncePerWrite(faults,
        { [&] { std::ofstream(path) << "old"; },
            [&] {
                const bool kept = writeKept(path, std::string(100000, 'n'), GetParam().keeping);
                const std::string call = faults.failedCall();
                flushes += call.rfind("fsync ", 0) == 0 ? 1 : 0;
                return kept;
            },
            [&] {
                const auto text = fileContents(path);
                EXPECT_TRUE(text == "old" || text == std::string(100000, 'n')) << text.substr(0, 20);
            },
            [&] {
                EXPECT_EQ(fileContents(path), std::string(100000, 'n'));
                int items = 0;
                for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path()))
                    ++items;
                EXPECT_EQ(items, 1) << "a temporary file left beside it";
            } });
    EXPECT_GE(writes, 2);
    EXPECT_EQ(flushes, GetParam().flushes);
}

INSTANTIATE_TEST_SUITE_P(
    Keepings, KeptWrite, ::testing::Values(KeptCase { Keeping::Durable, 1 }, KeptCase { Keeping::Renamed, 0 }));

} // namespace
