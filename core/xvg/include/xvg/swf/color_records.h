#pragma once

#include <cstdint>

namespace xvg::swf {

class SWFStream;

// Colours pack as red << 24 | green << 16 | blue << 8 | alpha.
struct RGB final {
    uint8_t r = 0, g = 0, b = 0;

    RGB() = default;
    explicit RGB(SWFStream* stream);
    uint32_t ToInt() const { return uint32_t { r } << 24 | uint32_t { g } << 16 | uint32_t { b } << 8 | 255u; }
};

struct RGBA final {
    uint8_t r = 0, g = 0, b = 0, a = 0;

    RGBA() = default;
    RGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) : r(red), g(green), b(blue), a(alpha) {}
    explicit RGBA(const RGB& rgb) : r(rgb.r), g(rgb.g), b(rgb.b), a(255) {}
    explicit RGBA(SWFStream* stream);
    uint32_t ToInt() const { return uint32_t { r } << 24 | uint32_t { g } << 16 | uint32_t { b } << 8 | a; }
};

struct ARGB final {
    uint8_t a = 0, r = 0, g = 0, b = 0;

    ARGB() = default;
    explicit ARGB(SWFStream* stream);
    uint32_t ToInt() const { return uint32_t { r } << 24 | uint32_t { g } << 16 | uint32_t { b } << 8 | a; }
};

// An RGB with alpha 255 for shape versions 1 and 2, an RGBA from version 3 on.
RGBA ReadColor(SWFStream* stream, int version);

// A colour transform in the file's raw 8.8 terms. Consumers use the multipliers only with
// has_mul, the adders only with has_add, and the alpha terms only in the with-alpha form.
class CXFORM {
public:
    int16_t red_mul = 1, green_mul = 1, blue_mul = 1, alpha_mul = 1;
    int16_t red_add = 0, green_add = 0, blue_add = 0, alpha_add = 0;
    bool has_mul = false;
    bool has_add = false;
    bool with_alpha = false;

    CXFORM() = default;
    CXFORM(SWFStream* stream, bool withAlpha);
    virtual ~CXFORM() = default;
    CXFORM(const CXFORM&) = default;
    CXFORM& operator=(const CXFORM&) = default;
};

class CXFORMALPHA final : public CXFORM {
public:
    CXFORMALPHA() { with_alpha = true; }
    explicit CXFORMALPHA(SWFStream* stream) : CXFORM(stream, true) {}
};

} // namespace xvg::swf
