/*
 * Draws progress as a bar or as a spinner of twelve spokes. The value is kept inside the range and
 * drawn as a fraction of it, while the moving forms take their position from the time since the
 * animation started. A repeating timer does nothing but request redraws, so a late tick makes the
 * motion jumpy but does not slow it down. Starting, stopping and moving between windows go through
 * updateTimer, which decides whether the timer is needed.
 */
#include <platform/ui/progress_indicator.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

#include <platform/dispatch/queue.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

double now() { return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch()); }

constexpr double TurnSeconds = 1.0;
// Twelve frames in a turn of one second move the spinner one spoke per tick.
constexpr double FrameSeconds = 1.0 / 12;

} // namespace

ProgressIndicator::ProgressIndicator(Rect frame) : View(frame) {}

ProgressIndicator::~ProgressIndicator()
{
    if (m_timer)
        m_timer->invalidate();
}

void ProgressIndicator::setStyle(ProgressIndicatorStyle style)
{
    m_style = style;
    setNeedsDisplay(true);
}

void ProgressIndicator::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    setNeedsDisplay(true);
}

void ProgressIndicator::setMinValue(double value)
{
    m_min = value;
    // Setting the current value again pulls it into the new range. With a value of 80, lowering
    // the maximum to 50 makes it 50.
    setDoubleValue(m_value);
}

void ProgressIndicator::setMaxValue(double value)
{
    m_max = value;
    setDoubleValue(m_value);
}

void ProgressIndicator::setDoubleValue(double value)
{
    // The limits are ordered first because std::clamp is undefined when the lower one exceeds the
    // upper, which can happen while the range is being set one end at a time.
    double clamped = std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
    if (clamped == m_value)
        return;
    willChangeValueForKey("doubleValue");
    m_value = clamped;
    setNeedsDisplay(true);
    didChangeValueForKey("doubleValue");
}

double ProgressIndicator::fractionComplete() const
{
    // An empty or reversed range counts as no progress and avoids a division by zero. For a range
    // of 20 to 60, a value of 30 gives 10 / 40 = 0.25.
    if (m_max <= m_min)
        return 0;
    return (m_value - m_min) / (m_max - m_min);
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    setNeedsDisplay(true);
}

void ProgressIndicator::setColor(const std::optional<Color>& color)
{
    m_color = color;
    setNeedsDisplay(true);
}

void ProgressIndicator::startAnimation(const std::shared_ptr<Object>&)
{
    // A second start must not reset m_startedAt, or the motion would jump back to its beginning.
    if (m_animating)
        return;
    m_animating = true;
    m_startedAt = now();
    updateTimer();
    setNeedsDisplay(true);
}

void ProgressIndicator::stopAnimation(const std::shared_ptr<Object>&)
{
    if (!m_animating)
        return;
    m_animating = false;
    updateTimer();
    setNeedsDisplay(true);
}

double ProgressIndicator::animationPhase() const
{
    if (!m_animating)
        return 0;
    double turns = (now() - m_startedAt) / TurnSeconds;
    // Only the part of the current turn counts: after 2.25 seconds at one second per turn the
    // phase is 0.25.
    return turns - std::floor(turns);
}

// Redraws only tick while the indicator can be seen turning.
void ProgressIndicator::updateTimer()
{
    // A determinate bar does not move by itself, and a view outside a window cannot be seen, so
    // neither needs ticks.
    bool wanted = m_animating && window() && (m_style == ProgressIndicatorStyle::Spinning || m_indeterminate);
    if (!wanted) {
        if (m_timer)
            m_timer->invalidate();
        m_timer.reset();
        return;
    }
    if (m_timer)
        return;
    // The timer's callback holds the indicator weakly, so a running animation does not keep it
    // alive; the destructor then stops the timer.
    std::weak_ptr<ProgressIndicator> weak = std::static_pointer_cast<ProgressIndicator>(shared_from_this());
    m_timer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), platform::dispatch::seconds(FrameSeconds), true, [weak] {
        if (auto self = weak.lock())
            self->setNeedsDisplay(true);
    });
}

void ProgressIndicator::viewDidMoveToWindow()
{
    View::viewDidMoveToWindow();
    // An animation started before the view had a window gets its timer here, and one whose view
    // leaves its window loses it.
    updateTimer();
}

void ProgressIndicator::sizeToFit()
{
    if (m_style == ProgressIndicatorStyle::Spinning)
        setFrameSize({ 32, 32 });
    else
        setFrameSize({ std::max(frame().width(), 100.0), 20 });
}

void ProgressIndicator::drawRect(GraphicsContext& context, const Rect&)
{
    // A determinate bar is drawn even when stopped, since its length still tells something.
    if (!m_animating && !m_displayedWhenStopped && (m_style == ProgressIndicatorStyle::Spinning || m_indeterminate))
        return;
    Rect b = bounds();
    Color tint = m_color.value_or(Color::systemBlue());
    if (m_style == ProgressIndicatorStyle::Spinning) {
        // Twelve spokes, the brightest one turning with the phase.
        Point c { b.midX(), b.midY() };
        double outer = std::min(b.width(), b.height()) / 2, inner = outer * 0.5;
        int lead = static_cast<int>(std::floor(animationPhase() * 12));
        for (int i = 0; i < 12; ++i) {
            double angle = M_PI / 2 - i * (2 * M_PI / 12);
            // Adding 12 before the second remainder keeps the age within 0 to 11, as C++
            // remainders can be negative. At phase 0.25 the lead is 3: spoke 3 has age 0 and full
            // opacity, spoke 2 age 1, and spoke 4 has 11, the faintest at about 0.15.
            int age = ((lead - i) % 12 + 12) % 12;
            Color spoke = m_color.value_or(Color::gray()).withAlpha(1.0 - age / 13.0);
            spoke.setStroke();
            BezierPath path;
            path.moveTo({ c.x + inner * std::cos(angle), c.y + inner * std::sin(angle) });
            path.lineTo({ c.x + outer * std::cos(angle), c.y + outer * std::sin(angle) });
            path.setLineWidth(std::max(1.0, outer / 6));
            path.setLineCapStyle(LineCapStyle::Round);
            path.stroke();
        }
        return;
    }
    Rect track { b.minX(), b.midY() - 3, b.width(), 6 };
    Color::gridColor().setFill();
    BezierPath::roundedRect(track, 3, 3).fill();
    tint.setFill();
    if (m_indeterminate) {
        double w = track.width() / 3;
        // The segment starts just outside the left end and leaves at the right. With a track 90
        // wide from 0, w is 30 and x runs from -30 through 30 at half a turn towards 90. At phase
        // 0, as when stopped, only the empty track shows.
        double x = track.minX() + (track.width() + w) * animationPhase() - w;
        context.saveGraphicsState();
        // The clip cuts the segment to the rounded track as it enters and leaves. The saved state
        // has to be restored, or later drawing would be clipped too.
        BezierPath::roundedRect(track, 3, 3).addClip();
        context.fillRect({ x, track.minY(), w, track.height() });
        context.restoreGraphicsState();
        return;
    }
    double w = track.width() * fractionComplete();
    if (w > 0)
        BezierPath::roundedRect({ track.minX(), track.minY(), w, track.height() }, 3, 3).fill();
}

} // namespace platform::ui
