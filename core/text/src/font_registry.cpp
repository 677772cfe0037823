/*
 * Maps font faces to the source string and file path they load from, and class names to a default
 * face. SetFontSource and SetFontClass fill the two maps and the lookups read them;
 * GetFontSourcePath goes from the exact face to plainer variants and then to the fallback font.
 * Reset empties both maps and registers the fallback again. The constructor runs it too, so a
 * fresh registry already resolves a request to some path.
 */
#include <kevra/text/font_registry.h>

#include <kevra/text/font_resources.h>

namespace kevra {

FontRegistry::FontRegistry()
{
    m_sources.max_load_factor(1.0f);
    m_classes.max_load_factor(1.0f);
    FontRegistry::Reset();
}

FontRegistry::~FontRegistry() = default;

void FontRegistry::Reset()
{
    m_sources.clear();
    m_classes.clear();
    m_sources.insert_or_assign(GetFallbackFont(), Entry { FontResources::FALLBACK_FONT_NAME, FontResources::FALLBACK_FONT_FILE_PATH });
}

void FontRegistry::OnDownloadComplete(const Path&) {}

void FontRegistry::SetFontSource(const Path& path, const FontFaceId& face, const std::string& source)
{
    m_sources.insert_or_assign(face, Entry { source, path });
}

void FontRegistry::SetFontClass(const std::string& className, const FontFaceId& face)
{
    m_classes.insert_or_assign(className, face);
}

const FontRegistry::Entry* FontRegistry::Find(const FontFaceId& face) const
{
    auto found = m_sources.find(face);
    return found == m_sources.end() ? nullptr : &found->second;
}

bool FontRegistry::HasFontSource(const FontFaceId& face) const
{
    return Find(face) != nullptr;
}

// Tries the exact face, then plainer variants of the same family, then the fallback font. A bold
// italic request is looked up as bold italic, bold upright, regular italic and regular upright, so
// weight is kept in preference to slant. The reference points into m_sources or at a static, so
// copy the path before changing the registry.
const Path& FontRegistry::GetFontSourcePath(const FontFaceId& face) const
{
    std::vector<FontFaceId> candidates { face };
    const bool italic = face.GetStyle() == FONT_STYLE_ITALIC;
    const bool bold = face.GetWeight() == FONT_WEIGHT_BOLD;
    if (italic) {
        FontFaceId upright = face;
        upright.SetStyle(FONT_STYLE_NORMAL);
        candidates.push_back(upright);
    }
    if (bold) {
        FontFaceId regularWeight = face;
        regularWeight.SetWeight(FONT_WEIGHT_NORMAL);
        candidates.push_back(regularWeight);
    }
    if (bold && italic)
        candidates.push_back(FontFaceId(face.GetFamily(), FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL));
    for (const auto& candidate : candidates) {
        if (const Entry* entry = Find(candidate))
            return entry->path;
    }
    if (const Entry* entry = Find(GetFallbackFont()))
        return entry->path;
    return FontResources::FALLBACK_FONT_FILE_PATH;
}

FontFaceId FontRegistry::GetFallbackFont() const
{
    return FontFaceId(FontResources::FALLBACK_FONT_FAMILY, FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL);
}

FontFaceId FontRegistry::GetDefaultFontForClass(const std::string& className) const
{
    auto found = m_classes.find(className);
    return found == m_classes.end() ? GetFallbackFont() : found->second;
}

std::vector<FontFaceId> FontRegistry::GetInstalledFontsInFamily(const std::string& family) const
{
    std::vector<FontFaceId> faces;
    for (const auto& [face, entry] : m_sources) {
        if (face.GetFamily() == family)
            faces.push_back(face);
    }
    return faces;
}

std::set<Path> FontRegistry::GetSourceFilePaths() const
{
    std::set<Path> paths;
    for (const auto& [face, entry] : m_sources) {
        // The fallback font is built in, so its path is left out. The set also merges faces that
        // share one file.
        if (entry.source != FontResources::FALLBACK_FONT_NAME)
            paths.insert(entry.path);
    }
    return paths;
}

std::vector<FontFaceId> FontRegistry::GetFontsForSourcePath(const Path& path) const
{
    std::vector<FontFaceId> faces;
    for (const auto& [face, entry] : m_sources) {
        if (entry.path == path)
            faces.push_back(face);
    }
    return faces;
}

// Goes by the exact face only: a bold face without its own entry gets false, even where
// GetFontSourcePath would lend it the regular file.
bool FontRegistry::HasLegacyFontMetrics(const FontFaceId& face) const
{
    const Entry* entry = Find(face);
    return entry && HasLegacyMetrics(entry->source);
}

LineMetrics FontRegistry::GetLegacyFontMetrics(const FontFaceId& face) const
{
    const Entry* entry = Find(face);
    return entry ? GetLegacyMetrics(entry->source) : LineMetrics {};
}

} // namespace kevra
