#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::WriteFaults;
namespace pf = platform::foundation;

namespace {

// The injector itself: files made through streams fail where they are made, and a killed run
// whose process is not killed fails its test instead of passing as one with fewer writes.
TEST(WriteFaultsInjector, StreamsFailWhereTheyAreMade)
{
    testing::support::TempDir temp;
    WriteFaults faults(temp.path());
    faults.failWrite(1);
    std::ofstream made(temp.path() / "made.txt");
    EXPECT_FALSE(made.is_open());
    EXPECT_TRUE(faults.failed());
    EXPECT_EQ(faults.failedCall().rfind("fopen ", 0), 0u) << faults.failedCall();
    faults.failWrite(1);
    errno = 0;
    EXPECT_EQ(std::fopen((temp.path() / "appended.txt").c_str(), "a"), nullptr);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(pf::fileExists(temp.path() / "appended.txt"));
}

TEST(WriteFaultsInjector, AKilledRunThatIsNotKilledFails)
{
    auto child = testing::support::killedRunFolder();
    testing::support::TempDir temp;
    WriteFaults faults(child.value_or(temp.path()));
    auto folder = faults.folder() / "made";
    // One write, a folder's making; in its own process the run fails before it comes.
    FaultCase failsAlone { [folder] { (void)pf::removeItem(folder); },
        [folder, alone = child.has_value()] { return !alone && pf::createDirectory(folder, false).hasValue(); }, [] {}, {} };
    EXPECT_NONFATAL_FAILURE(runKilledOncePerWrite(faults, failsAlone), "did not die at its write 1");
}

// A folder's flush passes uncounted unless asked for; counted, it is a write like any other,
// recorded in its place among the calls and failed with EIO when chosen.
TEST(WriteFaultsInjector, CountsAFoldersFlushWhenAsked)
{
    testing::support::TempDir temp;
    WriteFaults faults(temp.path());
    auto flushFolder = [&] {
        const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        errno = 0;
        const int flushed = ::fsync(folder);
        const int error = errno;
        ::close(folder);
        return flushed == 0 ? 0 : error;
    };
    faults.failWrite(1);
    EXPECT_EQ(flushFolder(), 0);
    EXPECT_EQ(faults.writes(), 0);
    faults.setCountsFolderFlushes(true);
    faults.failWrite(1);
    EXPECT_EQ(flushFolder(), EIO);
    EXPECT_EQ(faults.failedCall(), "fsync " + faults.folder().string());

    faults.setRecordsCalls(true);
    faults.failWrite(0);
    ASSERT_TRUE(pf::writeFileAtomically(temp.path() / "a.json", std::string_view("{}")));
    const auto calls = faults.calls();
    EXPECT_EQ(faults.writes(), 4);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].rfind("mkostemp ", 0), 0u) << calls[0];
    EXPECT_EQ(calls[3].rfind("rename ", 0), 0u) << calls[3];
    EXPECT_TRUE(calls[3].ends_with(" " + (faults.folder() / "a.json").string())) << calls[3];
    EXPECT_EQ(calls[4], "fsync " + faults.folder().string());
}

} // namespace
