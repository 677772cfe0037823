/*
 * Builds a bar chart out of layers and reports which bar the pointer is over. New data only marks
 * the view for rebuilding; the base class then calls displayPass() from layout or drawing. That
 * pass removes the old sublayers, computes the plot rectangle, bar heights, bar width and x
 * coordinates, and then adds axes, labels and bars from those stored values. Hover handling reads
 * the same stored values, so it matches what the last pass drew.
 */
#include <app/controls/charts/bar_chart_view.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/ui/attributed_string.h>
#include <platform/ui/event.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/layer.h>
#include <platform/ui/shape_layers.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;

BarChartView::BarChartView(ui::Rect frame) : ChartView(frame) {}

std::shared_ptr<BarChartView> BarChartView::create(ui::Rect frame)
{
    auto view = std::make_shared<BarChartView>(frame);
    // displayPass() returns early without a layer, so the view asks for one from the start.
    view->setWantsLayer(true);
    return view;
}

void BarChartView::setBackgroundColor(const ui::Color& color)
{
    // Stored even when there is no layer yet to receive it.
    m_backgroundColor = color;
    if (auto own = layer())
        own->setBackgroundColor(color);
}

void BarChartView::setViewData(const std::optional<BarChartViewData>& data)
{
    m_viewData = data;
    setNeedsRebuild();
}

void BarChartView::loadSampleData()
{
    setViewData(BarChartDataProvider::barChartViewData());
    setAnnotationData(BarChartDataProvider::barChartAnnotationData());
}

// The area left for bars once margins and the visible labels are taken off. The y axis points up,
// so the x labels and the title take their room at the bottom. With a leading margin of 10, y
// labels 50 wide and a trailing margin of 10, bounds 420 wide give x = 60 and a width of 350.
// Bounds smaller than the margins give a negative size.
ui::Rect BarChartView::plotRectangle() const
{
    const auto b = bounds();
    double x = m_chartLeadingMarginSize + (m_showsYAxisLabels ? m_yAxisLabelWidth : 0);
    double y = m_chartBottomMarginSize + (m_showsXAxisLabels ? m_xAxisLabelHeight : 0) + (m_showsChartTitle ? m_chartTitleHeight : 0);
    return { x, y, b.width() - (x + m_chartTrailingMarginSize), b.height() - (y + m_chartTopMarginSize) };
}

void BarChartView::displayPass()
{
    auto own = layer();
    if (!own)
        return;
    // Comes after the layer check, so a view without a layer stays marked for rebuilding and a
    // later layout tries again.
    markBuilt();
    // Kept in a local first, because the loop removes entries from the layer's own list.
    auto sublayers = own->sublayers();
    for (const auto& sublayer : sublayers)
        sublayer->removeFromSuperlayer();
    m_barChartRectangle = plotRectangle();
    m_barHeights = calculateBarHeights();
    // Must come before the x coordinates, which use the width, and it also updates the padding
    // compression.
    m_barWidth = calculateBarWidth();
    m_xCoordinates.clear();
    if (m_viewData) {
        // These are bar centres, because each bar is a thick vertical line. With bars 20 wide and
        // gaps of 10 they lie 10, 40, 70 and so on from the left edge of the plot.
        for (std::size_t i = 0; i < kSlotCount; ++i)
            m_xCoordinates.push_back(m_barChartRectangle.minX() + m_barWidth / 2 + static_cast<double>(i) * (effectiveGap() + m_barWidth));
    }
    drawAxes();
    if (m_showsChartTitle)
        drawChartTitle();
    if (m_showsYAxisLabels)
        drawYAxisLabels();
    // During a live resize every change of bounds causes a new pass, which would restart the
    // animation each time.
    const bool liveResize = window() && window()->inLiveResize();
    drawBars(m_shouldAnimate && !liveResize);
    // One request to animate covers one pass; later rebuilds draw the bars at rest until the flag
    // is set again.
    m_shouldAnimate = false;
}

// Scales the bars so that the largest fills the plot: with a largest amount of 270 and a plot 200
// high, 135 becomes 100. The largest value starts at 0, so data without a positive amount gives
// heights of 0 instead of a division by zero. The result has one entry per bar, in the same order,
// which drawBars() relies on.
std::vector<double> BarChartView::calculateBarHeights() const
{
    std::vector<double> heights;
    if (!m_viewData)
        return heights;
    double largest = 0;
    for (const auto& bar : m_viewData->barData)
        largest = std::max(largest, bar.amount);
    const double plotHeight = plotRectangle().height();
    for (const auto& bar : m_viewData->barData)
        heights.push_back(largest == 0 ? 0 : bar.amount / largest * plotHeight);
    return heights;
}

// Shares the plot width among nine bars and eight gaps, whatever the number of bars in the data. A
// width of 260 with padding 10 leaves 180, so each bar is 20 wide. Not const, since it also
// records how far the gaps had to shrink.
double BarChartView::calculateBarWidth()
{
    if (!m_viewData)
        return 0;
    const double w = plotRectangle().width(), p = m_barPaddingSize;
    // The same as asking whether the width is below ten paddings. At width 90 and padding 10, a
    // unit is about 3.46, a bar about 6.92 and the compression about 0.346. With zero padding and
    // a width of zero or more the test fails, so the division by p is not reached.
    if (2 * p > w - 8 * p) {
        // Too narrow for the gaps: 26 equal units, two per bar and one per gap.
        m_barPaddingCompression = (w / 26) / p;
        return 2 * w / 26;
    }
    m_barPaddingCompression = 1;
    return (w - 8 * p) / 9;
}

// Gives, for each bar present in both data sets, the factor that turns its new height into its
// starting height. If the largest amount grows from 100 to 200, the scale is 2; a bar going from
// 50 to 100 gets 0.5 * 2 = 1. Its new height is half the plot, so it starts at half, just where 50
// out of 100 stood. Without previous data the list is empty.
std::vector<double> BarChartView::calculatePreviousBarHeightRatios() const
{
    std::vector<double> ratios;
    if (!m_viewData || !m_previousViewData)
        return ratios;
    const auto& current = m_viewData->barData;
    const auto& previous = m_previousViewData->barData;
    // Taking the first amount as it is lets the result be right for all-negative data too; an
    // empty list gives 0.
    const auto largest = [](const std::vector<BarViewData>& bars) {
        double value = 0;
        bool first = true;
        for (const auto& bar : bars) {
            if (first || bar.amount > value)
                value = bar.amount;
            first = false;
        }
        return value;
    };
    const double mp = largest(previous), mc = largest(current);
    const double scale = !previous.empty() && mp != 0 && !current.empty() && mc > mp ? mc / mp : 1;
    // A current amount of 0 gets 1 to avoid dividing by zero; drawBars() draws no bar for it
    // anyway.
    for (std::size_t i = 0; i < std::min(current.size(), previous.size()); ++i)
        ratios.push_back(current[i].amount == 0 ? 1 : previous[i].amount / current[i].amount * scale);
    return ratios;
}

void BarChartView::drawAxes()
{
    const auto& r = m_barChartRectangle;
    // Each line gets its own layer covering the whole view, so the plot rectangle's coordinates
    // can be used unchanged.
    const auto line = [&](ui::Point from, ui::Point to) {
        ui::BezierPath path;
        path.moveTo(from);
        path.lineTo(to);
        auto axis = ui::ShapeLayer::create();
        axis->setFrame(bounds());
        axis->setPath(path);
        axis->setLineWidth(1);
        axis->setStrokeColor(m_axisColor);
        layer()->addSublayer(axis);
    };
    if (m_rendersXAxis)
        line({ r.minX(), r.minY() }, { r.maxX(), r.minY() });
    if (m_rendersYAxis)
        line({ r.minX(), r.minY() }, { r.minX(), r.maxY() });
    if (m_rendersMiddleXAxis)
        line({ r.minX(), r.midY() }, { r.maxX(), r.midY() });
    if (m_rendersMaxXAxis)
        line({ r.minX(), r.maxY() }, { r.maxX(), r.maxY() });
}

// Steps down from the plot, past the x labels if shown, into the room plotRectangle() set aside.
// With the plot's bottom at 50, labels 20 high and a title 25 high, the title area runs from 5 to
// 30.
ui::Rect BarChartView::chartTitleRectangle() const
{
    ui::Rect above = m_barChartRectangle;
    if (m_showsXAxisLabels)
        above = { above.minX(), above.minY() - m_xAxisLabelHeight, above.width(), m_xAxisLabelHeight };
    return { above.minX(), above.minY() - m_chartTitleHeight, above.width(), m_chartTitleHeight };
}

namespace {

std::shared_ptr<ui::TextLayer> label(const ui::Rect& frame, const std::string& text, const ui::Font& font, double fontSize,
    const ui::Color& colour, const char* alignment, double scale)
{
    auto layer = ui::TextLayer::create();
    layer->setFrame(frame);
    layer->setForegroundColor(colour);
    layer->setBackgroundColor(ui::Color::clear());
    layer->setAlignmentMode(alignment);
    layer->setFont(font);
    layer->setFontSize(fontSize);
    layer->setString(text);
    // Matching the window's scale keeps the text sharp on high-density screens.
    layer->setContentsScale(scale);
    return layer;
}

ui::Size measure(const std::string& text, const ui::Font& font) { return ui::AttributedString(text, ui::TextAttributes { .font = font }).size(); }

} // namespace

void BarChartView::drawChartTitle()
{
    auto shownIn = window();
    if (!m_annotationData || !shownIn)
        return;
    const auto area = chartTitleRectangle();
    const auto size = measure(m_annotationData->chartTitle, m_chartTitleFont);
    layer()->addSublayer(label({ area.midX() - size.width / 2, area.minY(), size.width, size.height }, m_annotationData->chartTitle,
        m_chartTitleFont, m_chartTitleFontSize, m_chartTitleFontColor, "center", shownIn->backingScaleFactor()));
}

void BarChartView::drawYAxisLabels()
{
    auto shownIn = window();
    if (!m_annotationData || !shownIn)
        return;
    const auto& r = m_barChartRectangle;
    for (const auto& [fraction, text] : m_annotationData->yAxisTitles) {
        const auto size = measure(text, m_yAxisLabelFont);
        // A fraction of 0 is the bottom of the plot and 1 its top, with the label centred on that
        // height. For a bottom of 40, a height of 200, a fraction of 0.5 and text 13 high this is
        // 133.5, rounded down to 133 so that the label starts on a whole point.
        const double y = std::floor(r.minY() + fraction * r.height() - size.height / 2);
        layer()->addSublayer(label({ r.minX() - m_yAxisLabelWidth, y, m_yAxisLabelWidth - m_yAxisLabelPadding, size.height }, text,
            m_yAxisLabelFont, m_yAxisLabelFontSize, m_yAxisLabelFontColor, "right", shownIn->backingScaleFactor()));
    }
}

void BarChartView::drawBars(bool animated)
{
    if (!m_viewData)
        return;
    const auto& bars = m_viewData->barData;
    const std::size_t n = bars.size();
    // Thins out the x labels as the data grows: 12 bars label each slot, while 20 bars use a step
    // of 5 and label the fifth.
    const std::size_t step = n < 20 ? 1 : n < 50 ? 5 : 10;
    const auto ratios = calculatePreviousBarHeightRatios();
    if (n > m_xCoordinates.size()) {
        // The grid has nine slots; what lies beyond them has nowhere to go.
        KevraLog::shared().log("Bar chart shows " + std::to_string(m_xCoordinates.size()) + " of " + std::to_string(n) + " bars",
            Log::Level::warning, {}, {}, __FILE__, __func__, __LINE__);
    }
    // Bounded by the slots as well as the data, since either can be the shorter.
    for (std::size_t i = 0; i < n && i < m_xCoordinates.size(); ++i) {
        // A bar without a positive amount draws nothing but keeps its slot and label. A bar with
        // no earlier counterpart gets ratio 0 and grows from the baseline.
        if (bars[i].amount > 0)
            drawBar(bars[i], m_xCoordinates[i], m_barHeights[i], animated, i < ratios.size() ? ratios[i] : 0);
        if (m_showsXAxisLabels && (i + 1) % step == 0)
            drawTitleLabel(i, m_xCoordinates[i]);
    }
}

std::shared_ptr<ui::BasicAnimation> BarChartView::barStrokeAnimation()
{
    // Built on the first call and shared by all charts, so it must not be changed in place. Copies
    // keep its duration and timing.
    static const auto shared = [] {
        auto animation = ui::BasicAnimation::withKeyPath("strokeEnd");
        animation->setDuration(1.0);
        animation->setRepeatCount(1);
        animation->setFromValue(0.0);
        animation->setToValue(1.0);
        animation->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseInEaseOut));
        return animation;
    }();
    return shared;
}

// The path always spans the full plot height, and strokeEnd cuts it to the bar's share: height 100
// in a plot of 200 gives 0.5. This lets the bar grow by animating strokeEnd alone, with no change
// of path.
void BarChartView::drawBar(const BarViewData& item, double x, double height, bool animated, double previousRatio)
{
    const auto& r = m_barChartRectangle;
    const double fraction = r.height() > 0 ? height / r.height() : 0;
    ui::BezierPath path;
    path.moveTo({ x, r.minY() });
    path.lineTo({ x, r.minY() + r.height() });
    auto bar = ui::ShapeLayer::create();
    bar->setFrame(bounds());
    bar->setPath(path);
    bar->setStrokeColor(item.isFeatured ? m_featuredBarStrokeColor : m_barStrokeColor);
    bar->setLineWidth(m_barWidth);
    // The layer holds the final value itself, so the bar keeps its height once the animation has
    // been removed.
    bar->setStrokeEnd(fraction);
    if (animated) {
        // Each bar gets its own copy of the shared animation, with its own start and end.
        auto animation = std::static_pointer_cast<ui::BasicAnimation>(barStrokeAnimation()->copy());
        animation->setFromValue(m_shouldAnimateDifferenceOnly ? previousRatio * fraction : 0.0);
        animation->setToValue(fraction);
        bar->addAnimation(animation, kBarAnimationKey);
    }
    layer()->addSublayer(bar);
}

void BarChartView::drawTitleLabel(std::size_t position, double x)
{
    auto shownIn = window();
    // There may be fewer titles than bars; the bars left over simply get no label.
    if (!m_annotationData || position >= m_annotationData->xAxisTitles.size() || !shownIn)
        return;
    const auto& text = m_annotationData->xAxisTitles[position];
    const auto size = measure(text, m_xAxisLabelFont);
    layer()->addSublayer(label({ x - size.width / 2, m_barChartRectangle.minY() - m_xAxisLabelHeight, size.width, size.height }, text,
        m_xAxisLabelFont, m_xAxisLabelFontSize, m_xAxisLabelFontColor, "center", shownIn->backingScaleFactor()));
}

void BarChartView::updateTrackingAreas()
{
    // The old area goes first, so that repeated updates do not pile up areas and send events
    // twice.
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = ui::TrackingArea::create(m_barChartRectangle,
        ui::TrackingAreaOptions::MouseEnteredAndExited | ui::TrackingAreaOptions::MouseMoved | ui::TrackingAreaOptions::ActiveInActiveApp,
        sharedAs<ui::Responder>());
    addTrackingArea(m_trackingArea);
}

// Gives the pointer in the view's coordinates, or nothing if the view or the event has no window.
// An event from another window goes through screen coordinates, since the two windows have
// different origins.
std::optional<ui::Point> BarChartView::pointerLocation(const ui::Event& event) const
{
    if (!window() || !event.window())
        return std::nullopt;
    auto inWindow = event.locationInWindow();
    if (event.window() != window()) {
        const auto onScreen = event.window()->convertPointToScreen(inWindow);
        inWindow = window()->convertPointFromScreen(onScreen);
    }
    return convertPointFromView(inWindow, nullptr);
}

// Each bar owns its width plus half a gap on either side, so the plot has no dead strips between
// bars. With bars 20 wide and gaps of 10, an offset of 24 gives 29 / 30 and so bar 0, while 26
// gives 31 / 30 and so bar 1.
std::optional<std::size_t> BarChartView::barIndexAt(double x) const
{
    if (!m_viewData)
        return std::nullopt;
    const double g = effectiveGap();
    const double pitch = g + m_barWidth;
    if (pitch <= 0)
        return std::nullopt;
    const double position = (x - m_barChartRectangle.minX() + g / 2) / pitch;
    // Checked before the cast, because a negative value does not convert properly to an unsigned
    // index.
    if (position < 0)
        return std::nullopt;
    const auto index = static_cast<std::size_t>(position);
    // Covers both empty slots to the right of short data and bars that were never given a slot.
    if (index >= m_viewData->barData.size() || index >= m_xCoordinates.size())
        return std::nullopt;
    return index;
}

void BarChartView::mouseMoved(const ui::Event& event)
{
    const auto point = pointerLocation(event);
    if (!point || !m_viewData)
        return;
    auto content = window()->contentView();
    // The hit test keeps a chart from reporting hover when another view lies over it. Both windows
    // exist here, because pointerLocation() returned a point.
    const auto atPointer = content ? content->hitTest(window()->convertPointFromScreen(event.window()->convertPointToScreen(event.locationInWindow()))) : nullptr;
    if (atPointer.get() != this)
        return;
    auto target = delegate();
    if (m_barChartRectangle.contains(*point)) {
        // Inside the plot but over no bar, the delegate hears nothing.
        if (auto index = barIndexAt(point->x); index && target)
            target->barChartViewDidHoverOverBar(*this, m_viewData->barData[*index], *point);
    } else if (target) {
        target->barChartViewDidEndHover(*this);
    }
}

void BarChartView::mouseExited(const ui::Event& event)
{
    const auto point = pointerLocation(event);
    if (!point)
        return;
    if (!m_barChartRectangle.contains(*point))
        if (auto target = delegate())
            target->barChartViewDidEndHover(*this);
}

namespace {

// A chart to look at, filled with the sample values: `ui-shot BarChartView`.
const ui::BuilderRegistration sampleBarChart("BarChartView", [](const std::shared_ptr<ui::Object>&) {
    auto chart = BarChartView::create({ 0, 0, 420, 260 });
    chart->setBackgroundColor(ui::Color::white());
    chart->setAxisColor(ui::Color::fromHex(0xDBDFE5));
    chart->setBarStrokeColor(ui::Color::fromHex(0xADB1B7));
    chart->setFeaturedBarStrokeColor(ui::Color::fromHex(0x3181FF));
    chart->setShowsChartTitle(true);
    chart->setChartTitleFontColor(ui::Color::fromHex(0x475262));
    chart->setShowsXAxisLabels(true);
    chart->setXAxisLabelFontSize(10);
    chart->setXAxisLabelFontColor(ui::Color::fromHex(0x475262));
    chart->setShowsYAxisLabels(true);
    chart->setYAxisLabelWidth(50);
    chart->setYAxisLabelFontSize(10);
    chart->setYAxisLabelFontColor(ui::Color::fromHex(0x475262));
    // The sample appears at its final heights straight away, not partway through growing.
    chart->setShouldAnimate(false);
    chart->loadSampleData();
    return ui::BuildResult { chart, nullptr, {} };
});

} // namespace
