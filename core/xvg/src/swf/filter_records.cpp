/*
 * Parses lists of visual filters. FILTERARRAY reads a count and calls SWFFilterFactory for each
 * entry; the factory reads the type byte and builds the matching class, whose constructor reads
 * the body. The bodies carry no overall length, so each constructor must consume exactly its own
 * fields for the next filter to start in the right place.
 */
#include <xvg/swf/filter_records.h>
#include <xvg/swf/swf_stream.h>

namespace xvg::swf {

DROPSHADOWFILTER::DROPSHADOWFILTER(SWFStream* stream)
    : FILTER(DROPSHADOW)
{
    StreamSection section(stream, "DROPSHADOWFILTER");
    color = RGBA(stream);
    blur_x = stream->ReadFixed("blur_x");
    blur_y = stream->ReadFixed("blur_y");
    angle = stream->ReadFixed("angle");
    distance = stream->ReadFixed("distance");
    strength = stream->ReadFixed8("strength");
    inner_shadow = stream->ReadU1("inner_shadow");
    knockout = stream->ReadU1("knockout");
    composite = stream->ReadU1("composite");
    // Three flags and a 5-bit count share one byte, so passes ranges from 0 to 31.
    passes = static_cast<uint8_t>(stream->ReadU(5, "passes"));
}

BLURFILTER::BLURFILTER(SWFStream* stream)
    : FILTER(BLUR)
{
    StreamSection section(stream, "BLURFILTER");
    blur_x = stream->ReadFixed("blur_x");
    blur_y = stream->ReadFixed("blur_y");
    passes = static_cast<uint8_t>(stream->ReadU(5, "passes"));
    // Completes the byte begun by the 5 bits of passes.
    stream->ReadU(3, "reserved");
}

GLOWFILTER::GLOWFILTER(SWFStream* stream)
    : FILTER(GLOW)
{
    StreamSection section(stream, "GLOWFILTER");
    color = RGBA(stream);
    blur_x = stream->ReadFixed("blur_x");
    blur_y = stream->ReadFixed("blur_y");
    strength = stream->ReadFixed8("strength");
    inner_glow = stream->ReadU1("inner_glow");
    knockout = stream->ReadU1("knockout");
    composite = stream->ReadU1("composite");
    passes = static_cast<uint8_t>(stream->ReadU(5, "passes"));
}

BEVELFILTER::BEVELFILTER(SWFStream* stream)
    : FILTER(BEVEL)
{
    StreamSection section(stream, "BEVELFILTER");
    shadow_color = RGBA(stream);
    highlight_color = RGBA(stream);
    blur_x = stream->ReadFixed("blur_x");
    blur_y = stream->ReadFixed("blur_y");
    angle = stream->ReadFixed("angle");
    distance = stream->ReadFixed("distance");
    strength = stream->ReadFixed8("strength");
    inner_shadow = stream->ReadU1("inner_shadow");
    knockout = stream->ReadU1("knockout");
    composite = stream->ReadU1("composite");
    on_top = stream->ReadU1("on_top");
    // on_top takes a bit here, which leaves 4 bits for passes: at most 15, against 31 in the
    // shadow and glow filters.
    passes = static_cast<uint8_t>(stream->ReadU(4, "passes"));
}

// Serves both gradient types, as their layout is the same; id only sets the stored type and the
// section name.
GRADIENTGLOWFILTER::GRADIENTGLOWFILTER(SWFStream* stream, uint8_t id)
    : FILTER(id)
{
    StreamSection section(stream, id == GRADIENTBEVEL ? "GRADIENTBEVELFILTER" : "GRADIENTGLOWFILTER");
    unsigned count = stream->ReadU8("count");
    // Colours and ratios are two separate runs: a count of 3 means three colours and then three
    // ratios. Data that ends early can leave ratios shorter than colors.
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        colors.emplace_back(stream);
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        ratios.push_back(stream->ReadU8("ratio[i]"));
    blur_x = stream->ReadFixed("blur_x");
    blur_y = stream->ReadFixed("blur_y");
    angle = stream->ReadFixed("angle");
    distance = stream->ReadFixed("distance");
    strength = stream->ReadFixed8("strength");
    inner_shadow = stream->ReadU1("inner_shadow");
    knockout = stream->ReadU1("knockout");
    composite = stream->ReadU1("composite");
    on_top = stream->ReadU1("on_top");
    passes = static_cast<uint8_t>(stream->ReadU(4, "passes"));
}

CONVOLUTIONFILTER::CONVOLUTIONFILTER(SWFStream* stream)
    : FILTER(CONVOLUTION)
{
    StreamSection section(stream, "CONVOLUTIONFILTER");
    matrix_x = stream->ReadU8();
    matrix_y = stream->ReadU8();
    divisor = stream->ReadF32();
    bias = stream->ReadF32();
    // A 3 by 3 matrix has 9 values, and the largest, 255 by 255, has 65025. If the data ends
    // early, matrix holds fewer than matrix_x * matrix_y values.
    unsigned values = unsigned { matrix_x } * matrix_y;
    for (unsigned i = 0; i < values && !stream->ReadPastEnd(); ++i)
        matrix.push_back(stream->ReadF32());
    default_color = RGBA(stream);
    stream->ReadU(6);
    clamp = stream->ReadU1();
    preserve_alpha = stream->ReadU1();
}

COLORMATRIXFILTER::COLORMATRIXFILTER(SWFStream* stream)
    : FILTER(COLORMATRIX)
{
    StreamSection section(stream, "COLORMATRIXFILTER");
    uint8_t raw[80];
    stream->Read(raw, sizeof raw, "matrix");
    for (int i = 0; i < 20; ++i) {
        // Built with shifts, so the result does not depend on the host's byte order: 00 00 80 3F
        // gives 0x3F800000, which is 1.0 as a float. The memcpy keeps the bit pattern, where a
        // plain assignment would convert the integer's value.
        uint32_t bits = uint32_t { raw[i * 4] } | uint32_t { raw[i * 4 + 1] } << 8 | uint32_t { raw[i * 4 + 2] } << 16
            | uint32_t { raw[i * 4 + 3] } << 24;
        __builtin_memcpy(&matrix[i], &bits, sizeof bits);
    }
}

std::unique_ptr<FILTER> SWFFilterFactory::Create(SWFStream* stream)
{
    switch (stream->ReadU8("filter_id")) {
    case FILTER::DROPSHADOW:
        return std::make_unique<DROPSHADOWFILTER>(stream);
    case FILTER::BLUR:
        return std::make_unique<BLURFILTER>(stream);
    case FILTER::GLOW:
        return std::make_unique<GLOWFILTER>(stream);
    case FILTER::BEVEL:
        return std::make_unique<BEVELFILTER>(stream);
    case FILTER::GRADIENTGLOW:
        return std::make_unique<GRADIENTGLOWFILTER>(stream);
    case FILTER::CONVOLUTION:
        return std::make_unique<CONVOLUTIONFILTER>(stream);
    case FILTER::COLORMATRIX:
        return std::make_unique<COLORMATRIXFILTER>(stream);
    case FILTER::GRADIENTBEVEL:
        return std::make_unique<GRADIENTBEVELFILTER>(stream);
    default:
        return nullptr;
    }
}

FILTERARRAY::FILTERARRAY(SWFStream* stream)
{
    StreamSection section(stream, "FILTERARRAY");
    unsigned count = stream->ReadU8("filter_count");
    // Create returns null for an unknown type and the null is stored, so users of filters must
    // test each entry.
    for (unsigned i = 0; i < count && !stream->ReadPastEnd(); ++i)
        filters.push_back(SWFFilterFactory::Create(stream));
}

} // namespace xvg::swf
