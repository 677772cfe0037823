#pragma once

#include <kevra/text/character_style_container.h>
#include <kevra/text/font_manager.h>
#include <kevra/text/paragraph.h>
#include <kevra/text/text_shapes.h>
#include <kevra/text/url_scanner.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kevra {

namespace text {

// The metrics of one shaped run, in layout units, and its glyphs as the shaper gave them, in
// font units (the scale converts them); their cluster numbers count in the run's text.
struct RunMetrics final {
    double scale = 0; // font size / units per em
    double size = 0;
    double ascent = 0;
    double descent = 0; // negative
    double lineGap = 0;
    const Shape* shapes = nullptr; // in shaping order

    static const RunMetrics NONE;
};
inline const RunMetrics RunMetrics::NONE {};

// Characters shaping keeps together (one, or those of a ligature) and their glyphs.
// Lengths are layout units: one em of a glyph is its font size. A cluster is valid while
// the paragraph view it came from (or a copy of it) lives.
struct Cluster final {
    // A view holds about one cluster a character, so their size is much of a layout's memory
    // traffic: offsets are 32 bits, as HarfBuzz's own cluster indexes are, the glyphs are
    // found through the run and the rarely asked vertical advance is summed when asked.
    std::uint32_t offset = 0; // first character in the paragraph
    std::uint32_t length = 0;
    // Shared by the run's clusters and kept beside its glyph block.
    const RunMetrics* run = &RunMetrics::NONE;
    std::uint32_t firstShape = 0; // in the run's glyph block
    std::uint32_t shapeCount = 0;
    double advanceX = 0;

    // The cluster's glyphs in shaping order; they live in the view that made the cluster.
    std::span<const Shape> Shapes() const { return { run->shapes + firstShape, shapeCount }; }
    double AdvanceY() const
    {
        int64_t advance = 0;
        for (const Shape& shape : Shapes())
            advance += shape.yAdvance;
        return double(advance) * run->scale;
    }
    double Scale() const { return run->scale; }
    double Size() const { return run->size; }
    double Ascent() const { return run->ascent; }
    double Descent() const { return run->descent; }
    double LineGap() const { return run->lineGap; }
};

// One laid-out line. A line's first cluster is the sum of the counts of the lines before it.
struct Line final {
    std::size_t clusterCount = 0;
    double width = 0;           // without the trailing spaces of its last segment
    double widthWithSpaces = 0;
    double ascent = 0;          // the largest of its clusters'
    double descent = 0;         // the lowest (negative)
    double lineGap = 0;
    int spaceCount = 0;         // the spaces justification widens

    double Height() const { return ascent - descent + lineGap; }
    bool operator==(const Line&) const = default;
};

// A cluster placed on its line.
struct PositionedCluster final {
    std::size_t index = 0;
    const Cluster* cluster = nullptr; // valid while the view lives
    double x = 0;                     // left edge from the paragraph's left edge
    double y = 0;                     // offset from the baseline
    CharacterStyleContainer style;    // merged with the view's default style
};

struct Point final {
    double x = 0;
    double y = 0;
};

} // namespace text

// The laid-out form of one paragraph: its characters shaped into clusters once, then broken
// into lines for a wrap width (again for each new width). Lengths are layout units, x from
// the paragraph's left edge and y down from its top. The paragraph is not owned and must
// outlive the view.
class ParagraphView final {
public:
    // Each indent level is worth this many layout units.
    static constexpr double INDENT_WIDTH = 36.0;

    struct LayoutData {
        double width = 0;
        double height = 0;
        std::vector<text::Line> lines;
    };

    struct LineMetrics {
        std::size_t length = 0;
        double width = 0;
        double widthWithSpaces = 0;
        double startX = 0; // rounded to float precision
        double endX = 0;   // rounded to float precision
        double ascent = 0;
        double descent = 0;
        double lineGap = 0;
        double height = 0;
    };

    // A wrap width > 0 wraps at that width less the indent; <= 0 never wraps, and a negative
    // one also makes the paragraph at least its magnitude wide.
    ParagraphView(FontManager& fontManager, const Paragraph& paragraph, double wrapWidth, const CharacterStyleContainer& defaultStyle);

    // Rebuilds the clusters: runs of one face and size, each shaped in one call.
    void Shape(FontManager& fontManager);
    void ShapeRun(FontManager& fontManager, int start, const std::u32string& run, const FontFaceId& face, float size,
        const std::vector<int>& separators);

    // The break list of the paragraph's text; {0} when it is empty.
    std::vector<int> CalcBreaks() const;
    // (line count, height) of the paragraph broken at `breaks`, with the lines when asked for.
    std::pair<std::size_t, double> Layout(const std::vector<int>& breaks, FontManager& fontManager, double wrapWidth, LayoutData* data) const;
    std::pair<std::size_t, double> CalcVerticalExtent(const std::vector<int>& breaks, FontManager& fontManager, double wrapWidth) const;
    // Replaces width, height, lines and underlines; the clusters stay.
    void Layout(FontManager& fontManager, double wrapWidth);
    // Appends the underline segments of one line.
    void Underline(FontManager& fontManager, std::size_t line);

    const Paragraph& GetParagraph() const { return *m_paragraph; }
    const CharacterStyleContainer& GetDefaultStyle() const { return m_defaultStyle; }
    double GetWidth() const { return m_width; }
    double GetHeight() const { return m_height; }
    const std::vector<text::Cluster>& GetClusters() const { return m_shaped->clusters; }
    std::size_t GetClusterCount() const { return m_shaped->clusters.size(); }
    text::Cluster GetClusterAt(std::size_t index) const { return m_shaped->clusters.at(index); }
    std::vector<text::Line> GetLines() const { return m_lines; }
    std::size_t GetLineCount() const { return m_lines.size(); }
    text::Line GetLineAt(std::size_t index) const { return m_lines.at(index); }
    // In paragraph coordinates, y from the baseline and positive up.
    std::vector<TextShapes::Underline> GetUnderlines() const { return m_underlines; }

    // The line holding an offset; at a line boundary the later one unless atLineEnd.
    text::Line GetLineAtOffset(std::size_t offset, bool atLineEnd) const;
    std::size_t GetLineIndexAtOffset(std::size_t offset, bool atLineEnd) const;
    bool IsSpaceCluster(const text::Cluster& cluster) const;
    double GetLineStart(std::size_t line) const;
    double GetLineEnd(std::size_t line, bool includeTrailingSpaces, double fallbackWidth) const;
    // The extra width each space of a justified line gets.
    double GetStretchWidth(std::size_t line) const;
    // {first cluster, cluster count}.
    text::Range GetLineClusterRange(std::size_t line) const;
    text::Range GetTextRangeFromClusterRange(const text::Range& clusters) const;
    LineMetrics GetLineMetrics(std::size_t line) const;
    std::vector<text::PositionedCluster> GetClusterPositions(std::size_t line) const;
    // (x, y) of a caret before the offset, y the top of its line below `top`.
    std::pair<double, double> GetPosition(std::size_t offset, float top, bool atLineEnd) const;
    // (offset + base, at line end) of the caret nearest to a point.
    std::pair<std::size_t, bool> LocateCaretOffset(std::size_t base, const text::Point& point) const;

private:
    std::size_t FirstClusterOfLine(std::size_t line) const;
    // The paragraph offset after a line: its next cluster's, or the length.
    std::size_t LineEndOffset(std::size_t line) const;
    double IndentWidth() const;
    void UnderlineLine(FontManager& fontManager, std::size_t line);

    const Paragraph* m_paragraph;
    CharacterStyleContainer m_defaultStyle;
    double m_width = 0;
    double m_height = 0;
    // The clusters and the glyph blocks their shapes point into, one block per run. Copies
    // share them, since they only lay the same clusters out again; shaping replaces them.
    struct Shaped {
        std::vector<text::Cluster> clusters;
        std::vector<std::shared_ptr<const std::vector<text::Shape>>> blocks;
        std::vector<std::shared_ptr<const text::RunMetrics>> runs;
    };
    std::shared_ptr<Shaped> m_shaped = std::make_shared<Shaped>();
    std::vector<text::Line> m_lines;
    std::vector<TextShapes::Underline> m_underlines;
};

} // namespace kevra
