/*
 * Drives the shared application through quit requests, nested event dispatch and the main menu,
 * and checks what happens in which order. The fixture counts will-terminate notifications, while a
 * scripted document controller counts how often the documents are asked to close and can be given
 * refusing answers. Work that the application defers runs when a test drains the main queue or
 * enters a loop. The application is shared between the tests, so those that build the main menu
 * interface close its window and clear the menu at the end.
 */
#include "shell_test_support.h"

#include <app/shell/main_menu.h>

#include <platform/dispatch/queue.h>
#include <platform/reactive/disposable.h>
#include <platform/ui/alert.h>
#include <platform/ui/document.h>
#include <platform/ui/window_controller.h>
#include <platform/ui/panel.h>
#include <platform/ui/event.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/menu.h>
#include <platform/ui/menu_bar.h>
#include <platform/ui/window.h>
#include <platform/ui/notification_center.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <vector>

namespace ui = platform::ui;
using shell_test::ScriptedDocumentController;

namespace {

// The application is the first shared application this test program asks for.
[[maybe_unused]] const bool kApplicationFirst = (QVApplication::sharedApplication(), true);

class QuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = shell_test::application();
        // The subscription lives in a scoped member, so it ends with the fixture and the handler
        // cannot touch the counter of a finished test.
        observation = platform::reactive::NotificationCenter::defaultCenter()
                          ->notifications(ui::notifications::ApplicationWillTerminate)
                          .subscribe([this](const platform::reactive::Notification& notification) {
                              EXPECT_EQ(ui::notificationFromCentre(notification).object, app);
                              ++willTerminate;
                          });
    }
    // Work still queued by a test runs here, while the fixture it may refer to is alive.
    void TearDown() override { testing::support::drainMain(); }

    ScriptedDocumentController& documents() { return *ScriptedDocumentController::shared(); }

    std::shared_ptr<QVApplication> app;
    platform::reactive::ScopedDisposable observation;
    int willTerminate = 0;
};

} // namespace

TEST_F(QuitTest, WithNoDocumentsOneQuitPostsWillTerminateOnceAndEndsTheMessageLoop)
{
    EXPECT_EQ(ui::Application::shared(), app) << "the base class's shared application is the same object";
    // Queued first because runMessageLoop() blocks; the block then runs inside the loop. The count
    // is already 1 when terminate() returns, so the notification is posted during the call and not
    // from a later turn of the queue.
    platform::dispatch::mainQueue()->async([this] {
        app->terminate();
        EXPECT_EQ(willTerminate, 1) << "within the quit request";
        EXPECT_FALSE(app->isHandlingTerminateRequest());
    });
    // Returns only because the quit ended the loop.
    QVCEFApp::sharedInstance()->runMessageLoop();
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(documents().closeAllCount, 1);
}

TEST_F(QuitTest, ARefusedQuitChangesNothingAndALaterQuitRunsTheWholeSequence)
{
    bool handlingWhileAsked = false;
    // The scripted answer runs while the quit is in progress, which is when the handling flag has
    // to be true. Returning false refuses the quit, and the flag must be down again once
    // terminate() returns.
    documents().answers.push_back([&] {
        handlingWhileAsked = app->isHandlingTerminateRequest();
        return false;
    });
    app->terminate();
    EXPECT_TRUE(handlingWhileAsked);
    EXPECT_FALSE(app->isHandlingTerminateRequest());
    // Draining before the counts are read would expose a retry left on the queue. The second quit
    // meets no scripted refusal, so the close count goes from 1 to 2 and the notification is
    // posted once.
    testing::support::drainMain();
    EXPECT_EQ(willTerminate, 0);
    EXPECT_EQ(documents().closeAllCount, 1) << "a refusal is not retried by itself";

    app->terminate();
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(documents().closeAllCount, 2);
}

TEST_F(QuitTest, AQuitRequestedByADocumentWhileTheDocumentsCloseRunsOnceTheyHaveAnswered)
{
    // The document refuses, but its save finishes at once and it asks to quit again.
    documents().answers.push_back([&] {
        // This request arrives while the first is still asking the documents, so it must not start
        // another close-all here: the count stays 1.
        app->terminate(nullptr);
        EXPECT_EQ(documents().closeAllCount, 1) << "not nested inside the close-all";
        return false;
    });
    app->terminate();
    // The refusal ended the first quit, and the second is still waiting on the main queue.
    // Draining runs it, which gives two close-alls and a single notification.
    EXPECT_EQ(willTerminate, 0);
    testing::support::drainMain();
    EXPECT_EQ(documents().closeAllCount, 2);
    EXPECT_EQ(willTerminate, 1);
}

TEST_F(QuitTest, CtrlQWhileAModalAlertIsUpAbortsTheAlertThenQuitsAsUsual)
{
    registerMainMenuInterface();
    auto built = ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, app);
    ASSERT_TRUE(built.window);
    auto alert = ui::Alert::create();
    alert->setMessageText("Still there?");
    alert->addButtonWithTitle("OK");
    // Starts at -1 so that a block that did not run cannot be mistaken for the expected 0.
    int closeAllsWhileUp = -1;
    // runModal() blocks, so the keystroke is queued beforehand and delivered from inside the
    // alert's loop. The captures by reference hold because the test is still waiting in runModal()
    // when the block runs.
    platform::dispatch::mainQueue()->async([&] {
        ASSERT_EQ(app->modalWindow(), alert->window());
        // Ctrl+Q as the window backend delivers it, to the alert's window, which is key.
        app->sendEvent(ui::Event::keyEvent(ui::EventType::KeyDown, ui::ModifierFlags::Command, 0, alert->window(), "q", "q", false,
            ui::KeyCode::Q));
        app->terminate(); // a second request meanwhile changes nothing
        closeAllsWhileUp = documents().closeAllCount;
    });
    // Abort, not a button's code, shows that the quit request ended the alert. The quit itself is
    // still pending here, hence no notification until the message loop below.
    EXPECT_EQ(alert->runModal(), ui::ModalResponse::Abort);
    EXPECT_EQ(closeAllsWhileUp, 0) << "no document is asked inside the alert's loop";
    EXPECT_EQ(willTerminate, 0);
    // Returns only because the quit, run once the alert's loop has returned, ended the loop.
    QVCEFApp::sharedInstance()->runMessageLoop();
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(documents().closeAllCount, 1);
    built.window->close();
    app->setMainMenu(nullptr);
}

TEST_F(QuitTest, NestedDispatchKeepsTheSendingEventMarkUntilTheOutermostReturns)
{
    std::vector<bool> seen;
    int depth = 0;
    auto monitor = app->addLocalMonitorForEvents(ui::EventMask::Any, [&](const ui::Event& event) -> std::optional<ui::Event> {
        seen.push_back(app->isHandlingSendEvent());
        // The depth check limits the recursion to one level. The outer call records true, sends
        // the event again, the inner call records true and returns, and the outer call records
        // true once more: a mark cleared by the inner dispatch would make that third entry false.
        if (depth++ == 0) {
            app->sendEvent(event);
            seen.push_back(app->isHandlingSendEvent());
        }
        return std::nullopt;
    });
    EXPECT_FALSE(app->isHandlingSendEvent());
    app->sendEvent(ui::Event::mouseEvent(ui::EventType::LeftMouseDown, { 1, 1 }, 0, 0, nullptr, 1));
    EXPECT_FALSE(app->isHandlingSendEvent());
    EXPECT_EQ(seen, (std::vector<bool> { true, true, true }));
    // The handler refers to local variables and the shared application outlives the test, so the
    // monitor has to be removed before they go.
    app->removeMonitor(monitor);
}

TEST_F(QuitTest, TheMainMenuInterfaceGivesAQuitItemAndShowsTheMainWindow)
{
    registerMainMenuInterface();
    auto built = ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, app);
    ASSERT_TRUE(built.window);
    EXPECT_TRUE(built.window->isVisible());
    ASSERT_TRUE(app->mainMenu());
    std::shared_ptr<ui::MenuItem> quit;
    // The item is looked up by its action in the submenus of the top-level items, so the test does
    // not depend on its title or position.
    for (const auto& item : app->mainMenu()->items())
        if (item->submenu())
            for (const auto& entry : item->submenu()->items())
                if (entry->action() == "terminate:")
                    quit = entry;
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->keyEquivalent(), "q");

    // The quit item's action reaches the application's own quit sequence.
    EXPECT_TRUE(app->sendAction(quit->action(), nullptr, quit));
    // Checked without draining: through the menu action the whole quit runs before sendAction()
    // returns.
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(documents().closeAllCount, 1);
    built.window->close();
    app->setMainMenu(nullptr);
}

TEST_F(QuitTest, CtrlQQuitsAndTheMainWindowShowsTheMainMenuAsItsBar)
{
    registerMainMenuInterface();
    auto built = ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, app);
    ASSERT_TRUE(built.window);
    ASSERT_TRUE(built.window->menuBar());
    EXPECT_EQ(built.window->menuBar()->menu(), app->mainMenu());
    EXPECT_TRUE(built.window->isMenuBarShown());
    // The bar takes its space from the content view, which is shorter than the window's content
    // size by exactly the bar's height.
    EXPECT_EQ(built.window->contentView()->frame().height(), built.window->contentSize().height - ui::MenuBarView::Height);

    // Ctrl+Q as the window backend delivers it: Ctrl is the command key, the key's own letter.
    built.window->makeKeyAndOrderFront();
    app->sendEvent(ui::Event::keyEvent(ui::EventType::KeyDown, ui::ModifierFlags::Command, 0, built.window, "q", "q", false, ui::KeyCode::Q));
    testing::support::drainMain();
    EXPECT_EQ(willTerminate, 1);
    built.window->close();
    app->setMainMenu(nullptr);
}


namespace {

// A document whose close test consents and counts how often it was asked, as the editor's
// document saves before it answers.
class ClosingDocument final : public ui::Document {
public:
    void canCloseDocumentWithDelegate(CloseVerdict verdict) override
    {
        // The request is counted even when verdict is empty and no answer can be given.
        ++asked;
        if (verdict)
            verdict(*this, true);
    }
    int asked = 0;
};

// Looks for the title among the direct entries of the File submenu and returns null when there is
// no match, so the caller has to check the result.
std::shared_ptr<ui::MenuItem> fileMenuItem(ui::Menu& mainMenu, const std::string& title)
{
    for (const auto& item : mainMenu.items())
        if (item->submenu() && item->title() == "File")
            for (const auto& entry : item->submenu()->items())
                if (entry->title() == title)
                    return entry;
    return nullptr;
}

} // namespace

// File ▸ Close (Ctrl+W) closes the key document window through its close path (the
// document's close test first) and is off for the main window, which stays.
TEST_F(QuitTest, CtrlWClosesTheKeyDocumentWindowButNeverTheMainWindow)
{
    registerMainMenuInterface();
    auto built = ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, app);
    ASSERT_TRUE(built.window);
    auto close = fileMenuItem(*app->mainMenu(), "Close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->keyEquivalent(), "w");
    auto ctrlW = [&](const std::shared_ptr<ui::Window>& window) {
        app->sendEvent(ui::Event::keyEvent(ui::EventType::KeyDown, ui::ModifierFlags::Command, 0, window, "w", "w", false, ui::KeyCode::W));
        testing::support::drainMain();
    };

    built.window->makeKeyAndOrderFront();
    // The enabled state is read after update(), so that it reflects the window that has just
    // become key.
    close->menu()->update();
    EXPECT_FALSE(close->isEnabled()) << "Close is on for the main window";
    ctrlW(built.window);
    EXPECT_FALSE(built.window->isClosed()) << "Ctrl+W closed the main window";
    EXPECT_TRUE(built.window->isVisible());

    auto document = std::make_shared<ClosingDocument>();
    auto editor = ui::Window::create({ 0, 0, 300, 200 }, ui::WindowStyleMask::Titled | ui::WindowStyleMask::Closable);
    editor->setMenuBar(app->mainMenu());
    // The controller ties the window to the document. Closing the window is then expected to ask
    // the document once and, on its consent, to close both.
    document->addWindowController(std::make_shared<ui::WindowController>(editor));
    editor->makeKeyAndOrderFront();
    close->menu()->update();
    EXPECT_TRUE(close->isEnabled()) << "Close is off for a document's window";
    ctrlW(editor);
    EXPECT_EQ(document->asked, 1) << "the document's close test was not asked";
    EXPECT_TRUE(editor->isClosed());
    EXPECT_TRUE(document->isClosed());
    EXPECT_FALSE(built.window->isClosed());
    EXPECT_EQ(willTerminate, 0);

    built.window->close();
    app->setMainMenu(nullptr);
}

// Ctrl+W closes any other key window with a close button (Preferences) as that button does;
// a window without one stays.
TEST_F(QuitTest, CtrlWClosesAKeyWindowWithACloseButton)
{
    registerMainMenuInterface();
    auto built = ui::InterfaceBuilders::shared().build(kMainMenuInterfaceName, app);
    ASSERT_TRUE(built.window);
    struct Case {
        const char* name;
        unsigned styleMask;
        bool closes;
    };
    const Case cases[] = {
        { "with a close button", ui::WindowStyleMask::Titled | ui::WindowStyleMask::Closable, true },
        { "without one", ui::WindowStyleMask::Titled, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the editor window in the test above, this one gets neither a document nor a menu
        // bar, so the two rows differ in the style mask alone. With Closable, Ctrl+W closes the
        // window; without it, the window stays until the explicit close() below.
        auto window = ui::Window::create({ 0, 0, 300, 200 }, c.styleMask);
        window->makeKeyAndOrderFront();
        app->sendEvent(ui::Event::keyEvent(ui::EventType::KeyDown, ui::ModifierFlags::Command, 0, window, "w", "w", false, ui::KeyCode::W));
        testing::support::drainMain();
        EXPECT_EQ(window->isClosed(), c.closes);
        EXPECT_FALSE(built.window->isClosed());
        window->close();
    }

    built.window->close();
    app->setMainMenu(nullptr);
}
