/*
 * Holds the glyph, text and kerning records of SWF text and fonts as plain values. A
 * default-constructed record is all zeros apart from its colour, while the constructors taking an
 * SWFStream fill it from that stream with the field widths the caller supplies.
 */
#pragma once

#include <xvg/swf/color_records.h>

#include <cstdint>
#include <vector>

namespace xvg::swf {

class SWFStream;

struct GLYPHENTRY final {
    uint32_t index = 0;
    int32_t advance = 0;

    GLYPHENTRY() = default;
    GLYPHENTRY(SWFStream* stream, int indexBits, int advanceBits);
};

struct TEXTRECORD final {
    // Single bits combined in `flags`: 0x0C, for example, is kHasColor together with kHasFont.
    enum : uint8_t { kHasXOffset = 0x01, kHasYOffset = 0x02, kHasColor = 0x04, kHasFont = 0x08 };

    std::vector<GLYPHENTRY> glyphs;
    RGBA color;
    int16_t x_offset = 0;
    int16_t y_offset = 0;
    uint16_t font = 0;
    uint16_t height = 0;
    // 0 marks the end of a text's records.
    uint8_t flags = 0;

    TEXTRECORD() = default;
    TEXTRECORD(SWFStream* stream, int version, int indexBits, int advanceBits);
};

struct KERNINGRECORD final {
    uint16_t code1 = 0;
    uint16_t code2 = 0;
    int16_t adjustment = 0;

    KERNINGRECORD() = default;
    KERNINGRECORD(SWFStream* stream, bool wideCodes);
};

} // namespace xvg::swf
