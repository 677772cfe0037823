#include <kevra/text/harfbuzz_shaper.h>

namespace kevra {

HarfbuzzShaper::HarfbuzzShaper() : m_buffer(hb_buffer_create()) {}

HarfbuzzShaper::~HarfbuzzShaper()
{
    hb_buffer_destroy(m_buffer);
}

std::vector<text::Shape> HarfbuzzShaper::GetShapes(const FontFaceId& face, const std::u32string& text)
{
    std::vector<text::Shape> shapes;
    const std::size_t n = text.size();
    if (n == 0)
        return shapes;

    const FontInfo info = GetInfo(face);
    hb_font_t* font = GetHarfbuzzFont(face);
    if (!font)
        return shapes;
    hb_font_set_scale(font, info.unitsPerEm, info.unitsPerEm);

    hb_feature_t features[2];
    unsigned featureCount = 0;
    if (info.hasLegacyMetrics) {
        hb_feature_from_string("-kern", -1, &features[featureCount++]);
        hb_feature_from_string("-liga", -1, &features[featureCount++]);
    }

    // A text uses few distinct glyphs: their extents are asked of the font once per call
    // instead of once per glyph, which costs a trip through HarfBuzz's font functions.
    struct RecentExtents {
        hb_codepoint_t glyph = ~hb_codepoint_t(0);
        hb_position_t xBearing = 0;
        hb_position_t width = 0;
    };
    constexpr std::size_t RECENT_EXTENTS = 128;
    RecentExtents recent[RECENT_EXTENTS];

    // Segments of one script; Common and Inherited characters join the segment they follow.
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t current = HB_SCRIPT_INVALID;
    std::size_t segmentStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // ASCII letters are Latin and every other ASCII character Common; most text is
        // ASCII, and asking the Unicode tables for each character costs more than its shaping.
        const char32_t c = text[i];
        hb_script_t script = c < 0x80
            ? ((c | 0x20) >= U'a' && (c | 0x20) <= U'z' ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON)
            : hb_unicode_script(unicode, hb_codepoint_t(c));
        if (script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_COMMON)
            continue;
        if (current != HB_SCRIPT_INVALID && current != script) {
            segments.emplace_back(segmentStart, i);
            segmentStart = i;
        }
        current = script;
    }
    segments.emplace_back(segmentStart, n);

    for (const auto& [start, end] : segments) {
        const int length = int(end - start);
        hb_buffer_clear_contents(m_buffer);
        // An explicit length, so a U+0000 inside the segment is shaped like any character
        // instead of cutting off the rest.
        hb_buffer_add_utf32(m_buffer, reinterpret_cast<const uint32_t*>(text.data() + start), length, 0, length);
        hb_buffer_set_cluster_level(m_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_guess_segment_properties(m_buffer);
        // Right-to-left text is shaped left to right: there is no reordering.
        hb_buffer_set_direction(m_buffer, HB_DIRECTION_LTR);
        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(m_buffer, &count);
        for (unsigned k = 0; k < count; ++k)
            infos[k].cluster = uint32_t(start + k);
        hb_shape(font, m_buffer, featureCount ? features : nullptr, featureCount);

        infos = hb_buffer_get_glyph_infos(m_buffer, &count);
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(m_buffer, &count);
        shapes.reserve(shapes.size() + count);
        for (unsigned k = 0; k < count; ++k) {
            const hb_codepoint_t glyph = infos[k].codepoint;
            RecentExtents& extents = recent[glyph % RECENT_EXTENTS];
            if (extents.glyph != glyph) {
                hb_glyph_extents_t asked {};
                hb_font_get_glyph_extents(font, glyph, &asked);
                extents = { glyph, asked.x_bearing, asked.width };
            }
            shapes.push_back({ glyph, infos[k].cluster, positions[k].x_advance, positions[k].y_advance, extents.xBearing,
                extents.width });
        }
    }
    return shapes;
}

} // namespace kevra
