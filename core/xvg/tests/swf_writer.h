#pragma once

// Builds SWF files for the tests from tag lists: every fixture is made here, none is stored.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace xvg::testing {

using Bytes = std::vector<uint8_t>;

// Writes SWF fields: little-endian integers and bit fields most significant bit first.
class BitWriter final {
public:
    BitWriter& U(int bits, uint32_t value);
    BitWriter& S(int bits, int32_t value) { return U(bits, static_cast<uint32_t>(value)); }
    BitWriter& Align();
    BitWriter& U8(uint8_t v);
    BitWriter& U16(uint16_t v);
    BitWriter& U32(uint32_t v);
    BitWriter& Raw(const Bytes& bytes);
    BitWriter& Str(const std::string& text); // with its NUL

    // Signed bit width for the values (at least 1).
    static int SignedBits(std::initializer_list<int32_t> values);
    BitWriter& Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    // Translation only, or with a scale in 16.16.
    BitWriter& Matrix(int32_t tx, int32_t ty, std::optional<std::pair<int32_t, int32_t>> scale = std::nullopt);

    const Bytes& bytes();

private:
    Bytes m_bytes;
    int m_bitsUsed = 0; // in the last byte
};

struct SwfTag {
    uint16_t code = 0;
    Bytes body;
    bool longForm = false;
};

Bytes TagBytes(const SwfTag& tag);

enum class Compression { None, Zlib, Lzma };

struct SwfOptions {
    Compression compression = Compression::None;
    uint8_t version = 10;
    int32_t width = 11000, height = 8000; // twips
    uint16_t frameRate = 24 << 8;
    uint16_t frameCount = 1;
    std::optional<uint32_t> length;            // the header's length, else the real one
    std::optional<uint32_t> claimedDictionary; // LZMA dictionary written into the properties
    Bytes trailing;                            // bytes after the last tag, inside the body
};

// The uncompressed body: frame rectangle, rate, count, tags, trailing bytes.
Bytes SwfBody(const std::vector<SwfTag>& tags, const SwfOptions& options = {});
Bytes BuildSwf(const std::vector<SwfTag>& tags, const SwfOptions& options = {});

Bytes Deflate(const Bytes& data);
Bytes Inflate(const uint8_t* data, size_t size);
// Raw LZMA data (no header) and its 5 property bytes.
Bytes LzmaCompress(const Bytes& data, uint8_t props[5], uint32_t dictionary = 1 << 16);

// Tag bodies used by many tests.
SwfTag EndTag();
SwfTag ShowFrameTag();
SwfTag DoActionTag(const Bytes& actions = { 0x07, 0x00 }); // stop, end
// A DefineShape (version 1) with one solid fill (red unless told) and a square of `side`
// twips from the origin, ending with the end record.
SwfTag SquareShapeTag(uint16_t id, int32_t side = 200, uint32_t rgb = 0xFF0000);
SwfTag PlaceObject2Tag(uint16_t depth, uint16_t id, int32_t tx = 0, int32_t ty = 0);
SwfTag SpriteTag(uint16_t id, const std::vector<SwfTag>& tags, uint16_t frames = 1);

// Solid fills (0xRRGGBBAA) and plain lines (width in twips, colour) of a shape.
struct ShapeStyles {
    std::vector<uint32_t> fills;
    std::vector<std::pair<uint16_t, uint32_t>> lines;
};

// One style record; unset fields are left out of it.
struct StyleChange {
    std::optional<uint32_t> fill0, fill1, line;
    std::optional<std::pair<int32_t, int32_t>> move;
    std::optional<ShapeStyles> newStyles; // with version 2 or above
};

// Writes shape records with the index widths the styles in force need; colours are RGB
// below shape version 3.
class ShapeBuilder final {
public:
    explicit ShapeBuilder(int version = 3, ShapeStyles styles = {});
    // A glyph outline: no style arrays, one fill bit, no line bits.
    static ShapeBuilder Glyph();

    ShapeBuilder& Style(const StyleChange& change);
    ShapeBuilder& Edge(int32_t dx, int32_t dy);
    ShapeBuilder& Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
    // A closed axis-aligned square from (x, y), drawn with the styles in force.
    ShapeBuilder& Square(int32_t x, int32_t y, int32_t side);

    // The style arrays (not for glyphs), the widths, the records and the end record.
    Bytes Shape();
    // A DefineShape of the builder's version (1 to 3) with these bounds.
    SwfTag Tag(uint16_t id, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);

private:
    void WriteStyles(BitWriter& w, const ShapeStyles& styles) const;
    static int IndexBits(size_t count);

    int m_version;
    bool m_glyph = false;
    ShapeStyles m_styles;
    BitWriter m_records;
    int m_fillBits;
    int m_lineBits;
};

// One record of a static text; unset fields are left out of it.
struct TextRun {
    std::optional<uint16_t> font;
    uint16_t height = 0;
    std::optional<uint32_t> rgb;
    std::optional<int16_t> x, y;
    std::vector<std::pair<uint8_t, int8_t>> glyphs; // index, advance
};

// A DefineText with 8-bit glyph indexes and advances, its matrix translating by (40, 60).
SwfTag TextTag(uint16_t id, const std::vector<TextRun>& runs);
// A filled and stroked outline of 41 short straight and curved edges, drawn from the seed: a
// third of them curves, one of two fills and a line.
SwfTag DrawnShapeTag(uint16_t id, uint32_t seed);
// DefineFont (version 1, no name) or DefineFont2 and 3 with a name and narrow codes; every
// glyph is a filled em square.
SwfTag FontTag(uint16_t id, int version, const std::string& name, int glyphs);

} // namespace xvg::testing
