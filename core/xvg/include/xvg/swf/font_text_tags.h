/*
 * Holds the contents of font, static text and edit text tags, each filled by its own Read. A font
 * keeps its glyphs as undecoded bytes, and shape records are built only when ReadGlyphShape is
 * asked for one. An edit text names its font by id or class name, not by pointer, so its user must
 * look the font up.
 */
#pragma once

#include <xvg/swf/color_records.h>
#include <xvg/swf/geometry_records.h>
#include <xvg/swf/shape.h>
#include <xvg/swf/tag.h>
#include <xvg/swf/text_records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xvg::swf {

// DefineFont 1 to 3. Copyable: fonts are kept by id after their tags are gone.
class DEFINEFONT final : public Tag {
public:
    // Bits of flags. For example, 0x84 means a layout block and 16-bit codes, but still 16-bit
    // glyph offsets.
    enum : uint8_t { kHasLayout = 0x80, kWideOffsets = 0x08, kWideCodes = 0x04 };

    int Read(SWFStream* stream) override;
    int ReadDefineFont1(SWFStream* stream);
    int ReadDefineFont2_3(SWFStream* stream);
    // The glyph's shape records, read as a version 3 shape ending at the glyph's last byte.
    std::vector<std::unique_ptr<SHAPE::RECORD>> ReadGlyphShape(int index) const;

    // Raw bytes rather than RECORD pointers: a member holding unique_ptr would make the font
    // move-only.
    std::vector<std::vector<uint8_t>> glyphs;
    // Parallel to glyphs by index. A version 1 tag carries no codes, so check the size before
    // indexing.
    std::vector<uint16_t> codes;
    std::vector<int16_t> advances;
    std::vector<RECT> bounds;
    std::vector<KERNINGRECORD> kerning;
    uint8_t version = 1;
    uint16_t id = 0;
    uint16_t ascent = 0;
    uint16_t descent = 0;
    int16_t leading = 0;
    uint8_t flags = 0;
    uint8_t lang = 0;
    std::string name;

private:
    int ReadGlyphs(SWFStream* stream, const std::vector<uint32_t>& offsets);
};

class DEFINETEXT final : public Tag {
public:
    int Read(SWFStream* stream) override;

    MATRIX matrix;
    RECT bounds;
    std::vector<TEXTRECORD> records;
    uint8_t version = 1;
    uint16_t id = 0;
};

class DEFINEEDITTEXT final : public Tag {
public:
    // Numbered from the lowest bit up in the file's field order. The file packs bits from the top
    // of each byte, so its first flag, 0x80 of the first byte, is 0x0001 here.
    enum Flags : uint16_t {
        kHasText = 0x0001,
        kHasWordWrap = 0x0002,
        kHasMultiline = 0x0004,
        kHasPassword = 0x0008,
        kHasReadonly = 0x0010,
        kHasTextColor = 0x0020,
        kHasMaxLength = 0x0040,
        kHasFont = 0x0080,
        kHasFontClass = 0x0100,
        kHasAutosize = 0x0200,
        kHasLayout = 0x0400,
        kHasNoselect = 0x0800,
        kHasBorder = 0x1000,
        kHasStatic = 0x2000,
        kHasHtml = 0x4000,
        kHasOutlines = 0x8000,
    };

    int Read(SWFStream* stream) override;

    RECT bounds;
    RGBA text_color;
    std::string font_class;
    std::string var_name;
    std::string initial_text;
    uint16_t id = 0;
    uint16_t flags = 0;
    uint16_t font_id = 0;
    uint16_t font_height = 0;
    uint16_t max_length = 0;
    uint16_t left_margin = 0;
    uint16_t right_margin = 0;
    uint16_t indent = 0;
    int16_t leading = 0;
    uint8_t align = 0;
};

} // namespace xvg::swf
