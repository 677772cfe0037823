/*
 * Checks animations against a virtual clock: a test adds an animation, moves the time forward with
 * advanceSeconds and compares the presentation value, which follows the animation, with the model
 * value, which holds the target or resting state. Completion callbacks are recorded to show when
 * an animation ends and whether it ran to its end. The later tests do the same for view frames and
 * for the pixels a window draws.
 */
#include "ui_fixture.h"

#include <platform/ui/animation.h>
#include <platform/ui/image.h>
#include <platform/ui/layer.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <cmath>

using namespace platform::ui;

namespace {

// One row of the timing table: the curve, the virtual second at which to read the opacity, and the
// opacity expected there. The name becomes part of the test's name.
struct TimingCase {
    const char* name;
    TimingFunction::Name timing;
    double at;
    double expected;
};

class Timing : public UITest, public ::testing::WithParamInterface<TimingCase> {};

// Opacity 0 → 1 over 1 s, read at exact virtual times.
TEST_P(Timing, PresentationValuesAtExactVirtualTimes)
{
    auto& c = GetParam();
    auto layer = Layer::create();
    auto fade = BasicAnimation::withKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1.0);
    fade->setTimingFunction(TimingFunction::named(c.timing));
    layer->addAnimation(fade, "fade");
    advanceSeconds(c.at);
    EXPECT_NEAR(layer->presentationOpacity(), c.expected, 1e-3);
    // The model was never set in this test, so it keeps its initial 1.0 even while the
    // presentation value is still on its way.
    EXPECT_EQ(layer->opacity(), 1.0); // the model value is untouched
}

// The ease-in row mirrors the ease-out one: 1 - 0.6846 = 0.3154. The last row reads at 1.5 s,
// after the 1 s fade has ended, so its 1.0 comes from the model. Row names may hold only letters,
// digits and underscores, because GoogleTest builds test names from them.
INSTANTIATE_TEST_SUITE_P(Animation, Timing,
    ::testing::Values(TimingCase { "linear_quarter", TimingFunction::Name::Linear, 0.25, 0.25 },
        TimingCase { "linear_half", TimingFunction::Name::Linear, 0.5, 0.5 },
        // Ease-out (0, 0, 0.58, 1) is ahead of linear: at half time it has covered about 0.685.
        TimingCase { "ease_out_half", TimingFunction::Name::EaseOut, 0.5, 0.6846 },
        TimingCase { "ease_in_half", TimingFunction::Name::EaseIn, 0.5, 0.3154 },
        TimingCase { "after_the_end_the_model_shows", TimingFunction::Name::Linear, 1.5, 1.0 }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(UITest, AnAnimationUnderAKeyInUseReplacesTheRunningOne)
{
    auto layer = Layer::create();
    std::vector<std::pair<std::string, bool>> completions;
    auto first = BasicAnimation::withKeyPath("opacity");
    first->setFromValue(1.0);
    first->setToValue(0.0);
    first->setDuration(0.3);
    first->setCompletion([&](bool finished) { completions.push_back({ "first", finished }); });
    layer->addAnimation(first, "kQVFadeAnimationKey");
    // A third of the way into the first fade, so it is still running when the second one takes its
    // key.
    advanceSeconds(0.1);
    auto second = BasicAnimation::withKeyPath("opacity");
    second->setFromValue(0.0);
    second->setToValue(1.0);
    second->setDuration(0.3);
    second->setCompletion([&](bool finished) { completions.push_back({ "second", finished }); });
    layer->addAnimation(second, "kQVFadeAnimationKey");
    EXPECT_EQ(layer->animationForKey("kQVFadeAnimationKey"), second);
    // Checked before time moves again: the replaced animation reports false during addAnimation
    // itself, not at its planned end.
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>> { { "first", false } }));
    // The second fade counts its 0.3 s from when it was added, at 0.1 s. Once finished it also
    // gives up its key, so the lookup below finds nothing.
    advanceSeconds(0.3);
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>> { { "first", false }, { "second", true } }));
    EXPECT_EQ(layer->animationForKey("kQVFadeAnimationKey"), nullptr);
}

TEST_F(UITest, ForeverRepeatingRotationRunsUntilRemoved)
{
    auto layer = Layer::create();
    auto spin = BasicAnimation::withKeyPath("transform.rotation.z");
    spin->setFromValue(0.0);
    spin->setToValue(2 * M_PI);
    spin->setDuration(1.0);
    spin->setRepeatCount(HugeRepeatCount);
    // finished starts as true so that the false expected later can only come from the callback.
    bool stopped = false, finished = true;
    spin->setCompletion([&](bool f) {
        stopped = true;
        finished = f;
    });
    layer->addAnimation(spin, "rotation");
    advanceSeconds(10.25);
    // After 10.25 s ten whole turns have passed and a quarter of the eleventh: 0.25 * 2π = π/2. No
    // timing function is set, so this also pins the default pace to linear.
    EXPECT_NEAR(layer->presentationValueForKeyPath("transform.rotation.z").number, M_PI / 2, 1e-6);
    EXPECT_FALSE(stopped);
    layer->removeAllAnimations();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(finished);
    // With the animation gone, the presentation value falls back to the model's unrotated 0.
    EXPECT_EQ(layer->presentationValueForKeyPath("transform.rotation.z").number, 0.0);
}

TEST_F(UITest, ASpringSettlesAtItsTargetAndLeavesTheModelThere)
{
    auto layer = Layer::create();
    layer->setPosition({ 10, 0 });
    // No start value is given, so the spring sets out from the layer's current x of 10.
    auto slide = SpringAnimation::withKeyPath("position.x");
    slide->setToValue(0.0);
    slide->setDynamicsFriction(50);
    bool done = false;
    slide->setCompletion([&](bool finished) { done = finished; });
    layer->addAnimation(slide, "slide");
    // Adding the spring writes its target into the model at once, while the presentation still
    // shows the old place. That is why nothing jumps back when the spring ends.
    EXPECT_EQ(layer->position().x, 0.0);
    EXPECT_NEAR(layer->presentationPosition().x, 10.0, 1e-9);
    advanceSeconds(0.05);
    double early = layer->presentationPosition().x;
    EXPECT_LT(early, 10.0);
    EXPECT_GT(early, 0.0);
    // Time already stands at 0.05 s, so a further full settling duration surely passes the end.
    advanceSeconds(slide->settlingDuration());
    EXPECT_TRUE(done);
    EXPECT_NEAR(layer->presentationPosition().x, 0.0, 1e-9);
    // A bouncy spring overshoots before settling.
    auto bouncy = SpringAnimation::withKeyPath("opacity");
    bouncy->setSpringBounciness(20);
    double lowest = 1;
    // The curve is sampled directly, without a layer or the clock, every 5 ms. A displacement
    // below zero means the value has gone past its target.
    for (double t = 0; t < bouncy->settlingDuration(); t += 0.005)
        lowest = std::min(lowest, bouncy->displacementAt(t));
    EXPECT_LT(lowest, 0.0);
}

TEST_F(UITest, ImplicitAnimationsOnlyOutsideDisabledTransactions)
{
    auto root = Layer::create();
    auto layer = Layer::create();
    root->addSublayer(layer);
    layer->setOpacity(0.0);
    // Setting the property outside a transaction scope starts an animation under the property's
    // own name. The model is 0 at once, while the presentation starts from the old 1.0.
    EXPECT_NE(layer->animationForKey("opacity"), nullptr);
    EXPECT_NEAR(layer->presentationOpacity(), 1.0, 1e-9);
    advanceSeconds(0.3);
    EXPECT_EQ(layer->presentationOpacity(), 0.0);
    {
        // The argument true turns implicit animations off until the scope's closing brace, so the
        // new opacity shows without any time passing.
        TransactionScope scope(true);
        layer->setOpacity(1.0);
    }
    EXPECT_EQ(layer->animationForKey("opacity"), nullptr);
    EXPECT_EQ(layer->presentationOpacity(), 1.0);
    // A view's own layer never animates implicitly.
    auto view = View::create({ 0, 0, 10, 10 });
    view->setWantsLayer(true);
    root->addSublayer(view->layer());
    view->layer()->setOpacity(0.5);
    EXPECT_EQ(view->layer()->animationForKey("opacity"), nullptr);
}

// Shows the target before it slides in and hides it only after it has slid out, so the movement is
// visible both ways. The direction comes from a flag in the animation's first dictionary. That
// dictionary must hold the flag as a bool and the target as a shared_ptr to View, or at() or
// any_cast throws.
class Ribbon final : public ViewAnimationDelegate {
public:
    bool animationShouldStart(ViewAnimation& animation) override
    {
        auto& d = animation.viewAnimations().front();
        if (!std::any_cast<bool>(d.at("QVHideWhenFinished")))
            std::any_cast<std::shared_ptr<View>>(d.at(ViewAnimationKey::Target))->setHidden(false);
        return true;
    }
    void animationDidEnd(ViewAnimation& animation) override
    {
        auto& d = animation.viewAnimations().front();
        if (std::any_cast<bool>(d.at("QVHideWhenFinished")))
            std::any_cast<std::shared_ptr<View>>(d.at(ViewAnimationKey::Target))->setHidden(true);
    }
};

TEST_F(UITest, ViewAnimationsMoveFramesAndCallTheirDelegate)
{
    auto band = View::create({ 0, 0, 400, 30 });
    auto ribbon = View::create({ 0, 30, 400, 30 });
    ribbon->setHidden(true);
    band->addSubview(ribbon);
    auto delegate = std::make_shared<Ribbon>();
    auto show = ViewAnimation::create({ { { ViewAnimationKey::Target, ribbon }, { ViewAnimationKey::StartFrame, Rect { 0, 30, 400, 30 } },
        { ViewAnimationKey::EndFrame, Rect { 0, 0, 400, 30 } }, { "QVHideWhenFinished", false } } });
    show->setDuration(0.3);
    show->setAnimationCurve(TimingFunction::Name::Linear);
    show->setDelegate(delegate);
    show->startAnimation();
    EXPECT_FALSE(ribbon->isHidden());
    advanceSeconds(0.15);
    // Half of the 0.3 s on a linear curve takes y from 30 to 15.
    EXPECT_NEAR(ribbon->frame().minY(), 15, 1.0);
    advanceSeconds(0.2);
    EXPECT_EQ(ribbon->frame(), Rect(0, 0, 400, 30));
    EXPECT_FALSE(show->isAnimating());
    auto hide = ViewAnimation::create({ { { ViewAnimationKey::Target, ribbon }, { ViewAnimationKey::EndFrame, Rect { 0, 30, 400, 30 } },
        { "QVHideWhenFinished", true } } });
    hide->setDuration(0.3);
    hide->setDelegate(delegate);
    hide->startAnimation();
    // At 0.2 s of 0.3 s the ribbon must still be visible; the next step passes the end, and only
    // then may the delegate hide it.
    advanceSeconds(0.2);
    EXPECT_FALSE(ribbon->isHidden());
    advanceSeconds(0.2);
    EXPECT_TRUE(ribbon->isHidden());
}

TEST_F(UITest, LayerBackedViewsDrawAtTheirPresentationGeometry)
{
    auto window = Window::create({ 0, 0, 100, 100 });
    window->setBackgroundColor(Color::white());
    auto box = View::create({ 0, 0, 20, 20 });
    box->setWantsLayer(true);
    box->layer()->setBackgroundColor(Color::redColor());
    window->contentView()->addSubview(box);
    auto slide = BasicAnimation::withKeyPath("position.x");
    slide->setFromValue(0.0);
    slide->setToValue(80.0);
    slide->setDuration(1.0);
    box->layer()->addAnimation(slide, "slide");
    advanceSeconds(0.5);
    auto image = window->renderToImage();
    double s = image->scale();
    // Unflipped content: the box sits at the bottom, moved halfway (x 40…60).
    EXPECT_EQ(image->pixelAt(int(50 * s), int(90 * s)).g, 0);
    EXPECT_EQ(image->pixelAt(int(10 * s), int(90 * s)).g, 255);
}

} // namespace
