/*
 * Reads the fill, line and gradient styles of SWF shapes, each constructor taking its fields from
 * the stream in file order. The arrays build their styles one by one, and a style in turn reads
 * its colour, matrix or gradient. The order of reads is the file format itself, so moving one
 * shifts everything after it. The version is passed down because it decides how colours, counts
 * and line styles are stored.
 */
#include <xvg/swf/style_records.h>
#include <xvg/swf/swf_stream.h>

#include <algorithm>

namespace xvg::swf {

namespace {
constexpr unsigned kStylesReserved = 16;
} // namespace

GRADIENT::RECORD::RECORD(SWFStream* stream, int version)
{
    ratio = stream->ReadU8("ratio");
    color = ReadColor(stream, version);
}

GRADIENT::GRADIENT(SWFStream* stream, int version, bool isFocal)
    : focal(isFocal)
{
    StreamSection section(stream, isFocal ? "FOCAL_GRADIENT" : "GRADIENT");
    // The gradient starts on a byte boundary; the three bit fields below fill exactly one byte (2
    // + 2 + 4), leaving the stream aligned for the records.
    stream->Align();
    spread = static_cast<uint8_t>(stream->ReadU(2, "spread"));
    interpolation = static_cast<uint8_t>(stream->ReadU(2, "interpolation"));
    count = static_cast<uint8_t>(stream->ReadU(4, "count"));
    // Four bits limit count to 15.
    for (int i = 0; i < count; ++i)
        records[i] = RECORD(stream, version);
    if (isFocal)
        focus_point = stream->ReadFixed8("focus_point");
}

FILLSTYLE::FILLSTYLE(SWFStream* stream, int version)
{
    StreamSection section(stream, "FILLSTYLE");
    // The type decides what follows. A value that matches no branch reads nothing more.
    fill_type = stream->ReadU8("fill_type");
    if (fill_type == 0x00) {
        color = ReadColor(stream, version);
    } else if (HasBitmap()) {
        bitmap_id = stream->ReadU16("bitmap_id");
        matrix = MATRIX(stream);
    } else if (HasGradient()) {
        matrix = MATRIX(stream);
        gradient = GRADIENT(stream, version, fill_type == 0x13);
    }
}

FILLSTYLEARRAY::FILLSTYLEARRAY(SWFStream* stream, int version)
{
    StreamSection section(stream, "FILLSTYLEARRAY");
    unsigned count = stream->ReadU8("count");
    // 255 announces a 16-bit count, except in version 1, where it simply means 255 styles.
    if (count == 255 && version > 1)
        count = stream->ReadU16("count (long)");
    // The count comes from the file: styles are made only while data remains, and room is
    // made up front only for as many as a shape commonly has.
    styles.reserve(std::min(count, kStylesReserved));
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        styles.emplace_back(stream, version);
}

LINESTYLE::LINESTYLE(SWFStream* stream, int version)
{
    StreamSection section(stream, "LINESTYLE");
    width = stream->ReadU16("width");
    color = ReadColor(stream, version);
}

LINESTYLE2::LINESTYLE2(SWFStream* stream, int version)
{
    StreamSection section(stream, "LINESTYLE2");
    width = stream->ReadU16("width");
    // From version 4 on, two bytes of caps, joins and flags follow the width: 2 + 2 + 4 single
    // bits, then 5 reserved + 1 + 2. The reserved bits must be read to stay in step.
    if (version >= 4) {
        stream->Align();
        start_cap = static_cast<uint8_t>(stream->ReadU(2, "start_cap"));
        join = static_cast<uint8_t>(stream->ReadU(2, "join"));
        has_fill = stream->ReadU1("has_fill");
        no_hscale = stream->ReadU1("no_hscale");
        no_vscale = stream->ReadU1("no_vscale");
        pixel_hint = stream->ReadU1("pixel_hint");
        stream->ReadU(5, "reserved");
        no_close = stream->ReadU1("no_close");
        end_cap = static_cast<uint8_t>(stream->ReadU(2, "end_cap"));
        // The miter limit is stored only for join 2.
        if (join == 2)
            miter_limit = stream->ReadU16("miter_limit");
    }
    // A fill takes the place of the colour; the two are never both stored.
    if (has_fill)
        fill = FILLSTYLE(stream, 4);
    else
        color = ReadColor(stream, version);
}

LINESTYLEARRAY::LINESTYLEARRAY(SWFStream* stream, int version)
{
    StreamSection section(stream, "LINESTYLEARRAY");
    unsigned count = stream->ReadU8("count");
    // Unlike the fill array, 255 announces the long count here in each version.
    if (count == 255)
        count = stream->ReadU16("count (long)");
    styles.reserve(std::min(count, kStylesReserved));
    // A count of 65535 in a truncated file stops soon after the data runs out.
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        styles.emplace_back(stream, version);
}

} // namespace xvg::swf
