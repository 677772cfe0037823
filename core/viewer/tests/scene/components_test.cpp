/*
 * Checks that the scene's components take the right values from document objects and their
 * calculated styles. The fixture loads one document per test; the tests look an object up by its
 * id, build a component from it and compare the component's fields. Components that know an extent
 * also report local bounds, and those come out centred on the origin wherever the object sits in
 * the world.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/components.h>

#include <gtest/gtest.h>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::LoadFixture;
using kevra::viewer::testing::ObjectById;

namespace {

// Object returns a reference to an object held by the loaded document, so it is valid only while
// the fixture lives. StyleOf resolves the object's style against the styles of that same document,
// which is why both take just an id.
class Components : public ::testing::Test {
protected:
    template <class T>
    const T& Object(const std::string& id) { return ObjectById<T>(document->GetTinyKevra(), id); }
    template <class T>
    tinykdom2::CalculatedStyleBlock StyleOf(const std::string& id) { return Object<T>(id).GetCalculatedStyleBlock(document->GetKevraStyles()); }

    std::unique_ptr<Document> document = LoadFixture("objects.xml");
};

TEST_F(Components, TextBackgroundPaddingFollowsTheDeprecatedFlag)
{
    tinykdom2::CalculatedStyleBlock style = StyleOf<tinykdom2::ZText>("t-pad");
    // With the flags set, the horizontal and vertical paddings are read on their own, as 2 and 3.
    // Without them the single padding of 5 is used for both directions, and the separate values
    // are ignored.
    HasFontComponent deprecated(style, ZComponentFlags { true, true, true });
    EXPECT_DOUBLE_EQ(deprecated.backgroundPadding, 5);
    EXPECT_DOUBLE_EQ(deprecated.backgroundPaddingHorizontal, 2);
    EXPECT_DOUBLE_EQ(deprecated.backgroundPaddingVertical, 3);
    HasFontComponent current(style, ZComponentFlags {});
    EXPECT_DOUBLE_EQ(current.backgroundPaddingHorizontal, 5);
    EXPECT_DOUBLE_EQ(current.backgroundPaddingVertical, 5);

    EXPECT_TRUE(current.displayBackground);
    // Opacity is kept apart from the colour: the alpha field holds 0.5 while the colour's own
    // alpha stays at 1.
    EXPECT_DOUBLE_EQ(current.backgroundAlpha, 0.5);
    EXPECT_EQ(current.backgroundColor, (Color { 1.0f, 0.0f, 128.0f / 255.0f, 1.0f }));
    EXPECT_EQ(current.fontClass, "title");
}

TEST_F(Components, ShapeStylesAndBounds)
{
    tinykdom2::CalculatedStyleBlock style = StyleOf<tinykdom2::ZRectangleFrame>("rect");
    HasFillComponent fill(style);
    EXPECT_EQ(fill.fillType, FILL_RADIAL_GRADIENT);
    EXPECT_DOUBLE_EQ(fill.gradEndAlpha, 0.25);
    EXPECT_EQ(fill.gradStartColor, (Color { 17 / 255.0f, 34 / 255.0f, 51 / 255.0f, 1.0f }));
    HasBorderComponent border(style, ZComponentFlags {});
    EXPECT_DOUBLE_EQ(border.borderThickness, 4);
    EXPECT_EQ(border.borderColor, (Color { 0, 1, 0, 1 }));
    EXPECT_DOUBLE_EQ(HasPaddingComponent(style).padding, 7);

    const auto& rect = Object<tinykdom2::ZRectangleFrame>("rect");
    // The object's position of (10, -20) does not enter here; a box 300 wide simply runs from -150
    // to 150.
    EXPECT_EQ(RectangularComponent(rect).CalcBounds(), Rectangle(-150, -50, 300, 100));
    EXPECT_EQ(CircularComponent(Object<tinykdom2::ZCircle>("circle")).CalcBounds(), Rectangle(-10, -10, 20, 20));

    TransformedComponent transformed(rect);
    EXPECT_EQ(transformed.transform, Transform2D(10, -20, 3, 0.5));
    // The flag starts out set, so a new object counts as moved before anyone calls SetTransform.
    // It stays set until the code that handled the change clears it, as the next line does by
    // hand.
    EXPECT_TRUE(transformed.transformChanged);
    transformed.transformChanged = false;
    transformed.SetTransform(Transform2D(1, 1, 1, 0));
    EXPECT_TRUE(transformed.transformChanged);
    EXPECT_EQ(transformed.transform, Transform2D(1, 1, 1, 0));
}

TEST_F(Components, LinesAndPoints)
{
    const auto& arrow = Object<tinykdom2::ZArrow>("arrow");
    CurvedLineWithThicknessComponent line(arrow, StyleOf<tinykdom2::ZArrow>("arrow"));
    EXPECT_DOUBLE_EQ(line.startEndDistance, 120);
    EXPECT_DOUBLE_EQ(line.arcHeight, 8);
    EXPECT_TRUE(ConnectorComponent(arrow).degenerateInvisible);

    HasPointsComponent points(Object<tinykdom2::ZMarker>("marker"));
    // The repeated last point is kept. Dropping duplicates would change the number of points the
    // document gave.
    EXPECT_EQ(points.points, (std::vector<glm::dvec2> { { 0, 0 }, { 5, 7 }, { 5, 7 } }));
}

TEST_F(Components, VideoTypesMatchExactly)
{
    // The first two ids differ only in the case of their letters and still give different types. A
    // type that is not recognised becomes Other instead of failing.
    const std::vector<std::pair<const char*, VideoType>> table {
        { "v-youtube", VideoType::YouTube },
        { "v-YouTube", VideoType::Other },
        { "v-vimeo", VideoType::Vimeo },
        { "v-video", VideoType::Local },
        { "v-empty", VideoType::Other },
    };
    for (auto [id, type] : table)
        EXPECT_EQ(HasVideoTypeComponent(Object<tinykdom2::ZVideo>(id)).videoType, type) << id;
}

TEST_F(Components, ImagePartsAndTheirBounds)
{
    const auto& image = Object<tinykdom2::ZImage>("img");
    ImageComponent component(image);
    EXPECT_TRUE(component.isFlipped);
    ASSERT_TRUE(component.mask);
    // The mask keeps its own offset of (10, 20), but the bounds below stay centred on the origin
    // and do not take that offset over.
    EXPECT_EQ(*component.mask, Rectangle(10, 20, 50, 40));
    EXPECT_EQ(component.CalcBounds(), Rectangle(-50, -60, 100, 120));

    PdfComponent pdf(Object<tinykdom2::ZPdf>("pdf"));
    EXPECT_EQ(pdf.CalcBounds(), Rectangle(-50, -60, 100, 120));
    EXPECT_TRUE(pdf.transparent);
    // These values are stored for later use and do not shift the bounds, which are the same as the
    // image's.
    EXPECT_DOUBLE_EQ(pdf.pdfBoundsLeft, 1.5);
    EXPECT_DOUBLE_EQ(pdf.pdfBoundsTop, 2.5);
    EXPECT_EQ(pdf.pageNumber, 4);

    SwfGraphicsComponent swf(Object<tinykdom2::ZSwfGraphics>("swf-both"));
    EXPECT_EQ(swf.CalcBounds(), Rectangle(-25, -20, 50, 40));
    // Comparing with a filled optional checks both that the origin is present and what it holds.
    // Like the mask, it leaves the bounds centred.
    EXPECT_EQ(swf.swfBoundsOrigin, std::make_optional(std::make_pair(-4.0, 6.0)));
    // The origin needs both of its members; without a mask the scale counts.
    SwfGraphicsComponent leftOnly(Object<tinykdom2::ZSwfGraphics>("swf-left"));
    EXPECT_FALSE(leftOnly.swfBoundsOrigin);
    EXPECT_EQ(leftOnly.CalcBounds(), Rectangle(-200, -150, 400, 300));
}

TEST_F(Components, MediaAssetsKeepWhatTheDocumentGives)
{
    MediaAssetComponent asset(Object<tinykdom2::ZImage>("img"));
    EXPECT_EQ(asset.GetAssetSourceFilename(), "photo.jpg");
    EXPECT_EQ(asset.GetOnlineAssetId(), "img-online");
    EXPECT_EQ(asset.GetOfflineAssetId(), "");
    EXPECT_EQ(asset.GetOnlineAssetUrl(), "https://media.example/photo.jpg");
    // The casts select the comparison of the MediaAsset base, so only the asset data counts. The
    // constructor takes source filename, online id, offline id and online URL in that order; as
    // they are all strings, swapped arguments would still compile.
    EXPECT_EQ(static_cast<const MediaAsset&>(MediaAssetComponent("photo.jpg", "img-online", "", "https://media.example/photo.jpg")),
        static_cast<const MediaAsset&>(asset));
}

TEST_F(Components, TextComponentConvertsTheRichText)
{
    // The rich text is converted while the component is constructed, so the paragraphs can be read
    // at once.
    HasTextComponent text(Object<tinykdom2::ZText>("t-rich"));
    EXPECT_EQ(text.text.GetParagraphCount(), 3u);
    EXPECT_EQ(text.text.GetParagraphAt(0).GetLength(), 11u);
}

} // namespace
