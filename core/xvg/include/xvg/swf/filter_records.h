/*
 * Models the filters attached to a placed object as one class per filter kind under a common base.
 * The factory takes the id from the stream and picks the class, whose stream constructor then
 * parses the body; the array collects the results in file order. Consumers hold base pointers and
 * use the stored id to find the concrete type.
 */
#pragma once

#include <xvg/swf/color_records.h>
#include <xvg/swf/fixed_point.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace xvg::swf {

class SWFStream;

class FILTER {
public:
    enum : uint8_t { DROPSHADOW = 0, BLUR = 1, GLOW = 2, BEVEL = 3, GRADIENTGLOW = 4, CONVOLUTION = 5, COLORMATRIX = 6, GRADIENTBEVEL = 7 };

    explicit FILTER(uint8_t id) : filter_id(id) {}
    // Virtual because filters are owned and deleted through unique_ptr<FILTER>.
    virtual ~FILTER() = default;

    // Check this rather than a dynamic_cast to tell the two gradient kinds apart: a gradient bevel
    // also casts to GRADIENTGLOWFILTER.
    uint8_t filter_id;
};

class DROPSHADOWFILTER final : public FILTER {
public:
    DROPSHADOWFILTER() : FILTER(DROPSHADOW) {}
    explicit DROPSHADOWFILTER(SWFStream* stream);
    RGBA color;
    Fixed blur_x, blur_y, angle, distance;
    Fixed8 strength;
    bool inner_shadow = false, knockout = false, composite = false;
    uint8_t passes = 0;
};

class BLURFILTER final : public FILTER {
public:
    BLURFILTER() : FILTER(BLUR) {}
    explicit BLURFILTER(SWFStream* stream);
    Fixed blur_x, blur_y;
    uint8_t passes = 0;
};

class GLOWFILTER final : public FILTER {
public:
    GLOWFILTER() : FILTER(GLOW) {}
    explicit GLOWFILTER(SWFStream* stream);
    RGBA color;
    Fixed blur_x, blur_y;
    Fixed8 strength;
    bool inner_glow = false, knockout = false, composite = false;
    uint8_t passes = 0;
};

class BEVELFILTER final : public FILTER {
public:
    BEVELFILTER() : FILTER(BEVEL) {}
    explicit BEVELFILTER(SWFStream* stream);
    RGBA shadow_color, highlight_color;
    Fixed blur_x, blur_y, angle, distance;
    Fixed8 strength;
    bool inner_shadow = false, knockout = false, composite = false, on_top = false;
    // In the SWF format the flags and passes share one byte, so the fourth flag here leaves 4
    // bits, 0 to 15, where the drop shadow's three leave 5, 0 to 31.
    uint8_t passes = 0;
};

class GRADIENTGLOWFILTER : public FILTER {
public:
    GRADIENTGLOWFILTER() : FILTER(GRADIENTGLOW) {}
    explicit GRADIENTGLOWFILTER(SWFStream* stream) : GRADIENTGLOWFILTER(stream, GRADIENTGLOW) {}
    std::vector<RGBA> colors;
    // Runs parallel to colors: ratios[i] is the gradient position, 0 to 255, of colors[i].
    std::vector<uint8_t> ratios;
    Fixed blur_x, blur_y, angle, distance;
    Fixed8 strength;
    bool inner_shadow = false, knockout = false, composite = false, on_top = false;
    uint8_t passes = 0;

protected:
    explicit GRADIENTGLOWFILTER(uint8_t id) : FILTER(id) {}
    GRADIENTGLOWFILTER(SWFStream* stream, uint8_t id);
};

class CONVOLUTIONFILTER final : public FILTER {
public:
    CONVOLUTIONFILTER() : FILTER(CONVOLUTION) {}
    explicit CONVOLUTIONFILTER(SWFStream* stream);
    uint8_t matrix_x = 0, matrix_y = 0;
    float divisor = 0, bias = 0;
    std::vector<float> matrix;
    RGBA default_color;
    bool clamp = false, preserve_alpha = false;
};

class COLORMATRIXFILTER final : public FILTER {
public:
    COLORMATRIXFILTER() : FILTER(COLORMATRIX) {}
    explicit COLORMATRIXFILTER(SWFStream* stream);
    // Four rows of five, one row per output channel, the fifth value being an offset. The zero
    // default is not the identity.
    float matrix[20] = {};
};

class GRADIENTBEVELFILTER final : public GRADIENTGLOWFILTER {
public:
    GRADIENTBEVELFILTER() : GRADIENTGLOWFILTER(GRADIENTBEVEL) {}
    explicit GRADIENTBEVELFILTER(SWFStream* stream) : GRADIENTGLOWFILTER(stream, GRADIENTBEVEL) {}
};

struct SWFFilterFactory final {
    // The filter of the id read first, or none for an id above 7.
    static std::unique_ptr<FILTER> Create(SWFStream* stream);
};

// Move-only, since the entries are unique_ptr. Test an entry for null before reading its
// filter_id.
struct FILTERARRAY final {
    // Unknown ids leave empty entries.
    std::vector<std::unique_ptr<FILTER>> filters;

    FILTERARRAY() = default;
    explicit FILTERARRAY(SWFStream* stream);
};

} // namespace xvg::swf
