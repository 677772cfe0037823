/*
 * Draws a bar chart from stored settings and tells a delegate which bar the pointer is over. Most
 * setters go through setSetting in ChartView, which compares, stores and marks the layers stale;
 * the next layout then has displayPass build them. A build leaves its rectangle, bar width,
 * heights and positions in fields that the getters expose until the next build. Those getters
 * therefore lag behind a setting changed since, while plotRectangle works from the current
 * settings.
 */
#pragma once

#include <app/controls/charts/chart_data.h>
#include <app/controls/charts/chart_view.h>

#include <platform/ui/animation.h>
#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/tracking_area.h>
#include <platform/ui/view.h>

#include <memory>
#include <optional>
#include <vector>

// Declared ahead because the delegate's methods take the view by reference, while the view itself
// holds the delegate.
class BarChartView;

// Both callbacks are pure, so an implementer has to supply the two of them. The view keeps only a
// weak reference, so someone else must own the implementer. The bar arrives by const reference;
// copy it to use it after the callback returns.
class BarChartViewDelegate {
public:
    virtual ~BarChartViewDelegate() = default;
    // The pointer moved over the zone of a bar (a copy of it), at `point` in the view.
    virtual void barChartViewDidHoverOverBar(BarChartView& view, const BarViewData& bar, platform::ui::Point point) = 0;
    // The pointer moved inside the view but outside the plot area, or left it there.
    virtual void barChartViewDidEndHover(BarChartView& view) = 0;
};

// A bar chart of up to nine bars in a plot area framed by axis lines, with labels under the
// bars and beside the vertical axis and a title under it all. Its layers are built anew from
// the properties when the data, the bounds, a setting or the window change, in the layout
// before the pass that draws them, so a pass with nothing new asks for no other; the bars
// grow on the first build (from their previous heights when asked). Every colour but the
// axes' starts clear.
class BarChartView : public ChartView {
public:
    // Unsigned, whereas numberOfBars in the data is a signed 64-bit count. Compared directly on a
    // 64-bit platform, a count of -1 turns into a huge unsigned number and passes as more than
    // nine, so handle negative counts before comparing.
    static constexpr std::size_t kSlotCount = 9;
    static constexpr const char* kBarAnimationKey = "drawBarAnimation";

    explicit BarChartView(platform::ui::Rect frame = {});
    static std::shared_ptr<BarChartView> create(platform::ui::Rect frame = {});

    // Builds the layers from the properties now.
    void displayPass() override;
    void loadSampleData();
    void updateTrackingAreas() override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;

    // Appearance, as an interface sets it.
    platform::ui::Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const platform::ui::Color& color);
    const platform::ui::Color& axisColor() const { return m_axisColor; }
    // An equal value returns early inside setSetting, so an owner may apply its whole appearance
    // again on each refresh without causing a rebuild. The inline setters below, except
    // setDelegate, share this behaviour.
    void setAxisColor(const platform::ui::Color& value) { setSetting(m_axisColor, value); }
    const platform::ui::Color& placeholderBarStrokeColor() const { return m_placeholderBarStrokeColor; }
    void setPlaceholderBarStrokeColor(const platform::ui::Color& value)
    {
        setSetting(m_placeholderBarStrokeColor, value);
    }
    const platform::ui::Color& barStrokeColor() const { return m_barStrokeColor; }
    void setBarStrokeColor(const platform::ui::Color& value) { setSetting(m_barStrokeColor, value); }
    const platform::ui::Color& featuredBarStrokeColor() const { return m_featuredBarStrokeColor; }
    void setFeaturedBarStrokeColor(const platform::ui::Color& value) { setSetting(m_featuredBarStrokeColor, value); }
    bool rendersXAxis() const { return m_rendersXAxis; }
    void setRendersXAxis(bool value) { setSetting(m_rendersXAxis, value); }
    bool rendersYAxis() const { return m_rendersYAxis; }
    void setRendersYAxis(bool value) { setSetting(m_rendersYAxis, value); }
    bool rendersMiddleXAxis() const { return m_rendersMiddleXAxis; }
    void setRendersMiddleXAxis(bool value) { setSetting(m_rendersMiddleXAxis, value); }
    bool rendersMaxXAxis() const { return m_rendersMaxXAxis; }
    void setRendersMaxXAxis(bool value) { setSetting(m_rendersMaxXAxis, value); }
    double chartLeadingMarginSize() const { return m_chartLeadingMarginSize; }
    // Doubles are compared exactly. Setting 10 on a new view does nothing, since 10 is the
    // default, while 10.5 marks the layers for a rebuild. A NaN equals nothing, itself included,
    // so it would count as a change on every call.
    void setChartLeadingMarginSize(double value) { setSetting(m_chartLeadingMarginSize, value); }
    double chartTrailingMarginSize() const { return m_chartTrailingMarginSize; }
    void setChartTrailingMarginSize(double value) { setSetting(m_chartTrailingMarginSize, value); }
    double chartTopMarginSize() const { return m_chartTopMarginSize; }
    void setChartTopMarginSize(double value) { setSetting(m_chartTopMarginSize, value); }
    double chartBottomMarginSize() const { return m_chartBottomMarginSize; }
    void setChartBottomMarginSize(double value) { setSetting(m_chartBottomMarginSize, value); }
    double barPaddingSize() const { return m_barPaddingSize; }
    void setBarPaddingSize(double value) { setSetting(m_barPaddingSize, value); }
    bool showsChartTitle() const { return m_showsChartTitle; }
    void setShowsChartTitle(bool value) { setSetting(m_showsChartTitle, value); }
    double chartTitleHeight() const { return m_chartTitleHeight; }
    void setChartTitleHeight(double value) { setSetting(m_chartTitleHeight, value); }
    const platform::ui::Font& chartTitleFont() const { return m_chartTitleFont; }
    void setChartTitleFont(const platform::ui::Font& value) { setSetting(m_chartTitleFont, value); }
    double chartTitleFontSize() const { return m_chartTitleFontSize; }
    // The size is a setting apart from the font, and neither setter updates the other: after a
    // 20-point font is set on a new view, chartTitleFontSize still answers 12. The axis labels
    // keep the two apart in the same way.
    void setChartTitleFontSize(double value) { setSetting(m_chartTitleFontSize, value); }
    const platform::ui::Color& chartTitleFontColor() const { return m_chartTitleFontColor; }
    void setChartTitleFontColor(const platform::ui::Color& value) { setSetting(m_chartTitleFontColor, value); }
    bool showsXAxisLabels() const { return m_showsXAxisLabels; }
    void setShowsXAxisLabels(bool value) { setSetting(m_showsXAxisLabels, value); }
    double xAxisLabelHeight() const { return m_xAxisLabelHeight; }
    void setXAxisLabelHeight(double value) { setSetting(m_xAxisLabelHeight, value); }
    const platform::ui::Font& xAxisLabelFont() const { return m_xAxisLabelFont; }
    void setXAxisLabelFont(const platform::ui::Font& value) { setSetting(m_xAxisLabelFont, value); }
    const platform::ui::Color& xAxisLabelFontColor() const { return m_xAxisLabelFontColor; }
    void setXAxisLabelFontColor(const platform::ui::Color& value) { setSetting(m_xAxisLabelFontColor, value); }
    double xAxisLabelFontSize() const { return m_xAxisLabelFontSize; }
    void setXAxisLabelFontSize(double value) { setSetting(m_xAxisLabelFontSize, value); }
    bool showsYAxisLabels() const { return m_showsYAxisLabels; }
    void setShowsYAxisLabels(bool value) { setSetting(m_showsYAxisLabels, value); }
    double yAxisLabelPadding() const { return m_yAxisLabelPadding; }
    void setYAxisLabelPadding(double value) { setSetting(m_yAxisLabelPadding, value); }
    double yAxisLabelWidth() const { return m_yAxisLabelWidth; }
    void setYAxisLabelWidth(double value) { setSetting(m_yAxisLabelWidth, value); }
    const platform::ui::Font& yAxisLabelFont() const { return m_yAxisLabelFont; }
    void setYAxisLabelFont(const platform::ui::Font& value) { setSetting(m_yAxisLabelFont, value); }
    const platform::ui::Color& yAxisLabelFontColor() const { return m_yAxisLabelFontColor; }
    void setYAxisLabelFontColor(const platform::ui::Color& value) { setSetting(m_yAxisLabelFontColor, value); }
    double yAxisLabelFontSize() const { return m_yAxisLabelFontSize; }
    void setYAxisLabelFontSize(double value) { setSetting(m_yAxisLabelFontSize, value); }
    bool shouldAnimate() const { return m_shouldAnimate; }
    // Goes through setSetting like the appearance settings, so flipping it also schedules a
    // rebuild even though no geometry changes.
    void setShouldAnimate(bool value) { setSetting(m_shouldAnimate, value); }
    bool shouldAnimateDifferenceOnly() const { return m_shouldAnimateDifferenceOnly; }
    void setShouldAnimateDifferenceOnly(bool value) { setSetting(m_shouldAnimateDifferenceOnly, value); }
    const std::optional<BarChartViewData>& previousViewData() const { return m_previousViewData; }
    // Clearing a value that is already empty is no change, because two empty optionals are equal.
    // Data holding a NaN amount differs even from itself, so storing it again marks the layers for
    // a rebuild each time.
    void setPreviousViewData(const std::optional<BarChartViewData>& value) { setSetting(m_previousViewData, value); }
    const std::optional<BarChartViewAnnotationData>& annotationData() const { return m_annotationData; }
    void setAnnotationData(const std::optional<BarChartViewAnnotationData>& value)
    {
        // The comparison covers every title and every y-axis fraction, so a single edited label is
        // enough to have the layers built again.
        setSetting(m_annotationData, value);
    }
    const std::optional<BarChartViewData>& viewData() const { return m_viewData; }
    void setViewData(const std::optional<BarChartViewData>& data);
    // Null when no delegate was set or when it has been destroyed, so test the result before
    // calling through it. The returned pointer keeps the delegate alive while the caller holds it.
    std::shared_ptr<BarChartViewDelegate> delegate() const { return m_delegate.lock(); }
    // Kept weakly, so a delegate that owns the chart forms no reference cycle. The caller must
    // hold the delegate: one created inside the argument itself is gone when the statement ends.
    // No rebuild is requested, since the delegate is no part of the picture.
    void setDelegate(const std::shared_ptr<BarChartViewDelegate>& delegate) { m_delegate = delegate; }

    // Layout of the last build.
    double barPaddingCompression() const { return m_barPaddingCompression; }
    // A default rectangle before the first build, when the width is also 0 and the lists of
    // heights and positions are empty.
    const platform::ui::Rect& barChartRectangle() const { return m_barChartRectangle; }
    // Refers to the stored list itself, so a later build can change what the caller sees; copy it
    // to compare two builds.
    const std::vector<double>& barHeights() const { return m_barHeights; }
    double barWidth() const { return m_barWidth; }
    const std::vector<double>& xCoordinates() const { return m_xCoordinates; }
    std::shared_ptr<platform::ui::TrackingArea> trackingArea() const { return m_trackingArea; }

    // The plot area of the current bounds and settings.
    platform::ui::Rect plotRectangle() const;
    // Const, so it answers the heights without touching m_barHeights; whoever calls it has to
    // store the result for barHeights to show it.
    std::vector<double> calculateBarHeights() const;
    // Sets the compression and answers the width of every bar.
    double calculateBarWidth();
    // Answers ratios and not heights in points, matching the previousRatio that drawBar takes for
    // each bar.
    std::vector<double> calculatePreviousBarHeightRatios() const;
    platform::ui::Rect chartTitleRectangle() const;
    // The bar whose zone holds `x` (from mid-gap to mid-gap), if any.
    std::optional<std::size_t> barIndexAt(double x) const;
    // Static because it reads nothing from the view; each difference between bars has to be
    // applied by the caller.
    static std::shared_ptr<platform::ui::BasicAnimation> barStrokeAnimation();

private:
    void drawAxes();
    void drawChartTitle();
    void drawYAxisLabels();
    // The flag is a parameter and not read straight from m_shouldAnimate, so a build can draw bars
    // standing still while the setting stays on, as is needed once the first build has grown them.
    void drawBars(bool animated);
    void drawBar(const BarViewData& item, double x, double height, bool animated, double previousRatio);
    void drawTitleLabel(std::size_t position, double x);
    // An empty result means the event gave no position to work with, so callers check it before
    // looking for a bar.
    std::optional<platform::ui::Point> pointerLocation(const platform::ui::Event& event) const;
    // The gap after compression: a padding of 10 with a compression of 0.5 leaves 5, and a
    // compression of 1 leaves the full 10. calculateBarWidth sets the compression, so it has to
    // run before bars are positioned with this gap; otherwise the factor of the previous build
    // applies.
    double effectiveGap() const { return m_barPaddingSize * m_barPaddingCompression; }

    platform::ui::Color m_backgroundColor = platform::ui::Color::clear();
    // Empty means that no data is set, which differs from data with an empty barData list. Nothing
    // in the struct ties numberOfBars to the length of barData, so bound any index by the list's
    // own size.
    std::optional<BarChartViewData> m_viewData;
    std::weak_ptr<BarChartViewDelegate> m_delegate;
    // Starts at 1, which leaves the padding as it was set.
    double m_barPaddingCompression = 1;
    platform::ui::Rect m_barChartRectangle;
    std::vector<double> m_barHeights;
    double m_barWidth = 0;
    std::vector<double> m_xCoordinates;
    std::shared_ptr<platform::ui::TrackingArea> m_trackingArea;
    platform::ui::Color m_axisColor = platform::ui::Color::black();
    platform::ui::Color m_placeholderBarStrokeColor = platform::ui::Color::clear();
    platform::ui::Color m_barStrokeColor = platform::ui::Color::clear();
    platform::ui::Color m_featuredBarStrokeColor = platform::ui::Color::clear();
    bool m_rendersXAxis = true;
    bool m_rendersYAxis = true;
    bool m_rendersMiddleXAxis = true;
    bool m_rendersMaxXAxis = true;
    double m_chartLeadingMarginSize = 10;
    double m_chartTrailingMarginSize = 10;
    double m_chartTopMarginSize = 10;
    double m_chartBottomMarginSize = 10;
    // The gap as asked for; effectiveGap gives the one that applies after compression.
    double m_barPaddingSize = 10;
    // Turning the title on is not enough to see it: its colour starts clear, so a colour has to be
    // set as well. The same holds for both kinds of axis label.
    bool m_showsChartTitle = false;
    double m_chartTitleHeight = 30;
    platform::ui::Font m_chartTitleFont = platform::ui::Font::systemFont(12, platform::ui::FontWeight::Semibold);
    double m_chartTitleFontSize = 12;
    platform::ui::Color m_chartTitleFontColor = platform::ui::Color::clear();
    bool m_showsXAxisLabels = false;
    double m_xAxisLabelHeight = 30;
    platform::ui::Font m_xAxisLabelFont = platform::ui::Font::systemFont(10, platform::ui::FontWeight::Semibold);
    platform::ui::Color m_xAxisLabelFontColor = platform::ui::Color::clear();
    double m_xAxisLabelFontSize = 24;
    bool m_showsYAxisLabels = false;
    double m_yAxisLabelPadding = 10;
    double m_yAxisLabelWidth = 30;
    platform::ui::Font m_yAxisLabelFont = platform::ui::Font::systemFont(10, platform::ui::FontWeight::Semibold);
    platform::ui::Color m_yAxisLabelFontColor = platform::ui::Color::clear();
    double m_yAxisLabelFontSize = 24;
    bool m_shouldAnimate = true;
    // On by default, but m_previousViewData starts empty, so there are no earlier heights to grow
    // from until previous data is stored.
    bool m_shouldAnimateDifferenceOnly = true;
    std::optional<BarChartViewData> m_previousViewData;
    std::optional<BarChartViewAnnotationData> m_annotationData;
};
