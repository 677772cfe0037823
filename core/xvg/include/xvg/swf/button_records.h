#pragma once

#include <xvg/swf/color_records.h>
#include <xvg/swf/geometry_records.h>

#include <cstdint>

namespace xvg::swf {

class SWFStream;

struct BUTTONRECORD final {
    enum : uint8_t { kUp = 0x01, kOver = 0x02, kDown = 0x04, kHitTest = 0x08, kHasFilterList = 0x10, kHasBlendMode = 0x20 };

    uint8_t flags = 0;
    uint16_t character_id = 0;
    uint16_t depth = 0;
    MATRIX matrix;
    bool has_cxform = false;
    CXFORM cxform;
    uint8_t blend_mode = 0;

    BUTTONRECORD() = default;
    // Flags 0 end a button's record list and nothing more is read.
    BUTTONRECORD(SWFStream* stream, int version);
};

} // namespace xvg::swf
