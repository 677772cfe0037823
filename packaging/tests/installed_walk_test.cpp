// The installed Kevra started as a desktop starts it: from its menu entry and by the file
// manager's opener (`gio open`), as another user than the one who installed it, from the root
// folder, with the build's bundles and libraries hidden from it. It signs in to the local
// service it starts, saves a kevra, and opens the bundle it is handed: started by it when none
// runs, handed it by a second start that then ends when one does.
#include "installed_fixture.h"
#include "walk_fixture.h"

#include <testing/support/test_run.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>

namespace {

using installed::kAppID;
using installed::kPrefix;

// The user the installed program runs as: not the one who installed it.
constexpr const char* kUser = "nobody";

class InstalledWalk : public Walk {
protected:
    InstalledWalk() { m_output = kOutputs / "installed"; }

    fs::path runHome() const override { return m_home.path(); }

    // The desktop session of the user: the prefix's data first, the launcher on the PATH.
    std::vector<std::string> runEnvironment() const override
    {
        return { "PATH=" + (kPrefix / "bin").string() + ":/usr/local/bin:/usr/bin:/bin", "USER=" + std::string(kUser), "LOGNAME=" + std::string(kUser),
            "XDG_DATA_DIRS=" + (kPrefix / "share").string() + ":/usr/share", "XDG_CURRENT_DESKTOP=GNOME",
            // The test's own temporary folder is not the user's to write in.
            "TMPDIR=" + (m_home.path() / "tmp").string() };
    }

    // `command` as the user, with the tree's bundles, libraries and programs out of sight.
    static std::vector<std::string> asUser(const std::vector<std::string>& command)
    {
        std::vector<std::string> words { KEVRA_AS_USER, kUser, KEVRA_SOURCE_DIR "/resources", KEVRA_BINARY_DIR "/resources", KEVRA_BINARY_DIR "/lib",
            KEVRA_BINARY_DIR "/bin", "--" };
        words.insert(words.end(), command.begin(), command.end());
        return words;
    }

    std::unique_ptr<ProgramRun> startRun() override
    {
        // The user reaches the home the test made for it (the test's folders above it are private).
        for (fs::path folder = m_home.path().parent_path(); folder != folder.root_path(); folder = folder.parent_path())
            if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none)
                fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
        fs::create_directories(m_home.path() / "tmp");
        m_before = prefixFiles();
        return std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run.log", runHome(), runEnvironment(),
            std::vector<std::string> {}, asUser({ "gio", "launch", (kPrefix / "share/applications" / (kAppID + ".desktop")).string() }));
    }

    // Every file under the prefix with its size and change time.
    static std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> prefixFiles()
    {
        std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(kPrefix)) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) == 0)
                files[entry.path().string()] = { std::uintmax_t(status.st_size), std::int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec };
        }
        return files;
    }

    // The installed program's processes on the run's home.
    std::vector<pid_t> installedPrograms() const
    {
        std::vector<pid_t> found;
        const std::string home = "HOME=" + m_home.path().string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) != kPrefix / "libexec" / "kevra")
                continue;
            const std::string environment = readAll(entry.path() / "environ");
            if (environment.find(home + '\0') != std::string::npos)
                found.push_back(pid_t(std::stoi(entry.path().filename().string())));
        }
        return found;
    }

    // `words` started as a desktop's opener starts a program: its status once it and all it
    // left behind have ended within `limit`.
    std::optional<int> runToEnd(const std::vector<std::string>& words, const fs::path& log, std::chrono::seconds limit)
    {
        std::vector<std::string> variables { "HOME=" + m_home.path().string(), "DISPLAY=" + m_display.Name(), "LANG=C.UTF-8",
            "XDG_CONFIG_HOME=" + (m_home.path() / ".config").string(), "XDG_DATA_HOME=" + (m_home.path() / ".local/share").string(),
            "XDG_CACHE_HOME=" + (m_home.path() / ".cache").string(), "XDG_STATE_HOME=" + (m_home.path() / ".local/state").string(),
            "XDG_RUNTIME_DIR=" + (m_home.path() / ".runtime").string() };
        const auto kept = testing::support::variablesForPrograms();
        variables.insert(variables.end(), kept.begin(), kept.end());
        for (const auto& variable : runEnvironment())
            variables.push_back(variable);
        std::vector<std::string> copy = words;
        std::vector<char*> argv, envp;
        for (auto& word : copy)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, copy[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return std::nullopt;
        int status = 0;
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    // The WM_CLASS of a window as xprop reads it: instance and class.
    std::string windowClass(unsigned long window) const
    {
        return installed::run({ "xprop", "-display", m_display.Name(), "-id", std::to_string(window), "WM_CLASS" }, {}).output;
    }

    testing::support::TempDir m_home;
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> m_before;
};

TEST_P(InstalledWalk, StartsFromItsEntryAndOpensTheBundlesTheDesktopHandsIt)
{
    std::vector<Rect> cards;
    step("started from its menu entry, the installed program signs in to its local service", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart)) << "no home screen with the demo account's 3 kevras";
        const auto programs = installedPrograms();
        ASSERT_EQ(programs.size(), 1u) << "the installed program (" << (kPrefix / "libexec/kevra") << ") does not run on the run's home";
        struct stat owner {};
        ASSERT_EQ(::stat((fs::path("/proc") / std::to_string(programs[0])).c_str(), &owner), 0);
        EXPECT_EQ(owner.st_uid, ::getpwnam(kUser)->pw_uid) << "the program does not run as " << kUser;
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(programs[0]) / "cwd", error), "/");
        // The home screen's faces are the installed bundle's (its Raleway is nowhere else it can see).
        EXPECT_NE(readAll(fs::path("/proc") / std::to_string(programs[0]) / "maps").find((kPrefix / "share/kevra/resources/fonts/").string()),
            std::string::npos)
            << "the program draws with no font of the installed bundle";
        // The window is the entry's: the class of its WM_CLASS is the entry's StartupWMClass.
        const auto main = mainWindow();
        ASSERT_TRUE(main);
        const std::string entry = readAll(kPrefix / "share/applications" / (kAppID + ".desktop"));
        const auto at = entry.find("\nStartupWMClass=");
        ASSERT_NE(at, std::string::npos);
        const std::string startupClass = entry.substr(at + 16, entry.find('\n', at + 1) - at - 16);
        EXPECT_EQ(windowClass(main->id), "WM_CLASS(STRING) = \"kevra\", \"" + startupClass + "\"\n");
        // Its icon is the bundle's, read from the installed bundle (the tree's is out of sight).
        const auto icon = installed::run({ "xprop", "-display", m_display.Name(), "-id", std::to_string(main->id), "_NET_WM_ICON" }, {});
        EXPECT_NE(icon.output.find("Icon (100 x 100):"), std::string::npos) << "the window has not the bundle's icon: " << icon.output.substr(0, 200);
    });
    if (cards.empty())
        return;

    std::optional<fs::path> bundle;
    step("save a kevra to a kvb file", [&] {
        const auto card = shown(cards[0]);
        ASSERT_TRUE(card);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Save to file…"));
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared";
        pauseUntilStill(*filePanel());
        m_x->press("Return");
        ASSERT_TRUE(waitFor(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(m_home.path(), error))
                    if (entry.path().extension() == ".kvb" && readKvb(entry.path()).has_value())
                        bundle = entry.path();
                return bundle.has_value();
            },
            kStart))
            << "no kvb file was written in the home folder";
        pauseUntilStill();
    });
    if (!bundle)
        return;
    const auto type = installed::run({ "xdg-mime", "query", "filetype", bundle->string() }, installed::desktopSession(m_home.path()));
    EXPECT_EQ(type.output, installed::kKvbType + "\n") << "the saved bundle is not of the bundle's type";

    step("with none running, the opener starts the installed program, which asks about the bundle", [&] {
        m_run->stop();
        ASSERT_TRUE(installedPrograms().empty());
        m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-opened.log", runHome(), runEnvironment(),
            std::vector<std::string> {}, asUser({ "gio", "open", bundle->string() }));
        ASSERT_TRUE(m_run->started()) << m_run->failure();
        std::vector<Rect> buttons;
        ASSERT_TRUE(waitFor([&] { return (buttons = sheetButtons()).size() == 3; }, kStart))
            << "no sheet \"This kevra is already in your library\" with its three buttons";
        EXPECT_EQ(installedPrograms().size(), 1u);
        pauseUntilStill();
        m_x->press("Escape");
        EXPECT_TRUE(waitFor([&] { return sheetButtons().empty(); }, kAnswer)) << "Escape did not answer the sheet";
        pauseUntilStill();
    });

    step("with one running, the opener hands it the bundle once and its own start ends", [&] {
        const auto running = installedPrograms();
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(runToEnd(asUser({ "gio", "open", bundle->string() }), m_output / "opened-again.log", kAnswer), 0)
            << "the second start did not end with status 0: " << readAll(m_output / "opened-again.log");
        std::vector<Rect> buttons;
        ASSERT_TRUE(waitFor([&] { return (buttons = sheetButtons()).size() == 3; }, kAnswer)) << "the running program did not ask about the bundle";
        EXPECT_EQ(installedPrograms(), running) << "another program started beside the running one";
        pauseUntilStill();
        buttons = sheetButtons();
        ASSERT_EQ(buttons.size(), 3u);
        m_x->click(buttons[1].midX(), buttons[1].midY());
        const auto title = bundle->stem().string();
        auto imported = [&] {
            return storedKevras([&](const Json::Value& d) { return d["privacy"].asString() == "local" && d["title"].asString() == title; }).size();
        };
        EXPECT_TRUE(waitFor([&] { return imported() == 1; }, kStart)) << "the running program did not import the bundle as a new kevra";
        pauseUntilStill();
        // Handed once: no second question, no second import.
        EXPECT_TRUE(sheetButtons().empty());
        EXPECT_EQ(imported(), 1u);
    });

    // Nothing under the prefix was written while it ran, by the program, its service or its start.
    m_run->stop();
    const auto after = prefixFiles();
    for (const auto& [path, stamp] : after)
        EXPECT_TRUE(m_before.count(path) && m_before.at(path) == stamp) << path << " is new or changed";
    EXPECT_EQ(after.size(), m_before.size());
}

INSTANTIATE_TEST_SUITE_P(, InstalledWalk, ::testing::Values(true), [](const ::testing::TestParamInfo<bool>&) { return "UnderOpenbox"; });

} // namespace
