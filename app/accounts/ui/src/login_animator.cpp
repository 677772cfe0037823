/*
 * Fades the login screen's logo and form in or out and, after a sign-in, leads from the fade-out
 * to the window's dashboard size. The views are held weakly, so the animator does not keep the
 * screen alive, and a view that has gone is skipped. Fades are started on the main thread.
 */
#include <app/accounts/ui/login_animator.h>

#include <app/foundation/ui/window_geometry.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/layer.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;

QVLoginAnimator::QVLoginAnimator(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& logo,
    const std::shared_ptr<ui::View>& formContainerView)
    : m_view(view)
    , m_logo(logo)
    , m_formContainerView(formContainerView)
{
    KEVRA_ASSERT(view, "aView");
    KEVRA_ASSERT(logo, "aLogo");
    KEVRA_ASSERT(formContainerView, "aFormContainerView");
}

std::shared_ptr<ui::BasicAnimation> QVLoginAnimator::fadeAnimation() const
{
    auto animation = ui::BasicAnimation::withKeyPath("opacity");
    animation->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseOut));
    animation->setDuration(0.3);
    return animation;
}

std::shared_ptr<ui::BasicAnimation> QVLoginAnimator::animateFade(bool fadeOut)
{
    KEVRA_ASSERT(platform::dispatch::isMainThread(), "[NSThread isMainThread]");
    auto view = m_view.lock();
    auto logo = m_logo.lock();
    auto form = m_formContainerView.lock();
    // The target is an opacity: 0 when fading out, 1 when fading in. A fade-in that interrupts a
    // fade-out at 0.4 runs from 0.4 to 1.
    double target = fadeOut ? 0.0 : 1.0;
    auto animation = fadeAnimation();
    animation->setToValue(target);
    for (const auto& each : { view, logo, form })
        if (each)
            each->setWantsLayer(true);
    if (form)
        form->layer()->setMasksToBounds(false);
    // A replaced fade goes on from where it stood.
    if (logo)
        animation->setFromValue(logo->layer()->presentationOpacity());
    for (const auto& each : { logo, form }) {
        if (!each)
            continue;
        each->layer()->addAnimation(animation, kFadeAnimationKey);
        ui::TransactionScope noActions;
        // The animation changes just what is shown while it runs. The layer's own opacity is set
        // to the target as well, or the old value would come back when the animation ends.
        each->layer()->setOpacity(target);
    }
    return animation;
}

void QVLoginAnimator::animateWindowsToListSize(std::function<void()> completion)
{
    auto view = m_view.lock();
    // The window is taken before the fade starts, as the view may have left it by the time the
    // fade ends.
    std::weak_ptr<ui::Window> window = view ? view->window() : nullptr;
    auto fade = animateFade(true);
    // The flag passed in is ignored, so an interrupted fade leads on too. The completion runs even
    // when the window has gone; just the resizing is left out then.
    fade->setCompletion([window, completion = std::move(completion)](bool) {
        platform::dispatch::mainQueue()->async([window, completion] {
            if (auto w = window.lock()) {
                qv_setResizable(*w, true);
                qv_resizeToFitDashboard(*w);
            }
            if (completion)
                completion();
        });
    });
}
