#include "chromium_process.h"

#include <platform/browser/browser_error.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::browser::findChromium;
using platform::browser::makeUserDataDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const std::string* value) : m_name(name)
    {
        if (auto old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

fs::path writeFile(const fs::path& path, fs::perms perms)
{
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
    return path;
}

mode_t modeOf(const fs::path& path)
{
    struct stat info;
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(ChromiumProcess, KeepsNoneOfTheProgramsOtherDescriptors)
{
    // A pipe opened without close-on-exec while the browser starts (libdbus's to its bus
    // launcher, as the display opens): its reader must see the end once the writer closes it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    auto process = platform::browser::ChromiumProcess::spawn({ "/bin/sleep", "30" });
    ASSERT_TRUE(process.hasValue());
    ::close(ends[1]);
    pollfd reader { ends[0], POLLIN, 0 };
    const int ready = ::poll(&reader, 1, 0);
    ::close(ends[0]);
    (*process)->terminate(platform::dispatch::seconds(0));
    EXPECT_EQ(ready, 1) << "the browser holds the pipe's writing end";
    EXPECT_TRUE(reader.revents & POLLHUP);
}

TEST(FindChromium, TakesTheSettingBeforePath)
{
    testing::support::TempDir dir;
    auto browser = writeFile(dir / "my-browser", fs::perms::owner_all).string();
    ScopedEnvironment setting("KEVRA_CHROMIUM", &browser);
    auto found = findChromium("");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, browser);
    auto configured = writeFile(dir / "configured", fs::perms::owner_all).string();
    EXPECT_EQ(*findChromium(configured), configured) << "the application's own setting wins";
}

TEST(FindChromium, LooksForTheNameOnPath)
{
    testing::support::TempDir dir;
    fs::create_directory(dir / "bin");
    auto browser = writeFile(dir / "bin" / "chromium", fs::perms::owner_all).string();
    writeFile(dir / "chromium", fs::perms::owner_read);
    std::string path = (dir / "missing").string() + ":" + dir.path().string() + ":" + (dir / "bin").string();
    ScopedEnvironment pathVariable("PATH", &path);
    ScopedEnvironment setting("KEVRA_CHROMIUM", nullptr);
    auto found = findChromium("");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, browser) << "a file that cannot be run is passed over";
}

TEST(FindChromium, ReportsAMissingOrUnrunnableBrowser)
{
    testing::support::TempDir dir;
    auto notRunnable = writeFile(dir / "browser", fs::perms::owner_read).string();
    std::string empty = dir.path().string();
    ScopedEnvironment pathVariable("PATH", &empty);
    ScopedEnvironment setting("KEVRA_CHROMIUM", nullptr);
    auto missing = findChromium("");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().matches(platform::browser::kBrowserErrorDomain, platform::browser::BrowserLaunchFailed));
    EXPECT_FALSE(findChromium(notRunnable));
}

TEST(UserDataDir, IsAFreshPrivateFolderUnderTheCache)
{
    testing::support::TempDir dir;
    std::string cache = dir.path().string();
    ScopedEnvironment xdg("XDG_CACHE_HOME", &cache);
    fs::create_directory(dir / "kevra");
    fs::permissions(dir / "kevra", fs::perms::all);
    auto first = makeUserDataDir("");
    auto second = makeUserDataDir("");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), dir / "kevra");
    EXPECT_EQ(modeOf(*first), 0700u);
    EXPECT_EQ(modeOf(dir / "kevra"), 0700u) << "an open application cache folder is made private";
}

TEST(UserDataDir, FallsBackToTheHomeCacheAndRefusesALinkedFolder)
{
    testing::support::TempDir dir;
    std::string home = dir.path().string();
    std::string relative = "relative/cache";
    ScopedEnvironment homeVariable("HOME", &home);
    ScopedEnvironment xdg("XDG_CACHE_HOME", &relative);
    auto made = makeUserDataDir("");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent_path(), dir / ".cache" / "kevra");

    fs::create_directory(dir / "elsewhere");
    fs::create_directory(dir / "root");
    fs::create_directory_symlink(dir / "elsewhere", dir / "root" / "kevra");
    EXPECT_FALSE(makeUserDataDir((dir / "root").string()));
}

TEST(UserDataDir, RemovesOnlyTheProfilesOfProcessesThatAreGone)
{
    testing::support::TempDir dir;
    std::string cache = dir.path().string();
    ScopedEnvironment xdg("XDG_CACHE_HOME", &cache);
    auto kept = makeUserDataDir("");
    ASSERT_TRUE(kept);
    std::ifstream mark(*kept / "kevra-owner");
    long markedPid = 0;
    mark >> markedPid;
    EXPECT_EQ(markedPid, ::getpid()) << "a new folder names its maker";

    // A child that has ended and been reaped: its id names no process.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto folder = dir / "kevra";
    auto profile = [&](const std::string& name, const std::string& owner) {
        fs::create_directory(folder / name);
        std::ofstream(folder / name / "Cookies") << "secret";
        if (!owner.empty())
            std::ofstream(folder / name / "kevra-owner") << owner;
        return folder / name;
    };
    auto crashed = profile("browser-crashd", std::to_string(child) + " 12345\n");
    auto reused = profile("browser-reused", std::to_string(::getpid()) + " 1\n"); // our id, another start time
    auto unmarked = profile("browser-unmark", "");
    auto notOurs = profile("downloads", std::to_string(child) + " 12345\n");

    auto next = makeUserDataDir("");
    ASSERT_TRUE(next);
    EXPECT_TRUE(fs::exists(*kept)) << "in use by this process";
    EXPECT_TRUE(fs::exists(*next));
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_TRUE(fs::exists(unmarked)) << "a folder being made has no mark yet";
    EXPECT_TRUE(fs::exists(notOurs));
}

} // namespace
