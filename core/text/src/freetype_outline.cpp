/*
 * Turns glyphs and hand-built outlines into curves or grey bitmaps. One route loads a glyph from a
 * face, then either walks its outline through four callbacks into a GlyphOutline or renders it in
 * the face's glyph slot. The other collects contours in a FreetypeOutline, with a matrix and an
 * offset, and FreetypeRasterizer draws them into a new buffer that the caller owns.
 */
#include <kevra/text/freetype_outline.h>

#include <kevra/text/character_style_container.h>

#include <climits>
#include <cstring>

namespace kevra {

namespace {

constexpr FT_Int32 OUTLINE_LOAD_FLAGS = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP
    | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_LINEAR_DESIGN | FT_LOAD_NO_AUTOHINT;

struct DecomposeTarget {
    GlyphOutline& outline;
    double scale; // font units to a 24-unit em

    double X(const FT_Vector* v) const { return double(v->x) * scale; }
    // FreeType's y axis points up and the target's points down, hence the sign: in a 1000-unit em,
    // y 500 becomes -12.
    double Y(const FT_Vector* v) const { return -double(v->y) * scale; }
};

} // namespace

int FreetypeOutlineDecomposer::MoveTo(const FT_Vector* to, void* user)
{
    auto& t = *static_cast<DecomposeTarget*>(user);
    t.outline.MoveTo(t.X(to), t.Y(to));
    // Returning 0 tells FreeType to go on; another value would stop the walk and make Decompose
    // return false.
    return 0;
}

int FreetypeOutlineDecomposer::LineTo(const FT_Vector* to, void* user)
{
    auto& t = *static_cast<DecomposeTarget*>(user);
    t.outline.LineTo(t.X(to), t.Y(to));
    return 0;
}

int FreetypeOutlineDecomposer::ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto& t = *static_cast<DecomposeTarget*>(user);
    t.outline.QuadraticCurveTo(t.X(control), t.Y(control), t.X(to), t.Y(to));
    return 0;
}

int FreetypeOutlineDecomposer::CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    auto& t = *static_cast<DecomposeTarget*>(user);
    t.outline.CubicCurveTo(t.X(control1), t.Y(control1), t.X(control2), t.Y(control2), t.X(to), t.Y(to));
    return 0;
}

bool FreetypeOutlineDecomposer::Decompose(FT_Face face, int glyph, GlyphOutline& outline)
{
    if (!face)
        return false;
    FT_Set_Char_Size(face, 0, 0, 0, 0);
    if (FT_Load_Glyph(face, FT_UInt(glyph), OUTLINE_LOAD_FLAGS) != 0)
        return false;
    // units_per_EM is the divisor for the scale below, and it is 0 in a face that does not scale.
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->units_per_EM == 0)
        return false;
    static const FT_Outline_Funcs funcs { MoveTo, LineTo, ConicTo, CubicTo, 0, 0 };
    DecomposeTarget target { outline, CharacterStyleContainer::DEFAULT_FONT_SIZE / double(face->units_per_EM) };
    return FT_Outline_Decompose(&face->glyph->outline, &funcs, &target) == 0;
}

text::Rectangle FreetypeOutlineDecomposer::Rasterize(FT_Face face, int glyph, float size, unsigned char*& bitmap)
{
    bitmap = nullptr;
    if (!face)
        return {};
    // The size goes over in 26.6 fixed point, so 12.5 becomes 800. With no resolution given,
    // FreeType assumes 72 dpi and a point equals a pixel.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64), 0, 0) != 0)
        return {};
    if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING) != 0)
        return {};
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0 || face->glyph->format != FT_GLYPH_FORMAT_BITMAP)
        return {};
    const FT_GlyphSlot slot = face->glyph;
    // The pixels belong to the face's glyph slot: the caller must not free them, and must copy
    // them before the next glyph load on that face.
    bitmap = slot->bitmap.buffer;
    return { float(slot->bitmap_left), float(slot->bitmap_top), float(slot->bitmap.width), float(slot->bitmap.rows) };
}

void FreetypeOutline::SetTransform(int xx, int xy, int yx, int yy)
{
    m_matrix = { xx, xy, yx, yy };
}

void FreetypeOutline::SetOffset(int x, int y)
{
    m_offset = { x, y };
}

void FreetypeOutline::AddContour(const std::vector<Point>& points)
{
    if (points.empty())
        return;
    for (const Point& p : points) {
        m_points.push_back({ p.x, p.y });
        m_tags.push_back(p.tag);
    }
    // FreeType wants the index of each contour's last point: contours of 4 and 3 points store 3
    // and 6. An empty contour has no last point and is skipped above.
    m_contours.push_back(short(m_points.size() - 1));
}

// The result borrows this object's arrays, so it is valid only while the object lives and no
// contour is added.
FT_Outline FreetypeOutline::GetOutline() const
{
    FT_Outline outline {};
    outline.n_points = short(m_points.size());
    outline.n_contours = short(m_contours.size());
    outline.points = m_points.data();
    outline.tags = const_cast<char*>(m_tags.data());
    outline.contours = const_cast<short*>(m_contours.data());
    outline.flags = 0; // non-zero winding
    FT_Outline_Transform(&outline, &m_matrix);
    FT_Outline_Translate(&outline, m_offset.x, m_offset.y);
    return outline;
}

std::unique_ptr<unsigned char[]> FreetypeRasterizer::Rasterize(const FreetypeOutline& outline, int width, int height) const
{
    // FreeType counts points and contours in 16 bits; a larger outline cannot be handed over.
    if (!m_library || width <= 0 || height <= 0 || outline.GetPointCount() > SHRT_MAX)
        return nullptr;
    FT_Outline ftOutline = outline.GetOutline();
    if (FT_Outline_Check(&ftOutline) != 0)
        return nullptr;
    auto buffer = std::make_unique<unsigned char[]>(std::size_t(width) * std::size_t(height));
    // The renderer writes only the spans it covers, so the rest must start at zero. An outline
    // without contours gives an all-zero bitmap.
    std::memset(buffer.get(), 0, std::size_t(width) * std::size_t(height));

    FT_Bitmap target {};
    target.rows = unsigned(height);
    target.width = unsigned(width);
    // A positive pitch puts the top row first, and a pitch equal to the width means no padding
    // between rows.
    target.pitch = width;
    target.buffer = buffer.get();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;

    FT_Raster_Params params {};
    params.target = &target;
    params.source = &ftOutline;
    params.flags = FT_RASTER_FLAG_AA;
    if (FT_Outline_Render(m_library, &ftOutline, &params) != 0)
        return nullptr;
    return buffer;
}

} // namespace kevra
