/*
 * Fill and line styles as shapes store them, each built from the stream for a given shape version.
 * The types nest by value: a line style contains a fill, which contains a gradient, so copying a
 * style copies everything under it.
 */
#pragma once

#include <xvg/swf/color_records.h>
#include <xvg/swf/fixed_point.h>
#include <xvg/swf/geometry_records.h>

#include <cstdint>
#include <vector>

namespace xvg::swf {

class SWFStream;

struct GRADIENT final {
    static constexpr int kMaxRecords = 15;

    struct RECORD final {
        uint8_t ratio = 0;
        RGBA color;

        RECORD() = default;
        RECORD(SWFStream* stream, int version);
    };

    RECORD records[kMaxRecords];
    uint8_t spread = 0;
    uint8_t interpolation = 0;
    // Only the first count records are meaningful. The file's count field has 4 bits, so it cannot
    // exceed kMaxRecords.
    uint8_t count = 0;
    bool focal = false;
    Fixed8 focus_point;

    GRADIENT() = default;
    GRADIENT(SWFStream* stream, int version, bool isFocal);
};

struct FILLSTYLE final {
    uint8_t fill_type = 0;
    RGBA color;
    MATRIX matrix;
    GRADIENT gradient;
    uint16_t bitmap_id = 0;

    FILLSTYLE() = default;
    FILLSTYLE(SWFStream* stream, int version);

    // The mask drops the low two bits, so 0x10 to 0x13 all match: 0x12 & 0xFC is 0x10.
    bool HasGradient() const { return (fill_type & 0xFC) == 0x10; }
    bool HasBitmap() const { return (fill_type & 0xFC) == 0x40; }
};

struct FILLSTYLEARRAY final {
    // Shape records number styles from 1, so index 3 is styles[2] and 0 selects none.
    std::vector<FILLSTYLE> styles;

    FILLSTYLEARRAY() = default;
    FILLSTYLEARRAY(SWFStream* stream, int version);
};

class LINESTYLE {
public:
    uint16_t width = 0;
    RGBA color;

    LINESTYLE() = default;
    LINESTYLE(SWFStream* stream, int version);
    // Declaring the destructor and copies suppresses the implicit moves, so moving a LINESTYLE
    // copies it.
    virtual ~LINESTYLE() = default;
    LINESTYLE(const LINESTYLE&) = default;
    LINESTYLE& operator=(const LINESTYLE&) = default;
};

// Line styles of every shape version; the fields after the colour are read from version 4 on.
class LINESTYLE2 final : public LINESTYLE {
public:
    uint8_t start_cap = 0;
    uint8_t end_cap = 0;
    uint8_t join = 0;
    // When set, the stroke is painted with fill and the inherited color does not apply.
    bool has_fill = false;
    bool no_hscale = false;
    bool no_vscale = false;
    bool pixel_hint = false;
    bool no_close = false;
    uint16_t miter_limit = 0;
    FILLSTYLE fill;

    LINESTYLE2() = default;
    LINESTYLE2(SWFStream* stream, int version);
};

struct LINESTYLEARRAY final {
    std::vector<LINESTYLE2> styles;

    LINESTYLEARRAY() = default;
    LINESTYLEARRAY(SWFStream* stream, int version);
};

} // namespace xvg::swf
