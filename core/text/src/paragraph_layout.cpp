/*
 * Turns shaped clusters into lines and underline pieces. The const Layout does the line filling
 * for two callers: CalcVerticalExtent passes no LayoutData and gets just a line count and height,
 * while the two-argument Layout stores the resulting width, height and lines in the view.
 * Underlines come last, because UnderlineLine gets its positions from queries that read those
 * stored lines and that width. m_shaped must be filled before any of this runs.
 */
#include <kevra/text/paragraph_view.h>

#include <kevra/text/line_breaker.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kevra {

namespace {

// Underline and link text are drawn underlined when the field is set and true; a style that
// merely sets the flag to false (as a fully set base style does) underlines nothing.
bool IsUnderlined(const CharacterStyleContainer& style)
{
    return (style.IsUnderlineSet() && style.GetUnderline()) || (style.IsUrlSet() && style.GetUrl());
}

// Descent is negative below the baseline, so the deepest one is the minimum, and a line's height
// is ascent - descent + lineGap: 18, -6 and 2 give 26.
struct Metrics {
    double ascent = 0;
    double descent = 0;
    double lineGap = 0;

    void Include(double a, double d, double g)
    {
        ascent = std::max(ascent, a);
        descent = std::min(descent, d);
        lineGap = std::max(lineGap, g);
    }
};

} // namespace

// Entries are character offsets in ascending magnitude, and a negative one marks a mandatory
// break. The text "ab", a line feed and "cd" gives -2 and -5: the line feed itself opens the
// second line, and the last entry is the negated text length.
std::vector<int> ParagraphView::CalcBreaks() const
{
    if (m_paragraph->GetLength() == 0)
        return { 0 };
    return unicode::LineBreaker::GetBreaks(m_paragraph->GetText());
}

// Fills lines greedily. Clusters gather in a segment, the stretch between two break opportunities,
// and a finished segment joins the current line or, if its word does not fit, starts the next one.
// With a null data the same walk only counts lines and adds up heights.
std::pair<std::size_t, double> ParagraphView::Layout(
    const std::vector<int>& breaks, FontManager& fontManager, double wrapWidth, LayoutData* data) const
{
    // The first character's style, or the empty paragraph's own, sets the metrics the first line
    // starts from, so even a paragraph without clusters has a height.
    const CharacterStyleContainer first = (m_paragraph->GetLength() > 0 ? m_paragraph->GetCharacterStyleAt(0)
                                                                        : m_paragraph->GetEmptyCharacterStyle())
                                              .GetWithFallback(m_defaultStyle);
    const FontInfo info = fontManager.GetInfo(first.GetFont());
    // Font units to layout units: size 24 with 1000 units per em gives 0.024, so an ascender of
    // 750 becomes 18.
    const double s = double(first.GetSize()) / double(info.unitsPerEm);
    const Metrics initial { info.ascender * s, info.descender * s, info.lineGap * s };
    const double initialHeight = initial.ascent - initial.descent + initial.lineGap;

    if (data) {
        data->lines.clear();
        data->width = 0;
        data->height = 0;
    }
    if (m_shaped->clusters.empty()) {
        if (data) {
            data->lines.push_back({ 0, 0, 0, initial.ascent, initial.descent, initial.lineGap, 0 });
            data->height = initialHeight;
        }
        return { 1, initialHeight };
    }
    if (wrapWidth <= 0 && !data)
        return { 1, initialHeight };

    const double indent = IndentWidth();
    // A wrap width of zero or less means no wrapping: nothing exceeds infinity, so lines then end
    // only at mandatory breaks and at the end of the text.
    const double available = wrapWidth <= 0 ? std::numeric_limits<double>::infinity() : wrapWidth - indent;
    const std::size_t n = m_shaped->clusters.size();
    const text::Cluster* clusters = m_shaped->clusters.data();
    const std::u32string& chars = m_paragraph->GetText();
    // IsSpaceCluster, with the text at hand: it is asked twice for every cluster.
    auto isSpace = [&chars](const text::Cluster& cluster) {
        return cluster.length == 1 && cluster.offset < chars.size() && chars[cluster.offset] == U' ';
    };

    // The width leaves out the spaces after the last word. They wait in trailing and count towards
    // the width only once another segment follows on the same line.
    struct PendingLine {
        std::size_t first = 0;
        std::size_t count = 0;
        double width = 0;
        double widthWithSpaces = 0;
        double trailing = 0;
        Metrics metrics;
        int spaceCount = 0;
        int lastSegmentSpaces = 0; // spaces of the segment added last, trailing until another follows
    } line;
    struct Segment {
        std::size_t first = 0;
        double word = 0;
        double space = 0;
        int spaces = 0;
        Metrics metrics;
        const text::RunMetrics* included = nullptr; // the run whose metrics are in already
    } segment;
    // Only the first line and first segment start from these values. Later ones start at zero and
    // take their height from the runs they contain.
    line.metrics = initial;
    segment.metrics = initial;

    std::size_t lineCount = 0;
    double height = 0;
    auto emit = [&] {
        height += line.metrics.ascent - line.metrics.descent + line.metrics.lineGap;
        ++lineCount;
        if (data) {
            data->lines.push_back({ line.count, line.width, line.widthWithSpaces, line.metrics.ascent, line.metrics.descent,
                line.metrics.lineGap, line.spaceCount });
        }
    };
    auto restartLine = [&](std::size_t at) {
        line = PendingLine {};
        line.first = at;
    };

    std::size_t nextEntry = 0;
    auto breakAt = [&](std::size_t entry) {
        // The sign is dropped to compare offsets. Past the last entry the result is the largest
        // size_t, which no cluster offset reaches, so the walk needs no separate end check.
        return entry < breaks.size() ? std::size_t(std::abs(breaks[entry])) : std::numeric_limits<std::size_t>::max();
    };
    std::size_t nextBreak = breakAt(0);

    // The extra round at i == n closes the last segment and line; it must leave the loop before
    // clusters[i] is read.
    for (std::size_t i = 0; i <= n; ++i) {
        bool ends = false;
        bool startsNewLine = false;
        const bool space = i < n && isSpace(clusters[i]);
        if (i == n) {
            ends = startsNewLine = true;
        } else {
            const std::size_t offset = clusters[i].offset;
            // Breaks that fall inside a cluster, or among characters that made no cluster,
            // can never be met: pass over them so the later ones still count.
            while (nextBreak < offset)
                nextBreak = breakAt(++nextEntry);
            if (nextBreak == offset) {
                ends = true;
                // A mandatory break inside the paragraph starts a new line.
                startsNewLine = breaks[nextEntry] < 0;
                // Moving on at once keeps a break from being met twice.
                nextBreak = breakAt(++nextEntry);
            } else if (i > segment.first && !space && segment.word + clusters[i].advanceX > available) {
                ends = startsNewLine = true; // the word is wider than the line: cut it here
            }
        }

        if (ends) {
            // Spaces after the word are left out of the test, so they may hang over the edge but
            // never cause a wrap. With 100 available, a line of 60, trailing 5 and a word of 40
            // make 105, so the line is emitted at 60 and the word opens the next. The count check
            // keeps an overlong first word from emitting an empty line before it.
            if (line.count > 0 && line.trailing + line.width + segment.word > available) {
                emit();
                restartLine(segment.first);
            }
            line.width = line.trailing + line.width + segment.word;
            line.widthWithSpaces = line.width + segment.space;
            // Adds the spaces of the segment before this one, which now lie between words. The
            // spaces of the last segment are thus never counted, and justification shares its
            // slack among inner spaces only.
            line.spaceCount += line.lastSegmentSpaces;
            line.lastSegmentSpaces = segment.spaces;
            line.count = i - line.first;
            line.metrics.Include(segment.metrics.ascent, segment.metrics.descent, segment.metrics.lineGap);
            if (startsNewLine) {
                emit();
                // The cluster at i belongs to the new line, whether the cause is a mandatory break
                // or a word cut for width.
                restartLine(i);
            } else {
                line.trailing = segment.space;
            }
            if (i == n)
                break;
            segment = Segment {};
            segment.first = i;
        }

        const text::Cluster& cluster = clusters[i];
        if (space) {
            segment.space += cluster.advanceX;
            ++segment.spaces;
        } else {
            segment.word += cluster.advanceX;
        }
        // Including a run's metrics twice changes nothing, and a segment is mostly one run.
        if (cluster.run != segment.included) {
            segment.metrics.Include(cluster.Ascent(), cluster.Descent(), cluster.LineGap());
            segment.included = cluster.run;
        }
    }

    if (data) {
        if (wrapWidth > 0) {
            data->width = wrapWidth;
        } else {
            // Without wrapping, the magnitude of a negative wrapWidth is a minimum: -200 gives at
            // least 200, more if a line with its indent and trailing spaces is wider.
            double width = std::abs(wrapWidth);
            for (const auto& l : data->lines)
                width = std::max(width, l.widthWithSpaces + indent);
            data->width = width;
        }
        data->height = height;
    }
    return { lineCount, height };
}

std::pair<std::size_t, double> ParagraphView::CalcVerticalExtent(const std::vector<int>& breaks, FontManager& fontManager, double wrapWidth) const
{
    return Layout(breaks, fontManager, wrapWidth, nullptr);
}

void ParagraphView::Layout(FontManager& fontManager, double wrapWidth)
{
    LayoutData data;
    Layout(CalcBreaks(), fontManager, wrapWidth, &data);
    // These must be stored before underlining, since UnderlineLine reads them through the position
    // queries.
    m_width = data.width;
    m_height = data.height;
    m_lines = std::move(data.lines);
    m_underlines.clear();
    if (!m_shaped->clusters.empty() && (m_paragraph->HasUnderline() || IsUnderlined(m_defaultStyle))) {
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            UnderlineLine(fontManager, i);
    }
}

// Appends the pieces of one line without clearing m_underlines, unlike a full Layout.
void ParagraphView::Underline(FontManager& fontManager, std::size_t lineIndex)
{
    if (m_paragraph->HasUnderline() || IsUnderlined(m_defaultStyle))
        UnderlineLine(fontManager, lineIndex);
}

// Walks the placed clusters of a line and collects runs of underlined text. A run keeps one
// position and thickness throughout but is split into pieces where the colour changes, and each
// piece becomes one entry in m_underlines.
void ParagraphView::UnderlineLine(FontManager& fontManager, std::size_t lineIndex)
{
    const double stretch = GetStretchWidth(lineIndex);
    const bool justified = m_paragraph->GetAlignment() == ALIGNMENT_JUSTIFY;

    // width runs to the end of the piece, trimmed only to its last cluster that is not a space.
    struct Piece {
        uint32_t colour = 0;
        double trimmed = 0;
        double width = 0;
    };
    struct Run {
        double x = 0;
        double position = 0;
        double thickness = 0;
        std::vector<Piece> pieces;
        std::size_t offset = 0;
        bool url = false;
    };
    std::vector<Run> runs;
    bool active = false;
    bool haveRun = false;
    bool havePiece = false;
    bool haveColour = false;
    Run run;
    Piece piece;
    uint32_t colour = 0;
    CharacterStyleContainer lastStyle;
    FontInfo info;

    // Closes the open piece as well, then resets the state so that the next underlined cluster
    // starts a fresh run.
    auto closeRun = [&] {
        if (haveRun) {
            if (havePiece)
                run.pieces.push_back(piece);
            runs.push_back(std::move(run));
        }
        run = Run {};
        haveRun = havePiece = false;
    };

    for (const text::PositionedCluster& placed : GetClusterPositions(lineIndex)) {
        const CharacterStyleContainer& style = placed.style;
        if (style != lastStyle) {
            lastStyle = style;
            const bool underlined = IsUnderlined(style);
            if (!underlined && active) {
                closeRun();
                active = false;
            } else if (underlined && !active) {
                run = Run {};
                haveRun = havePiece = false;
                active = true;
            }
            info = fontManager.GetInfo(style.GetFont());
            if (!haveColour || style.GetColor() != colour) {
                // The old piece is saved before the colour changes; the next underlined cluster
                // opens the new one at the point the old one reached.
                if (active && haveRun && havePiece)
                    run.pieces.push_back(piece);
                havePiece = false;
                colour = style.GetColor();
                haveColour = true;
            }
        }
        if (!active)
            continue;
        const text::Cluster& cluster = *placed.cluster;
        const bool space = IsSpaceCluster(cluster);
        if (space && !haveRun)
            continue; // a run never starts with spaces
        const double position = info.underlinePosition * cluster.Scale();
        const double thickness = info.underlineThickness * cluster.Scale();
        if (!haveRun) {
            run = Run { placed.x, position, thickness, {}, cluster.offset, style.IsUrlSet() && style.GetUrl() };
            piece = Piece { colour, 0, 0 };
            haveRun = havePiece = true;
        } else {
            // The lowest underline of the run serves all of it.
            if (position < run.position) {
                run.position = position;
                run.thickness = thickness;
            }
            if (!havePiece) {
                piece = Piece { colour, 0, 0 };
                havePiece = true;
            }
        }
        // Stretched spaces must be widened just as GetClusterPositions does, or the underline
        // would fall short of justified text.
        piece.width += cluster.advanceX + (space && justified ? stretch : 0);
        if (!space)
            piece.trimmed = piece.width;
    }
    if (active)
        closeRun();

    for (const Run& r : runs) {
        double x = r.x;
        for (std::size_t k = 0; k < r.pieces.size(); ++k) {
            const Piece& p = r.pieces[k];
            const double width = k + 1 == r.pieces.size() ? p.trimmed : p.width; // trailing spaces are not underlined
            m_underlines.push_back({ float(x), float(r.position), float(width), float(r.thickness), p.colour, lineIndex, r.offset, r.url });
            // Advances by the full width, not the trimmed one, so the next piece starts after any
            // spaces between them.
            x += p.width;
        }
    }
}

} // namespace kevra
