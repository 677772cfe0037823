/*
 * Draws progress as a bar, a pie and a ring of fading fins. The bar keeps its paths in a visuals
 * object, rebuilt when size or stroke width changes, and a renderer clips and fills them. The pie
 * rebuilds its wedge when progress is set and leaves the indeterminate state to an animated layer.
 * Fin spinners share one ticker: starting one registers it, a timer on a serial queue steps the
 * registered spinners, and each step asks the main queue for a redraw. One lock guards the
 * registry and the fin state, which the ticker queue writes and drawing reads.
 */
#include <app/controls/progress_views.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>
#include <platform/ui/animation.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/image.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;

// --- bar

QVProgressBarVisuals::QVProgressBarVisuals(ui::Size size, double strokeWidth)
    : m_outlineStrokeWidth(strokeWidth)
    , m_size(constrainedSizeFromSize(size))
{
    calculatePath();
}

ui::Size QVProgressBarVisuals::constrainedSizeFromSize(ui::Size size)
{
    return { std::max(size.width, kMinimumWidth), size.height };
}

void QVProgressBarVisuals::setOutlineStrokeWidth(double width)
{
    m_outlineStrokeWidth = width;
    calculatePath();
}

void QVProgressBarVisuals::setSize(ui::Size size)
{
    m_size = constrainedSizeFromSize(size);
    calculatePath();
}

// Must run after every change of size or stroke width, since both paths depend on both. For a size
// of 100 by 20 and a stroke of 1, r is 9: the outline is inset by 0.5 with radius 9, and the
// progress shape is inset by 1 with radius 8.
void QVProgressBarVisuals::calculatePath()
{
    const double s = m_outlineStrokeWidth;
    const double r = m_size.height / 2 - s;
    const ui::Rect all { 0, 0, m_size.width, m_size.height };
    // A stroke is centred on its path, so insetting by half its width keeps the whole line inside
    // the size.
    m_outlinePath = ui::BezierPath::roundedRect(all.insetBy(s / 2, s / 2), r, r);
    m_outlinePath.setLineWidth(s);
    m_progressPath = ui::BezierPath::roundedRect(all.insetBy(s, s), r - s, r - s);
}

void QVProgressBarRenderer::drawAtPoint(ui::Point point, const std::shared_ptr<QVProgressBarVisuals>& visuals, double progress)
{
    KEVRA_ASSERT(visuals, "aVisuals");
    KEVRA_ASSERT(progress >= 0 && progress <= 1, "aProgress >= 0 && aProgress <= 1");
    auto* context = ui::GraphicsContext::current();
    if (!context)
        return;
    // The translation and the clip below would otherwise stay in force for whatever is drawn next
    // in this context.
    context->saveGraphicsState();
    context->translate(point.x, point.y);
    context->setFillColor(visuals->backgroundColor());
    visuals->outlinePath().fill(*context);
    context->setStrokeColor(visuals->outlineColor());
    visuals->outlinePath().stroke(*context);
    // The clip gives the filled part its rounded ends, so the fill itself can be a plain
    // rectangle. With a width of 100, a stroke of 1 and progress 0.5, that rectangle is 98 * 0.5 =
    // 49 wide and is cut square on its right side.
    context->clip(visuals->progressPath());
    const double s = visuals->outlineStrokeWidth();
    auto filled = ui::Rect { 0, 0, visuals->size().width, visuals->size().height }.insetBy(s, s);
    filled.size.width *= progress;
    context->setFillColor(visuals->progressColor());
    context->fillRect(filled);
    context->restoreGraphicsState();
}

QVProgressBar::QVProgressBar(ui::Rect frame)
    : ui::View({ frame.origin, QVProgressBarVisuals::constrainedSizeFromSize(frame.size) })
    , m_visuals(std::make_shared<QVProgressBarVisuals>(frame.size, 1.0))
{
}

void QVProgressBar::setFrame(const ui::Rect& frame)
{
    // The view and its visuals must get the same constrained size, or the bar would be drawn wider
    // than the view when the frame is below the minimum width.
    const ui::Rect constrained { frame.origin, QVProgressBarVisuals::constrainedSizeFromSize(frame.size) };
    ui::View::setFrame(constrained);
    if (m_visuals)
        m_visuals->setSize(constrained.size);
}

void QVProgressBar::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    // The renderer takes no context argument and looks up the current one, so this context has to
    // be made current for the call.
    ui::CurrentContextScope scope(context);
    QVProgressBarRenderer::drawAtPoint({ 0, 0 }, m_visuals, m_progress);
}

// Out-of-range input is clamped rather than rejected, so 1.2 becomes 1.0 and the renderer's range
// assertion holds.
void QVProgressBar::setProgress(double progress) { m_progress = std::clamp(progress, 0.0, 1.0); }

void QVProgressBar::setOutlineColor(const std::optional<ui::Color>& color)
{
    KEVRA_ASSERT(color, "aColor");
    m_visuals->setOutlineColor(*color);
}

void QVProgressBar::setProgressColor(const std::optional<ui::Color>& color)
{
    KEVRA_ASSERT(color, "aColor");
    m_visuals->setProgressColor(*color);
}

void QVProgressBar::setBackgroundColor(const std::optional<ui::Color>& color)
{
    KEVRA_ASSERT(color, "aColor");
    m_visuals->setBackgroundColor(*color);
}

// --- pie

QVProgressPie::QVProgressPie(unsigned style)
    : ui::View({ 0, 0, style == 0 ? kSmallSide : kLargeSide, style == 0 ? kSmallSide : kLargeSide })
    , m_style(style)
{
    outlinePath();
}

std::shared_ptr<QVProgressPie> QVProgressPie::create(unsigned style)
{
    auto pie = std::make_shared<QVProgressPie>(style);
    pie->setWantsLayer(true);
    return pie;
}

std::shared_ptr<QVProgressPie> QVProgressPie::progressPieForView(const ui::View& view)
{
    // Style 1 already gives the pie its large side, which matters because setFrame below takes
    // over just the origin. That origin centres the pie in the view's bounds.
    auto pie = create(1);
    pie->setIsIndeterminate(true);
    pie->setAutoresizingMask(45);
    const auto bounds = view.bounds();
    pie->setFrame({ (bounds.width() - kLargeSide) / 2, (bounds.height() - kLargeSide) / 2, kLargeSide, kLargeSide });
    return pie;
}

const ui::BezierPath& QVProgressPie::outlinePath()
{
    // One circle is built on first use and shared by all pies; the constructor calls this so that
    // it exists before the first draw. It leaves half a unit free on each side of a 20 by 20
    // square, room for half of the 1-wide stroke.
    static const ui::BezierPath circle = ui::BezierPath::oval({ 0.5, 0.5, 19, 19 });
    return circle;
}

// The size is fixed by the style at construction: a new frame can move the pie but not resize it.
void QVProgressPie::setFrame(const ui::Rect& frame) { ui::View::setFrame({ frame.origin, this->frame().size }); }

void QVProgressPie::setProgress(double progress)
{
    KEVRA_ASSERT(progress >= 0 && progress <= 1.0, "progress >= 0 && progress <= 1.0");
    m_progress = progress;
    // The wedge is kept up to date even while indeterminate, when nothing of it is drawn; leaving
    // that state requests the redraw that shows it.
    updateProgressPath();
    if (!m_isIndeterminate)
        setNeedsDisplay(true);
}

void QVProgressPie::setIsIndeterminate(bool indeterminate)
{
    if (!indeterminate && m_isIndeterminate) {
        setNeedsDisplay(true);
        m_isIndeterminate = false;
    } else {
        m_isIndeterminate = indeterminate;
        // The layer is made on the first switch to indeterminate and afterwards just hidden or
        // shown, so its animation is added once.
        if (indeterminate && !m_spinnerLayer)
            setUpSpinnerLayer();
    }
    if (indeterminate) {
        // Starting over from zero drops the old wedge, so it cannot reappear when the pie becomes
        // determinate again.
        m_progress = 0;
        updateProgressPath();
        setNeedsDisplay(true);
    }
    if (m_spinnerLayer)
        m_spinnerLayer->setHidden(!m_isIndeterminate);
}

void QVProgressPie::setUpSpinnerLayer()
{
    auto image = ui::Image::named(m_style == 0 ? "spinner" : "spinner_large");
    // If the image is not found, the layer gets a zero size at the centre and the pie still works,
    // without a visible spinner.
    const auto size = image ? image->size() : ui::Size {};
    const auto bounds = this->bounds();
    m_spinnerLayer = ui::Layer::create();
    m_spinnerLayer->setContents(image);
    m_spinnerLayer->setFrame({ bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height });
    if (!layer())
        setWantsLayer(true);
    layer()->addSublayer(m_spinnerLayer);
    m_spinnerLayer->addAnimation(spinningAnimation(), "rotation");
}

std::shared_ptr<ui::BasicAnimation> QVProgressPie::spinningAnimation()
{
    auto spin = ui::BasicAnimation::withKeyPath("transform.rotation.z");
    spin->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::Linear));
    spin->setFromValue(0.0);
    // A full turn ends where it began, so with linear timing the repeats join without a jump.
    spin->setToValue(-2 * std::numbers::pi);
    spin->setDuration(1.0);
    spin->setRepeatCount(ui::HugeRepeatCount);
    return spin;
}

void QVProgressPie::updateProgressPath()
{
    // At zero both arcs would have no length, so there is no wedge at all and drawRect draws just
    // the outline.
    if (m_progress == 0) {
        m_progressPath.reset();
        return;
    }
    const auto bounds = this->bounds();
    const ui::Point centre { bounds.midX(), bounds.midY() };
    // Angles are in degrees and start at the top, 90. Progress 0.25 ends at 0, the right side, and
    // 0.5 at -90, the bottom.
    const double endAngle = 90 - 360 * m_progress;
    ui::BezierPath path;
    // The wedge is a band between radius 10 and radius 6: along the outer arc, back along the
    // inner arc in the opposite direction, then up to the start. With the centre at (10, 10) the
    // point (10, 20) is the top of the outer arc.
    path.moveTo({ centre.x, 20 });
    path.appendArc(centre, 10, 90, endAngle, true);
    path.appendArc(centre, 6, endAngle, 90, false);
    path.lineTo({ centre.x, 20 });
    path.closePath();
    m_progressPath = path;
}

void QVProgressPie::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    if (m_isIndeterminate)
        return;
    // This is a copy, because the line width may not be changed on the shared const circle.
    auto outline = outlinePath();
    outline.setLineWidth(1.0);
    context.setStrokeColor(ui::Color::systemGray());
    outline.stroke(context);
    if (m_progressPath) {
        context.setFillColor(ui::Color::white());
        m_progressPath->fill(context);
    }
}

// --- fin spinner

namespace {

// The spinners the ticker serves, and the one lock over them and every spinner's position
// and fin colours.
struct SpinnerTicker {
    dispatch::Lock lock;
    std::vector<std::shared_ptr<QVSpinner>> registry;
    std::shared_ptr<dispatch::SerialQueue> queue = dispatch::SerialQueue::create("spinner.ticker");
    std::shared_ptr<dispatch::Timer> timer;

    static SpinnerTicker& shared()
    {
        static SpinnerTicker* ticker = new SpinnerTicker; // never destroyed: its queue may still run at exit
        return *ticker;
    }

    void tick()
    {
        std::vector<std::shared_ptr<QVSpinner>> snapshot;
        // updateFrame takes the same lock, so the registry is copied here and the spinners are
        // stepped with the lock released. A spinner stopped after the copy can therefore still be
        // stepped once more.
        lock.withLock([&] { snapshot = registry; });
        for (const auto& spinner : snapshot)
            spinner->updateFrame();
        // A spinner stopped meanwhile may be held only here: let views go on the main thread.
        dispatch::mainQueue()->async([snapshot = std::move(snapshot)] {});
    }

    // Called with the lock held. The ticker runs only while some spinner turns.
    void registryChanged()
    {
        // The first spinner to register starts the timer and the last to leave ends it; changes in
        // between leave it alone.
        if (!registry.empty() && !timer) {
            timer = dispatch::Timer::scheduled(queue, dispatch::seconds(QVSpinner::kTickInterval), true, [] { shared().tick(); });
        } else if (registry.empty() && timer) {
            timer->invalidate();
            timer.reset();
        }
    }
};

} // namespace

QVSpinner::QVSpinner(ui::Rect frame) : ui::View(frame)
{
    m_finColors.fill(ui::Color::white());
    updateFinPath();
    // Hidden, so it turns only once shown; nothing to stop yet.
    ui::View::setHidden(true);
}

std::shared_ptr<QVSpinner> QVSpinner::create(ui::Rect frame) { return std::make_shared<QVSpinner>(frame); }

QVSpinner::~QVSpinner()
{
    // The registry holds spinners strongly, so a spinner that reaches here is not in it.
    m_isAnimating = false;
}

int QVSpinner::position() const
{
    auto& ticker = SpinnerTicker::shared();
    return ticker.lock.withLock([&] { return m_position; });
}

std::array<ui::Color, QVSpinner::kFinCount> QVSpinner::finColors() const
{
    auto& ticker = SpinnerTicker::shared();
    return ticker.lock.withLock([&] { return m_finColors; });
}

// Runs on the ticker's queue. The position counts down and wraps from 0 to the last fin; every fin
// fades by one factor, not below the minimum alpha, and the fin at the new position gets the full
// colour. After positions 3, 2, 1, fin 1 is full, fin 2 has faded once and fin 3 twice, which
// makes the trail.
void QVSpinner::updateFrame()
{
    auto& ticker = SpinnerTicker::shared();
    ticker.lock.withLock([&] {
        m_position = m_position == 0 ? kFinCount - 1 : m_position - 1;
        for (auto& fin : m_finColors)
            fin = m_color.withAlpha(std::max(kMinimumAlpha, fin.alpha() * kFadeFactor));
        m_finColors[static_cast<std::size_t>(m_position)] = m_color;
    });
    // The redraw has to be asked for on the main queue, and a weak reference keeps a waiting
    // request from prolonging the spinner's life.
    std::weak_ptr<QVSpinner> weak = sharedAs<QVSpinner>();
    dispatch::mainQueue()->async([weak] {
        if (auto strong = weak.lock())
            strong->setNeedsDisplay(true);
    });
}

void QVSpinner::actuallyStartAnimation()
{
    // Removing any earlier entry first keeps a spinner in the registry at most once; a second
    // entry would step it twice per tick.
    actuallyStopAnimation();
    m_isAnimating = true;
    auto self = sharedAs<QVSpinner>();
    auto& ticker = SpinnerTicker::shared();
    ticker.lock.withLock([&] {
        // The first tick counts down from here, so the first lit fin is fin 0, the one drawn
        // without rotation.
        m_position = 1;
        // This strong reference keeps the spinner alive until it is stopped, so dropping the last
        // outside reference does not end the animation.
        ticker.registry.push_back(self);
        ticker.registryChanged();
    });
}

void QVSpinner::actuallyStopAnimation()
{
    m_isAnimating = false;
    auto& ticker = SpinnerTicker::shared();
    ticker.lock.withLock([&] {
        std::erase_if(ticker.registry, [this](const auto& spinner) { return spinner.get() == this; });
        ticker.registryChanged();
    });
    setNeedsDisplay(true);
}

void QVSpinner::startAnimation()
{
    // Without this check a repeated call would set a turning spinner back to its starting
    // position.
    if (!m_isAnimating)
        actuallyStartAnimation();
}

void QVSpinner::stopAnimation() { actuallyStopAnimation(); }

void QVSpinner::setHidden(bool hidden)
{
    ui::View::setHidden(hidden);
    if (hidden)
        stopAnimation();
    else
        startAnimation();
}

void QVSpinner::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame(frame);
    updateFinPath();
}

// Leaving a window ends the animation and with it the registry's reference. Since stopping also
// clears m_isAnimating, the spinner turns again only after startAnimation or setHidden(false). One
// that was started before it had a window is restarted here.
void QVSpinner::viewDidMoveToWindow()
{
    ui::View::viewDidMoveToWindow();
    if (!window())
        actuallyStopAnimation();
    else if (m_isAnimating)
        actuallyStartAnimation();
}

void QVSpinner::updateFinPath()
{
    const auto bounds = this->bounds();
    // All proportions follow the shorter side, so the ring stays round in an oblong frame. For a
    // side of 32 the fin runs from 7.5 to 13.5 from the centre with a line width of 2.75; its
    // round cap reaches 14.875, within the half side of 16.
    const double m = std::min(bounds.width(), bounds.height());
    m_path = ui::BezierPath();
    m_path.moveTo({ 0, 0.234375 * m });
    m_path.lineTo({ 0, 0.421875 * m });
    m_path.setLineWidth(0.0859375 * m);
    m_path.setLineCapStyle(ui::LineCapStyle::Round);
}

void QVSpinner::drawRect(ui::GraphicsContext& context, const ui::Rect&)
{
    const auto bounds = this->bounds();
    if (m_drawsBackground) {
        context.setFillColor(m_backgroundColor);
        context.fillRect(bounds);
    }
    // A copy taken under the lock, so the ticker cannot change colours between two fins of one
    // drawing.
    const auto colours = finColors();
    context.saveGraphicsState();
    context.translate(bounds.midX(), bounds.midY());
    for (int i = 0; i < kFinCount; ++i) {
        context.setStrokeColor(m_isAnimating ? colours[static_cast<std::size_t>(i)] : m_color.withAlpha(kStoppedAlpha));
        m_path.stroke(context);
        // Each fin is the same path, turned 30 degrees further than the one before; twelve such
        // steps make a full circle.
        context.rotate(std::numbers::pi / 6);
    }
    context.restoreGraphicsState();
}

void QVSpinner::setColor(const ui::Color& color)
{
    auto& ticker = SpinnerTicker::shared();
    ticker.lock.withLock([&] {
        m_color = color;
        // Each fin keeps its own alpha, so a colour change while turning does not break the trail.
        for (auto& fin : m_finColors)
            fin = color.withAlpha(fin.alpha());
    });
    setNeedsDisplay(true);
}

void QVSpinner::setBackgroundColor(const ui::Color& color)
{
    m_backgroundColor = color;
    setNeedsDisplay(true);
}

void QVSpinner::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    setNeedsDisplay(true);
}

std::size_t QVSpinner::registeredCount()
{
    auto& ticker = SpinnerTicker::shared();
    return ticker.lock.withLock([&] { return ticker.registry.size(); });
}

bool QVSpinner::isRegistered(const QVSpinner& spinner)
{
    auto& ticker = SpinnerTicker::shared();
    return ticker.lock.withLock(
        [&] { return std::any_of(ticker.registry.begin(), ticker.registry.end(), [&](const auto& s) { return s.get() == &spinner; }); });
}
