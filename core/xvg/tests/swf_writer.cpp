/*
 * Encodes SWF tags and whole files into byte vectors. BitWriter packs the fields; the tag
 * functions use it to fill a body, TagBytes puts the record header in front, SwfBody joins the
 * tags behind the frame rectangle, and BuildSwf adds the file header and compresses the rest.
 * ShapeBuilder gathers edge and style records first and writes the style arrays ahead of them only
 * when the shape is requested. Bit fields and whole bytes share one buffer, so byte-level writes
 * align first.
 */
#include "swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <lzma/LzmaEnc.h>
}

namespace xvg::testing {

// Appends the low `bits` bits of the value, highest first, opening a zero byte whenever the last
// one is full. U(5, 21) on an empty writer gives 10101000, or 0xA8. Higher bits are dropped, which
// lets S pass negative numbers in two's complement: S(4, -1) writes 1111. A width of 0 writes
// nothing.
BitWriter& BitWriter::U(int bits, uint32_t value)
{
    for (int i = bits - 1; i >= 0; --i) {
        if (m_bitsUsed == 0)
            m_bytes.push_back(0);
        if ((value >> i) & 1)
            m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bitsUsed);
        m_bitsUsed = (m_bitsUsed + 1) % 8;
    }
    return *this;
}

BitWriter& BitWriter::Align()
{
    // The unused bits are already zero because each byte starts as zero, so forgetting the
    // position is enough, and aligning twice adds no padding.
    m_bitsUsed = 0;
    return *this;
}

BitWriter& BitWriter::U8(uint8_t v)
{
    Align();
    m_bytes.push_back(v);
    return *this;
}

BitWriter& BitWriter::U16(uint16_t v)
{
    U8(static_cast<uint8_t>(v));
    return U8(static_cast<uint8_t>(v >> 8));
}

BitWriter& BitWriter::U32(uint32_t v)
{
    U16(static_cast<uint16_t>(v));
    return U16(static_cast<uint16_t>(v >> 16));
}

BitWriter& BitWriter::Raw(const Bytes& bytes)
{
    Align();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

BitWriter& BitWriter::Str(const std::string& text)
{
    Align();
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return *this;
}

int BitWriter::SignedBits(std::initializer_list<int32_t> values)
{
    int bits = 1;
    for (int32_t v : values) {
        int need = 1;
        // Finds the smallest n with -2^(n-1) <= v < 2^(n-1): 0 needs 1 bit, -128 needs 8, 128
        // needs 9. The test for 32 comes first, so the shift never goes beyond 30.
        while (need < 32 && (v < -(1 << (need - 1)) || v >= (1 << (need - 1))))
            ++need;
        bits = std::max(bits, need);
    }
    return bits;
}

BitWriter& BitWriter::Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    Align();
    // One width serves all four numbers and is itself stored in 5 bits, so it must not exceed 31.
    // Rect(0, 200, 0, 200) takes 9 bits per value, 5 + 36 = 41 bits in all, padded to 6 bytes.
    int bits = SignedBits({ xmin, xmax, ymin, ymax });
    U(5, static_cast<uint32_t>(bits));
    S(bits, xmin).S(bits, xmax).S(bits, ymin).S(bits, ymax);
    return Align();
}

BitWriter& BitWriter::Matrix(int32_t tx, int32_t ty, std::optional<std::pair<int32_t, int32_t>> scale)
{
    Align();
    U(1, scale ? 1 : 0);
    if (scale) {
        int bits = SignedBits({ scale->first, scale->second });
        U(5, static_cast<uint32_t>(bits)).S(bits, scale->first).S(bits, scale->second);
    }
    // The rotation flag is always clear, so no skew fields follow.
    U(1, 0);
    // A zero translation is stored as width 0 with no values after it, making the unscaled
    // identity matrix 7 bits, padded to one byte. For (40, 60) the width is 7, giving 21 bits in 3
    // bytes.
    int bits = (tx == 0 && ty == 0) ? 0 : SignedBits({ tx, ty });
    U(5, static_cast<uint32_t>(bits));
    if (bits)
        S(bits, tx).S(bits, ty);
    return Align();
}

const Bytes& BitWriter::bytes()
{
    return m_bytes;
}

Bytes TagBytes(const SwfTag& tag)
{
    BitWriter w;
    uint32_t length = static_cast<uint32_t>(tag.body.size());
    // The low six bits of the header hold the length, and 63 there announces a separate 32-bit
    // length. A body of exactly 63 bytes therefore already needs the long form, while longForm
    // forces it for shorter ones.
    if (tag.longForm || length >= 63)
        w.U16(static_cast<uint16_t>(tag.code << 6 | 63)).U32(length);
    else
        w.U16(static_cast<uint16_t>(tag.code << 6 | length));
    w.Raw(tag.body);
    return w.bytes();
}

// Tags are written as given: no end tag is added, so a caller who wants one must put it in the
// list. The frame count likewise comes from the options and is not counted from the tags.
Bytes SwfBody(const std::vector<SwfTag>& tags, const SwfOptions& options)
{
    BitWriter w;
    w.Rect(0, options.width, 0, options.height).U16(options.frameRate).U16(options.frameCount);
    for (auto& tag : tags)
        w.Raw(TagBytes(tag));
    w.Raw(options.trailing);
    return w.bytes();
}

Bytes BuildSwf(const std::vector<SwfTag>& tags, const SwfOptions& options)
{
    Bytes body = SwfBody(tags, options);
    // The header length covers the 8 header bytes plus the uncompressed body, whichever
    // compression is chosen.
    uint32_t length = options.length.value_or(static_cast<uint32_t>(8 + body.size()));
    const char* signature = options.compression == Compression::None ? "FWS"
        : options.compression == Compression::Zlib                  ? "CWS"
                                                                    : "ZWS";
    BitWriter w;
    w.U8(static_cast<uint8_t>(signature[0])).U8(static_cast<uint8_t>(signature[1])).U8(static_cast<uint8_t>(signature[2]));
    w.U8(options.version).U32(length);
    switch (options.compression) {
    case Compression::None:
        w.Raw(body);
        break;
    case Compression::Zlib:
        w.Raw(Deflate(body));
        break;
    case Compression::Lzma: {
        uint8_t props[5];
        Bytes packed = LzmaCompress(body, props);
        // Patched after compression, so the data is still encoded with the real dictionary and
        // only the stated size changes. Byte 0 of the properties is kept; the size goes into bytes
        // 1 to 4, lowest byte first.
        if (options.claimedDictionary) {
            for (int i = 0; i < 4; ++i)
                props[1 + i] = static_cast<uint8_t>(*options.claimedDictionary >> (8 * i));
        }
        // This size counts the packed data alone, without the 5 property bytes that come between.
        w.U32(static_cast<uint32_t>(packed.size()));
        w.Raw(Bytes(props, props + 5));
        w.Raw(packed);
        break;
    }
    }
    return w.bytes();
}

Bytes Deflate(const Bytes& data)
{
    // Passed in as the buffer capacity and returned as the bytes written, so the vector is cut to
    // it afterwards.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

Bytes Inflate(const uint8_t* data, size_t size)
{
    z_stream zs {};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    Bytes out;
    uint8_t chunk[16384];
    int ret;
    // Ends on the first result other than Z_OK. That is the normal end of the stream, but also an
    // error or input that runs out, in which case the bytes decoded so far are returned without an
    // exception.
    do {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        ret = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&zs);
    return out;
}

namespace {
void* EncAlloc(void*, size_t size) { return std::malloc(size); }
void EncFree(void*, void* address) { std::free(address); }
// Passed twice to LzmaEncode, which takes one allocator for ordinary blocks and one for large
// ones.
ISzAlloc g_encAlloc = { EncAlloc, EncFree };
} // namespace

Bytes LzmaCompress(const Bytes& data, uint8_t props[5], uint32_t dictionary)
{
    CLzmaEncProps encProps;
    // Must run before the assignments, because it resets every property to its default.
    LzmaEncProps_Init(&encProps);
    encProps.dictSize = dictionary;
    encProps.level = 5;
    // Data that does not compress can grow, so there is room for half as much again, and the
    // constant covers tiny inputs: 100 bytes get 1174. Running out of room makes the encoder fail,
    // which throws below.
    SizeT outSize = data.size() + data.size() / 2 + 1024;
    Bytes out(outSize);
    SizeT propsSize = 5;
    SRes res = LzmaEncode(out.data(), &outSize, data.data(), data.size(), &encProps, props, &propsSize, 0, nullptr,
        &g_encAlloc, &g_encAlloc);
    if (res != SZ_OK)
        throw std::runtime_error("lzma encode failed");
    out.resize(outSize);
    return out;
}

SwfTag EndTag()
{
    return { 0, {} };
}

SwfTag ShowFrameTag()
{
    return { 1, {} };
}

SwfTag DoActionTag(const Bytes& actions)
{
    return { 12, actions };
}

SwfTag SquareShapeTag(uint16_t id, int32_t side, uint32_t rgb)
{
    BitWriter w;
    w.U16(id).Rect(0, side, 0, side);
    // One solid fill, no line styles, 1-bit fill indexes.
    w.U8(1).U8(0x00).U8(uint8_t(rgb >> 16)).U8(uint8_t(rgb >> 8)).U8(uint8_t(rgb));
    w.U8(0);
    // Index widths of one fill bit and no line bits; the style record below must use the same
    // widths.
    w.U(4, 1).U(4, 0);
    // Style record: move to (0,0) with fill style 0 = 1.
    int mb = BitWriter::SignedBits({ 0 });
    // The leading 0 marks a style record, and 0x03 says that a move and a fill style 0 follow, in
    // that order.
    w.U(1, 0).U(5, 0x03).U(5, static_cast<uint32_t>(mb)).S(mb, 0).S(mb, 0).U(1, 1);
    int eb = BitWriter::SignedBits({ side, -side }) ;
    // Edge records store the width minus 2 in four bits, so it must lie between 2 and 17. A side
    // of 200 needs 9 and stores 7.
    int nb = std::max(eb, 2);
    auto line = [&](int dx, int dy) {
        w.U(1, 1).U(1, 1).U(4, static_cast<uint32_t>(nb - 2));
        // An edge along an axis clears the general-line bit, then one bit picks vertical or
        // horizontal and a single delta follows.
        if (dx == 0)
            w.U(1, 0).U(1, 1).S(nb, dy);
        else if (dy == 0)
            w.U(1, 0).U(1, 0).S(nb, dx);
        else
            w.U(1, 1).S(nb, dx).S(nb, dy);
    };
    line(side, 0);
    line(0, side);
    line(-side, 0);
    line(0, -side);
    // Six zero bits, a style record with no flags, end the shape.
    w.U(1, 0).U(5, 0);
    return { 2, w.bytes() };
}

SwfTag PlaceObject2Tag(uint16_t depth, uint16_t id, int32_t tx, int32_t ty)
{
    BitWriter w;
    // has_matrix | has_character_id
    w.U8(0x06).U16(depth).U16(id).Matrix(tx, ty);
    return { 26, w.bytes() };
}

// The nested list needs its own end tag from the caller, and `frames` is written without being
// compared with the show-frame tags inside.
SwfTag SpriteTag(uint16_t id, const std::vector<SwfTag>& tags, uint16_t frames)
{
    BitWriter w;
    w.U16(id).U16(frames);
    for (auto& tag : tags)
        w.Raw(TagBytes(tag));
    return { 39, w.bytes() };
}

// The widths are computed from m_styles, since the parameter has been moved from by then.
ShapeBuilder::ShapeBuilder(int version, ShapeStyles styles)
    : m_version(version)
    , m_styles(std::move(styles))
    , m_fillBits(IndexBits(m_styles.fills.size()))
    , m_lineBits(IndexBits(m_styles.lines.size()))
{
}

ShapeBuilder ShapeBuilder::Glyph()
{
    ShapeBuilder b(3);
    b.m_glyph = true;
    // Set by hand: with no style array, IndexBits would give 0, yet glyph records need one bit to
    // switch the fill on.
    b.m_fillBits = 1;
    b.m_lineBits = 0;
    return b;
}

// Index 0 means no style, so the values run from 0 to count and 2^bits must exceed count: 0 styles
// need 0 bits, 1 needs 1, 2 and 3 need 2, and 4 need 3.
int ShapeBuilder::IndexBits(size_t count)
{
    int bits = 0;
    while ((size_t { 1 } << bits) <= count)
        ++bits;
    return bits;
}

void ShapeBuilder::WriteStyles(BitWriter& w, const ShapeStyles& styles) const
{
    auto colour = [&](uint32_t rgba) {
        w.U8(static_cast<uint8_t>(rgba >> 24)).U8(static_cast<uint8_t>(rgba >> 16)).U8(static_cast<uint8_t>(rgba >> 8));
        if (m_version >= 3)
            w.U8(static_cast<uint8_t>(rgba));
    };
    // The count is a single byte, and 0xFF is reserved by the format for an extended count, so
    // each list must stay below 255 entries.
    w.U8(static_cast<uint8_t>(styles.fills.size()));
    for (uint32_t fill : styles.fills) {
        w.U8(0x00);
        colour(fill);
    }
    w.U8(static_cast<uint8_t>(styles.lines.size()));
    for (auto [width, rgba] : styles.lines) {
        w.U16(width);
        colour(rgba);
    }
}

ShapeBuilder& ShapeBuilder::Style(const StyleChange& c)
{
    // The flags test whether a field is present, not its value, so a fill index of 0 is still
    // written and turns the fill off. A change with nothing set would write six zero bits, which
    // readers take as the end record.
    uint32_t flags = (c.newStyles ? 0x10 : 0) | (c.line ? 0x08 : 0) | (c.fill1 ? 0x04 : 0) | (c.fill0 ? 0x02 : 0)
        | (c.move ? 0x01 : 0);
    m_records.U(1, 0).U(5, flags);
    if (c.move) {
        int bits = BitWriter::SignedBits({ c.move->first, c.move->second });
        m_records.U(5, static_cast<uint32_t>(bits)).S(bits, c.move->first).S(bits, c.move->second);
    }
    if (c.fill0)
        m_records.U(m_fillBits, *c.fill0);
    if (c.fill1)
        m_records.U(m_fillBits, *c.fill1);
    if (c.line)
        m_records.U(m_lineBits, *c.line);
    // New styles come last, so the indexes above are still written with the old widths. Only later
    // records use the widths stored here.
    if (c.newStyles) {
        m_records.Align();
        WriteStyles(m_records, *c.newStyles);
        m_fillBits = IndexBits(c.newStyles->fills.size());
        m_lineBits = IndexBits(c.newStyles->lines.size());
        m_records.U(4, static_cast<uint32_t>(m_fillBits)).U(4, static_cast<uint32_t>(m_lineBits));
    }
    return *this;
}

ShapeBuilder& ShapeBuilder::Edge(int32_t dx, int32_t dy)
{
    // Edge(-100, 50) needs 8 bits per delta and stores 6. Edge(0, 0) is written as a vertical line
    // of length 0.
    int nb = std::max(BitWriter::SignedBits({ dx, dy }), 2);
    m_records.U(1, 1).U(1, 1).U(4, static_cast<uint32_t>(nb - 2));
    if (dx == 0)
        m_records.U(1, 0).U(1, 1).S(nb, dy);
    else if (dy == 0)
        m_records.U(1, 0).U(1, 0).S(nb, dx);
    else
        m_records.U(1, 1).S(nb, dx).S(nb, dy);
    return *this;
}

ShapeBuilder& ShapeBuilder::Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady)
{
    int nb = std::max(BitWriter::SignedBits({ cdx, cdy, adx, ady }), 2);
    m_records.U(1, 1).U(1, 0).U(4, static_cast<uint32_t>(nb - 2)).S(nb, cdx).S(nb, cdy).S(nb, adx).S(nb, ady);
    return *this;
}

ShapeBuilder& ShapeBuilder::Square(int32_t x, int32_t y, int32_t side)
{
    // Only the position changes, so the fills and line chosen by an earlier Style call stay in
    // force.
    Style({ .move = std::pair { x, y } });
    return Edge(side, 0).Edge(0, side).Edge(-side, 0).Edge(0, -side);
}

Bytes ShapeBuilder::Shape()
{
    BitWriter w;
    if (!m_glyph)
        WriteStyles(w, m_styles);
    // Recomputed from the first styles, because m_fillBits and m_lineBits may already belong to a
    // later set introduced by newStyles.
    int fillBits = m_glyph ? 1 : IndexBits(m_styles.fills.size());
    int lineBits = m_glyph ? 0 : IndexBits(m_styles.lines.size());
    w.U(4, static_cast<uint32_t>(fillBits)).U(4, static_cast<uint32_t>(lineBits));
    // The end record goes into a copy, so the builder can take more records and be asked again.
    // The two widths above fill exactly one byte, which keeps the separately packed records on the
    // same bit positions.
    w.Raw(BitWriter(m_records).U(1, 0).U(5, 0).Align().bytes());
    return w.bytes();
}

SwfTag ShapeBuilder::Tag(uint16_t id, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    // Indexed by the version itself; the clamp below keeps it within 1 to 3, so entry 0 is never
    // picked.
    static constexpr uint16_t kCodes[] = { 2, 2, 22, 32 };
    BitWriter w;
    w.U16(id).Rect(xmin, xmax, ymin, ymax).Raw(Shape());
    return { kCodes[std::clamp(m_version, 1, 3)], w.bytes(), true };
}

SwfTag TextTag(uint16_t id, const std::vector<TextRun>& runs)
{
    BitWriter w;
    // The two 8s are the bit widths of glyph indexes and advances and must match the fields
    // written for each glyph below.
    w.U16(id).Rect(0, 2000, 0, 400).Matrix(40, 60).U8(8).U8(8);
    for (const TextRun& run : runs) {
        // The high bit distinguishes a record from the zero byte that ends the list. The order
        // after it is fixed: font, colour, x, y, then the height, which is present only together
        // with a font.
        w.U8(static_cast<uint8_t>(0x80 | (run.font ? 0x08 : 0) | (run.rgb ? 0x04 : 0) | (run.y ? 0x02 : 0) | (run.x ? 0x01 : 0)));
        if (run.font)
            w.U16(*run.font);
        if (run.rgb)
            w.U8(static_cast<uint8_t>(*run.rgb >> 16)).U8(static_cast<uint8_t>(*run.rgb >> 8)).U8(static_cast<uint8_t>(*run.rgb));
        if (run.x)
            w.U16(static_cast<uint16_t>(*run.x));
        if (run.y)
            w.U16(static_cast<uint16_t>(*run.y));
        if (run.font)
            w.U16(run.height);
        w.U8(static_cast<uint8_t>(run.glyphs.size()));
        for (auto [index, advance] : run.glyphs)
            w.U(8, index).S(8, advance);
    }
    w.U8(0);
    return { 11, w.bytes(), true };
}

SwfTag FontTag(uint16_t id, int version, const std::string& name, int glyphs)
{
    Bytes glyph = ShapeBuilder::Glyph().Style({ .fill1 = 1 }).Square(0, -1024, 1024).Shape();
    BitWriter w;
    w.U16(id);
    if (version == 1) {
        // Offsets count from the start of this table, which takes 2 bytes per glyph. With two
        // glyphs they are 4 and 4 + the glyph size, and a reader gets the count from the first
        // one, 4 / 2.
        for (int i = 0; i < glyphs; ++i)
            w.U16(static_cast<uint16_t>(2 * glyphs + i * glyph.size()));
        for (int i = 0; i < glyphs; ++i)
            w.Raw(glyph);
        return { 10, w.bytes(), true };
    }
    w.U8(0).U8(1).U8(static_cast<uint8_t>(name.size())).Raw(Bytes(name.begin(), name.end())).U16(static_cast<uint16_t>(glyphs));
    // One entry more than there are glyphs: the last offset points just past the outlines, where
    // the character codes begin. Offsets are 16 bits wide, so table and outlines together must
    // stay below 65536 bytes.
    for (int i = 0; i <= glyphs; ++i)
        w.U16(static_cast<uint16_t>(2 * (glyphs + 1) + i * glyph.size()));
    for (int i = 0; i < glyphs; ++i)
        w.Raw(glyph);
    for (int i = 0; i < glyphs; ++i)
        w.U8(static_cast<uint8_t>('a' + i));
    return { static_cast<uint16_t>(version == 3 ? 75 : 48), w.bytes(), true };
}

SwfTag DrawnShapeTag(uint16_t id, uint32_t seed)
{
    ShapeBuilder b(3, { { 0x336699FF, 0xCC9933FF }, { { 40, 0x000000FF } } });
    // Index 0 would mean no fill, so the seed's parity selects 1 or 2.
    b.Style({ .fill1 = static_cast<uint32_t>(1 + seed % 2), .line = 1, .move = std::pair { 1000, 1000 } });
    int x = 0, y = 0;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The two deltas come from separate 12-bit parts of the seed, and each lands between -200
        // and 199.
        int dx = static_cast<int>(seed >> 20) % 400 - 200;
        int dy = static_cast<int>(seed >> 8 & 0xFFF) % 400 - 200;
        // True for 14 of the 40 steps, 0, 3 and so on up to 39; the other 26 are straight edges.
        if (i % 3 == 0)
            b.Curve(dx / 2, dy / 2, dx / 2, dy / 2);
        else
            b.Edge(dx, dy);
        x += dx;
        y += dy;
    }
    b.Edge(-x, -y);
    return b.Tag(id, 0, 8000, 0, 8000);
}

} // namespace xvg::testing
