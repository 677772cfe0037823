/*
 * Flattens drawing values into a stream and rebuilds them from it. No tags mark where a value
 * begins, so a reader must take the same fields in the same order as its writer, and a change to
 * one side shifts everything behind it. Larger values are built from smaller ones: a shape holds
 * fills and line styles, a line style holds a fill, and a fill holds a colour, gradient or bitmap.
 * Array counts pass through Plausible before anything is allocated or looped over.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/jobs/jobs_codec.h>

#include <algorithm>

namespace kevra::render::jobs {

namespace {
// Stops a forged count from asking for more than the stream could ever hold.
int32_t Plausible(Stream& stream, int32_t count, int32_t elementSize)
{
    // Zero and negative counts end here, so callers can resize and loop with the result without
    // testing its sign.
    if (count <= 0)
        return 0;
    // Arguments are evaluated before the call, so the count itself is already consumed and this is
    // what remains for the elements.
    int64_t left = stream.Length() - stream.Position();
    // The product needs 64 bits: 1000000000 elements of 8 bytes overflow an int32. With 8 bytes
    // left that count is cut to 1. A negative remainder switches the limit off.
    if (left >= 0 && static_cast<int64_t>(count) * elementSize > left)
        return static_cast<int32_t>(left / elementSize);
    return count;
}

float Float(Stream& stream, float initial = 0)
{
    float value = initial;
    stream.ReadFloat(value);
    return value;
}

int32_t Int(Stream& stream, int32_t initial = 0)
{
    int32_t value = initial;
    stream.ReadInt(value);
    return value;
}
} // namespace

// Alpha goes first here, while the stops in WriteGradient put it last, so the two colour layouts
// cannot share a reader.
void WriteColor(Stream& stream, const Color& color)
{
    stream.WriteFloat(color.a);
    stream.WriteFloat(color.r);
    stream.WriteFloat(color.g);
    stream.WriteFloat(color.b);
}

Color ReadColor(Stream& stream)
{
    Color color;
    color.a = Float(stream);
    color.r = Float(stream);
    color.g = Float(stream);
    color.b = Float(stream);
    return color;
}

void WriteMatrix3x3(Stream& stream, const glm::mat3& m)
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            stream.WriteFloat(m[column][row]);
}

glm::mat3 ReadMatrix3x3(Stream& stream)
{
    // Starting from the identity means that cells the stream cannot supply keep their identity
    // value instead of collapsing the transform to zero.
    glm::mat3 m(1.0f);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            m[column][row] = Float(stream, m[column][row]);
    return m;
}

void WriteGradient(Stream& stream, const Gradient& g)
{
    stream.WriteFloat(g.x0);
    stream.WriteFloat(g.y0);
    stream.WriteFloat(g.x1);
    stream.WriteFloat(g.y1);
    stream.WriteFloat(g.r);
    stream.WriteInt(g.spread);
    stream.WriteInt(g.unit);
    stream.WriteInt(static_cast<int32_t>(g.stops.size()));
    for (const ColorStop& stop : g.stops) {
        stream.WriteFloat(stop.color.r);
        stream.WriteFloat(stop.color.g);
        stream.WriteFloat(stop.color.b);
        stream.WriteFloat(stop.color.a);
        stream.WriteFloat(stop.ratio);
    }
    WriteMatrix3x3(stream, g.matrix);
}

Gradient ReadGradient(Stream& stream)
{
    Gradient g;
    g.x0 = Float(stream);
    g.y0 = Float(stream);
    g.x1 = Float(stream);
    g.y1 = Float(stream);
    g.r = Float(stream);
    g.spread = static_cast<GradientSpreadType>(Int(stream));
    g.unit = static_cast<GradientUnitType>(Int(stream));
    // A stop is five floats, 20 bytes. With the 32 bytes of fields up to the count and the 36-byte
    // matrix, a gradient takes 68 bytes plus 20 per stop, so 128 for three.
    int32_t count = Plausible(stream, Int(stream), 20);
    g.stops.resize(static_cast<std::size_t>(count));
    for (ColorStop& stop : g.stops) {
        stop.color.r = Float(stream);
        stop.color.g = Float(stream);
        stop.color.b = Float(stream);
        stop.color.a = Float(stream);
        stop.ratio = Float(stream);
    }
    g.matrix = ReadMatrix3x3(stream);
    return g;
}

void WriteBitmapFillDef(Stream& stream, const BitmapFillDef& fill)
{
    stream.WriteInt(fill.character_id);
    stream.WriteInt(fill.wrap);
    WriteMatrix3x3(stream, fill.matrix);
}

BitmapFillDef ReadBitmapFillDef(Stream& stream)
{
    // Only the id, wrap mode and matrix are filled in, 44 bytes in all; the image pointer stays as
    // the default constructor left it.
    BitmapFillDef fill;
    fill.character_id = Int(stream);
    fill.wrap = static_cast<FillWrapMode>(Int(stream));
    fill.matrix = ReadMatrix3x3(stream);
    return fill;
}

void WriteFillStyle(Stream& stream, const FillStyle& fill)
{
    // The index tells the reader which payload follows, so it must agree with the case numbers in
    // ReadFillStyle. An empty fill is this number alone, 4 bytes with no payload.
    stream.WriteInt(fill.GetIndex());
    if (const auto* color = fill.GetIf<Color>())
        WriteColor(stream, *color);
    else if (const auto* gradient = fill.GetIf<Gradient>())
        WriteGradient(stream, *gradient);
    else if (const auto* bitmap = fill.GetIf<BitmapFillDef>())
        WriteBitmapFillDef(stream, *bitmap);
    else
        LogWarn("Empty fill style!");
}

FillStyle ReadFillStyle(Stream& stream)
{
    // Starting at -1 sends an exhausted stream to the default case; starting at 0 would turn it
    // into a colour. The default case consumes nothing more, which matches what the writer does
    // for an empty fill.
    switch (Int(stream, -1)) {
    case 0:
        return FillStyle(ReadColor(stream));
    case 1:
        return FillStyle(ReadGradient(stream));
    case 2:
        return FillStyle(ReadBitmapFillDef(stream));
    default:
        LogWarn("Empty fill style!");
        return FillStyle();
    }
}

void WriteDashedLineStyleParams(Stream& stream, const DashedLineStyleParams& params)
{
    stream.WriteFloat(params.dash_offset);
    stream.WriteFloat(params.dash_scale);
    stream.WriteInt(params.dash_pattern_index);
}

DashedLineStyleParams ReadDashedLineStyleParams(Stream& stream)
{
    DashedLineStyleParams params;
    // These starting values describe a line without a dash pattern: no offset, unit scale and
    // index -1.
    params.dash_offset = Float(stream, 0.0f);
    params.dash_scale = Float(stream, 1.0f);
    params.dash_pattern_index = Int(stream, -1);
    return params;
}

void WriteLineStyle(Stream& stream, const LineStyle& style)
{
    WriteFillStyle(stream, style.fill);
    stream.WriteFloat(style.width);
    stream.WriteBool(style.non_scaling);
    stream.WriteFloat(style.miter_limit);
    stream.WriteInt(style.start_cap);
    stream.WriteInt(style.end_cap);
    stream.WriteInt(style.join);
    WriteDashedLineStyleParams(stream, style.dash);
}

LineStyle ReadLineStyle(Stream& stream)
{
    LineStyle style;
    style.fill = ReadFillStyle(stream);
    style.width = Float(stream);
    bool nonScaling = false;
    stream.ReadBool(nonScaling);
    style.non_scaling = nonScaling;
    style.miter_limit = Float(stream);
    style.start_cap = static_cast<LineCapType>(Int(stream));
    style.end_cap = static_cast<LineCapType>(Int(stream));
    style.join = static_cast<LineJoinType>(Int(stream));
    style.dash = ReadDashedLineStyleParams(stream);
    return style;
}

void WriteShape(Stream& stream, const Shape2D& shape)
{
    // Paths refer to styles by index only, so both style tables must keep their order.
    stream.WriteInt(static_cast<int32_t>(shape.GetFillStyles().size()));
    for (const FillStyle& fill : shape.GetFillStyles())
        WriteFillStyle(stream, fill);
    stream.WriteInt(static_cast<int32_t>(shape.GetLineStyles().size()));
    for (const LineStyle& style : shape.GetLineStyles())
        WriteLineStyle(stream, style);
    stream.WriteInt(static_cast<int32_t>(shape.GetPaths().size()));
    for (const Path2D& path : shape.GetPaths()) {
        std::span<const PathCommandType> commands = path.GetCommands();
        stream.WriteInt(static_cast<int32_t>(commands.size()));
        // The element count doubles as the byte count, which relies on PathCommandType being one
        // byte wide; ReadCommandVector expects one byte per command.
        if (!commands.empty())
            stream.Write(commands.data(), static_cast<int>(commands.size()));
        stream.WriteInt(static_cast<int32_t>(path.GetPoints().size()));
        for (const glm::dvec2& p : path.GetPoints()) {
            stream.WriteFloat(static_cast<float>(p.x));
            stream.WriteFloat(static_cast<float>(p.y));
        }
        stream.WriteInt(path.GetLineStyleIndex());
        stream.WriteInt(path.GetFillStyleIndex());
        stream.WriteInt(path.GetWinding());
        stream.WriteBool(path.IsClosed());
    }
}

Shape2D ReadShape(Stream& stream)
{
    Shape2D shape;
    int32_t fills = Plausible(stream, Int(stream), 4);
    for (int32_t i = 0; i < fills; ++i)
        shape.AddFillStyle(ReadFillStyle(stream));
    // The sizes given to Plausible are the smallest an element can be. A line style needs at least
    // 37 bytes: 4 for an empty fill, 21 for its own fields and 12 for the dash. A fill needs 4,
    // and a path without commands or points 21.
    int32_t lines = Plausible(stream, Int(stream), 37);
    for (int32_t i = 0; i < lines; ++i)
        shape.AddLineStyle(ReadLineStyle(stream));
    int32_t paths = Plausible(stream, Int(stream), 21);
    for (int32_t i = 0; i < paths; ++i) {
        // Each part is read into a local first, because C++ leaves the evaluation order of
        // function arguments open and reads inside the AddPath call could happen in the wrong
        // order.
        std::vector<PathCommandType> commands = ReadCommandVector(stream);
        std::vector<glm::dvec2> points = ReadPointVector(stream);
        // Line index before fill index, as written; both are plain integers, so a swap would
        // compile unnoticed.
        int32_t line = Int(stream);
        int32_t fill = Int(stream);
        auto winding = static_cast<PathWindingType>(Int(stream));
        bool closed = false;
        stream.ReadBool(closed);
        shape.AddPath(std::move(commands), std::move(points), line, fill, winding, closed);
    }
    return shape;
}

void WriteFontFaceId(Stream& stream, const FontFaceId& face)
{
    stream.WriteString(face.GetFamily());
    stream.WriteByte(face.GetFlags());
}

FontFaceId ReadFontFaceId(Stream& stream)
{
    std::string family;
    stream.ReadString(family);
    uint8_t flags = 0;
    stream.ReadByte(flags);
    return FontFaceId(std::move(family), flags);
}

void WriteVec2(Stream& stream, const glm::vec2& p)
{
    stream.WriteFloat(p.x);
    stream.WriteFloat(p.y);
}

glm::vec2 ReadVec2(Stream& stream)
{
    glm::vec2 p(0);
    p.x = Float(stream);
    p.y = Float(stream);
    return p;
}

void WriteBounds2D(Stream& stream, const TBounds2D<float>& bounds)
{
    WriteVec2(stream, bounds.Mins());
    WriteVec2(stream, bounds.Maxs());
}

TBounds2D<float> ReadBounds2D(Stream& stream)
{
    // Two statements fix the order of the reads, and the corners are passed on unsorted.
    glm::vec2 mins = ReadVec2(stream);
    glm::vec2 maxs = ReadVec2(stream);
    return TBounds2D<float>(mins, maxs);
}

std::vector<PathCommandType> ReadCommandVector(Stream& stream)
{
    std::vector<uint8_t> bytes = ReadByteVector(stream);
    std::vector<PathCommandType> commands(bytes.size());
    std::transform(bytes.begin(), bytes.end(), commands.begin(), [](uint8_t b) { return static_cast<PathCommandType>(b); });
    return commands;
}

std::vector<uint8_t> ReadByteVector(Stream& stream)
{
    int32_t count = Plausible(stream, Int(stream), 1);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
    if (count > 0) {
        int read = stream.Read(bytes.data(), count);
        // Shrinks to what was really read, so no zero padding passes for data; a negative result
        // from Read gives an empty vector.
        bytes.resize(static_cast<std::size_t>(std::max(read, 0)));
    }
    return bytes;
}

std::vector<glm::dvec2> ReadPointVector(Stream& stream)
{
    // A point takes 8 bytes in the stream, two floats, although it occupies two doubles in memory.
    // With 12 bytes left the count is cut to 1 and the odd 4 bytes are not read here.
    int32_t count = Plausible(stream, Int(stream), 8);
    std::vector<glm::dvec2> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        glm::vec2 p = ReadVec2(stream);
        points.emplace_back(p);
    }
    return points;
}

} // namespace kevra::render::jobs
