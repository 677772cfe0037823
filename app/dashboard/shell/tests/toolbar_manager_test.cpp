/*
 * Checks which items a toolbar manager supplies, what each item carries and when the manager reads
 * its views. The fixture connects four views to a fresh manager; a test then either makes the
 * manager the delegate of a real toolbar or asks it directly for one item by identifier. The
 * manager takes its views at the first item request, so a test that wants other views must set
 * them before it asks for anything. Broken preconditions are expected as thrown assertion
 * failures.
 */
#include <app/dashboard/shell/toolbar_manager.h>

#include <platform/base/assert.h>
#include <platform/ui/image.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/view.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace ui = platform::ui;

namespace {

// The four views the toolbar's interface file connects, with distinct sizes.
class ToolbarManagerTest : public ::testing::Test {
protected:
    // Also called by hand after a test has replaced the manager, so it has to work on whatever
    // manager the member holds at that moment.
    void SetUp() override
    {
        manager->setProfileMenu(profileMenu);
        manager->setSearchField(searchField);
        manager->setCreateKevraButton(createButton);
        manager->setUpgradeNotice(upgradeNotice);
    }

    // Asks as a toolbar about to insert the item would; the toolbar need not have the manager as
    // its delegate for this.
    std::shared_ptr<ui::ToolbarItem> itemFor(const std::string& identifier)
    {
        return manager->toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(*toolbar, identifier, true);
    }

    std::shared_ptr<ui::View> profileMenu = ui::View::create({ 0, 0, 120, 28 });
    std::shared_ptr<ui::View> searchField = ui::View::create({ 0, 0, 180, 22 });
    std::shared_ptr<ui::View> createButton = ui::View::create({ 0, 0, 140, 28 });
    std::shared_ptr<ui::View> upgradeNotice = ui::View::create({ 0, 0, 90, 20 });
    std::shared_ptr<QVToolbarManager> manager = std::make_shared<QVToolbarManager>();
    std::shared_ptr<ui::Toolbar> toolbar = ui::Toolbar::create("QVDashboardToolbar");
};

TEST_F(ToolbarManagerTest, ToolbarShowsMenuCreateButtonAndSearchFieldFromLeftToRight)
{
    // Setting the delegate is enough to fill the toolbar: its items are read right after, with no
    // other call.
    toolbar->setDelegate(manager);
    std::vector<std::string> shown;
    for (const auto& item : toolbar->items())
        shown.push_back(item->itemIdentifier());
    EXPECT_EQ(shown, (std::vector<std::string> { kQVToolbarProfileMenuID, ui::ToolbarItemIdentifier::FlexibleSpace,
                         kQVToolbarCreateKevraButtonID, ui::ToolbarItemIdentifier::FlexibleSpace, kQVToolbarSearchFieldID }));
    EXPECT_EQ(toolbar->items()[0]->view(), profileMenu);
    EXPECT_EQ(toolbar->items()[2]->view(), createButton);
    EXPECT_EQ(toolbar->items()[4]->view(), searchField);

    // The three views need 120 + 140 + 180 = 440 of the 800, so the two flexible spaces have room
    // to share and the strict comparisons below can hold.
    toolbar->layoutItems(800);
    EXPECT_LT(profileMenu->frame().maxX(), createButton->frame().minX());
    EXPECT_LT(createButton->frame().maxX(), searchField->frame().minX());
    for (const auto& item : toolbar->items()) {
        EXPECT_TRUE(item->label().empty());
        EXPECT_TRUE(item->toolTip().empty());
        EXPECT_TRUE(manager->validateToolbarItem(*item));
    }
}

TEST_F(ToolbarManagerTest, AllowedEqualsDefaultAndNeverListsTheUpgradeNotice)
{
    auto defaults = manager->toolbarDefaultItemIdentifiers(*toolbar);
    EXPECT_EQ(manager->toolbarAllowedItemIdentifiers(*toolbar), defaults);
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), kQVToolbarUpgradeNoticeID), 0);
    // The notice still has content, should a caller ask for it by name.
    EXPECT_EQ(itemFor(kQVToolbarUpgradeNoticeID)->view(), upgradeNotice);
}

TEST_F(ToolbarManagerTest, EachRequestMakesANewItemSizedFromTheViewAtThatTime)
{
    auto first = itemFor(kQVToolbarCreateKevraButtonID);
    EXPECT_EQ(first->minSize(), (ui::Size { 140, 28 }));

    // Only the view changes and no setter of the manager is called, so the new width reaches the
    // second item only if its size is read from the view again.
    createButton->setFrameSize({ 200, 28 });
    auto second = itemFor(kQVToolbarCreateKevraButtonID);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->view(), createButton);
    EXPECT_EQ(second->minSize(), (ui::Size { 200, 28 }));
    EXPECT_EQ(second->maxSize(), (ui::Size { 200, 28 }));
}

TEST_F(ToolbarManagerTest, ContentsAreTakenOnceAtTheFirstRequest)
{
    // The returned item is dropped; the request alone makes the manager take its contents, so the
    // setter below comes too late.
    itemFor(kQVToolbarSearchFieldID);
    auto replacement = ui::View::create({ 0, 0, 50, 22 });
    manager->setSearchField(replacement);
    EXPECT_EQ(itemFor(kQVToolbarSearchFieldID)->view(), searchField);
}

TEST_F(ToolbarManagerTest, AnUnconnectedOutletFailsAtTheFirstRequestNamingIt)
{
    // Pairs the setter that clears one outlet with the text the failure has to contain.
    struct Case {
        void (QVToolbarManager::*disconnect)(const std::shared_ptr<ui::View>&);
        const char* named;
    };
    for (const auto& c : { Case { &QVToolbarManager::setProfileMenu, "self.profileMenu" },
             Case { &QVToolbarManager::setSearchField, "self.searchField" },
             Case { &QVToolbarManager::setCreateKevraButton, "self.createKevraButton" },
             Case { &QVToolbarManager::setUpgradeNotice, "self.upgradeNotice" } }) {
        SCOPED_TRACE(c.named);
        // Contents are taken at the first request, so each case needs a manager that has never
        // been asked.
        manager = std::make_shared<QVToolbarManager>();
        SetUp();
        (manager.get()->*c.disconnect)(nullptr);
        try {
            // Always asks for the profile menu, so the other three cases show that every outlet is
            // checked and not just the one behind the requested item.
            itemFor(kQVToolbarProfileMenuID);
            ADD_FAILURE() << "no failure";
        } catch (const platform::base::AssertionFailure& failure) {
            EXPECT_NE(failure.loggedMessage().find(c.named), std::string::npos) << failure.loggedMessage();
        }
    }
}

TEST_F(ToolbarManagerTest, MissingIdentifierOrContentIsABrokenPrecondition)
{
    EXPECT_THROW(itemFor("kQVToolbarShareID"), platform::base::AssertionFailure);
    EXPECT_THROW(QVToolbarManager::toolbarItemWithIdentifier("", profileMenu), platform::base::AssertionFailure);
    // The null pointers are typed to choose between the view and the image overload.
    EXPECT_THROW(QVToolbarManager::toolbarItemWithIdentifier("x", std::shared_ptr<ui::View>()), platform::base::AssertionFailure);
    EXPECT_THROW(QVToolbarManager::toolbarItemWithIdentifier("x", std::shared_ptr<ui::Image>()), platform::base::AssertionFailure);

    auto image = ui::Image::create({ 16, 16 });
    auto item = QVToolbarManager::toolbarItemWithIdentifier("x", image);
    EXPECT_EQ(item->image(), image);
    EXPECT_EQ(item->view(), nullptr);
}

} // namespace
