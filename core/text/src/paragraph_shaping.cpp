#include <kevra/text/paragraph_view.h>

#include <algorithm>

namespace kevra {

namespace {

constexpr char32_t ZERO_WIDTH_NON_JOINER = 0x200C;

bool SameFaceAndSize(const CharacterStyleContainer& a, const CharacterStyleContainer& b)
{
    return a.GetFontFamily() == b.GetFontFamily() && a.GetWeight() == b.GetWeight() && a.GetStyle() == b.GetStyle()
        && a.GetSize() == b.GetSize();
}

// The index a run-text position has once the separators before it are taken out.
std::size_t WithoutSeparators(std::size_t position, const std::vector<int>& separators)
{
    auto before = std::lower_bound(separators.begin(), separators.end(), int(position));
    return position - std::size_t(before - separators.begin());
}

} // namespace

void ParagraphView::Shape(FontManager& fontManager)
{
    m_shaped = std::make_shared<Shaped>();
    const std::size_t n = m_paragraph->GetLength();
    if (n == 0)
        return;
    m_shaped->clusters.reserve(n);
    const std::u32string& chars = m_paragraph->GetText();
    std::u32string run;
    std::vector<int> separators;
    std::size_t runStart = 0;
    std::size_t uncopied = 0;
    CharacterStyleContainer next = m_paragraph->GetCharacterStyleAt(0).GetWithFallback(m_defaultStyle);
    for (std::size_t g = 0; g < n; ++g) {
        // Neighbours usually share one interned style: go to the last character that has it,
        // so styles are merged (and copied) only where they change.
        const CharacterStyleContainer* own = &m_paragraph->GetCharacterStyleAt(g);
        while (g + 1 < n && &m_paragraph->GetCharacterStyleAt(g + 1) == own)
            ++g;
        const CharacterStyleContainer style = std::move(next);
        if (g + 1 < n) {
            const CharacterStyleContainer& ownNext = m_paragraph->GetCharacterStyleAt(g + 1);
            next = ownNext.GetWithFallback(m_defaultStyle);
            if (SameFaceAndSize(style, next)) {
                // A colour change keeps the run but must not be joined by a ligature. The
                // colours compared are the ones in effect, so values left in unset fields
                // never split a run.
                if (style.GetColor() != next.GetColor()) {
                    run.append(chars, uncopied, g + 1 - uncopied);
                    run.push_back(ZERO_WIDTH_NON_JOINER);
                    separators.push_back(int(run.size() - 1));
                    uncopied = g + 1;
                }
                continue;
            }
        }
        if (runStart == 0 && g + 1 == n && separators.empty()) {
            // One run over the whole paragraph, the usual case: shape its text where it is.
            ShapeRun(fontManager, 0, chars, style.GetFont(), style.GetSize(), separators);
            break;
        }
        run.append(chars, uncopied, g + 1 - uncopied);
        ShapeRun(fontManager, int(runStart), run, style.GetFont(), style.GetSize(), separators);
        run.clear();
        separators.clear();
        runStart = uncopied = g + 1;
    }
}

void ParagraphView::ShapeRun(FontManager& fontManager, int start, const std::u32string& run, const FontFaceId& face, float size,
    const std::vector<int>& separators)
{
    const FontInfo info = fontManager.GetInfo(face);
    // The shaper's glyphs are the run's block as they are: copying them into another form
    // cost more than the rest of building the clusters.
    auto block = std::make_shared<const std::vector<text::Shape>>(fontManager.GetShapes(face, run));
    const std::vector<text::Shape>& shapes = *block;
    if (shapes.empty())
        return;
    if (m_shaped.use_count() > 1)
        m_shaped = std::make_shared<Shaped>(*m_shaped); // copies keep theirs; the blocks are shared
    m_shaped->blocks.push_back(block);
    const double scale = double(size) / double(info.unitsPerEm);
    auto metrics = std::make_shared<const text::RunMetrics>(
        text::RunMetrics { scale, size, info.ascender * scale, info.descender * scale, info.lineGap * scale, shapes.data() });
    m_shaped->runs.push_back(metrics);
    const std::size_t characters = run.size() - separators.size();
    std::vector<text::Cluster>& clusters = m_shaped->clusters;

    const text::Shape* glyphs = shapes.data();
    const std::size_t count = shapes.size();
    std::size_t z = 0;
    std::size_t k = 0;
    while (k < count) {
        const std::size_t c = glyphs[k].cluster;
        // A separator whose glyph never came out is passed over like one that did.
        while (z < separators.size() && std::size_t(separators[z]) < c)
            ++z;
        if (z < separators.size() && std::size_t(separators[z]) == c) {
            ++k;
            ++z;
            continue;
        }
        text::Cluster cluster;
        cluster.offset = std::uint32_t(std::size_t(start) + (c - z));
        int64_t advanceX = 0;
        const std::size_t firstShape = k;
        do {
            advanceX += glyphs[k].xAdvance;
            ++k;
        } while (k < count && glyphs[k].cluster == c);
        cluster.firstShape = std::uint32_t(firstShape);
        cluster.shapeCount = std::uint32_t(k - firstShape);
        const std::size_t local = c - z;
        const std::size_t nextLocal = k < count ? (separators.empty() ? std::size_t(glyphs[k].cluster) : WithoutSeparators(glyphs[k].cluster, separators))
                                                : characters;
        cluster.length = std::uint32_t(nextLocal > local ? nextLocal - local : 0);
        cluster.run = metrics.get();
        cluster.advanceX = double(advanceX) * scale;
        clusters.push_back(cluster);
    }
}

ParagraphView::ParagraphView(FontManager& fontManager, const Paragraph& paragraph, double wrapWidth, const CharacterStyleContainer& defaultStyle)
    : m_paragraph(&paragraph), m_defaultStyle(defaultStyle)
{
    Shape(fontManager);
    Layout(fontManager, wrapWidth);
}

} // namespace kevra
