/*
 * Answers geometry questions about a paragraph that is already laid out: line extents, cluster
 * positions, and the mapping between text offsets and points in both directions. Everything is
 * worked out on demand from m_lines, m_width and the clusters in m_shaped. Lines store only
 * cluster counts, so the first cluster of a line is found by adding up the lines before it.
 * GetPosition and LocateCaretOffset both build on GetClusterPositions and use the same atLineEnd
 * flag for offsets shared by two lines.
 */
#include <kevra/text/paragraph_view.h>

#include <algorithm>

namespace kevra {

namespace {

double RoundToFloat(double value)
{
    // Through memory: g++ 12's vectoriser drops a plain double-float-double round trip.
    volatile float rounded = float(value);
    return rounded;
}

} // namespace

double ParagraphView::IndentWidth() const
{
    return m_paragraph->GetIndent() * INDENT_WIDTH;
}

// Takes time proportional to the line index. An index past the end gives the total over all lines,
// which LineEndOffset relies on for the last line.
std::size_t ParagraphView::FirstClusterOfLine(std::size_t line) const
{
    std::size_t first = 0;
    for (std::size_t i = 0; i < line && i < m_lines.size(); ++i)
        first += m_lines[i].clusterCount;
    return first;
}

std::size_t ParagraphView::LineEndOffset(std::size_t line) const
{
    const std::size_t next = FirstClusterOfLine(line + 1);
    return next < m_shaped->clusters.size() ? m_shaped->clusters[next].offset : m_paragraph->GetLength();
}

std::size_t ParagraphView::GetLineIndexAtOffset(std::size_t offset, bool atLineEnd) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::size_t end = LineEndOffset(i);
        if (end > offset || (atLineEnd && end == offset))
            return i;
    }
    return m_lines.empty() ? 0 : m_lines.size() - 1;
}

text::Line ParagraphView::GetLineAtOffset(std::size_t offset, bool atLineEnd) const
{
    return m_lines.empty() ? text::Line {} : m_lines[GetLineIndexAtOffset(offset, atLineEnd)];
}

// Must agree with the isSpace test in Layout: spaces counted there are the ones widened here.
bool ParagraphView::IsSpaceCluster(const text::Cluster& cluster) const
{
    return cluster.length == 1 && cluster.offset < m_paragraph->GetLength() && m_paragraph->GetText()[cluster.offset] == U' ';
}

double ParagraphView::GetLineStart(std::size_t line) const
{
    const double lineWidth = m_lines.at(line).width;
    switch (m_paragraph->GetAlignment()) {
    case ALIGNMENT_LEFT:
    case ALIGNMENT_JUSTIFY:
        return IndentWidth();
    case ALIGNMENT_CENTER:
        // Centres within the space right of the indent: indent 20, width 200 and a line of 80
        // start at 70 and end at 150.
        return (IndentWidth() + m_width - lineWidth) * 0.5;
    case ALIGNMENT_RIGHT:
        return m_width - lineWidth;
    default:
        return 0;
    }
}

double ParagraphView::GetLineEnd(std::size_t line, bool includeTrailingSpaces, double fallbackWidth) const
{
    const text::Line& l = m_lines.at(line);
    double end = 0;
    switch (m_paragraph->GetAlignment()) {
    case ALIGNMENT_RIGHT:
    case ALIGNMENT_JUSTIFY:
        // A layout width of zero has no right edge to align to, so the caller's fallback stands
        // in.
        end = m_width != 0 ? m_width : fallbackWidth;
        break;
    case ALIGNMENT_CENTER:
        end = (IndentWidth() + m_width + l.width) * 0.5;
        if (end == 0)
            end = fallbackWidth * 0.5;
        break;
    case ALIGNMENT_LEFT:
        end = IndentWidth() + l.width;
        break;
    default:
        return 0;
    }
    if (includeTrailingSpaces)
        end += l.widthWithSpaces - l.width;
    return end;
}

// Shares the unused width among the inner spaces: 200 wide, no indent, a line of 170 and 3 spaces
// give 10 each. The last line is not stretched, and a line without inner spaces returns early,
// which also avoids dividing by zero.
double ParagraphView::GetStretchWidth(std::size_t line) const
{
    if (line + 1 >= m_lines.size() || m_lines[line].spaceCount < 1)
        return 0;
    return (m_width - IndentWidth() - m_lines[line].width) / m_lines[line].spaceCount;
}

text::Range ParagraphView::GetLineClusterRange(std::size_t line) const
{
    if (line >= m_lines.size())
        return { 0, 0 };
    return { FirstClusterOfLine(line), m_lines[line].clusterCount };
}

text::Range ParagraphView::GetTextRangeFromClusterRange(const text::Range& clusters) const
{
    const std::size_t length = m_paragraph->GetLength();
    const std::size_t start = clusters.start < m_shaped->clusters.size() ? m_shaped->clusters[clusters.start].offset : length;
    const std::size_t after = clusters.start + clusters.length;
    // Ending at the next cluster's offset takes in characters that made no cluster of their own.
    const std::size_t end = after < m_shaped->clusters.size() ? m_shaped->clusters[after].offset : length;
    return { start, end > start ? end - start : 0 };
}

ParagraphView::LineMetrics ParagraphView::GetLineMetrics(std::size_t line) const
{
    const text::Line& l = m_lines.at(line);
    const std::size_t first = FirstClusterOfLine(line);
    const std::size_t start = first < m_shaped->clusters.size() ? m_shaped->clusters[first].offset : m_paragraph->GetLength();
    const std::size_t end = LineEndOffset(line);
    // Works like GetLineEnd without trailing spaces, but has no fallback for a zero width.
    double endX = 0;
    switch (m_paragraph->GetAlignment()) {
    case ALIGNMENT_RIGHT:
    case ALIGNMENT_JUSTIFY:
        endX = m_width;
        break;
    case ALIGNMENT_CENTER:
        endX = (IndentWidth() + m_width + l.width) * 0.5;
        break;
    case ALIGNMENT_LEFT:
        endX = IndentWidth() + l.width;
        break;
    default:
        break;
    }
    LineMetrics metrics;
    metrics.length = end > start ? end - start : 0;
    metrics.width = l.width;
    metrics.widthWithSpaces = l.widthWithSpaces;
    metrics.startX = RoundToFloat(GetLineStart(line));
    metrics.endX = RoundToFloat(endX);
    metrics.ascent = l.ascent;
    metrics.descent = l.descent;
    metrics.lineGap = l.lineGap;
    metrics.height = l.lineGap + (l.ascent - l.descent);
    return metrics;
}

// The returned entries point into m_shaped->clusters, so they must not outlive that vector or a
// change to it.
std::vector<text::PositionedCluster> ParagraphView::GetClusterPositions(std::size_t line) const
{
    std::vector<text::PositionedCluster> placed;
    if (line >= m_lines.size() || m_lines[line].clusterCount == 0)
        return placed;
    const std::size_t first = FirstClusterOfLine(line);
    const std::size_t end = std::min(first + m_lines[line].clusterCount, m_shaped->clusters.size());
    const double stretch = m_paragraph->GetAlignment() == ALIGNMENT_JUSTIFY ? GetStretchWidth(line) : 0;
    double x = GetLineStart(line);
    double y = 0;
    placed.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const text::Cluster& cluster = m_shaped->clusters[i];
        placed.push_back({ i, &cluster, x, y, m_paragraph->GetCharacterStyleAt(cluster.offset).GetWithFallback(m_defaultStyle) });
        x += cluster.advanceX;
        // The stretch is added after the space is placed, so it moves only the clusters that
        // follow.
        if (stretch != 0 && IsSpaceCluster(cluster))
            x += stretch;
        y += cluster.AdvanceY();
    }
    return placed;
}

std::pair<double, double> ParagraphView::GetPosition(std::size_t offset, float top, bool atLineEnd) const
{
    double y = top;
    std::size_t line = 0;
    // Stops at the last line at the latest, so an offset past the text lands there and ends up at
    // the right edge of its last cluster.
    while (line + 1 < m_lines.size()) {
        const std::size_t end = LineEndOffset(line);
        if (end > offset || (atLineEnd && end == offset))
            break;
        y += m_lines[line].Height();
        ++line;
    }
    if (m_lines.empty())
        return { 0, y };
    const auto placed = GetClusterPositions(line);
    if (placed.empty())
        return { RoundToFloat(GetLineStart(line)), y };
    for (const auto& p : placed) {
        const text::Cluster& c = *p.cluster;
        if (offset < c.offset + c.length) {
            double x = p.x;
            if (c.length > 1 && offset > c.offset)
                x += double(offset - c.offset) * c.advanceX / double(c.length); // inside a ligature: spread evenly
            return { x, y };
        }
    }
    return { placed.back().x + placed.back().cluster->advanceX, y };
}

// Inverse of GetPosition: finds the line by height, then the caret slot by x. The base is added to
// every returned offset, and the flag says that the caret sits at the end of its line rather than
// at the start of the next.
std::pair<std::size_t, bool> ParagraphView::LocateCaretOffset(std::size_t base, const text::Point& point) const
{
    const std::size_t length = m_paragraph->GetLength();
    double y = point.y;
    std::size_t line = 0;
    for (; line < m_lines.size(); ++line) {
        // A point above the text stops at the first line, and one exactly on a boundary belongs to
        // the upper line.
        y -= m_lines[line].Height();
        if (y <= 0)
            break;
    }
    if (line == m_lines.size())
        return { length + base, false };

    const double stretch = m_paragraph->GetAlignment() == ALIGNMENT_JUSTIFY ? GetStretchWidth(line) : 0;
    for (const auto& p : GetClusterPositions(line)) {
        const text::Cluster& c = *p.cluster;
        double advance = c.advanceX;
        if (stretch != 0 && IsSpaceCluster(c))
            advance += stretch;
        // A cluster of length zero still gets one slot, and the division below stays defined.
        const std::size_t m = std::max<std::size_t>(c.length, 1);
        for (std::size_t k = 0; k < m; ++k) {
            // The left half of a character puts the caret before it.
            if (point.x - p.x < double(2 * k + 1) * advance / double(2 * m))
                return { c.offset + k + base, false };
        }
    }
    if (line + 1 >= m_lines.size())
        return { length + base, false };
    // Right of a wrapped line the offset is the next line's first one, so the flag must be true
    // for the caret to stay on this line.
    const std::size_t next = FirstClusterOfLine(line + 1);
    return { (next < m_shaped->clusters.size() ? m_shaped->clusters[next].offset : length) + base, true };
}

} // namespace kevra
