/*
 * Draws small filled shapes through the rasterizer and checks image sizes, offsets and single
 * pixel values. Most cases build a Shape2D, pass it through the Rasterize helper and read the
 * resulting Bitmap with At, one byte of coverage per pixel, row by row from the top. The size and
 * offset case drives a Shape2DRasterizer itself, because it reuses one object for several shapes
 * and depends on when GetBitmap gives its buffer away.
 */
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape2d_rasterizer.h>
#include <kevra/text/freetype_font_manager.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    int At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// When the rasterizer returns no buffer, the sizes are still filled in but pixels stays empty, so
// At must not be called on such a result. The font manager is static and so shared by the calls,
// while each call gets a new rasterizer.
Bitmap Rasterize(const Shape2D& shape, double scale = 1)
{
    static FreetypeFontManager fonts;
    Shape2DRasterizer rasterizer;
    rasterizer.Rasterize(&fonts, shape, scale);
    Bitmap out { rasterizer.GetImageWidth(), rasterizer.GetImageHeight(), {} };
    std::unique_ptr<unsigned char[]> bitmap = rasterizer.GetBitmap();
    if (bitmap)
        out.pixels.assign(bitmap.get(), bitmap.get() + out.width * out.height);
    return out;
}

// Needs at least one point, since points[0] is read unchecked. Going back to the first point
// closes the contour, and the order of the points sets its winding direction.
void Polygon(Shape2D& shape, const std::vector<glm::dvec2>& points)
{
    shape.MoveTo(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        shape.LineTo(points[i].x, points[i].y);
    shape.LineTo(points[0].x, points[0].y);
}
} // namespace

TEST(Shape2DRasterizer, SizesAndOffsetsFollowTheScaledBounds)
{
    Shape2D shape;
    shape.BeginPath(FillStyle(Color { 1, 1, 1, 1 }));
    shape.DrawRectangle(0, 0, 10.2, 3);
    shape.EndPath();
    FreetypeFontManager fonts;
    Shape2DRasterizer rasterizer;
    // Image sizes round up to whole pixels: 10.2 gives 11 and 20.4 gives 21. GetWidth keeps the
    // unrounded value.
    for (auto [scale, w, h] : { std::tuple { 1.0, 11, 3 }, std::tuple { 2.0, 21, 6 } }) {
        rasterizer.Rasterize(&fonts, shape, scale);
        EXPECT_EQ(rasterizer.GetImageWidth(), w) << scale;
        EXPECT_EQ(rasterizer.GetImageHeight(), h) << scale;
        EXPECT_DOUBLE_EQ(rasterizer.GetWidth(), 10.2 * scale);
    }
    EXPECT_NE(rasterizer.GetBitmap(), nullptr);
    EXPECT_EQ(rasterizer.GetBitmap(), nullptr) << "handed over once";

    Shape2D moved;
    moved.BeginPath(FillStyle(Color { 1, 1, 1, 1 }));
    // The arguments are two corners, not a corner and a size: (2, 3) to (6, 7) is a 4 × 4 image,
    // hence the 16 pixels read below.
    moved.DrawRectangle(2, 3, 6, 7);
    moved.EndPath();
    rasterizer.Rasterize(&fonts, moved, 1);
    EXPECT_EQ(rasterizer.GetOffsetX(), 2);
    // The vertical offset has its sign turned: a top edge at 3 is reported as -3.
    EXPECT_EQ(rasterizer.GetOffsetY(), -3);
    std::unique_ptr<unsigned char[]> bitmap = rasterizer.GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bitmap[static_cast<std::size_t>(i)], 255) << i;

    // Without the font system there is nothing to draw with, but the sizes stand.
    rasterizer.Rasterize(nullptr, moved, 1);
    EXPECT_EQ(rasterizer.GetImageWidth(), 4);
    EXPECT_EQ(rasterizer.GetBitmap(), nullptr);
}

TEST(Shape2DRasterizer, ContoursFillByTheNonZeroRule)
{
    // Two squares drawn the same way overlap: covered once, not cancelled.
    Shape2D overlapping;
    overlapping.BeginPath(FillStyle(Color { 1, 1, 1, 1 }));
    Polygon(overlapping, { { 0, 0 }, { 6, 0 }, { 6, 6 }, { 0, 6 } });
    Polygon(overlapping, { { 3, 3 }, { 9, 3 }, { 9, 9 }, { 3, 9 } });
    overlapping.EndPath();
    Bitmap both = Rasterize(overlapping);
    ASSERT_EQ(both.width, 9);
    // Pixel (4, 4) lies in both squares and has winding 2; an even-odd rule would leave it at 0.
    EXPECT_EQ(both.At(4, 4), 255);
    EXPECT_EQ(both.At(1, 1), 255);
    EXPECT_EQ(both.At(7, 1), 0);

    // A square inside, drawn the other way, is a hole; rows run from the top down.
    Shape2D ring;
    ring.BeginPath(FillStyle(Color { 1, 1, 1, 1 }));
    Polygon(ring, { { 0, 0 }, { 8, 0 }, { 8, 8 }, { 0, 8 } });
    // Goes down the left side first, against the outer square's direction, so the winding inside
    // is 1 - 1 = 0.
    Polygon(ring, { { 2, 2 }, { 2, 6 }, { 6, 6 }, { 6, 2 } });
    Polygon(ring, { { 0, 10 }, { 8, 10 }, { 8, 12 }, { 0, 12 } }); // a bar at the bottom
    ring.EndPath();
    Bitmap holed = Rasterize(ring);
    ASSERT_EQ(holed.height, 12);
    EXPECT_EQ(holed.At(1, 1), 255);
    EXPECT_EQ(holed.At(4, 4), 0);
    // Row 11 falls in the bar from 10 to 12 and row 9 in the gap between 8 and 10. An image stored
    // bottom up would swap such rows.
    EXPECT_EQ(holed.At(4, 11), 255);
    EXPECT_EQ(holed.At(4, 9), 0);
}

TEST(Shape2DRasterizer, ArcsAddNoPoints)
{
    auto Outline = [](bool arc) {
        Shape2D shape;
        shape.BeginPath(FillStyle(Color { 1, 1, 1, 1 }));
        shape.MoveTo(0, 0);
        shape.LineTo(8, 0);
        if (arc)
            shape.ArcTo(8, 4, 90); // a quarter turn about (8, 4) from (8, 0), ending at (12, 4)
        shape.LineTo(8, 8);
        shape.LineTo(0, 8);
        shape.LineTo(12, 8); // widens the bounds as the arc would
        shape.LineTo(0, 8);
        shape.LineTo(0, 0);
        shape.EndPath();
        return Rasterize(shape);
    };
    Bitmap withArc = Outline(true);
    Bitmap without = Outline(false);
    ASSERT_EQ(withArc.width, without.width);
    EXPECT_EQ(withArc.pixels, without.pixels) << "straight on from (8, 0) to (8, 8)";
    // Pixel (10, 4) would be covered if the arc's end (12, 4) were joined to (8, 8), but the
    // filled edge stays at x = 8.
    EXPECT_EQ(withArc.At(10, 4), 0);
}
