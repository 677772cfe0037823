/*
 * Builds tag bodies field by field, parses them and compares the resulting fields with what was
 * written. Image tags are then read a second time through the tag's stream, because Read keeps
 * only their first fields and the bulk data stays in the window. Those reads move forward, so
 * their order within a test matters. The font tests share small glyph outlines of equal size,
 * which keeps the offsets easy to follow.
 */
#include "tag_fixture.h"

#include <xvg/swf/bitmap_support.h>
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/font_text_tags.h>

#include <gtest/gtest.h>

using namespace xvg;
using namespace xvg::swf;
using namespace xvg::testing;

namespace {
// The JPEG start-of-image marker followed by the first bytes of an APP0 segment.
const Bytes kJpegStart = { 0xFF, 0xD8, 0xFF, 0xE0 };
// The full eight-byte PNG signature.
const Bytes kPng = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST(DefineBitsJPEG, VersionsAlphaAndTheImageBytes)
{
    {
        BitWriter w;
        w.U16(1).Raw(Concat({ kJpegStart, Bytes(20, 0x11) }));
        ParsedTag parsed(SwfTag { kTagDefineBitsJPEG2, w.bytes() });
        auto* jpeg = parsed.As<DEFINEBITSJPEG>();
        ASSERT_NE(jpeg, nullptr);
        EXPECT_EQ(jpeg->version, 2);
        // This version has no offset field: the image follows the id directly, so the offset stays
        // 0.
        EXPECT_EQ(jpeg->alpha_data_offset, 0u);
        EXPECT_EQ(jpeg->format, kBitmapJPEG);
        EXPECT_FALSE(jpeg->HasAlpha());
        // All 24 bytes must come back, including the leading ones that Read had already taken to
        // find the format.
        EXPECT_EQ(jpeg->ReadBitmap(parsed.stream()), Concat({ kJpegStart, Bytes(20, 0x11) }));
    }
    {
        // A PNG with an alpha offset still has no separate alpha.
        BitWriter w;
        // The offset of 10 falls inside the 18 image bytes, so HasAlpha has to go by the format
        // and not by a non-zero offset.
        w.U16(1).U32(10).Raw(Concat({ kPng, Bytes(10, 0) }));
        ParsedTag parsed(SwfTag { kTagDefineBitsJPEG3, w.bytes() });
        auto* png = parsed.As<DEFINEBITSJPEG>();
        EXPECT_EQ(png->format, kBitmapPNG);
        EXPECT_FALSE(png->HasAlpha());
    }
    {
        // 4 + 996 bytes make exactly the 1000 given as the offset, so the alpha data starts right
        // after the image.
        Bytes image = Concat({ kJpegStart, Bytes(996, 0x22) });
        Bytes alpha = Bytes(50, 0x33);
        BitWriter w;
        w.U16(1).U32(1000).Raw(image).Raw(alpha);
        ParsedTag parsed(SwfTag { kTagDefineBitsJPEG3, w.bytes() });
        auto* jpeg = parsed.As<DEFINEBITSJPEG>();
        EXPECT_TRUE(jpeg->HasAlpha());
        // ReadBitmap has to come first. It leaves the stream after the 1000 image bytes, which is
        // where ReadAlpha picks up the remaining 50.
        EXPECT_EQ(jpeg->ReadBitmap(parsed.stream()).size(), 1000u);
        EXPECT_EQ(jpeg->ReadAlpha(parsed.stream()), alpha);
    }
    {
        // A data offset below the 8 stored bytes gives that many of them and reads nothing.
        BitWriter w;
        // Version 4 has one more 16-bit field between the offset and the image.
        w.U16(1).U32(3).U16(0).Raw(Concat({ kJpegStart, Bytes(8, 0x44) }));
        ParsedTag parsed(SwfTag { kTagDefineBitsJPEG4, w.bytes() });
        auto* jpeg = parsed.As<DEFINEBITSJPEG>();
        EXPECT_EQ(jpeg->version, 4);
        EXPECT_EQ(jpeg->ReadBitmap(parsed.stream()), (Bytes { 0xFF, 0xD8, 0xFF }));
    }
}

TEST(DefineBits, JoinsTheSharedTablesWithItsCleanedData)
{
    Bytes tables = { 0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD9 };
    BitWriter w;
    // After the id comes an end and start marker pair, FF D9 FF D8, which cleaning removes. FF D8
    // CC FF D9 is left.
    w.U16(2).Raw({ 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0xCC, 0xFF, 0xD9 });
    ParsedTag parsed({ SwfTag { kTagJPEGTables, tables }, SwfTag { kTagDefineBits, w.bytes() }, EndTag() });
    EXPECT_EQ(parsed.As<JPEGTABLES>()->ReadJpegTable(parsed.stream()), tables);
    TagStream bits = parsed.parser.ReadNextTag();
    auto* define = dynamic_cast<DEFINEBITS*>(bits.tag.get());
    ASSERT_NE(define, nullptr);
    EXPECT_EQ(define->id, 2);
    // The data loses its start marker and goes in before the tables' closing FF D9. FF D8 AA BB,
    // then CC FF D9, then FF D9 gives the nine bytes.
    EXPECT_EQ(define->ReadJpegData(bits.stream.get(), tables),
        (Bytes { 0xFF, 0xD8, 0xAA, 0xBB, 0xCC, 0xFF, 0xD9, 0xFF, 0xD9 }));
}

TEST(DefineBitsLossless, ColourTableIndexOnlyForFormatThree)
{
    {
        // Id 1, format 5, width 4 and height 2, low byte first. The pixel data follows at once.
        ParsedTag parsed(SwfTag { kTagDefineBitsLossless, { 1, 0, 5, 4, 0, 2, 0, 0x78, 0x9C } });
        auto* bitmap = parsed.As<DEFINEBITSLOSSLESS>();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->format, 5);
        EXPECT_EQ(bitmap->width, 4);
        EXPECT_EQ(bitmap->height, 2);
        EXPECT_FALSE(bitmap->has_alpha);
        EXPECT_EQ(bitmap->ReadBitmap(parsed.stream()), (Bytes { 0x78, 0x9C }));
    }
    {
        // With format 3 one more byte, here 15, stands between the height and the data. If it were
        // not taken as max_col_index, it would turn up as the first data byte.
        ParsedTag parsed(SwfTag { kTagDefineBitsLossless2, { 1, 0, 3, 4, 0, 2, 0, 15, 0x78 } });
        auto* bitmap = parsed.As<DEFINEBITSLOSSLESS>();
        EXPECT_TRUE(bitmap->has_alpha);
        EXPECT_EQ(bitmap->version, 2);
        EXPECT_EQ(bitmap->max_col_index, 15);
        EXPECT_EQ(bitmap->ReadBitmap(parsed.stream()), (Bytes { 0x78 }));
    }
}

namespace {
// A glyph: 1-bit fill and no line indexes, a move, one line, the end record.
Bytes Glyph(int32_t dx)
{
    BitWriter w;
    w.U(4, 1).U(4, 0);
    // Type bit 0 with flag 0x01 is a move. The next 5 bits give the width, 8, of the two signed
    // deltas 10 and 20.
    w.U(1, 0).U(5, 0x01).U(5, 8).S(8, 10).S(8, 20);
    // A straight edge stores its width less 2, so 8 means 10 bits and dx must lie between -512 and
    // 511. The two zero bits after it make the line horizontal.
    w.U(1, 1).U(1, 1).U(4, 8).U(1, 0).U(1, 0).S(10, dx);
    // A zero type bit and five zero flags end the shape. The total is 8 + 27 + 18 + 6 = 59 bits,
    // so each glyph takes 8 bytes whatever dx is.
    w.U(1, 0).U(5, 0);
    return w.bytes();
}
} // namespace

TEST(DefineFont, VersionOneOffsetsRunToTheTagEnd)
{
    Bytes g0 = Glyph(100), g1 = Glyph(-50), g2 = Glyph(7);
    BitWriter w;
    // Offsets count from the start of the offset table, after the id. They are 6, 14 and 22, and
    // the first also gives the number of glyphs: 6 / 2 = 3.
    w.U16(4).U16(6).U16(static_cast<uint16_t>(6 + g0.size())).U16(static_cast<uint16_t>(6 + g0.size() + g1.size()));
    w.Raw(g0).Raw(g1).Raw(g2);
    ParsedTag parsed(SwfTag { kTagDefineFont, w.bytes() });
    auto* font = parsed.As<DEFINEFONT>();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->id, 4);
    ASSERT_EQ(font->glyphs.size(), 3u);
    // No further offset bounds the last glyph, so it has to end with the tag.
    EXPECT_EQ(font->glyphs[2], g2);
    auto records = font->ReadGlyphShape(1);
    // The three records are the move, the line and the end record, so the line is at index 1.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(static_cast<STRAIGHT_EDGE_RECORD*>(records[1].get())->delta_x, -50);
    EXPECT_EQ(records[2]->type, SHAPE::END);
    EXPECT_TRUE(font->ReadGlyphShape(3).empty());
    DEFINEFONT copy = *font; // fonts outlive their tags
    EXPECT_EQ(copy.glyphs.size(), 3u);
}

// One flag combination for the version 2 and 3 font layout. If decreasing is set, the last offset
// is made to point backwards.
struct Font2Case {
    const char* name;
    uint8_t flags;
    bool decreasing;
};

class DefineFont2Test : public ::testing::TestWithParam<Font2Case> {};

TEST_P(DefineFont2Test, OffsetAndCodeWidthsFollowTheFlags)
{
    auto& c = GetParam();
    bool wideOffsets = c.flags & DEFINEFONT::kWideOffsets;
    bool wideCodes = c.flags & DEFINEFONT::kWideCodes;
    Bytes g0 = Glyph(1), g1 = Glyph(2);
    // The table has one entry per glyph and a last one for the start of the codes: 3 entries take
    // 6 bytes, or 12 with wide offsets.
    uint32_t table = (wideOffsets ? 4 : 2) * 3;
    std::vector<uint32_t> offsets = { table, table + static_cast<uint32_t>(g0.size()),
        table + static_cast<uint32_t>(g0.size() + g1.size()) };
    // In the narrow layout the offsets are 6, 14 and 22. This turns 22 into 13, so the second
    // glyph would end before its start at 14.
    if (c.decreasing)
        offsets[2] = offsets[1] - 1;
    BitWriter w;
    w.U16(6).U8(c.flags).U8(1).U8(4).Raw({ 'A', 'r', 'i', 'a' }).U16(2);
    for (uint32_t o : offsets)
        wideOffsets ? w.U32(o) : w.U16(static_cast<uint16_t>(o));
    w.Raw(g0).Raw(g1);
    // In the narrow form 0x263A is cut to its low byte 0x3A, which the check on codes[1] expects.
    for (uint16_t code : { uint16_t { 'a' }, uint16_t { 0x263A } })
        wideCodes ? w.U16(code) : w.U8(static_cast<uint8_t>(code));
    w.U16(900).U16(200).U16(static_cast<uint16_t>(-30));
    w.U16(500).U16(600);
    w.Rect(0, 1, 0, 1).Rect(0, 2, 0, 2);
    w.U16(1);
    // The kerning pair uses the same code width as the code table, while its adjustment stays 16
    // bits wide.
    wideCodes ? w.U16('a').U16(0x263A) : w.U8('a').U8(0x3A);
    w.U16(static_cast<uint16_t>(-12));
    SwfTag tag { static_cast<uint16_t>(c.flags & DEFINEFONT::kWideOffsets ? kTagDefineFont3 : kTagDefineFont2), w.bytes() };
    ParsedTag parsed(tag);
    auto* font = parsed.As<DEFINEFONT>();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name, "Aria");
    if (c.decreasing) {
        EXPECT_EQ(font->glyphs.size(), 1u); // the glyphs before the bad offset stay
        // Reading stops at the bad offset, so nothing stored after the glyphs is filled in.
        EXPECT_TRUE(font->codes.empty());
        return;
    }
    ASSERT_EQ(font->glyphs.size(), 2u);
    EXPECT_EQ(font->glyphs[1], g1);
    ASSERT_EQ(font->codes.size(), 2u);
    EXPECT_EQ(font->codes[1], wideCodes ? 0x263A : 0x3A);
    EXPECT_EQ(font->ascent, 900);
    EXPECT_EQ(font->leading, -30);
    EXPECT_EQ(font->advances, (std::vector<int16_t> { 500, 600 }));
    ASSERT_EQ(font->bounds.size(), 2u);
    EXPECT_EQ(font->bounds[1].xmax.Raw(), 2);
    ASSERT_EQ(font->kerning.size(), 1u);
    EXPECT_EQ(font->kerning[0].adjustment, -12);
    // The stream must stand exactly at the tag's end, which shows that each optional field was
    // read with its proper width.
    EXPECT_EQ(parsed.stream()->Tell(), static_cast<int32_t>(font->TagEndPosition()));
}

INSTANTIATE_TEST_SUITE_P(Fonts, DefineFont2Test, ::testing::Values(
    Font2Case { "narrow", DEFINEFONT::kHasLayout, false },
    Font2Case { "wide_offsets_and_codes", DEFINEFONT::kHasLayout | DEFINEFONT::kWideOffsets | DEFINEFONT::kWideCodes, false },
    Font2Case { "wide_codes_only", DEFINEFONT::kHasLayout | DEFINEFONT::kWideCodes, false },
    Font2Case { "decreasing_offsets_fail", DEFINEFONT::kHasLayout, true }),
    [](auto& info) { return std::string(info.param.name); });

TEST(DefineFont, ReadReturnsOneForBadOffsetsAndNothingForNoGlyphs)
{
    BitWriter w;
    w.U16(6).U8(DEFINEFONT::kHasLayout).U8(1).U8(0).U16(0).U16(900);
    ParsedTag empty(SwfTag { kTagDefineFont2, w.bytes() });
    auto* font = empty.As<DEFINEFONT>();
    EXPECT_TRUE(font->glyphs.empty());
    EXPECT_EQ(font->ascent, 0); // the layout is not read
    // The id, flags, one more byte, the name length and the glyph count take 2 + 1 + 1 + 1 + 2 = 7
    // bytes. The 900 after them stays unread.
    EXPECT_EQ(empty.stream()->Tell(), static_cast<int32_t>(font->position + 7));

    // Three glyphs whose second offset goes backwards: the first glyph stays, Read refuses.
    BitWriter bad;
    // The first offset, 6, means three glyphs. The first spans 8 - 6 = 2 bytes, and the second
    // would span 7 - 8 = -1.
    bad.U16(6).U16(6).U16(8).U16(7).Raw(Bytes(10, 0xAB));
    Bytes body = bad.bytes();
    InputMemoryStream memory(body.data(), body.size());
    SWFStream stream(&memory, body.size());
    // Read is called directly to see its return value, so code and length are set by hand as
    // ParseTag would do.
    DEFINEFONT direct;
    direct.code = kTagDefineFont;
    direct.length = static_cast<uint32_t>(body.size());
    EXPECT_EQ(direct.Read(&stream), 1);
    ASSERT_EQ(direct.glyphs.size(), 1u);
    EXPECT_EQ(direct.glyphs[0], (Bytes { 0xAB, 0xAB }));
}

TEST(DefineText, RecordsUpToTheEndRecord)
{
    {
        BitWriter w;
        // The 6 and 7 are the bit widths of each glyph index and advance in the records below.
        w.U16(3).Rect(0, 10, 0, 10).Matrix(0, 0).U8(6).U8(7);
        // 0x8C announces a font and a colour: font id 3, three colour bytes and height 240. One
        // glyph follows, with index 5 and advance -10, in 6 + 7 = 13 bits, so the next record
        // starts on a new byte.
        w.U8(0x8C).U16(3).Raw({ 1, 2, 3 }).U16(240).U8(1).U(6, 5).S(7, -10);
        // 0x81 announces only an x offset, here 40. A record with no glyphs is still kept.
        w.U8(0x81).U16(40).U8(0);
        w.U8(0);
        ParsedTag parsed(SwfTag { kTagDefineText, w.bytes() });
        auto* text = parsed.As<DEFINETEXT>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->id, 3);
        ASSERT_EQ(text->records.size(), 2u);
        EXPECT_EQ(text->records[0].glyphs.size(), 1u);
        EXPECT_EQ(text->records[1].x_offset, 40);
    }
    {
        BitWriter w;
        // The end record comes first, so the 0x8C after it must not start a record.
        w.U16(3).Rect(0, 10, 0, 10).Matrix(0, 0).U8(6).U8(7).U8(0).U8(0x8C);
        ParsedTag parsed(SwfTag { kTagDefineText2, w.bytes() });
        EXPECT_TRUE(parsed.As<DEFINETEXT>()->records.empty());
        EXPECT_EQ(parsed.As<DEFINETEXT>()->version, 2);
    }
}

TEST(DefineEditText, FieldsByFlag)
{
    {
        BitWriter w;
        // has_word_wrap only (first flag byte 0x40), second byte 0: var name only.
        w.U16(9).Rect(0, 100, 0, 20).U8(0x40).U8(0x00).Str("v");
        ParsedTag parsed(SwfTag { kTagDefineEditText, w.bytes() });
        auto* edit = parsed.As<DEFINEEDITTEXT>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->flags, DEFINEEDITTEXT::kHasWordWrap);
        EXPECT_EQ(edit->var_name, "v");
        EXPECT_TRUE(edit->initial_text.empty());
    }
    {
        BitWriter w;
        // has_text, has_text_color, has_max_length, has_font; has_layout.
        w.U16(9).Rect(0, 100, 0, 20).U8(0x87).U8(0x20);
        // In order: font id and height, four colour bytes, the maximum length, then the layout
        // with align 2, three 16-bit values and leading -4.
        w.U16(4).U16(240).Raw({ 1, 2, 3, 4 }).U16(50).U8(2).U16(1).U16(2).U16(3).U16(static_cast<uint16_t>(-4));
        // The variable name is stored before the initial text.
        w.Str("name").Str("hello");
        ParsedTag parsed(SwfTag { kTagDefineEditText, w.bytes() });
        auto* edit = parsed.As<DEFINEEDITTEXT>();
        EXPECT_EQ(edit->flags, DEFINEEDITTEXT::kHasText | DEFINEEDITTEXT::kHasTextColor | DEFINEEDITTEXT::kHasMaxLength
                | DEFINEEDITTEXT::kHasFont | DEFINEEDITTEXT::kHasLayout);
        EXPECT_EQ(edit->font_id, 4);
        EXPECT_EQ(edit->font_height, 240);
        EXPECT_EQ(edit->text_color.ToInt(), 0x01020304u);
        EXPECT_EQ(edit->max_length, 50);
        EXPECT_EQ(edit->align, 2);
        EXPECT_EQ(edit->leading, -4);
        EXPECT_EQ(edit->var_name, "name");
        EXPECT_EQ(edit->initial_text, "hello");
    }
}
