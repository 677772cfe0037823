/*
 * Parses the small records that button, text and font tags repeat. Each constructor reads one
 * record from the stream, and the caller supplies what the record itself does not state, such as
 * the tag version, bit widths or code size. BUTTONRECORD and TEXTRECORD treat a zero flags byte as
 * the end of a list and read nothing more, so callers test flags after construction.
 */
#include <xvg/swf/button_records.h>
#include <xvg/swf/filter_records.h>
#include <xvg/swf/swf_stream.h>
#include <xvg/swf/text_records.h>

namespace xvg::swf {

BUTTONRECORD::BUTTONRECORD(SWFStream* stream, int version)
{
    StreamSection section(stream, "BUTTONRECORD");
    flags = stream->ReadU8("flags");
    if (flags == 0)
        return;
    character_id = stream->ReadU16("character_id");
    depth = stream->ReadU16("depth");
    matrix = MATRIX(stream);
    if (version >= 2) {
        cxform = CXFORMALPHA(stream);
        has_cxform = true;
        // The filters are not kept, but they must be parsed to bring the stream to the blend mode
        // byte.
        if (flags & kHasFilterList)
            FILTERARRAY dropped(stream);
        if (flags & kHasBlendMode)
            blend_mode = stream->ReadU8("blend_mode");
    }
}

GLYPHENTRY::GLYPHENTRY(SWFStream* stream, int indexBits, int advanceBits)
{
    StreamSection section(stream, "GLYPHENTRY");
    index = stream->ReadU(indexBits, "index");
    advance = stream->ReadS(advanceBits, "advance");
}

TEXTRECORD::TEXTRECORD(SWFStream* stream, int version, int indexBits, int advanceBits)
{
    StreamSection section(stream, "TEXTRECORD");
    flags = stream->ReadU8("flags");
    if (flags == 0)
        return;
    if (flags & kHasFont)
        font = stream->ReadU16("font");
    if (flags & kHasColor)
        color = version >= 2 ? RGBA(stream) : RGBA(RGB(stream));
    if (flags & kHasXOffset)
        x_offset = stream->ReadS16("x_offset");
    if (flags & kHasYOffset)
        y_offset = stream->ReadS16("y_offset");
    // Height depends on the font flag too, yet it is stored after the colour and offsets, so it
    // cannot be read together with font.
    if (flags & kHasFont)
        height = stream->ReadU16("height");
    unsigned count = stream->ReadU8("glyph_count");
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        glyphs.emplace_back(stream, indexBits, advanceBits);
}

KERNINGRECORD::KERNINGRECORD(SWFStream* stream, bool wideCodes)
{
    StreamSection section(stream, "KERNINGRECORD");
    if (wideCodes) {
        code1 = stream->ReadU16("code1");
        code2 = stream->ReadU16("code2");
    } else {
        code1 = stream->ReadU8("code1");
        code2 = stream->ReadU8("code2");
    }
    adjustment = stream->ReadS16("adjustment");
}

} // namespace xvg::swf
