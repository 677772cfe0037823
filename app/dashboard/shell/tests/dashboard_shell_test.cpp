#include <app/dashboard/shell/create_kevra_router.h>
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

class RecordingDelegate final : public QDCreateKevraRouterDelegate {
public:
    void didCreateNewKevra(const std::shared_ptr<QVKevra>&) override { ++created; }
    void didFailToCreateNewKevra() override { ++failed; }
    int created = 0;
    int failed = 0;
};

TEST(CreateKevraRouter, TheInteractorReportsEveryRequestAsFailedThroughTheRouter)
{
    auto router = QDCreateKevraRouter::createWithInteractor(std::make_shared<QDCreateKevraInteractor>());
    auto delegate = std::make_shared<RecordingDelegate>();
    router->setDelegate(delegate);
    EXPECT_EQ(router->interactor()->delegate().get(), router.get());
    for (const auto& group : { QDCreateKevraGroup::localKevras(), QDCreateKevraGroup::syncedKevras(), QDCreateKevraGroup::folder("F-1") })
        router->interactor()->createNewKevraWithTitleIn("Untitled", group);
    EXPECT_EQ(delegate->failed, 3);
    EXPECT_EQ(delegate->created, 0);
    EXPECT_EQ(QDCreateKevraGroup::folder("F-1").folderUUID(), "F-1");
    EXPECT_NE(QDCreateKevraGroup::folder("F-1"), QDCreateKevraGroup::folder("F-2"));
}

} // namespace
