#include "chromium_process.h"

#include <platform/browser/browser_error.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/json.h>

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

TEST(UserDataDir, StartsWithTheBrowsersOwnServicesOff)
{
    // With --no-first-run no initial preferences reach a new profile: ours are there before
    // the browser starts.
    testing::support::TempDir dir;
    auto made = makeUserDataDir(dir.path().string());
    ASSERT_TRUE(made);
    std::ifstream file(*made / "Default" / "Preferences");
    Json::Value preferences;
    ASSERT_TRUE(Json::Reader().parse(file, preferences)) << "no readable Default/Preferences";
    const struct {
        const char* group;
        const char* key;
        Json::Value value;
    } expected[] = {
        { "safebrowsing", "enabled", false },
        { "net", "network_prediction_options", 2 },
        { "browser", "enable_spellchecking", false },
        { "spellcheck", "use_spelling_service", false },
        { "spellcheck", "dictionaries", Json::Value(Json::arrayValue) },
        { "translate", "enabled", false },
        { "signin", "allowed", false },
        { "search", "suggest_enabled", false },
        { "alternate_error_pages", "enabled", false },
    };
    for (const auto& preference : expected)
        EXPECT_EQ(preferences[preference.group][preference.key], preference.value) << preference.group << "." << preference.key;
}

TEST(LaunchedBinary, StartsDebiansBrowserWithoutItsLauncherScript)
{
    // <prefix>/bin/chromium is the launcher script that exports the vendor's API key;
    // <prefix>/lib/chromium/chromium the browser itself.
    testing::support::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib" / "chromium");
    auto launcher = writeFile(dir / "bin" / "chromium", fs::perms::owner_all).string();
    EXPECT_EQ(platform::browser::launchedBinary(launcher), launcher) << "no browser binary beside the script";
    auto binary = dir / "lib" / "chromium" / "chromium";
    std::ofstream(binary, std::ios::binary) << "\x7f" "ELF\x02\x01";
    fs::permissions(binary, fs::perms::owner_all);
    EXPECT_EQ(platform::browser::launchedBinary(launcher), binary.string());
    EXPECT_EQ(platform::browser::launchedBinary(binary.string()), binary.string()) << "a binary is started as it is";
    auto wrapper = writeFile(dir / "bin" / "my-wrapper", fs::perms::owner_all).string();
    EXPECT_EQ(platform::browser::launchedBinary(wrapper), wrapper) << "any other script is the user's choice";
}

TEST(ChromiumEnvironment, LeavesOutTheGoogleKeysOnly)
{
    const char* environment[] = { "HOME=/home/me", "GOOGLE_API_KEY=AIza-key", "GOOGLE_DEFAULT_CLIENT_ID=1.apps", "DISPLAY=:1",
        "GOOGLE_DEFAULT_CLIENT_SECRET=secret", "GOOGLE_CLIENT_ID_MAIN=2.apps", "GOOGLE_CLIENT_SECRET_MAIN=s", "XGOOGLE_API_KEY=kept",
        nullptr };
    EXPECT_EQ(platform::browser::chromiumEnvironment(const_cast<char* const*>(environment)),
        (std::vector<std::string> { "HOME=/home/me", "DISPLAY=:1", "XGOOGLE_API_KEY=kept" }));
}

TEST(ChromiumProcess, StartsWithTheEnvironmentItIsGiven)
{
    testing::support::TempDir dir;
    auto out = dir / "environment";
    auto process = platform::browser::ChromiumProcess::spawn({ "/bin/sh", "-c", "env > " + out.string() }, std::vector<std::string> { "ONLY=this" });
    ASSERT_TRUE(process.hasValue());
    ASSERT_TRUE((*process)->waitForExit(platform::dispatch::seconds(10)));
    std::ifstream file(out);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ONLY=this"), std::string::npos) << text;
    EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
}

} // namespace
