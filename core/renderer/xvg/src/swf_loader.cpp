/*
 * Converts the tags of an SWF file into a FrameDef of shapes, texts, fonts, images, sprites and
 * placed instances. Load takes one tag at a time and their order matters: a placement finds its
 * kind among the definitions converted so far, a text needs its fonts and a DefineBits tag its
 * JPEG tables. Bitmaps are written to the bitmap directory, where a file that already exists is
 * reused. Finish must follow the last tag, as it sorts the instances and settles the features.
 * GetBitmapDirectory names the directory by the file's content, so a changed file gets bitmaps of
 * its own.
 */
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_loader.h>
#include <kevra/renderer/xvg/swf_loader.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/xvg/png_output.h>

#include <xvg/stream/buffered_stream_reader.h>
#include <xvg/stream/z_stream_reader.h>
#include <xvg/swf/action_records.h>
#include <xvg/swf/bitmap_stream.h>
#include <xvg/swf/bitmap_tags.h>
#include <xvg/swf/display_list_tags.h>
#include <xvg/swf/font_text_tags.h>
#include <xvg/swf/swf_stream.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>

namespace kevra::xvg {

namespace swf = ::xvg::swf;

namespace {

// kFailed comes only from the bitmap conversions; kNotHandled stands for unknown tags and also for
// a bitmap format that ConvertJpeg does not know.
enum TagResult : int { kHandled = 0, kFailed = 1, kNotHandled = 3 };

// Accepts a rectangle with swapped corners: xmin 200 and xmax -100 become -100 to 200. Values stay
// in the file's raw units and are not divided by 20.
TBounds2D<float> Ordered(const swf::RECT& r)
{
    auto x0 = static_cast<float>(r.xmin.Raw()), x1 = static_cast<float>(r.xmax.Raw());
    auto y0 = static_cast<float>(r.ymin.Raw()), y1 = static_cast<float>(r.ymax.Raw());
    return { { std::min(x0, x1), std::min(y0, y1) }, { std::max(x0, x1), std::max(y0, y1) } };
}

// Terms are 8.8 fixed point, so 256 becomes 1.0 and 128 becomes 0.5. Without an alpha channel the
// alpha is left unchanged by a factor of 1 and an addend of 0; an absent half keeps the defaults
// of ColorTransform.
ColorTransform ToColorTransform(const swf::CXFORM& c)
{
    auto term = [](int16_t v) { return static_cast<float>(v * (1.0 / 256.0)); };
    ColorTransform out;
    if (c.has_mul) {
        out.mul = { term(c.red_mul), term(c.green_mul), term(c.blue_mul), c.with_alpha ? term(c.alpha_mul) : 1.0f };
    }
    if (c.has_add) {
        out.add = { term(c.red_add), term(c.green_add), term(c.blue_add), c.with_alpha ? term(c.alpha_add) : 0.0f };
    }
    return out;
}

std::string ToString(int id) { return std::to_string(id); }

} // namespace

class SWFLoaderImpl final : public AbstractSWFLoader::Impl {
public:
    explicit SWFLoaderImpl(const Path& bitmapDirectory) : m_bitmapDirectory(bitmapDirectory) {}

    int Load(swf::TagStream tag) override;
    void Finish() override;
    void ProcessHeader(const swf::SWFHeader& header) override { m_frame.bounds = Ordered(header.frame_size); }

    // The name holds only the character id, as in 12.png, so the directory must belong to a single
    // SWF content.
    Path GetBitmapPath(int id, const char* extension) const
    {
        return Join(m_bitmapDirectory, std::to_string(id) + "." + extension);
    }
    Instance CreateInstance(const swf::PLACEOBJECT* place) const;
    Instance CreateButtonStateInstance(const swf::BUTTONRECORD& record, int index) const;
    // Placements mostly come in depth order already; a stable sort would still merge the
    // whole array through a buffer of its size, which for thousands of instances is
    // as much memory traffic as a good part of the conversion.
    static void DepthSort(std::vector<Instance>& instances)
    {
        // Instances of equal depth keep their placement order on both paths: a sorted list is left
        // alone and the sort is stable.
        auto byDepth = [](const Instance& a, const Instance& b) { return a.depth < b.depth; };
        if (!std::is_sorted(instances.begin(), instances.end(), byDepth))
            std::stable_sort(instances.begin(), instances.end(), byDepth);
    }

    Path m_bitmapDirectory;
    FrameDef m_frame;
    SWFFeatures m_features;

private:
    int ConvertShape(swf::DEFINESHAPE& tag, swf::SWFStream* stream);
    void ConvertSprite(const swf::DEFINESPRITE& tag);
    void ConvertButton(const swf::DEFINEBUTTON& tag);
    void ConvertText(const swf::DEFINETEXT& tag);
    int ConvertBits(const swf::DEFINEBITS& tag, swf::SWFStream* stream);
    int ConvertJpeg(swf::DEFINEBITSJPEG& tag, swf::SWFStream* stream);
    int ConvertLossless(const swf::DEFINEBITSLOSSLESS& tag, swf::SWFStream* stream);
    uint8_t KindOf(int32_t id, bool askImages) const;
    bool Reserve(uint64_t bytes, int id);
    bool ImageInfo(int id, const Path& path);

    // Kept from the JPEGTables tag for the DefineBits tags that follow, whose data is incomplete
    // without it.
    std::vector<uint8_t> m_jpegTables;
    std::map<int, swf::DEFINEFONT> m_fonts;
    // Glyph outlines share m_frame.shapes with the file's own characters, so they are numbered
    // from a start of their own.
    int32_t m_nextGlyphId = FrameDef::kFirstGlyphId;
    std::unordered_set<int32_t> m_scalingGridIds;
    bool m_placedWithScalingGrid = false;
    // The sum that Reserve has granted during this conversion; bitmaps reused from the directory
    // add nothing to it.
    uint64_t m_bytesWritten = 0;
};

// The first match wins, in the order shape, image, text, sprite. An image counts only when the
// caller asks for it, so a plain placement of an image's id gives kKindNone.
uint8_t SWFLoaderImpl::KindOf(int32_t id, bool askImages) const
{
    if (m_frame.shapes.count(id))
        return kKindShape;
    if (askImages && m_frame.images.count(id))
        return kKindImage;
    if (m_frame.texts.count(id))
        return kKindText;
    if (m_frame.sprites.count(id))
        return kKindSprite;
    return kKindNone;
}

Instance SWFLoaderImpl::CreateInstance(const swf::PLACEOBJECT* place) const
{
    Instance instance;
    // A version 1 placement has no flags and its id and matrix are always present. For later
    // versions a missing flag means the field was not in the tag, and the id becomes 0.
    instance.id = place->Has(swf::PLACEOBJECT::kHasCharacterId) || place->version == 1 ? place->id : 0;
    instance.depth = place->depth;
    if (place->Has(swf::PLACEOBJECT::kHasMatrix) || place->version == 1)
        instance.transform = TransformFromMatrix(place->matrix, 20);
    if (place->Has(swf::PLACEOBJECT::kHasCxform))
        instance.colorTransform = ToColorTransform(place->cxform);
    if (place->Has(swf::PLACEOBJECT::kHasClipDepth))
        instance.clipDepth = place->clip_depth;
    instance.kind = KindOf(instance.id, place->Has(swf::PLACEOBJECT::kHasImage));
    if (instance.kind == kKindNone)
        LogWarn("No def found for ID %s in swf", ToString(instance.id));
    return instance;
}

Instance SWFLoaderImpl::CreateButtonStateInstance(const swf::BUTTONRECORD& record, int index) const
{
    Instance instance;
    instance.transform = TransformFromMatrix(record.matrix, 20);
    if (record.has_cxform)
        instance.colorTransform = ToColorTransform(record.cxform);
    // The depth is the record's place in the sorted list, not its own depth: records at depths 3,
    // 7 and 7 get 0, 1 and 2. Each instance thus has a distinct depth and the sprite needs no
    // further sorting.
    instance.depth = static_cast<uint16_t>(index);
    instance.id = record.character_id;
    instance.kind = KindOf(instance.id, true);
    if (instance.kind == kKindNone)
        LogWarn("No def found for ID %s in swf while creating button instance", ToString(instance.id));
    return instance;
}

// Dispatches on the tag code and then checks the type with a dynamic_cast; a tag whose object does
// not match its code is passed over as handled.
int SWFLoaderImpl::Load(swf::TagStream tagStream)
{
    swf::Tag* tag = tagStream.tag.get();
    swf::SWFStream* stream = tagStream.stream.get();
    if (!SWFFeatures::IsValidTagcode(tag->code))
        return kHandled;
    // Comes before the switch, so tags that are not converted still count towards the features.
    m_features.ExtractFeatures(tag->code);
    switch (tag->code) {
    case swf::kTagDefineShape:
    case swf::kTagDefineShape2:
    case swf::kTagDefineShape3:
    case swf::kTagDefineShape4:
        if (auto* shape = dynamic_cast<swf::DEFINESHAPE*>(tag))
            return ConvertShape(*shape, stream);
        return kHandled;
    case swf::kTagPlaceObject:
    case swf::kTagPlaceObject2:
    case swf::kTagPlaceObject3:
        if (auto* place = dynamic_cast<swf::PLACEOBJECT*>(tag)) {
            m_features.ExtractFeatures(place);
            Instance instance = CreateInstance(place);
            // A placement without a known definition is dropped, so later stages meet only
            // instances that have a kind.
            if (instance.kind != kKindNone) {
                if (m_scalingGridIds.count(instance.id))
                    m_placedWithScalingGrid = true;
                m_frame.instances.push_back(instance);
            }
        }
        return kHandled;
    case swf::kTagDefineBits:
        if (auto* bits = dynamic_cast<swf::DEFINEBITS*>(tag))
            return ConvertBits(*bits, stream);
        return kHandled;
    case swf::kTagDefineButton:
    case swf::kTagDefineButton2:
        if (auto* button = dynamic_cast<swf::DEFINEBUTTON*>(tag))
            ConvertButton(*button);
        return kHandled;
    case swf::kTagJPEGTables:
        if (auto* tables = dynamic_cast<swf::JPEGTABLES*>(tag))
            m_jpegTables = tables->ReadJpegTable(stream);
        return kHandled;
    case swf::kTagDefineFont:
    case swf::kTagDefineFont2:
    case swf::kTagDefineFont3:
        if (auto* font = dynamic_cast<swf::DEFINEFONT*>(tag))
            m_fonts.insert_or_assign(font->id, *font);
        // Copied, because texts need the font after this tag is gone; a later font with the same
        // id replaces it.
        return kHandled;
    case swf::kTagDefineText:
    case swf::kTagDefineText2:
        if (auto* text = dynamic_cast<swf::DEFINETEXT*>(tag))
            ConvertText(*text);
        return kHandled;
    case swf::kTagDefineBitsLossless:
    case swf::kTagDefineBitsLossless2:
        if (auto* lossless = dynamic_cast<swf::DEFINEBITSLOSSLESS*>(tag))
            return ConvertLossless(*lossless, stream);
        return kHandled;
    case swf::kTagDefineBitsJPEG2:
    case swf::kTagDefineBitsJPEG3:
    case swf::kTagDefineBitsJPEG4:
        if (auto* jpeg = dynamic_cast<swf::DEFINEBITSJPEG*>(tag))
            return ConvertJpeg(*jpeg, stream);
        return kHandled;
    case swf::kTagDefineSprite:
        if (auto* sprite = dynamic_cast<swf::DEFINESPRITE*>(tag))
            ConvertSprite(*sprite);
        return kHandled;
    case swf::kTagDefineScalingGrid:
        if (auto* grid = dynamic_cast<swf::DEFINESCALINGGRID*>(tag))
            m_scalingGridIds.insert(grid->id);
        return kHandled;
    default:
        return kNotHandled;
    }
}

void SWFLoaderImpl::Finish()
{
    DepthSort(m_frame.instances);
    // The feature was noted when the tag was met, but it matters only if a character with a
    // scaling grid was placed.
    if (!m_placedWithScalingGrid)
        m_features.UnsetFeature(swf::kTagDefineScalingGrid);
}

// The exporter writes into the local def, which moves into the frame only after the export has
// ended. It works with the images converted so far.
int SWFLoaderImpl::ConvertShape(swf::DEFINESHAPE& tag, swf::SWFStream* stream)
{
    ShapeDef def;
    def.id = tag.id;
    def.bounds = Ordered(tag.bounds);
    SWFShapeExporter exporter(
        def, m_frame.images, 20, tag.shape.fill_styles.styles.size(), tag.shape.line_styles.styles.size());
    swf::ExportShape(&exporter, tag.shape, stream,
        [this](const std::vector<const swf::FILLSTYLE*>&, const std::vector<const swf::LINESTYLE2*>& lines) {
            for (const swf::LINESTYLE2* line : lines)
                m_features.ExtractFeatures(*line);
        });
    m_frame.shapes.insert_or_assign(def.id, std::move(def));
    return kHandled;
}

void SWFLoaderImpl::ConvertSprite(const swf::DEFINESPRITE& tag)
{
    m_features.ExtractFeatures(&tag);
    // Creates the entry even when nothing gets placed in it, so that KindOf still finds an empty
    // sprite.
    SpriteDef& sprite = m_frame.sprites[tag.id];
    for (const auto& child : tag.tags) {
        // Only the sprite's first frame is taken: of Place, Place, ShowFrame, Place the first two
        // are kept.
        if (child->code == swf::kTagEnd || child->code == swf::kTagShowFrame)
            break;
        if (auto* place = dynamic_cast<const swf::PLACEOBJECT*>(child.get())) {
            Instance instance = CreateInstance(place);
            if (instance.kind != kKindNone)
                sprite.instances.push_back(instance);
        }
    }
    DepthSort(sprite.instances);
}

// Turns a button into a sprite that shows its up state and carries the link of its first URL
// action, if there is one.
void SWFLoaderImpl::ConvertButton(const swf::DEFINEBUTTON& tag)
{
    m_features.ExtractFeatures(&tag);
    SpriteDef& sprite = m_frame.sprites[tag.id];
    // The tag is const, so a copy is sorted.
    std::vector<swf::BUTTONRECORD> records = tag.records;
    std::stable_sort(records.begin(), records.end(),
        [](const swf::BUTTONRECORD& a, const swf::BUTTONRECORD& b) { return a.depth < b.depth; });
    for (size_t i = 0; i < records.size(); ++i) {
        // Skipped after sorting, so the index still counts the records of the other states and the
        // depths may have gaps.
        if (!(records[i].flags & swf::BUTTONRECORD::kUp))
            continue;
        Instance instance = CreateButtonStateInstance(records[i], static_cast<int>(i));
        if (instance.kind != kKindNone)
            sprite.instances.push_back(instance);
    }
    for (const auto& condition : tag.actions) {
        // Only actions for pressing or releasing over the button count as its link; those for
        // merely moving over it do not.
        if (!(condition.flags & (swf::CondOverUpToOverDown | swf::CondOverDownToOverUp)))
            continue;
        for (const auto& action : condition.actions) {
            if (auto* url = dynamic_cast<const swf::GETURL_ACTIONRECORD*>(action.get())) {
                sprite.url = url->url;
                return;
            }
        }
    }
}

// Position, colour, font and height carry over from record to record, since a record states only
// what changes. A record without an x offset therefore continues where the previous one's advances
// ended.
void SWFLoaderImpl::ConvertText(const swf::DEFINETEXT& tag)
{
    TextDef def;
    def.transform = TransformFromMatrix(tag.matrix, 20);
    def.bounds = Ordered(tag.bounds);
    def.id = tag.id;
    float x = 0, y = 0;
    uint32_t colour = 0x000000FF;
    int fontId = 0;
    int height = 1;
    for (const swf::TEXTRECORD& record : tag.records) {
        if (record.flags & swf::TEXTRECORD::kHasXOffset)
            x = record.x_offset;
        if (record.flags & swf::TEXTRECORD::kHasYOffset)
            y = record.y_offset;
        if (record.flags & swf::TEXTRECORD::kHasColor)
            colour = record.color.ToInt();
        if (record.flags & swf::TEXTRECORD::kHasFont) {
            fontId = record.font;
            height = record.height;
        }
        auto found = m_fonts.find(fontId);
        if (found == m_fonts.end()) {
            LogWarn("Could not find definefont id #%d", fontId);
            // The record's glyphs are left out and x does not advance over them.
            continue;
        }
        const swf::DEFINEFONT& font = found->second;
        FontFaceId face("swf_" + name + "_" + std::to_string(fontId) + "_" + font.name, 0x80);
        // A new def's face is the default face, never empty: the insertion tells it apart.
        auto [slot, inserted] = m_frame.fonts.try_emplace(fontId);
        FontDef& fontDef = slot->second;
        if (inserted) {
            fontDef.id = fontId;
            fontDef.face = face;
        }
        auto& faces = def.shapes.fonts;
        // Glyphs refer to their face by its place in this text's own list: records with fonts 5, 7
        // and 5 get the indices 0, 1 and 0.
        auto at = std::find(faces.begin(), faces.end(), face);
        auto faceIndex = static_cast<int32_t>(at - faces.begin());
        if (at == faces.end())
            faces.push_back(face);
        // Glyph outlines of version 3 fonts are 20 times finer, hence the larger divisor: a height
        // of 240 gives 12 for version 2 and 0.6 for version 3.
        auto scale = static_cast<float>(height / (font.version == 3 ? 400.0 : 20.0));
        for (const swf::GLYPHENTRY& entry : record.glyphs) {
            auto index = static_cast<int32_t>(entry.index);
            // An outline is exported on first use only, so unused glyphs cost nothing. An index
            // beyond the font's end still gets an id, but no shape stands behind it.
            if (!fontDef.glyphs.count(index)) {
                int32_t id = m_nextGlyphId++;
                if (entry.index < font.glyphs.size()) {
                    ShapeDef glyph;
                    glyph.id = id;
                    SWFShapeExporter exporter(glyph, m_frame.images, 1024);
                    swf::ExportGlyph(&exporter, font.glyphs[entry.index]);
                    m_frame.shapes.insert_or_assign(id, std::move(glyph));
                }
                fontDef.glyphs[index] = id;
            }
            // x stays in twentieths while it is summed and is divided only here: a glyph at 100
            // with an advance of 60 is placed at 5 and the next one at 8.
            def.shapes.glyphs.push_back({ x / 20.0f, y / 20.0f, entry.index, colour, faceIndex, scale });
            x += static_cast<float>(entry.advance);
        }
    }
    m_frame.texts.insert_or_assign(def.id, std::move(def));
}

// Asks for space before a bitmap is written, against a limit per bitmap and one for the whole
// conversion. A refused request is not counted.
bool SWFLoaderImpl::Reserve(uint64_t bytes, int id)
{
    // The single limit is tested first, so an extreme size is turned away before it enters the
    // sum.
    if (bytes > SWFLoader::kMaxBitmapBytes || m_bytesWritten + bytes > SWFLoader::kMaxConversionBytes) {
        LogError("SWFLoader::Load Bitmap %d is too large (%" PRIu64 " bytes)", id, bytes);
        return false;
    }
    m_bytesWritten += bytes;
    return true;
}

// For files whose dimensions are read back from disk; the image is registered only when that
// succeeds.
bool SWFLoaderImpl::ImageInfo(int id, const Path& path)
{
    render::ImageFileInfo info;
    if (!render::GetImageFileInfo(path, info)) {
        LogError("SWFLoader::Load Couldn't get image info from %s'", path.GetString());
        return false;
    }
    m_frame.images[id] = { path, info.width, info.height };
    return true;
}

// An existing file skips reading and Reserve alike; only its dimensions are fetched again.
int SWFLoaderImpl::ConvertBits(const swf::DEFINEBITS& tag, swf::SWFStream* stream)
{
    Path path = GetBitmapPath(tag.id, "jpg");
    FileSystem& fs = FileSystem::Get();
    if (!fs.Exists(path)) {
        std::vector<uint8_t> jpeg = tag.ReadJpegData(stream, m_jpegTables);
        if (!Reserve(jpeg.size(), tag.id))
            return kFailed;
        if (jpeg.empty() || fs.WriteFile(path, jpeg.data(), static_cast<int>(jpeg.size())) <= 0) {
            LogError("SWFLoader::Load Couldn't save jpeg %d to %s'", static_cast<int>(tag.id), path.GetString());
            return kFailed;
        }
    }
    return ImageInfo(tag.id, path) ? kHandled : kFailed;
}

// A JPEG with alpha takes two steps: the colours go to a temporary .jpg, then the compressed alpha
// that follows in the same stream is joined with them into the .png. ReadBitmap must therefore run
// before the alpha is inflated.
int SWFLoaderImpl::ConvertJpeg(swf::DEFINEBITSJPEG& tag, swf::SWFStream* stream)
{
    const char* extension = nullptr;
    switch (tag.format) {
    case swf::kBitmapJPEG: extension = tag.HasAlpha() ? "png" : "jpg"; break;
    case swf::kBitmapPNG: extension = "png"; break;
    case swf::kBitmapGIF: extension = "gif"; break;
    default: return kNotHandled;
    }
    Path path = GetBitmapPath(tag.id, extension);
    FileSystem& fs = FileSystem::Get();
    if (!fs.Exists(path)) {
        std::vector<uint8_t> bytes = tag.ReadBitmap(stream);
        Path written = tag.HasAlpha() ? GetBitmapPath(tag.id, "jpg") : path;
        if (!Reserve(bytes.size(), tag.id))
            return kFailed;
        if (bytes.empty() || fs.WriteFile(written, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
            LogError("SWFLoader::Load Couldn't save %d to %s'", static_cast<int>(tag.id), written.GetString());
            return kFailed;
        }
        if (tag.HasAlpha()) {
            // The PNG holds every pixel decoded: count that, not the JPEG's bytes.
            render::ImageFileInfo info;
            // Four bytes per pixel, so 1000 by 500 asks for 2000000 bytes on top of the JPEG's
            // own. Negative dimensions are raised to 0, as they would turn into huge unsigned
            // values.
            if (!render::GetImageFileInfo(written, info)
                || !Reserve(uint64_t(std::max(info.width, 0)) * uint64_t(std::max(info.height, 0)) * 4, tag.id)) {
                fs.Delete(written);
                return kFailed;
            }
            ::xvg::BufferedStreamReader buffered(stream);
            ::xvg::ZStreamReader inflated(&buffered);
            bool combined = SavePNGFromJpegWithAlpha(written, path, &inflated);
            // The temporary colours are removed whether or not the join worked.
            fs.Delete(written);
            if (!combined)
                return kNotHandled;
        }
    }
    return ImageInfo(tag.id, path) ? kHandled : kFailed;
}

int SWFLoaderImpl::ConvertLossless(const swf::DEFINEBITSLOSSLESS& tag, swf::SWFStream* stream)
{
    Path path = GetBitmapPath(tag.id, "png");
    FileSystem& fs = FileSystem::Get();
    if (!fs.Exists(path)) {
        // The size is known from the tag, so the limit applies before anything is decoded. The
        // 64-bit product matters: 65535 by 65535 pixels need 17179344900 bytes, more than 32 bits
        // hold.
        if (!Reserve(uint64_t { tag.width } * tag.height * 4, tag.id))
            return kFailed;
        ::xvg::BufferedStreamReader buffered(stream);
        ::xvg::ZStreamReader inflated(&buffered);
        // The tag stores the table's last index, so 255 means 256 colours; other formats have no
        // table.
        int colours = tag.format == swf::kPixelColorMapped ? tag.max_col_index + 1 : 0;
        swf::LosslessBitmapStream pixels(&inflated, tag.width, tag.height, static_cast<swf::PixelFormat>(tag.format),
            tag.has_alpha, colours);
        // Written aside and renamed only when every row arrived, so a broken bitmap never
        // stands in the cache as a picture of zeros.
        Path partial = Join(m_bitmapDirectory, std::to_string(tag.id) + ".png.incomplete");
        fs.CreateFilePath(partial);
        if (!SavePNGBitmapStream(pixels, partial, tag.width, tag.height, tag.has_alpha))
            return kFailed;
        // Saving can succeed although the source ran out or named a colour outside the table, so
        // the stream's status decides whether the file is renamed.
        uint8_t status = pixels.GetStatus();
        if (status == swf::BitmapStream::kSourceEnded || status == swf::BitmapStream::kBadColorIndex || !fs.Move(partial, path)) {
            fs.Delete(partial);
            return kFailed;
        }
    }
    m_frame.images[tag.id] = { path, tag.width, tag.height };
    return kHandled;
}

SWFLoader::SWFLoader(const Path& bitmapDirectory)
    : AbstractSWFLoader(std::make_unique<SWFLoaderImpl>(bitmapDirectory))
{
}

// The static_casts here hold because the constructor always passes an SWFLoaderImpl to the base.
const SWFFeatures& SWFLoader::GetFeatures() const { return static_cast<SWFLoaderImpl*>(GetImpl())->m_features; }
FrameDef& SWFLoader::GetFrameDefinition() { return static_cast<SWFLoaderImpl*>(GetImpl())->m_frame; }
const FrameDef& SWFLoader::GetFrameDefinition() const { return static_cast<SWFLoaderImpl*>(GetImpl())->m_frame; }

// Equal contents give the same directory, wherever the file lies. A file that cannot be opened
// gives Path(NONE), while an empty one keeps the starting value and gives
// "bitmaps-cbf29ce484222325".
Path GetBitmapDirectory(const Path& cacheDirectory, const Path& swf)
{
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(swf, READ);
    if (!file)
        return Path(NONE);
    // FNV-1a over the whole file: cheap, and enough to tell one file's versions apart.
    uint64_t hash = 0xcbf29ce484222325ull;
    char buffer[1 << 16];
    for (int n; (n = file->Read(buffer, sizeof buffer)) > 0;)
        for (int i = 0; i < n; ++i)
            hash = (hash ^ static_cast<uint8_t>(buffer[i])) * 0x100000001b3ull;
    char name[32];
    std::snprintf(name, sizeof name, "bitmaps-%016" PRIx64, hash);
    return Join(cacheDirectory, name);
}

// Leaves the other frame empty, which moving the containers alone does not promise and copying the
// bounds does not do. The two must be different objects, since the clearing would otherwise wipe
// the result.
FrameDef& FrameDef::operator=(FrameDef&& other) noexcept
{
    shapes = std::move(other.shapes);
    fonts = std::move(other.fonts);
    texts = std::move(other.texts);
    images = std::move(other.images);
    sprites = std::move(other.sprites);
    instances = std::move(other.instances);
    bounds = other.bounds;
    modelBounds = other.modelBounds;
    other.shapes.clear();
    other.fonts.clear();
    other.texts.clear();
    other.images.clear();
    other.sprites.clear();
    other.instances.clear();
    other.bounds.Clear();
    other.modelBounds.Clear();
    return *this;
}

} // namespace kevra::xvg
