#include <app/dashboard/shell/split_router.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <thread>

namespace ui = platform::ui;

namespace {

TEST(SplitRouter, ShowsAndHidesTheHomeScreenOnTheMainQueueFromAnyThread)
{
    ui::testing::resetUI();
    auto window = ui::Window::create({ 0, 0, 600, 400 }, ui::WindowStyleMask::Titled);
    auto router = SplitRouter::create();
    router->setWindow(window);
    std::thread([router] { router->presentHomeScreen(); }).join();
    EXPECT_EQ(router->homeView()->window(), nullptr) << "not before the main queue runs";
    testing::support::drainMain();
    EXPECT_EQ(router->homeView()->window(), window);
    EXPECT_EQ(router->homeView()->superview(), window->contentView());
    router->presentHomeScreen();
    testing::support::drainMain();
    EXPECT_EQ(window->contentView()->subviews().size(), 1u) << "presented twice, shown once";
    EXPECT_FALSE(router->isCreatingAsLocalOnly());
    EXPECT_FALSE(router->selectedFolderUUID());

    router->hideHomeScreen();
    testing::support::drainMain();
    EXPECT_EQ(router->homeView()->window(), nullptr);
    ui::testing::resetUI();
}

} // namespace
