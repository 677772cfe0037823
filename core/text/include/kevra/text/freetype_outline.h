#pragma once

#include <kevra/text/font_manager.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>
#include <vector>

namespace kevra {

// Glyph outlines and glyph bitmaps of a FreeType face.
class FreetypeOutlineDecomposer final {
public:
    // The glyph in font units, unhinted, handed on in a 24-unit em with y down.
    static bool Decompose(FT_Face face, int glyph, GlyphOutline& outline);
    // Renders the glyph at `size` pixels; `bitmap` then points at FreeType's own coverage
    // buffer, valid until the face loads another glyph. The result is (left, top, width, rows).
    static text::Rectangle Rasterize(FT_Face face, int glyph, float size, unsigned char*& bitmap);

    static int MoveTo(const FT_Vector* to, void* user);
    static int LineTo(const FT_Vector* to, void* user);
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user);
    static int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user);

    FreetypeOutlineDecomposer() = delete;
};

// An outline in FreeType's fixed-point form, built point by point for one rasterisation:
// taking the outline applies the transform and then the offset to the stored points.
class FreetypeOutline final {
public:
    struct Point {
        int x;
        int y;
        char tag; // FT_CURVE_TAG_ON, _CONIC or _CUBIC
    };

    // 16.16 fixed-point matrix.
    void SetTransform(int xx, int xy, int yx, int yy);
    // 26.6 units.
    void SetOffset(int x, int y);
    // An empty list adds nothing, not even a contour.
    void AddContour(const std::vector<Point>& points);
    FT_Outline GetOutline() const;
    std::size_t GetPointCount() const { return m_points.size(); }

private:
    mutable std::vector<FT_Vector> m_points;
    std::vector<char> m_tags;
    std::vector<short> m_contours;
    FT_Matrix m_matrix { 0x10000, 0, 0, 0x10000 };
    FT_Vector m_offset { 0, 0 };
};

// Renders outlines with a library it does not own.
class FreetypeRasterizer final {
public:
    explicit FreetypeRasterizer(FT_Library library) : m_library(library) {}
    // An 8-bit coverage buffer of width × height (rows of `width` bytes), or none when the
    // outline is invalid or cannot be rendered.
    std::unique_ptr<unsigned char[]> Rasterize(const FreetypeOutline& outline, int width, int height) const;

private:
    FT_Library m_library;
};

} // namespace kevra
