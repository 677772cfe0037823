/*
 * Keeps one laid-out view per paragraph of a Text and turns it into positions, selection
 * rectangles and drawable shapes. The Text and the font manager are held by pointer and must
 * outlive this object. Views are shared and constant, so a new layout replaces them with copies.
 * After an edit, UpdateRange takes the paragraph range the edit returned and rebuilds those views,
 * keeping the ones before and after. Queries find a paragraph by offset or by adding up heights,
 * then ask its view with coordinates relative to that paragraph.
 */
#include <kevra/text/text_view.h>

#include <algorithm>
#include <limits>

namespace kevra {

namespace {

// A link counts as underlined even when its underline field is off.
bool IsUnderlined(const CharacterStyleContainer& style)
{
    return (style.IsUnderlineSet() && style.GetUnderline()) || (style.IsUrlSet() && style.GetUrl());
}

} // namespace

TextView::TextView(FontManager& fontManager, const Text& text, const CharacterStyleContainer& baseStyle)
    : m_fontManager(&fontManager), m_text(&text), m_baseStyle(baseStyle)
{
    CreateParagraphs();
}

TextView::ParagraphViewPtr TextView::MakeView(std::size_t paragraph) const
{
    return std::make_shared<const ParagraphView>(*m_fontManager, *m_text->GetParagraphs()[paragraph], m_text->GetWrapWidth(), m_baseStyle);
}

void TextView::CreateParagraphs()
{
    m_views.clear();
    m_views.reserve(m_text->GetParagraphCount());
    for (std::size_t i = 0; i < m_text->GetParagraphCount(); ++i)
        m_views.push_back(MakeView(i));
    LayoutIfNotLeftAligned();
}

// The base style is passed to each view when it is made, so changing it means making them all
// again.
void TextView::SetBaseStyle(const CharacterStyleContainer& style)
{
    m_baseStyle = style;
    CreateParagraphs();
}

void TextView::UpdateLayout()
{
    Layout(m_text->GetWrapWidth());
    LayoutIfNotLeftAligned();
}

// Works on copies, since a view may also be held by another TextView.
void TextView::Layout(double wrapWidth)
{
    for (auto& view : m_views) {
        auto copy = std::make_shared<ParagraphView>(*view);
        copy->Layout(*m_fontManager, wrapWidth);
        view = std::move(copy);
    }
}

// Without a wrap width there is no fixed width to align against, so the widest line supplies it.
// That width is known once the views have been laid out, which makes this a second pass. It is
// passed as a negative number, which sets it apart from a wrap width above 0.
void TextView::LayoutIfNotLeftAligned()
{
    if (m_text->GetWrapWidth() > 0 || !HasAlignedText())
        return;
    Layout(-GetMaxLineWidth());
}

// Expects a range in terms of the text after the edit. If paragraph 1 of five was split into
// three, the range is {1, 3} and the text has seven: view 0 stays, three are made, and the last
// three old views are kept. The old view 1 falls away. Length 0 means that nothing changed.
void TextView::UpdateRange(const text::Range& paragraphs)
{
    if (paragraphs.length == 0)
        return;
    const std::size_t count = m_text->GetParagraphCount();
    const std::size_t first = paragraphs.start;
    // When the range does not fit the old views there is nothing safe to keep.
    if (first > count || paragraphs.length > count - first || first > m_views.size()) {
        CreateParagraphs();
        return;
    }
    const std::size_t kept = count - first - paragraphs.length;
    // The kept tail has to lie behind the kept head in the old list, or a view would be used
    // twice.
    if (kept > m_views.size() - first) {
        CreateParagraphs();
        return;
    }
    std::vector<ParagraphViewPtr> views(m_views.begin(), m_views.begin() + std::ptrdiff_t(first));
    views.reserve(count);
    for (std::size_t i = first; i < first + paragraphs.length; ++i)
        views.push_back(MakeView(i));
    views.insert(views.end(), m_views.end() - std::ptrdiff_t(kept), m_views.end());
    m_views = std::move(views);
    // The edit may have changed the widest line, and with it the aligned position of lines in the
    // kept views.
    LayoutIfNotLeftAligned();
}

// Changes just the pointer and leaves the views alone, so the new text has to hold matching
// paragraphs until UpdateRange or CreateParagraphs has run.
void TextView::ReplaceTextReferences(const Text& text)
{
    m_text = &text;
}

std::size_t TextView::GetLineCount() const
{
    std::size_t lines = 0;
    for (const auto& view : m_views)
        lines += view->GetLineCount();
    return lines;
}

std::size_t TextView::GetLineCountInParagraph(std::size_t index) const
{
    return index < m_views.size() ? m_views[index]->GetLineCount() : 0;
}

double TextView::GetWidth() const
{
    return m_text->GetWrapWidth() > 0 ? m_text->GetWrapWidth() : GetMaxLineWidth();
}

double TextView::GetHeight() const
{
    double height = 0;
    for (const auto& view : m_views)
        height += view->GetHeight();
    return height;
}

double TextView::GetMaxLineWidth() const
{
    double width = 0;
    for (const auto& view : m_views)
        width = std::max(width, view->GetWidth());
    return width;
}

bool TextView::HasAlignedText() const
{
    for (const auto& paragraph : m_text->GetParagraphs()) {
        if (paragraph->GetAlignment() != ALIGNMENT_LEFT)
            return true;
    }
    return false;
}

std::vector<std::vector<int>> TextView::CalcParagraphBreaks() const
{
    std::vector<std::vector<int>> breaks;
    breaks.reserve(m_views.size());
    for (const auto& view : m_views)
        breaks.push_back(view->CalcBreaks());
    return breaks;
}

// Measures the text at another width and leaves the stored layout as it is. Entry i of breaks
// belongs to paragraph i, and paragraphs without an entry aren't counted.
std::pair<std::size_t, double> TextView::CalcVerticalExtent(const std::vector<std::vector<int>>& breaks, double width) const
{
    std::size_t lines = 0;
    double height = 0;
    for (std::size_t i = 0; i < m_views.size() && i < breaks.size(); ++i) {
        const auto [count, h] = m_views[i]->CalcVerticalExtent(breaks[i], *m_fontManager, width);
        lines += count;
        height += h;
    }
    return { lines, height };
}

double TextView::TopOf(std::size_t paragraph) const
{
    double top = 0;
    for (std::size_t i = 0; i < paragraph && i < m_views.size(); ++i)
        top += m_views[i]->GetHeight();
    return top;
}

std::pair<double, double> TextView::LocatePosition(std::size_t offset, bool atLineEnd) const
{
    return LocatePositionInternal(m_text->Locate(offset, false), atLineEnd);
}

std::pair<double, double> TextView::LocatePositionInternal(const TextCoords& coords, bool atLineEnd) const
{
    if (coords.paragraph >= m_views.size())
        return { 0, 0 };
    return m_views[coords.paragraph]->GetPosition(coords.offset - coords.paragraphStart, float(TopOf(coords.paragraph)), atLineEnd);
}

// Walks down the paragraphs, making y relative to each one and counting the offsets passed. With
// two paragraphs 20 high, y 25 skips the first and becomes 5 in the second. A point above the text
// stays in the first paragraph, and one below it goes to the last.
std::pair<std::size_t, bool> TextView::LocateCaretOffset(const text::Point& point) const
{
    if (m_views.empty())
        return { 0, false };
    std::size_t base = 0;
    double y = point.y;
    std::size_t i = 0;
    for (; i + 1 < m_views.size(); ++i) {
        // A y exactly on the border belongs to the upper paragraph.
        if (m_views[i]->GetHeight() >= y)
            break;
        base += m_views[i]->GetParagraph().GetLength() + 1; // and the paragraph break
        y -= m_views[i]->GetHeight();
    }
    return m_views[i]->LocateCaretOffset(base, { point.x, y });
}

std::vector<text::Rectangle> TextView::GetBounds() const
{
    return GetBounds(0, m_text->GetLength());
}

// Gives one rectangle per line the range touches. The first starts at the range's start, the last
// stops at its end, and lines between them span from line start to line end. A range within one
// line uses both limits. An empty range, or a start past the end, gives none.
std::vector<text::Rectangle> TextView::GetBounds(std::size_t start, std::size_t length) const
{
    std::vector<text::Rectangle> rectangles;
    const std::size_t textLength = m_text->GetLength();
    if (start > textLength || m_views.empty())
        return rectangles;
    length = std::min(length, textLength - start);
    if (length == 0)
        return rectangles;

    const TextCoords from = m_text->Locate(start, false);
    // Prefers the previous paragraph, so that a range ending right after a break doesn't add a
    // rectangle on the next line. In "ab\ncd", start 0 and length 3 end at offset 3 but stay in
    // the first paragraph.
    const TextCoords to = m_text->Locate(start + length, true);
    if (from.paragraph >= m_views.size() || to.paragraph >= m_views.size())
        return rectangles;
    const ParagraphView& first = *m_views[from.paragraph];
    const ParagraphView& last = *m_views[to.paragraph];
    const auto [x1, y1] = first.GetPosition(from.offset - from.paragraphStart, float(TopOf(from.paragraph)), false);
    const std::size_t firstLine = first.GetLineIndexAtOffset(from.offset - from.paragraphStart, false);
    const double x2 = last.GetPosition(to.offset - to.paragraphStart, float(TopOf(to.paragraph)), true).first;
    const std::size_t lastLine = last.GetLineIndexAtOffset(to.offset - to.paragraphStart, true);

    // Each rectangle covers the gap above its line and the line down to its descent.
    double prevGap;
    // The gap above a line belongs to the line before it, which may be the last line of the
    // previous paragraph. The very first line has none above it and uses its own.
    if (firstLine > 0)
        prevGap = first.GetLineAt(firstLine - 1).lineGap;
    else if (from.paragraph > 0 && m_views[from.paragraph - 1]->GetLineCount() > 0)
        prevGap = m_views[from.paragraph - 1]->GetLineAt(m_views[from.paragraph - 1]->GetLineCount() - 1).lineGap;
    else
        prevGap = first.GetLineCount() > 0 ? first.GetLineAt(0).lineGap : 0;
    double y = y1 - prevGap;

    for (std::size_t p = from.paragraph; p <= to.paragraph; ++p) {
        const ParagraphView& view = *m_views[p];
        const std::size_t lineFrom = p == from.paragraph ? firstLine : 0;
        const std::size_t lineTo = p == to.paragraph ? lastLine : (view.GetLineCount() ? view.GetLineCount() - 1 : 0);
        for (std::size_t l = lineFrom; l <= lineTo && l < view.GetLineCount(); ++l) {
            const text::Line line = view.GetLineAt(l);
            const bool isFirst = p == from.paragraph && l == firstLine;
            const bool isLast = p == to.paragraph && l == lastLine;
            const double left = isFirst ? x1 : view.GetLineStart(l);
            const double right = isLast ? x2 : view.GetLineEnd(l, true, 0);
            // Descent is subtracted, so it is negative below the baseline: gap 2, ascent 12 and
            // descent -3 give a height of 17. The next rectangle starts where this one ends.
            const double height = prevGap + line.ascent - line.descent;
            rectangles.push_back({ float(left), float(y), float(right - left), float(height) });
            y += height;
            prevGap = line.lineGap;
        }
    }
    return rectangles;
}

// Measures what is drawn rather than the advance widths: bullets, glyph outlines and underlines
// count, while spaces and clusters without glyphs don't.
std::pair<double, double> TextView::GetEffectiveBoundsX() const
{
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    auto include = [&](double a, double b) {
        low = std::min(low, a);
        high = std::max(high, b);
    };
    for (std::size_t p = 0; p < m_views.size(); ++p) {
        const ParagraphView& view = *m_views[p];
        if (view.GetParagraph().GetListType() == LIST_TYPE_BULLET) {
            const TextShapes::Bullet bullet = CreateBulletShape(view);
            include(bullet.x - bullet.radius, bullet.x + bullet.radius);
        }
        const auto underlines = view.GetUnderlines();
        for (std::size_t l = 0; l < view.GetLineCount(); ++l) {
            for (const auto& placed : view.GetClusterPositions(l)) {
                const text::Cluster& c = *placed.cluster;
                const auto glyphs = c.Shapes();
                if (view.IsSpaceCluster(c) || glyphs.empty())
                    continue;
                // For a single glyph at x 10 with bearing 1, width 5 and scale 2, this includes 12
                // to 22.
                include(placed.x + glyphs.front().xBearing * c.Scale(), placed.x + (glyphs.back().xBearing + glyphs.back().width) * c.Scale());
            }
            for (const auto& u : underlines) {
                if (u.line == l)
                    include(u.x, u.x + u.width);
            }
        }
    }
    // The limits are still infinite when nothing was included, and then both become 0.
    return { low == std::numeric_limits<double>::infinity() ? 0 : low, high == -std::numeric_limits<double>::infinity() ? 0 : high };
}

TextShapes::Bullet TextView::CreateBulletShape(const ParagraphView& view) const
{
    const CharacterStyleContainer& style = view.GetParagraph().GetCharacterStyleAt(0);
    const double size = style.IsSizeSet() ? style.GetSize() : m_baseStyle.GetSize();
    const uint32_t colour = style.IsColorSet() ? style.GetColor() : m_baseStyle.GetColor();
    const double ascent = view.GetLineCount() > 0 ? view.GetLineAt(0).ascent : 0;
    // Half an em left of the first line's start, a little above its baseline.
    return { float(view.GetLineStart(0) - 0.5 * size), float(ascent - size / 3.42), float(size / 10), colour };
}

// Places everything from top to bottom in one pass. top is the upper edge of the current line and
// runs on across paragraphs, while first is the index of the line's first cluster and starts again
// at 0 in each paragraph.
TextShapes TextView::GetShapes(double offsetX, double offsetY) const
{
    TextShapes shapes;
    double top = offsetY;
    for (const auto& viewPtr : m_views) {
        const ParagraphView& view = *viewPtr;
        if (view.GetParagraph().GetListType() == LIST_TYPE_BULLET) {
            TextShapes::Bullet bullet = CreateBulletShape(view);
            bullet.x = float(bullet.x + offsetX);
            bullet.y = float(bullet.y + top);
            shapes.bullets.push_back(bullet);
        }
        const auto underlines = view.GetUnderlines();
        // The clusters are placed as GetClusterPositions places them, but a style is merged,
        // and its face looked up, once per stretch of one interned style instead of twice
        // for every cluster: that was most of the cost of a text's glyphs.
        const Paragraph& paragraph = view.GetParagraph();
        const std::vector<text::Cluster>& clusters = view.GetClusters();
        const bool justified = paragraph.GetAlignment() == ALIGNMENT_JUSTIFY;
        // Reset for each paragraph, because the merged style also depends on that view's default
        // style.
        const CharacterStyleContainer* own = nullptr;
        CharacterStyleContainer style;
        int32_t fontIndex = 0;
        bool styleUnderlined = false;
        std::size_t first = 0;
        for (std::size_t l = 0; l < view.GetLineCount(); ++l) {
            const text::Line line = view.GetLineAt(l);
            const double baseline = top + line.ascent;
            bool underlined = false;
            // Limited to the clusters there are. The tests for end > first below keep GetLineStart
            // and GetStretchWidth from being asked about a line without clusters.
            const std::size_t end = line.clusterCount == 0 ? first : std::min(first + line.clusterCount, clusters.size());
            const double stretch = justified && end > first ? view.GetStretchWidth(l) : 0;
            double x = end > first ? view.GetLineStart(l) : 0;
            double y = 0;
            for (std::size_t i = first; i < end; ++i) {
                const text::Cluster& c = clusters[i];
                const CharacterStyleContainer& characterStyle = paragraph.GetCharacterStyleAt(c.offset);
                // Comparing addresses is enough, as equal styles share one cached object. If they
                // ever didn't, the merge would just run more often.
                if (&characterStyle != own) {
                    own = &characterStyle;
                    // The character's own fields come first, then the view's default style, then
                    // the base style.
                    style = characterStyle.GetWithFallback(view.GetDefaultStyle()).GetWithFallback(m_baseStyle);
                    const FontFaceId face = style.GetFont();
                    auto found = std::find(shapes.fonts.begin(), shapes.fonts.end(), face);
                    // Computed before push_back, which may invalidate the iterator. For a new face
                    // the result is the old list size, which is the index it is about to get.
                    fontIndex = int32_t(found - shapes.fonts.begin());
                    if (found == shapes.fonts.end())
                        shapes.fonts.push_back(face);
                    styleUnderlined = IsUnderlined(style);
                }
                underlined = underlined || styleUnderlined;
                // A second pen for the glyphs inside one cluster. The line's own pen moves on by
                // the cluster's advance, not by the sum of these steps.
                double gx = x;
                double gy = y;
                for (const auto& glyph : c.Shapes()) {
                    shapes.glyphs.push_back({ float(gx + offsetX), float(baseline + gy), glyph.glyph, style.GetColor(), fontIndex,
                        float(c.Size() / CharacterStyleContainer::DEFAULT_FONT_SIZE) });
                    gx += glyph.xAdvance * c.Scale();
                    gy += glyph.yAdvance * c.Scale();
                }
                // advanceX is added as it stands, while the glyph advances above have to be scaled
                // first.
                x += c.advanceX;
                // Each space cluster is widened by the same amount: with a stretch of 1.5, four
                // spaces move the end of the line by 6.
                if (stretch != 0 && view.IsSpaceCluster(c))
                    x += stretch;
                y += c.AdvanceY();
            }
            first += line.clusterCount;
            if (underlined) {
                for (auto u : underlines) {
                    if (u.line != l)
                        continue;
                    u.x = float(u.x + offsetX);
                    // The view measures underlines upwards from the baseline, while y grows
                    // downwards here: -2 at baseline 12 becomes 14, below the text.
                    u.y = float(baseline - u.y);
                    shapes.underlines.push_back(u);
                }
            }
            // From a top of 0, ascent 12, gap 2 and descent -3 put the baseline at 12 and the next
            // line's top at 17.
            top = baseline + line.lineGap - line.descent;
        }
    }
    return shapes;
}

} // namespace kevra
