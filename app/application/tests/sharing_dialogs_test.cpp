#include "application_fixture.h"

#include <app/application/service_keys.h>
#include <app/library/kevra.h>
#include <app/sharing/ui/present_link_window.h>
#include <app/sharing/ui/share_window.h>
#include <app/sharing/ui/sharing_dialog.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

class NoHandler final : public QVPresentLinkWindowEventHandler {
public:
    void presentLinkWindowDidStartPresentingKevra(ui::WindowController&, const std::shared_ptr<const QVKevra>&) override { }
};

class SharingDialogsTest : public application_test::UnreachableGraphTest {
protected:
    void SetUp() override
    {
        UnreachableGraphTest::SetUp();
        kevra = application_test::sampleKevra();
    }

    std::shared_ptr<QVKevra> kevra;
};

// The editor brings a dialog forward only when it finds it as the window controller of the
// main window's sheet: each dialog must be its window's controller.
TEST_F(SharingDialogsTest, EachDialogIsItsWindowsControllerAndNamesItsKindAndKevra)
{
    QVSharingDialogs dialogs;
    auto handler = std::make_shared<NoHandler>();
    auto presentLink = dialogs.makePresentLinkWindowController(kevra, handler);
    auto share = dialogs.makeShareWindowController(kevra, false, true);
    ASSERT_TRUE(presentLink && share);
    EXPECT_EQ(presentLink->dialogKind(), QVSharingDialogController::Kind::presentLink);
    EXPECT_EQ(share->dialogKind(), QVSharingDialogController::Kind::share);
    for (const auto& dialog : { presentLink, share }) {
        ASSERT_TRUE(dialog->dialogKevra());
        EXPECT_TRUE(dialog->dialogKevra()->isSameKevra(kevra));
        auto window = dialog->dialogWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(std::dynamic_pointer_cast<QVSharingDialogController>(window->windowController()), dialog);
    }
    auto sheet = std::dynamic_pointer_cast<QVPresentLinkWindowController>(presentLink);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->eventHandler.lock(), handler);
    auto shareWindow = std::dynamic_pointer_cast<QVShareWindowController>(share);
    ASSERT_TRUE(shareWindow);
    EXPECT_FALSE(shareWindow->presentRemotelyEnabled());
}

TEST_F(SharingDialogsTest, TheMainWindowIsTheOneNamedSo)
{
    QVSharingDialogs dialogs;
    auto other = ui::Window::create({ 0, 0, 100, 100 });
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(dialogs.mainWindow());
    auto main = ui::Window::create({ 0, 0, 100, 100 });
    main->setIdentifier(QVSharingDialogs::kMainWindowIdentifier);
    main->makeKeyAndOrderFront();
    EXPECT_EQ(dialogs.mainWindow(), main);
}

} // namespace
