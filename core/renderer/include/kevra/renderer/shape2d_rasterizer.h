#pragma once

#include <cstdint>
#include <memory>

namespace kevra {
class FreetypeFontManager;
}

namespace kevra::render {

class Shape2D;

// The filled area of a vector shape as an 8-bit coverage bitmap, drawn by the font system's
// stand-alone rasteriser; glyph atlases take glyph shapes from here. Every path is filled
// as a closed contour with the non-zero rule; strokes are not drawn.
class Shape2DRasterizer final {
public:
    Shape2DRasterizer() = default;

    // Replaces any earlier bitmap; without a rasteriser, or when FreeType refuses the
    // outline, there is none, while sizes and offsets still describe the shape.
    void Rasterize(FreetypeFontManager* manager, const Shape2D& shape, double scale);
    // Hands the bitmap over: rows of GetImageWidth() bytes from the top of the shape down.
    std::unique_ptr<unsigned char[]> GetBitmap() { return std::move(m_bitmap); }

    double GetWidth() const { return m_width; }
    double GetHeight() const { return m_height; }
    // The left edge of the bounds and the top edge negated, both scaled.
    double GetOffsetX() const { return m_offsetX; }
    double GetOffsetY() const { return m_offsetY; }
    uint16_t GetImageWidth() const { return m_imageWidth; }
    uint16_t GetImageHeight() const { return m_imageHeight; }

private:
    std::unique_ptr<unsigned char[]> m_bitmap;
    double m_offsetX = 0;
    double m_offsetY = 0;
    double m_width = 0;
    double m_height = 0;
    uint16_t m_imageWidth = 0;
    uint16_t m_imageHeight = 0;
};

} // namespace kevra::render
