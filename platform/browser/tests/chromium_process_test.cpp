/*
 * Exercises finding, configuring and starting a Chromium browser, together with the profile
 * folders it runs in. The tests use real temporary directories, small shell scripts as browsers
 * and real child processes, and steer the lookups through environment variables held by scoped
 * guards. The last test joins the steps in the order a launch needs them: find the program, derive
 * its launch settings, build the command line, filter the environment, spawn, and read what the
 * started wrapper recorded. Environment variables are shared by the whole process, so these tests
 * must not run on parallel threads.
 */
#include "chromium_process.h"

#include <platform/browser/browser_error.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

// The process environment as POSIX exposes it, a null-terminated array. The last test passes it
// through the filter, so variables set by the guards are in it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::browser::findChromium;
using platform::browser::makeUserDataDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const std::string* value) : m_name(name)
    {
        // The old value is copied before the variable changes, because setenv may overwrite or
        // invalidate the text getenv returned.
        if (auto old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::setenv(name, "", 1);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::setenv(m_name, "", 1);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard. The tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

fs::path writeFile(const fs::path& path, fs::perms perms)
{
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the permissions change. Narrowing to owner_read first could block the write.
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
    return path;
}

mode_t modeOf(const fs::path& path)
{
    struct stat info;
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits, leaving the nine permission bits to compare with values
    // such as 0700.
    return info.st_mode & 0777;
}

TEST(ChromiumProcess, KeepsNoneOfTheProgramsOtherDescriptors)
{
    // A pipe opened without close-on-exec while the browser starts (libdbus's to its bus
    // launcher, as the display opens): its reader must see the end once the writer closes it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Both pipe ends are open at this point, so a spawn that let descriptors through would give
    // the child a copy of the writing end. The 30 second sleep keeps the child alive well past the
    // check.
    auto process = platform::browser::ChromiumProcess::spawn({ "/bin/sleep", "30" });
    ASSERT_TRUE(process.hasValue());
    ::close(ends[1]);
    pollfd reader { ends[0], POLLIN, 0 };
    // Polled without waiting, and before the child is terminated: its exit would close any
    // inherited copy and hide the leak. With no writer left poll returns 1 and sets POLLHUP; with
    // a copy still open in the child it would return 0.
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
    // The environment variable still names the first browser here, so this shows the argument
    // outranking it.
    EXPECT_EQ(*findChromium(configured), configured) << "the application's own setting wins";
}

TEST(FindChromium, LooksForTheNameOnPath)
{
    testing::support::TempDir dir;
    fs::create_directory(dir / "bin");
    auto browser = writeFile(dir / "bin" / "chromium", fs::perms::owner_all).string();
    writeFile(dir / "chromium", fs::perms::owner_read);
    // The order matters: a directory that does not exist, then one whose chromium is only
    // readable, then one with a runnable chromium. The search has to get past the first two to
    // reach the expected result.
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
    // This directory holds a file called browser but none called chromium, so the PATH search
    // finds nothing.
    std::string empty = dir.path().string();
    ScopedEnvironment pathVariable("PATH", &empty);
    ScopedEnvironment setting("KEVRA_CHROMIUM", nullptr);
    auto missing = findChromium("");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().matches(platform::browser::kBrowserErrorDomain, platform::browser::BrowserLaunchFailed));
    // A path given explicitly is checked as well: it fails when the file cannot be run, instead of
    // being handed back.
    EXPECT_FALSE(findChromium(notRunnable));
}

TEST(UserDataDir, IsAFreshPrivateFolderUnderTheCache)
{
    testing::support::TempDir dir;
    std::string cache = dir.path().string();
    ScopedEnvironment xdg("XDG_CACHE_HOME", &cache);
    fs::create_directory(dir / "kevra");
    // The folder exists beforehand with mode 0777, so the 0700 expected below can only come from
    // makeUserDataDir tightening it.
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
    // The XDG base directory rules call for absolute paths, so a relative value is ignored and the
    // folder lands under HOME in .cache/kevra.
    std::string relative = "relative/cache";
    ScopedEnvironment homeVariable("HOME", &home);
    ScopedEnvironment xdg("XDG_CACHE_HOME", &relative);
    auto made = makeUserDataDir("");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent_path(), dir / ".cache" / "kevra");

    fs::create_directory(dir / "elsewhere");
    fs::create_directory(dir / "root");
    // The link sits exactly where the application folder would go. Following it would put profiles
    // in a place someone else chose, so the call has to fail even though the target is an ordinary
    // directory.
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
    // Zero is never the id of this process, so a missing or unreadable mark fails the comparison.
    long markedPid = 0;
    mark >> markedPid;
    EXPECT_EQ(markedPid, ::getpid()) << "a new folder names its maker";

    // A child that has ended and been reaped: its id names no process.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream flushing the child inherited from the test program,
    // which would otherwise run a second time.
    if (child == 0)
        ::_exit(0);
    // Until it is reaped, an ended child remains as a zombie and its id still names a process, so
    // the wait must come before the id is used as a dead owner.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto folder = dir / "kevra";
    // Builds a profile folder with some content, so removal has to be recursive. An empty owner
    // leaves out the mark file.
    auto profile = [&](const std::string& name, const std::string& owner) {
        fs::create_directory(folder / name);
        std::ofstream(folder / name / "Cookies") << "secret";
        if (!owner.empty())
            std::ofstream(folder / name / "kevra-owner") << owner;
        return folder / name;
    };
    // The mark holds a process id followed by a start time. Both are needed: the next folder
    // carries a live id, and only its start time of 1 shows that the owner is gone.
    auto crashed = profile("browser-crashd", std::to_string(child) + " 12345\n");
    auto reused = profile("browser-reused", std::to_string(::getpid()) + " 1\n"); // our id, another start time
    auto unmarked = profile("browser-unmark", "");
    // Has the same dead owner as the crashed profile and differs only in its name, which is what
    // protects it from removal.
    auto notOurs = profile("downloads", std::to_string(child) + " 12345\n");

    // Stale folders are cleared as part of making a new one, so all four must be in place before
    // this call.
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
    // A missing preference reads as JSON null, which is not equal to false, 2 or an empty array.
    // Each setting must therefore be written out explicitly; a browser default is not enough.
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
    // Asked before lib/chromium/chromium exists, so the script itself is the only answer. The same
    // question gets the binary once that file is there.
    EXPECT_EQ(platform::browser::launchedBinary(launcher), launcher) << "no browser binary beside the script";
    auto binary = dir / "lib" / "chromium" / "chromium";
    // The literal is split because E is a hexadecimal digit: written as one string, the escape
    // would swallow it. The result starts with the four ELF magic bytes, which set a binary apart
    // from a script.
    std::ofstream(binary, std::ios::binary) << "\x7f" "ELF\x02\x01";
    fs::permissions(binary, fs::perms::owner_all);
    EXPECT_EQ(platform::browser::launchedBinary(launcher), binary.string());
    EXPECT_EQ(platform::browser::launchedBinary(binary.string()), binary.string()) << "a binary is started as it is";
    auto wrapper = writeFile(dir / "bin" / "my-wrapper", fs::perms::owner_all).string();
    EXPECT_EQ(platform::browser::launchedBinary(wrapper), wrapper) << "any other script is the user's choice";
}

TEST(ChromiumEnvironment, LeavesOutTheGoogleKeysOnly)
{
    // The last entry contains a key's name but does not start with it, so matching must be
    // anchored at the start of the variable name. The trailing null ends the array.
    const char* environment[] = { "HOME=/home/me", "GOOGLE_API_KEY=AIza-key", "GOOGLE_DEFAULT_CLIENT_ID=1.apps", "DISPLAY=:1",
        "GOOGLE_DEFAULT_CLIENT_SECRET=secret", "GOOGLE_CLIENT_ID_MAIN=2.apps", "GOOGLE_CLIENT_SECRET_MAIN=s", "XGOOGLE_API_KEY=kept",
        nullptr };
    // Vector equality also checks order, so the remaining variables must keep their original
    // sequence.
    EXPECT_EQ(platform::browser::chromiumEnvironment(const_cast<char* const*>(environment)),
        (std::vector<std::string> { "HOME=/home/me", "DISPLAY=:1", "XGOOGLE_API_KEY=kept" }));
}

TEST(ChromiumProcess, StartsWithTheEnvironmentItIsGiven)
{
    testing::support::TempDir dir;
    auto out = dir / "environment";
    // The given list replaces the inherited environment instead of adding to it, which is why HOME
    // must be absent from the output.
    auto process = platform::browser::ChromiumProcess::spawn({ "/bin/sh", "-c", "env > " + out.string() }, std::vector<std::string> { "ONLY=this" });
    ASSERT_TRUE(process.hasValue());
    // The output file is complete only once the shell has exited, so the wait comes before the
    // read.
    ASSERT_TRUE((*process)->waitForExit(platform::dispatch::seconds(10)));
    std::ifstream file(out);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ONLY=this"), std::string::npos) << text;
    EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
}

} // namespace

namespace {

// A Chromium of the system layout under `prefix`: the launcher `bin/chromium` (here a wrapper
// of the test's own that writes down its arguments and environment), the browser behind it
// `lib/chromium/chromium`, and the launcher's settings folder `etc/chromium.d` with an
// administrator's proxy, the API keys file, and what the launcher skips.
struct SystemLayoutChromium {
    explicit SystemLayoutChromium(const fs::path& prefix)
        : launcher(prefix / "bin" / "chromium")
        , browser(prefix / "lib" / "chromium" / "chromium")
        , etc(prefix / "etc")
        , record(prefix / "started")
    {
        // An output stream does not create missing directories, so these come before any file is
        // written.
        fs::create_directories(launcher.parent_path());
        fs::create_directories(browser.parent_path());
        fs::create_directories(etc / "chromium.d");
        // The wrapper writes each argument on a line of its own, then its environment, to the
        // record file. Tests can then search for a switch followed by a newline and know it
        // arrived as one whole argument.
        std::ofstream(launcher) << "#!/bin/sh\n{ printf '%s\\n' \"$@\"; env; } > '" << record.string() << "'\n";
        fs::permissions(launcher, fs::perms::owner_all);
        std::ofstream(browser, std::ios::binary) << "\x7f" "ELF\x02\x01";
        fs::permissions(browser, fs::perms::owner_all);
        const auto settings = etc / "chromium.d";
        std::ofstream(settings / "README") << "Any files placed in this directory will be sourced.\n";
        // Plants a key both as a variable and inside a switch, so reading this file at all would
        // show up in the flags.
        std::ofstream(settings / "apikeys") << "export GOOGLE_API_KEY=\"AIza-from-the-keys-file\"\n"
                                               "export CHROMIUM_FLAGS=\"$CHROMIUM_FLAGS --keys-file-flag=AIza-from-the-keys-file\"\n";
        std::ofstream(settings / "default-flags") << "# defaults\nexport CHROMIUM_FLAGS=\"$CHROMIUM_FLAGS --enable-gpu-rasterization\"\n";
        // Mixes what should be taken with what should not: a client id, an assignment without
        // export, a proxy switch to keep, and a profile location that must lose to the
        // application's own.
        std::ofstream(settings / "proxy") << "export GOOGLE_DEFAULT_CLIENT_ID=\"AIza-client\"\n"
                                             "CHROMIUM_FLAGS=\"$CHROMIUM_FLAGS --proxy-server=http://127.0.0.1:3128 --user-data-dir=/elsewhere\"\n";
        std::ofstream(settings / "proxy.dpkg-old") << "export CHROMIUM_FLAGS=\"$CHROMIUM_FLAGS --from-a-leftover\"\n";
    }
    fs::path launcher, browser, etc, record;
};

// The keys planted in the settings files and in the session all start with this text, so one
// search finds any of them.
bool hasKey(const std::string& text) { return text.find("AIza") != std::string::npos; }

} // namespace

TEST(LauncherSettings, GiveTheirSwitchesWithoutTheKeysFileOrWhatTheLauncherSkips)
{
    testing::support::TempDir dir;
    SystemLayoutChromium chromium(dir.path());
    EXPECT_EQ(platform::browser::launcherSettingsFolder(chromium.launcher.string(), chromium.etc), chromium.etc / "chromium.d");
    const std::string key = "AIza-from-the-session";
    ScopedEnvironment sessionKey("GOOGLE_API_KEY", &key);
    auto flags = platform::browser::launcherFlags(chromium.etc / "chromium.d");
    // Switches come out in file name order, default-flags before proxy. The profile switch is
    // still present at this stage; it is overridden when the command line is built.
    EXPECT_EQ(flags, (std::vector<std::string> { "--enable-gpu-rasterization", "--proxy-server=http://127.0.0.1:3128", "--user-data-dir=/elsewhere" }));
    // A system without the settings folder is an ordinary case and gives no switches.
    EXPECT_TRUE(platform::browser::launcherFlags(dir / "missing.d").empty());
}

TEST(ChromiumLaunch, StartsANamedWrapperAsNamedWithTheConfiguredSwitchesAndNoKey)
{
    testing::support::TempDir dir;
    SystemLayoutChromium chromium(dir.path());
    struct Case {
        const char* name;
        bool named;
        fs::path program;
    };
    // The same launcher path goes in both times and only the named flag differs. A wrapper the
    // user named is started itself, while one found on PATH gives way to the browser binary behind
    // it. Both keep the configured switches.
    const Case cases[] = {
        { "named by the user", true, chromium.launcher },
        { "found on PATH", false, chromium.browser },
    };
    for (const auto& c : cases) {
        auto launch = platform::browser::chromiumLaunch(chromium.launcher.string(), c.named, chromium.etc);
        EXPECT_EQ(launch.program, c.program.string()) << c.name;
        EXPECT_NE(std::find(launch.flags.begin(), launch.flags.end(), "--proxy-server=http://127.0.0.1:3128"), launch.flags.end()) << c.name;
    }

    // As the backend starts it: named through KEVRA_CHROMIUM, with a key in the session.
    const std::string named = chromium.launcher.string(), key = "AIza-from-the-session";
    ScopedEnvironment setting("KEVRA_CHROMIUM", &named);
    ScopedEnvironment sessionKey("GOOGLE_API_KEY", &key);
    auto binary = findChromium("");
    ASSERT_TRUE(binary.hasValue());
    ASSERT_TRUE(platform::browser::chromiumNamed(""));
    auto launch = platform::browser::chromiumLaunch(*binary, platform::browser::chromiumNamed(""), chromium.etc);
    auto processed = platform::browser::CefCommandLine::CreateCommandLine();
    auto commandLine = platform::browser::chromiumCommandLine(launch.program, *processed, dir / "profile", false, launch.flags);
    EXPECT_EQ(commandLine->GetSwitchValue("user-data-dir").utf8(), (dir / "profile").string()) << "the settings may not move the profile";
    std::vector<platform::browser::CefString> argv;
    commandLine->GetArgv(argv);
    std::vector<std::string> args(argv.begin(), argv.end());
    // The session key set above is in environ, and the wrapper records its whole environment, so
    // without this filter the final key check would fail.
    auto process = platform::browser::ChromiumProcess::spawn(args, platform::browser::chromiumEnvironment(environ));
    ASSERT_TRUE(process.hasValue());
    ASSERT_TRUE((*process)->waitForExit(platform::dispatch::seconds(30)));
    std::ifstream file(chromium.record);
    std::string started((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A record that was never written reads as empty text. Checking this first matters, since the
    // key check below would pass on an empty string.
    ASSERT_FALSE(started.empty()) << "the named wrapper was not the program started";
    EXPECT_NE(started.find("--proxy-server=http://127.0.0.1:3128\n"), std::string::npos) << started;
    EXPECT_NE(started.find("--enable-gpu-rasterization\n"), std::string::npos) << started;
    EXPECT_FALSE(hasKey(started)) << started;
}
