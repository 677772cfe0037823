/*
 * Tests the views that hold or arrange others: scroll views, boxes, split views, plus progress
 * indicators and image views. Most tests set a geometry with round numbers, act on it and compare
 * the resulting frames or offsets exactly. Two fixtures build the common scene, a tall document in
 * a scroll view and a sidebar beside a main pane. Animated behaviour runs on the fixture's clock,
 * whose count of pending timers also shows whether an ended animation cleaned up after itself.
 */
#include "ui_fixture.h"

#include <platform/ui/box.h>
#include <platform/ui/button.h>
#include <platform/ui/image_view.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/split_view.h>
#include <platform/ui/window.h>

#include <functional>
#include <vector>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// A flipped view counts y downwards from its top edge, so a scroll offset of 0 shows the start of
// the document and larger offsets show later parts.
class Flipped final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// A document 1000 points high lies in a view 100 points high, so valid offsets run from 0 to 900.
// The tests below derive their numbers from these sizes.
class ScrollTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 0, 0, 200, 200 });
        scroll = ScrollView::create({ 0, 0, 200, 100 });
        scroll->setHasVerticalScroller(true);
        document = std::make_shared<Flipped>(Rect { 0, 0, 200, 1000 });
        scroll->setDocumentView(document);
        window->contentView()->addSubview(scroll);
        window->makeKeyAndOrderFront();
    }
    // Scrolling moves the bounds origin of the clip view and not the document's frame, so the
    // origin is the scroll position.
    double offset() const { return scroll->contentView()->bounds().origin.y; }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Flipped> document;
};

TEST_F(ScrollTest, ScrollingStaysWithinTheDocument)
{
    struct Case {
        double to;
        // -50 stops at the top and 950 at 1000 - 100 = 900; 900 itself is still allowed.
        double expected;
    } cases[] = { { 300, 300 }, { -50, 0 }, { 950, 900 }, { 900, 900 } };
    for (auto c : cases) {
        scroll->contentView()->scrollToPoint({ 0, c.to });
        EXPECT_EQ(offset(), c.expected) << c.to;
    }
    EXPECT_EQ(document->enclosingScrollView(), scroll);
    // The search looks at ancestors only, so a scroll view does not count as its own enclosing
    // one.
    EXPECT_EQ(scroll->enclosingScrollView(), nullptr);
    EXPECT_TRUE(scroll->isVerticalScrollerShown());
}

TEST_F(ScrollTest, TheWheelMovesTheContentAndPostsBoundsChanges)
{
    int posted = 0;
    auto token = observeNotifications(notifications::ViewBoundsDidChange, identityOf(scroll->contentView()),
        [&](const Notification&) { ++posted; });
    // A negative wheel delta moves down the document. The second turn would lead to 30 - 100 = -70
    // and stops at 0, which still changes the bounds and so posts a second time.
    uit::scroll(*scroll, 0, -30);
    EXPECT_EQ(offset(), 30);
    uit::scroll(*scroll, 0, 100);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(posted, 2);
}

// The scroller shows where the view is in a taller document: a knob drawn over the right
// edge that follows the scrolling, and none for a document no taller than the view. Presses
// there reach what lies beneath.
TEST_F(ScrollTest, TheScrollerShowsThePlaceInTheDocument)
{
    auto scroller = scroll->verticalScroller();
    ASSERT_TRUE(scroller);
    const Rect knob = scroller->knobRect();
    ASSERT_FALSE(knob.isEmpty()) << "a document ten times the view's height shows a knob";
    // In proportion to the document the knob would be a tenth of its track, under 10 points, so
    // the minimum size applies here.
    EXPECT_NEAR(knob.height(), 24, 0.5) << "never smaller than a pointer's grip";
    EXPECT_NEAR(knob.minY(), 2, 0.5) << "at the top";
    // Converting to the null view gives window coordinates, which the hit test and the pixel
    // lookup below both need.
    const Point onKnob = scroller->convertPointToView({ knob.midX(), knob.midY() }, nullptr);
    EXPECT_EQ(window->contentView()->hitTest(onKnob), document) << "the document beneath takes the press";

    // Painted over the document, at the right edge.
    auto image = window->renderToImage();
    const double scale = static_cast<double>(image->pixelWidth()) / 200;
    // Window points count from the bottom and image rows from the top, hence 200 - y before
    // scaling.
    auto at = [&](const std::shared_ptr<Image>& picture, Point inWindow) {
        return picture->pixelAt(int(inWindow.x * scale), int((200 - inWindow.y) * scale));
    };
    // This point lies 20 points below the knob in the same column. With the same document beneath
    // both points, a difference in colour must come from the knob.
    const Point beside = scroller->convertPointToView({ knob.midX(), knob.maxY() + 20 }, nullptr);
    EXPECT_NE(at(image, onKnob), at(image, beside));

    // Halfway down the document, the knob is halfway down its track.
    scroll->contentView()->scrollToPoint({ 0, (1000 - 100) / 2.0 });
    // The knob moves inside a track inset by 2 points at each end, so the distance it can cover is
    // the track's height less its own.
    const double travel = scroller->bounds().insetBy(2, 2).height() - knob.height();
    EXPECT_NEAR(scroller->knobRect().minY(), 2 + travel / 2, 0.5);
    scroll->contentView()->scrollToPoint({ 0, 900 });
    EXPECT_NEAR(scroller->knobRect().maxY(), scroller->bounds().maxY() - 2, 0.5) << "at the bottom";

    // A document no taller than the view: no knob.
    document->setFrameSize({ 200, 80 });
    // tile() lays the scroll view out again, so the scroller is read with the document's new
    // height of 80, less than the view's 100.
    scroll->tile();
    EXPECT_TRUE(scroller->knobRect().isEmpty());
}

TEST_F(ScrollTest, ScrollRectToVisibleMovesOnlyAsFarAsNeeded)
{
    EXPECT_TRUE(document->scrollRectToVisible({ 0, 150, 10, 20 }));
    // The rectangle ends at y 170, so the view moves down just until its lower edge meets that:
    // 170 - 100 = 70. The visible part is then 70 to 170, which already contains the next
    // rectangle.
    EXPECT_EQ(offset(), 70);
    EXPECT_FALSE(document->scrollRectToVisible({ 0, 100, 10, 20 })) << "already visible";
    // Unlike scrollRectToVisible, scrollPoint puts the given point at the top of the view even if
    // less movement would have shown it.
    document->scrollPoint({ 0, 400 });
    EXPECT_EQ(offset(), 400);
    EXPECT_EQ(scroll->documentVisibleRect(), Rect(0, 400, 200, 100));
}

TEST_F(ScrollTest, AnAnimatedScrollEasesAndAReplacedOneReportsUnfinished)
{
    std::vector<std::string> done;
    scroll->contentView()->animateBoundsOrigin({ 0, 500 }, 1.0, [&](bool finished) { done.push_back(finished ? "first:done" : "first:cut"); });
    uit::advanceTime(clock(), 0.5);
    EXPECT_NEAR(offset(), 250, 1.0) << "half way at half time with ease-in-out";
    scroll->contentView()->animateBoundsOrigin({ 0, 0 }, 0.5, [&](bool finished) { done.push_back(finished ? "second:done" : "second:cut"); });
    // Starting a second scroll ends the first at once, and its callback reports the cut before any
    // more time passes.
    EXPECT_EQ(done, (std::vector<std::string> { "first:cut" }));
    uit::advanceTime(clock(), 0.6);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(done, (std::vector<std::string> { "first:cut", "second:done" }));
    EXPECT_FALSE(scroll->contentView()->isAnimatingScroll());
    EXPECT_EQ(clock().pendingCount(), 0u) << "an animated scroll that ended leaves no timer behind";
}

TEST_F(ScrollTest, AnAnimatedScrollEndsWithItsClipViewAndLeavesTheClockFree)
{
    struct Case {
        const char* name;
        // Takes the pointer by reference so that a case can release the scroll view itself.
        std::function<void(std::shared_ptr<ScrollView>&)> end;
    };
    const std::vector<Case> cases {
        { "released", [](std::shared_ptr<ScrollView>& view) { view.reset(); } },
        { "scrolled again without animation", [](std::shared_ptr<ScrollView>& view) { view->contentView()->animateBoundsOrigin({ 0, 10 }, 0); } },
        { "scrolled by its document", [](std::shared_ptr<ScrollView>& view) { view->documentView()->scrollPoint({ 0, 20 }); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the scroll view exists, so that other users of the clock do not disturb the
        // comparison.
        auto before = clock().pendingCount();
        // The view is not added to a window, so this pointer is the one that keeps it alive and
        // resetting it really destroys it in the middle of the animation.
        auto view = ScrollView::create({ 0, 0, 200, 100 });
        view->setDocumentView(std::make_shared<Flipped>(Rect { 0, 0, 200, 1000 }));
        view->contentView()->animateBoundsOrigin({ 0, 500 }, 1.0);
        // Confirms that the animation did take a timer; without this the final comparison could
        // pass with nothing to clean up.
        ASSERT_GT(clock().pendingCount(), before);
        c.end(view);
        // Nothing advances the clock here: the scroll's timer must not outlive its animation.
        EXPECT_EQ(clock().pendingCount(), before);
    }
}

TEST_F(UITest, ProgressValuesClampAndTheWheelTurnsOnTheClock)
{
    auto bar = ProgressIndicator::create({ 0, 0, 100, 20 });
    bar->setIndeterminate(false);
    struct Case {
        double value;
        double fraction;
    } cases[] = { { 25, 0.25 }, { 150, 1.0 }, { -1, 0.0 } };
    for (auto c : cases) {
        bar->setDoubleValue(c.value);
        EXPECT_DOUBLE_EQ(bar->fractionComplete(), c.fraction) << c.value;
    }
    // The fraction follows the new maximum: 0.5 of 1 is a half, where of 100 it would be 0.005.
    bar->setMaxValue(1);
    bar->setDoubleValue(0.5);
    EXPECT_DOUBLE_EQ(bar->fractionComplete(), 0.5);

    auto window = Window::create({ 0, 0, 100, 100 });
    auto spinner = ProgressIndicator::create({ 0, 0, 32, 32 });
    spinner->setStyle(ProgressIndicatorStyle::Spinning);
    window->contentView()->addSubview(spinner);
    spinner->startAnimation();
    uit::advanceTime(clock(), 0.25);
    EXPECT_NEAR(spinner->animationPhase(), 0.25, 1e-9);
    uit::advanceTime(clock(), 1.0);
    // The phase is a share of one turn, and a turn takes one second. After 1.25 s it is back at
    // 0.25.
    EXPECT_NEAR(spinner->animationPhase(), 0.25, 1e-9);
    spinner->stopAnimation();
    EXPECT_EQ(spinner->animationPhase(), 0);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->renderToImage(1));
}

TEST_F(UITest, BoxesInsetTheirContentByBorderAndMargins)
{
    auto box = Box::create({ 0, 0, 100, 80 });
    box->setBoxType(BoxType::Custom);
    box->setBorderWidth(2);
    box->setContentViewMargins({ 4, 3 });
    box->layout();
    // Border and margin add up on each side: 2 + 4 = 6 across and 2 + 3 = 5 up. That leaves 100 -
    // 12 = 88 by 80 - 10 = 70.
    EXPECT_EQ(box->contentView()->frame(), Rect(6, 5, 88, 70));
    auto content = View::create();
    box->setContentView(content);
    EXPECT_EQ(content->superview(), box);
    // A replacement content view takes the same inset frame at once, with no further call to
    // layout().
    EXPECT_EQ(content->frame(), Rect(6, 5, 88, 70));
    box->setFillColor(Color::redColor());
    auto image = box->renderToImage(1);
    ASSERT_TRUE(image);
}

// A view added to the box itself before the box joined a tree stays the one a click finds.
TEST_F(UITest, ABoxsContentViewLiesBeneathTheViewsAddedToTheBoxEarlier)
{
    auto root = View::create({ 0, 0, 200, 200 });
    auto box = Box::create({ 10, 10, 100, 80 });
    auto button = Button::create({ 0, 0, 100, 80 });
    box->addSubview(button);
    root->addSubview(box);
    ASSERT_EQ(box->subviews().size(), 2u);
    // The first subview lies at the bottom of the pile. Were the content view put last, it would
    // cover the button and take the click at (50, 50), which falls inside both.
    EXPECT_EQ(box->subviews().front(), box->contentView());
    EXPECT_EQ(root->hitTest({ 50, 50 }), button);
}

TEST_F(UITest, ImageViewsPlaceTheImageByTheirScaling)
{
    auto image = Image::create({ 40, 20 }, 1);
    auto view = ImageView::create({ 0, 0, 20, 20 });
    view->setImage(image);
    struct Case {
        ImageScaling scaling;
        Rect expected;
    } cases[] = { { ImageScaling::ProportionallyDown, { 0, 5, 20, 10 } }, { ImageScaling::AxesIndependently, { 0, 0, 20, 20 } },
        { ImageScaling::None, { -10, 0, 40, 20 } } };
    for (auto c : cases) {
        view->setImageScaling(c.scaling);
        EXPECT_EQ(view->imageRect(), c.expected) << static_cast<int>(c.scaling);
    }
    // The intrinsic size is the image's own, whatever the view's frame or scaling.
    EXPECT_EQ(view->intrinsicContentSize(), (Size { 40, 20 }));
}

// A sidebar between 100 and 250 points that may collapse and keeps its width on resizes.
class Sidebar final : public SplitViewDelegate {
public:
    bool splitViewCanCollapseSubview(SplitView& split, View& subview) override { return &subview == split.subviews()[0].get(); }
    // The proposed minimum is the left edge of the subview, 0 for the sidebar, so adding 100 sets
    // its smallest width.
    double splitViewConstrainMinCoordinateOfSubviewAt(SplitView&, double proposed, long) override { return proposed + 100; }
    double splitViewConstrainMaxCoordinateOfSubviewAt(SplitView&, double, long) override { return 250; }
    // Answering false for the first subview keeps the sidebar's width when the split view grows or
    // shrinks; the other pane takes up the difference.
    bool splitViewShouldAdjustSizeOfSubview(SplitView& split, View& subview) override { return &subview != split.subviews()[0].get(); }
    void splitViewDidResizeSubviews(const Notification&) override { ++resizes; }
    int resizes = 0;
};

// The two panes and the thin divider fill the split view exactly: 200 + 1 + 399 = 600.
class SplitTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 0, 0, 600, 300 });
        split = SplitView::create({ 0, 0, 600, 300 });
        split->setVertical(true);
        split->setDividerStyle(SplitViewDividerStyle::Thin);
        split->addArrangedSubview(View::create({ 0, 0, 200, 300 }));
        split->addArrangedSubview(View::create({ 201, 0, 399, 300 }));
        split->setDelegate(delegate);
        window->contentView()->addSubview(split);
        window->makeKeyAndOrderFront();
    }
    double sidebarWidth() const { return split->subviews()[0]->frame().width(); }
    std::shared_ptr<Window> window;
    std::shared_ptr<SplitView> split;
    std::shared_ptr<Sidebar> delegate = std::make_shared<Sidebar>();
};

TEST_F(SplitTest, TheDividerStaysWithinTheDelegatesLimitsAndCollapsesPastHalfTheMinimum)
{
    struct Case {
        double proposed;
        double width;
        // 300 is held at the maximum of 250. 70 is under the minimum of 100 but not under half of
        // it, so it snaps to 100, while 40 is below 50 and collapses the sidebar. The last row
        // shows that a collapsed sidebar opens again.
        bool collapsed;
    } cases[] = { { 180, 180, false }, { 300, 250, false }, { 70, 100, false }, { 40, 0, true }, { 120, 120, false } };
    for (auto c : cases) {
        split->setPosition(c.proposed, 0);
        EXPECT_EQ(sidebarWidth(), c.width) << c.proposed;
        EXPECT_EQ(split->isSubviewCollapsed(*split->subviews()[0]), c.collapsed) << c.proposed;
        EXPECT_EQ(split->subviews()[1]->frame().maxX(), 600) << c.proposed;
    }
    // One notice for each of the five moves, including those where a limit changed the position.
    EXPECT_EQ(delegate->resizes, 5);
}

TEST_F(SplitTest, ResizingGivesTheChangeOnlyToSubviewsThatAdjust)
{
    window->setContentSize({ 800, 300 });
    split->setFrameSize({ 800, 300 });
    EXPECT_EQ(sidebarWidth(), 200);
    // The sidebar keeps 200 and the divider 1, so the second pane gets 800 - 201 = 599.
    EXPECT_EQ(split->subviews()[1]->frame(), Rect(201, 0, 599, 300));
}

TEST_F(SplitTest, DraggingTheDividerMovesIt)
{
    Rect divider = split->dividerRect(0);
    uit::mouseDown(*split, Point { divider.midX(), 150 });
    // The press was at 200.5, the middle of the divider, so this drag covers 40 points to the
    // left. The divider's edge moves by the same amount, from 200 to 160, and does not jump to the
    // pointer.
    uit::mouseDragged(*split, { 160.5, 150 });
    uit::mouseUp(*split, Point { 160.5, 150 });
    EXPECT_EQ(sidebarWidth(), 160);
}

} // namespace
