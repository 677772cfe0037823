/*
 * Checks the ring and bar charts by the layers they build, the animations on them and, at a few
 * points, the pixels shown. Fixtures place a chart in the window and give each kind of ring or bar
 * its own stroke colour, so that shapes() can pick layers out by colour. Tests then set data, run
 * a display pass and compare geometry with values worked out by hand. expectBuildsOnlyOnChange()
 * is shared by both charts and checks that layers are rebuilt for a change and kept otherwise. The
 * sample data providers are checked without a window.
 */
#include "controls_fixture.h"

#include <app/controls/charts/bar_chart_view.h>
#include <app/controls/charts/ring_chart_view.h>

#include <platform/ui/event.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/shape_layers.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

// These must stay different from one another and from the black axes, since tests tell layers
// apart by colour alone.
const ui::Color kPlaceholder = ui::Color::fromHex(0x111111), kWhole = ui::Color::fromHex(0x222222), kRegular = ui::Color::fromHex(0x333333);

// Direct sublayers only, in layer order; without a colour all shape layers are returned.
std::vector<std::shared_ptr<ui::ShapeLayer>> shapes(const ui::View& view, std::optional<ui::Color> colour = std::nullopt)
{
    std::vector<std::shared_ptr<ui::ShapeLayer>> found;
    for (const auto& sublayer : view.layer()->sublayers())
        if (auto shape = std::dynamic_pointer_cast<ui::ShapeLayer>(sublayer))
            if (!colour || shape->strokeColor() == colour)
                found.push_back(shape);
    return found;
}

std::vector<std::shared_ptr<ui::TextLayer>> texts(const ui::View& view)
{
    std::vector<std::shared_ptr<ui::TextLayer>> found;
    for (const auto& sublayer : view.layer()->sublayers())
        if (auto text = std::dynamic_pointer_cast<ui::TextLayer>(sublayer))
            found.push_back(text);
    return found;
}

// Runs display passes, with the clock past any animation, until nothing waits to be drawn;
// false when each pass leaves the window asking for another.
bool settles(ui::Window& window, const std::function<void()>& advanceClock)
{
    // The first pass can start animations, the clock then moves past their end, and the second
    // pass draws the final state. Four rounds leave room for a pass that rightly asks for one
    // more, while a chart that asks forever still ends with false.
    for (int round = 0; round < 4; ++round) {
        window.displayIfNeeded();
        advanceClock();
        window.displayIfNeeded();
        if (!window.viewsNeedDisplay())
            return true;
    }
    return false;
}

// One step of the rebuild check: what names it in failure messages, make applies it to the chart.
struct Change {
    const char* what;
    std::function<void()> make;
    // Checks the layers built for it.
    std::function<void()> check;
};

// A chart on screen asks for nothing once drawn; a pass that draws it again builds nothing; each
// change builds its layers again, the window then shows them, and it asks for nothing more.
void expectBuildsOnlyOnChange(ui::Window& window, const ui::View& chart, const std::vector<Change>& changes,
    const std::function<void()>& advanceClock)
{
    ASSERT_TRUE(settles(window, advanceClock)) << "the chart keeps asking for display";
    // A copy of the list, which keeps the old layers alive. A new layer therefore can't take over
    // an old one's address and pass for it in the comparisons.
    auto built = chart.layer()->sublayers();
    ASSERT_FALSE(built.empty());
    // Forces a pass over views that have nothing new to show, which is the case where rebuilding
    // would be wasted.
    window.setViewsNeedDisplay(true);
    window.display();
    EXPECT_EQ(chart.layer()->sublayers(), built) << "a pass with nothing new builds nothing";
    EXPECT_FALSE(window.viewsNeedDisplay()) << "and asks for no other";
    for (const auto& change : changes) {
        built = chart.layer()->sublayers();
        change.make();
        // The setter itself has to request display; the test does not mark anything for it.
        EXPECT_TRUE(window.viewsNeedDisplay()) << change.what;
        window.displayIfNeeded();
        // No layer from before the change may survive, not even one that would look the same.
        for (const auto& layer : chart.layer()->sublayers())
            EXPECT_EQ(std::find(built.begin(), built.end(), layer), built.end())
                << change.what << ": the layers are built again";
        change.check();
        EXPECT_TRUE(settles(window, advanceClock)) << change.what;
        // What the passes drew where things changed is what drawing everything gives.
        const auto shown = uit::presented(window).image;
        ASSERT_TRUE(shown) << change.what;
        // The image built up from partial passes must match a full rendering exactly, at tolerance
        // 0. A region the chart failed to mark as changed would show up here as a difference.
        EXPECT_EQ(uit::compareImages(*shown, *window.renderToImage(), 0).differingFraction, 0) << change.what;
    }
}

// The colour at a point of a window's kept image (window points, y up), as "RRGGBB".
std::string shownAt(const ui::Window& window, ui::Point p)
{
    const auto& image = *uit::presented(window).image;
    // Image rows count downwards while window points count upwards, so y is taken from the content
    // height before scaling. With a height of 300 and a scale of 2, y = 168 is row 264.
    const auto pixel
        = image.pixelAt(int(p.x * image.scale()), int((window.contentSize().height - p.y) * image.scale()));
    // Six hex digits and the terminator take 7 of the 8 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", pixel.r, pixel.g, pixel.b);
    return text;
}

TEST(ChartDataTest, SampleValuesAreFixedAndBuiltOnce)
{
    const auto& bars = BarChartDataProvider::barChartViewData();
    // Equal addresses show that both calls return the same object and not two equal ones.
    EXPECT_EQ(&bars, &BarChartDataProvider::barChartViewData());
    EXPECT_EQ(bars.numberOfBars, 9);
    ASSERT_EQ(bars.barData.size(), 9u);
    std::set<std::int64_t> featured;
    for (const auto& bar : bars.barData)
        if (bar.isFeatured)
            featured.insert(bar.index);
    EXPECT_EQ(featured, (std::set<std::int64_t> { 2, 6, 8 }));
    // A bar with amount 0 is part of the sample on purpose for the layout tests below: it takes a
    // slot and a label but gets no layer.
    EXPECT_EQ(bars.barData[7].amount, 0);
    EXPECT_EQ(bars.barData[8].amount, 270);
    EXPECT_EQ(bars.barData[8].time, "4m 30s");
    const auto& annotation = BarChartDataProvider::barChartAnnotationData();
    // The axis texts match the largest amount, 270 seconds or 4m 30s; half of it is 135 seconds,
    // or 2m 15s.
    EXPECT_EQ(annotation.yAxisTitles, (std::vector<std::pair<double, std::string>> { { 0.5, "2m 15s" }, { 1.0, "4m 30s" } }));
    EXPECT_EQ(RingChartDataProvider::ringChartAnnotationData().chartTitle, "Average completion rate");
    const auto& ring = RingChartDataProvider::singleRingChartViewData();
    ASSERT_EQ(ring.size(), 1u);
    // The value is random but must be a whole number.
    EXPECT_EQ(ring[0].percentage, std::floor(ring[0].percentage));
    EXPECT_EQ(&ring, &RingChartDataProvider::singleRingChartViewData()) << "drawn once per process";

    // A fixed seed gives the same engine output on each run, so the search for both end values
    // below doesn't fail by chance.
    std::mt19937 engine(7);
    bool sawZero = false, sawHundred = false;
    for (int i = 0; i < 5000; ++i) {
        const double value = RingChartDataProvider::randomPercentage(engine);
        ASSERT_TRUE(value >= 0 && value <= 100);
        sawZero |= value == 0;
        sawHundred |= value == 100;
    }
    EXPECT_TRUE(sawZero && sawHundred) << "both ends can be drawn";

    // The same letter as one code point and as a base letter with a combining accent. The bytes
    // differ, so a plain string comparison would call these unequal.
    BarViewData composed { "\u00e9", 1, 2, "t", false }, decomposed { "e\u0301", 1, 2, "t", false };
    EXPECT_EQ(composed, decomposed) << "texts compare canonically";
    // NaN is unequal to itself, and the data type's comparison has to keep that rule.
    BarViewData notANumber { "a", 1, std::nan(""), "t", false };
    EXPECT_FALSE(notANumber == notANumber);
}

// A 240 × 240 ring chart in the window, with a colour per ring pass.
class RingChartTest : public ControlsTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because place() below puts the chart in the window.
        ControlsTest::SetUp();
        chart = place(RingChartView::create({ 0, 0, 240, 240 }));
        chart->setPlaceholderRingStrokeColor(kPlaceholder);
        chart->setMaxPercengageRingStrokeColor(kWhole);
        chart->setRingStrokeColor(kRegular);
    }
    // Builds one entry per ring, with each value given out of 100.
    static std::vector<RingChartViewData> percentages(std::vector<double> values)
    {
        std::vector<RingChartViewData> data;
        for (double v : values)
            data.push_back({ 0, v, 100 });
        return data;
    }
    std::shared_ptr<RingChartView> chart;
};

TEST_F(RingChartTest, SharesTheWidthAmongTheRings)
{
    // Input and expected layout for one pass; width and gap are in points and describe each ring.
    struct Case {
        const char* what;
        std::optional<std::vector<RingChartViewData>> data;
        std::size_t placeholders, rings;
        double width, gap;
    } cases[] = {
        { "no data", std::nullopt, 1, 0, 30, 2 },
        { "one ring", percentages({ 40 }), 1, 1, 30, 2 },
        { "five rings", percentages({ 1, 2, 3, 4, 5 }), 5, 5, 8, 2 },
        { "six rings", percentages({ 1, 2, 3, 4, 5, 6 }), 6, 6, 40.0 / 6, 1 },
        { "an empty list", std::vector<RingChartViewData> {}, 0, 0, 0, 2 },
    };
    for (const auto& c : cases) {
        chart->setViewData(c.data);
        chart->displayPass();
        // The same chart serves all cases, so these counts also fail if layers of the previous
        // case are left behind.
        const auto placeholders = shapes(*chart, kPlaceholder);
        EXPECT_EQ(placeholders.size(), c.placeholders) << c.what;
        EXPECT_EQ(shapes(*chart, kRegular).size(), c.rings) << c.what;
        EXPECT_EQ(shapes(*chart, kWhole).size(), c.rings) << c.what;
        // The empty list has no first placeholder to measure.
        if (placeholders.empty())
            continue;
        EXPECT_NEAR(placeholders[0]->lineWidth(), c.width, 1e-9) << c.what;
        // Ring 1 sits one gap and one width inside the 220-point chart square.
        const double side = 220 - 2 * (c.gap + c.width);
        // For one ring the side is 220 - 2 * (2 + 30) = 156, for five it is 220 - 2 * (2 + 8) =
        // 200.
        EXPECT_NEAR(placeholders[0]->path().bounds().width(), side, 0.01) << c.what;
        EXPECT_NEAR(placeholders[0]->path().bounds().midX(), 120, 0.01) << c.what;
        EXPECT_EQ(placeholders[0]->lineCap(), ui::LineCapStyle::Round);
    }
}

TEST_F(RingChartTest, PercentagesSetTheStrokeEndAndGrowUnlessResizing)
{
    // The values cover nothing, a part, exactly full and too much; 140 must be cut to a full
    // circle.
    chart->setViewData(percentages({ 0, 25, 100, 140 }));
    chart->displayPass();
    auto rings = shapes(*chart, kRegular);
    ASSERT_EQ(rings.size(), 4u);
    EXPECT_DOUBLE_EQ(rings[0]->strokeEnd(), 0) << "no visible arc";
    EXPECT_DOUBLE_EQ(rings[1]->strokeEnd(), 0.25);
    EXPECT_DOUBLE_EQ(rings[2]->strokeEnd(), 1) << "closed";
    EXPECT_DOUBLE_EQ(rings[3]->strokeEnd(), 1);
    // The layer already holds the final 0.25 and the animation only covers the way there from 0,
    // so the arc stays in place when the animation is over.
    auto grow = std::dynamic_pointer_cast<ui::BasicAnimation>(rings[1]->animationForKey(RingChartView::kRingAnimationKey));
    ASSERT_TRUE(grow);
    EXPECT_EQ(grow->fromValue(), ui::AnimationValue(0.0));
    EXPECT_EQ(grow->toValue(), ui::AnimationValue(0.25));
    EXPECT_DOUBLE_EQ(grow->duration(), 1.0);
    EXPECT_FALSE(shapes(*chart, kWhole)[0]->hasAnimations()) << "the whole rings stand still";
    // The circle starts at 12 o'clock.
    const auto start = rings[1]->path().elementAt(0).points[0];
    EXPECT_NEAR(start.x, 120, 1e-9);
    EXPECT_NEAR(start.y, rings[1]->path().bounds().maxY(), 0.01);

    // While the window is being resized the rings take their final length at once; otherwise each
    // pass of the drag would start the growth over. The animation is back once the resize has
    // ended.
    window->setInLiveResize(true);
    chart->displayPass();
    EXPECT_FALSE(shapes(*chart, kRegular)[1]->hasAnimations());
    window->setInLiveResize(false);
    chart->displayPass();
    EXPECT_TRUE(shapes(*chart, kRegular)[1]->animationForKey(RingChartView::kRingAnimationKey));
}

TEST_F(RingChartTest, BuildsItsLayersOnlyWhenWhatTheyShowChanges)
{
    chart->setViewData(percentages({ 25 }));
    chart->setAnnotationData(RingChartViewAnnotationData { "Average", "82%" });
    chart->setShowsTitleLabel(true);
    const ui::Color blue = ui::Color::fromHex(0x3181FF);
    // The changes build on one another: the two rings from the first step are still there when the
    // bounds and then the colour change. The clock step of 1.5 seconds outlasts the 1-second
    // growth.
    expectBuildsOnlyOnChange(*window, *chart,
        {
            { "new data",
                [&] {
                    chart->setViewData(percentages({ 60, 30 }));
                },
                [&] {
                    auto rings = shapes(*chart, kRegular);
                    ASSERT_EQ(rings.size(), 2u);
                    EXPECT_DOUBLE_EQ(rings[0]->strokeEnd(), 0.6);
                    EXPECT_DOUBLE_EQ(rings[1]->strokeEnd(), 0.3);
                } },
            { "new bounds",
                [&] {
                    chart->setFrameSize({ 200, 200 });
                },
                [&] {
                    // Ring 1 of two 20-point rings, 2 apart, inside the 180-point square.
                    auto placeholders = shapes(*chart, kPlaceholder);
                    ASSERT_EQ(placeholders.size(), 2u);
                    // A view of 200 leaves a square of 180, and 180 - 2 * (20 + 2) is 136, a
                    // radius of 68.
                    EXPECT_NEAR(placeholders[0]->path().bounds().width(), 180 - 2 * 22, 0.01);
                    EXPECT_NEAR(placeholders[0]->path().bounds().midX(), 100, 0.01);
                    ASSERT_EQ(texts(*chart).size(), 1u);
                    EXPECT_NEAR(texts(*chart)[0]->frame().midX(), 100, 1e-9);
                } },
            { "a new setting", [&] { chart->setRingStrokeColor(blue); },
                [&] {
                    // Both rings must have the new colour and none may keep the old one.
                    EXPECT_EQ(shapes(*chart, blue).size(), 2u);
                    EXPECT_TRUE(shapes(*chart, kRegular).empty());
                } },
        },
        [&] { advanceSeconds(1.5); });
    // The outer ring's arc, just past 12 o'clock, in the new colour: ring 1's circle has a
    // radius of 68 around the centre (100, 100).
    EXPECT_EQ(shownAt(*window, { 104, 168 }), blue.hexString());
}

TEST_F(RingChartTest, TitleStandsOnTheCentreLineAboveTheSubtitle)
{
    chart->setViewData(percentages({ 50 }));
    chart->setAnnotationData(RingChartViewAnnotationData { "Average", "82%" });
    chart->setShowsTitleLabel(true);
    chart->displayPass();
    auto labels = texts(*chart);
    ASSERT_EQ(labels.size(), 1u);
    // Measured with the chart's own title font, so the expected width follows whatever font is
    // set; the label rounds it up to a whole point and adds 30.
    const double tw = ui::AttributedString("Average", ui::TextAttributes { .font = chart->titleLabelFont() }).size().width;
    EXPECT_NEAR(labels[0]->frame().width(), std::ceil(tw) + 30, 1e-9);
    EXPECT_NEAR(labels[0]->frame().midX(), 120, 1e-9);
    EXPECT_DOUBLE_EQ(labels[0]->fontSize(), 24);
    EXPECT_EQ(labels[0]->string(), "Average");

    chart->setShowsSubtitleLabel(true);
    chart->displayPass();
    labels = texts(*chart);
    ASSERT_EQ(labels.size(), 2u);
    const double centre = 120;
    // The title's frame starts titleLabelYOffset() below the centre line, so the offset is added
    // back before comparing.
    EXPECT_NEAR(labels[0]->frame().minY() + chart->titleLabelYOffset(), centre, 1e-9) << "the title's box stands on the centre line";
    EXPECT_NEAR(labels[1]->frame().maxY(), centre, 1e-9) << "the subtitle hangs below it";
    EXPECT_EQ(labels[1]->string(), "82%");

    // No ring list, no room for labels: nothing is divided by zero and no label is placed.
    chart->setViewData(std::vector<RingChartViewData> {});
    chart->displayPass();
    EXPECT_TRUE(texts(*chart).empty());
    EXPECT_TRUE(chart->layer()->sublayers().empty());

    // This chart is never placed in a window. Its placeholder ring is still drawn, but labels are
    // left out even though a title is set.
    auto away = RingChartView::create({ 0, 0, 240, 240 });
    away->setAnnotationData(RingChartViewAnnotationData { "Average", "82%" });
    away->setShowsTitleLabel(true);
    away->displayPass();
    EXPECT_TRUE(texts(*away).empty()) << "labels need a window";
    EXPECT_EQ(shapes(*away).size(), 1u);
}

// Records the index of each hovered bar in order and counts the end notices, so tests can check
// repeats as well as the last state.
class Hover final : public BarChartViewDelegate {
public:
    void barChartViewDidHoverOverBar(BarChartView&, const BarViewData& bar, ui::Point) override { hovered.push_back(bar.index); }
    void barChartViewDidEndHover(BarChartView&) override { ++ended; }
    std::vector<std::int64_t> hovered;
    int ended = 0;
};

// One bar per amount, with indexes from 0 and titles from "1". The third bar is featured, so it
// has the other stroke colour and is missing from lists of regular bars.
BarChartViewData bars(std::vector<double> amounts)
{
    BarChartViewData data;
    data.numberOfBars = static_cast<std::int64_t>(amounts.size());
    for (std::size_t i = 0; i < amounts.size(); ++i)
        data.barData.push_back({ std::to_string(i + 1), static_cast<std::int64_t>(i), amounts[i], "", i == 2 });
    return data;
}

class BarChartTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        chart = place(BarChartView::create({ 0, 0, 320, 200 })); // plot area 300 wide
        // Only bars use these two colours, which keeps the axes out of barLayers().
        chart->setBarStrokeColor(kRegular);
        chart->setFeaturedBarStrokeColor(kWhole);
        delegate = std::make_shared<Hover>();
        chart->setDelegate(delegate);
    }
    // Regular bars come first and featured ones after them, so positions in this list don't follow
    // the bar indexes. Use it for counts, not to find a given bar.
    std::vector<std::shared_ptr<ui::ShapeLayer>> barLayers() const
    {
        auto regular = shapes(*chart, kRegular), featured = shapes(*chart, kWhole);
        regular.insert(regular.end(), featured.begin(), featured.end());
        return regular;
    }
    void move(ui::Point inView, ui::EventType type = ui::EventType::MouseMoved)
    {
        // Events carry window coordinates, so the point is converted from the chart's own. The
        // handler is called directly with no hit testing by the window, which leaves it to the
        // chart to notice a view lying over it.
        const auto event = ui::Event::mouseEvent(type, chart->convertPointToView(inView, nullptr), 0, 0, window);
        if (type == ui::EventType::MouseMoved)
            chart->mouseMoved(event);
        else
            chart->mouseExited(event);
    }
    std::shared_ptr<BarChartView> chart;
    std::shared_ptr<Hover> delegate;
};

TEST_F(BarChartTest, LaysOutNineSlotsAndCompressesNarrowPlots)
{
    // View widths with the bar width and gap they must lead to; the plot is 20 points narrower
    // than the view.
    struct Case {
        // A plot of 300 keeps gaps of 10: 300 - 8 * 10 = 220 is split into nine bars. A plot of 90
        // would leave barely 1 point per bar that way, so the gaps shrink to half a bar: nine bars
        // of 2 parts and eight gaps of 1 make 26 parts of 3.46.
        double viewWidth, barWidth, gap;
    } cases[] = {
        { 320, 220.0 / 9, 10 },         // 24.44 wide, 34.44 apart
        { 110, 180.0 / 26, 90.0 / 26 }, // 6.92 wide, gaps 3.46
    };
    for (const auto& c : cases) {
        chart->setFrameSize({ c.viewWidth, 200 });
        // Three bars still get the layout for nine slots, so bar width doesn't depend on the
        // number of bars.
        chart->setViewData(bars({ 1, 2, 3 }));
        chart->displayPass();
        EXPECT_NEAR(chart->barWidth(), c.barWidth, 1e-9);
        // The compression is a factor on the regular gap of 10.
        EXPECT_NEAR(chart->barPaddingCompression() * 10, c.gap, 1e-9);
        ASSERT_EQ(chart->xCoordinates().size(), 9u);
        // The coordinates are bar centres, hence half a bar width after the plot's left edge at
        // 10.
        EXPECT_NEAR(chart->xCoordinates()[0], 10 + c.barWidth / 2, 1e-9);
        EXPECT_NEAR(chart->xCoordinates()[1] - chart->xCoordinates()[0], c.barWidth + c.gap, 1e-9);
    }
    // Still the narrow case, the last one in the loop.
    EXPECT_EQ(chart->barChartRectangle(), (ui::Rect { 10, 10, 90, 180 }));
}

TEST_F(BarChartTest, DrawsBarsRelativeToTheLargestAndLabelsEveryPosition)
{
    chart->setShowsXAxisLabels(true);
    chart->setAnnotationData(BarChartDataProvider::barChartAnnotationData());
    chart->setViewData(BarChartDataProvider::barChartViewData());
    chart->displayPass();
    // The axis labels take 30 points at the bottom: the plot starts at 40 instead of 10 and is 150
    // high instead of 180.
    EXPECT_EQ(chart->barChartRectangle(), (ui::Rect { 10, 40, 300, 150 }));
    auto drawn = barLayers();
    EXPECT_EQ(drawn.size(), 8u) << "the bar of 0 gets no layer";
    EXPECT_EQ(shapes(*chart, kWhole).size(), 3u) << "three featured bars";
    EXPECT_EQ(texts(*chart).size(), 9u) << "its label \"8\" is still drawn";
    EXPECT_EQ(texts(*chart)[7]->string(), "8");
    EXPECT_NEAR(chart->barHeights()[8], 150, 1e-9) << "the largest reaches the top";
    // Heights are shares of the largest amount, 270, so a bar of 75 in a plot of 150 stands for
    // half of it.
    EXPECT_NEAR(chart->barHeights()[0], 75, 1e-9);
    EXPECT_EQ(shapes(*chart, ui::Color::black()).size(), 4u) << "four axes";

    // With all amounts 0 there is no largest value to scale by, yet the pass must still finish and
    // draw its labels.
    chart->setViewData(bars({ 0, 0, 0 }));
    chart->displayPass();
    EXPECT_TRUE(barLayers().empty()) << "all zero: no bars";
    EXPECT_EQ(texts(*chart).size(), 3u) << "labels still drawn";
}

TEST_F(BarChartTest, AnimatesTheFirstPassFromThePreviousHeights)
{
    chart->setPreviousViewData(bars({ 20, 100, 25 }));
    // The third amount is 0 and gives no layer, so the two regular bars are the only ones drawn.
    chart->setViewData(bars({ 100, 200, 0 }));
    chart->displayPass();
    auto drawn = shapes(*chart, kRegular);
    ASSERT_EQ(drawn.size(), 2u);
    auto first = std::dynamic_pointer_cast<ui::BasicAnimation>(drawn[0]->animationForKey(BarChartView::kBarAnimationKey));
    ASSERT_TRUE(first);
    // Previously 20 of 100, now 100 of 200: the bar starts at its previous height, a fifth.
    EXPECT_NEAR(first->fromValue().number, 0.2, 1e-9);
    EXPECT_NEAR(first->toValue().number, 0.5, 1e-9);
    EXPECT_EQ(drawn[1]->animationForKey(BarChartView::kBarAnimationKey)->duration(), 1.0);
    EXPECT_FALSE(chart->shouldAnimate()) << "cleared after the pass";
    // Each ratio is the old height share over the new one: 0.2 / 0.5 is 0.4 for the first bar, and
    // 1 / 1 for the second. The third would divide by 0.
    EXPECT_EQ(chart->calculatePreviousBarHeightRatios(), (std::vector<double> { 0.4, 1.0, 1.0 })) << "a current amount of 0 gives 1";

    chart->displayPass();
    EXPECT_FALSE(shapes(*chart, kRegular)[0]->hasAnimations()) << "later passes show final heights";

    // The flag was cleared by the first pass, so it has to be set again to get an animation. With
    // the difference option off, bars grow from 0 and the previous data is ignored.
    chart->setShouldAnimate(true);
    chart->setShouldAnimateDifferenceOnly(false);
    chart->displayPass();
    EXPECT_EQ(std::dynamic_pointer_cast<ui::BasicAnimation>(shapes(*chart, kRegular)[0]->animationForKey(BarChartView::kBarAnimationKey))->fromValue(),
        ui::AnimationValue(0.0));
}

TEST_F(BarChartTest, HoverSplitsAtMidGapAndEndsOutsideThePlot)
{
    chart->setViewData(bars({ 1, 2, 3, 4 }));
    chart->displayPass();
    chart->updateTrackingAreas();
    EXPECT_EQ(chart->trackingArea()->rect(), chart->barChartRectangle());
    // One bar and one gap, here 34.44.
    const double pitch = chart->barWidth() + 10;
    // Bar 2 ends at 103.33 and bar 3 starts at 113.33, which puts the middle of the gap at 108.33.
    // One point to either side must select the nearer bar.
    const double midGap = 10 + 3 * pitch - 5; // between bars 2 and 3
    move({ midGap - 1, 100 });
    move({ midGap + 1, 100 });
    move({ 10 + 0.5, 100 });
    move({ 10 + 8.5 * pitch, 100 }); // slot 8 has no bar
    // The move over the empty ninth slot adds no entry here, and the count of 2 further down shows
    // that it doesn't end the hover either.
    EXPECT_EQ(delegate->hovered, (std::vector<std::int64_t> { 2, 3, 0 }));
    // The plot starts at x = 10, so 5 is inside the view but outside the plot.
    move({ 5, 100 });
    move({ 5, 101 });
    EXPECT_EQ(delegate->ended, 2) << "once per event outside the plot area";
    move({ 5, 100 }, ui::EventType::MouseExited);
    EXPECT_EQ(delegate->ended, 3);
    // An exit event at a point still over the plot area is not counted as the end of a hover.
    move({ 100, 100 }, ui::EventType::MouseExited);
    EXPECT_EQ(delegate->ended, 3) << "leaving over the plot area ends nothing";

    auto cover = ui::View::create({ 0, 0, 320, 200 });
    window->contentView()->addSubview(cover);
    // The same point selected bar 3 earlier; now the view added on top must keep the chart from
    // reporting it.
    move({ midGap + 1, 100 });
    EXPECT_EQ(delegate->hovered.size(), 3u) << "a covering view takes the pointer";
}

TEST_F(BarChartTest, BuildsItsLayersOnlyWhenWhatTheyShowChanges)
{
    chart->setViewData(bars({ 1, 2, 4 }));
    // The order matters here too: the second step narrows the view to 110, and the pixel checks
    // after the call use that width and the data of the first step.
    expectBuildsOnlyOnChange(*window, *chart,
        {
            { "new data",
                [&] {
                    chart->setViewData(bars({ 3, 6 }));
                },
                [&] {
                    EXPECT_EQ(barLayers().size(), 2u);
                    // The amounts are 3 and 6, so the first bar is half as high as the largest.
                    EXPECT_NEAR(chart->barHeights()[0], 90, 1e-9) << "half of the 180-point plot";
                } },
            { "new bounds",
                [&] {
                    chart->setFrameSize({ 110, 200 });
                },
                [&] {
                    EXPECT_EQ(chart->barChartRectangle(), (ui::Rect { 10, 10, 90, 180 }));
                    EXPECT_NEAR(chart->barWidth(), 180.0 / 26, 1e-9);
                } },
            { "a new setting", [&] { chart->setRendersMaxXAxis(false); },
                [&] { EXPECT_EQ(shapes(*chart, ui::Color::black()).size(), 3u) << "the top axis is gone"; } },
        },
        [&] { advanceSeconds(1.5); });
    // The first bar, half the plot high, at its slot's centre.
    const double x = 10 + chart->barWidth() / 2;
    // The bar stands from y = 10 to 100, so 60 is in it. 140 is over the bar but still inside the
    // plot, which ends at 190.
    EXPECT_EQ(shownAt(*window, { x, 60 }), kRegular.hexString());
    EXPECT_EQ(shownAt(*window, { x, 140 }), window->backgroundColor().hexString()) << "above it";
}

TEST_F(BarChartTest, MoreThanNineBarsAreLeftOut)
{
    chart->setShowsXAxisLabels(true);
    BarChartViewAnnotationData annotation;
    // Titles are given for all twelve bars, so the limit of nine labels below can't come from a
    // lack of titles.
    for (int i = 1; i <= 12; ++i)
        annotation.xAxisTitles.push_back(std::to_string(i));
    chart->setAnnotationData(annotation);
    chart->setViewData(bars({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    chart->displayPass();
    // Bars past the ninth slot are dropped, not squeezed in, and their labels go with them.
    EXPECT_EQ(barLayers().size(), 9u);
    EXPECT_EQ(texts(*chart).size(), 9u);
}

TEST(ChartBuildersTest, RegisteredForRenderingWithSampleData)
{
    for (const char* name : { "RingChartView", "BarChartView" }) {
        // The assertion ends the test at the first name the shared registry doesn't know and
        // prints that name.
        ASSERT_TRUE(ui::InterfaceBuilders::shared().contains(name)) << name;
    }
}

} // namespace
