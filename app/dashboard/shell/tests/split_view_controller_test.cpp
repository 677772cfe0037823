/*
 * Puts a two-pane split controller in a real window and checks that its left pane stays 250 points
 * wide whatever the user or code tries. The fixture builds two plain panes, the controller over
 * them and a window 1000 points wide, then drains the main queue before a test reads any frame.
 * One test resizes the window; the other drags the boundary, double clicks it and sets its
 * position from code.
 */
#include <app/dashboard/shell/split_view_controller.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace {

namespace ui = platform::ui;

class SplitViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        for (auto* pane : { &sidebar, &content }) {
            *pane = std::make_shared<ui::ViewController>();
            (*pane)->setView(ui::View::create({ 0, 0, 100, 100 }));
        }
        controller = QVSplitViewController::create(sidebar, content);
        window = ui::Window::create({ 0, 0, 1000, 640 });
        window->setContentView(controller->view());
        window->makeKeyAndOrderFront();
        testing::support::drainMain();
    }
    void TearDown() override
    {
        // The window goes first because it still shows the controller's view; resetUI then clears
        // what is left of the shared UI state for the next test.
        window.reset();
        controller.reset();
        ui::testing::resetUI();
    }
    double sidebarWidth() const { return controller->leftView()->frame().width(); }

    std::shared_ptr<ui::ViewController> sidebar, content;
    std::shared_ptr<QVSplitViewController> controller;
    std::shared_ptr<ui::Window> window;
};

TEST_F(SplitViewControllerTest, TheSidebarKeepsItsWidthWhenTheWindowGrows)
{
    EXPECT_EQ(sidebarWidth(), 250);
    EXPECT_EQ(controller->splitView()->dividerThickness(), 0);
    EXPECT_EQ(controller->contentView()->frame().minX(), 250) << "the panes touch";
    EXPECT_TRUE(sidebar->view()->isDescendantOf(*controller->leftView()));
    EXPECT_TRUE(content->view()->isDescendantOf(*controller->contentView()));

    // All of the growth has to land in the right pane: 1000 - 250 = 750 before, 1200 - 250 = 950
    // after.
    window->setContentSize({ 1200, 640 });
    testing::support::drainMain();
    EXPECT_EQ(sidebarWidth(), 250);
    EXPECT_EQ(controller->contentView()->frame().width(), 950) << "the dashboard takes the 200 points";
}

TEST_F(SplitViewControllerTest, TheBoundaryNeitherMovesNorCollapses)
{
    auto split = controller->splitView();
    const struct {
        const char* how;
        double x;
    } drags[] = { { "wider", 400 }, { "narrower", 100 }, { "collapsed", 0 } };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.how);
        // The press lands on x = 250, where the panes meet. Each pass can start there only because
        // the pass before it left the boundary in place.
        ui::testing::mouseDown(*split, ui::Point { 250, 300 });
        ui::testing::mouseDragged(*split, ui::Point { drag.x, 300 });
        ui::testing::mouseUp(*split, ui::Point { drag.x, 300 });
        EXPECT_EQ(sidebarWidth(), 250);
        EXPECT_FALSE(split->isSubviewCollapsed(*controller->leftView()));
    }
    ui::testing::doubleClick(*split, ui::Point { 250, 300 });
    EXPECT_EQ(sidebarWidth(), 250);
    split->setPosition(600, 0);
    EXPECT_EQ(sidebarWidth(), 250) << "code cannot move it either";
}

} // namespace
