/*
 * Tests image effects, attributed text helpers and a table data source backed by an array. The
 * image tests share a fixture that resets the UI, and those that depend on the backing scale then
 * install a headless backend of their own. They draw small images with known colours and read
 * single pixels back, or compare whole images. The text tests probe attributes at indexes inside
 * and outside a range, and the table test follows items from the source through a delegate to the
 * labels shown.
 */
#include <app/foundation/ui/array_table_data_source.h>
#include <app/foundation/ui/attributed_text.h>
#include <app/foundation/ui/image_effects.h>
#include <app/foundation/ui/palette.h>

#include <testing/foundation/log_capture.h>

#include <platform/ui/backend.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/testing.h>
#include <platform/ui/text_field.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace platform::ui;
using platform::foundation::URL;

namespace {

using Pixel = Image::Pixel;

class ImageEffects : public ::testing::Test {
protected:
    void SetUp() override { platform::ui::testing::resetUI(); }
};

// A filled rectangle of one colour on a transparent image of scale 1.
std::shared_ptr<Image> imageWithRect(Size size, const Rect& filled, const Color& color)
{
    // At scale 1 a point is a pixel, so the coordinates drawn here can be used directly when
    // pixels are read back.
    return Image::drawn(size, false, [&](GraphicsContext& context, const Rect&) {
        color.setFill();
        context.fillRect(filled);
    }, 1);
}

// The coordinates only label a failure. Channels are promoted to int before the subtraction, so an
// actual value below the expected one gives a negative difference instead of wrapping.
void expectNear(const Pixel& actual, const Pixel& expected, int tolerance, int x, int y)
{
    EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << x << "," << y;
    EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << x << "," << y;
    EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << x << "," << y;
    EXPECT_LE(std::abs(actual.a - expected.a), tolerance) << x << "," << y;
}

TEST_F(ImageEffects, SquareIconCentresWideAndLeftAlignsTall)
{
    // The last value is the backing scale; at 1 the sizes in points and pixels agree.
    useHeadlessBackend({ { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 1.0 });
    auto wide = imageWithRect({ 20, 10 }, { 0, 0, 20, 10 }, Color::black());
    auto square = qv_squareIconByCroppingImage(wide);
    // The longer edge sets the side, so a 20 by 10 source leaves (20 - 10) / 2 = 5 empty rows
    // above and below. Rows 2 and 17 fall in those bands and row 10 in the source.
    EXPECT_EQ(square->size(), (Size { 20, 20 }));
    // Rows from the top: transparent, then the source between y 5 and 15.
    EXPECT_EQ(square->pixelAt(10, 2).a, 0);
    EXPECT_EQ(square->pixelAt(10, 10).a, 255);
    EXPECT_EQ(square->pixelAt(10, 17).a, 0);

    auto tall = imageWithRect({ 10, 20 }, { 0, 0, 10, 20 }, Color::black());
    square = qv_squareIconByCroppingImage(tall);
    EXPECT_EQ(square->size(), (Size { 20, 20 }));
    // The source covers columns 0 to 9 over the full height, so x 5 is opaque near the top and in
    // the last row, and x 15 is empty.
    EXPECT_EQ(square->pixelAt(5, 1).a, 255);
    EXPECT_EQ(square->pixelAt(5, 19).a, 255);
    EXPECT_EQ(square->pixelAt(15, 10).a, 0);
}

TEST_F(ImageEffects, InvalidImageIsLoggedAndReturned)
{
    LeveledLogCapture log;
    auto empty = Image::create({ 0, 0 }, 1);
    // Compares pointers: the very object passed in has to come back, not an empty copy.
    EXPECT_EQ(qv_squareIconByCroppingImage(empty), empty);
    EXPECT_EQ(qv_squareIconByCroppingImage(nullptr), nullptr);
    auto lines = log.lines();
    // Stops the test on a wrong count, because the checks below index into the vector.
    ASSERT_EQ(lines.size(), 2u);
    // Only the start and the ending are checked for a real image, as the text between them
    // describes the object. The null case below has a fixed text and is compared whole.
    EXPECT_EQ(lines[0].text.rfind("Image is ", 0), 0u);
    EXPECT_NE(lines[0].text.find(" invaliad"), std::string::npos);
    EXPECT_EQ(lines[0].flag, QVLogFlagError) << "an error of the logging framework";
    EXPECT_EQ(lines[1].text, "Image is (null) invaliad");
}

TEST_F(ImageEffects, TintRecoloursTheShapeAndKeepsAlpha)
{
    // A black template icon: an opaque square, a half-covered strip, the rest transparent.
    auto icon = Image::drawn({ 8, 8 }, true, [](GraphicsContext& context, const Rect&) {
        // Black has no colour of its own, so any red, green or blue in the result must come from
        // the tint.
        Color::black().setFill();
        context.fillRect({ 0, 0, 4, 4 });
        Color::black().withAlpha(0.5).setFill();
        context.fillRect({ 4, 0, 2, 8 });
    }, 1);
    auto tinted = qv_imageTintedWithColor(*icon, qv_colorWithHexRGB(0x3181FF));
    ASSERT_EQ(tinted->pixelWidth(), 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            auto source = icon->pixelAt(x, y);
            auto pixel = tinted->pixelAt(x, y);
            EXPECT_EQ(pixel.a, source.a) << x << "," << y;
            // Colour means nothing at alpha 0, so only covered pixels are compared. The tolerance
            // of 2 leaves room for rounding, which weighs more at half coverage.
            if (source.a > 0)
                expectNear(pixel, { 0x31, 0x81, 0xFF, source.a }, 2, x, y);
        }
    }
    // Without a colour the caller still gets a new image, equal to the source in every pixel.
    auto untouched = qv_imageTintedWithColor(*icon, std::nullopt);
    EXPECT_NE(untouched, icon);
    EXPECT_EQ(platform::ui::testing::compareImages(*untouched, *icon, 0).differingFraction, 0.0);
}

TEST_F(ImageEffects, BlurOutputShrinksByTheBackingScale)
{
    useHeadlessBackend({ { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2.0 });
    auto image = Image::create({ 100, 80 }, 1);
    // The size in points is divided by the backing scale of 2: 100 by 80 becomes 50 by 40.
    EXPECT_EQ(qv_blurredImageWithRadius(*image, 3)->size(), (Size { 50, 40 }));
}

// A thumbnail kept at fewer pixels than points is blurred at those pixels and stays at them.
TEST_F(ImageEffects, BlurKeepsTheImagesPixels)
{
    struct Case {
        double backing;
        double imageScale;
        int pixels;
    };
    // The pixel width follows the image's own scale, 712 * 0.5 = 356 or 712 * 1 = 712, whatever
    // the backing scale. The backing scale only changes the size in points, as the second case
    // shows with 356 points at 712 pixels.
    for (const auto& c : { Case { 1.0, 0.5, 356 }, Case { 2.0, 1.0, 712 }, Case { 1.0, 1.0, 712 } }) {
        // Packs both scales into one number to tell the cases apart in a failure: 10.5, 21 and 11.
        SCOPED_TRACE(c.backing * 10 + c.imageScale);
        useHeadlessBackend({ { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, c.backing });
        auto image = Image::create({ 712, 404 }, c.imageScale);
        auto blurred = qv_darkenBlurredImageWithRadius(*image, 3);
        EXPECT_EQ(blurred->size(), (Size { 712 / c.backing, 404 / c.backing }));
        EXPECT_EQ(blurred->pixelWidth(), c.pixels);
    }
}

TEST_F(ImageEffects, BlurSoftensAnEdgeAndTheVeilDarkensEveryPixel)
{
    useHeadlessBackend({ { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 1.0 });
    // Left half white, right half blue, all opaque.
    auto image = Image::drawn({ 16, 8 }, true, [](GraphicsContext& context, const Rect&) {
        Color::white().setFill();
        context.fillRect({ 0, 0, 8, 8 });
        Color::fromHex(0x0000FF).setFill();
        context.fillRect({ 8, 0, 8, 8 });
    }, 1);
    auto plain = qv_blurredImageWithRadius(*image, 2);
    auto dark = qv_darkenBlurredImageWithRadius(*image, 2);
    ASSERT_EQ(plain->pixelWidth(), 16);
    ASSERT_EQ(dark->pixelWidth(), 16);
    // The edge is graded: red falls from white towards blue across it.
    EXPECT_GT(plain->pixelAt(7, 4).r, plain->pixelAt(8, 4).r);
    // A hard edge would leave exactly 255 on the left and 0 on the right, so these strict bounds
    // show that each side has taken in some of the other.
    EXPECT_LT(plain->pixelAt(7, 4).r, 255);
    EXPECT_GT(plain->pixelAt(8, 4).r, 0);
    // Black at 0.8 over each blurred pixel leaves a fifth of its colour.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            auto p = plain->pixelAt(x, y);
            double a = p.a / 255.0;
            // Source-over blending of black at 0.8: the veil's alpha plus what shows through it.
            // An opaque pixel gives 0.8 + 0.2 = 1.
            double outA = 0.8 + a * 0.2;
            // Black adds no colour, so only the lower pixel's share remains, divided by the
            // result's alpha because the channels are not premultiplied. For an opaque pixel 255
            // becomes 51.
            auto channel = [&](int c) { return static_cast<std::uint8_t>(std::lround(c * a * 0.2 / outA)); };
            expectNear(dark->pixelAt(x, y), Pixel { channel(p.r), channel(p.g), channel(p.b), static_cast<std::uint8_t>(std::lround(outA * 255)) },
                2, x, y);
        }
    }
}

TEST_F(ImageEffects, PNGCompatibleImageKeepsPixelsAndSize)
{
    auto image = imageWithRect({ 6, 4 }, { 0, 0, 3, 4 }, Color::redColor());
    // Makes the size in points differ from the 6 by 4 pixels drawn, so a conversion that took one
    // for the other would fail the size check.
    image->setSize({ 3, 2 });
    auto single = qv_pngCompatibleImage(*image);
    EXPECT_NE(single, image);
    EXPECT_EQ(single->size(), (Size { 3, 2 }));
    EXPECT_EQ(platform::ui::testing::compareImages(*single, *image, 0).differingFraction, 0.0);
}

URL link()
{
    return URL::parse("https://kevra.test/help").value();
}

TEST(AttributedText, HyperlinkCarriesItsFourAttributes)
{
    auto font = Font::systemFont(12);
    auto linked = hyperlinkFromStringWithURLFontWithColor("Help", link(), font, Color::blueColor());
    // All four attributes cover the same characters, so the text must not be split into several
    // runs.
    ASSERT_EQ(linked.runs().size(), 1u);
    auto attributes = linked.runs()[0].attributes;
    EXPECT_EQ(linked.runs()[0].range, (Range { 0, 4 }));
    EXPECT_EQ(attributes.link, "https://kevra.test/help");
    EXPECT_EQ(attributes.foregroundColor, Color::blueColor());
    EXPECT_EQ(attributes.font, font);
    EXPECT_EQ(attributes.underlineStyle, UnderlineStyle::Single);

    // A range is a start and a length: { 9, 4 } covers indexes 9 to 12, the final word, and leaves
    // index 0 without a link.
    auto partial = hyperlinkFromStringToRangeWithURLFontWithColor("Read the help", { 9, 4 }, link(), font, Color::blueColor());
    EXPECT_FALSE(partial.attributesAt(0).link.has_value());
    EXPECT_EQ(partial.attributesAt(9).link, "https://kevra.test/help");
}

TEST(AttributedText, AddingALinkKeepsOtherAttributes)
{
    TextAttributes bold;
    bold.font = Font::boldSystemFont(13);
    AttributedString text("abcdefgh", bold);
    // The range covers indexes 2 to 5, so index 3 takes the new font while 0 and 7, on either
    // side, stay bold.
    auto linked = addHyperlinkAttributesToAttributedStringToRangeWithURLFontWithColor(text, { 2, 4 }, link(), Font::systemFont(13),
        Color::blueColor());
    EXPECT_EQ(linked.attributesAt(0).font, Font::boldSystemFont(13));
    EXPECT_EQ(linked.attributesAt(7).font, Font::boldSystemFont(13));
    EXPECT_EQ(linked.attributesAt(3).font, Font::systemFont(13));
    EXPECT_EQ(linked.attributesAt(3).link, "https://kevra.test/help");
    EXPECT_FALSE(text.attributesAt(3).link.has_value()); // the source is left alone
}

TEST(AttributedText, OneAttributeConveniences)
{
    AttributedString text("Kevra");
    EXPECT_EQ(withFont(text, Font::systemFont(20)).attributesAt(4).font, Font::systemFont(20));
    EXPECT_EQ(withColor(text, Color::redColor()).attributesAt(0).foregroundColor, Color::redColor());
    // Covers indexes 1 and 2, so the checks look just before the range and at its last character.
    auto partly = withColorRange(text, Color::redColor(), { 1, 2 });
    EXPECT_FALSE(partly.attributesAt(0).foregroundColor.has_value());
    EXPECT_EQ(partly.attributesAt(2).foregroundColor, Color::redColor());
    EXPECT_EQ(underlinedWithRange(text, UnderlineStyle::Double, { 0, 5 }).attributesAt(2).underlineStyle, UnderlineStyle::Double);

    auto bare = withLinkUnderlineColorRange(text, link(), std::nullopt, { 0, 5 });
    TextAttributes onlyLink;
    onlyLink.link = "https://kevra.test/help";
    // Compares the whole attribute set, so an underline style or colour added without being asked
    // for would fail here.
    EXPECT_EQ(bare.attributesAt(0), onlyLink);
    auto coloured = withLinkUnderlineColorRange(text, link(), Color::gray(), { 0, 5 });
    EXPECT_EQ(coloured.attributesAt(0).underlineColor, Color::gray());
    // A colour alone does not switch the underline on; the style stays None.
    EXPECT_EQ(coloured.attributesAt(0).underlineStyle, UnderlineStyle::None);

    EXPECT_TRUE(withFont(AttributedString(), Font::systemFont(12)).empty());
    EXPECT_EQ(withFont(text, Font::systemFont(20)).string(), "Kevra");
    // The helpers return new strings, so the source still has no font after all the calls above.
    EXPECT_FALSE(text.attributesAt(0).font.has_value());
}

// An owner's delegate: one label per item, the item's text read back from the data source.
class ItemLabels final : public TableViewDelegate {
public:
    explicit ItemLabels(std::shared_ptr<QVTableViewDataSource> source) : m_source(std::move(source)) {}
    std::shared_ptr<View> tableViewViewForTableColumnRow(TableView&, TableColumn*, long row) override
    {
        // any_cast needs the exact type, which is why the test wraps its items in std::string; a
        // bare literal would be stored as const char* and throw. A row outside the items makes
        // at() throw as well.
        auto label = TextField::labelWithString(std::any_cast<std::string>(m_source->items().at(static_cast<std::size_t>(row))));
        return label;
    }

private:
    std::shared_ptr<QVTableViewDataSource> m_source;
};

TEST(ArrayTableDataSource, ATableShowsTheItemsAtTheTimeOfSetting)
{
    // This test has no fixture, so it resets the UI itself.
    platform::ui::testing::resetUI();
    auto source = std::make_shared<QVTableViewDataSource>();
    auto labels = std::make_shared<ItemLabels>(source);
    auto table = TableView::create({ 0, 0, 200, 100 });
    table->addTableColumn(TableColumn::create("name", 200));
    table->setDataSource(source);
    table->setDelegate(labels);
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 0) << "no items, no rows";

    std::vector<std::any> items { std::string("one"), std::string("two"), std::string("three") };
    source->setItems(items);
    // Added after setItems, so a fourth row would show that the source follows the caller's vector
    // instead of the items it was given.
    items.push_back(std::string("four"));
    table->reloadData();
    ASSERT_EQ(table->numberOfRows(), 3);
    // The arguments are column, then row, both counted from 0, so this is the label of the second
    // item.
    auto second = std::dynamic_pointer_cast<TextField>(table->viewAtColumnRow(0, 1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stringValue(), "two");

    source->setItems({});
    EXPECT_EQ(table->numberOfRows(), 3) << "the rows change when the owner reloads";
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(), 0);
}

} // namespace
