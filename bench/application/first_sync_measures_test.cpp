#include "first_sync_measures.h"

#include <platform/foundation/files.h>
#include <testing/support/ended_process.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using first_sync::ArrivedFile;
using first_sync::Clock;
using first_sync::Keeping;
using first_sync::bootClockSeconds;
using first_sync::processCPUSeconds;
using first_sync::processStartSeconds;
using first_sync::StoreProbe;
using first_sync::wholeKevraTimes;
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

// A child made between two readings of the boot clock started between them, to the clock
// tick, whatever its command name holds: one like "a) 1 2 (" would move the fields of a read
// that counted from the first parenthesis.
class ProcessStart : public ::testing::TestWithParam<const char*> { };

TEST_P(ProcessStart, IsWhenTheProcessWasMade)
{
    const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
    // Some time on the boot clock first, so that a start read as zero cannot pass.
    ASSERT_GT(bootClockSeconds(), 1.0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const double before = bootClockSeconds();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, GetParam());
        const char named = 1;
        (void)!::write(ready[1], &named, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    char named = 0;
    ASSERT_EQ(::read(ready[0], &named, 1), 1);
    const double after = bootClockSeconds();
    const auto started = processStartSeconds(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(started);
    EXPECT_GE(*started, before - tick);
    EXPECT_LE(*started, after + tick);
}

INSTANTIATE_TEST_SUITE_P(Names, ProcessStart, ::testing::Values("plain", "a) 1 2 3 ("));

TEST(ProcessStart, NoneForAProcessThatEnded)
{
    EXPECT_FALSE(processStartSeconds(testing::support::endedProcessID()));
}

// The flushes a write makes, the file's and its folder's, by the calls WriteFaults counts, and
// that every failed step leaves the old file whole.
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
    faults.setCountsFolderFlushes(true);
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
    Keepings, KeptWrite, ::testing::Values(KeptCase { Keeping::Durable, 2 }, KeptCase { Keeping::Renamed, 0 }));

// The calls a writer makes under `folder` for one new file and then its replacement, the
// folder's path and the temporary files' random endings taken out.
std::vector<std::string> callsOf(
    const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& write)
{
    std::filesystem::create_directories(folder);
    WriteFaults faults(folder);
    faults.setCountsFolderFlushes(true);
    faults.setRecordsCalls(true);
    EXPECT_TRUE(write(folder / "content.xml"));
    EXPECT_TRUE(write(folder / "content.xml"));
    std::vector<std::string> calls;
    const std::regex temporary("\\.content\\.xml\\.[A-Za-z0-9]{6}");
    for (std::string call : faults.calls()) {
        for (std::size_t at; (at = call.find(faults.folder().string())) != std::string::npos;)
            call.replace(at, faults.folder().string().size(), "<folder>");
        calls.push_back(std::regex_replace(call, temporary, ".content.xml.<random>"));
    }
    return calls;
}

// The reference's kept write makes the store's calls, one for one: the durable one those of
// platform/foundation's writeFileAtomically (temporary file, its writes, its flush, the rename,
// the folder's flush), the renamed one the same without the flushes.
TEST(KeptWrite, MakesTheStoresCallsOneForOne)
{
    TempDir folder;
    const std::string bytes(100000, 'n');
    const auto store = callsOf(folder / "store", [&](const std::filesystem::path& path) {
        return platform::foundation::writeFileAtomically(path, std::string_view(bytes)).hasValue();
    });
    ASSERT_EQ(store,
        (std::vector<std::string> { "mkostemp <folder>/.content.xml.<random>", "write <folder>/.content.xml.<random>",
            "fsync <folder>/.content.xml.<random>", "rename <folder>/.content.xml.<random> <folder>/content.xml",
            "fsync <folder>", "mkostemp <folder>/.content.xml.<random>", "write <folder>/.content.xml.<random>",
            "fsync <folder>/.content.xml.<random>", "rename <folder>/.content.xml.<random> <folder>/content.xml",
            "fsync <folder>" }))
        << "the store writes otherwise: the reference must follow it";
    EXPECT_EQ(callsOf(folder / "durable",
                  [&](const std::filesystem::path& path) { return writeKept(path, bytes, Keeping::Durable); }),
        store);
    std::vector<std::string> unflushed;
    for (const auto& call : store)
        if (call.rfind("fsync ", 0) != 0)
            unflushed.push_back(call);
    EXPECT_EQ(callsOf(folder / "renamed",
                  [&](const std::filesystem::path& path) { return writeKept(path, bytes, Keeping::Renamed); }),
        unflushed);
}

// The files of one kevra as the store lays it out, in the order the sync writes them.
std::vector<std::string> kevraFiles(const std::string& kevra)
{
    return { kevra + "/kevra/repos/ab/101", kevra + "/kevra/preview_0.png", kevra + "/kevra/preview_1.png",
        kevra + "/kevra/preview_2.png", kevra + "/kevra/preview_3.png", kevra + "/kevra/content.xml",
        kevra + "/kevra/descriptor.json" };
}

// Arrivals one second apart, in the order given, under a library root.
std::vector<ArrivedFile> arrivals(const std::vector<std::string>& paths, int documentMedia = 1)
{
    std::vector<ArrivedFile> files;
    const auto start = Clock::time_point();
    for (const auto& path : paths)
        files.push_back({ "/home/u/.local/share/library/" + path, start + std::chrono::seconds(files.size() + 1),
            path.ends_with("content.xml") ? documentMedia : -1 });
    return files;
}

Clock::time_point second(int n)
{
    return Clock::time_point() + std::chrono::seconds(n);
}

TEST(WholeKevras, EachWhenItsLastFileArrived)
{
    // One kevra: whole at its seventh file, the descriptor.
    EXPECT_EQ(wholeKevraTimes(arrivals(kevraFiles("a"))), std::vector<Clock::time_point> { second(7) });
    // Two interleaved, the one begun second ending first: the first whole is the one whose last
    // file came first, and the second whole is the other, at its own last file.
    auto a = kevraFiles("a"), b = kevraFiles("b");
    std::vector<std::string> both;
    for (std::size_t i = 0; i < a.size(); ++i) {
        both.push_back(b[i]);
        if (i + 1 < a.size())
            both.push_back(a[i]);
    }
    both.push_back(a.back());
    EXPECT_EQ(wholeKevraTimes(arrivals(both)), (std::vector<Clock::time_point> { second(13), second(14) }));
    // A file that arrives again, and the writers' temporary files, are not more files.
    EXPECT_EQ(wholeKevraTimes(arrivals({ "a/kevra/repos/ab/101", "a/kevra/preview_0.png", "a/kevra/preview_0.png",
                  "a/kevra/preview_2.png", "a/kevra/.preview_1.png.Xy12ab", "a/kevra/preview_3.png",
                  "a/kevra/content.xml", "a/kevra/descriptor.json" })),
        std::vector<Clock::time_point> {});
}

TEST(WholeKevras, NotWithOneFileMissing)
{
    const auto all = kevraFiles("a");
    for (std::size_t missing = 0; missing < all.size(); ++missing) {
        auto files = all;
        files.erase(files.begin() + std::ptrdiff_t(missing));
        EXPECT_TRUE(wholeKevraTimes(arrivals(files)).empty()) << "whole without " << all[missing];
    }
    // A document naming two media: whole only with the second.
    EXPECT_TRUE(wholeKevraTimes(arrivals(all, 2)).empty());
    auto withBoth = all;
    withBoth.push_back("a/kevra/repos/cd/102");
    EXPECT_EQ(wholeKevraTimes(arrivals(withBoth, 2)), std::vector<Clock::time_point> { second(8) });
    // Files elsewhere (the thumbnails' cache, a folder not named "kevra") are no kevra's.
    EXPECT_TRUE(
        wholeKevraTimes(arrivals({ "thumbnails/a.png", "a/other/content.xml", "a/kevra/x/preview_0.png" })).empty());
}

// Waits (at most a minute, so that a broken probe fails instead of hanging) until `count`
// files have arrived.
bool arrivedCount(const StoreProbe& probe, std::size_t count)
{
    return probe.waitForArrivals(count, Clock::now() + std::chrono::minutes(1));
}

std::vector<std::filesystem::path> arrivedPaths(const StoreProbe& probe)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& file : probe.arrived())
        paths.push_back(file.path);
    return paths;
}

// Files put in place in a known order, in folders made after the probe started, through a
// rename, a plain stream and a move from outside, are seen in that order, each as it was put
// in place: the file written twice is seen twice, which a look at the folder now and then
// would see once, and each is seen before the next is written.
TEST(StoreProbe, SeesEachFileAsItIsPutInPlace)
{
    TempDir root, outside;
    StoreProbe probe(root.path());
    ASSERT_TRUE(probe.watching());
    const auto kevra = root / "k1" / "kevra";
    std::filesystem::create_directories(kevra / "repos" / "ab");
    std::vector<std::filesystem::path> order;
    std::vector<Clock::time_point> written;
    auto put = [&](const std::filesystem::path& path, const std::function<void()>& write) {
        written.push_back(Clock::now());
        write();
        order.push_back(path);
        ASSERT_TRUE(arrivedCount(probe, order.size())) << path;
    };
    put(kevra / "repos" / "ab" / "101",
        [&] { ASSERT_TRUE(writeKept(kevra / "repos" / "ab" / "101", "picture", Keeping::Durable)); });
    put(kevra / "preview_0.png", [&] { std::ofstream(kevra / "preview_0.png") << "preview"; });
    put(kevra / "preview_1.png", [&] {
        std::ofstream(outside / "moved.png") << "preview";
        std::filesystem::rename(outside / "moved.png", kevra / "preview_1.png");
    });
    put(kevra / "preview_0.png", [&] { ASSERT_TRUE(writeKept(kevra / "preview_0.png", "again", Keeping::Renamed)); });
    EXPECT_EQ(arrivedPaths(probe), order);
    const auto files = probe.arrived();
    ASSERT_EQ(files.size(), written.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_GE(files[i].at, written[i]) << files[i].path;
        if (i + 1 < files.size()) {
            EXPECT_LT(files[i].at, written[i + 1]) << files[i].path << " seen only after the next was written";
        }
    }
}

// A folder that arrives with files in it (made and filled before the probe's watch on it could
// be set, or moved in whole) has them seen, once each, and is watched from then on.
TEST(StoreProbe, SeesWhatAFolderHeldWhenItArrived)
{
    TempDir root, outside;
    StoreProbe probe(root.path());
    const auto tree = outside / "k2" / "kevra";
    std::filesystem::create_directories(tree / "repos" / "cd");
    std::ofstream(tree / "repos" / "cd" / "102") << "picture";
    std::ofstream(tree / "content.xml") << "<zuikevra><resource><id>102</id></resource></zuikevra>";
    std::filesystem::rename(outside / "k2", root / "k2");
    ASSERT_TRUE(arrivedCount(probe, 2));
    std::ofstream(root / "k2" / "kevra" / "repos" / "cd" / "103") << "later";
    ASSERT_TRUE(arrivedCount(probe, 3));
    const auto files = probe.arrived();
    ASSERT_EQ(files.size(), 3u);
    std::set<std::filesystem::path> first { files[0].path, files[1].path };
    EXPECT_EQ(first,
        (std::set<std::filesystem::path> {
            root / "k2" / "kevra" / "repos" / "cd" / "102", root / "k2" / "kevra" / "content.xml" }));
    EXPECT_EQ(files[2].path, root / "k2" / "kevra" / "repos" / "cd" / "103");
    for (const auto& file : files)
        EXPECT_EQ(file.documentMedia, file.path.filename() == "content.xml" ? 1 : -1) << file.path;
}

// Two kevras stored as the store stores them, the second begun later and ended first: the
// probe's first whole kevra is the second, at the arrival of its descriptor, and the first is
// whole at its own descriptor; a third missing a preview is not whole.
TEST(StoreProbe, TellsWhenEachKevraIsWhole)
{
    TempDir root;
    StoreProbe probe(root.path());
    auto store = [&](const std::string& relative) {
        const auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        const std::string bytes
            = path.filename() == "content.xml" ? "<zuikevra><resource><id>1</id></resource></zuikevra>" : "bytes";
        ASSERT_TRUE(writeKept(path, bytes, Keeping::Durable)) << relative;
    };
    auto a = kevraFiles("a"), b = kevraFiles("b"), c = kevraFiles("c");
    c.erase(c.begin() + 2);
    std::vector<std::string> order { a[0], a[1], a[2] };
    order.insert(order.end(), b.begin(), b.end());
    order.insert(order.end(), a.begin() + 3, a.end());
    order.insert(order.end(), c.begin(), c.end());
    for (const auto& file : order)
        store(file);
    ASSERT_TRUE(arrivedCount(probe, order.size()));
    const auto files = probe.arrived();
    auto arrivalOf = [&](const std::string& relative) {
        for (const auto& file : files)
            if (file.path == root / relative)
                return file.at;
        return Clock::time_point();
    };
    EXPECT_EQ(probe.wholeKevras(), (std::vector<Clock::time_point> { arrivalOf(b.back()), arrivalOf(a.back()) }));
}

} // namespace
