/*
 * Rectangles and transforms in the file's fixed-point units, default-built or read from a stream.
 */
#pragma once

#include <xvg/swf/fixed_point.h>

namespace xvg::swf {

class SWFStream;

struct RECT final {
    Twips xmin, xmax, ymin, ymax;

    RECT() = default;
    explicit RECT(SWFStream* stream);
};

struct MATRIX final {
    // One() is the raw value 65536; a plain 1 here would mean 1/65536.
    Fixed x_scale { Fixed::One() };
    Fixed y_scale { Fixed::One() };
    Fixed rotate_skew0;
    Fixed rotate_skew1;
    Twips translate_x;
    Twips translate_y;

    MATRIX() = default;
    explicit MATRIX(SWFStream* stream);
};

} // namespace xvg::swf
