#include <app/dashboard/shell/offline_ribbon_view_model.h>

#include <testing/foundation/switched_connection.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/testing.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(OfflineRibbonViewModel, ShowsWhileUnreachableOnTheMainThreadAndDropsRepeats)
{
    auto connection = std::make_shared<SwitchedConnection>();
    connection->reachable->sendNext(true);
    auto viewModel = QVOfflineRibbonViewModel::create(connection);
    std::vector<bool> seen;
    auto watching = viewModel->ribbonIsVisible().changes().subscribe([&](const bool& visible) {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        seen.push_back(visible);
    });
    testing::support::drainMain();
    EXPECT_FALSE(viewModel->ribbonIsVisible().value());
    // The probe reports from its own thread, twice for each state.
    std::thread([&] {
        for (bool reachable : { true, false, false, true, true })
            connection->reachable->sendNext(reachable);
    }).join();
    testing::support::drainMain();
    EXPECT_EQ(seen, std::vector<bool>({ true, false }));
    watching.dispose();
}

} // namespace

namespace {

TEST(OfflineRibbonViewController, FollowsTheViewModelOnceItsViewIsLoaded)
{
    platform::ui::testing::resetUI();
    auto connection = std::make_shared<SwitchedConnection>();
    auto viewModel = QVOfflineRibbonViewModel::create(connection);
    testing::support::drainMain();
    ASSERT_TRUE(viewModel->ribbonIsVisible().value()) << "unreachable from the start";
    auto controller = QVOfflineRibbonViewController::create(viewModel);
    EXPECT_FALSE(controller->shouldShowRibbon().value()) << "not before its view is loaded";

    auto view = controller->ribbonView();
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(controller->shouldShowRibbon().value());
    ASSERT_TRUE(controller->offlineImageView() && controller->offlineLabel());
    EXPECT_DOUBLE_EQ(controller->offlineImageView()->alphaValue(), 0.6);
    EXPECT_TRUE(controller->offlineImageView()->image());
    EXPECT_FALSE(controller->offlineLabel()->stringValue().empty());

    connection->reachable->sendNext(true);
    testing::support::drainMain();
    EXPECT_FALSE(controller->shouldShowRibbon().value());
    platform::ui::testing::resetUI();
}

} // namespace
