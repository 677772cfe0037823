#pragma once

#include <kevra/text/freetype_outline.h>
#include <kevra/text/harfbuzz_font.h>
#include <kevra/text/harfbuzz_shaper.h>

#include <kevra/foundation/file.h>
#include <kevra/foundation/path.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <unordered_map>

namespace kevra {

// The font back end on FreeType. Faces load lazily, one per source file, and a face whose
// file is missing or unreadable is served by a related face or the built-in font, so no
// caller ever gets nothing. Used on one thread: nothing here is locked.
class FreetypeFontManager final : public HarfbuzzShaper {
public:
    // One open face. Shared faces must be released before the manager shuts down.
    struct Face final {
        Face(FT_Face face, std::unique_ptr<FT_StreamRec> stream);
        ~Face();
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;

        FT_Face face;
        std::unique_ptr<FT_StreamRec> stream; // none for faces made from memory
        std::unique_ptr<HarfbuzzFont> font;
    };

    FreetypeFontManager();
    explicit FreetypeFontManager(const FT_MemoryRec_& memory);
    ~FreetypeFontManager() override;

    // Makes the library again after Shutdown.
    void Init();
    void Shutdown();

    void Reset() override;
    // Drops the faces served by that file, so the next use reads the new one.
    void OnDownloadComplete(const Path& path) override;

    FT_Face GetFace(const FontFaceId& id);
    std::shared_ptr<Face> Load(const FontFaceId& id);
    std::shared_ptr<Face> LoadFallbackFont(const FontFaceId& id);
    // A face from a file; the faces map is left alone.
    std::shared_ptr<Face> Load(const Path& path);
    // A face over bytes that must outlive it, filed under `path`.
    std::shared_ptr<Face> Load(const unsigned char* data, long size, const Path& path);
    void Unload(const FontFaceId& id);

    FontInfo GetInfo(const FontFaceId& id) override;
    bool GetOutline(const FontFaceId& id, int glyph, GlyphOutline& outline) override;
    text::Rectangle Rasterize(const FontFaceId& id, int glyph, float size, unsigned char*& bitmap);
    // (x bearing, top bearing, width, height) in a 24-unit em, y up.
    text::Rectangle Bounds(const FontFaceId& id, int glyph);
    // The face must be loaded already (GetInfo loads it).
    hb_font_t* GetHarfbuzzFont(const FontFaceId& id) override;
    std::size_t GetFallbackFontCount() const override { return m_fallbacks.size(); }
    std::size_t GetFaceCount() const { return m_faces.size(); }
    FreetypeRasterizer* GetStandaloneRasterizer();

private:
    void Create();

    FT_MemoryRec_ m_memory;
    FT_Library m_library = nullptr;
    std::map<Path, std::shared_ptr<Face>> m_faces;
    std::unordered_map<FontFaceId, Path, FontFaceId::Hash> m_fallbacks;
    std::unique_ptr<FreetypeRasterizer> m_rasterizer;
};

} // namespace kevra
