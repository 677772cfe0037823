/*
 * Draws concentric rings with optional labels in the middle, all from stored settings. A setter
 * that changes something marks the layers stale through setSetting in ChartView, and the next
 * layout has displayPass build labels and rings afresh. For the rings, rings() gives the count,
 * width and gap, ringRectangle gives the square for an inset, and pathForCircle turns a square
 * into a path. Since a build normally starts the ring growth again, avoiding needless builds
 * matters for more than speed.
 */
#pragma once

#include <app/controls/charts/chart_data.h>
#include <app/controls/charts/chart_view.h>

#include <platform/ui/animation.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/view.h>

#include <memory>
#include <optional>
#include <vector>

class RingChartViewDelegate {
public:
    virtual ~RingChartViewDelegate() = default;
};

// Tells drawCircles which kind of circle to draw in a call. Each kind has a stroke colour setting
// of its own in the view, so a new value here needs a colour to go with it.
enum class RingChartViewRingType { regular = 0, placeholder = 1, maxPercentage = 2 };

// A donut chart of concentric rings, the first element outermost, with a title and subtitle in
// its centre. Its layers are built anew from the properties when the data, the bounds, a
// setting or the window change, in the layout before the pass that draws them, so a pass with
// nothing new asks for no other; the percentage rings grow from nothing on each build unless
// the window is being resized. Every colour starts clear.
class RingChartView : public ChartView {
public:
    static constexpr const char* kRingAnimationKey = "drawRingAnimation";

    explicit RingChartView(platform::ui::Rect frame = {});
    static std::shared_ptr<RingChartView> create(platform::ui::Rect frame = {});

    // Builds the layers of the labels and rings from the properties now.
    void displayPass() override;
    // Fills the chart with the sample values, to look at it rendered.
    void loadSampleData();

    platform::ui::Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const platform::ui::Color& color);
    platform::ui::Color ringStrokeColor() const { return m_ringStrokeColor; }
    // An equal colour returns early inside setSetting. Without that check, applying the same look
    // twice would build the layers again and visibly restart the growth of the rings. The other
    // inline setters, except setDelegate, rely on the same check.
    void setRingStrokeColor(const platform::ui::Color& color) { setSetting(m_ringStrokeColor, color); }
    platform::ui::Color maxPercengageRingStrokeColor() const { return m_maxPercengageRingStrokeColor; }
    void setMaxPercengageRingStrokeColor(const platform::ui::Color& color)
    {
        setSetting(m_maxPercengageRingStrokeColor, color);
    }
    platform::ui::Color placeholderRingStrokeColor() const { return m_placeholderRingStrokeColor; }
    void setPlaceholderRingStrokeColor(const platform::ui::Color& color)
    {
        setSetting(m_placeholderRingStrokeColor, color);
    }
    double chartMargin() const { return m_chartMargin; }
    // Compared exactly, so setting 10 on a new view does nothing, while 10.5 has the layers built
    // again.
    void setChartMargin(double value) { setSetting(m_chartMargin, value); }
    double totalRingWidth() const { return m_totalRingWidth; }
    void setTotalRingWidth(double value) { setSetting(m_totalRingWidth, value); }
    double singleRingWidth() const { return m_singleRingWidth; }
    void setSingleRingWidth(double value) { setSetting(m_singleRingWidth, value); }
    double smallRingPadding() const { return m_smallRingPadding; }
    void setSmallRingPadding(double value) { setSetting(m_smallRingPadding, value); }
    double largeRingPadding() const { return m_largeRingPadding; }
    void setLargeRingPadding(double value) { setSetting(m_largeRingPadding, value); }
    bool showsTitleLabel() const { return m_showsTitleLabel; }
    void setShowsTitleLabel(bool value) { setSetting(m_showsTitleLabel, value); }
    double titleLabelFontSize() const { return m_titleLabelFontSize; }
    // Separate from the font: this setter leaves m_titleLabelFont alone, and setTitleLabelFont
    // leaves this size alone. The subtitle has the same pair.
    void setTitleLabelFontSize(double value) { setSetting(m_titleLabelFontSize, value); }
    platform::ui::Color titleLabelFontColor() const { return m_titleLabelFontColor; }
    void setTitleLabelFontColor(const platform::ui::Color& color) { setSetting(m_titleLabelFontColor, color); }
    const platform::ui::Font& titleLabelFont() const { return m_titleLabelFont; }
    void setTitleLabelFont(const platform::ui::Font& font) { setSetting(m_titleLabelFont, font); }
    double titleLabelYOffset() const { return m_titleLabelYOffset; }
    void setTitleLabelYOffset(double value) { setSetting(m_titleLabelYOffset, value); }
    platform::ui::Color titleLabelBackgroundColor() const { return m_titleLabelBackgroundColor; }
    void setTitleLabelBackgroundColor(const platform::ui::Color& color)
    {
        setSetting(m_titleLabelBackgroundColor, color);
    }
    double titleLabelPadding() const { return m_titleLabelPadding; }
    void setTitleLabelPadding(double value) { setSetting(m_titleLabelPadding, value); }
    bool showsSubtitleLabel() const { return m_showsSubtitleLabel; }
    void setShowsSubtitleLabel(bool value) { setSetting(m_showsSubtitleLabel, value); }
    double subtitleLabelFontSize() const { return m_subtitleLabelFontSize; }
    void setSubtitleLabelFontSize(double value) { setSetting(m_subtitleLabelFontSize, value); }
    platform::ui::Color subtitleLabelFontColor() const { return m_subtitleLabelFontColor; }
    void setSubtitleLabelFontColor(const platform::ui::Color& color) { setSetting(m_subtitleLabelFontColor, color); }
    const platform::ui::Font& subtitleLabelFont() const { return m_subtitleLabelFont; }
    void setSubtitleLabelFont(const platform::ui::Font& font) { setSetting(m_subtitleLabelFont, font); }
    platform::ui::Color subtitleLabelBackgroundColor() const { return m_subtitleLabelBackgroundColor; }
    void setSubtitleLabelBackgroundColor(const platform::ui::Color& color)
    {
        setSetting(m_subtitleLabelBackgroundColor, color);
    }
    // An empty optional and an optional holding an empty list are different values, so check that
    // there is a value before asking for its size.
    const std::optional<std::vector<RingChartViewData>>& viewData() const { return m_viewData; }
    void setViewData(const std::optional<std::vector<RingChartViewData>>& data);
    const std::optional<RingChartViewAnnotationData>& annotationData() const { return m_annotationData; }
    void setAnnotationData(const std::optional<RingChartViewAnnotationData>& data)
    {
        // The titles are compared byte by byte, so the same accented letter encoded in two ways
        // counts as a change and causes a rebuild.
        setSetting(m_annotationData, data);
    }
    // Null when no delegate was set or when it no longer exists, so test the result before using
    // it.
    std::shared_ptr<RingChartViewDelegate> delegate() const { return m_delegate.lock(); }
    // Takes no ownership: the caller keeps the delegate alive, and a delegate that owns the chart
    // forms no cycle. No rebuild follows, as nothing drawn depends on it.
    void setDelegate(const std::shared_ptr<RingChartViewDelegate>& delegate) { m_delegate = delegate; }

    // Geometry of one pass: the ring count (1 without data), width and gap.
    struct Rings {
        // Zero is only the value of a fresh struct. The count is unsigned, so count - 1 wraps to a
        // huge number at zero; make sure it is at least 1 before working out the gaps between
        // rings.
        std::size_t count = 0;
        // From the outer edge of the first ring to the inner edge of the last, the rings cover
        // count times width plus count - 1 gaps: three rings 12 wide with gaps of 2 cover 36 + 4 =
        // 40.
        double width = 0;
        double gap = 0;
    };
    // Worked out anew on each call and not cached, so it follows the current settings even when
    // the layers have not been rebuilt yet.
    Rings rings() const;
    // The chart square inset by `inset` on every side, centred in the bounds.
    platform::ui::Rect ringRectangle(double inset) const;
    // A circle starting at 12 o'clock and running clockwise on screen.
    static platform::ui::BezierPath pathForCircle(const platform::ui::Rect& square);
    // Takes both ends, so the caller decides where the growth starts; growing from nothing means a
    // start of 0.
    static std::shared_ptr<platform::ui::BasicAnimation> ringStrokeAnimation(double from, double to);

private:
    void drawTitleLabel();
    void drawSubtitleLabel();
    // The flag is passed in so that a build during a window resize can draw the rings at their
    // final extent; animating there would restart the growth at every new size.
    void drawCircles(RingChartViewRingType type, bool animated);
    // Can be empty, so the label drawing has to check for a rectangle before placing text in it.
    std::optional<platform::ui::Rect> labelRectangle() const;

    platform::ui::Color m_backgroundColor = platform::ui::Color::clear();
    // Clear like the other two ring colours, so no ring shows until the owner sets colours, even
    // when data is present.
    platform::ui::Color m_ringStrokeColor = platform::ui::Color::clear();
    platform::ui::Color m_maxPercengageRingStrokeColor = platform::ui::Color::clear();
    platform::ui::Color m_placeholderRingStrokeColor = platform::ui::Color::clear();
    double m_chartMargin = 10;
    double m_totalRingWidth = 40;
    double m_singleRingWidth = 30;
    double m_smallRingPadding = 1;
    double m_largeRingPadding = 2;
    // Both labels start hidden and their font colours start clear, so showing one takes two
    // settings: the switch and a colour.
    bool m_showsTitleLabel = false;
    double m_titleLabelFontSize = 24;
    platform::ui::Color m_titleLabelFontColor = platform::ui::Color::clear();
    platform::ui::Font m_titleLabelFont;
    double m_titleLabelYOffset = 4.5;
    platform::ui::Color m_titleLabelBackgroundColor = platform::ui::Color::clear();
    double m_titleLabelPadding = 15;
    bool m_showsSubtitleLabel = false;
    double m_subtitleLabelFontSize = 14;
    platform::ui::Color m_subtitleLabelFontColor = platform::ui::Color::clear();
    platform::ui::Font m_subtitleLabelFont;
    platform::ui::Color m_subtitleLabelBackgroundColor = platform::ui::Color::clear();
    // While this is empty, rings() still answers a count of 1, so there is geometry for one ring.
    std::optional<std::vector<RingChartViewData>> m_viewData;
    std::optional<RingChartViewAnnotationData> m_annotationData;
    // Weak, so it does not keep the delegate alive; delegate() locks it for each use.
    std::weak_ptr<RingChartViewDelegate> m_delegate;
};
