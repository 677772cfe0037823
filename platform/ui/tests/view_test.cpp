/*
 * Checks the geometry of views: conversion between coordinate systems, hit testing, resizing with
 * the parent, constraints, and the reports sent when a frame or bounds change. Conversion and
 * resizing run from tables, and the other tests build small trees whose numbers can be worked out
 * by hand. Coordinates have y up unless a view is flipped. In the constraint tests a changed
 * constant shows in the frame without a further layout call.
 */
#include "ui_fixture.h"

#include <platform/ui/view.h>
#include <platform/ui/window.h>

using namespace platform::ui;

namespace {

class FlippedView final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

std::shared_ptr<View> makeView(bool flipped, Rect frame)
{
    if (flipped)
        return std::make_shared<FlippedView>(frame);
    return std::make_shared<View>(frame);
}

struct ConversionCase {
    const char* name;
    bool parentFlipped;
    bool childFlipped;
    Point inChild;
    Point expectedInWindow;
};

class Conversion : public UITest, public ::testing::WithParamInterface<ConversionCase> {};

// A 200 × 100 window; the parent fills it, the child sits at (20, 10, 50, 40) in the parent.
TEST_P(Conversion, MapsPointsBetweenChildAndWindow)
{
    auto& c = GetParam();
    auto window = Window::create({ 0, 0, 200, 100 });
    auto parent = makeView(c.parentFlipped, { 0, 0, 200, 100 });
    window->setContentView(parent);
    auto child = makeView(c.childFlipped, { 20, 10, 50, 40 });
    parent->addSubview(child);
    Point inWindow = child->convertPointToView(c.inChild, nullptr);
    EXPECT_NEAR(inWindow.x, c.expectedInWindow.x, 1e-9);
    EXPECT_NEAR(inWindow.y, c.expectedInWindow.y, 1e-9);
    Point back = child->convertPointFromView(inWindow, nullptr);
    EXPECT_NEAR(back.x, c.inChild.x, 1e-9);
    EXPECT_NEAR(back.y, c.inChild.y, 1e-9);
    // The window sees the hit at that point land on the child.
    EXPECT_EQ(parent->hitTest(c.expectedInWindow), child);
}

// Unflipped, offsets just add: 20 + 5 and 10 + 5. With only the child flipped, its y runs down
// from its top edge at 50, giving 45. With both flipped, the child's top is 10 below the window's
// top, at 90, and the point 5 further down, at 85.
INSTANTIATE_TEST_SUITE_P(View, Conversion,
    ::testing::Values(ConversionCase { "both unflipped", false, false, { 5, 5 }, { 25, 15 } },
        // Flipped parent: the child's frame is measured from the top (y 10 → window y 90 − 40 = 50).
        ConversionCase { "flipped parent", true, false, { 5, 5 }, { 25, 55 } },
        ConversionCase { "flipped child", false, true, { 5, 5 }, { 25, 45 } },
        ConversionCase { "both flipped", true, true, { 5, 5 }, { 25, 85 } }),
    [](auto& info) {
        std::string n = info.param.name;
        // Test names may not contain spaces, so "both flipped" becomes "both_flipped".
        for (auto& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST_F(UITest, HitTestingSkipsHiddenViewsAndPrefersTheTopmost)
{
    auto root = View::create({ 0, 0, 100, 100 });
    auto below = View::create({ 0, 0, 60, 60 });
    auto above = View::create({ 40, 40, 60, 60 });
    root->addSubview(below);
    root->addSubview(above);
    EXPECT_EQ(root->hitTest({ 50, 50 }), above);
    EXPECT_EQ(root->hitTest({ 10, 10 }), below);
    above->setHidden(true);
    EXPECT_EQ(root->hitTest({ 50, 50 }), below);
    EXPECT_EQ(root->hitTest({ 150, 50 }), nullptr);
    // A point outside the parent never reaches a child that sticks out of it.
    auto outside = View::create({ 90, 90, 50, 50 });
    root->addSubview(outside);
    // The point is inside the child, which reaches to 140, but outside the root, which ends at
    // 100.
    EXPECT_EQ(root->hitTest({ 120, 120 }), nullptr);
    // Bounds origin scrolls: the child moves with it.
    root->setBoundsOrigin({ 0, 30 });
    // With the bounds origin at 30, the point (10, 5) becomes (10, 35) inside the root, which lies
    // in the lower view.
    EXPECT_EQ(root->hitTest({ 10, 5 }), below);
}

struct ResizeCase {
    const char* name;
    unsigned mask;
    Rect expected;
};

class Autoresizing : public UITest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Autoresizing, SharesTheChangeAmongFlexibleParts)
{
    auto parent = View::create({ 0, 0, 200, 100 });
    auto child = View::create({ 50, 20, 100, 60 });
    child->setAutoresizingMask(GetParam().mask);
    parent->addSubview(child);
    // The parent grows by 100 across and 60 up, and the child starts with margins of 50 left and
    // right and 20 below and above.
    parent->setFrameSize({ 300, 160 });
    EXPECT_EQ(child->frame(), GetParam().expected);
}

// The growth is split equally among the flexible parts of an axis, not in proportion to their
// size. With left margin and width flexible, each gets 50 of the 100: 50 becomes 100 and 100
// becomes 150. With the margins flexible on all sides the child moves by 50 across and 30 up and
// keeps its size.
INSTANTIATE_TEST_SUITE_P(View, Autoresizing,
    ::testing::Values(ResizeCase { "fixed", AutoresizingMask::NotSizable, { 50, 20, 100, 60 } },
        ResizeCase { "flexible_margins_45", 45, { 100, 50, 100, 60 } },
        ResizeCase { "width_and_height", AutoresizingMask::WidthSizable | AutoresizingMask::HeightSizable, { 50, 20, 200, 120 } },
        ResizeCase { "left_margin_and_width", AutoresizingMask::MinXMargin | AutoresizingMask::WidthSizable, { 100, 20, 150, 60 } }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(UITest, PinsFollowTheSuperview)
{
    auto parent = View::create({ 0, 0, 400, 300 });
    auto band = View::create({});
    parent->addSubview(band);
    std::map<std::string, std::shared_ptr<View>> views { { "subview", band } };
    // The name in the format is looked up in the map, and the two zeros pin the band to both sides
    // of its superview, so its width follows the parent.
    band->addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|-0-[subview]-0-|", views));
    using A = LayoutConstraint::Attribute;
    auto height = LayoutConstraint::create(band, A::Height, 30, false);
    band->addConstraint(height);
    band->addConstraint(LayoutConstraint::create(band, A::Top, 0, true));
    parent->layoutSubtreeIfNeeded();
    // Unflipped: the top edge is at the superview's max y.
    EXPECT_EQ(band->frame(), Rect(0, 270, 400, 30));
    parent->setFrameSize({ 500, 300 });
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(band->frame(), Rect(0, 270, 500, 30));
    height->setConstant(40);
    EXPECT_EQ(band->frame().height(), 40);
}

namespace {

    // As wide and high as its content says, as a label is.
    class ContentSized final : public View {
    public:
        explicit ContentSized(Size content)
            : m_content(content)
        {
        }
        // The layout takes this size on an axis that no constraint settles, and an upper bound
        // only cuts it down.
        Size intrinsicContentSize() const override { return m_content; }

    private:
        Size m_content;
    };

} // namespace

TEST_F(UITest, AnUpperBoundCapsTheSizeAViewTakesAndNoMore)
{
    auto parent = View::create({ 0, 0, 400, 300 });
    auto label = std::make_shared<ContentSized>(Size { 120, 20 });
    label->setFrameOrigin({ 30, 40 });
    parent->addSubview(label);
    using C = LayoutConstraint;
    auto bound = C::create(label, C::Attribute::Width, 1000, false, C::Relation::LessThanOrEqual);
    label->addConstraint(bound);
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(label->frame(), Rect(30, 40, 120, 20)) << "a bound past the content leaves the content's width";
    bound->setConstant(50);
    EXPECT_EQ(label->frame(), Rect(30, 40, 50, 20));
    bound->setConstant(0);
    EXPECT_EQ(label->frame().width(), 0) << "a bound of 0 takes the view's room away";

    // Between two edge pins the bound caps the stretch.
    label->addConstraint(C::create(label, C::Attribute::Leading, 10, true));
    label->addConstraint(C::create(label, C::Attribute::Trailing, 10, true));
    bound->setConstant(1000);
    // Pins of 10 on both sides of a 400 wide parent leave 380. Once the bound is 100 the trailing
    // pin gives way and the leading one holds, so x stays 10.
    EXPECT_EQ(label->frame().width(), 380);
    bound->setConstant(100);
    EXPECT_EQ(label->frame(), Rect(10, 40, 100, 20));

    auto tall = std::make_shared<ContentSized>(Size { 10, 80 });
    parent->addSubview(tall);
    tall->addConstraint(C::create(tall, C::Attribute::Height, 30, false, C::Relation::LessThanOrEqual));
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(tall->frame().size, Size(10, 30));
}

TEST_F(UITest, ObserversSeeFrameAndHiddenChanges)
{
    auto view = View::create({ 0, 0, 10, 10 });
    std::vector<std::string> seen;
    auto frameToken = view->observe("frame", [&](const std::string& key) { seen.push_back(key); });
    auto hiddenToken = view->observe("hidden", [&](const std::string& key) { seen.push_back(key); });
    view->setFrameOrigin({ 5, 5 });
    view->setHidden(true);
    view->setHidden(true);
    // Ends this observation early; the change on the next line then goes unheard.
    hiddenToken.reset();
    view->setHidden(false);
    EXPECT_EQ(seen, (std::vector<std::string> { "frame", "hidden" }));
}

// Three levels, the middle one scrolled by its bounds origin and the leaf scaled: the walk to the
// window composes every level once, both ways.
TEST_F(UITest, ConversionComposesEveryLevelToTheWindow)
{
    auto window = Window::create({ 0, 0, 400, 300 });
    auto root = makeView(false, { 0, 0, 400, 300 });
    window->setContentView(root);
    auto clip = makeView(true, { 10, 20, 200, 100 });
    root->addSubview(clip);
    clip->setBoundsOrigin({ 0, 50 });
    auto leaf = makeView(true, { 30, 60, 40, 40 });
    clip->addSubview(leaf);
    // Shows 20 units across a frame of 40, so one leaf unit is two units of the clip: (2, 4)
    // becomes (4, 8) from the leaf's corner.
    leaf->setBoundsSize({ 20, 20 });
    // Leaf (2, 4) → clip (30 + 4, 60 + 8) = (34, 68) → scrolled (34, 18) → root, flipped in 100 high
    // from y 20: (44, 20 + 100 − 18) = (44, 102).
    Point inWindow = leaf->convertPointToView({ 2, 4 }, nullptr);
    EXPECT_NEAR(inWindow.x, 44, 1e-9);
    EXPECT_NEAR(inWindow.y, 102, 1e-9);
    Point back = leaf->convertPointFromView(inWindow, nullptr);
    EXPECT_NEAR(back.x, 2, 1e-9);
    EXPECT_NEAR(back.y, 4, 1e-9);
}

// Frame and bounds changes post only when they change something and the view asked to post.
TEST_F(UITest, GeometryNotificationsPostOnlyRealChanges)
{
    auto view = View::create({ 0, 0, 10, 10 });
    auto centre = platform::reactive::NotificationCenter::defaultCenter();
    int frames = 0, bounds = 0;
    auto frameToken = centre->addObserver(notifications::ViewFrameDidChange, view, [&](const auto&) { ++frames; });
    auto boundsToken = centre->addObserver(notifications::ViewBoundsDidChange, view, [&](const auto&) { ++bounds; });
    // Moves the view with posting still off; the frame set below repeats this new position, so it
    // is no change.
    view->setFrameOrigin({ 5, 5 });
    EXPECT_EQ(frames, 0) << "posted without being asked";
    view->setPostsFrameChangedNotifications(true);
    view->setPostsBoundsChangedNotifications(true);
    view->setFrame({ 5, 5, 10, 10 });
    view->setBoundsOrigin({ 0, 0 });
    EXPECT_EQ(frames, 0) << "the same frame posted";
    EXPECT_EQ(bounds, 0) << "the same bounds posted";
    view->setFrameOrigin({ 6, 5 });
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(bounds, 0) << "a move changed no bounds";
    view->setFrameSize({ 20, 10 });
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(bounds, 1) << "the bounds follow the frame's size";
    view->setBoundsOrigin({ 0, 3 });
    EXPECT_EQ(bounds, 2);
    // The centre belongs to the whole process and the blocks refer to local counters, so both have
    // to be removed before the test returns.
    centre->removeObserver(frameToken);
    centre->removeObserver(boundsToken);
}

} // namespace
