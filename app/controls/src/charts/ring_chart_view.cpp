/*
 * Draws concentric rings as stroked circle layers, with an optional title and subtitle in the
 * middle. Each display pass clears the sublayers, adds the labels, and then stacks placeholder,
 * maximum and value rings, so that later ones cover earlier ones. Labels and rings take their
 * sizes from the same rings() result, which keeps the text inside the innermost ring.
 */
#include <app/controls/charts/ring_chart_view.h>

#include <app/foundation/ui/fonts.h>

#include <platform/ui/attributed_string.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/layer.h>
#include <platform/ui/shape_layers.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;

RingChartView::RingChartView(ui::Rect frame)
    : ChartView(frame)
    , m_titleLabelFont(qv_ralewayMediumOfSize(12))
    , m_subtitleLabelFont(qv_ralewaySemiboldOfSize(28))
{
}

std::shared_ptr<RingChartView> RingChartView::create(ui::Rect frame)
{
    auto view = std::make_shared<RingChartView>(frame);
    view->setWantsLayer(true);
    return view;
}

void RingChartView::setBackgroundColor(const ui::Color& color)
{
    m_backgroundColor = color;
    if (auto own = layer())
        own->setBackgroundColor(color);
}

void RingChartView::setViewData(const std::optional<std::vector<RingChartViewData>>& data)
{
    m_viewData = data;
    setNeedsRebuild();
}

void RingChartView::loadSampleData()
{
    setViewData(RingChartDataProvider::singleRingChartViewData());
    setAnnotationData(RingChartDataProvider::ringChartAnnotationData());
}

// Without data there is still one ring, so that the placeholder can show; an empty list gives
// none. Several rings share the total width: 60 for three rings makes 20 each.
RingChartView::Rings RingChartView::rings() const
{
    Rings result;
    if (!m_viewData || m_viewData->size() == 1) {
        result.count = 1;
        result.width = m_singleRingWidth;
    } else {
        result.count = m_viewData->size();
        // An empty list has no rings, and so no width to share out.
        result.width = result.count > 0 ? m_totalRingWidth / static_cast<double>(result.count) : 0;
    }
    result.gap = result.count > 5 ? m_smallRingPadding : m_largeRingPadding;
    return result;
}

// A centred square, sized by the shorter side of the view. For bounds of 240 by 240, a margin of
// 10 and an inset of 30, the side is 220 - 60 = 160 and the origin is (40, 40). A large enough
// inset makes the size negative.
ui::Rect RingChartView::ringRectangle(double inset) const
{
    const auto b = bounds();
    const double side = std::min(b.width() - 2 * m_chartMargin, b.height() - 2 * m_chartMargin);
    const double inner = side - 2 * inset;
    return { b.midX() - inner / 2, b.midY() - inner / 2, inner, inner };
}

// The start at the top matters because strokeEnd is measured from the start of the path: 0.25 ends
// at the right, 0.5 at the bottom.
ui::BezierPath RingChartView::pathForCircle(const ui::Rect& square)
{
    const double radius = square.width() / 2;
    ui::BezierPath path;
    path.moveTo({ square.midX(), square.maxY() });
    // Clockwise in y-up space: from the top through the right, bottom and left back to the top.
    path.appendArc({ square.midX(), square.midY() }, radius, 90, -270, true);
    path.closePath();
    return path;
}

// Makes a new animation per call, since the end value differs from ring to ring.
std::shared_ptr<ui::BasicAnimation> RingChartView::ringStrokeAnimation(double from, double to)
{
    auto animation = ui::BasicAnimation::withKeyPath("strokeEnd");
    animation->setDuration(1.0);
    animation->setRepeatCount(1);
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setTimingFunction(ui::TimingFunction::named(ui::TimingFunction::Name::EaseInEaseOut));
    return animation;
}

void RingChartView::displayPass()
{
    auto own = layer();
    if (!own)
        return;
    // Not reached without a layer, so the view stays marked and is built once it has one.
    markBuilt();
    const bool liveResize = window() && window()->inLiveResize();
    auto sublayers = own->sublayers();
    for (const auto& sublayer : sublayers)
        sublayer->removeFromSuperlayer();
    if (m_showsTitleLabel)
        drawTitleLabel();
    if (m_showsSubtitleLabel)
        drawSubtitleLabel();
    // Drawn without data as well, so the chart shows an empty track instead of nothing.
    drawCircles(RingChartViewRingType::placeholder, false);
    if (m_viewData) {
        drawCircles(RingChartViewRingType::maxPercentage, false);
        // Only the value rings move, and not during a live resize, where each new size would start
        // them again from 0.
        drawCircles(RingChartViewRingType::regular, !liveResize);
    }
}

std::optional<ui::Rect> RingChartView::labelRectangle() const
{
    const auto r = rings();
    if (r.count == 0)
        return std::nullopt; // no innermost ring to stand in
    // The square of the innermost ring's centre line. Two rings 10 wide with gaps of 5 give an
    // inset of 30.
    return ringRectangle(static_cast<double>(r.count) * (r.width + r.gap));
}

void RingChartView::drawTitleLabel()
{
    auto shownIn = window();
    auto area = labelRectangle();
    if (!m_annotationData || !shownIn || !area)
        return;
    auto r = *area;
    // With a subtitle, the title takes the upper half and rests on the chart's centre line, while
    // the subtitle hangs just below it. Alone, the title is centred on that line.
    if (m_showsSubtitleLabel)
        r = { r.minX(), r.maxY() - r.height() / 2, r.width(), r.height() / 2 };
    const auto measured = ui::AttributedString(m_annotationData->chartTitle, ui::TextAttributes { .font = m_titleLabelFont }).size();
    const double y = m_showsSubtitleLabel ? r.minY() : r.midY() - measured.height / 2;
    // Rounded up because the text layer wraps, and a width short by a fraction could push a word
    // onto a second line.
    const double w = std::ceil(measured.width) + 2 * m_titleLabelPadding;

    auto background = ui::Layer::create();
    background->setFrame({ r.midX() - w / 2, y, w, measured.height });
    background->setBackgroundColor(m_titleLabelBackgroundColor);
    background->setCornerRadius(3);

    auto text = ui::TextLayer::create();
    // The text can be shifted down against its background by the offset, to adjust how it sits in
    // the box.
    text->setFrame({ r.midX() - w / 2, y - m_titleLabelYOffset, w, measured.height });
    text->setWrapped(true);
    text->setForegroundColor(m_titleLabelFontColor);
    text->setAlignmentMode("center");
    text->setFont(m_titleLabelFont);
    text->setFontSize(m_titleLabelFontSize);
    text->setString(m_annotationData->chartTitle);
    text->setContentsScale(shownIn->backingScaleFactor());
    // The background goes in first, so it lies behind the text.
    layer()->addSublayer(background);
    layer()->addSublayer(text);
}

void RingChartView::drawSubtitleLabel()
{
    auto shownIn = window();
    auto area = labelRectangle();
    if (!m_annotationData || !shownIn || !area)
        return;
    const auto measured = ui::AttributedString(m_annotationData->chartSubtitle, ui::TextAttributes { .font = m_subtitleLabelFont }).size();
    const ui::Rect lower { area->minX(), area->minY(), area->width(), area->height() / 2 };
    auto text = ui::TextLayer::create();
    // In y-up coordinates the top of the lower half is the chart's centre, so the text starts
    // there and extends downwards.
    text->setFrame({ lower.midX() - measured.width / 2, lower.maxY() - measured.height, measured.width, measured.height });
    text->setWrapped(false);
    text->setForegroundColor(m_subtitleLabelFontColor);
    text->setBackgroundColor(m_subtitleLabelBackgroundColor);
    text->setAlignmentMode("center");
    text->setFont(m_subtitleLabelFont);
    text->setFontSize(m_subtitleLabelFontSize);
    text->setString(m_annotationData->chartSubtitle);
    text->setContentsScale(shownIn->backingScaleFactor());
    layer()->addSublayer(text);
}

// Adds one ring per data entry, the first entry outermost. Counting from 1 insets the outermost
// ring by one gap and one width. A stroke is centred on its path, so a width of 10 and a gap of 5
// put the circle 15 in and its outer edge 10 in.
void RingChartView::drawCircles(RingChartViewRingType type, bool animated)
{
    const auto r = rings();
    for (std::size_t i = 1; i <= r.count; ++i) {
        double strokeEnd = 1;
        ui::Color colour = m_placeholderRingStrokeColor;
        if (type == RingChartViewRingType::regular) {
            colour = m_ringStrokeColor;
            // Percentages run from 0 to 100 and strokeEnd from 0 to 1, so 50 becomes 0.5. An index
            // without data gives 0.
            strokeEnd = m_viewData && i - 1 < m_viewData->size() ? (*m_viewData)[i - 1].percentage / 100 : 0;
        } else if (type == RingChartViewRingType::maxPercentage) {
            colour = m_maxPercengageRingStrokeColor;
        }
        auto ring = ui::ShapeLayer::create();
        ring->setFrame(bounds());
        ring->setPath(pathForCircle(ringRectangle(static_cast<double>(i) * (r.gap + r.width))));
        ring->setStrokeColor(colour);
        ring->setLineWidth(r.width);
        ring->setFillColor(ui::Color::clear());
        ring->setLineCap(ui::LineCapStyle::Round);
        // Set before the animation is made, which reads it back as its end value; it also keeps
        // the ring in place after the animation ends.
        ring->setStrokeEnd(strokeEnd);
        if (animated)
            ring->addAnimation(ringStrokeAnimation(0, ring->strokeEnd()), kRingAnimationKey);
        layer()->addSublayer(ring);
    }
}

namespace {

// A chart to look at, filled with the sample values: `ui-shot RingChartView`.
const ui::BuilderRegistration sampleRingChart("RingChartView", [](const std::shared_ptr<ui::Object>&) {
    auto chart = RingChartView::create({ 0, 0, 240, 240 });
    chart->setBackgroundColor(ui::Color::white());
    chart->setPlaceholderRingStrokeColor(ui::Color::fromHex(0xE6E9EE));
    chart->setMaxPercengageRingStrokeColor(ui::Color::fromHex(0xDBDFE5));
    chart->setRingStrokeColor(ui::Color::fromHex(0x3181FF));
    chart->setShowsTitleLabel(true);
    chart->setTitleLabelFontSize(12);
    chart->setTitleLabelFontColor(ui::Color::fromHex(0x475262));
    // With both labels on, the sample shows the split layout, title above the centre and subtitle
    // below.
    chart->setShowsSubtitleLabel(true);
    chart->setSubtitleLabelFontSize(28);
    chart->setSubtitleLabelFontColor(ui::Color::fromHex(0x475262));
    chart->loadSampleData();
    return ui::BuildResult { chart, nullptr, {} };
});

} // namespace
