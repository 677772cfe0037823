/*
 * Decodes rectangles, matrices, colours and colour transforms from an SWFStream, in the
 * constructors of the records themselves. RECT, MATRIX and CXFORM are packed bit fields: they
 * align the stream, then read a width ahead of the values it governs. The colours are whole bytes.
 * Each read moves the stream on, so the order of the statements is the file layout.
 */
#include <xvg/swf/color_records.h>
#include <xvg/swf/geometry_records.h>
#include <xvg/swf/swf_stream.h>

namespace xvg::swf {

RECT::RECT(SWFStream* stream)
{
    StreamSection section(stream, "RECT");
    stream->Align();
    // One width serves all four values; 5 bits allow 0 to 31.
    int bits = static_cast<int>(stream->ReadU(5, "bits"));
    xmin = stream->ReadS(bits, "xmin");
    xmax = stream->ReadS(bits, "xmax");
    ymin = stream->ReadS(bits, "ymin");
    ymax = stream->ReadS(bits, "ymax");
}

MATRIX::MATRIX(SWFStream* stream)
{
    StreamSection section(stream, "MATRIX");
    stream->Align();
    // A part whose flag is 0 takes no further bits, and its members keep their initial values.
    if (stream->ReadU1("has_scale")) {
        int bits = static_cast<int>(stream->ReadU(5, "scale_bits"));
        x_scale = stream->ReadF(bits, "x_scale");
        y_scale = stream->ReadF(bits, "y_scale");
    }
    if (stream->ReadU1("has_rotate")) {
        int bits = static_cast<int>(stream->ReadU(5, "rotate_bits"));
        rotate_skew0 = stream->ReadF(bits, "rotate_skew0");
        rotate_skew1 = stream->ReadF(bits, "rotate_skew1");
    }
    int bits = static_cast<int>(stream->ReadU(5, "translate_bits"));
    translate_x = stream->ReadS(bits, "translate_x");
    translate_y = stream->ReadS(bits, "translate_y");
}

RGB::RGB(SWFStream* stream)
{
    StreamSection section(stream, "RGB");
    r = stream->ReadU8("r");
    g = stream->ReadU8("g");
    b = stream->ReadU8("b");
}

RGBA::RGBA(SWFStream* stream)
{
    StreamSection section(stream, "RGBA");
    r = stream->ReadU8("r");
    g = stream->ReadU8("g");
    b = stream->ReadU8("b");
    a = stream->ReadU8("a");
}

ARGB::ARGB(SWFStream* stream)
{
    StreamSection section(stream, "ARGB");
    a = stream->ReadU8("a");
    r = stream->ReadU8("r");
    g = stream->ReadU8("g");
    b = stream->ReadU8("b");
}

RGBA ReadColor(SWFStream* stream, int version)
{
    // Below version 3 a colour has three bytes; reading four would swallow the first byte of the
    // next field.
    if (version >= 3)
        return RGBA(stream);
    return RGBA(RGB(stream));
}

CXFORM::CXFORM(SWFStream* stream, bool withAlpha)
    : with_alpha(withAlpha)
{
    StreamSection section(stream, withAlpha ? "CXFORMWITHALPHA" : "CXFORM");
    stream->Align();
    has_add = stream->ReadU1("has_add");
    has_mul = stream->ReadU1("has_mul");
    // Shared by both groups of terms. It is at most 15, so a term lies within -16384 to 16383 and
    // fits int16_t.
    int bits = static_cast<int>(stream->ReadU(4, "bits"));
    // The multipliers precede the addends, although has_add is read first.
    if (has_mul) {
        red_mul = static_cast<int16_t>(stream->ReadS(bits, "red_mul"));
        green_mul = static_cast<int16_t>(stream->ReadS(bits, "green_mul"));
        blue_mul = static_cast<int16_t>(stream->ReadS(bits, "blue_mul"));
        if (withAlpha)
            alpha_mul = static_cast<int16_t>(stream->ReadS(bits, "alpha_mul"));
    }
    if (has_add) {
        red_add = static_cast<int16_t>(stream->ReadS(bits, "red_add"));
        green_add = static_cast<int16_t>(stream->ReadS(bits, "green_add"));
        blue_add = static_cast<int16_t>(stream->ReadS(bits, "blue_add"));
        if (withAlpha)
            alpha_add = static_cast<int16_t>(stream->ReadS(bits, "alpha_add"));
    }
}

} // namespace xvg::swf
