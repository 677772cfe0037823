#include "application_fixture.h"

#include <app/application/list_adapters.h>
#include <app/application/service_keys.h>
#include <app/dashboard/shell/add_to_folder_window_controller.h>
#include <app/library/kevra.h>
#include <app/sharing/ui/share_window.h>
#include <app/sharing/ui/sharing_dialog.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

class ListAdaptersTest : public application_test::UnreachableGraphTest {
protected:
    void SetUp() override
    {
        UnreachableGraphTest::SetUp();
        kevra = application_test::sampleKevra();
        window = ui::Window::create({ 0, 0, 900, 700 });
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        while (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        window.reset();
        UnreachableGraphTest::TearDown();
    }

    std::shared_ptr<QVKevra> kevra;
    std::shared_ptr<ui::Window> window;
};

TEST_F(ListAdaptersTest, TheShareSheetIsTheShareDialogHeldWhileItsSheetIsUp)
{
    auto adapter = std::make_shared<QVListShareSheetAdapter>(std::make_shared<QVSharingDialogs>());
    std::vector<std::shared_ptr<const QVKevra>> presented;
    adapter->beginSharePanelForKevra(kevra, window, [&](const std::shared_ptr<const QVKevra>& k) { presented.push_back(k); });

    auto controllers = adapter->shareWindowControllers();
    ASSERT_EQ(controllers.size(), 1u);
    auto sheet = window->attachedSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet, controllers.front()->window());
    EXPECT_TRUE(controllers.front()->presentRemotelyEnabled());
    auto shared = adapter->kevraOfSharePanelOnWindow(*sheet);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isSameKevra(kevra));

    // Remote presenting started from the dialog reaches the list's callback with its kevra.
    auto handler = controllers.front()->eventHandler.lock();
    ASSERT_TRUE(handler);
    handler->shareWindowDidStartPresentingKevra(*controllers.front(), kevra);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(presented.front()->isSameKevra(kevra));

    controllers.clear();
    window->endSheet(sheet);
    testing::support::drainMain();
    EXPECT_TRUE(adapter->shareWindowControllers().empty()) << "the dialog goes with its sheet";
    EXPECT_FALSE(window->attachedSheet());
}

TEST_F(ListAdaptersTest, OnlyAShareDialogsSheetNamesAKevra)
{
    QVListShareSheetAdapter adapter(std::make_shared<QVSharingDialogs>());
    auto plain = ui::Window::create({ 0, 0, 100, 100 });
    EXPECT_FALSE(adapter.kevraOfSharePanelOnWindow(*plain));
    QVSharingDialogs dialogs;
    auto presentLink = dialogs.makePresentLinkWindowController(kevra, nullptr);
    ASSERT_TRUE(presentLink && presentLink->dialogWindow());
    EXPECT_FALSE(adapter.kevraOfSharePanelOnWindow(*presentLink->dialogWindow()));
}

TEST_F(ListAdaptersTest, QueuedShareSheetsEachLiveUntilTheirOwnSheetEnds)
{
    QVListShareSheetAdapter adapter(std::make_shared<QVSharingDialogs>());
    auto other = kevra->copy();
    adapter.beginSharePanelForKevra(kevra, window, nullptr);
    adapter.beginSharePanelForKevra(other, window, nullptr);
    auto controllers = adapter.shareWindowControllers();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(window->attachedSheet(), controllers[0]->window());

    window->endSheet(controllers[0]->window());
    testing::support::drainMain();
    ASSERT_EQ(adapter.shareWindowControllers().size(), 1u);
    EXPECT_EQ(adapter.shareWindowControllers().front(), controllers[1]);
    EXPECT_EQ(window->attachedSheet(), controllers[1]->window()) << "the queued sheet follows";
}

TEST_F(ListAdaptersTest, TheFolderSheetIsTheAddToFolderWindowHeldWhileItsSheetIsUp)
{
    auto r = dependencies->assembler();
    auto folderManager = r->resolver().resolve<QVFolderManager>();
    auto eventLogger = r->resolver().resolve<QVOSXEventLogger>();
    QVListAddToFolderSheetAdapter adapter(folderManager, eventLogger);
    adapter.beginSheetForKevraOnWindow(kevra, window);

    auto controllers = adapter.addToFolderWindowControllers();
    ASSERT_EQ(controllers.size(), 1u);
    std::weak_ptr<QVAddToFolderWindowController> shown = controllers.front();
    EXPECT_EQ(window->attachedSheet(), controllers.front()->window());
    EXPECT_TRUE(controllers.front()->kevra()->isSameKevra(kevra));

    // Cancel ends the sheet itself.
    auto cancel = controllers.front()->outlets().cancelButton.lock();
    ASSERT_TRUE(cancel);
    controllers.clear();
    cancel->performClick(nullptr);
    testing::support::drainMain();
    EXPECT_FALSE(window->attachedSheet());
    EXPECT_TRUE(adapter.addToFolderWindowControllers().empty());
    EXPECT_TRUE(shown.expired());
}

} // namespace
