#pragma once

#include <platform/ui/animation.h>
#include <platform/ui/view.h>

#include <functional>
#include <memory>

// Fades the login screen's logo and form and grows the window to the dashboard size after a
// sign-in. Main thread only.
class QVLoginAnimator final {
public:
    static constexpr const char* kFadeAnimationKey = "kQVFadeAnimationKey";

    // All three are required ("aView", "aLogo", "aFormContainerView"); held weakly.
    QVLoginAnimator(const std::shared_ptr<platform::ui::View>& view, const std::shared_ptr<platform::ui::View>& logo,
        const std::shared_ptr<platform::ui::View>& formContainerView);

    // A new animation on each call: the layer's opacity, ease-out, 0.3 s.
    std::shared_ptr<platform::ui::BasicAnimation> fadeAnimation() const;
    // Replaces any fade still running; `fadeOut` false fades in.
    std::shared_ptr<platform::ui::BasicAnimation> animateFade(bool fadeOut);
    void animateFadeIn() { animateFade(false); }
    void animateFadeOut() { animateFade(true); }
    // After a fade-out (ended or replaced): the window resizable at the dashboard size, then
    // `completion`, on a later turn of the main queue.
    void animateWindowsToListSize(std::function<void()> completion);

private:
    std::weak_ptr<platform::ui::View> m_view;
    std::weak_ptr<platform::ui::View> m_logo;
    std::weak_ptr<platform::ui::View> m_formContainerView;
};
