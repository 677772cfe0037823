/*
 * Turns a vector shape into a bitmap by rewriting its paths as a FreeType outline and rendering
 * that with the font manager's standalone rasterizer. The size and offsets are worked out first
 * and are set even when there is no rasterizer, in which case the bitmap stays empty.
 */
#include <kevra/renderer/shape2d_rasterizer.h>

#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/text/freetype_font_manager.h>
#include <kevra/text/freetype_outline.h>

#include <cmath>
#include <vector>

namespace kevra::render {

void Shape2DRasterizer::Rasterize(FreetypeFontManager* manager, const Shape2D& shape, double scale)
{
    m_bitmap.reset();
    FreetypeRasterizer* rasterizer = manager ? manager->GetStandaloneRasterizer() : nullptr;
    Rectangle bounds = shape.GetBounds();
    m_width = scale * bounds.width;
    m_height = scale * bounds.height;
    m_offsetX = scale * bounds.x;
    m_offsetY = -(scale * bounds.y);
    // Rounding up keeps a partly covered last column: a width of 10.2 gives 11 pixels. The result
    // must fit in 16 bits.
    m_imageWidth = static_cast<uint16_t>(std::ceil(m_width));
    m_imageHeight = static_cast<uint16_t>(std::ceil(m_height));
    if (!rasterizer)
        return;

    // Points in 26.6 units from the bounds' corner.
    auto Fixed = [&](const glm::dvec2& p, char tag) {
        // Adding 0.5 before the cast rounds to nearest, which works because points inside the
        // bounds are never negative here. An offset of 0.01 at scale 1 is 0.64 units and becomes
        // 1.
        return FreetypeOutline::Point { static_cast<int>((p.x - bounds.x) * scale * 64 + 0.5),
            static_cast<int>((p.y - bounds.y) * scale * 64 + 0.5), tag };
    };
    FreetypeOutline outline;
    std::vector<FreetypeOutline::Point> contour;
    // The path is taken by value because stepping through it changes it, while the shape is const.
    for (Path2D path : shape.GetPaths()) {
        path.Rewind();
        std::size_t commands = path.GetCommands().size();
        for (std::size_t i = 0; i < commands; ++i) {
            PathCommandType kind;
            int count = 0;
            const glm::dvec2* p = path.Next(&kind, &count);
            switch (kind) {
            case PathCommandType::MoveTo:
                // A MoveTo closes the contour before it, so the first one hands over an empty
                // contour.
                outline.AddContour(contour);
                contour.clear();
                contour.push_back(Fixed(p[0], FT_CURVE_TAG_ON));
                break;
            case PathCommandType::LineTo:
                contour.push_back(Fixed(p[0], FT_CURVE_TAG_ON));
                break;
            case PathCommandType::QuadraticCurveTo:
                contour.push_back(Fixed(p[0], FT_CURVE_TAG_CONIC));
                contour.push_back(Fixed(p[1], FT_CURVE_TAG_ON));
                break;
            case PathCommandType::CubicCurveTo:
                contour.push_back(Fixed(p[0], FT_CURVE_TAG_CUBIC));
                contour.push_back(Fixed(p[1], FT_CURVE_TAG_CUBIC));
                contour.push_back(Fixed(p[2], FT_CURVE_TAG_ON));
                break;
            default: // arcs add no points: glyph outlines have none
                break;
            }
        }
        outline.AddContour(contour);
        contour.clear();
    }
    // Flip the downward y axis up, then lift the outline back into the image.
    outline.SetTransform(0x10000, 0, 0, -0x10000);
    // With an image 10 pixels high the lift is 640 units, so a point at y 64 is flipped to -64 and
    // ends at 576.
    outline.SetOffset(0, static_cast<int>(m_imageHeight) * 64);
    m_bitmap = rasterizer->Rasterize(outline, m_imageWidth, m_imageHeight);
}

} // namespace kevra::render
