/*
 * Runs the band that hosts ribbons on a virtual clock and checks how they slide, stack and take
 * clicks. A hand-switched ribbon stands in for real ones: setting its flag makes the container
 * animate its view. The fixture installs the clock before a band is built, and tests move time
 * forward in steps, draining the main queue around each one, so a slide can be inspected halfway
 * without waiting.
 */
#include <app/dashboard/shell/ribbons.h>

#include <platform/dispatch/clock.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

// A ribbon with no logic of its own. Its view starts hidden and 30 points high, like the band, and
// both members are public so that a test can set the flag and read the frame directly.
class FlagRibbon final : public QVRibbonProtocol {
public:
    explicit FlagRibbon(bool initially) : flag(initially)
    {
        view->setHidden(true);
        view->setFrame({ { 0, 0 }, { 400, 30 } });
    }
    std::shared_ptr<ui::View> ribbonView() override { return view; }
    const platform::reactive::Property<bool>& shouldShowRibbon() const override { return flag; }

    std::shared_ptr<ui::View> view = ui::View::create();
    platform::reactive::Property<bool> flag;
};

class RibbonsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        platform::dispatch::Clock::setCurrent(clock);
    }
    void TearDown() override
    {
        // Work still queued runs while the virtual clock is current; only then is the clock taken
        // away.
        testing::support::drainMain();
        platform::dispatch::Clock::setCurrent(nullptr);
        ui::testing::resetUI();
    }
    // The band as the dashboard places it, shown.
    std::shared_ptr<QVRibbonViewController> band(std::vector<std::shared_ptr<QVRibbonProtocol>> ribbons)
    {
        // The frame is set before viewDidAppear, so the band has its height of 30 by the time a
        // slide starts.
        auto container = QVRibbonViewController::create(std::move(ribbons), std::make_shared<QVRibbonAnimator>());
        container->view()->setFrame({ { 0, 0 }, { 400, 30 } });
        container->viewDidAppear();
        testing::support::drainMain();
        return container;
    }
    // Fires the timers due up to the target one by one, draining the queue after each, so a timer
    // set by an earlier step can still fire in the same call. The target is fixed once at the
    // start, so the total time moved is exactly what was asked for.
    void advance(double seconds)
    {
        auto target = clock->now() + platform::dispatch::seconds(seconds);
        testing::support::drainMain();
        while (clock->fireNext(target))
            testing::support::drainMain();
        clock->advanceTo(target);
        testing::support::drainMain();
    }

    std::shared_ptr<platform::dispatch::VirtualClock> clock = platform::dispatch::VirtualClock::create();
};

TEST_F(RibbonsTest, ARibbonSlidesDownIntoTheBandAndUpOutOfIt)
{
    auto ribbon = std::make_shared<FlagRibbon>(true);
    auto container = band({ ribbon });
    EXPECT_FALSE(ribbon->view->isHidden()) << "shown as the slide starts";
    // The band spans 0 to 30, so a ribbon at 30 covers 30 to 60 and lies just outside it; at 0 it
    // fills the band.
    EXPECT_EQ(ribbon->view->frame().origin.y, 30.0) << "from above the band";
    advance(0.3);
    EXPECT_EQ(ribbon->view->frame().origin.y, 0.0);

    ribbon->flag.setValue(true);
    advance(0.3);
    EXPECT_EQ(ribbon->view->frame().origin.y, 0.0) << "a repeated flag does nothing";

    ribbon->flag.setValue(false);
    // Two steps of 0.15 make up the 0.3 second slide. The view is hidden only when the slide ends,
    // or it would vanish instead of moving out.
    advance(0.15);
    EXPECT_FALSE(ribbon->view->isHidden()) << "visible while it slides";
    advance(0.15);
    EXPECT_TRUE(ribbon->view->isHidden());
    EXPECT_EQ(ribbon->view->frame().origin.y, 30.0);
    EXPECT_EQ(container->view()->frame().size.height, 30.0);
}

TEST_F(RibbonsTest, EachRibbonFollowsItsOwnFlagAndLaterOnesLieOnTop)
{
    auto first = std::make_shared<FlagRibbon>(true);
    auto second = std::make_shared<FlagRibbon>(true);
    auto quiet = std::make_shared<FlagRibbon>(false);
    auto container = band({ first, second, quiet });
    advance(0.3);
    const auto& views = container->view()->subviews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0], first->view);
    // Later subviews are drawn over earlier ones, so with both ribbons at 0 the second covers the
    // first.
    EXPECT_EQ(views[1], second->view);
    EXPECT_EQ(first->view->frame().origin.y, 0.0);
    EXPECT_EQ(second->view->frame().origin.y, 0.0);
    EXPECT_TRUE(quiet->view->isHidden()) << "never animated";
    // A ribbon that had slid out would rest at 30; staying at 0 shows that its frame was never
    // touched.
    EXPECT_EQ(quiet->view->frame().origin.y, 0.0);

    // The band holds a 30-point height pin and pins each ribbon to both sides.
    auto constraints = container->view()->constraints();
    auto heights = std::count_if(constraints.begin(), constraints.end(), [](const auto& c) {
        return c->firstAttribute() == ui::LayoutConstraint::Attribute::Height && c->constant() == 30.0;
    });
    EXPECT_EQ(heights, 1);
    for (const auto& ribbon : { first, second, quiet }) {
        const auto& pins = ribbon->view->constraints();
        // Exactly two pins each, both to the sides, leave the vertical position free for the slide
        // to move.
        ASSERT_EQ(pins.size(), 2u);
        for (const auto& pin : pins) {
            EXPECT_TRUE(pin->isToSuperview());
            EXPECT_EQ(pin->constant(), 0.0);
        }
    }
}

// The band lies over the list's header: a click where no ribbon is shown reaches the
// controls under it; a shown ribbon takes its clicks.
TEST_F(RibbonsTest, ClicksPassThroughTheBandWhereNoRibbonIsShown)
{
    auto ribbon = std::make_shared<FlagRibbon>(false);
    auto container = band({ ribbon });
    // This is the middle of the 400 by 30 band: inside a ribbon resting at 0, outside one still
    // waiting at 30.
    const ui::Point inside { 200, 15 };
    EXPECT_EQ(container->view()->hitTest(inside), nullptr) << "an empty band takes no click";

    ribbon->flag.setValue(true);
    // The slide has to finish first, because at its start the ribbon lies above the point.
    advance(0.3);
    EXPECT_EQ(container->view()->hitTest(inside), ribbon->view) << "a shown ribbon takes the click";
}

} // namespace
