/*
 * Starts the program's executable again while a run is already on, and checks how the extra
 * process ends and what the running program shows in answer. A second process usually gets the
 * environment of the running one, read from /proc, so that both have the same home and display;
 * its exit status and its log are then examined. The steps build on one another: the file saved
 * early is handed over again later, the link step leaves open the editor the next step needs, and
 * the kill step replaces `m_run`. The last step changes the home variables instead, to show two
 * programs side by side.
 */
#include "walk_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

// A second start of the program on the same home, as a user's double-click on a bundle or a
// second launch from the desktop makes it, beside the run `make run` started.
class SecondStart : public Walk {
protected:
    // Separate folders keep the logs of the two parameter values from overwriting each other.
    SecondStart() { m_output = kOutputs / (GetParam() ? "second-start-openbox" : "second-start-bare"); }

    // Kept across the runs of the test: the run killed outright and the one after it.
    fs::path runHome() const override { return m_home.path(); }

    // The environment the run's application was started with, as /proc keeps it, with the
    // variables of `replaced` ("NAME=value") in place of those of the same names.
    static std::vector<std::string> environmentOf(pid_t pid, const std::vector<std::string>& replaced = {})
    {
        std::vector<std::string> variables;
        const std::string text = readAll(fs::path("/proc") / std::to_string(pid) / "environ");
        std::size_t at = 0;
        // The entries in environ each end with a null byte: "A=1\0B=2\0" gives "A=1" and "B=2".
        // Text after the last null byte would be left out.
        for (std::size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
            std::string variable = text.substr(at, end - at);
            // The name keeps its '=' so that only whole names match: a replacement "HOME=/tmp/x"
            // removes "HOME=/root" but leaves "HOMEPAGE=y" alone.
            const std::string name = variable.substr(0, variable.find('=') + 1);
            const bool replace = std::any_of(replaced.begin(), replaced.end(), [&](const std::string& r) { return r.starts_with(name); });
            if (!replace)
                variables.push_back(std::move(variable));
        }
        // Replacements are added even when the running program had no variable of that name.
        variables.insert(variables.end(), replaced.begin(), replaced.end());
        return variables;
    }

    // build/dev/bin/kevra with `arguments`, its output in `log`; its process id.
    static pid_t startProgram(const std::vector<std::string>& arguments, std::vector<std::string> environment, const fs::path& log)
    {
        std::string program = (fs::path(KEVRA_BINARY_DIR) / "bin" / "kevra").string();
        std::vector<std::string> words { program };
        words.insert(words.end(), arguments.begin(), arguments.end());
        // `argv` and `envp` hold pointers into the strings of `words` and `environment`. Both
        // vectors must be complete before the pointers are taken and stay untouched until the
        // spawn returns, since growing a vector can move its strings. `environment` is taken by
        // value to give writable characters.
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        // posix_spawn finds the end of both arrays by a null pointer.
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With no terminal or pipe on its input, the program reads end of file at once instead of
        // waiting for someone to type.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sends standard error to the same log. The actions run in the order they are added, so
        // this has to follow the open of descriptor 1.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno. A failure becomes process
        // id 0, which no child can have, and the callers test for it before they go on.
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : 0;
    }

    // The program's exit status once it has ended by itself within `limit`; none when it still
    // runs then (it is killed) or ended by a signal.
    static std::optional<int> statusWhenEnded(pid_t pid, std::chrono::seconds limit)
    {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and its id once it has ended, which
        // also collects the child and fills `status`.
        const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be refused, so this blocking wait ends soon and leaves no zombie
            // behind.
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        // An empty result equals no number, so a caller's comparison with 0 or 1 also fails for a
        // program that hung or died by a signal.
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    // The main windows shown: titled as the main window, kept above no other window (a sheet
    // is titled as its window is).
    std::size_t mainWindows() const
    {
        std::size_t count = 0;
        // The whole chain of conditions decides between 1 and 0. A main window with a sheet of the
        // same title above it counts as 1, since the sheet's `transientFor` is not 0.
        for (const auto& window : m_x->windows())
            count += isMainWindowTitle(window.title) && window.transientFor == 0 && window.type != "DIALOG" ? 1 : 0;
        return count;
    }
    // Meant for failure messages. GoogleTest evaluates what is streamed into a check only when it
    // fails, so the list shows the windows as they are at that moment.
    std::string windowList() const
    {
        std::string list;
        for (const auto& window : m_x->windows())
            list += "\n  \"" + window.title + "\" " + window.type + " transient for " + std::to_string(window.transientFor) + " "
                + std::to_string(window.frame.width) + "x" + std::to_string(window.frame.height);
        return list;
    }

    // The processes named "kevra" whose home is `home`.
    static std::size_t programsOn(const fs::path& home)
    {
        std::size_t count = 0;
        const std::string variable = "HOME=" + home.string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            // The kernel ends comm with a newline. Comparing the whole text keeps out longer names
            // such as kevra-service, which runs beside the program.
            if (readAll(entry.path() / "comm") != "kevra\n")
                continue;
            const std::string environment = readAll(entry.path() / "environ");
            std::size_t at = 0;
            for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
                if (environment.compare(at, end - at, variable) == 0)
                    ++count;
        }
        return count;
    }

    testing::support::TempDir m_home;
};

TEST_P(SecondStart, HandsItsFileToTheRunningProgramAndEnds)
{
    std::vector<Rect> cards;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart)) << "no dashboard with the demo account's 3 kevras";
    });
    // A failed ASSERT leaves the step's lambda and not the test, so this return keeps `cards[0]`
    // below from reading an empty vector.
    if (cards.empty())
        return;

    std::optional<fs::path> bundle;
    step("save a kevra to a kvb file", [&] {
        const auto card = shown(cards[0]);
        ASSERT_TRUE(card);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Save to file…"));
        ASSERT_TRUE(waitFor([&] { return filePanel().has_value(); }, kAnswer)) << "no save panel appeared";
        pauseUntilStill(*filePanel());
        // Accepts the name and folder the panel proposes. The file is then searched for by its
        // extension instead of by an expected name.
        m_x->press("Return");
        ASSERT_TRUE(waitFor(
            [&] {
                // With an error code, a folder that cannot be opened gives an empty iteration
                // instead of an exception. A file counts once `readKvb` can read it, so one that
                // is still being written keeps the wait going.
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(m_run->home(), error))
                    if (entry.path().extension() == ".kvb" && readKvb(entry.path()).has_value())
                        bundle = entry.path();
                return bundle.has_value();
            },
            kStart))
            << "no kvb file was written in the home folder " << m_run->home();
        pauseUntilStill();
    });
    // The later steps dereference `bundle`, so the test cannot go on without it.
    if (!bundle)
        return;

    step("a second start with the file hands it to the running program and ends with status 0", [&] {
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0) << "no process \"kevra\" of this run";
        const pid_t second = startProgram({ bundle->string() }, environmentOf(first), m_output / "second.log");
        ASSERT_NE(second, 0) << "the second start could not be made";
        EXPECT_EQ(statusWhenEnded(second, kAnswer), 0) << "the second start did not end with status 0; its output: " << readAll(m_output / "second.log");
        // The running program asks what to do with a kevra its library holds: the import ran
        // for the signed-in user there.
        std::vector<Rect> buttons;
        ASSERT_TRUE(waitFor([&] { return (buttons = sheetButtons()).size() == 3; }, kAnswer))
            << "no sheet \"This kevra is already in your library\" with its three buttons on the running program's window";
        EXPECT_EQ(mainWindows(), 1u) << "a second main window:" << windowList();
        EXPECT_EQ(programsOn(m_run->home()), 1u);
        pauseUntilStill();
        // Read again once the screen is still, because the first rectangles may have been taken
        // while the sheet was still moving.
        buttons = sheetButtons();
        ASSERT_EQ(buttons.size(), 3u);
        // The middle button of the three. The check below expects it to import the file as a
        // separate kevra whose privacy is "local", titled like the file's name without ".kvb".
        m_x->click(buttons[1].midX(), buttons[1].midY());
        const auto title = bundle->stem().string();
        EXPECT_TRUE(waitFor([&] { return !storedKevras([&](const Json::Value& d) { return d["privacy"].asString() == "local" && d["title"].asString() == title; }).empty(); },
            kStart))
            << "the running program did not import the file as a new kevra";
        pauseUntilStill();
    });

    const std::string welcome = "Welcome to Kevra";
    auto editorWindow = [&] { return windowWhere([&](const TopWindow& w) { return w.title == welcome; }); };
    // Whether the main window is stacked above the editor's window (the list runs bottom to top).
    auto mainWindowInFront = [&] {
        // Positions in the window list, where the higher index is nearer the front. With the
        // editor at 2 and the main window at 5 the answer is true; if either window is missing it
        // is false.
        std::optional<std::size_t> main, editor;
        const auto windows = m_x->windows();
        for (std::size_t i = 0; i < windows.size(); ++i) {
            // The same rule as in `mainWindows()`, so a sheet with the main window's title is not
            // taken for it.
            if (isMainWindowTitle(windows[i].title) && windows[i].transientFor == 0 && windows[i].type != "DIALOG")
                main = i;
            if (windows[i].title == welcome)
                editor = i;
        }
        return main && editor && *main > *editor;
    };

    step("a second start with the link of a kevra of the library opens it and ends with status 0", [&] {
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        // The link is built from the address of this run's own service, and its path names the
        // kevra whose window title is in `welcome`.
        const pid_t second = startProgram({ m_run->serviceURL() + "/demo1/welcome-to-kevra/" }, environmentOf(first), m_output / "second-link.log");
        ASSERT_NE(second, 0);
        EXPECT_EQ(statusWhenEnded(second, kAnswer), 0) << "its output: " << readAll(m_output / "second-link.log");
        ASSERT_TRUE(waitFor([&] { return editorWindow().has_value(); }, kStart)) << "the link opened no window titled \"" << welcome << "\":" << windowList();
        EXPECT_EQ(programsOn(m_run->home()), 1u);
        pauseUntilStill();
    });

    step("a second start with a link the program cannot open brings the home screen forward", [&] {
        // The editor is the one the step before left open. Its id is kept to close that window at
        // the end.
        const auto editor = editorWindow();
        ASSERT_TRUE(editor) << "no editor window for the home screen to come forward over";
        // The main window has to start behind the editor, otherwise finding it in front later
        // would prove nothing.
        ASSERT_FALSE(mainWindowInFront()) << "the main window is in front of the kevra just opened:" << windowList();
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        // The service's short share link, which names no kevra of the library.
        const pid_t second = startProgram({ m_run->serviceURL() + "/s/abc" }, environmentOf(first), m_output / "second-share-link.log");
        ASSERT_NE(second, 0);
        EXPECT_EQ(statusWhenEnded(second, kAnswer), 0) << "its output: " << readAll(m_output / "second-share-link.log");
        EXPECT_TRUE(waitFor(mainWindowInFront, kAnswer)) << "the main window did not come forward over the kevra's window:" << windowList();
        pauseUntilStill();
        m_x->close(editor->id);
        EXPECT_TRUE(waitFor([&] { return !editorWindow().has_value(); }, kStart)) << "the kevra's window did not close";
        pauseUntilStill();
    });

    step("the window manager's close of the main window ends no program, and a second start shows that window again", [&] {
        const auto main = mainWindow();
        ASSERT_TRUE(main) << "no main window:" << windowList();
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        m_x->close(main->id);
        ASSERT_TRUE(waitFor([&] { return mainWindows() == 0; }, kAnswer)) << "the main window stayed after the window manager's close:" << windowList();
        // A quit, had one come of the close, would have begun by now.
        testing::e2e::pauseFor(3s);
        // Comparing process ids shows that the same process is still there, and not a new one
        // under the same name.
        ASSERT_EQ(applicationProcess(), first) << "the program ended with its main window's close";
        // Started without arguments, so there is no file or link that could bring up a window by
        // itself.
        const pid_t second = startProgram({}, environmentOf(first), m_output / "second-reopen.log");
        ASSERT_NE(second, 0);
        EXPECT_EQ(statusWhenEnded(second, kAnswer), 0) << "its output: " << readAll(m_output / "second-reopen.log");
        EXPECT_TRUE(waitFor([&] { return mainWindows() == 1; }, kAnswer)) << "a second start did not show the main window again:" << windowList();
        EXPECT_EQ(programsOn(m_run->home()), 1u);
        pauseUntilStill();
    });

    step("a second start with more files than the program takes at once says so and ends with status 1", [&] {
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        // The paths come to more than 700,000 bytes even before the home folder is counted. They
        // must still fit the kernel's limit for arguments, or the spawn itself would fail and
        // `second` would be 0. No files are created for them, as the start is expected to refuse
        // before opening one.
        std::vector<std::string> many;
        for (int i = 0; i < 16000; ++i)
            many.push_back((m_run->home() / ("a folder of many kevras/kevra number " + std::to_string(i) + ".kvb")).string());
        const pid_t second = startProgram(many, environmentOf(first), m_output / "second-many.log");
        ASSERT_NE(second, 0);
        EXPECT_EQ(statusWhenEnded(second, kAnswer), 1);
        const std::string said = readAll(m_output / "second-many.log");
        EXPECT_NE(said.find("too many to hand it at once"), std::string::npos) << "its output: " << said;
        EXPECT_NE(said.find("nothing was opened"), std::string::npos) << "its output: " << said;
    });

    step("a second start a stopped program does not answer ends with status 1, and the program, once it goes on, opens nothing of it", [&] {
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        // SIGSTOP cannot be caught or ignored: the program stays in the process table with its
        // files open, but answers nothing until SIGCONT.
        kill(first, SIGSTOP);
        // Stopped for certain before the start tries it: the signal is only sent by the call.
        const bool stopped = waitFor(
            [&] {
                // The line reads like "1234 (kevra) T ...", with the state after the name.
                // Searching for the last ')' works even if the name itself holds one, and ") T"
                // means stopped.
                const std::string stat = readAll(fs::path("/proc") / std::to_string(first) / "stat");
                const auto end = stat.rfind(')');
                return end != std::string::npos && stat.compare(end, 3, ") T") == 0;
            },
            kAnswer);
        // No ASSERT stands between the stop and the SIGCONT below, because an early return would
        // leave the program stopped for the steps that follow. The results are kept and checked
        // afterwards.
        const pid_t second = startProgram({ bundle->string() }, environmentOf(first), m_output / "second-stopped.log");
        const auto status = second != 0 ? statusWhenEnded(second, std::chrono::seconds(60)) : std::nullopt;
        kill(first, SIGCONT);
        ASSERT_TRUE(stopped) << "the program did not stop";
        ASSERT_NE(second, 0);
        EXPECT_EQ(status, 1);
        const std::string said = readAll(m_output / "second-stopped.log");
        EXPECT_NE(said.find("did not answer"), std::string::npos) << "its output: " << said;
        // The request that waited for the stopped program is dropped as it goes on, and no sheet
        // asks what to do with the file.
        EXPECT_TRUE(waitFor([&] { return readAll(m_run->log()).find("came after the start had given up") != std::string::npos; }, kAnswer))
            << "the program did not drop the request of the start that gave up";
        pauseUntilStill();
        // The absence of a sheet means something only now, after the log has shown that the
        // program reached the late request and dropped it.
        EXPECT_TRUE(sheetButtons().empty()) << "the program opened the file of the start that gave up";
        EXPECT_EQ(mainWindows(), 1u) << windowList();
    });

    // The next start is given the file: it is imported once the stored account is in, for the
    // signed-in user, not refused at a login window shown while the account was read.
    step("killed outright, the program holds no later start on its home, which opens the file it is started with", [&] {
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        // SIGKILL gives the program no chance to tidy up, so the lock file stays behind and the
        // next start has to cope with it.
        kill(first, SIGKILL);
        // Has to come before the new run is made: `make_unique` builds the new ProgramRun while
        // `m_run` still holds the old one, which is destroyed only by the assignment.
        m_run->waitForEnd();
        EXPECT_TRUE(fs::exists(m_run->dataHome() / "com.kevra.Kevra" / "kevra.lock")) << "no lock file was left to test";
        m_run = std::make_unique<ProgramRun>(
            KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-after-kill.log", runHome(), runEnvironment(), std::vector<std::string> { bundle->string() });
        ASSERT_TRUE(m_run->started()) << m_run->failure();
        EXPECT_TRUE(waitFor([&] { return mainWindow().has_value() && applicationProcess() != 0; }, kStart))
            << "the start after the kill shows no main window";
        std::vector<Rect> buttons;
        EXPECT_TRUE(waitFor([&] { return (buttons = sheetButtons()).size() == 3; }, kStart))
            << "the file given at the start did not ask \"This kevra is already in your library\" (" << buttons.size() << " buttons)";
        pauseUntilStill();
        // Dismisses the sheet without pressing one of its three buttons.
        m_x->press("Escape");
        EXPECT_TRUE(waitFor([&] { return sheetButtons().empty(); }, kAnswer)) << "Escape did not answer the sheet";
        EXPECT_TRUE(waitFor([&] { return drawnCards().size() >= 3; }, kAnswer)) << "the start after the kill does not show the home screen";
    });

    step("a start on another home runs beside, and ends with its quit", [&] {
        const pid_t first = applicationProcess();
        ASSERT_NE(first, 0);
        // The folder is removed when this step's lambda returns, so the program using it has to be
        // ended before that.
        testing::support::TempDir other;
        const fs::path home = other.path();
        for (const auto& folder : { home / ".config", home / ".local" / "share", home / ".cache", home / ".local" / "state", home / ".runtime" })
            fs::create_directories(folder);
        // The XDG base directory rules require the runtime folder to be open to its owner alone,
        // which is mode 0700.
        fs::permissions(home / ".runtime", fs::perms::owner_all, fs::perm_options::replace);
        // HOME and the five XDG folders are replaced together, so that none of them still points
        // into the first home. The display variable is inherited, which puts the new window on the
        // same screen, where `mainWindows()` can count it.
        const pid_t beside = startProgram({},
            environmentOf(first,
                { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                    "XDG_CACHE_HOME=" + (home / ".cache").string(), "XDG_STATE_HOME=" + (home / ".local" / "state").string(),
                    "XDG_RUNTIME_DIR=" + (home / ".runtime").string() }),
            m_output / "beside.log");
        ASSERT_NE(beside, 0);
        // Two is the window of the running program plus the one of this start. These checks use
        // EXPECT so that a failure still goes on to the SIGTERM and the wait for the end.
        EXPECT_TRUE(waitFor([&] { return mainWindows() == 2; }, kStart)) << "the start on another home shows no window of its own:" << windowList();
        EXPECT_EQ(programsOn(home), 1u);
        EXPECT_EQ(programsOn(m_run->home()), 1u);
        // The program has to turn this signal into an ordinary exit: if the signal itself ended
        // it, `statusWhenEnded` would give no status and the comparison with 0 would fail.
        kill(beside, SIGTERM);
        EXPECT_EQ(statusWhenEnded(beside, std::chrono::seconds(60)), 0) << "its output: " << readAll(m_output / "beside.log");
    });
}

// Runs the whole walk twice, once for each value; the constructor uses the same value to choose
// the output folder.
INSTANTIATE_TEST_SUITE_P(, SecondStart, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
