#pragma once

#include <filesystem>
#include <optional>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace platform::ui {

// The platform's weight scale (−1 ultra light … 1 black); regular is 0.
namespace FontWeight {
inline constexpr double UltraLight = -0.8, Thin = -0.6, Light = -0.4, Regular = 0.0, Medium = 0.23, Semibold = 0.3,
                        Bold = 0.4, Heavy = 0.56, Black = 0.62;
}

// A font: family, PostScript name, size, weight and slant, resolved through fontconfig among
// the system's fonts and those of resources/fonts. A value type.
class Font final {
public:
    // The system font at the system size.
    Font();
    // A family name ("Arimo") or a PostScript name ("Arimo-Bold"); none when no installed face
    // has that name, so the caller picks its fallback.
    static std::optional<Font> withName(const std::string& name, double size);
    static Font systemFont(double size, double weight = FontWeight::Regular);
    static Font boldSystemFont(double size) { return systemFont(size, FontWeight::Bold); }
    static Font monospacedSystemFont(double size, double weight = FontWeight::Regular);
    static Font controlContentFont(double size) { return systemFont(size > 0 ? size : systemFontSize()); }
    static Font labelFont(double size) { return systemFont(size > 0 ? size : labelFontSize()); }
    static double systemFontSize() { return 13.0; }
    static double smallSystemFontSize() { return 11.0; }
    static double labelFontSize() { return 10.0; }
    // The family that stands in for the platform's system font.
    static const std::string& systemFontFamily();

    // Registers every font file of a folder with fontconfig (once per folder). The folder of
    // the build's resources/fonts is registered on first use of any font.
    static bool registerFontDirectory(const std::filesystem::path& directory);

    const std::string& familyName() const { return m_family; }
    const std::string& fontName() const { return m_postScriptName; } // PostScript name
    double pointSize() const { return m_size; }
    double weight() const { return m_weight; }
    bool isItalic() const { return m_italic; }
    bool isBold() const { return m_weight >= FontWeight::Semibold; }
    Font withSize(double size) const;
    Font withWeight(double weight) const;
    Font withItalic(bool italic) const;

    // Metrics in points, from the face.
    double ascender() const;
    double descender() const; // negative, below the baseline
    double lineHeight() const; // ascender − descender + leading
    double capHeight() const;

    // A new Pango description (the caller frees it).
    PangoFontDescription* createDescription() const;

    bool operator==(const Font&) const = default;

private:
    Font(std::string family, std::string postScriptName, double size, double weight, bool italic);
    std::string m_family;
    std::string m_postScriptName;
    double m_size = 13.0;
    double m_weight = 0.0;
    bool m_italic = false;
};

} // namespace platform::ui
