#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/menu.h>
#include <platform/ui/menu_bar.h>
#include <platform/ui/on_screen_menu_presenter.h>
#include <platform/ui/pop_up_button.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// The colour at a point of a window's picture (base coordinates, y up), as "RRGGBB".
std::string hexAt(const Image& picture, Point p, double windowHeight)
{
    auto pixel = picture.pixelAt(int(p.x * picture.scale()), int((windowHeight - p.y) * picture.scale()));
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", pixel.r, pixel.g, pixel.b);
    return text;
}

// Takes the actions it is asked for and says yes to those it validates while `allowed`.
class Target final : public Responder {
public:
    bool respondsToAction(const std::string& action) const override { return action.size() > 1 && action.back() == ':'; }
    void performAction(const std::string& action, const std::shared_ptr<Object>&) override
    {
        performed.push_back(action);
        if (whilePerforming)
            whilePerforming();
    }
    bool validateMenuItem(const MenuItem& item) override { return allowed && item.action() != "refused:"; }
    bool allowed = true;
    std::vector<std::string> performed;
    std::function<void()> whilePerforming;
};

class Pressable final : public View {
public:
    using View::View;
    void mouseDown(const Event&) override { ++presses; }
    int presses = 0;
};

class Calls final : public MenuDelegate {
public:
    void menuNeedsUpdate(Menu&) override { log.push_back("needsUpdate"); }
    void menuWillOpen(Menu&) override { log.push_back("willOpen"); }
    void menuDidClose(Menu&) override { log.push_back("didClose"); }
    std::vector<std::string> log;
};

// The on-screen presenter on the headless backend: what a test does while a menu is open runs
// from the main queue inside the menu's own loop, as a person's input would arrive.
class MenuPresenterTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        MenuPresenter::setCurrent(std::make_shared<OnScreenMenuPresenter>());
        window = Window::create({ 100, 100, 480, 360 });
        below = std::make_shared<Pressable>(Rect { 0, 0, 480, 360 });
        window->contentView()->addSubview(below);
        window->makeKeyAndOrderFront();
        target = std::make_shared<Target>();
        menu = Menu::create("Edit");
        for (auto [title, action] : { std::pair { "Rename", "rename:" }, { "-", "" }, { "Delete", "refused:" }, { "Share", "share:" } }) {
            if (std::string(title) == "-") {
                menu->addItem(MenuItem::separatorItem());
                continue;
            }
            auto item = menu->addItemWithTitle(title, action);
            item->setTarget(target);
        }
        menu->setDelegate(calls);
    }

    // Runs `step` once the next menu is open, then Escape, so that a failed step never leaves
    // the loop waiting.
    void whileOpen(std::function<void()> step, std::shared_ptr<Menu> which = nullptr)
    {
        // Checked on the main queue until a menu is open: the event that opens it may come
        // after other events that run the queue first.
        auto timer = std::make_shared<std::shared_ptr<platform::dispatch::Timer>>();
        *timer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), platform::dispatch::seconds(0.001), true,
            [timer, step, which] {
                auto open = OnScreenMenuPresenter::openMenus();
                if (open.empty() || !*timer || (which && open[0].menu != which))
                    return;
                (*timer)->invalidate();
                *timer = nullptr;
                step();
                uit::pressKey(KeyCharacters::Escape);
            },
            platform::dispatch::Clock::system());
    }
    static Point centreOf(long panel, long item) { return OnScreenMenuPresenter::openMenus().at(panel).itemRects.at(item).centre(); }
    bool popUp() { return menu->popUpMenuPositioningItem(nullptr, { 40, 300 }, below); }

    std::shared_ptr<Window> window;
    std::shared_ptr<Pressable> below;
    std::shared_ptr<Target> target;
    std::shared_ptr<Menu> menu;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(MenuPresenterTest, AClickedItemIsChosenAndPerformed)
{
    whileOpen([&] {
        auto open = OnScreenMenuPresenter::openMenus();
        ASSERT_EQ(open.size(), 1u);
        // The menu's top-left is at the place asked for, in the view's window.
        EXPECT_EQ(open[0].window, window);
        EXPECT_EQ(open[0].frame.minX(), 40);
        EXPECT_EQ(open[0].frame.maxY(), 300);
        uit::clickAtWindowPoint(window, centreOf(0, 3));
    });
    EXPECT_TRUE(popUp());
    EXPECT_EQ(target->performed, std::vector<std::string>({ "share:" }));
    EXPECT_EQ(menu->highlightedItem(), menu->itemAtIndex(3));
    EXPECT_EQ(calls->log, std::vector<std::string>({ "needsUpdate", "willOpen", "didClose" }));
    EXPECT_TRUE(OnScreenMenuPresenter::openMenus().empty());
    EXPECT_EQ(below->presses, 0);
}

// A quit of the main loop while a menu is open ends the menu's tracking, choosing nothing, so
// the quit goes on; no key or click is needed.
TEST_F(MenuPresenterTest, AQuitOfTheMainLoopEndsAnOpenMenu)
{
    auto queue = platform::dispatch::mainQueue();
    bool quitSent = false, escaped = false, chosen = true;
    const auto start = std::chrono::steady_clock::now();
    auto timer = platform::dispatch::Timer::scheduled(queue, platform::dispatch::seconds(0.001), true,
        [&] {
            if (OnScreenMenuPresenter::openMenus().empty())
                return;
            if (!quitSent) {
                quitSent = true;
                queue->quit();
            } else if (!escaped && std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
                // Still open long after the quit: closed by hand so the test ends.
                escaped = true;
                uit::pressKey(KeyCharacters::Escape);
            }
        },
        platform::dispatch::Clock::system());
    queue->async([&] { chosen = popUp(); });
    queue->run();
    timer->invalidate();
    EXPECT_TRUE(quitSent);
    EXPECT_FALSE(escaped) << "the menu stayed open after the quit";
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(target->performed.empty());
    EXPECT_TRUE(OnScreenMenuPresenter::openMenus().empty());
}

TEST_F(MenuPresenterTest, EscapeAndAClickOutsideDismiss)
{
    auto other = Window::create({ 700, 100, 200, 200 });
    other->orderFront();
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "Escape", [] { uit::pressKey(KeyCharacters::Escape); } },
        { "a click beside the menu", [&] { uit::clickAtWindowPoint(window, { 400, 40 }); } },
        { "a click in another window", [&] { uit::clickAtWindowPoint(other, { 50, 50 }); } },
    };
    for (auto& [name, dismiss] : cases) {
        calls->log.clear();
        whileOpen([&] {
            uit::moveMouse(window, centreOf(0, 0));
            dismiss();
        });
        EXPECT_FALSE(popUp()) << name;
        EXPECT_EQ(menu->highlightedItem(), nullptr) << name;
        EXPECT_TRUE(target->performed.empty()) << name;
        EXPECT_EQ(calls->log.back(), "didClose") << name;
    }
    // The dismissing press reaches nothing beneath the menu.
    EXPECT_EQ(below->presses, 0);
}

// A view that hears the pointer come and go over all of it.
class HoverView final : public View {
public:
    using View::View;
    void updateTrackingAreas() override
    {
        for (auto& area : std::vector<std::shared_ptr<TrackingArea>>(trackingAreas()))
            removeTrackingArea(area);
        addTrackingArea(TrackingArea::create(bounds(), TrackingAreaOptions::MouseEnteredAndExited | TrackingAreaOptions::ActiveAlways,
            std::static_pointer_cast<Responder>(shared_from_this())));
    }
    void mouseEntered(const Event&) override { ++entered; }
    void mouseExited(const Event&) override { ++exited; }
    int entered = 0, exited = 0;
};

// The pointer leaving the window while a menu is open is the menu's, as its motions are: the
// views under the menu keep the pointer. Back onto an item, a click chooses it and they never
// hear of the leave; a menu dismissed while the pointer is still away lets them hear it then.
TEST_F(MenuPresenterTest, ALeaveWhileTheMenuIsOpenDoesNotReachTheViewsUnderIt)
{
    auto hover = std::make_shared<HoverView>(Rect { 0, 0, 480, 360 });
    below->addSubview(hover);
    struct Case {
        const char* name;
        bool comesBack;
        std::vector<std::string> performed;
        int exited;
    };
    for (const auto& c : std::vector<Case> { { "back onto an item and clicked", true, { "rename:" }, 0 },
             { "dismissed while away", false, {}, 1 } }) {
        SCOPED_TRACE(c.name);
        target->performed.clear();
        uit::moveMouse(window, { 30, 310 });
        ASSERT_EQ(hover->entered, 1);
        hover->exited = 0;
        whileOpen([&] {
            window->backendMouseDidLeave();
            EXPECT_EQ(hover->exited, 0) << "the leave went past the open menu";
            if (c.comesBack)
                uit::clickAtWindowPoint(window, centreOf(0, 0));
        });
        popUp();
        EXPECT_EQ(target->performed, c.performed);
        EXPECT_EQ(hover->exited, c.exited);
        // The pointer comes back for the next case.
        if (hover->exited)
            hover->entered = 0;
    }
}

// While a menu is open its loop has the pointer of its own window only: another window's leave
// reaches that window's views at once, and when the menu closes the views under it hear where
// the pointer went meanwhile.
TEST_F(MenuPresenterTest, AMenuKeepsThePointerOfItsOwnWindowOnly)
{
    auto left = std::make_shared<HoverView>(Rect { 0, 0, 240, 360 });
    auto right = std::make_shared<HoverView>(Rect { 240, 0, 240, 360 });
    below->addSubview(left);
    below->addSubview(right);
    auto other = Window::create({ 700, 100, 200, 200 });
    auto otherHover = std::make_shared<HoverView>(Rect { 0, 0, 200, 200 });
    other->contentView()->addSubview(otherHover);
    other->orderFront();
    uit::moveMouse(other, { 100, 100 });
    ASSERT_EQ(otherHover->entered, 1);
    uit::moveMouse(window, { 30, 310 });
    ASSERT_EQ(left->entered, 1);
    whileOpen([&] {
        other->backendMouseDidLeave();
        EXPECT_EQ(otherHover->exited, 1) << "the other window's leave waited for the menu";
        // Away from the menu, over the right half.
        uit::moveMouse(window, { 420, 60 });
        EXPECT_EQ(right->entered, 0) << "the motion went past the open menu";
    });
    popUp();
    EXPECT_EQ(left->exited, 1) << "the view the pointer left under the menu still shows it";
    EXPECT_EQ(right->entered, 1) << "the view the pointer went to under the menu does not show it";
    EXPECT_EQ(otherHover->exited, 1);
    other->close();
}

// A button whose menu opens at the pointer's place on the screen, with no view: the menu opens
// in the window the button was clicked in, though another window that holds the same place
// comes first in the order of windows.
TEST_F(MenuPresenterTest, AButtonsMenuAtAScreenPointOpensInTheWindowClicked)
{
    auto button = Button::create({ 20, 20, 80, 30 });
    std::shared_ptr<Window> opened;
    auto screenPoint = std::make_shared<Point>();
    button->setOnAction([&](const std::shared_ptr<Control>&) {
        whileOpen([&] {
            auto open = OnScreenMenuPresenter::openMenus();
            opened = open.empty() ? nullptr : open[0].window;
        });
        menu->popUpMenuPositioningItem(nullptr, *screenPoint, nullptr);
    });
    below->addSubview(button);
    *screenPoint = window->convertPointToScreen(button->convertPointToView(button->bounds().centre(), nullptr));
    // Over the same place of the screen, and later in the order, so first in it.
    auto other = Window::create({ 100, 100, 300, 300 });
    other->orderFront();
    ASSERT_EQ(Application::shared()->orderedWindows().front(), other);
    uit::click(*button);
    EXPECT_EQ(opened, window);
    other->close();
}

TEST_F(MenuPresenterTest, ArrowsMoveOverEnabledItemsAndReturnChooses)
{
    whileOpen([&] {
        auto highlighted = [] { return OnScreenMenuPresenter::openMenus().at(0).highlightedIndex; };
        EXPECT_EQ(highlighted(), -1);
        uit::pressKey(KeyCharacters::DownArrow);
        EXPECT_EQ(highlighted(), 0);
        // The separator and the item its target refuses are passed over.
        uit::pressKey(KeyCharacters::DownArrow);
        EXPECT_EQ(highlighted(), 3);
        uit::pressKey(KeyCharacters::DownArrow);
        EXPECT_EQ(highlighted(), 0);
        uit::pressKey(KeyCharacters::UpArrow);
        EXPECT_EQ(highlighted(), 3);
        uit::pressKey(KeyCharacters::Return);
    });
    EXPECT_TRUE(popUp());
    EXPECT_EQ(target->performed, std::vector<std::string>({ "share:" }));
}

TEST_F(MenuPresenterTest, DisabledItemsAndSeparatorsCannotBeChosen)
{
    whileOpen([&] {
        EXPECT_FALSE(menu->itemAtIndex(2)->isEnabled());
        uit::clickAtWindowPoint(window, centreOf(0, 2));
        uit::clickAtWindowPoint(window, centreOf(0, 1));
        // Still open, nothing highlighted where the pointer rests.
        auto open = OnScreenMenuPresenter::openMenus();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].highlightedIndex, -1);
    });
    EXPECT_FALSE(popUp());
    EXPECT_TRUE(target->performed.empty());
}

TEST_F(MenuPresenterTest, TheReleaseOfTheOpeningPressChoosesNothing)
{
    // A context menu opens under the pointer at the press; releasing there leaves it open.
    whileOpen([&] {
        Point at = OnScreenMenuPresenter::openMenus().at(0).frame.origin;
        at.y = OnScreenMenuPresenter::openMenus().at(0).frame.maxY() - 2;
        uit::moveMouse(window, at);
        Application::shared()->sendEvent(Event::mouseEvent(EventType::RightMouseUp, at, 0, 0, window, 1));
        EXPECT_EQ(OnScreenMenuPresenter::openMenus().size(), 1u);
        // Dragging on to an item and releasing there chooses it.
        Point item = centreOf(0, 0);
        Application::shared()->sendEvent(Event::mouseEvent(EventType::RightMouseDragged, item, 0, 0, window, 1));
        Application::shared()->sendEvent(Event::mouseEvent(EventType::RightMouseUp, item, 0, 0, window, 1));
    });
    EXPECT_TRUE(popUp());
    EXPECT_EQ(target->performed, std::vector<std::string>({ "rename:" }));
}

TEST_F(MenuPresenterTest, SubmenusOpenWithThePointerAndTheArrows)
{
    auto more = Menu::create("More");
    more->addItemWithTitle("Archive", "archive:")->setTarget(target);
    more->addItemWithTitle("Print", "print:")->setTarget(target);
    menu->addItemWithTitle("More")->setSubmenu(more);
    auto submenuCalls = std::make_shared<Calls>();
    more->setDelegate(submenuCalls);

    whileOpen([&] {
        uit::moveMouse(window, centreOf(0, 4));
        auto open = OnScreenMenuPresenter::openMenus();
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(open[1].menu, more);
        // Beside its item, to the right.
        EXPECT_GE(open[1].frame.minX(), open[0].frame.maxX() - 2);
        uit::clickAtWindowPoint(window, centreOf(1, 1));
    });
    EXPECT_TRUE(popUp());
    EXPECT_EQ(target->performed, std::vector<std::string>({ "print:" }));
    EXPECT_EQ(submenuCalls->log, std::vector<std::string>({ "needsUpdate", "willOpen", "didClose" }));

    whileOpen([&] {
        uit::pressKey(KeyCharacters::UpArrow);
        uit::pressKey(KeyCharacters::RightArrow);
        ASSERT_EQ(OnScreenMenuPresenter::openMenus().size(), 2u);
        EXPECT_EQ(OnScreenMenuPresenter::openMenus()[1].highlightedIndex, 0);
        uit::pressKey(KeyCharacters::LeftArrow);
        EXPECT_EQ(OnScreenMenuPresenter::openMenus().size(), 1u);
        uit::pressKey(KeyCharacters::Return);
        uit::pressKey(KeyCharacters::DownArrow);
        uit::pressKey(KeyCharacters::Return);
    });
    EXPECT_TRUE(popUp());
    EXPECT_EQ(target->performed, std::vector<std::string>({ "print:", "print:" }));
}

TEST_F(MenuPresenterTest, ItemsShowTheirStateAndKeysInTheControlsStyle)
{
    menu->itemAtIndex(0)->setState(1);
    menu->itemAtIndex(3)->setKeyEquivalent("S");
    std::shared_ptr<Image> picture;
    whileOpen([&] {
        uit::moveMouse(window, centreOf(0, 3));
        picture = window->renderToImage();
    });
    popUp();
    ASSERT_TRUE(picture);
    (void)picture->writePNG(std::filesystem::temp_directory_path() / "kevra-menu.png");
    // The highlighted row in the selection colour, the others on white, with a check mark
    // in the first row's gutter. The menu opened at (40, 300) with 4 points of padding.
    double firstRow = 300 - 4 - 11, shareRow = 300 - 4 - 22 - 9 - 22 - 11;
    EXPECT_EQ(hexAt(*picture, { 150, shareRow }, 360), Color::alternateSelectedControlColor().hexString());
    EXPECT_EQ(hexAt(*picture, { 150, firstRow }, 360), "FFFFFF");
    bool mark = false;
    for (int x = 46; x < 62; ++x)
        for (int y = -5; y <= 5; ++y)
            mark = mark || hexAt(*picture, { double(x), firstRow + y }, 360) < "808080";
    EXPECT_TRUE(mark);
}

// Whether the pixels a window's last pass sent are exactly those of `expected` (window points,
// y up): no fewer, no more.
::testing::AssertionResult sentExactly(const Window& window, const std::vector<Rect>& expected)
{
    const double s = window.backingScaleFactor(), h = window.contentSize().height;
    const int wide = int(std::ceil(window.contentSize().width * s)), high = int(std::ceil(h * s));
    std::vector<char> wanted(std::size_t(wide) * high), sent(wanted.size());
    auto mark = [&](std::vector<char>& mask, Rect pixels) {
        pixels = pixels.intersection({ 0, 0, double(wide), double(high) });
        for (int y = int(pixels.minY()); y < int(pixels.maxY()); ++y)
            for (int x = int(pixels.minX()); x < int(pixels.maxX()); ++x)
                mask[std::size_t(y) * wide + x] = 1;
    };
    for (const Rect& r : expected)
        mark(wanted, Rect { r.minX() * s, (h - r.maxY()) * s, r.width() * s, r.height() * s }.integral());
    for (const Rect& r : uit::presented(window).lastRects)
        mark(sent, r);
    long missing = 0, extra = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        missing += wanted[i] && !sent[i];
        extra += sent[i] && !wanted[i];
    }
    if (missing == 0 && extra == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << missing << " pixels not sent, " << extra << " sent beyond them";
}

// With a menu open, a pointer motion redraws only what it changed: the rows the highlight left
// and reached, a submenu's panel as it opens or closes; never the whole menu or what lies
// beneath it, and nothing at all when the highlight stays.
TEST_F(MenuPresenterTest, APointerMotionRedrawsOnlyWhatItChanged)
{
    auto more = Menu::create("More");
    more->addItemWithTitle("Archive", "archive:")->setTarget(target);
    menu->addItemWithTitle("More")->setSubmenu(more);
    whileOpen([&] {
        uit::moveMouse(window, centreOf(0, 0));
        window->displayIfNeeded();
        struct Step {
            const char* what;
            Point to;
            // The rows of the menu drawn again, and whether the submenu's panel is, with its shadow.
            std::vector<long> rows;
            bool submenu;
            // What changes in the menu before the motion, and whether its whole panel is drawn.
            std::function<void()> change = {};
            bool panel = false;
        };
        const Point first = centreOf(0, 0);
        const std::vector<Step> steps {
            { "a motion within the highlighted row", { first.x + 20, first.y + 3 }, {}, false },
            { "a move to another row", centreOf(0, 3), { 0, 3 }, false },
            { "a move off the menu", { 400, 40 }, { 3 }, false },
            { "a motion off the menu", { 410, 50 }, {}, false },
            { "a move onto the submenu's item", centreOf(0, 4), { 4 }, true },
            { "a move back to the first row", first, { 4, 0 }, true },
            { "a motion after an item was ticked while open", { first.x + 20, first.y + 3 }, {}, false,
                [&] { menu->itemAtIndex(1)->setState(1); }, true },
        };
        Rect submenu;
        for (const auto& step : steps) {
            const auto before = uit::presented(*window).count;
            if (step.change)
                step.change();
            uit::moveMouse(window, step.to);
            window->displayIfNeeded();
            const auto open = OnScreenMenuPresenter::openMenus();
            if (open.size() > 1)
                submenu = open[1].frame.insetBy(-6, -6);
            std::vector<Rect> expected;
            for (long row : step.rows)
                expected.push_back(open.at(0).itemRects.at(row));
            if (step.submenu)
                expected.push_back(submenu);
            if (step.panel)
                expected.push_back(open.at(0).frame.insetBy(-6, -6));
            if (expected.empty()) {
                EXPECT_EQ(uit::presented(*window).count, before) << step.what << ": nothing is drawn";
                continue;
            }
            ASSERT_EQ(uit::presented(*window).count, before + 1) << step.what;
            EXPECT_TRUE(sentExactly(*window, expected)) << step.what;
        }
        EXPECT_EQ(OnScreenMenuPresenter::openMenus().size(), 1u);
        EXPECT_EQ(OnScreenMenuPresenter::openMenus().at(0).highlightedIndex, 0);
    });
    EXPECT_FALSE(popUp());
}

TEST(KeyEquivalentLabel, LinuxForm)
{
    struct Case {
        const char* key;
        std::uint64_t modifiers;
        const char* label;
    };
    const Case cases[] = {
        { "q", ModifierFlags::Command, "Ctrl+Q" },
        { "N", ModifierFlags::Command, "Ctrl+Shift+N" },
        { "n", ModifierFlags::Command | ModifierFlags::Shift, "Ctrl+Shift+N" },
        { ",", ModifierFlags::Command, "Ctrl+," },
        { "x", ModifierFlags::Command | ModifierFlags::Option, "Ctrl+Alt+X" },
        { KeyCharacters::F10, 0, "F10" },
        { "", ModifierFlags::Command, "" },
    };
    for (auto& c : cases) {
        auto item = MenuItem::create("Item", "act:", c.key);
        item->setKeyEquivalentModifierMask(c.modifiers);
        EXPECT_EQ(keyEquivalentLabel(*item), c.label) << c.key;
    }
}

TEST_F(MenuPresenterTest, APopUpButtonShowsItsChoiceAndAPullDownHidesItsTitle)
{
    auto popUp = PopUpButton::create({ 20, 200, 160, 24 });
    popUp->addItemsWithTitles({ "English", "Deutsch", "Français" });
    popUp->selectItemAtIndex(1);
    int actions = 0;
    popUp->setOnAction([&](const auto&) { ++actions; });
    below->addSubview(popUp);
    whileOpen([&] {
        auto open = OnScreenMenuPresenter::openMenus().at(0);
        // The selected item lies over the button.
        EXPECT_EQ(open.itemRects[1].maxY(), 224);
        EXPECT_EQ(open.highlightedIndex, 1);
        uit::clickAtWindowPoint(window, centreOf(0, 2));
    });
    uit::click(*popUp);
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Français");
    EXPECT_EQ(actions, 1);

    auto pullDown = PopUpButton::create({ 220, 200, 160, 24 }, true);
    pullDown->addItemsWithTitles({ "someone@example.com", "Sign Out" });
    below->addSubview(pullDown);
    bool signedOut = false;
    pullDown->menu()->itemAtIndex(1)->setOnAction([&](const auto&) { signedOut = true; });
    whileOpen([&] {
        auto open = OnScreenMenuPresenter::openMenus().at(0);
        // Below the button, without the title item.
        EXPECT_EQ(open.frame.maxY(), 200);
        EXPECT_EQ(open.itemRects[0].height(), 0);
        uit::clickAtWindowPoint(window, centreOf(0, 1));
    });
    uit::click(*pullDown);
    EXPECT_TRUE(signedOut);
    EXPECT_FALSE(pullDown->menu()->itemAtIndex(0)->isHidden());
}

// --- the menu bar

class MenuBarTest : public MenuPresenterTest {
protected:
    void SetUp() override
    {
        MenuPresenterTest::SetUp();
        mainMenu = Menu::create("MainMenu");
        file = Menu::create("File");
        file->addItemWithTitle("New", "create:", "n")->setTarget(target);
        file->addItemWithTitle("Import…", "import:", "o")->setTarget(target);
        mainMenu->addItemWithTitle("File")->setSubmenu(file);
        view = Menu::create("View");
        view->addItemWithTitle("Dashboard", "dashboard:", "d")->setTarget(target);
        mainMenu->addItemWithTitle("View")->setSubmenu(view);
        Application::shared()->setMainMenu(mainMenu);
        window->setMenuBar(mainMenu);
    }
    std::shared_ptr<Menu> mainMenu, file, view;
};

TEST_F(MenuBarTest, TheBarTakesTheTopOfTheWindowAboveTheToolbar)
{
    ASSERT_TRUE(window->isMenuBarShown());
    EXPECT_EQ(window->menuBar()->frame(), Rect(0, 336, 480, MenuBarView::Height));
    EXPECT_EQ(window->contentView()->frame(), Rect(0, 0, 480, 336));
    EXPECT_EQ(window->contentLayoutRect().size.height, 336);
    window->setToolbar(Toolbar::create("strip"));
    EXPECT_EQ(window->toolbar()->stripView()->frame().maxY(), 336);
    EXPECT_EQ(window->contentView()->frame().height(), 336 - Toolbar::Height);
    // Full screen has no bar.
    window->setStyleMask(window->styleMask() | WindowStyleMask::FullScreen);
    EXPECT_FALSE(window->isMenuBarShown());
    EXPECT_EQ(window->contentView()->frame().maxY(), window->contentSize().height - Toolbar::Height);

    window->setToolbar(nullptr);
    window->setStyleMask(window->styleMask() & ~WindowStyleMask::FullScreen);
    auto picture = window->renderToImage();
    Rect file = window->menuBar()->titleRectAtIndex(0);
    EXPECT_GT(file.width(), 20);
    // The bar's own light strip, with the title's dark text on it.
    EXPECT_EQ(hexAt(*picture, { 470, 354 }, 360), "F6F6F6");
    bool text = false;
    for (double x = file.minX(); x < file.maxX(); x += 0.5)
        for (double y = 340; y < 356; y += 0.5)
            text = text || hexAt(*picture, { x, y }, 360) < "606060";
    EXPECT_TRUE(text);
}

TEST_F(MenuBarTest, ClickingATitleOpensItsMenuBelowIt)
{
    Rect title = window->menuBar()->titleRectAtIndex(1);
    whileOpen([&] {
        auto open = OnScreenMenuPresenter::openMenus();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].menu, view);
        EXPECT_EQ(open[0].frame.maxY(), 336);
        EXPECT_EQ(open[0].frame.minX(), title.minX());
        EXPECT_EQ(window->menuBar()->openIndex(), 1);
        uit::clickAtWindowPoint(window, centreOf(0, 0));
    });
    // An action may run a modal panel: by then the bar shows no open title.
    long openWhilePerforming = 0;
    target->whilePerforming = [&] { openWhilePerforming = window->menuBar()->openIndex(); };
    uit::clickAtWindowPoint(window, { title.midX(), 348 });
    EXPECT_EQ(target->performed, std::vector<std::string>({ "dashboard:" }));
    EXPECT_EQ(openWhilePerforming, -1);
    EXPECT_EQ(window->menuBar()->openIndex(), -1);
}

TEST_F(MenuBarTest, F10OpensTheFirstMenuAndTheArrowsWalkTheBar)
{
    whileOpen([&] {
        auto open = OnScreenMenuPresenter::openMenus();
        EXPECT_EQ(open.at(0).menu, file);
        EXPECT_EQ(open.at(0).highlightedIndex, 0);
        // Right moves to the next title; the next step runs once it is open.
        whileOpen(
            [&] {
                auto next = OnScreenMenuPresenter::openMenus();
                ASSERT_EQ(next.size(), 1u);
                EXPECT_EQ(next[0].highlightedIndex, 0);
                uit::pressKey(KeyCharacters::Return);
            },
            view);
        uit::pressKey(KeyCharacters::RightArrow);
    });
    uit::pressKeyCode(KeyCode::F10);
    EXPECT_EQ(target->performed, std::vector<std::string>({ "dashboard:" }));
}

TEST_F(MenuBarTest, AValidationChangeDisablesAnItemAtTheNextOpening)
{
    auto chooseFirst = [&] {
        whileOpen([&] { uit::pressKey(KeyCharacters::Return); });
        uit::pressKeyCode(KeyCode::F10);
    };
    chooseFirst();
    EXPECT_EQ(target->performed, std::vector<std::string>({ "create:" }));
    target->allowed = false;
    whileOpen([&] {
        EXPECT_EQ(OnScreenMenuPresenter::openMenus().at(0).highlightedIndex, -1);
        EXPECT_FALSE(file->itemAtIndex(0)->isEnabled());
        uit::clickAtWindowPoint(window, centreOf(0, 0));
    });
    uit::pressKeyCode(KeyCode::F10);
    EXPECT_EQ(target->performed.size(), 1u);
    // Key equivalents follow the same validation without opening the menu.
    uit::pressKey("n", ModifierFlags::Command);
    EXPECT_EQ(target->performed.size(), 1u);
    target->allowed = true;
    uit::pressKey("n", ModifierFlags::Command);
    EXPECT_EQ(target->performed.size(), 2u);
}

} // namespace
