/*
 * Follows a reachability signal through the offline notice: the connection feeds a view model,
 * which turns "not reachable" into a visible flag on the main thread, and a view controller passes
 * that flag on once its view is loaded. Tests switch the connection by hand and drain the main
 * queue before looking. The last test measures the label's place in the band at several widths.
 */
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
    // Sent before the view model exists, so the model has to pick up the latest state when it is
    // created.
    connection->reachable->sendNext(true);
    auto viewModel = QVOfflineRibbonViewModel::create(connection);
    std::vector<bool> seen;
    // Only later changes are reported, not the current value, so the list of seen values has no
    // leading false.
    auto watching = viewModel->ribbonIsVisible().changes().subscribe([&](const bool& visible) {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        seen.push_back(visible);
    });
    testing::support::drainMain();
    EXPECT_FALSE(viewModel->ribbonIsVisible().value());
    // The probe reports from its own thread, twice for each state.
    std::thread([&] {
        // Traced through: the first true changes nothing, false shows the ribbon, the second false
        // is a repeat, true hides it, and the last true is a repeat. That leaves { true, false }.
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
    // The view model already says visible, yet the controller's flag stays false until the
    // ribbonView call below loads the view.
    EXPECT_FALSE(controller->shouldShowRibbon().value()) << "not before its view is loaded";

    auto view = controller->ribbonView();
    // The controller raises its flag but leaves its view hidden; unhiding is left to whoever hosts
    // the ribbon.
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

namespace {

// The band lies over the list's top row, whose right end holds the sync status ("You are
// offline", "2 kevras not synced"): however wide the list, the notice ends before it.
TEST(OfflineRibbonViewController, TheNoticeLeavesTheStatusItsPlaceInTheRow)
{
    platform::ui::testing::resetUI();
    auto connection = std::make_shared<SwitchedConnection>();
    auto controller = QVOfflineRibbonViewController::create(QVOfflineRibbonViewModel::create(connection));
    auto view = controller->ribbonView();
    auto label = controller->offlineLabel();
    ASSERT_TRUE(label);
    // The list beside the sidebar at the dashboard's least size, wider, and narrower.
    for (double width : { 850.0, 1350.0, 550.0 }) {
        SCOPED_TRACE(width);
        view->setFrameSize({ width, view->frame().height() });
        // The label's bounds are converted into the band's coordinates, so the result can be
        // compared with the band's width however deep the label is nested.
        auto frame = label->convertRectToView(label->bounds(), view.get());
        EXPECT_LE(frame.maxX(), width - QVOfflineRibbonViewController::kStatusColumnWidth);
        // Together the two checks fix the label's place: it ends at or before the status column,
        // and its left edge lies at most 31 points in.
        EXPECT_GE(frame.width(), width - QVOfflineRibbonViewController::kStatusColumnWidth - 30 - 1) << "as wide as the row leaves it";
    }
    EXPECT_EQ(label->lineBreakMode(), platform::ui::LineBreakMode::TruncatingTail) << "a notice too long ends in an ellipsis";
    platform::ui::testing::resetUI();
}

} // namespace
