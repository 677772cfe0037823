#pragma once

#include <kevra/text/font_manager.h>
#include <kevra/text/paragraph_view.h>
#include <kevra/text/text.h>
#include <kevra/text/text_shapes.h>

#include <memory>
#include <utility>
#include <vector>

namespace kevra {

// The laid-out form of a whole rich text: one shared paragraph view per paragraph, stacked
// top to bottom, x to the right and y down from the text's top-left corner. Views are
// immutable once made; re-laying one out puts a laid-out copy in its place, so other holders
// keep the view they had. The font manager and the text are not owned and must outlive it.
class TextView final {
public:
    using ParagraphViewPtr = std::shared_ptr<const ParagraphView>;

    TextView(FontManager& fontManager, const Text& text, const CharacterStyleContainer& baseStyle);

    // Shapes and lays out every paragraph again.
    void CreateParagraphs();
    void Update() { CreateParagraphs(); }
    void SetBaseStyle(const CharacterStyleContainer& style);
    void UpdateLayout();
    // Re-lays every view out at that width; the clusters stay.
    void Layout(double wrapWidth);
    // Unwrapped text with aligned paragraphs: every paragraph as wide as the widest.
    void LayoutIfNotLeftAligned();
    // After paragraphs {first, count} of the text were replaced; the others must be the same objects.
    void UpdateRange(const text::Range& paragraphs);
    // The text must hold the same paragraphs; nothing is reshaped.
    void ReplaceTextReferences(const Text& text);

    const Text& GetText() const { return *m_text; }
    const CharacterStyleContainer& GetBaseStyle() const { return m_baseStyle; }
    std::size_t GetParagraphViewCount() const { return m_views.size(); }
    const ParagraphViewPtr& GetParagraphViewAt(std::size_t index) const { return m_views.at(index); }
    std::size_t GetLineCount() const;
    std::size_t GetLineCountInParagraph(std::size_t index) const;
    double GetWidth() const;
    double GetHeight() const;
    double GetMaxLineWidth() const;
    bool HasAlignedText() const;

    std::vector<std::vector<int>> CalcParagraphBreaks() const;
    std::pair<std::size_t, double> CalcVerticalExtent(const std::vector<std::vector<int>>& breaks, double width) const;

    // (x, y) of the caret before a text offset; y is the top of its line.
    std::pair<double, double> LocatePosition(std::size_t offset, bool atLineEnd) const;
    std::pair<double, double> LocatePositionInternal(const TextCoords& coords, bool atLineEnd) const;
    std::pair<std::size_t, bool> LocateCaretOffset(const text::Point& point) const;
    // The selection rectangles of a range, one per line touched.
    std::vector<text::Rectangle> GetBounds() const;
    std::vector<text::Rectangle> GetBounds(std::size_t start, std::size_t length) const;
    // (left, right) of the ink; (0, 0) for nothing.
    std::pair<double, double> GetEffectiveBoundsX() const;
    TextShapes::Bullet CreateBulletShape(const ParagraphView& view) const;
    TextShapes GetShapes(double offsetX, double offsetY) const;

private:
    ParagraphViewPtr MakeView(std::size_t paragraph) const;
    double TopOf(std::size_t paragraph) const;

    FontManager* m_fontManager;
    const Text* m_text;
    CharacterStyleContainer m_baseStyle;
    std::vector<ParagraphViewPtr> m_views;
};

} // namespace kevra
