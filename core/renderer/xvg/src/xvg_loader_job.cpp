/*
 * Loads one SWF, checks whether its features are supported, merges its frame, and moves the job's
 * input and result through a byte stream. Execute does the work, while the GetData and Create
 * pairs write and read the data. The stream has no field tags, so a reader must take fields in
 * exactly the writer's order, and a change on one side needs the same change on the other. Maps
 * and lists travel as a count followed by their records.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/jobs/jobs_codec.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/xvg/swf_loader.h>
#include <kevra/renderer/xvg/xvg_loader_job.h>
#include <kevra/renderer/xvg/xvg_merger.h>
#include <kevra/xvg/swf_features.h>

#include <algorithm>
#include <cstring>

namespace kevra::render {

namespace {

// The variable starts at zero, which gives a defined result should the read leave it untouched;
// ReadFloat does the same.
int32_t ReadInt(Stream& stream)
{
    int32_t value = 0;
    stream.ReadInt(value);
    return value;
}

float ReadFloat(Stream& stream)
{
    float value = 0;
    stream.ReadFloat(value);
    return value;
}

// A count read from the stream, never more elements than its remaining bytes could hold.
int32_t ReadCount(Stream& stream, int32_t smallestRecord)
{
    int32_t count = ReadInt(stream);
    // Negative counts end here as well; cast to size_t by the callers, they would turn into huge
    // sizes.
    if (count <= 0)
        return 0;
    // With 370 bytes left and a smallest record of 37, a count of 1000 becomes 10. This bounds the
    // allocation made from the count. A negative difference skips the cap, and the max keeps the
    // divisor above zero.
    int64_t left = stream.Length() - stream.Position();
    if (left >= 0)
        count = static_cast<int32_t>(std::min<int64_t>(count, left / std::max(smallestRecord, 1)));
    return count;
}

// Stores the two upper entries of each column, six floats or 24 bytes. The bottom row is not
// stored, so the matrix has to be affine.
void WriteTransform(Stream& stream, const glm::mat3& m)
{
    for (float v : { m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1] })
        stream.WriteFloat(v);
}

glm::mat3 ReadTransform(Stream& stream)
{
    // Starts from identity, which supplies the bottom row (0, 0, 1) that the stream leaves out.
    glm::mat3 m(1);
    m[0][0] = ReadFloat(stream);
    m[0][1] = ReadFloat(stream);
    m[1][0] = ReadFloat(stream);
    m[1][1] = ReadFloat(stream);
    m[2][0] = ReadFloat(stream);
    m[2][1] = ReadFloat(stream);
    return m;
}

// Channels travel as plain floats without clamping, as a colour transform's factors and offsets
// pass through here too.
void WriteColor(Stream& stream, const Color& c)
{
    for (float v : { c.r, c.g, c.b, c.a })
        stream.WriteFloat(v);
}

Color ReadColor(Stream& stream)
{
    Color c;
    c.r = ReadFloat(stream);
    c.g = ReadFloat(stream);
    c.b = ReadFloat(stream);
    c.a = ReadFloat(stream);
    return c;
}

void WriteInstances(Stream& stream, const std::vector<xvg::Instance>& list)
{
    stream.WriteInt(static_cast<int32_t>(list.size()));
    for (const xvg::Instance& i : list) {
        stream.WriteInt(i.id);
        stream.WriteInt(i.kind);
        stream.WriteLE16(i.depth);
        stream.WriteLE16(i.clipDepth);
        // The flag tells the reader whether the two colours follow; without them the transform
        // comes next.
        stream.WriteBool(i.colorTransform.has_value());
        if (i.colorTransform) {
            WriteColor(stream, i.colorTransform->mul);
            WriteColor(stream, i.colorTransform->add);
        }
        WriteTransform(stream, i.transform);
    }
}

std::vector<xvg::Instance> ReadInstances(Stream& stream)
{
    // 37 is the record without colours: 4 + 4 for id and kind, 2 + 2 for the depths, 1 for the
    // flag and 24 for the transform. A larger number here would cut off valid lists.
    std::vector<xvg::Instance> list(static_cast<size_t>(ReadCount(stream, 37)));
    for (xvg::Instance& i : list) {
        i.id = ReadInt(stream);
        // The kind is written as a full integer and narrowed back to its single byte.
        i.kind = static_cast<uint8_t>(ReadInt(stream));
        stream.ReadLE16(i.depth);
        stream.ReadLE16(i.clipDepth);
        bool colour = false;
        stream.ReadBool(colour);
        // Braces guarantee evaluation from left to right, so mul is read before add, as written.
        // With a parenthesised call the order of the two reads would be unspecified.
        if (colour)
            i.colorTransform = ColorTransform { ReadColor(stream), ReadColor(stream) };
        i.transform = ReadTransform(stream);
    }
    return list;
}

// Records of fixed size (the text's glyphs, bullets, underlines) travel as raw blocks.
template <typename T>
void WriteBlock(Stream& stream, const std::vector<T>& items, size_t recordSize)
{
    stream.WriteInt(static_cast<int32_t>(items.size()));
    for (const T& item : items) {
        // The buffer limits recordSize to 64; the callers pass 16 and 48. Zeroing it gives defined
        // padding when T is smaller than the record.
        uint8_t record[64] = {};
        // Copies raw bytes, so T must be trivially copyable and hold no pointers or owners. Bytes
        // of T beyond recordSize are not carried over.
        std::memcpy(record, &item, std::min(sizeof(T), recordSize));
        stream.Write(record, static_cast<int>(recordSize));
    }
}

// The record size is not in the stream: it must equal the one passed to WriteBlock for the same
// list, or what follows is read from the wrong position.
template <typename T>
std::vector<T> ReadBlock(Stream& stream, size_t recordSize)
{
    std::vector<T> items(static_cast<size_t>(ReadCount(stream, static_cast<int32_t>(recordSize))));
    for (T& item : items) {
        uint8_t record[64] = {};
        stream.Read(record, static_cast<int>(recordSize));
        std::memcpy(&item, record, std::min(sizeof(T), recordSize));
    }
    return items;
}

// Written field by field, six values of 4 bytes, which is the 24 that ReadGlyphs passes to
// ReadCount.
void WriteGlyphs(Stream& stream, const std::vector<TextShapes::Glyph>& glyphs)
{
    stream.WriteInt(static_cast<int32_t>(glyphs.size()));
    for (const TextShapes::Glyph& g : glyphs) {
        stream.WriteFloat(g.x);
        stream.WriteFloat(g.y);
        stream.WriteInt(static_cast<int32_t>(g.glyph));
        stream.WriteUInt(g.colour);
        stream.WriteInt(g.font);
        stream.WriteFloat(g.scale);
    }
}

std::vector<TextShapes::Glyph> ReadGlyphs(Stream& stream)
{
    std::vector<TextShapes::Glyph> glyphs(static_cast<size_t>(ReadCount(stream, 24)));
    for (TextShapes::Glyph& g : glyphs) {
        g.x = ReadFloat(stream);
        g.y = ReadFloat(stream);
        // The index went out through a signed integer; casting back restores the same 32 bits,
        // even for values above the signed range.
        g.glyph = static_cast<uint32_t>(ReadInt(stream));
        stream.ReadUInt(g.colour);
        g.font = ReadInt(stream);
        g.scale = ReadFloat(stream);
    }
    return glyphs;
}

} // namespace

bool XVGLoaderJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, swfPath);
    WriteFilePath(stream, bitmapDir);
    return true;
}

XVGLoaderJobData XVGLoaderJobData::Create(Stream& stream, int)
{
    XVGLoaderJobData data;
    data.swfPath = ReadFilePath(stream);
    data.bitmapDir = ReadFilePath(stream);
    return data;
}

bool XVGLoaderJobResult::GetData(Stream& stream) const
{
    stream.WriteInt(status);
    // A failed load sends nothing but its status, and Create stops at the same point.
    if (status != 0)
        return true;
    // An unsupported file still writes the whole layout. Its frame was never filled, so the counts
    // are zero.
    stream.WriteBool(supported);
    stream.WriteInt(static_cast<int32_t>(frame.shapes.size()));
    for (const auto& [key, def] : frame.shapes) {
        stream.WriteInt(key);
        stream.WriteInt(def.id);
        // A null drawing or one of another type is sent as an empty Shape2D, so the reader finds a
        // shape record for each entry.
        auto* shape = dynamic_cast<const Shape2D*>(def.shape.get());
        jobs::WriteShape(stream, shape ? *shape : Shape2D());
        jobs::WriteBounds2D(stream, def.bounds);
    }
    stream.WriteInt(static_cast<int32_t>(frame.fonts.size()));
    for (const auto& [key, font] : frame.fonts) {
        stream.WriteInt(key);
        stream.WriteInt(static_cast<int32_t>(font.glyphs.size()));
        for (const auto& [index, shapeId] : font.glyphs) {
            stream.WriteInt(index);
            stream.WriteInt(shapeId);
        }
        jobs::WriteFontFaceId(stream, font.face);
        stream.WriteInt(font.id);
    }
    stream.WriteInt(static_cast<int32_t>(frame.texts.size()));
    for (const auto& [key, text] : frame.texts) {
        stream.WriteInt(key);
        stream.WriteInt(static_cast<int32_t>(text.shapes.fonts.size()));
        for (const FontFaceId& face : text.shapes.fonts)
            jobs::WriteFontFaceId(stream, face);
        WriteGlyphs(stream, text.shapes.glyphs);
        // The sizes 16 and 48 are part of the format and are repeated in Create; change them in
        // both places.
        WriteBlock(stream, text.shapes.bullets, 16);
        WriteBlock(stream, text.shapes.underlines, 48);
        WriteTransform(stream, text.transform);
        jobs::WriteBounds2D(stream, text.bounds);
        stream.WriteInt(text.id);
    }
    stream.WriteInt(static_cast<int32_t>(frame.images.size()));
    for (const auto& [key, image] : frame.images) {
        stream.WriteInt(key);
        WriteFilePath(stream, image.path);
        stream.WriteInt(image.width);
        stream.WriteInt(image.height);
    }
    stream.WriteInt(static_cast<int32_t>(frame.sprites.size()));
    for (const auto& [key, sprite] : frame.sprites) {
        stream.WriteInt(key);
        stream.WriteString(sprite.url);
        WriteInstances(stream, sprite.instances);
    }
    // The frame's top-level instances follow the sprites' nested lists and use the same record
    // layout.
    WriteInstances(stream, frame.instances);
    jobs::WriteBounds2D(stream, frame.bounds);
    jobs::WriteBounds2D(stream, frame.modelBounds);
    return true;
}

XVGLoaderJobResult XVGLoaderJobResult::Create(Stream& stream, int)
{
    XVGLoaderJobResult result;
    result.status = ReadInt(stream);
    // Returns with a default frame, as the writer put nothing after a nonzero status.
    if (result.status != 0)
        return result;
    stream.ReadBool(result.supported);
    xvg::FrameDef& frame = result.frame;
    // Eight bytes is a low estimate, the key and one more integer, since the records vary in
    // length. It limits the number of passes without rejecting a valid count.
    for (int32_t n = ReadCount(stream, 8); n > 0; --n) {
        int32_t key = ReadInt(stream);
        xvg::ShapeDef def;
        def.id = ReadInt(stream);
        def.shape = std::make_shared<Shape2D>(jobs::ReadShape(stream));
        def.bounds = jobs::ReadBounds2D(stream);
        // Should a key occur twice, the later record replaces the earlier one.
        frame.shapes.insert_or_assign(key, std::move(def));
    }
    for (int32_t n = ReadCount(stream, 8); n > 0; --n) {
        int32_t key = ReadInt(stream);
        xvg::FontDef font;
        for (int32_t g = ReadCount(stream, 8); g > 0; --g) {
            // Read into a local first: within a single assignment C++17 evaluates the right side
            // before the subscript, which would swap index and shape ID.
            int32_t index = ReadInt(stream);
            font.glyphs[index] = ReadInt(stream);
        }
        font.face = jobs::ReadFontFaceId(stream);
        font.id = ReadInt(stream);
        frame.fonts.insert_or_assign(key, std::move(font));
    }
    for (int32_t n = ReadCount(stream, 8); n > 0; --n) {
        int32_t key = ReadInt(stream);
        xvg::TextDef text;
        for (int32_t f = ReadCount(stream, 4); f > 0; --f)
            text.shapes.fonts.push_back(jobs::ReadFontFaceId(stream));
        text.shapes.glyphs = ReadGlyphs(stream);
        text.shapes.bullets = ReadBlock<TextShapes::Bullet>(stream, 16);
        text.shapes.underlines = ReadBlock<TextShapes::Underline>(stream, 48);
        text.transform = ReadTransform(stream);
        text.bounds = jobs::ReadBounds2D(stream);
        text.id = ReadInt(stream);
        frame.texts.insert_or_assign(key, std::move(text));
    }
    for (int32_t n = ReadCount(stream, 8); n > 0; --n) {
        int32_t key = ReadInt(stream);
        xvg::ImageDef image;
        image.path = ReadFilePath(stream);
        image.width = ReadInt(stream);
        image.height = ReadInt(stream);
        frame.images.insert_or_assign(key, std::move(image));
    }
    for (int32_t n = ReadCount(stream, 8); n > 0; --n) {
        int32_t key = ReadInt(stream);
        xvg::SpriteDef sprite;
        stream.ReadString(sprite.url);
        sprite.instances = ReadInstances(stream);
        frame.sprites.insert_or_assign(key, std::move(sprite));
    }
    frame.instances = ReadInstances(stream);
    frame.bounds = jobs::ReadBounds2D(stream);
    frame.modelBounds = jobs::ReadBounds2D(stream);
    return result;
}

// The frame is filled only if the load succeeded and the format is supported; otherwise the result
// carries just the status and the flag.
XVGLoaderJobResult XVGLoaderJob::Execute(int32_t, XVGLoaderJobData data)
{
    XVGLoaderJobResult result;
    xvg::SWFLoader loader(data.bitmapDir);
    result.status = loader.Load(data.swfPath);
    result.supported = xvg::IsSWFSupported(loader.GetFeatures());
    LogInfo("SWF '%s' is %ssupported", data.swfPath.GetString(), result.supported ? "" : "not ");
    if (result.supported && result.status == 0) {
        // Moved, not copied, as the loader is a local that is not used again. The merger is built
        // on result.frame, so the move has to come first.
        result.frame = std::move(loader.GetFrameDefinition());
        xvg::XVGMerger merger(result.frame, xvg::XVGMerger::kSizeLimit);
        merger.Merge();
    }
    return result;
}

} // namespace kevra::render
