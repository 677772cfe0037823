/*
 * Checks views that show progress, and one that draws its picture in the background. The bar, the
 * pie and the fin spinner are read through their state and through pixels rendered at scale 1,
 * where a point is a pixel. Time is moved by hand, so the spinner's ticks can be counted. For the
 * background view, a subclass holds a render half way under a lock, which lets the test look at
 * the busy state and ask for a second update before the first render ends.
 */
#include "controls_fixture.h"

#include <app/controls/async_view.h>
#include <app/controls/progress_views.h>

#include <platform/base/assert.h>
#include <platform/ui/animation.h>
#include <platform/ui/graphics_context.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <numbers>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using ProgressViewsTest = ControlsTest;

TEST_F(ProgressViewsTest, BarIsAtLeastEightPointsWideAndFillsFromTheLeft)
{
    EXPECT_EQ(QVProgressBarVisuals::constrainedSizeFromSize({ 3, 6 }), (ui::Size { 8, 6 }));
    EXPECT_EQ(QVProgressBarVisuals::constrainedSizeFromSize({ 30, 6 }), (ui::Size { 30, 6 }));
    auto bar = place(QVProgressBar::create({ 10, 10, 4, 10 }));
    EXPECT_EQ(bar->frame().size, (ui::Size { 8, 10 }));
    bar->setFrame({ 10, 10, 5, 12 });
    // The width of 5 is raised to 8 before it reaches the visuals, so a later resize keeps the
    // minimum too.
    EXPECT_EQ(bar->visuals()->size(), (ui::Size { 8, 12 }));
    // The bar clamps progress, so 3 becomes 1 and -1 becomes 0, whereas the renderer further down
    // rejects 1.5 with an assertion.
    bar->setProgress(3);
    EXPECT_DOUBLE_EQ(bar->progress(), 1);
    bar->setProgress(-1);
    EXPECT_DOUBLE_EQ(bar->progress(), 0);
    EXPECT_THROW(bar->setOutlineColor(std::nullopt), platform::base::AssertionFailure);

    // Drawn without a view: a 100 × 10 bar, black background, red fill, half way.
    auto visuals = std::make_shared<QVProgressBarVisuals>(ui::Size { 100, 10 }, 1.0);
    visuals->setBackgroundColor(ui::Color::black());
    visuals->setProgressColor(ui::Color::redColor());
    const auto draw = [&](double progress) {
        return ui::Image::drawn({ 100, 10 }, true, [&](ui::GraphicsContext& context, const ui::Rect&) {
            // drawAtPoint takes no context, so the image's own has to be the current one while it
            // draws.
            ui::CurrentContextScope scope(context);
            QVProgressBarRenderer::drawAtPoint({ 0, 0 }, visuals, progress);
        }, 1);
    };
    auto half = draw(0.5);
    // Half of 100 puts the end of the fill at column 50; columns 25 and 75 lie well to either
    // side, and row 5 is clear of the outline.
    EXPECT_EQ(half->pixelAt(25, 5), (ui::Image::Pixel { 255, 0, 0, 255 }));
    EXPECT_EQ(half->pixelAt(75, 5), (ui::Image::Pixel { 0, 0, 0, 255 }));
    auto none = draw(0);
    EXPECT_EQ(none->pixelAt(25, 5), (ui::Image::Pixel { 0, 0, 0, 255 })) << "only the background inside the outline";
    auto full = draw(1);
    EXPECT_EQ(full->pixelAt(97, 5), (ui::Image::Pixel { 255, 0, 0, 255 }));
    EXPECT_THROW(draw(1.5), platform::base::AssertionFailure);
    EXPECT_THROW(QVProgressBarRenderer::drawAtPoint({}, nullptr, 0), platform::base::AssertionFailure);
}

TEST_F(ProgressViewsTest, PieFillsAQuarterFromTheTopAndKeepsItsSize)
{
    auto pie = place(QVProgressPie::create(0));
    EXPECT_EQ(pie->frame(), (ui::Rect { 0, 0, 20, 20 }));
    // Only the origin of the new frame is taken; the size stays 20 × 20.
    pie->setFrame({ 30, 40, 100, 100 });
    EXPECT_EQ(pie->frame(), (ui::Rect { 30, 40, 20, 20 }));
    pie->setProgress(0);
    EXPECT_FALSE(pie->progressPath());
    pie->setProgress(0.25);
    ASSERT_TRUE(pie->progressPath());
    // The wedge runs from the centre (10, 10) to the top (10, 20) and round to the right edge (20,
    // 10), so its box is the upper right quadrant.
    const auto box = pie->progressPath()->bounds();
    EXPECT_NEAR(box.minX(), 10, 0.01);
    EXPECT_NEAR(box.maxX(), 20, 0.01);
    EXPECT_NEAR(box.minY(), 10, 0.01);
    EXPECT_NEAR(box.maxY(), 20, 0.01) << "the quarter from the top (y up) to the right";
    // Unlike the bar, the pie does not clamp: progress above 1 is an assertion failure.
    EXPECT_THROW(pie->setProgress(1.1), platform::base::AssertionFailure);

    pie->setProgress(1);
    auto picture = pie->renderToImage(1);
    EXPECT_GT(picture->pixelAt(10, 2).a, 200) << "the ring is filled";
    EXPECT_EQ(picture->pixelAt(10, 10).a, 0) << "its centre is not";
}

TEST_F(ProgressViewsTest, IndeterminatePieTurnsItsSpinnerUntilTurnedOff)
{
    auto pie = QVProgressPie::create(0);
    pie->setProgress(0.5);
    pie->setIsIndeterminate(true);
    auto spinner = pie->spinnerLayer();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->contents(), ui::Image::named("spinner"));
    EXPECT_FALSE(spinner->isHidden());
    // Turning the indeterminate state on discards the 0.5, and turning it off again below does not
    // bring it back.
    EXPECT_DOUBLE_EQ(pie->progress(), 0);
    EXPECT_FALSE(pie->progressPath());
    auto turn = std::dynamic_pointer_cast<ui::BasicAnimation>(spinner->animationForKey("rotation"));
    ASSERT_TRUE(turn);
    // A full turn with a negative angle, which is clockwise where y points up.
    EXPECT_EQ(turn->toValue(), ui::AnimationValue(-2 * std::numbers::pi));
    EXPECT_EQ(pie->renderToImage(1)->pixelAt(10, 0).a, 0) << "no outline drawn by the pie itself";

    pie->setIsIndeterminate(false);
    EXPECT_TRUE(spinner->isHidden());
    // The layer is hidden but kept, so the pie still has the same spinner.
    EXPECT_EQ(pie->spinnerLayer(), spinner);
    EXPECT_DOUBLE_EQ(pie->progress(), 0);
    auto outlineOnly = pie->renderToImage(1);
    EXPECT_GT(outlineOnly->pixelAt(10, 0).a, 0) << "the outline";
    EXPECT_EQ(outlineOnly->pixelAt(10, 3).a, 0) << "no ring segment";

    auto host = ui::View::create({ 0, 0, 200, 100 });
    auto large = QVProgressPie::progressPieForView(*host);
    // A pie 57 wide, centred in the host: (200 - 57) / 2 = 71.5 and (100 - 57) / 2 = 21.5.
    EXPECT_EQ(large->frame(), (ui::Rect { 71.5, 21.5, 57, 57 }));
    EXPECT_EQ(large->autoresizingMask(), 45u);
    EXPECT_TRUE(large->isIndeterminate());
    EXPECT_EQ(large->spinnerLayer()->contents(), ui::Image::named("spinner_large"));
    // The host serves only to place the pie; adding it as a subview is left to the caller.
    EXPECT_FALSE(large->superview());
}

TEST_F(ProgressViewsTest, FinSpinnerTicksOnlyWhileShown)
{
    auto spinner = QVSpinner::create({ 0, 0, 32, 32 });
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(QVSpinner::isRegistered(*spinner));
    EXPECT_EQ(spinner->position(), 0);
    place(spinner);
    spinner->setHidden(false);
    EXPECT_TRUE(QVSpinner::isRegistered(*spinner));
    // Showing the spinner moves the position from 0 to 1. Ticks then count down, so the next two
    // give 0 and 11.
    EXPECT_EQ(spinner->position(), 1);

    spinner->updateFrame();
    EXPECT_EQ(spinner->position(), 0);
    spinner->updateFrame();
    EXPECT_EQ(spinner->position(), 11) << "wraps from 0 to 11";
    auto fins = spinner->finColors();
    // Fins start at full alpha, and a tick lights one and multiplies the others by 0.85. After two
    // ticks fin 11 has just been lit, fin 0 was lit one tick earlier, and fin 5 has faded twice,
    // to 0.7225.
    EXPECT_DOUBLE_EQ(fins[11].alpha(), 1);
    EXPECT_DOUBLE_EQ(fins[0].alpha(), 0.85);
    EXPECT_DOUBLE_EQ(fins[5].alpha(), 0.85 * 0.85);
    // Sixty ticks are five full rounds of 12, so each fin has been lit by now and its alpha
    // depends only on how long ago. As the position falls by one a tick, the fin lit two ticks ago
    // is at the position plus 2.
    for (int i = 0; i < 60; ++i)
        spinner->updateFrame();
    fins = spinner->finColors();
    for (int ago = 0; ago < 12; ++ago)
        EXPECT_NEAR(fins[static_cast<std::size_t>((spinner->position() + ago) % 12)].alpha(), std::pow(0.85, ago), 1e-9)
            << "the fin lit " << ago << " ticks ago";

    // The shared ticker moves it on the clock, off the main thread.
    const int at = spinner->position();
    // Worth one tick. Adding 11 modulo 12 is a step back that cannot go negative, and the check
    // polls because the move happens on another thread.
    advanceSeconds(0.05);
    EXPECT_TRUE(testing::support::runMainUntil([&] { return spinner->position() == (at + 11) % 12; }));

    spinner->setColor(ui::Color::redColor());
    spinner->stopAnimation();
    EXPECT_FALSE(QVSpinner::isRegistered(*spinner));
    auto stopped = spinner->renderToImage(1);
    const auto top = stopped->pixelAt(16, 5);
    EXPECT_NEAR(top.a, 0.15 * 255, 8) << "a stopped spinner draws every fin faint";
    EXPECT_GT(top.r, 200);

    spinner->startAnimation();
    EXPECT_TRUE(QVSpinner::isRegistered(*spinner));
    spinner->removeFromSuperview();
    EXPECT_FALSE(QVSpinner::isRegistered(*spinner)) << "leaving the window stops it";
    // The registry is shared by all spinners, so one left running elsewhere would show up in this
    // count.
    EXPECT_EQ(QVSpinner::registeredCount(), 0u);
}

// Renders a solid colour, and can hold a render half way to show what happens meanwhile.
class SolidView : public QVAsyncView {
public:
    using QVAsyncView::QVAsyncView;
    // Runs on the render thread. The wait gives up the lock while holding is set, so the test
    // thread can enter release(); without that the two would block each other.
    std::shared_ptr<ui::Image> imageForRect(const ui::Rect& rect) override
    {
        std::unique_lock lock(mutex);
        ++renders;
        started = true;
        // Both the test and the render wait on this one condition variable, so all waiters are
        // woken and their predicates sort out who goes on.
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        return ui::Image::drawn(rect.size, false, [](ui::GraphicsContext& context, const ui::Rect& r) {
            context.setFillColor(ui::Color::blueColor());
            context.fillRect(r);
        }, 1);
    }
    void waitUntilStarted()
    {
        std::unique_lock lock(mutex);
        // Returns at once if the render has already begun. The flag is not reset, so this detects
        // only the first render of a view.
        changed.wait(lock, [&] { return started; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool started = false;
    int renders = 0;
};

TEST_F(ProgressViewsTest, AsyncViewRendersOffTheMainThreadAndDropsUpdatesMeanwhile)
{
    auto view = place(std::make_shared<SolidView>(ui::Rect { 0, 0, 40, 30 }));
    EXPECT_EQ(view->renderToImage(1)->pixelAt(20, 15).a, 0) << "nothing before the first render";

    // Set before the update, while no render is running, so the render cannot slip past the hold.
    view->holding = true;
    view->update();
    // From here on the render is known to be under way, so the busy check and the second update do
    // not depend on timing.
    view->waitUntilStarted();
    EXPECT_TRUE(view->isBusy());
    view->update(); // dropped: a render runs
    view->release();
    // The main loop has to run for the finished picture to arrive, so the test pumps it until the
    // view is idle and has an image.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !view->isBusy() && view->getImage(); }));
    testing::support::drainMain();
    EXPECT_EQ(view->renders, 1);
    EXPECT_EQ(view->renderToImage(1)->pixelAt(20, 15), (ui::Image::Pixel { 0, 0, 255, 255 }));

    auto empty = place(std::make_shared<SolidView>(ui::Rect { 0, 0, 0, 30 }));
    // Called directly and not through update(), so the refusal of an empty rectangle is tested in
    // render itself.
    empty->render(empty->bounds());
    EXPECT_EQ(empty->renders, 0) << "empty bounds never render";
    EXPECT_FALSE(empty->getImage());
    EXPECT_FALSE(empty->isBusy());

    QVAsyncView base({ 0, 0, 10, 10 });
    try {
        base.imageForRect({ 0, 0, 10, 10 });
        // Reached only if the base class returns instead of asserting, which would otherwise pass
        // unnoticed.
        ADD_FAILURE() << "the base has no picture";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("override in subclass"), std::string::npos);
    }
}

} // namespace
