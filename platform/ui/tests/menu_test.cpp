/*
 * Drives context menus, key equivalents, pop-up buttons and a toolbar with simulated input, then
 * checks what was shown, performed and laid out. The menu tests share one window holding a card
 * view that builds its own menu, refuses one action and records the others, while a delegate logs
 * opening and closing. A choice has to be named before the click or pop-up call that opens the
 * menu, because that call returns only when the menu is done. A choice serves one opening; an
 * opening with none named ends in dismissal. The toolbar test needs no card and builds its own
 * window.
 */
#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/image.h>
#include <platform/ui/menu.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/pop_up_button.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/window.h>

#include <map>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// A view with a context menu of its own making that answers "rename:" and refuses "delete:".
class Card final : public View {
public:
    using View::View;
    // Builds a new menu for each event, so no item state carries over from one right click to the
    // next.
    std::shared_ptr<Menu> menuForEvent(const Event& event) override
    {
        // The event carries a window position and the null view stands for the window, so this
        // turns it into the card's own coordinates.
        clickedAt = convertPointFromView(event.locationInWindow(), nullptr);
        auto menu = Menu::create();
        menu->addItemWithTitle("Rename", "rename:");
        menu->addItem(MenuItem::separatorItem());
        menu->addItemWithTitle("Delete", "delete:");
        menu->addItemWithTitle("Share", "share:");
        menu->setDelegate(delegate);
        return menu;
    }
    // "share:" is left out on purpose: its item is disabled because nobody answers it, while
    // "delete:" is answered here and then refused by validateMenuItem. The two reach the disabled
    // state by different routes.
    bool respondsToAction(const std::string& action) const override { return action == "rename:" || action == "delete:"; }
    void performAction(const std::string& action, const std::shared_ptr<Object>&) override { performed.push_back(action); }
    bool validateMenuItem(const MenuItem& item) override { return item.action() != "delete:"; }
    Point clickedAt;
    std::vector<std::string> performed;
    std::shared_ptr<MenuDelegate> delegate;
};

class Calls final : public MenuDelegate {
public:
    void menuWillOpen(Menu&) override { log.push_back("willOpen"); }
    void menuDidClose(Menu&) override { log.push_back("didClose"); }
    std::vector<std::string> log;
};

class MenuTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 0, 0, 200, 200 });
        card = std::make_shared<Card>(Rect { 10, 10, 100, 100 });
        // Set before any click, since menuForEvent hands this delegate to each menu it makes. The
        // log itself exists already, created with the fixture's members.
        card->delegate = calls;
        window->contentView()->addSubview(card);
        window->makeKeyAndOrderFront();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Card> card;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(MenuTest, ARightClickShowsTheViewsMenuAndPerformsTheChoice)
{
    // Named before the click: rightClick returns with the menu closed and the action performed, so
    // the checks can follow directly.
    uit::chooseNextMenuItem("Rename");
    uit::rightClick(*card, Point { 20, 30 });
    EXPECT_EQ(card->clickedAt, (Point { 20, 30 }));
    ASSERT_EQ(uit::shownMenus().size(), 1u);
    EXPECT_EQ(uit::shownMenus()[0], (std::vector<std::string> { "Rename", "-", "Delete", "Share" }));
    EXPECT_EQ(card->performed, (std::vector<std::string> { "rename:" }));
    EXPECT_EQ(calls->log, (std::vector<std::string> { "willOpen", "didClose" }));
}

// Auto-enabling asks the chain: nobody answers "share:", the card refuses "delete:".
TEST_F(MenuTest, DisabledItemsCannotBeChosenAndDismissalPerformsNothing)
{
    for (const char* title : { "Delete", "Share" }) {
        uit::chooseNextMenuItem(title);
        uit::rightClick(*card);
    }
    // No choice is named this time, so the menu is merely dismissed. It still counts as shown,
    // which makes three with the two attempts above.
    uit::rightClick(*card);
    EXPECT_TRUE(card->performed.empty());
    EXPECT_EQ(uit::shownMenus().size(), 3u);
}

TEST_F(MenuTest, AutoEnablingOffKeepsTheItemsAsSet)
{
    auto menu = Menu::create();
    auto share = menu->addItemWithTitle("Share", "share:");
    // Enabled by hand, but update() asks the responder chain again and overwrites it, since nobody
    // answers "share:".
    share->setEnabled(true);
    menu->update();
    EXPECT_FALSE(share->isEnabled());
    menu->setAutoenablesItems(false);
    // The earlier update left the item disabled, so it has to be enabled again before checking
    // that update() now keeps its hands off.
    share->setEnabled(true);
    menu->update();
    EXPECT_TRUE(share->isEnabled());
}

TEST_F(MenuTest, TheMainMenuTakesKeyEquivalentsThroughItsSubmenus)
{
    int opened = 0;
    auto main = Menu::create();
    auto file = main->addItemWithTitle("File");
    auto fileMenu = Menu::create("File");
    fileMenu->addItem(MenuItem::withCallback("Open", [&](const std::shared_ptr<MenuItem>&) { ++opened; }));
    fileMenu->itemAtIndex(0)->setKeyEquivalent("o");
    file->setSubmenu(fileMenu);
    Application::shared()->setMainMenu(main);
    EXPECT_EQ(fileMenu->supermenu(), main);
    uit::pressKey("o", ModifierFlags::Control);
    EXPECT_EQ(opened, 1) << "Ctrl stands for Command";
    // The modifiers must match exactly: neither a bare "o" nor Ctrl+Shift+O triggers the item, so
    // the count stays at 1.
    uit::pressKey("o");
    uit::pressKey("o", ModifierFlags::Control | ModifierFlags::Shift);
    EXPECT_EQ(opened, 1);
}

TEST_F(MenuTest, PopUpAtALocationPostsTrackingAndRemembersTheChoice)
{
    std::vector<std::string> names;
    auto token = observeNotifications("", nullptr, [&](const Notification& n) {
        // Keeps other notifications out of the list, which is compared as a whole below.
        if (n.name.find("Menu") != std::string::npos)
            names.push_back(n.name);
    });
    auto menu = Menu::create();
    std::string chosen;
    for (const char* title : { "One", "Two" })
        menu->addItem(MenuItem::withCallback(title, [&](const std::shared_ptr<MenuItem>& item) { chosen = item->title(); }));
    uit::chooseNextMenuItem("Two");
    EXPECT_TRUE(menu->popUpMenuPositioningItem(menu->itemAtIndex(0), { 5, 5 }, card));
    EXPECT_EQ(chosen, "Two");
    EXPECT_EQ(menu->highlightedItem(), menu->itemAtIndex(1));
    // "Two" was used up by the first pop-up, so this one is dismissed and returns false. It still
    // posts its begin and end, giving four names in all.
    EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, { 5, 5 }, card));
    EXPECT_EQ(names, (std::vector<std::string> { notifications::MenuDidBeginTracking, notifications::MenuDidEndTracking,
                         notifications::MenuDidBeginTracking, notifications::MenuDidEndTracking }));
}

TEST_F(MenuTest, APopUpButtonSelectsTheChosenItemAndSendsItsAction)
{
    auto popUp = PopUpButton::create({ 10, 150, 120, 22 });
    window->contentView()->addSubview(popUp);
    // The second "Medium" replaces the first and goes to the end, so "Large" moves up from index 2
    // to index 1.
    popUp->addItemsWithTitles({ "Small", "Medium", "Large", "Medium" });
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string> { "Small", "Large", "Medium" })) << "titles stay unique";
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Small");
    std::vector<std::string> actions;
    // Reads the selection from inside the action, which shows that the button has already changed
    // it by the time the action is sent.
    popUp->setOnAction([&](const std::shared_ptr<Control>& c) { actions.push_back(std::static_pointer_cast<PopUpButton>(c)->titleOfSelectedItem()); });
    uit::chooseNextMenuItem("Large");
    uit::click(*popUp);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_EQ(popUp->itemAtIndex(1)->state(), CellState::On);
    EXPECT_EQ(popUp->itemAtIndex(0)->state(), CellState::Off);
    EXPECT_EQ(actions, (std::vector<std::string> { "Large" }));
    uit::click(*popUp);
    EXPECT_EQ(popUp->title(), "Large") << "a dismissed menu changes nothing";
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_FALSE(popUp->itemAtIndex(0)->hasAction()) << "the items are left as they were";
}

} // namespace

namespace {

// The home screen's kind of toolbar: views around flexible spaces, made afresh on each request.
class Items final : public ToolbarDelegate {
public:
    std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar&) override
    {
        return { "account", ToolbarItemIdentifier::FlexibleSpace, "create", ToolbarItemIdentifier::FlexibleSpace, "search" };
    }
    // Called for the three view items only; the toolbar supplies the flexible spaces itself. Each
    // call makes a new item around the same stored view, and at() throws for an identifier that
    // has no view.
    std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(Toolbar&, const std::string& identifier, bool) override
    {
        auto item = ToolbarItem::create(identifier);
        item->setView(views.at(identifier));
        ++made;
        return item;
    }
    std::map<std::string, std::shared_ptr<View>> views { { "account", View::create({ 0, 0, 100, 24 }) },
        { "create", View::create({ 0, 0, 40, 24 }) }, { "search", View::create({ 0, 0, 150, 24 }) } };
    int made = 0;
};

TEST_F(UITest, ToolbarsAskTheirDelegateAndShareTheSpaceBetweenFixedItems)
{
    auto window = Window::create({ 0, 0, 500, 300 });
    auto toolbar = Toolbar::create("home");
    auto items = std::make_shared<Items>();
    toolbar->setDelegate(items);
    window->setToolbar(toolbar);
    EXPECT_EQ(toolbar->window(), window);
    ASSERT_EQ(toolbar->items().size(), 5u);
    EXPECT_EQ(items->made, 3);
    // 500 − (8 + 108 + 48 + 158) = 178 left, 89 for each flexible space.
    EXPECT_EQ(items->views["account"]->frame().minX(), 8);
    // Each item takes its view's width plus 8, after a leading inset of 8. So "create" starts at
    // 205, and "search" starts at 205 + 48 + 89 = 342 and ends at 342 + 150 = 492.
    EXPECT_EQ(items->views["create"]->frame().minX(), 8 + 108 + 89);
    EXPECT_EQ(items->views["search"]->frame().maxX(), 500 - 8);

    // Resized before the item is replaced, because the width is read when an item is made. Index 2
    // puts the new one back between the two flexible spaces.
    items->views["create"]->setFrameSize({ 80, 24 });
    toolbar->removeItemAtIndex(2);
    toolbar->insertItemWithItemIdentifier("create", 2);
    EXPECT_EQ(items->made, 4);
    EXPECT_EQ(toolbar->items()[2]->minSize().width, 80) << "a new item takes its view's size at the time";
    EXPECT_EQ(items->views["create"]->superview(), toolbar->stripView());

    window->toggleToolbarShown();
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_TRUE(toolbar->visibleItems().empty());
    window->setToolbar(nullptr);
    EXPECT_EQ(toolbar->window(), nullptr);
}

} // namespace

namespace {

TEST_F(MenuTest, APopUpDrawsItsArrowsOnlyWhereAsked)
{
    auto popUp = PopUpButton::create({ 10, 150, 120, 22 });
    window->contentView()->addSubview(popUp);
    popUp->addItemsWithTitles({ "Viewer" });
    EXPECT_EQ(popUp->arrowPosition(), PopUpArrowPosition::Center);
    // Dark pixels in the band at the trailing end where the arrows go.
    auto inkAtTheEnd = [&] {
        auto image = window->renderToImage();
        // Pixels per point, so the band below covers the same part of the button at any backing
        // scale.
        double scale = image->pixelWidth() / window->contentView()->bounds().width();
        int ink = 0;
        // The button spans x from 10 to 130, so 112 to 126 lies near its trailing end but short of
        // the edge itself. It also starts to the right of the card, which ends at 110.
        for (int x = static_cast<int>(112 * scale); x < static_cast<int>(126 * scale); ++x)
            for (int y = 0; y < image->pixelHeight(); ++y) {
                auto p = image->pixelAt(x, y);
                // Fully transparent pixels are skipped, as their colour may read as black without
                // anything being drawn there.
                ink += p.a > 0 && p.r < 128 && p.g < 128 && p.b < 128;
            }
        return ink;
    };
    int centred = inkAtTheEnd();
    popUp->setArrowPosition(PopUpArrowPosition::None);
    int none = inkAtTheEnd();
    EXPECT_GT(centred, 0);
    // Compared with the first count instead of zero, so other dark pixels in the band do not
    // matter as long as the arrows add some.
    EXPECT_LT(none, centred) << "no arrows: the end of the button stays blank";
}

} // namespace
