/*
 * Tests the application layer: opening URLs and folders, building interfaces by name, and ending
 * or reopening the program. The workspace tests swap the opener for a script that writes down its
 * arguments, so no real program starts. Controllers and delegates are replaced by small recorders
 * whose lists show which callbacks ran and in what order. The modal tests queue their action on
 * the main queue before calling runModal, because that call returns only when the session is over
 * and its loop has to run the action.
 */
#include "ui_fixture.h"

#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>
#include <platform/ui/workspace.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/files.h>

#include <testing/support/temp_dir.h>

#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Points the shared Workspace at the recording script for the length of one test. The temporary
// directory holds both the script and its output, so each test starts with an empty record.
class WorkspaceTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // A recorder in place of xdg-open: one line per argument.
        script = dir / "opener";
        std::ofstream out(script);
        // Quoting "$@" keeps an argument with spaces whole, so an address that had been split
        // would show up as two lines in the record.
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (dir / "args").string() << "'; done\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        Workspace::shared().setOpenerPath(script);
        // Waiting for the script means its output is complete when the call returns, so recorded()
        // can be read straight away.
        Workspace::shared().setWaitsForOpener(true);
    }
    void TearDown() override
    {
        // The Workspace outlives the test, so the script path and the wait flag must not stay
        // behind for later tests.
        Workspace::shared().setOpenerPath("xdg-open");
        Workspace::shared().setWaitsForOpener(false);
        UITest::TearDown();
    }
    // If the opener never ran there is no file to read; the stream then fails at the first getline
    // and the list is empty.
    std::vector<std::string> recorded()
    {
        std::ifstream in(dir / "args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    ::testing::support::TempDir dir;
    std::filesystem::path script;
};

TEST_F(WorkspaceTest, OpensOnlyWebAndMailURLsAsOneArgument)
{
    struct Case {
        std::string url;
        bool opens;
    };
    // The refused rows fail at different checks: file and javascript for their scheme, --help and
    // the empty string for having no colon, the slashless one for lacking "://", and the one with
    // a line break for its control character. The upper-case HTTPS passes because the scheme is
    // compared in lower case.
    std::vector<Case> cases = {
        { "https://kevra.example/help?q=a b", true },
        { "http://127.0.0.1:8080/x;$(touch pwned)", true },
        { "mailto:support@kevra.example", true },
        { "HTTPS://kevra.example", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "--help", false },
        { "https:no-slashes", false },
        { "https://kevra.example/\nsecond", false },
        { "", false },
    };
    std::vector<std::string> expected;
    for (auto& c : cases) {
        EXPECT_EQ(Workspace::shared().openURL(c.url), c.opens) << c.url;
        // The opener must receive the address exactly as given, including its spaces and
        // upper-case letters; lower-casing touches only a copy of the scheme.
        if (c.opens)
            expected.push_back(c.url);
    }
    EXPECT_EQ(recorded(), expected);
    // Had a shell expanded the second address, touch would have left this file in the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(WorkspaceTest, RevealingAFileOpensItsFolder)
{
    auto file = dir / "a kevra.kvb";
    std::ofstream(file) << "x";
    EXPECT_TRUE(Workspace::shared().selectFile(file));
    // The file name has a space in it, yet the record holds one line with the folder alone: the
    // file itself is not passed on.
    EXPECT_EQ(recorded(), (std::vector<std::string> { dir.path().string() }));
    EXPECT_FALSE(Workspace::shared().launchApplication("Safari"));
}

TEST_F(UITest, DesktopFolderComesFromTheUserDirs)
{
    ::testing::support::TempDir config;
    std::ofstream(config / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards
    // oldConfig is used only to tell whether the variable was set.
    std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // $HOME in the file is replaced by the environment's value, so the expected path is built from
    // the same variable.
    EXPECT_EQ(Workspace::shared().desktopDirectory(), std::filesystem::path(std::getenv("HOME")) / "Schreibtisch");
    // The environment wins over the file, as it does for every other user folder.
    ::setenv("XDG_DESKTOP_DIR", (config / "desk").c_str(), 1);
    EXPECT_EQ(Workspace::shared().desktopDirectory(), config / "desk");
    EXPECT_EQ(Workspace::shared().desktopDirectory(), platform::foundation::userDirectory(platform::foundation::UserDirectory::Desktop));
    ::setenv("XDG_DESKTOP_DIR", "", 1);
    // A variable that was unset before comes back as an empty one, which the XDG base directory
    // rules treat as not set.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::setenv("XDG_CONFIG_HOME", "", 1);
}

// Loads its view through the builder registered as TestLoginView and notes each callback in calls.
// The logo outlet is weak because the view tree owns the logo.
class LoginController final : public ViewController {
public:
    LoginController() : ViewController("TestLoginView") {}
    std::weak_ptr<View> logo;
    std::vector<std::string> calls;
    void awakeFromBuild() override { calls.push_back("awake"); }
    void viewDidLoad() override { calls.push_back("didLoad"); }
    void viewWillAppear() override { calls.push_back("willAppear"); }
    void viewDidAppear() override { calls.push_back("didAppear"); }
    void viewWillDisappear() override { calls.push_back("willDisappear"); }
    void viewDidDisappear() override { calls.push_back("didDisappear"); }
};

// Tells whether awakeFromBuild reached a view inside the tree and not just the controller that
// owns it.
class AwakeView final : public View {
public:
    using View::View;
    void awakeFromBuild() override { awoken = true; }
    bool awoken = false;
};

TEST_F(UITest, BuildersMakeTheTreeSetOutletsAndAwakeIt)
{
    // The registered function runs only when the controller's view is first asked for. It receives
    // the owner with its own type, so it can fill the outlets while it makes the views.
    InterfaceBuilders::shared().addFor<LoginController>("TestLoginView", [](LoginController& owner) {
        auto root = View::create({ 0, 0, 330, 468 });
        auto logo = std::make_shared<AwakeView>(Rect { 100, 261, 130, 60 });
        logo->setIdentifier("logo");
        root->addSubview(logo);
        owner.logo = logo;
        return BuildResult { root, nullptr, {} };
    });
    auto controller = std::make_shared<LoginController>();
    // Making the controller builds nothing; the call to view() on the next line does.
    EXPECT_FALSE(controller->isViewLoaded());
    auto view = controller->view();
    auto logo = std::dynamic_pointer_cast<AwakeView>(controller->logo.lock());
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->awoken);
    EXPECT_EQ(uit::findByIdentifier(view, "logo"), logo);
    // The controller awakes before viewDidLoad, so code in viewDidLoad can count on the finished
    // build.
    EXPECT_EQ(controller->calls, (std::vector<std::string> { "awake", "didLoad" }));
    // Appearance follows the window.
    auto window = Window::create({ 0, 0, 330, 468 });
    window->setContentView(view);
    // Placing the view in a window that is not on screen is no appearance, so the list still holds
    // just the two loading calls.
    EXPECT_EQ(controller->calls.size(), 2u);
    window->makeKeyAndOrderFront();
    window->orderOut();
    EXPECT_EQ(controller->calls, (std::vector<std::string> { "awake", "didLoad", "willAppear", "didAppear", "willDisappear", "didDisappear" }));
    // The controller sits in the responder chain after its view.
    EXPECT_EQ(view->nextResponder(), controller);
    // The registry is shared by the whole process, so the test's entry must go before others run.
    InterfaceBuilders::shared().remove("TestLoginView");
}

TEST_F(UITest, AnUnknownInterfaceNameIsFatal)
{
    // A plain try block takes the place of EXPECT_THROW because the message needs checking too.
    try {
        InterfaceBuilders::shared().build("QVNoSuchView");
        FAIL() << "no assertion";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("Unable to load QVNoSuchView"), std::string::npos);
    }
    auto controller = std::make_shared<WindowController>("QVNoSuchWindow");
    // The same failure comes out through window(): loading looks up the name, and the exception
    // reaches the caller in place of a null window.
    EXPECT_THROW(controller->window(), platform::base::AssertionFailure);
}

// Answers a request to terminate with whatever reply the test has set, and counts the final notice
// so that a missing or doubled one shows.
class Delegate final : public ApplicationDelegate {
public:
    TerminateReply reply = TerminateReply::Now;
    int willTerminate = 0;
    TerminateReply applicationShouldTerminate(Application&) override { return reply; }
    void applicationWillTerminate(const Notification&) override { ++willTerminate; }
};

TEST_F(UITest, TerminateAsksTheDelegateFirst)
{
    auto app = Application::shared();
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    delegate->reply = TerminateReply::Cancel;
    app->terminate();
    EXPECT_FALSE(app->hasTerminated());
    delegate->reply = TerminateReply::Later;
    // With Later the application waits: there is no notice and no end until
    // replyToApplicationShouldTerminate brings the decision.
    app->terminate();
    EXPECT_EQ(delegate->willTerminate, 0);
    app->replyToApplicationShouldTerminate(true);
    EXPECT_TRUE(app->hasTerminated());
    EXPECT_EQ(delegate->willTerminate, 1);
}

// Stores the hasVisibleWindows argument of each request, so the list proves both how often the
// delegate was asked and what it was told.
class ReopenDelegate final : public ApplicationDelegate {
public:
    bool answer = true;
    std::vector<bool> asked;
    bool applicationShouldHandleReopen(Application&, bool hasVisibleWindows) override
    {
        asked.push_back(hasVisibleWindows);
        return answer;
    }
};

// A later start of the program asks for it again: the delegate decides first, told whether a
// window shows; let go on, the program comes forward with its window and the keyboard.
TEST_F(UITest, AReopenAsksTheDelegateThenBringsTheWindowForward)
{
    struct Case {
        const char* name;
        bool windowShown;
        bool answer;
        bool comesForward;
    };
    const Case cases[] = {
        { "a window shows, the delegate lets it go on", true, true, true },
        { "a window shows, the delegate handles it", true, false, false },
        { "no window shows, the delegate lets it go on", false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh application, as the windows and the active state of the row
        // before would change the outcome.
        platform::ui::testing::resetUI();
        auto app = Application::shared();
        auto delegate = std::make_shared<ReopenDelegate>();
        delegate->answer = c.answer;
        app->setDelegate(delegate);
        auto window = Window::create({ 0, 0, 200, 100 }, WindowStyleMask::Titled);
        if (c.windowShown)
            window->orderFront();
        // The application is made inactive first, so being active afterwards can only be the work
        // of reopen().
        app->deactivate();
        app->reopen();
        // A list of exactly one element also shows that the delegate was asked only once.
        EXPECT_EQ(delegate->asked, std::vector<bool> { c.windowShown });
        EXPECT_EQ(app->isActive(), c.comesForward);
        // Comparing the two truth values covers both directions: the window must be key when the
        // program comes forward and must not be when it stays back.
        EXPECT_EQ(app->keyWindow() == window, c.comesForward);
    }
}

// The main loop told to end while a modal session runs (the browser's quit, a signal): the
// session ends as aborted, and the main loop then ends too.
TEST_F(UITest, AQuitOfTheMainLoopEndsAModalSession)
{
    auto queue = platform::dispatch::mainQueue();
    auto alert = Alert::create();
    alert->addButtonWithTitle("OK");
    long response = 0;
    queue->async([&] {
        // The quit is queued from inside a running block and before runModal, so it is the modal
        // session's loop that meets it.
        queue->async([&] { queue->quit(); });
        response = alert->runModal();
    });
    // run() returning at all is part of the test: if the quit ended only the modal session, the
    // main loop would go on waiting.
    queue->run();
    EXPECT_EQ(response, ModalResponse::Abort);
    EXPECT_EQ(Application::shared()->modalWindow(), nullptr);
}

TEST_F(UITest, AQuitInsideModalSessionsAbortsThemAndTerminatesOnceTheirLoopsHaveReturned)
{
    auto app = Application::shared();
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    auto outer = Alert::create();
    outer->addButtonWithTitle("OK");
    auto inner = Alert::create();
    inner->addButtonWithTitle("OK");
    std::vector<std::string> seen;
    // An alert that opens a second one, inside which the quit arrives.
    platform::dispatch::mainQueue()->async([&] {
        platform::dispatch::mainQueue()->async([&] {
            app->terminate();
            seen.push_back(app->hasTerminated() ? "terminated inside" : "put off");
        });
        seen.push_back("inner " + std::to_string(inner->runModal()));
        seen.push_back(app->hasTerminated() ? "terminated between" : "still put off");
    });
    seen.push_back("outer " + std::to_string(outer->runModal()));
    // The two callers of runModal have to finish their own work first, so termination is left on
    // the main queue and happens when drainMain runs it.
    EXPECT_FALSE(app->hasTerminated()) << "not while the first session's caller runs";
    ::testing::support::drainMain();
    EXPECT_TRUE(app->hasTerminated());
    EXPECT_EQ(delegate->willTerminate, 1);
    EXPECT_EQ(seen, (std::vector<std::string> { "put off", "inner -1001", "still put off", "outer -1001" }));

    // Without a modal session nothing is put off.
    EXPECT_FALSE(app->abortModalSessionsBeforeTerminating(nullptr));
}

TEST_F(UITest, KeysForAnotherWindowGoToTheModalWindow)
{
    // Whoever holds key status while the session runs (another window the window system
    // focused, or none), Return answers the modal alert.
    for (bool otherKey : { true, false }) {
        SCOPED_TRACE(otherKey ? "another window key" : "no key window");
        auto main = Window::create({ 0, 0, 400, 300 });
        main->makeKeyAndOrderFront();
        auto alert = Alert::create();
        alert->addButtonWithTitle("OK");
        alert->addButtonWithTitle("Cancel");
        // The block runs inside the alert's loop, after the alert has opened, and so can take key
        // status away from it before Return is pressed.
        platform::dispatch::mainQueue()->async([&] {
            if (otherKey)
                main->makeKeyWindow();
            else if (auto key = Application::shared()->keyWindow())
                key->resignKeyWindow();
            uit::pressKeyCode(KeyCode::Return);
        });
        // The alert has two buttons so that the answer shows which one Return chose: the first,
        // OK.
        EXPECT_EQ(alert->runModal(), ModalResponse::AlertFirstButton);
        // The window is closed so that the second pass does not start with a leftover one that
        // could be key.
        main->close();
    }
}

} // namespace
