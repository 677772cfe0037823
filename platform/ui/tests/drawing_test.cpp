/*
 * Checks text, fonts, images and paths mostly by drawing into offscreen images and reading pixels
 * back. The text tests compare what is measured with what is inked, using inkBounds for the box of
 * covered pixels. The font tests ask for faces by name, one of them before and after it registers
 * a renamed copy of an installed face. The last test renders a whole window with a Card and a
 * button and compares it with a stored PNG, which the same test writes anew when an environment
 * variable is set.
 */
#include "ui_fixture.h"

#include <platform/ui/attributed_string.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/button.h>
#include <platform/ui/gradient.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <testing/support/temp_dir.h>

#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <iterator>
#include <fstream>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// The bounding box of pixels with any coverage, in points.
Rect inkBounds(const Image& image)
{
    // The minimums start past the last pixel and the maximums before the first, so the first
    // covered pixel sets all four. If x1 is still -1 after the loop, nothing was inked.
    int x0 = image.pixelWidth(), y0 = image.pixelHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y).a > 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return {};
    // Both end pixels belong to the box, hence the + 1. At scale 2, covered columns 20 to 59 give
    // x = 10 and a width of 40 / 2 = 20 points.
    double s = image.scale();
    return { x0 / s, y0 / s, (x1 - x0 + 1) / s, (y1 - y0 + 1) / s };
}

TEST_F(UITest, TextMeasurementCoversWhatDrawingInks)
{
    TextAttributes attributes;
    attributes.font = Font::systemFont(21);
    AttributedString text("Quarterly review — Kevra", attributes);
    Size measured = text.size();
    // A measurement near zero ends the test here, before the loop builds its boxes from it.
    ASSERT_GT(measured.width, 100);
    ASSERT_GT(measured.height, 20);
    for (bool flipped : { true, false }) {
        auto image = Image::drawn({ 400, 60 }, flipped, [&](GraphicsContext&, const Rect&) { text.drawAtPoint({ 10, 10 }); }, 2);
        Rect ink = inkBounds(*image);
        // Drawn at (10, 10) from the top when flipped, from the bottom otherwise.
        Rect box = flipped ? Rect { 10, 10, measured.width, measured.height } : Rect { 10, 60 - 10 - measured.height, measured.width, measured.height };
        // One point of slack on each side leaves room for antialiased edges and for glyphs that
        // reach slightly past their advance.
        EXPECT_GE(ink.minX(), box.minX() - 1) << flipped;
        EXPECT_LE(ink.maxX(), box.maxX() + 1) << flipped;
        EXPECT_GE(ink.minY(), box.minY() - 1) << flipped;
        EXPECT_LE(ink.maxY(), box.maxY() + 1) << flipped;
        // The four checks above would also hold for a box far too large. This one bounds the
        // measurement from the other side: the ink must fill over nine tenths of it.
        EXPECT_GT(ink.width(), measured.width * 0.9) << flipped;
    }
}

TEST_F(UITest, WrappingAndMiddleTruncationStayInsideTheirRectangle)
{
    TextAttributes attributes;
    attributes.font = Font::systemFont(13);
    AttributedString text("a title long enough to need more than one line at this width", attributes);
    Rect wrapped = text.boundingRect({ 120, 1000 });
    EXPECT_LE(wrapped.width(), 120);
    // Two lines are about twice the height of one, so 1.5 times tells wrapped text from a single
    // line without depending on the exact line spacing.
    EXPECT_GT(wrapped.height(), text.size().height * 1.5);
    ParagraphStyle middle;
    middle.lineBreakMode = LineBreakMode::TruncatingMiddle;
    TextAttributes truncating = attributes;
    truncating.paragraphStyle = middle;
    AttributedString truncated(text.string(), truncating);
    // The rectangle is as tall as the one that let the text wrap, so only the line break mode can
    // hold it to one line.
    Rect oneLine = truncated.boundingRect({ 120, 1000 });
    EXPECT_NEAR(oneLine.height(), text.size().height, 0.5);
    EXPECT_LE(oneLine.width(), 120);
}

TEST_F(UITest, MissingFontsAnswerNoneSoCallersFallBack)
{
    // An unknown name must give an empty optional and not some nearest face, or a caller could not
    // tell that it has to fall back.
    EXPECT_FALSE(Font::withName("NoSuchFace-Semibold", 13).has_value());
    auto arimo = Font::withName("Arimo-Bold", 13);
    ASSERT_TRUE(arimo.has_value());
    EXPECT_EQ(arimo->familyName(), "Arimo");
    EXPECT_TRUE(arimo->isBold());
}

// A copy of a packaged face under a family name no installed face has: every "Arimo" of the
// file, in its one-byte and two-byte forms, becomes "Kvfco".
std::filesystem::path renamedFace(const std::filesystem::path& folder)
{
    std::ifstream in("/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so the failure shows here and not
    // later as a font that is not found. ASSERT_FALSE cannot stand here, as it needs a function
    // returning void.
    EXPECT_FALSE(bytes.empty());
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    };
    // Old and new name have the same length, five letters each. A font file finds its tables by
    // byte offset, so a longer or shorter name would shift everything after it.
    replaceAll("Arimo", "Kvfco");
    // The length is given because the text holds zero bytes: built from the bare literal, the
    // string would end at the first of them.
    replaceAll(std::string("\0A\0r\0i\0m\0o", 10), std::string("\0K\0v\0f\0c\0o", 10));
    auto path = folder / "Kvfco-Regular.ttf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anyone gets its path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST_F(UITest, AFaceRegisteredAfterAFailedLookUpIsFound)
{
    ::testing::support::TempDir dir;
    // This look-up has to come first. If a miss were remembered, the same question after the
    // registration would still find nothing.
    EXPECT_FALSE(Font::withName("Kvfco", 13).has_value());
    auto face = renamedFace(dir.path());
    ASSERT_EQ(FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(face.c_str())), FcTrue);
    auto found = Font::withName("Kvfco", 13);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->familyName(), "Kvfco");
}

TEST_F(UITest, ImagesRoundTripThroughPNGAndTintKeepsCoverage)
{
    auto image = Image::drawn({ 20, 10 }, true, [](GraphicsContext& c, const Rect&) {
        c.setFillColor(Color::fromHex(0x087FFF));
        // Only the left half is painted, so x = 2 is opaque and x = 15 is clear, and one picture
        // shows both colour and coverage.
        c.fillRect({ 0, 0, 10, 10 });
    }, 1);
    auto decoded = Image::fromPNGData(image->pngData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)->pixelAt(2, 2), (Image::Pixel { 0x08, 0x7F, 0xFF, 255 }));
    EXPECT_EQ((*decoded)->pixelAt(15, 2).a, 0);
    auto tinted = image->tinted(Color::white());
    EXPECT_EQ(tinted->pixelAt(2, 2), (Image::Pixel { 255, 255, 255, 255 }));
    EXPECT_EQ(tinted->pixelAt(15, 2).a, 0);
    EXPECT_FALSE(Image::fromPNGData({ 1, 2, 3 }));
    // These bytes begin as a JPEG does but hold no picture, so recognising the format is not
    // enough to answer with an image.
    EXPECT_FALSE(Image::fromData({ 0xFF, 0xD8, 0xFF, 0x00 }));
    auto blurred = image->blurred(4);
    EXPECT_GT(blurred->pixelAt(11, 5).a, 0); // coverage spreads past the edge
}

TEST_F(UITest, ImagesDrawUprightInFlippedContextsOnlyWhenAsked)
{
    // Top half red, bottom half blue.
    auto source = Image::drawn({ 4, 4 }, true, [](GraphicsContext& c, const Rect&) {
        c.setFillColor(Color::redColor());
        c.fillRect({ 0, 0, 4, 2 });
        c.setFillColor(Color::blueColor());
        c.fillRect({ 0, 2, 4, 2 });
    }, 1);
    for (bool respect : { true, false }) {
        auto target = Image::drawn({ 4, 4 }, true, [&](GraphicsContext&, const Rect&) {
            source->drawInRect({ 0, 0, 4, 4 }, {}, CompositingOperation::SourceOver, 1.0, respect);
        }, 1);
        // The source is red on top. Drawn upright, row 0 of the target is red; without respect for
        // the flip the picture stands on its head and row 0 is blue, with no red in it.
        EXPECT_EQ(target->pixelAt(1, 0).r, respect ? 255 : 0) << respect;
    }
    auto unflipped = Image::drawn({ 4, 4 }, false, [&](GraphicsContext&, const Rect&) { source->drawInRect({ 0, 0, 4, 4 }); }, 1);
    EXPECT_EQ(unflipped->pixelAt(1, 0).r, 255);
}

// Puts a filled shape, a gradient, text and a stroked outline into one picture. The coordinates
// are fixed for a 160 by 120 frame, and a change to any of them calls for a new reference picture.
class Card final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect&) override
    {
        Color::white().setFill();
        BezierPath::roundedRect(bounds().insetBy(10, 10), 3, 3).fill();
        Gradient(Color::fromHex(0x6AB3FF), Color::fromHex(0x087FFF)).drawInRect({ 10, 10, 140, 50 }, 90);
        TextAttributes title;
        title.font = Font::systemFont(15, FontWeight::Bold);
        title.foregroundColor = Color::fromHex(0x475262);
        AttributedString("Kevra", title).drawInRect({ 20, 70, 120, 20 });
        auto strip = BezierPath::roundedRect({ 20, 100, 120, 8 }, 4, 4);
        strip.setLineWidth(1);
        Color::fromHex(0x475262).setStroke();
        strip.stroke();
        (void)context;
    }
};

TEST_F(UITest, SmallWindowMatchesItsReferencePicture)
{
    auto window = Window::create({ 0, 0, 160, 120 });
    window->contentView()->addSubview(std::make_shared<Card>(Rect { 0, 0, 160, 120 }));
    auto button = Button::withTitle("Open");
    button->setFrame({ 90, 10, 60, 22 });
    window->contentView()->addSubview(button);
    auto image = window->renderToImage();
    ASSERT_EQ(image->pixelWidth(), 320); // scale 2
    std::string reference = std::string(KEVRA_TEST_DATA_DIR) + "/small_window.png";
    // Only the variable's presence counts, so even an empty value rewrites the reference. The
    // comparison below still runs, then against the file just written.
    if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
        ASSERT_TRUE(image->writePNG(reference));
    }
    auto expected = Image::fromFile(reference);
    ASSERT_TRUE(expected) << "missing " << reference;
    auto difference = uit::compareImages(*image, **expected);
    EXPECT_TRUE(difference.sizesMatch);
    // A small share may differ, so slight changes in how edges are rasterised do not fail the
    // test, while a missing or moved element should.
    EXPECT_LT(difference.differingFraction, 0.01) << "max channel delta " << difference.maxChannelDelta;
}

} // namespace
