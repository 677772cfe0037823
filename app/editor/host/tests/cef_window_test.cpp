/*
 * Tests the editor window, its controller and the browser view together, from creating a browser
 * to the handshake that closes it, and then the window's present mode and progress on their own.
 * In the browser tests the controller starts a browser through the installed view factory, and
 * keys, edit commands and mouse events sent to the window, controller or view are read back from
 * the scripted page. Closing runs in stages: the window asks, the editor closes the page, and the
 * window goes once the browser is destroyed. The present mode test needs no browser and runs on a
 * virtual clock.
 */
#include "support/host_fixture.h"

#include <app/editor/host/browser_view.h>
#include <app/editor/host/cef_window.h>
#include <app/editor/host/cef_window_controller.h>

#include <platform/browser/browser_view_factory.h>
#include <platform/ui/application.h>
#include <platform/ui/event.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace ui = platform::ui;
using testing::support::runMainUntil;

constexpr const char* kPage = "https://editor.example.com/edit/page.html";

// The editor's side of the close handshake: it closes the page when the window asks and
// then lets the browser layer close the window.
class Editor final : public QVCEFClientLifeSpanDelegate {
public:
    // Weak, so that the editor does not keep the controller alive once TearDown has released it. A
    // callback that comes later finds nothing to lock and does not try to close.
    std::weak_ptr<QVCEFWindowController> controller;
    // Names in the order the callbacks came; the tests compare the whole list, so an extra or
    // repeated step fails as well as a missing one.
    std::vector<std::string> calls;
    void cefClientDidCreateBrowserView(QVCEFClient&, const QVBrowserView&) override { calls.push_back("created"); }
    bool cefClientShouldCloseBrowserView(QVCEFClient&, const QVBrowserView&) override
    {
        calls.push_back("shouldClose");
        return false;
    }
    void cefClientWillCloseBrowserView(QVCEFClient&, const QVBrowserView&) override
    {
        // Recorded before closeBrowser() is called, so "willClose" stays ahead of whatever that
        // call sets off.
        calls.push_back("willClose");
        if (auto c = controller.lock())
            c->closeBrowser();
    }
    void cefClientWillDestroyBrowserView(QVCEFClient&, const QVBrowserView&) override { calls.push_back("willDestroy"); }
    void cefClientDidFindPluginsForBrowserView(QVCEFClient&, const std::vector<QVPluginRecord>&, const QVBrowserView&) override { }
};

class BrowserWindowTest : public host_test::ScriptedHostTest {
protected:
    void SetUp() override
    {
        ScriptedHostTest::SetUp();
        // Has to be in place before a test asks the controller for a browser, since the factory
        // makes the view the browser is shown in. It is global state, which is why TearDown takes
        // it out again.
        platform::browser::setBrowserViewFactory(QVCEFBrowserView::factory());
        // The mouse test depends on this height of 800 when it converts a y coordinate.
        window = QVZUIKevraWindow::initWithContentRect({ 100, 100, 1200, 800 });
        controller = QVCEFWindowController::initWithCefClientWindow(client, window);
        editor->controller = controller;
        controller->setLifeSpanDelegate(editor);
    }
    void TearDown() override
    {
        controller.reset();
        if (!window->isClosed())
            window->close();
        platform::browser::setBrowserViewFactory(nullptr);
        ScriptedHostTest::TearDown();
    }

    std::shared_ptr<platform::browser::ScriptedPage> openBrowser()
    {
        // Creation is asynchronous and has two stages to wait for: the controller getting its
        // browser, and the page reaching its URL.
        controller->createBrowserWithURLIsWindowless(*platform::foundation::URL::parse(kPage), false);
        EXPECT_TRUE(runMainUntil([&] { return controller->browser() != nullptr; }));
        auto page = backend->lastPage();
        EXPECT_TRUE(runMainUntil([&] { return page && page->url() == kPage; }));
        return page;
    }

    std::shared_ptr<QVCEFBrowserView> browserView() const
    {
        // Neither cast checks the type at run time; they hold because SetUp installed the factory
        // of QVCEFBrowserView. A null handle stays null, which callers test for.
        return std::static_pointer_cast<QVCEFBrowserView>(std::static_pointer_cast<ui::View>(controller->browserView()));
    }

    // Holds the command key unless other flags are given; 0 makes a plain key press.
    ui::Event key(int keyCode, const std::string& characters, std::uint64_t flags = ui::ModifierFlags::Command)
    {
        return ui::Event::keyEvent(ui::EventType::KeyDown, flags, 0, window, characters, characters, false, keyCode);
    }

    std::shared_ptr<QVCEFClient> client = QVCEFClient::create();
    std::shared_ptr<host_test::TableDelegate> resources = std::make_shared<host_test::TableDelegate>();
    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
    std::shared_ptr<QVZUIKevraWindow> window;
    std::shared_ptr<QVCEFWindowController> controller;
};

TEST_F(BrowserWindowTest, TheWindowClosesAfterTheEditorHasClosedThePage)
{
    EXPECT_TRUE(controller->windowShouldClose(*window)) << "no browser yet: the window closes at once";

    client->setResourceLoadDelegate(resources);
    openBrowser();
    auto view = browserView();
    ASSERT_TRUE(view);
    // The view is put straight into the window's content and fills it.
    EXPECT_EQ(view->superview(), window->contentView());
    EXPECT_EQ(view->frame(), window->contentView()->bounds());

    window->performClose();
    EXPECT_FALSE(window->isClosed()) << "the first attempt waits for the editor";
    ASSERT_TRUE(runMainUntil([&] { return window->isClosed(); }));
    // The window's question gives "willClose", the editor's closeBrowser() inside it leads to
    // "shouldClose", and "willDestroy" ends the sequence.
    EXPECT_EQ(editor->calls, (std::vector<std::string> { "created", "willClose", "shouldClose", "willDestroy" }));
    EXPECT_FALSE(controller->browserView());
    EXPECT_TRUE(controller->windowShouldClose(*window));
}

// The document's close test asks for the browser's close while the browser is still being made
// (a window closed as soon as it shows): the browser is closed once it arrives, and the window
// with it, rather than the page showing in a window whose close was lost.
TEST_F(BrowserWindowTest, ACloseAskedBeforeTheBrowserArrivesClosesItWhenItDoes)
{
    client->setResourceLoadDelegate(resources);
    controller->createBrowserWithURLIsWindowless(*platform::foundation::URL::parse(kPage), false);
    // The test means something only while the browser has yet to arrive, so it stops here if that
    // is no longer so.
    ASSERT_FALSE(controller->browser());
    controller->closeBrowser();
    ASSERT_TRUE(runMainUntil([&] { return window->isClosed(); }));
    // There is no "willClose" here, because the close began with closeBrowser() and not with the
    // window asking.
    EXPECT_EQ(editor->calls, (std::vector<std::string> { "created", "shouldClose", "willDestroy" }));
    EXPECT_FALSE(controller->browserView());
}

TEST_F(BrowserWindowTest, KeysAndEditCommandsReachThePage)
{
    auto page = openBrowser();

    // The window's command keys: the page's shortcuts go to it, the menu's do not.
    EXPECT_TRUE(window->performKeyEquivalent(key(ui::KeyCode::V, "v")));
    EXPECT_FALSE(window->performKeyEquivalent(key(ui::KeyCode::W, "w")));
    EXPECT_FALSE(window->performKeyEquivalent(key(ui::KeyCode::Q, "q")));
    EXPECT_FALSE(window->performKeyEquivalent(key(ui::KeyCode::V, "v", 0))) << "without the command key";
    auto keys = page->keys();
    // Both entries come from the one V with the command key; the three refused presses sent the
    // page nothing.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].modifiers, 4) << "command reaches the page as Meta";
    EXPECT_EQ(keys[0].commands, (std::vector<std::string> { "paste" }));

    // Eight action numbers are sent and seven commands arrive, so one number has no command. The
    // list fixes the order of the others.
    for (unsigned action = 0; action <= 7; ++action)
        controller->sendEditAction(action);
    EXPECT_EQ(page->editCommands(), (std::vector<std::string> { "undo", "redo", "cut", "copy", "paste", "delete", "selectAll" }));

    controller->sendKeyPressWithMask(u'a', ui::ModifierFlags::Shift);
    // The key press adds two entries to the two already there, so it is found at indexes 2 and 3.
    ASSERT_EQ(page->keys().size(), 4u);
    // Shift is 8 in the page's numbering, where command was 4. The CEF event made by
    // keyEventForKeyPress uses other values, 2 for shift and 128 for command.
    EXPECT_EQ(page->keys()[2].modifiers, 8);
    EXPECT_EQ(page->keys()[3].type, "keyUp");
}

TEST_F(BrowserWindowTest, TheViewPaintsTheBrowsersFramesAndSendsItTheMouse)
{
    auto page = openBrowser();
    auto view = browserView();
    // Four pixels of four bytes, row by row. Pixel (1, 1) of the 2 by 2 image starts at byte (1 *
    // 2 + 1) * 4 = 12 and so is 10, 20, 30, 255.
    std::vector<unsigned char> rgba { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255 };
    page->paint(2, 2, rgba);
    ASSERT_TRUE(runMainUntil([&] { return view->frameImage() != nullptr; }));
    auto image = view->frameImage();
    EXPECT_EQ(image->pixelAt(0, 0), (ui::Image::Pixel { 255, 0, 0, 255 }));
    EXPECT_EQ(image->pixelAt(1, 1), (ui::Image::Pixel { 10, 20, 30, 255 }));

    // Window coordinates run up from the bottom; the page's run down from the top.
    view->mouseDown(ui::Event::mouseEvent(ui::EventType::LeftMouseDown, { 10, 790 }, 0, 0, window));
    ASSERT_EQ(page->mice().size(), 1u);
    EXPECT_EQ(page->mice()[0].type, "mousePressed");
    EXPECT_EQ(page->mice()[0].x, 10);
    // The content is 800 high and the event was at y 790, so the page sees 800 - 790 = 10; x is
    // passed on unchanged.
    EXPECT_EQ(page->mice()[0].y, 10);
}

TEST(QVCEFWindowController, MapsTheModifierFlagsAndCapitalisesLetters)
{
    struct Case {
        std::uint64_t flags;
        std::uint32_t modifiers;
    };
    // Modifiers combine by adding their bits: shift 2 and command 128 give 130. Caps lock and the
    // function key contribute nothing.
    const Case cases[] = {
        { 0, 0 },
        { ui::ModifierFlags::Shift, 2 },
        { ui::ModifierFlags::Control, 4 },
        { ui::ModifierFlags::Option, 8 },
        { ui::ModifierFlags::Command, 128 },
        { ui::ModifierFlags::CapsLock | ui::ModifierFlags::Function, 0 },
        { ui::ModifierFlags::Shift | ui::ModifierFlags::Command, 130 },
    };
    for (const auto& c : cases) {
        auto event = QVCEFWindowController::keyEventForKeyPress(u'z', c.flags);
        EXPECT_EQ(event.modifiers, c.modifiers) << c.flags;
        // The capital comes whatever the flags are, even without shift, and only in `character`;
        // the unmodified character keeps the case it was given.
        EXPECT_EQ(event.character, u'Z');
        EXPECT_EQ(event.unmodified_character, u'z');
        EXPECT_EQ(event.windows_key_code, 0);
    }
    // A character without a capital form is passed on as it is.
    EXPECT_EQ(QVCEFWindowController::keyEventForKeyPress(u'1', 0).character, u'1');
}

// The virtual clock lets advanceSeconds() move time on without waiting in real time.
class QVZUIKevraWindowTest : public testing::support::VirtualClockTest {};

TEST_F(QVZUIKevraWindowTest, PresentModeAndProgressKeepTheirFirstState)
{
    auto window = QVZUIKevraWindow::initWithContentRect({ 50, 60, 1100, 800 });
    EXPECT_EQ(window->styleMask(), 4111u);
    EXPECT_NE(window->collectionBehavior() & 128, 0u);
    auto first = window->frame();
    auto app = ui::Application::shared();

    window->enterFullscreenToFrame({ 0, 0, 1440, 900 });
    advanceSeconds(1);
    EXPECT_EQ(window->styleMask(), 0u);
    EXPECT_EQ(app->presentationOptions(), 10u);
    // A different frame shows whether the second call is ignored. It must not replace the
    // remembered window frame either, or leaving below would restore 1440 by 900 and not `first`.
    window->enterFullscreenToFrame({ 0, 0, 800, 600 });
    advanceSeconds(1);
    EXPECT_EQ(window->frame(), (ui::Rect { 0, 0, 1440, 900 })) << "a second enter does nothing";
    window->exitFullscreen();
    advanceSeconds(1);
    EXPECT_EQ(window->frame(), first);
    EXPECT_EQ(window->styleMask(), 4111u);
    EXPECT_EQ(app->presentationOptions(), 0u);
    EXPECT_FALSE(window->isInPresentMode());

    window->showLoadingView();
    auto bar = window->progressIndicator();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->maxValue(), 1.0);
    window->setProgress(0.5);
    // Progress does not go back, so 0.3 after 0.5 is dropped, and NaN is dropped too. Had NaN been
    // stored, the comparison with 0.5 would fail, since NaN equals nothing.
    window->setProgress(0.3);
    window->setProgress(std::nan(""));
    EXPECT_EQ(window->progress(), 0.5);
    EXPECT_EQ(bar->doubleValue(), 0.5);
    window->setWaiting(true);
    EXPECT_TRUE(bar->isIndeterminate());
    window->hideLoadingView();
    EXPECT_FALSE(window->loadingView()->superview());
    window->close();
}

} // namespace
