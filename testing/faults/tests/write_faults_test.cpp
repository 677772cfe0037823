#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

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

} // namespace
