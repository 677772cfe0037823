#pragma once

#include <kevra/text/character_style_container.h>
#include <kevra/text/font_manager.h>
#include <kevra/text/paragraph.h>
#include <kevra/text/text_shapes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kevra {

namespace text {

// One glyph of a cluster, in the shaper's font units; the cluster's scale converts them.
struct ScaledShape final {
    uint32_t glyph = 0;
    int32_t xAdvance = 0;
    int32_t yAdvance = 0;
    int32_t xBearing = 0;
    int32_t width = 0;

    bool operator==(const ScaledShape&) const = default;
};

// Characters shaping keeps together (one, or those of a ligature) and their glyphs.
// Lengths are layout units: one em of a glyph is its font size.
struct Cluster final {
    std::size_t offset = 0; // first character in the paragraph
    std::size_t length = 0;
    std::vector<ScaledShape> shapes;
    double scale = 0; // font size / units per em
    double size = 0;
    double ascent = 0;
    double descent = 0; // negative
    double lineGap = 0;
    double advanceX = 0;
    double advanceY = 0;
};

} // namespace text

// The laid-out form of one paragraph: its characters shaped into clusters. The paragraph
// is not owned and must outlive the view.
class ParagraphView final {
public:
    ParagraphView(FontManager& fontManager, const Paragraph& paragraph, const CharacterStyleContainer& defaultStyle);

    // Rebuilds the clusters: runs of one face and size, each shaped in one call.
    void Shape(FontManager& fontManager);
    void ShapeRun(FontManager& fontManager, int start, const std::u32string& run, const FontFaceId& face, float size,
        const std::vector<int>& separators);

    const Paragraph& GetParagraph() const { return *m_paragraph; }
    const CharacterStyleContainer& GetDefaultStyle() const { return m_defaultStyle; }
    const std::vector<text::Cluster>& GetClusters() const { return m_clusters; }
    std::size_t GetClusterCount() const { return m_clusters.size(); }

private:
    const Paragraph* m_paragraph;
    CharacterStyleContainer m_defaultStyle;
    double m_width = 0;
    double m_height = 0;
    std::vector<text::Cluster> m_clusters;
    std::vector<TextShapes::Underline> m_underlines;
};

} // namespace kevra
