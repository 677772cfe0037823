/*
 * Connects HarfBuzz to a FreeType face, so that shaping reads characters, advances and extents
 * from the face that is also used for drawing. HarfBuzz fetches whole font tables through
 * FTGetReferenceTable and asks about glyphs through the callbacks gathered in FontFuncs. Most
 * glyph answers come from an FTFaceCache that each HarfbuzzFont creates and hands to its HarfBuzz
 * font. The cache fills itself as glyphs are asked for and changes on lookups, so even queries
 * need exclusive use of the font.
 */
#include <kevra/text/harfbuzz_font.h>

#include <kevra/foundation/log.h>

#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <cstdlib>
#include <vector>

namespace kevra {

namespace {

// Advances, vertical origin and extents of each glyph, read from FreeType once per face.
struct FTFaceCache {
    struct Entry {
        int loaded = 0;
        int32_t hAdvance = 0;
        int32_t vAdvance = 0;
        int32_t vOriginX = 0;
        int32_t vOriginY = 0;
        hb_glyph_extents_t extents {};
    };

    FT_Face face;
    std::vector<Entry> entries;
    // Recent character-to-glyph answers, direct-mapped by the code point's low bits.
    struct CharEntry {
        hb_codepoint_t unicode = ~hb_codepoint_t(0);
        hb_codepoint_t glyph = 0;
    };
    CharEntry chars[256];

    explicit FTFaceCache(FT_Face f) : face(f), entries(256) {}

    // U+0041 and U+0141 share slot 0x41 and evict each other. That costs a lookup but never gives
    // a wrong glyph, because the full code point is compared. A character the face lacks is
    // remembered too, as glyph 0.
    hb_codepoint_t CharIndex(hb_codepoint_t unicode)
    {
        CharEntry& entry = chars[unicode & 0xFF];
        if (entry.unicode != unicode)
            entry = { unicode, FT_Get_Char_Index(face, unicode) };
        return entry.glyph;
    }

    // Fills the entry on first use, in font units. Only the sign of the font's scale is applied,
    // and it is not looked at again, so it must be settled before the first query. The reference
    // points into a vector that a later call may grow, so callers take what they need at once.
    const Entry& Get(hb_font_t* font, hb_codepoint_t glyph)
    {
        if (glyph >= entries.size())
            entries.resize(std::size_t(glyph) + 1);
        Entry& entry = entries[glyph];
        if (entry.loaded)
            return entry;
        entry.loaded = 1; // a glyph that cannot load is reported once
        int sx = 0;
        int sy = 0;
        hb_font_get_scale(font, &sx, &sy);

        FT_Fixed advance = 0;
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0)
            advance = 0;
        entry.hAdvance = int32_t(sx < 0 ? -advance : advance);
        advance = 0;
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_VERTICAL_LAYOUT, &advance) != 0)
            advance = 0;
        // FreeType counts a vertical advance downwards as positive while HarfBuzz's y axis points
        // up: 1000 becomes -1000 under a positive scale.
        entry.vAdvance = int32_t(sy < 0 ? advance : -advance);

        FT_Set_Char_Size(face, 0, 0, 0, 0);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) {
            LogError("FTFaceCache::Load: cannot load glyph %d", int(glyph));
            // The advances read above are kept; origin and extents stay 0.
            return entry;
        }
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        const int xs = sx < 0 ? -1 : 1;
        const int ys = sy < 0 ? -1 : 1;
        // This is the vertical origin relative to the horizontal one: horizontal bearings 50 and
        // 700 with vertical bearings -250 and 100 give (300, 800).
        entry.vOriginX = int32_t(xs * (m.horiBearingX - m.vertBearingX));
        entry.vOriginY = int32_t(ys * (m.horiBearingY + m.vertBearingY));
        entry.extents.x_bearing = hb_position_t(xs * m.horiBearingX);
        entry.extents.y_bearing = hb_position_t(ys * m.horiBearingY);
        entry.extents.width = hb_position_t(xs * m.width);
        // HarfBuzz measures the height from the top bearing with y up, so a glyph 700 units high
        // gets -700.
        entry.extents.height = hb_position_t(ys * -m.height);
        return entry;
    }
};

FTFaceCache& CacheOf(void* fontData)
{
    return *static_cast<FTFaceCache*>(fontData);
}

hb_bool_t FTGetNominalGlyph(hb_font_t*, void* fontData, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*)
{
    *glyph = CacheOf(fontData).CharIndex(unicode);
    return *glyph != 0;
}

// The whole run at once: HarfBuzz otherwise calls the one-glyph function through its
// dispatch for every character. It stops at the first character the face lacks, as
// HarfBuzz's own loop over the one-glyph function does, and that one's glyph is 0 as there.
unsigned FTGetNominalGlyphs(hb_font_t*, void* fontData, unsigned count, const hb_codepoint_t* firstUnicode, unsigned unicodeStride,
    hb_codepoint_t* firstGlyph, unsigned glyphStride, void*)
{
    FTFaceCache& cache = CacheOf(fontData);
    const char* unicode = reinterpret_cast<const char*>(firstUnicode);
    char* glyph = reinterpret_cast<char*>(firstGlyph);
    // The strides are in bytes, because HarfBuzz passes fields that lie inside larger records;
    // hence the char pointers.
    for (unsigned i = 0; i < count; ++i, unicode += unicodeStride, glyph += glyphStride) {
        const hb_codepoint_t found = cache.CharIndex(*reinterpret_cast<const hb_codepoint_t*>(unicode));
        *reinterpret_cast<hb_codepoint_t*>(glyph) = found;
        if (found == 0)
            return i;
    }
    return count;
}

hb_bool_t FTGetVariationGlyph(hb_font_t*, void* fontData, hb_codepoint_t unicode, hb_codepoint_t selector, hb_codepoint_t* glyph, void*)
{
    FTFaceCache& cache = CacheOf(fontData);
    *glyph = FT_Face_GetCharVariantIndex(cache.face, unicode, selector);
    // Without a glyph for this selector the plain character's glyph is used, so the selector is
    // absorbed with its character instead of being shaped by itself.
    if (*glyph == 0)
        *glyph = cache.CharIndex(unicode);
    return *glyph != 0;
}

hb_position_t FTGetGlyphHAdvanceCached(hb_font_t* font, void* fontData, hb_codepoint_t glyph, void*)
{
    return CacheOf(fontData).Get(font, glyph).hAdvance;
}

// As above: the advances of a whole buffer in one call.
void FTGetGlyphHAdvancesCached(hb_font_t* font, void* fontData, unsigned count, const hb_codepoint_t* firstGlyph, unsigned glyphStride,
    hb_position_t* firstAdvance, unsigned advanceStride, void*)
{
    FTFaceCache& cache = CacheOf(fontData);
    const char* glyph = reinterpret_cast<const char*>(firstGlyph);
    char* advance = reinterpret_cast<char*>(firstAdvance);
    for (unsigned i = 0; i < count; ++i, glyph += glyphStride, advance += advanceStride)
        *reinterpret_cast<hb_position_t*>(advance) = cache.Get(font, *reinterpret_cast<const hb_codepoint_t*>(glyph)).hAdvance;
}

hb_position_t FTGetGlyphVAdvanceCached(hb_font_t* font, void* fontData, hb_codepoint_t glyph, void*)
{
    return CacheOf(fontData).Get(font, glyph).vAdvance;
}

hb_bool_t FTGetGlyphVOriginCached(hb_font_t* font, void* fontData, hb_codepoint_t glyph, hb_position_t* x, hb_position_t* y, void*)
{
    const auto& entry = CacheOf(fontData).Get(font, glyph);
    *x = entry.vOriginX;
    *y = entry.vOriginY;
    return true;
}

// Kerning comes from the face's own tables during shaping, never from here.
hb_position_t FTGetGlyphHKerning(hb_font_t*, void*, hb_codepoint_t, hb_codepoint_t, void*)
{
    return 0;
}

// Reports success even for a glyph that could not load; its extents are then 0.
hb_bool_t FTGetGlyphExtentsCached(hb_font_t* font, void* fontData, hb_codepoint_t glyph, hb_glyph_extents_t* extents, void*)
{
    *extents = CacheOf(fontData).Get(font, glyph).extents;
    return true;
}

// Gives the point in raw font units, whatever the scale's sign. The load replaces the contents of
// the face's glyph slot, so a bitmap that FreetypeOutlineDecomposer::Rasterize returned for the
// same face does not survive it.
hb_bool_t FTGetGlyphContourPoint(hb_font_t*, void* fontData, hb_codepoint_t glyph, unsigned int pointIndex, hb_position_t* x, hb_position_t* y, void*)
{
    FT_Face face = CacheOf(fontData).face;
    FT_Set_Char_Size(face, 0, 0, 0, 0);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
        return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    if (pointIndex >= unsigned(face->glyph->outline.n_points))
        return false;
    *x = hb_position_t(face->glyph->outline.points[pointIndex].x);
    *y = hb_position_t(face->glyph->outline.points[pointIndex].y);
    return true;
}

hb_bool_t FTGetGlyphName(hb_font_t*, void* fontData, hb_codepoint_t glyph, char* name, unsigned int size, void*)
{
    FT_Face face = CacheOf(fontData).face;
    bool ok = FT_Get_Glyph_Name(face, glyph, name, size) == 0;
    // An empty name counts as no name, and the size is tested first so that name[0] is not read
    // from a zero-length buffer.
    return ok && (size == 0 || name[0] != '\0');
}

hb_blob_t* FTGetReferenceTable(hb_face_t*, hb_tag_t tag, void* userData)
{
    FT_Face face = static_cast<FT_Face>(userData);
    FT_ULong length = 0;
    // A null buffer makes FreeType report only the table's length; the second call below fills the
    // bytes. HarfBuzz takes a null result as an empty table.
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0)
        return nullptr;
    auto* bytes = static_cast<FT_Byte*>(std::malloc(length));
    if (!bytes)
        return nullptr;
    if (FT_Load_Sfnt_Table(face, tag, 0, bytes, &length) != 0) {
        std::free(bytes);
        return nullptr;
    }
    // The blob takes over the bytes and calls std::free on them when its last reference goes.
    return hb_blob_create(reinterpret_cast<const char*>(bytes), unsigned(length), HB_MEMORY_MODE_WRITABLE, bytes, std::free);
}

void DestroyCache(void* cache)
{
    delete static_cast<FTFaceCache*>(cache);
}

} // namespace

const HarfbuzzFont::FontFuncs HarfbuzzFont::hb_font_funcs_;

HarfbuzzFont::FontFuncs::FontFuncs() : m_funcs(hb_font_funcs_create())
{
    hb_font_funcs_set_nominal_glyph_func(m_funcs, FTGetNominalGlyph, nullptr, nullptr);
    hb_font_funcs_set_nominal_glyphs_func(m_funcs, FTGetNominalGlyphs, nullptr, nullptr);
    hb_font_funcs_set_variation_glyph_func(m_funcs, FTGetVariationGlyph, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_advance_func(m_funcs, FTGetGlyphHAdvanceCached, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_advances_func(m_funcs, FTGetGlyphHAdvancesCached, nullptr, nullptr);
    hb_font_funcs_set_glyph_v_advance_func(m_funcs, FTGetGlyphVAdvanceCached, nullptr, nullptr);
    hb_font_funcs_set_glyph_v_origin_func(m_funcs, FTGetGlyphVOriginCached, nullptr, nullptr);
    hb_font_funcs_set_glyph_h_kerning_func(m_funcs, FTGetGlyphHKerning, nullptr, nullptr);
    hb_font_funcs_set_glyph_extents_func(m_funcs, FTGetGlyphExtentsCached, nullptr, nullptr);
    hb_font_funcs_set_glyph_contour_point_func(m_funcs, FTGetGlyphContourPoint, nullptr, nullptr);
    hb_font_funcs_set_glyph_name_func(m_funcs, FTGetGlyphName, nullptr, nullptr);
    // The table is shared by the HarfbuzzFont objects, so it is frozen here; what differs per font
    // arrives through fontData.
    hb_font_funcs_make_immutable(m_funcs);
}

HarfbuzzFont::FontFuncs::~FontFuncs()
{
    hb_font_funcs_destroy(m_funcs);
}

HarfbuzzFont::HarfbuzzFont(FT_Face face)
{
    // HarfBuzz only borrows the FT_Face, with no destroy callback, so the face must outlive this
    // object. FreetypeFontManager::Face keeps that order in its destructor.
    hb_face_t* hbFace = hb_face_create_for_tables(FTGetReferenceTable, face, nullptr);
    hb_face_set_upem(hbFace, unsigned(face->units_per_EM));
    m_font = hb_font_create(hbFace);
    // The font holds its own reference to the HarfBuzz face, so this drops only the local one.
    hb_face_destroy(hbFace);

    // The font owns the cache from here, and DestroyCache runs when the font is destroyed.
    hb_font_set_funcs(m_font, hb_font_funcs_.Get(), new FTFaceCache(face), DestroyCache);

    FT_Set_Char_Size(face, 0, 0, 0, 0);
    // One HarfBuzz unit equals one font unit, which is why the cached values need no scaling.
    hb_font_set_scale(m_font, face->units_per_EM, face->units_per_EM);
    hb_font_set_ppem(m_font, face->size ? face->size->metrics.x_ppem : 0, face->size ? face->size->metrics.y_ppem : 0);
}

HarfbuzzFont::~HarfbuzzFont()
{
    hb_font_destroy(m_font);
}

} // namespace kevra
