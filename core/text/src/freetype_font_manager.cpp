/*
 * Loads fonts through FreeType and serves faces, metrics, outlines and bitmaps by face id. GetFace
 * resolves the id to a path in the registry and looks in m_faces; on a miss, Load opens the file
 * as a FreeType stream or falls back to the built-in font data. The cache is keyed by path, so ids
 * that resolve to one file share one FT_Face, including its current size and glyph slot. Faces
 * must be released before the library, which Shutdown and the destructor see to by clearing the
 * maps first.
 */
#include <kevra/text/freetype_font_manager.h>

#include <kevra/text/character_style_container.h>
#include <kevra/text/font_resources.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>

#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <climits>
#include <cmath>
#include <cstdlib>

namespace kevra {

namespace {

void* Alloc(FT_Memory, long size)
{
    return std::malloc(std::size_t(size));
}

void Free(FT_Memory, void* block)
{
    std::free(block);
}

void* Realloc(FT_Memory, long, long newSize, void* block)
{
    return std::realloc(block, std::size_t(newSize));
}

// The open file behind a stream face; the stream's descriptor points at it.
struct StreamSource {
    std::unique_ptr<File> file;
    long skip = 0; // the custom header's bytes
};

// FreeType calls this both to read and, with a count of 0, to seek, and the two report
// differently: a seek returns 0 for success and non-zero for failure, a read returns the number of
// bytes. Offsets are relative to the font data, so with a skip of 16, offset 100 reads from file
// position 116.
unsigned long ReadAt(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* source = static_cast<StreamSource*>(stream->descriptor.pointer);
    if (!source || !source->file)
        return count == 0 ? 1 : 0;
    const bool sought = source->file->Seek(int64_t(offset) + source->skip, 0) >= 0;
    if (count == 0)
        return sought ? 0 : 1;
    if (!sought)
        return 0;
    const int wanted = count > static_cast<unsigned long>(INT_MAX) ? INT_MAX : int(count);
    const int got = source->file->Read(buffer, wanted);
    // A failed read is no bytes, never a huge unsigned count.
    return got > 0 ? static_cast<unsigned long>(got) : 0;
}

unsigned long StreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    return ReadAt(stream, offset, buffer, count);
}

unsigned long StreamReadCustom(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    return ReadAt(stream, offset, buffer, count);
}

// Clearing the pointer lets Load see whether FreeType has already closed the stream, and makes a
// later ReadAt fail instead of touching the deleted source.
void StreamClose(FT_Stream stream)
{
    delete static_cast<StreamSource*>(stream->descriptor.pointer);
    stream->descriptor.pointer = nullptr;
    stream->size = 0;
    stream->base = nullptr;
}

FT_MemoryRec_ DefaultMemory()
{
    FT_MemoryRec_ memory {};
    memory.user = nullptr;
    memory.alloc = Alloc;
    memory.free = Free;
    memory.realloc = Realloc;
    return memory;
}

} // namespace

// The stream record stays owned here, because FreeType closes a caller-supplied stream but does
// not free its record. A face opened from memory passes null.
FreetypeFontManager::Face::Face(FT_Face f, std::unique_ptr<FT_StreamRec> s)
    : face(f), stream(std::move(s)), font(std::make_unique<HarfbuzzFont>(f))
{
}

FreetypeFontManager::Face::~Face()
{
    if (!face)
        return;
    LogInfo("Unloading FT_Face @ %p.", static_cast<const void*>(face));
    // The HarfBuzz font reads through the face, so it goes first.
    font.reset();
    FT_Done_Face(face); // closes the stream and with it the file
}

FreetypeFontManager::FreetypeFontManager() : m_memory(DefaultMemory())
{
    Create();
}

FreetypeFontManager::FreetypeFontManager(const FT_MemoryRec_& memory) : m_memory(memory)
{
    Create();
}

FreetypeFontManager::~FreetypeFontManager()
{
    FontRegistry::Reset();
    // The faces go before the library: FT_Done_Library closes any face still open, and Face's
    // destructor would then release it a second time.
    m_faces.clear();
    m_fallbacks.clear();
    m_rasterizer.reset();
    if (m_library)
        FT_Done_Library(m_library);
}

void FreetypeFontManager::Create()
{
    if (FT_New_Library(&m_memory, &m_library) != 0) {
        m_library = nullptr;
        LogError("Could not create the FreeType library");
        return;
    }
    // FT_New_Library registers no modules, and without the font drivers among them no face could
    // be opened.
    FT_Add_Default_Modules(m_library);
}

void FreetypeFontManager::Init()
{
    if (!m_library)
        Create();
}

void FreetypeFontManager::Shutdown()
{
    Reset();
    m_rasterizer.reset();
    if (m_library)
        FT_Done_Library(m_library);
    m_library = nullptr;
}

void FreetypeFontManager::Reset()
{
    FontRegistry::Reset();
    m_faces.clear();
    m_fallbacks.clear();
}

// Drops what was cached for the path, such as a fallback stored while the file was missing, so the
// next GetFace opens the file again.
void FreetypeFontManager::OnDownloadComplete(const Path& path)
{
    for (const FontFaceId& id : GetFontsForSourcePath(path))
        Unload(id);
}

FT_Face FreetypeFontManager::GetFace(const FontFaceId& id)
{
    auto found = m_faces.find(GetFontSourcePath(id));
    // A null entry is a remembered failure, so a font that could not load is not tried again until
    // Unload or Reset drops it.
    if (found != m_faces.end())
        return found->second ? found->second->face : nullptr;
    auto face = Load(id);
    return face ? face->face : nullptr;
}

std::shared_ptr<FreetypeFontManager::Face> FreetypeFontManager::Load(const FontFaceId& id)
{
    const Path path = GetFontSourcePath(id);
    // The built-in path names no file: a file of that name in the working folder must not replace the font.
    if (HasFontSource(id) && path != FontResources::FALLBACK_FONT_FILE_PATH) {
        if (auto face = Load(path)) {
            m_faces[path] = face;
            return face;
        }
    }
    // Reached when the id has no entry of its own, is registered at the built-in path, or its file
    // did not load. The result is stored under the requested path even when it is the built-in
    // font, so one Face may sit under two paths; shared ownership keeps it alive until both are
    // gone.
    auto face = LoadFallbackFont(id);
    m_faces[path] = face;
    return face;
}

std::shared_ptr<FreetypeFontManager::Face> FreetypeFontManager::LoadFallbackFont(const FontFaceId& id)
{
    const Path path = GetFontSourcePath(id);
    std::shared_ptr<Face> face;
    // The path may belong to a plainer variant: bold with only a regular file registered loads
    // that file here.
    if (path != FontResources::FALLBACK_FONT_FILE_PATH)
        face = Load(path);
    if (!face) {
        face = Load(FontResources::FALLBACK_FONT, FontResources::FALLBACK_FONT_SIZE, FontResources::FALLBACK_FONT_FILE_PATH);
        if (!face)
            LogError("Could not load fallback font");
    }
    LogInfo("Font %s fallback to %s", id.GetId(), ToString(path));
    m_fallbacks.insert_or_assign(id, path);
    return face;
}

std::shared_ptr<FreetypeFontManager::Face> FreetypeFontManager::Load(const Path& path)
{
    if (!m_library)
        return nullptr;
    std::unique_ptr<File> file = FileSystem::Get().OpenFile(path, READ);
    if (!file)
        return nullptr;

    auto stream = std::make_unique<FT_StreamRec>();
    *stream = FT_StreamRec {};
    const int64_t end = file->Seek(0, 2);
    int64_t size = end >= 0 ? file->Position() : 0;
    // HasCustomHeader reads from the current position, so the file must be back at its start.
    file->Seek(0, 0);
    auto source = std::make_unique<StreamSource>();
    if (HasCustomHeader(*file)) {
        size -= CUSTOM_HEADER_SIZE;
        source->skip = CUSTOM_HEADER_SIZE;
        stream->read = StreamReadCustom;
    } else {
        stream->read = StreamRead;
    }
    file->Seek(0, 0);
    source->file = std::move(file);
    // A failed seek to the end leaves the size at 0, or below 0 once a header is taken off, so it
    // is clamped before the unsigned conversion. A 1000-byte file with a 16-byte header is
    // presented as 984 bytes.
    stream->size = size > 0 ? static_cast<unsigned long>(size) : 0;
    stream->pos = 0;
    stream->close = StreamClose;
    stream->descriptor.pointer = source.release(); // the stream owns it from here; StreamClose frees it

    FT_Open_Args args {};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream.get();
    FT_Face face = nullptr;
    const FT_Error error = FT_Open_Face(m_library, &args, 0, &face);
    if (error != 0 || !face) {
        LogError("Error #%d loading font: %s", int(error), ToString(path));
        if (stream->descriptor.pointer)
            StreamClose(stream.get());
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return std::make_shared<Face>(face, std::move(stream));
}

std::shared_ptr<FreetypeFontManager::Face> FreetypeFontManager::Load(const unsigned char* data, long size, const Path& path)
{
    if (!m_library || !data || size <= 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(m_library, data, size, 0, &face) != 0 || !face)
        return nullptr;
    auto loaded = std::make_shared<Face>(face, nullptr);
    m_faces[path] = loaded;
    return loaded;
}

void FreetypeFontManager::Unload(const FontFaceId& id)
{
    const Path path = GetFontSourcePath(id);
    auto found = m_faces.find(path);
    if (found != m_faces.end()) {
        LogInfo("Unloading %s.", ToString(path));
        m_faces.erase(found);
    }
    m_fallbacks.erase(id);
}

FontInfo FreetypeFontManager::GetInfo(const FontFaceId& id)
{
    FontInfo info;
    FT_Face face = GetFace(id);
    if (!face)
        return info;
    info.unitsPerEm = face->units_per_EM;
    info.ascender = face->ascender;
    info.descender = face->descender;
    // The descender is negative here, so adding it takes its depth away: height 1200, ascender 900
    // and descender -200 leave a gap of 100.
    info.lineGap = face->height - info.ascender + info.descender;

    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        // Bit 7 of fsSelection asks for the typographic metrics; they also step in when the face
        // gives no ascender.
        if ((os2->fsSelection & (1 << 7)) != 0 || info.ascender == 0) {
            info.ascender = os2->sTypoAscender;
            info.descender = os2->sTypoDescender;
            info.lineGap = os2->sTypoLineGap;
        }
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        info.underlinePosition = post->underlinePosition;
        info.underlineThickness = post->underlineThickness;
    }
    // A missing underline is derived from the descender: -205 gives position floor(-102.5) = -103
    // and thickness floor(51.25) = 51.
    if (info.underlinePosition == 0)
        info.underlinePosition = int(std::floor(info.descender / 2.0));
    if (info.underlineThickness == 0)
        info.underlineThickness = int(std::floor(-info.descender / 4.0));

    info.hasLegacyMetrics = false;
    if (HasLegacyFontMetrics(id)) {
        info.hasLegacyMetrics = id != GetFallbackFont();
        if (info.hasLegacyMetrics) {
            const LineMetrics legacy = GetLegacyFontMetrics(id);
            // Legacy values are in 24ths of an em with a positive descent. At 1024 units per em,
            // ascent 22 becomes 938 and descent 5 becomes -213, both cut towards zero. Without a
            // positive ascent the face's own metrics stay, but hasLegacyMetrics remains true.
            if (legacy.ascent > 0) {
                info.ascender = int(std::trunc(legacy.ascent / 24.0 * info.unitsPerEm));
                info.descender = int(std::trunc(legacy.descent / 24.0 * -info.unitsPerEm));
                info.lineGap = int(std::trunc(legacy.lineGap / 24.0 * info.unitsPerEm));
            }
        }
    }
    return info;
}

bool FreetypeFontManager::GetOutline(const FontFaceId& id, int glyph, GlyphOutline& outline)
{
    return FreetypeOutlineDecomposer::Decompose(GetFace(id), glyph, outline);
}

text::Rectangle FreetypeFontManager::Rasterize(const FontFaceId& id, int glyph, float size, unsigned char*& bitmap)
{
    return FreetypeOutlineDecomposer::Rasterize(GetFace(id), glyph, size, bitmap);
}

text::Rectangle FreetypeFontManager::Bounds(const FontFaceId& id, int glyph)
{
    FT_Face face = GetFace(id);
    if (!face || face->units_per_EM == 0)
        return {};
    FT_Set_Char_Size(face, 0, 0, 0, 0);
    constexpr FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH
        | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_LINEAR_DESIGN | FT_LOAD_NO_AUTOHINT;
    if (FT_Load_Glyph(face, FT_UInt(glyph), flags) != 0)
        return {};
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    // The metrics are unscaled font units with y up from the baseline: in a 1000-unit em at a
    // default size of 24, a bearing of 500 becomes 12.
    const float scale = CharacterStyleContainer::DEFAULT_FONT_SIZE / float(face->units_per_EM);
    return { float(m.horiBearingX) * scale, float(m.horiBearingY) * scale, float(m.width) * scale, float(m.height) * scale };
}

// Looks only in the cache and loads nothing, so GetFace or GetInfo must have run for the id first,
// as in GetShapes. The font belongs to the cached Face and dies when that is released.
hb_font_t* FreetypeFontManager::GetHarfbuzzFont(const FontFaceId& id)
{
    auto found = m_faces.find(GetFontSourcePath(id));
    if (found == m_faces.end() || !found->second)
        return nullptr;
    return found->second->font->GetFont();
}

FreetypeRasterizer* FreetypeFontManager::GetStandaloneRasterizer()
{
    if (!m_rasterizer)
        m_rasterizer = std::make_unique<FreetypeRasterizer>(m_library);
    return m_rasterizer.get();
}

} // namespace kevra
