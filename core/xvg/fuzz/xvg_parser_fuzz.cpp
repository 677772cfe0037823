// Feeds arbitrary bytes to the SWF reader the way the viewer meets a file: the parser with
// every tag read in full (shape records, glyphs, bitmap bytes and lossless pixels), the load
// driver with the support check, and the script stripper with and without an output.
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/swf/strip_tags.h>
#include <kevra/xvg/abstract_swf_loader.h>
#include <kevra/xvg/swf_features.h>

#include <xvg/stream/input_memory_stream.h>
#include <xvg/stream/z_stream_reader.h>
#include <xvg/swf/bitmap_stream.h>
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/font_text_tags.h>
#include <xvg/swf/strip.h>
#include <xvg/swf/swf_parser.h>
#include <xvg/swf/swf_stream.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace xvg::swf;

namespace {

// Swallows log output, which malformed input could otherwise produce on a great number of runs.
void Quiet(uint32_t, const char*, const std::string&) {}

void ReadLossless(const DEFINEBITSLOSSLESS& bitmap, const std::vector<uint8_t>& packed)
{
    xvg::InputMemoryStream memory(packed.data(), packed.size());
    xvg::BufferedStreamReader buffered(&memory);
    xvg::ZStreamReader inflated(&buffered);
    auto format = static_cast<PixelFormat>(bitmap.format);
    // A colour table has one entry more than its highest index: 255 means 256 entries, 0 means
    // one. Other formats pass 0.
    LosslessBitmapStream pixels(&inflated, bitmap.width, bitmap.height, format, bitmap.has_alpha,
        format == kPixelColorMapped ? bitmap.max_col_index + 1 : 0);
    std::vector<uint8_t> row(size_t { bitmap.width } * 4);
    // The limit of 64 rows keeps a tiny file that claims a huge height from taking up the run, and
    // a failed row ends it sooner.
    for (int y = 0; y < bitmap.height && y < 64; ++y) {
        if (!pixels.ReadRowAsRGBA(row.data(), static_cast<int>(row.size())))
            break;
    }
}

// Sends a tag to the reader for its class and gathers features as it goes. tables belongs to the
// caller because a JPEGTABLES tag fills it for DEFINEBITS tags that come later. tag.tag must not
// be null, as its code is read straight away.
void ReadTag(TagStream& tag, std::vector<uint8_t>& tables, kevra::xvg::SWFFeatures& features)
{
    Tag* t = tag.tag.get();
    SWFStream* s = tag.stream.get();
    features.ExtractFeatures(t->code);
    if (auto* shape = dynamic_cast<DEFINESHAPE*>(t)) {
        features.ExtractFeatures(shape->shape.line_styles);
        // Style records in the middle of a shape can bring new line styles, so the shape's opening
        // list is not enough.
        for (auto& record : shape->shape.ReadRecords(s)) {
            if (record->type == SHAPE::STYLE)
                for (auto& style : static_cast<STYLE_RECORD*>(record.get())->line_styles)
                    features.ExtractFeatures(style);
        }
    } else if (auto* place = dynamic_cast<PLACEOBJECT*>(t)) {
        features.ExtractFeatures(place);
    } else if (auto* sprite = dynamic_cast<DEFINESPRITE*>(t)) {
        features.ExtractFeatures(sprite);
    } else if (auto* button = dynamic_cast<DEFINEBUTTON*>(t)) {
        features.ExtractFeatures(button);
    } else if (auto* font = dynamic_cast<DEFINEFONT*>(t)) {
        for (size_t i = 0; i < font->glyphs.size() && i < 64; ++i)
            font->ReadGlyphShape(static_cast<int>(i));
        // Copies the parsed font so that its copy constructor and the destructor of the copy run
        // too.
        DEFINEFONT copy = *font;
    } else if (auto* table = dynamic_cast<JPEGTABLES*>(t)) {
        tables = table->ReadJpegTable(s);
    } else if (auto* bits = dynamic_cast<DEFINEBITS*>(t)) {
        bits->ReadJpegData(s, tables);
    } else if (auto* jpeg = dynamic_cast<DEFINEBITSJPEG*>(t)) {
        jpeg->ReadBitmap(s);
        if (jpeg->HasAlpha())
            jpeg->ReadAlpha(s);
    } else if (auto* lossless = dynamic_cast<DEFINEBITSLOSSLESS*>(t)) {
        ReadLossless(*lossless, lossless->ReadBitmap(s));
    }
}

// Holds what has to last between Load calls: the features judged in Finish, and the JPEG tables.
class FuzzImpl final : public kevra::xvg::AbstractSWFLoader::Impl {
public:
    int Load(TagStream tag) override
    {
        ReadTag(tag, m_tables, features);
        return 0;
    }
    void Finish() override { kevra::xvg::IsSWFSupported(features); }
    kevra::xvg::SWFFeatures features;

private:
    std::vector<uint8_t> m_tables;
};

class NullWriter final : public xvg::IStreamWriter {
public:
    int32_t Seek(int) override { return 0; }
    // Reports the full count as written, so the stripper never meets a short write.
    int Write(const void*, int count) override { return count; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // At most 1 MiB, 1048576 bytes, goes through, so the cast of size to int further down cannot
    // overflow.
    if (size > (1 << 20))
        return 0;
    kevra::Log::SetLogger(&Quiet);

    {
        // The passes below open their own streams on the same bytes, since reading moves a stream
        // forward. An unsupported header skips just this first pass.
        xvg::InputMemoryStream memory(data, size);
        SWFParser parser(&memory, nullptr);
        if (parser.IsSupportedFormat()) {
            std::vector<uint8_t> tables;
            kevra::xvg::SWFFeatures features;
            // Three ways out: the end tag, the end of the data, or 4096 tags. The last tag is
            // still read in full before the check.
            for (int i = 0; i < 4096; ++i) {
                TagStream tag = parser.ReadNextTag();
                ReadTag(tag, tables, features);
                if (tag.tag->code == kTagEnd || parser.Eof())
                    break;
            }
            kevra::xvg::CheckSwfSupport(features);
        }
    }
    {
        kevra::MemoryStream stream(data, static_cast<int>(size));
        kevra::xvg::AbstractSWFLoader loader(std::make_unique<FuzzImpl>());
        loader.Load(&stream);
    }
    {
        xvg::InputMemoryStream counting(data, size);
        // With a null output the stripper has nowhere to write; the second call takes the writing
        // path, on a fresh stream because this one has been read.
        Strip(&counting, nullptr, kevra::swf::kScriptTagcodes);
        xvg::InputMemoryStream writing(data, size);
        NullWriter out;
        Strip(&writing, &out, kevra::swf::kScriptTagcodes);
    }
    return 0;
}
