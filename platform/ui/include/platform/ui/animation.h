#pragma once

#include <platform/ui/layer.h>

#include <any>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// Seconds on the dispatch clock: the time base of every animation.
double currentMediaTime();

class TimingFunction final {
public:
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
    static TimingFunction named(Name name);
    static TimingFunction controlPoints(double c1x, double c1y, double c2x, double c2y);
    // Progress 0…1 for a time fraction 0…1.
    double apply(double t) const;
    bool operator==(const TimingFunction&) const = default;

private:
    double m_c1x = 0, m_c1y = 0, m_c2x = 1, m_c2y = 1;
};

class Animation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation& animation);
    virtual void animationDidStop(Animation& animation, bool finished);
};

enum class FillMode { Removed, Forwards, Backwards, Both };
inline constexpr float HugeRepeatCount = std::numeric_limits<float>::infinity();

// A change of one layer property over time, added to a layer under a key. The completion
// runs once: with true when the animation ran to its end, with false when it was removed or
// replaced by another animation under the same key.
class Animation : public Object {
public:
    ~Animation() override;

    const std::string& keyPath() const { return m_keyPath; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // Absolute time on the dispatch clock (currentMediaTime() + delay); 0 starts when added.
    double beginTime() const { return m_beginTime; }
    void setBeginTime(double time) { m_beginTime = time; }
    float repeatCount() const { return m_repeatCount; }
    void setRepeatCount(float count) { m_repeatCount = count; }
    bool autoreverses() const { return m_autoreverses; }
    void setAutoreverses(bool autoreverses) { m_autoreverses = autoreverses; }
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool removed) { m_removedOnCompletion = removed; }
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode) { m_fillMode = mode; }
    TimingFunction timingFunction() const { return m_timing; }
    void setTimingFunction(const TimingFunction& timing) { m_timing = timing; }
    void setCompletion(std::function<void(bool finished)> completion) { m_completion = std::move(completion); }
    std::shared_ptr<AnimationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AnimationDelegate>& delegate) { m_delegate = delegate; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // Internal: the layer runs it.
    virtual void start(Layer& layer, double now);
    // The value at `now` given the value beneath; none outside the active time.
    virtual std::optional<AnimationValue> valueAt(double now, const AnimationValue& underlying) const = 0;
    // When the animation ends on its own; infinity for never.
    virtual double endTime() const;
    double startTime() const { return m_start; }
    bool hasStarted() const { return m_started; }
    void finish(bool finished);
    bool isFinished() const { return m_finished; }
    virtual std::shared_ptr<Animation> copy() const = 0;
    static int runningCount();

protected:
    explicit Animation(std::string keyPath);
    // Local progress 0…1 with repeats and autoreverse applied; none outside the active time.
    std::optional<double> progressAt(double now) const;
    std::string m_keyPath;
    double m_duration = 0.25;
    double m_beginTime = 0;
    float m_repeatCount = 0;
    bool m_autoreverses = false;
    bool m_removedOnCompletion = true;
    FillMode m_fillMode = FillMode::Removed;
    TimingFunction m_timing = TimingFunction::named(TimingFunction::Name::Linear);
    std::function<void(bool)> m_completion;
    std::weak_ptr<AnimationDelegate> m_delegate;
    std::string m_name;
    double m_start = 0;
    bool m_started = false;
    bool m_finished = false;
};

// From → to (or from → from + by) along the timing function.
class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> withKeyPath(const std::string& keyPath);
    explicit BasicAnimation(std::string keyPath) : Animation(std::move(keyPath)) {}

    const AnimationValue& fromValue() const { return m_from; }
    void setFromValue(const AnimationValue& value) { m_from = value; }
    const AnimationValue& toValue() const { return m_to; }
    void setToValue(const AnimationValue& value) { m_to = value; }
    const AnimationValue& byValue() const { return m_by; }
    void setByValue(const AnimationValue& value) { m_by = value; }

    void start(Layer& layer, double now) override;
    std::optional<AnimationValue> valueAt(double now, const AnimationValue& underlying) const override;
    std::shared_ptr<Animation> copy() const override;

protected:
    AnimationValue m_from, m_to, m_by;
    AnimationValue m_resolvedFrom, m_resolvedTo;
};

// A damped spring towards `toValue`, as the animation library drives it: bounciness 0…20 and
// speed 0…20, or tension, friction and mass directly. It leaves the property at its target
// (the model value is set when it starts) and ends once it has settled.
class SpringAnimation final : public BasicAnimation {
public:
    static std::shared_ptr<SpringAnimation> withKeyPath(const std::string& keyPath);
    explicit SpringAnimation(std::string keyPath);

    double springBounciness() const { return m_bounciness; }
    void setSpringBounciness(double value) { m_bounciness = value; m_useDynamics = false; }
    double springSpeed() const { return m_speed; }
    void setSpringSpeed(double value) { m_speed = value; m_useDynamics = false; }
    double dynamicsTension() const;
    void setDynamicsTension(double value) { ensureDynamics(); m_tension = value; }
    double dynamicsFriction() const;
    void setDynamicsFriction(double value) { ensureDynamics(); m_friction = value; }
    double dynamicsMass() const { return m_useDynamics ? m_mass : 1.0; }
    void setDynamicsMass(double value) { ensureDynamics(); m_mass = value; }

    void start(Layer& layer, double now) override;
    std::optional<AnimationValue> valueAt(double now, const AnimationValue& underlying) const override;
    double endTime() const override;
    std::shared_ptr<Animation> copy() const override;
    // Remaining normalised displacement (1 at the start, 0 at the target) after `t` seconds.
    double displacementAt(double t) const;
    double settlingDuration() const;

private:
    void ensureDynamics();
    double m_bounciness = 4;
    double m_speed = 12;
    bool m_useDynamics = false;
    double m_tension = 0, m_friction = 0, m_mass = 1;
    double m_settle = 0;
};

// A crossfade from what the layer showed when the transition was added to what it shows now.
class TransitionAnimation final : public Animation {
public:
    static std::shared_ptr<TransitionAnimation> fade(double duration = 0.25);
    TransitionAnimation() : Animation("transition") {}
    const std::string& type() const { return m_type; }
    void setType(std::string type) { m_type = std::move(type); }

    void start(Layer& layer, double now) override;
    std::optional<AnimationValue> valueAt(double now, const AnimationValue& underlying) const override;
    std::shared_ptr<Animation> copy() const override;
    // How far the new content has faded in (0…1), and the picture of the old content.
    double fadeProgress(double now) const;
    const std::shared_ptr<Image>& snapshot() const { return m_snapshot; }

private:
    std::string m_type = "fade";
    std::shared_ptr<Image> m_snapshot;
};

// Groups property changes: implicit animations of standalone layers take its duration, or
// none while actions are disabled.
class Transaction final {
public:
    static void begin();
    static void commit();
    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double duration);
    static void setCompletionBlock(std::function<void()> completion);
};

class TransactionScope final {
public:
    explicit TransactionScope(bool disableActions = true);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

// The description keys of a view animation.
namespace ViewAnimationKey {
inline constexpr const char* Target = "NSViewAnimationTargetKey";
inline constexpr const char* StartFrame = "NSViewAnimationStartFrameKey";
inline constexpr const char* EndFrame = "NSViewAnimationEndFrameKey";
inline constexpr const char* Effect = "NSViewAnimationEffectKey";
inline constexpr const char* FadeIn = "NSViewAnimationFadeInEffect";
inline constexpr const char* FadeOut = "NSViewAnimationFadeOutEffect";
} // namespace ViewAnimationKey

class ViewAnimation;

class ViewAnimationDelegate {
public:
    virtual ~ViewAnimationDelegate() = default;
    virtual bool animationShouldStart(ViewAnimation& animation);
    virtual void animationDidEnd(ViewAnimation& animation);
    virtual void animationDidStop(ViewAnimation& animation);
};

// Moves views between frames over a duration on the dispatch clock, one description per view.
class ViewAnimation final : public Object {
public:
    using Description = std::map<std::string, std::any>;
    static std::shared_ptr<ViewAnimation> create(std::vector<Description> descriptions);
    explicit ViewAnimation(std::vector<Description> descriptions);
    ~ViewAnimation() override;

    const std::vector<Description>& viewAnimations() const { return m_descriptions; }
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }
    std::shared_ptr<ViewAnimationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ViewAnimationDelegate>& delegate) { m_delegate = delegate; }
    TimingFunction::Name animationCurve() const { return m_curve; }
    void setAnimationCurve(TimingFunction::Name curve) { m_curve = curve; }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }
    double currentProgress() const { return m_progress; }
    void setCurrentProgress(double progress);

private:
    void step();
    std::vector<Description> m_descriptions;
    double m_duration = 0.5;
    TimingFunction::Name m_curve = TimingFunction::Name::EaseInEaseOut;
    std::weak_ptr<ViewAnimationDelegate> m_delegate;
    bool m_animating = false;
    double m_progress = 0;
    double m_start = 0;
    std::uint64_t m_token = 0;
    std::shared_ptr<Object> m_keepAlive;
};

} // namespace platform::ui
