#pragma once

#include <kevra/text/font_registry.h>

#include <kevra/foundation/file.h>

#include <cstdint>
#include <string>
#include <vector>

struct hb_font_t;

namespace kevra {

namespace text {

// One shaped glyph, in font units. Its position comes from the advances before it only.
struct Shape final {
    uint32_t glyph = 0;
    uint32_t cluster = 0; // index of the first character of its cluster in the shaped text
    int32_t xAdvance = 0;
    int32_t yAdvance = 0;
    int32_t xBearing = 0;
    int32_t width = 0;

    bool operator==(const Shape&) const = default;
};

struct Rectangle final {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool operator==(const Rectangle&) const = default;
};

} // namespace text

// Vertical and underline metrics of a face, in font units with y up.
struct FontInfo final {
    int unitsPerEm = 1;
    int ascender = 0;
    int descender = 0; // negative below the baseline
    int lineGap = 0;
    int underlinePosition = 0;
    int underlineThickness = 0;
    // Legacy line metrics are in force; shaping then leaves kerning and ligatures off.
    bool hasLegacyMetrics = false;

    bool operator==(const FontInfo&) const = default;
};

// Receives one glyph outline.
class GlyphOutline {
public:
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void QuadraticCurveTo(double cx, double cy, double x, double y) = 0;
    virtual void CubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;

protected:
    ~GlyphOutline() = default;
};

// What text layout needs of fonts. The manager is at the same time the font registry.
class FontManager : public FontRegistry {
public:
    // A font file may start with these 16 bytes; the font itself then follows them.
    static constexpr int CUSTOM_HEADER_SIZE = 16;
    static const unsigned char CUSTOM_HEADER[CUSTOM_HEADER_SIZE];
    // Reads 16 bytes from the current position; true when they are the custom header.
    static bool HasCustomHeader(File& file);

    FontManager() = default;
    ~FontManager() override = default;

    virtual std::vector<text::Shape> GetShapes(const FontFaceId& face, const std::u32string& text) = 0;
    virtual FontInfo GetInfo(const FontFaceId& face) = 0;
    virtual bool GetOutline(const FontFaceId& face, int glyph, GlyphOutline& outline) = 0;
    virtual std::size_t GetFallbackFontCount() const = 0;
    virtual hb_font_t* GetHarfbuzzFont(const FontFaceId& face) = 0;
};

} // namespace kevra
