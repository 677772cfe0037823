#pragma once

#include <kevra/text/font_face_id.h>

#include <kevra/foundation/path.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra {

// Line metrics of a face of the document's older font format, for a 24-unit em.
struct LineMetrics final {
    double ascent = 0;
    double descent = 0; // positive, below the baseline
    double lineGap = 0;

    bool operator==(const LineMetrics&) const = default;
};

// True when the built-in table has a row of exactly this source name (case-sensitive).
bool HasLegacyMetrics(const std::string& name);
// The row, or all zeros.
LineMetrics GetLegacyMetrics(const std::string& name);

// Which font faces exist, where their files are, and the default face of each font class.
// It always holds the built-in fallback face, "default" regular.
class FontRegistry {
public:
    struct Entry {
        std::string source; // the face's file name at its origin
        Path path;          // where the file lies, or is to lie after download
    };

    FontRegistry();
    virtual ~FontRegistry();
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // Forgets every face and class and registers the built-in face again.
    virtual void Reset();
    // A font file has arrived; the registry itself has nothing to do.
    virtual void OnDownloadComplete(const Path& path);

    void SetFontSource(const Path& path, const FontFaceId& face, const std::string& source);
    void SetFontClass(const std::string& className, const FontFaceId& face);
    bool HasFontSource(const FontFaceId& face) const;
    // The face's own path, else that of its regular relatives in the family, else the built-in one.
    const Path& GetFontSourcePath(const FontFaceId& face) const;
    FontFaceId GetFallbackFont() const;
    FontFaceId GetDefaultFontForClass(const std::string& className) const;
    std::vector<FontFaceId> GetInstalledFontsInFamily(const std::string& family) const;
    // The files to download: every path but the built-in one's.
    std::set<Path> GetSourceFilePaths() const;
    std::vector<FontFaceId> GetFontsForSourcePath(const Path& path) const;
    bool HasLegacyFontMetrics(const FontFaceId& face) const;
    LineMetrics GetLegacyFontMetrics(const FontFaceId& face) const;

private:
    const Entry* Find(const FontFaceId& face) const;

    std::unordered_map<FontFaceId, Entry, FontFaceId::Hash> m_sources;
    std::unordered_map<std::string, FontFaceId> m_classes;
};

} // namespace kevra
