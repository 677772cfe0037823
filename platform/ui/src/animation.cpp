/*
 * Computes animated values over time for layers and views. A layer animation fixes its start time
 * and end values in start(), answers for its value at a given time, and reports its end once
 * through finish(). A timing curve or a damped spring turns elapsed time into progress. View
 * animations drive themselves: each step sets frames and alpha and schedules the next one on the
 * clock. Transactions form one stack for the whole program; neither it nor the count of running
 * animations is locked, so both belong to a single thread.
 */
#include <platform/ui/animation.h>

#include <platform/ui/image.h>
#include <platform/ui/view.h>

#include <platform/dispatch/clock.h>
#include <platform/dispatch/queue.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::ui {

// Reads the same clock that ViewAnimation::step() schedules on, so times computed here and wake-up
// times agree.
double currentMediaTime()
{
    return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch());
}

// --- timing

TimingFunction TimingFunction::named(Name name)
{
    switch (name) {
    case Name::Linear: return controlPoints(0, 0, 1, 1);
    case Name::EaseIn: return controlPoints(0.42, 0, 1, 1);
    case Name::EaseOut: return controlPoints(0, 0, 0.58, 1);
    case Name::EaseInEaseOut: return controlPoints(0.42, 0, 0.58, 1);
    case Name::Default: return controlPoints(0.25, 0.1, 0.25, 1);
    }
    return {};
}

// The curve runs from (0, 0) to (1, 1); only the two inner control points are stored.
TimingFunction TimingFunction::controlPoints(double c1x, double c1y, double c2x, double c2y)
{
    TimingFunction f;
    f.m_c1x = c1x;
    f.m_c1y = c1y;
    f.m_c2x = c2x;
    f.m_c2y = c2y;
    return f;
}

// Input outside 0 to 1 is clamped. The curve gives x and y as functions of a parameter u, so u is
// first found for x = t and then put into y. For EaseInEaseOut, t = 0.274 belongs to u = 0.25,
// which gives about 0.156.
double TimingFunction::apply(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    // Control points on the diagonal make y equal to x, so the search can be skipped.
    if (m_c1x == m_c1y && m_c2x == m_c2y)
        return t;
    auto bez = [](double a, double b, double u) { return 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u; };
    // Solve x(u) = t by bisection (monotonic in u for valid control points).
    double lo = 0, hi = 1, u = t;
    // Each round halves the interval, so 60 rounds go down to the precision of a double.
    for (int i = 0; i < 60; ++i) {
        u = (lo + hi) / 2;
        if (bez(m_c1x, m_c2x, u) < t)
            lo = u;
        else
            hi = u;
    }
    return bez(m_c1y, m_c2y, u);
}

void AnimationDelegate::animationDidStart(Animation&) {}
void AnimationDelegate::animationDidStop(Animation&, bool) {}

// --- base

namespace {
// Started animations that have not finished. start() adds one; finish(), or the destructor if
// finish() never ran, takes it off again.
int& running()
{
    static int count = 0;
    return count;
}
} // namespace

Animation::Animation(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

Animation::~Animation()
{
    if (m_started && !m_finished)
        --running();
}

int Animation::runningCount() { return running(); }

void Animation::start(Layer&, double now)
{
    // A begin time above zero is an absolute time and replaces now; zero means start at once.
    m_start = m_beginTime > 0 ? m_beginTime : now;
    m_started = true;
    ++running();
    if (auto d = m_delegate.lock())
        d->animationDidStart(*this);
}

// A repeat count below 1 still plays one cycle, and autoreversing doubles a cycle. A duration of
// 0.25 with repeat count 2 and autoreverse ends 0.25 * 2 * 2 = 1 second after the start.
double Animation::endTime() const
{
    if (std::isinf(m_repeatCount))
        return std::numeric_limits<double>::infinity();
    double cycles = std::max(1.0f, m_repeatCount);
    return m_start + m_duration * cycles * (m_autoreverses ? 2 : 1);
}

// Eased progress at a time, or nothing when the animation has no say. Before the start only
// Backwards and Both give a value, that of the curve's beginning.
std::optional<double> Animation::progressAt(double now) const
{
    double local = now - m_start;
    double end = endTime() - m_start;
    if (local < 0)
        return (m_fillMode == FillMode::Backwards || m_fillMode == FillMode::Both) ? std::optional<double>(m_timing.apply(0)) : std::nullopt;
    if (local >= end) {
        // After the end, Forwards and Both hold the last value, and so does Backwards if removal
        // on completion is off. Removed gives no value even then.
        if (m_fillMode == FillMode::Forwards || m_fillMode == FillMode::Both || !m_removedOnCompletion) {
            if (m_fillMode == FillMode::Removed)
                return std::nullopt;
            // An autoreversing animation comes to rest where it began.
            double last = m_autoreverses ? 0.0 : 1.0;
            return m_timing.apply(last);
        }
        return std::nullopt;
    }
    // Reached with a zero duration only when the repeat count is infinite; it prevents the
    // divisions by zero below.
    if (m_duration <= 0)
        return m_timing.apply(1);
    double cycle = m_duration * (m_autoreverses ? 2 : 1);
    double within = std::fmod(local, cycle);
    // With a duration of 1 and autoreverse, 1.3 seconds in gives t = 1.3, which is folded back to
    // 0.7 on the return leg.
    double t = within / m_duration;
    if (t > 1)
        t = 2 - t;
    return m_timing.apply(t);
}

// Only the first call has an effect. The flag is set before the callbacks, so one that calls
// finish() again returns at once. The completion runs before the delegate is told.
void Animation::finish(bool finished)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_started)
        --running();
    auto self = shared_from_this(); // completions may drop the last reference
    if (m_completion) {
        // Moved out first, so whatever the completion captured is released once it has run.
        auto completion = std::move(m_completion);
        m_completion = nullptr;
        completion(finished);
    }
    if (auto d = m_delegate.lock())
        d->animationDidStop(*this, finished);
}

// --- basic

std::shared_ptr<BasicAnimation> BasicAnimation::withKeyPath(const std::string& keyPath)
{
    return std::make_shared<BasicAnimation>(keyPath);
}

void BasicAnimation::start(Layer& layer, double now)
{
    // Resolved before this animation counts as started, so it does not see itself.
    m_resolvedFrom = m_from.isNone() ? layer.presentationValueForKeyPath(m_keyPath) : m_from;
    Animation::start(layer, now);
    // An explicit target wins; next comes start plus by-amount, for numbers only (from 10 by 5
    // gives 15); otherwise the animation runs to the value the layer itself holds.
    if (!m_to.isNone())
        m_resolvedTo = m_to;
    else if (!m_by.isNone() && m_by.kind == AnimationValue::Kind::Number && m_resolvedFrom.kind == AnimationValue::Kind::Number)
        m_resolvedTo = m_resolvedFrom.number + m_by.number;
    else
        m_resolvedTo = layer.valueForKeyPath(m_keyPath);
}

std::optional<AnimationValue> BasicAnimation::valueAt(double now, const AnimationValue&) const
{
    auto progress = progressAt(now);
    if (!progress)
        return std::nullopt;
    return AnimationValue::interpolate(m_resolvedFrom, m_resolvedTo, *progress);
}

// Carries over the settings but not the start time, the resolved ends or the finished flag, which
// belong to a single run.
std::shared_ptr<Animation> BasicAnimation::copy() const
{
    auto c = std::make_shared<BasicAnimation>(m_keyPath);
    c->m_duration = m_duration;
    c->m_beginTime = m_beginTime;
    c->m_repeatCount = m_repeatCount;
    c->m_autoreverses = m_autoreverses;
    c->m_removedOnCompletion = m_removedOnCompletion;
    c->m_fillMode = m_fillMode;
    c->m_timing = m_timing;
    c->m_delegate = m_delegate;
    c->m_from = m_from;
    c->m_to = m_to;
    c->m_by = m_by;
    return c;
}

// --- spring

std::shared_ptr<SpringAnimation> SpringAnimation::withKeyPath(const std::string& keyPath)
{
    return std::make_shared<SpringAnimation>(keyPath);
}

SpringAnimation::SpringAnimation(std::string keyPath) : BasicAnimation(std::move(keyPath)) {}

namespace {
// The animation library's conversion of bounciness and speed into tension and friction.
double normalize(double v, double start, double end) { return (v - start) / (end - start); }
double project(double n, double start, double end) { return start + n * (end - start); }
double linear(double t, double start, double end) { return t * end + (1 - t) * start; }
double quadraticOut(double t, double start, double end) { return linear(2 * t - t * t, start, end); }
// Friction at which a spring of this tension just does not bounce, fitted by one cubic for each
// range of tension.
double b3Nobounce(double tension)
{
    if (tension <= 18)
        return 0.0007 * std::pow(tension, 3) - 0.031 * std::pow(tension, 2) + 0.64 * tension + 1.28;
    if (tension <= 44)
        return 0.000044 * std::pow(tension, 3) - 0.006 * std::pow(tension, 2) + 0.36 * tension + 2;
    return 0.00000045 * std::pow(tension, 3) - 0.000332 * std::pow(tension, 2) + 0.1078 * tension + 5.84;
}
// Speed alone sets the tension; bounciness then lowers the friction from its no-bounce value
// towards 0.01. Bounciness 4 and speed 12 give a tension of about 342 and a friction of about
// 30.5, a slightly underdamped spring at mass 1.
void convert(double bounciness, double speed, double& tension, double& friction)
{
    double b = project(normalize(bounciness / 1.7, 0, 20), 0, 0.8);
    double s = normalize(speed / 1.7, 0, 20);
    double bouncyTension = project(s, 0.5, 200);
    double bouncyFriction = quadraticOut(b, b3Nobounce(bouncyTension), 0.01);
    tension = (bouncyTension - 30) * 3.62 + 194;
    friction = (bouncyFriction - 8) * 3 + 25;
}
} // namespace

// Turns bounciness and speed into stored tension and friction once. While the flag is set, the two
// getters below read the stored values and bounciness and speed no longer count.
void SpringAnimation::ensureDynamics()
{
    if (!m_useDynamics) {
        convert(m_bounciness, m_speed, m_tension, m_friction);
        m_mass = 1;
        m_useDynamics = true;
    }
}

double SpringAnimation::dynamicsTension() const
{
    if (m_useDynamics)
        return m_tension;
    double t, f;
    convert(m_bounciness, m_speed, t, f);
    return t;
}

double SpringAnimation::dynamicsFriction() const
{
    if (m_useDynamics)
        return m_friction;
    double t, f;
    convert(m_bounciness, m_speed, t, f);
    return f;
}

// Distance left to the target, as a share of the whole way: 1 at the start, tending to 0, and
// negative while the spring overshoots. The damping ratio zeta picks the solution of the motion
// equation.
double SpringAnimation::displacementAt(double t) const
{
    double k = dynamicsTension(), c = dynamicsFriction(), m = dynamicsMass();
    if (t <= 0)
        return 1;
    double w0 = std::sqrt(k / m);
    double zeta = c / (2 * std::sqrt(k * m));
    // x(0) = 1, x'(0) = 0.
    if (zeta < 1) {
        double wd = w0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
    }
    // Critical damping needs its own formula, because the other two would divide by zero here.
    if (zeta == 1)
        return std::exp(-w0 * t) * (1 + w0 * t);
    double s = std::sqrt(zeta * zeta - 1);
    double r1 = -w0 * (zeta - s), r2 = -w0 * (zeta + s);
    double a = r2 / (r2 - r1), b = -r1 / (r2 - r1);
    return a * std::exp(r1 * t) + b * std::exp(r2 * t);
}

double SpringAnimation::settlingDuration() const
{
    // Settled once the displacement stays within a thousandth, checked at frame steps.
    const double step = 1.0 / 240;
    double lastOutside = 0;
    // The scan does not stop at the first small value, since an underdamped spring passes through
    // the target and swings out again. It ends at 20 seconds, which also bounds the duration of a
    // spring that barely damps.
    for (double t = 0; t < 20; t += step)
        if (std::fabs(displacementAt(t)) > 0.001)
            lastOutside = t;
    return lastOutside + step;
}

void SpringAnimation::start(Layer& layer, double now)
{
    BasicAnimation::start(layer, now);
    // Without an explicit target the spring runs to the layer's own value; a target that
    // BasicAnimation::start() derived from a by-amount is replaced.
    if (m_to.isNone())
        m_resolvedTo = layer.valueForKeyPath(m_keyPath);
    // Computed once and kept, since the scan takes thousands of evaluations and endTime() and
    // valueAt() both need the result.
    m_settle = settlingDuration();
    // The spring leaves the property at its target, as the animation library sets it.
    layer.setValueForKeyPath(m_keyPath, m_resolvedTo);
}

double SpringAnimation::endTime() const { return m_start + m_settle; }

// Has a value at every time, whatever the fill mode. Progress goes above 1 while the spring
// overshoots, and from the settling time on the exact target is returned, which removes the last
// thousandth.
std::optional<AnimationValue> SpringAnimation::valueAt(double now, const AnimationValue&) const
{
    double t = now - m_start;
    if (t < 0)
        return m_resolvedFrom;
    if (t >= m_settle)
        return m_resolvedTo;
    return AnimationValue::interpolate(m_resolvedFrom, m_resolvedTo, 1 - displacementAt(t));
}

// Duration, timing curve and repeat count are not carried over, as the spring's endTime() and
// valueAt() do not read them.
std::shared_ptr<Animation> SpringAnimation::copy() const
{
    auto c = std::make_shared<SpringAnimation>(m_keyPath);
    c->m_from = m_from;
    c->m_to = m_to;
    c->m_beginTime = m_beginTime;
    c->m_bounciness = m_bounciness;
    c->m_speed = m_speed;
    c->m_useDynamics = m_useDynamics;
    c->m_tension = m_tension;
    c->m_friction = m_friction;
    c->m_mass = m_mass;
    c->m_delegate = m_delegate;
    return c;
}

// --- transition

std::shared_ptr<TransitionAnimation> TransitionAnimation::fade(double duration)
{
    auto t = std::make_shared<TransitionAnimation>();
    t->setDuration(duration);
    return t;
}

void TransitionAnimation::start(Layer& layer, double now)
{
    Animation::start(layer, now);
    // Keeps a picture of the view as it is drawn at the start; a layer without a view gets none.
    if (auto view = layer.owningView())
        m_snapshot = view->renderToImage();
}

std::optional<AnimationValue> TransitionAnimation::valueAt(double, const AnimationValue&) const
{
    // A transition changes no property; its state is read through fadeProgress() instead.
    return std::nullopt;
}

double TransitionAnimation::fadeProgress(double now) const
{
    auto p = progressAt(now);
    // No progress counts as a completed fade.
    return p ? *p : 1.0;
}

std::shared_ptr<Animation> TransitionAnimation::copy() const
{
    auto c = std::make_shared<TransitionAnimation>();
    c->m_duration = m_duration;
    c->m_timing = m_timing;
    c->m_type = m_type;
    return c;
}

// --- transactions

namespace {
struct TransactionState {
    bool disable = false;
    double duration = 0.25;
    std::function<void()> completion;
};
std::vector<TransactionState>& transactions()
{
    static std::vector<TransactionState> stack;
    return stack;
}
} // namespace

void Transaction::begin()
{
    auto& stack = transactions();
    // A nested transaction inherits the disable flag and the duration, but not the completion,
    // which would otherwise run once for each level.
    stack.push_back(stack.empty() ? TransactionState {} : TransactionState { stack.back().disable, stack.back().duration, nullptr });
}

// Without an open transaction this does nothing. The completion is moved out before the pop
// destroys its entry, and it is queued on the main queue rather than called from here.
void Transaction::commit()
{
    auto& stack = transactions();
    if (stack.empty())
        return;
    auto completion = std::move(stack.back().completion);
    stack.pop_back();
    if (completion)
        platform::dispatch::mainQueue()->async(std::move(completion));
}

bool Transaction::disableActions() { return !transactions().empty() && transactions().back().disable; }

void Transaction::setDisableActions(bool disable)
{
    // A setter used outside a transaction opens one, which stays on the stack until a commit()
    // takes it off.
    if (transactions().empty())
        begin();
    transactions().back().disable = disable;
}

double Transaction::animationDuration() { return transactions().empty() ? 0.25 : transactions().back().duration; }

void Transaction::setAnimationDuration(double duration)
{
    if (transactions().empty())
        begin();
    transactions().back().duration = duration;
}

void Transaction::setCompletionBlock(std::function<void()> completion)
{
    if (transactions().empty())
        begin();
    transactions().back().completion = std::move(completion);
}

// Opens a level of its own, so the flag set here ends with the scope and the outer transaction's
// setting applies again. Scopes must end in reverse order of their creation, since commit() pops
// the top.
TransactionScope::TransactionScope(bool disable)
{
    Transaction::begin();
    Transaction::setDisableActions(disable);
}

TransactionScope::~TransactionScope() { Transaction::commit(); }

// --- view animations

bool ViewAnimationDelegate::animationShouldStart(ViewAnimation&) { return true; }
void ViewAnimationDelegate::animationDidEnd(ViewAnimation&) {}
void ViewAnimationDelegate::animationDidStop(ViewAnimation&) {}

std::shared_ptr<ViewAnimation> ViewAnimation::create(std::vector<Description> descriptions)
{
    return std::make_shared<ViewAnimation>(std::move(descriptions));
}

ViewAnimation::ViewAnimation(std::vector<Description> descriptions) : m_descriptions(std::move(descriptions)) {}
ViewAnimation::~ViewAnimation() = default;

namespace {
// Reads one entry of a description. A missing key and a value of another type both give nothing
// instead of throwing. The type must match exactly: a Target has to be stored as shared_ptr<View>,
// not as a pointer to a subclass.
template <typename T>
std::optional<T> entry(const ViewAnimation::Description& d, const char* key)
{
    auto it = d.find(key);
    if (it == d.end())
        return std::nullopt;
    if (auto p = std::any_cast<T>(&it->second))
        return *p;
    return std::nullopt;
}
} // namespace

void ViewAnimation::startAnimation()
{
    if (m_animating)
        return;
    if (auto d = delegate(); d && !d->animationShouldStart(*this))
        return;
    m_animating = true;
    // Moves the start back by the progress already made, so a stopped animation goes on from
    // there: half way through 2 seconds, the start lies 1 second in the past.
    m_start = currentMediaTime() - m_progress * m_duration;
    m_keepAlive = shared_from_this(); // a running animation lives until it ends
    for (auto& description : m_descriptions) {
        auto view = entry<std::shared_ptr<View>>(description, ViewAnimationKey::Target);
        auto from = entry<Rect>(description, ViewAnimationKey::StartFrame);
        // Places views that have a start frame but no end frame, which setCurrentProgress() does
        // not move.
        if (view && *view && from)
            (*view)->setFrame(*from);
    }
    step();
}

// Does one frame and books the next, at most a sixtieth of a second later and not past the end.
// With a zero duration the first step is also the last.
void ViewAnimation::step()
{
    if (!m_animating)
        return;
    double now = currentMediaTime();
    // The last step lands exactly on the end, whatever rounding the clock's nanoseconds bring.
    double t = m_duration > 0 && now < m_start + m_duration - 1e-6 ? (now - m_start) / m_duration : 1.0;
    setCurrentProgress(t);
    if (t >= 1.0) {
        m_animating = false;
        if (auto d = delegate())
            d->animationDidEnd(*this);
        // May release the last reference to this object, so nothing may use it afterwards.
        m_keepAlive.reset();
        return;
    }
    std::weak_ptr<ViewAnimation> weak = std::static_pointer_cast<ViewAnimation>(shared_from_this());
    auto clock = platform::dispatch::Clock::current();
    double next = std::min(m_start + m_duration, now + 1.0 / 60);
    // The clock only queues the step, so frames are set and delegates called on the main queue.
    // The weak reference lets a stopped animation be freed while a wake-up is still pending.
    clock->scheduleAt(platform::dispatch::TimePoint(platform::dispatch::seconds(next)), [weak] {
        platform::dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock())
                self->step();
        });
    });
}

// Applies a progress to the views, whether or not the animation is running. Frame and fade are
// independent, so a description may have either or both.
void ViewAnimation::setCurrentProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    double eased = TimingFunction::named(m_curve).apply(m_progress);
    for (auto& description : m_descriptions) {
        auto view = entry<std::shared_ptr<View>>(description, ViewAnimationKey::Target);
        if (!view || !*view)
            continue;
        auto from = entry<Rect>(description, ViewAnimationKey::StartFrame).value_or((*view)->frame());
        auto to = entry<Rect>(description, ViewAnimationKey::EndFrame);
        if (to) {
            auto v = AnimationValue::interpolate(from, *to, eased);
            (*view)->setFrame(v.rect);
        }
        auto effect = entry<std::string>(description, ViewAnimationKey::Effect);
        if (effect && *effect == ViewAnimationKey::FadeIn)
            (*view)->setAlphaValue(eased);
        else if (effect && *effect == ViewAnimationKey::FadeOut)
            (*view)->setAlphaValue(1 - eased);
    }
}

// Leaves the views and the progress where they are, so startAnimation() can resume from that
// point.
void ViewAnimation::stopAnimation()
{
    if (!m_animating)
        return;
    m_animating = false;
    if (auto d = delegate())
        d->animationDidStop(*this);
    m_keepAlive.reset();
}

} // namespace platform::ui
