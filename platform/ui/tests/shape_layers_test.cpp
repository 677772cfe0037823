/*
 * Draws shape, gradient and text layers into images and compares single pixels with what the
 * geometry predicts. Most tests build a layer, pass it to renderHosting, which puts it in a fresh
 * white window, and read pixels at points multiplied by the image's scale. The animation test also
 * moves the clock by hand, and the mask test builds its own pair of nested views to see what a
 * mask cuts away.
 */
#include "ui_fixture.h"

#include <platform/ui/animation.h>
#include <platform/ui/image.h>
#include <platform/ui/shape_layers.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

using namespace platform::ui;

namespace {

// A window whose view hosts `layer` over its whole 100 × 20 bounds, on white.
std::shared_ptr<Image> renderHosting(const std::shared_ptr<Layer>& layer)
{
    auto window = Window::create({ 0, 0, 100, 20 });
    window->setBackgroundColor(Color::white());
    auto host = View::create({ 0, 0, 100, 20 });
    // Has to come before host->layer() is used below, since this is what gives the view a layer.
    host->setWantsLayer(true);
    layer->setFrame({ 0, 0, 100, 20 });
    host->layer()->addSublayer(layer);
    window->contentView()->addSubview(host);
    return window->renderToImage();
}

// The line runs at half the 20-point height and is 4 thick, covering y 8 to 12, so a sample at y
// 10 hits its middle whichever way y runs. With no fill, the stroke is the sole source of ink.
std::shared_ptr<ShapeLayer> lineAcross()
{
    auto shape = ShapeLayer::create();
    BezierPath line;
    line.moveTo({ 0, 10 });
    line.lineTo({ 100, 10 });
    shape->setPath(line);
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(Color::black());
    shape->setLineWidth(4);
    return shape;
}

TEST_F(UITest, AStrokeEndDrawsThatShareOfThePath)
{
    struct Case {
        // The path is 100 long, so a share of it is also an x: 0.25 to 0.75 inks x 25 to 75, which
        // takes in 30 and 70 but not 10 and 90. Equal start and end draw nothing.
        double start, end;
        std::vector<std::pair<int, bool>> inkAt; // x, stroked
    } cases[] = { { 0, 0.5, { { 10, true }, { 45, true }, { 55, false }, { 90, false } } },
        { 0.25, 0.75, { { 10, false }, { 30, true }, { 70, true }, { 90, false } } }, { 0, 1, { { 2, true }, { 98, true } } },
        { 0.5, 0.5, { { 50, false } } } };
    for (auto& c : cases) {
        auto shape = lineAcross();
        shape->setStrokeStart(c.start);
        shape->setStrokeEnd(c.end);
        auto image = renderHosting(shape);
        double s = image->scale();
        for (auto [x, stroked] : c.inkAt)
            EXPECT_EQ(image->pixelAt(int(x * s), int(10 * s)).r < 128, stroked) << c.start << "…" << c.end << " at " << x;
    }
}

TEST_F(UITest, StrokeEndAnimatesAtExactVirtualTimes)
{
    auto shape = lineAcross();
    auto draw = BasicAnimation::withKeyPath("strokeEnd");
    draw->setFromValue(0.0);
    draw->setToValue(1.0);
    draw->setDuration(2.0);
    shape->addAnimation(draw, "draw");
    // A quarter of the 2 seconds, so the value is 0.25 and the ink ends at x 25: 20 is black, 40
    // still white.
    advanceSeconds(0.5);
    EXPECT_DOUBLE_EQ(shape->presentationValueForKeyPath("strokeEnd").number, 0.25);
    auto image = renderHosting(shape);
    double s = image->scale();
    EXPECT_LT(image->pixelAt(int(20 * s), int(10 * s)).r, 128);
    EXPECT_GT(image->pixelAt(int(40 * s), int(10 * s)).r, 128);
    // Now 2.5 seconds in, past the animation's end, where the full stroke has to stand.
    advanceSeconds(2.0);
    EXPECT_DOUBLE_EQ(shape->presentationValueForKeyPath("strokeEnd").number, 1.0);
}

TEST_F(UITest, GradientLayersRunFromStartToEndPoint)
{
    auto gradient = GradientLayer::create();
    gradient->setColors({ Color::black(), Color::white() });
    gradient->setStartPoint({ 0, 0.5 });
    gradient->setEndPoint({ 1, 0.5 });
    // Start and end share the same y, so only x counts and halfway gives 0.5. In the next check x
    // −1 lies before the start and takes the first colour instead of running on below 0.
    EXPECT_NEAR(gradient->colorAtUnitPoint({ 0.5, 0 }).red(), 0.5, 1e-6);
    EXPECT_NEAR(gradient->colorAtUnitPoint({ -1, 0 }).red(), 0.0, 1e-6);
    auto image = renderHosting(gradient);
    double s = image->scale();
    // At 5% of the way the grey is about 13 and at 95% about 242; the limits leave room for
    // rounding.
    EXPECT_LT(image->pixelAt(int(5 * s), int(10 * s)).r, 40);
    EXPECT_GT(image->pixelAt(int(95 * s), int(10 * s)).r, 215);

    // Rounded corners clip the gradient, as they do a background.
    auto rounded = GradientLayer::create();
    // One colour at both ends, so a white pixel can only come from the clipped corner.
    rounded->setColors({ Color::black(), Color::black() });
    rounded->setCornerRadius(10);
    auto corners = renderHosting(rounded);
    EXPECT_EQ(corners->pixelAt(0, 0), (Image::Pixel { 255, 255, 255, 255 })) << "the window's white shows in the corner";
    EXPECT_EQ(corners->pixelAt(int(50 * s), int(10 * s)), (Image::Pixel { 0, 0, 0, 255 }));
}

TEST_F(UITest, TextLayersDrawTheirStringInTheirAttributes)
{
    auto text = TextLayer::create();
    text->setString("Hi");
    text->setFontSize(14);
    text->setForegroundColor(Color::black());
    text->setAlignmentMode("center");
    auto shown = text->displayedString();
    EXPECT_EQ(shown.string(), "Hi");
    EXPECT_EQ(shown.attributesAt(0).font->pointSize(), 14);
    // The layer takes its alignment as a string, and the attributed string has to carry it as the
    // matching enum value.
    EXPECT_EQ(shown.attributesAt(0).paragraphStyle->alignment, TextAlignment::Center);
    auto image = renderHosting(text);
    // Where the glyphs fall depends on the font, so the whole image is searched for one dark
    // pixel.
    bool inked = false;
    for (int x = 0; x < image->pixelWidth(); ++x)
        for (int y = 0; y < image->pixelHeight(); ++y)
            inked = inked || image->pixelAt(x, y).r < 100;
    EXPECT_TRUE(inked);
    text->setAttributedString(AttributedString("Bold"));
    EXPECT_EQ(text->string(), "Bold");
}

} // namespace

namespace {

TEST_F(UITest, AViewsLayerMaskCutsItsDrawingAndItsSubviews)
{
    TransactionScope still; // the layers take their colours at once
    auto window = Window::create({ 0, 0, 100, 60 });
    auto disc = View::create({ 20, 10, 40, 40 });
    disc->setWantsLayer(true);
    disc->layer()->setBackgroundColor(Color::blueColor());
    auto quarter = View::create({ 0, 0, 20, 20 }); // the lower-left quarter: the subview
    quarter->setWantsLayer(true);
    quarter->layer()->setBackgroundColor(Color::redColor());
    disc->addSubview(quarter);
    window->contentView()->addSubview(disc);

    auto mask = ShapeLayer::create();
    mask->setFrame({ 0, 0, 40, 40 });
    // A circle of radius 20 around (20, 20) that touches the view's edges, leaving just the four
    // corners outside.
    mask->setPath(BezierPath::oval({ 0, 0, 40, 40 }));
    mask->setFillColor(Color::white());
    disc->layer()->setMask(mask);

    // At scale 1 a pixel is a point. The content view is rendered, not the window, so places that
    // nothing covers have alpha 0.
    auto image = window->contentView()->renderToImage(1);
    // Pixels run from the top; the disc spans x 20…60, y 10…50 from the bottom.
    EXPECT_EQ(image->pixelAt(40, 30), (Image::Pixel { 0, 0, 255, 255 })) << "the centre shows";
    // Pixel (58, 12) is (38, 38) in the disc, about 25 from the centre and so beyond the radius of
    // 20. Pixel (30, 40) below is (10, 10), about 14 away, and stays.
    EXPECT_EQ(image->pixelAt(58, 12).a, 0) << "the view's own corner is cut";
    EXPECT_EQ(image->pixelAt(21, 48).a, 0) << "the subview's corner is cut";
    EXPECT_EQ(image->pixelAt(30, 40), (Image::Pixel { 255, 0, 0, 255 })) << "the subview inside the disc shows";

    disc->layer()->setMask(nullptr);
    EXPECT_EQ(window->contentView()->renderToImage(1)->pixelAt(58, 12), (Image::Pixel { 0, 0, 255, 255 }));
}

} // namespace
