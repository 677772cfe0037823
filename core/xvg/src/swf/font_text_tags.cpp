/*
 * Reads fonts, static text and edit fields. DEFINEFONT turns an offset table into glyph lengths,
 * keeps each glyph as raw bytes and parses a shape only when ReadGlyphShape asks for it. Codes,
 * advances and bounds are stored in glyph order, so one index serves them all. The text tags read
 * a fixed head and then records or fields chosen by flags.
 */
#include <xvg/stream/input_memory_stream.h>
#include <xvg/swf/font_text_tags.h>
#include <xvg/swf/swf_stream.h>

#include <algorithm>
#include <climits>

namespace xvg::swf {

namespace {
bool Before(SWFStream* stream, uint32_t end)
{
    return static_cast<uint32_t>(stream->Tell()) < end;
}
} // namespace

int DEFINEFONT::Read(SWFStream* stream)
{
    switch (code) {
    case kTagDefineFont2: version = 2; break;
    case kTagDefineFont3: version = 3; break;
    default: version = 1; break;
    }
    id = stream->ReadU16("ID");
    return version == 1 ? ReadDefineFont1(stream) : ReadDefineFont2_3(stream);
}

int DEFINEFONT::ReadGlyphs(SWFStream* stream, const std::vector<uint32_t>& offsets)
{
    // Each glyph's size is the distance to the next offset, so n glyphs need n + 1 offsets: 10,
    // 25, 25, 40 gives sizes 15, 0 and 15. The offsets serve only as lengths; glyphs are read one
    // after another from the current position.
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
        int64_t size = int64_t { offsets[i + 1] } - offsets[i];
        // Refuses offsets that go backwards and glyphs that run beyond the tag. Glyphs already
        // read stay in place.
        if (size < 0 || size > INT_MAX || int64_t { static_cast<uint32_t>(stream->Tell()) } + size > int64_t { TagEndPosition() })
            return 1;
        // ReadData takes a length of 0 as the whole rest of the tag, so an empty glyph is added
        // without calling it.
        if (size == 0)
            glyphs.emplace_back();
        else
            glyphs.push_back(ReadData(stream, stream->Tell(), static_cast<int>(size)));
    }
    return 0;
}

int DEFINEFONT::ReadDefineFont1(SWFStream* stream)
{
    uint32_t tableStart = static_cast<uint32_t>(stream->Tell());
    uint16_t first = stream->ReadU16("offset[0]");
    // The first glyph starts right after the table of 2-byte offsets, so its offset also gives the
    // glyph count: 8 means 4 entries.
    unsigned count = first / 2u;
    if (count == 0)
        return 0;
    std::vector<uint32_t> offsets { first };
    for (unsigned i = 1; i < count && !stream->ReadPastEnd(); ++i)
        offsets.push_back(stream->ReadU16("offset[i]"));
    // The last glyph runs to the tag's end, counted from the table like every offset.
    int64_t last = int64_t { TagEndPosition() } - tableStart;
    offsets.push_back(static_cast<uint32_t>(std::max<int64_t>(last, 0)));
    return ReadGlyphs(stream, offsets);
}

int DEFINEFONT::ReadDefineFont2_3(SWFStream* stream)
{
    flags = stream->ReadU8("flags");
    lang = stream->ReadU8("lang");
    uint8_t nameLength = stream->ReadU8("str_length");
    name = stream->ReadSTRING(nameLength, "name");
    unsigned count = stream->ReadU16("glyph_count");
    if (count == 0)
        return 0;
    bool wideOffsets = flags & kWideOffsets;
    bool wideCodes = flags & kWideCodes;
    std::vector<uint32_t> offsets;
    // One offset more than there are glyphs: the extra one marks where the last glyph ends.
    for (unsigned i = 0; i <= count && !stream->ReadPastEnd(); ++i)
        offsets.push_back(wideOffsets ? stream->ReadU32("offset[i]") : stream->ReadU16("offset[i]"));
    if (ReadGlyphs(stream, offsets) != 0)
        return 1;
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        codes.push_back(wideCodes ? stream->ReadU16("code[i]") : stream->ReadU8("code[i]"));
    if (flags & kHasLayout) {
        ascent = stream->ReadU16("ascent");
        descent = stream->ReadU16("descent");
        leading = stream->ReadS16("leading");
        for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
            advances.push_back(stream->ReadS16("advance[i]"));
        for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
            bounds.emplace_back(stream);
        unsigned kerningCount = stream->ReadU16("kerning_count");
        for (unsigned i = 0; i < kerningCount && !stream->ReadPastEnd(); ++i)
            kerning.emplace_back(stream, wideCodes);
    }
    return 0;
}

std::vector<std::unique_ptr<SHAPE::RECORD>> DEFINEFONT::ReadGlyphShape(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= glyphs.size())
        return {};
    const auto& bytes = glyphs[static_cast<size_t>(index)];
    // Works on the glyph's stored bytes, so the tag's stream is no longer needed. The records are
    // parsed anew on each call.
    InputMemoryStream memory(bytes.data(), bytes.size());
    SWFStream stream(&memory, bytes.size());
    SHAPE shape(&stream, 3, static_cast<int>(bytes.size()));
    return shape.ReadRecords(&stream);
}

int DEFINETEXT::Read(SWFStream* stream)
{
    version = code == kTagDefineText2 ? 2 : 1;
    id = stream->ReadU16("ID");
    bounds = RECT(stream);
    matrix = MATRIX(stream);
    // Bit widths are given once per tag and apply to the glyph entries of every record.
    int indexBits = stream->ReadU8("index_bits");
    int advanceBits = stream->ReadU8("advance_bits");
    uint32_t end = TagEndPosition();
    while (Before(stream, end) && !stream->ReadPastEnd()) {
        TEXTRECORD record(stream, version, indexBits, advanceBits);
        if (record.flags == 0)
            break;
        records.push_back(std::move(record));
    }
    return 0;
}

int DEFINEEDITTEXT::Read(SWFStream* stream)
{
    static const char* const kFlagNames[16] = { "has_text", "has_word_wrap", "has_multiline", "has_password",
        "has_readonly", "has_text_color", "has_max_length", "has_font", "has_font_class", "has_autosize",
        "has_layout", "has_noselect", "has_border", "has_static", "has_html", "has_outlines" };
    id = stream->ReadU16("ID");
    bounds = RECT(stream);
    stream->Align();
    for (int i = 0; i < 16; ++i) {
        // Flags fill up from bit 0 in file order: has_font, read eighth, becomes 0x80.
        if (stream->ReadU1(kFlagNames[i]))
            flags |= static_cast<uint16_t>(1u << i);
    }
    if (flags & kHasFont)
        font_id = stream->ReadU16("font_id");
    if (flags & kHasFontClass)
        font_class = stream->ReadSTRING("font_class");
    // Tested again because the height comes after the font class, not next to the font ID.
    if (flags & kHasFont)
        font_height = stream->ReadU16("font_height");
    if (flags & kHasTextColor)
        text_color = RGBA(stream);
    if (flags & kHasMaxLength)
        max_length = stream->ReadU16("max_length");
    if (flags & kHasLayout) {
        align = stream->ReadU8("align");
        left_margin = stream->ReadU16("left_margin");
        right_margin = stream->ReadU16("right_margin");
        indent = stream->ReadU16("indent");
        leading = stream->ReadS16("leading");
    }
    // Not tied to a flag, so it is read even when there is no initial text.
    var_name = stream->ReadSTRING("var_name");
    if (flags & kHasText)
        initial_text = stream->ReadSTRING("initial_text");
    return 0;
}

} // namespace xvg::swf
