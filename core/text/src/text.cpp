/*
 * Holds a text as a list of shared, constant paragraphs and edits it by offsets that count each
 * paragraph break as one position. An edit finds its paragraph with Locate, builds a changed copy
 * and puts that in the list, so other Text objects sharing the old paragraph aren't affected.
 * Edits that cross or add breaks join the paragraphs into one StyledString, change it and split it
 * again. Most edits return the range of paragraphs to refresh, in terms of the list as it is after
 * the edit.
 */
#include <kevra/text/text.h>

#include <kevra/text/unicode_strings.h>

#include <algorithm>
#include <limits>

namespace kevra {

namespace {

// Has to look for the same characters that SplitLines splits at, or a break would end up inside a
// paragraph.
bool HasLineBreak(const std::u32string& text)
{
    return text.find_first_of(U"\n\r") != std::u32string::npos;
}

// start + count without wrapping around, for counts that mean "to the end".
std::size_t SaturatedEnd(std::size_t start, std::size_t count)
{
    return count > std::numeric_limits<std::size_t>::max() - start ? std::numeric_limits<std::size_t>::max() : start + count;
}

const Paragraph& EmptyParagraph()
{
    static const Paragraph empty;
    return empty;
}

} // namespace

Text::Text() = default;

Text::Text(const std::string& utf8, double wrapWidth, const CharacterStyleContainer& style) : m_wrapWidth(wrapWidth)
{
    InsertText(0, StyledString(UnicodeStrings::Utf8Decode(utf8), style));
}

Text::Text(const std::vector<ParagraphPtr>& paragraphs, double wrapWidth) : m_wrapWidth(wrapWidth), m_paragraphs(paragraphs) {}

Text::Text(std::vector<ParagraphPtr>&& paragraphs, double wrapWidth) : m_wrapWidth(wrapWidth), m_paragraphs(std::move(paragraphs)) {}

Text::Text(const Text& other) : m_wrapWidth(other.m_wrapWidth), m_paragraphs(other.m_paragraphs) {}

Text& Text::operator=(const Text& other)
{
    if (this == &other)
        return *this;
    m_wrapWidth = other.m_wrapWidth;
    m_paragraphs = other.m_paragraphs;
    return *this;
}

// Compares paragraph pointers, not contents: a copy equals its source until one is edited, while
// two texts built separately from the same string differ.
bool Text::operator==(const Text& other) const
{
    return m_wrapWidth == other.m_wrapWidth && m_paragraphs == other.m_paragraphs;
}

const Paragraph& Text::GetParagraphAt(std::size_t i) const
{
    return i < m_paragraphs.size() ? *m_paragraphs[i] : EmptyParagraph();
}

// Two paragraphs "ab" and "c" have length 4: three characters and the break between them. No
// paragraphs and one empty paragraph both give 0.
std::size_t Text::GetLength() const
{
    if (m_paragraphs.empty())
        return 0;
    std::size_t length = m_paragraphs.size() - 1;
    for (const auto& paragraph : m_paragraphs)
        length += paragraph->GetLength();
    return length;
}

std::u32string Text::GetText() const
{
    std::u32string text;
    for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
        if (i > 0)
            text += UnicodeStrings::NEWLINE;
        text += m_paragraphs[i]->GetText();
    }
    return text;
}

std::string Text::GetRawText() const
{
    return UnicodeStrings::Utf8Encode(GetText());
}

StyledString Text::GetStyledString(std::size_t first, std::size_t count) const
{
    ClampParagraphRange(first, count);
    std::vector<StyledString> strings;
    strings.reserve(count);
    for (std::size_t i = first; i < first + count; ++i)
        strings.push_back(m_paragraphs[i]->GetStyledString());
    return StyledString(UnicodeStrings::NEWLINE, CharacterStyleContainer()).Join(strings);
}

// Clamps the offset and finds its paragraph by walking from the start. In "ab\ncd", offset 2, just
// before the break, is in paragraph 0. Offset 3 is the start of paragraph 1, but with
// preferPrevious it stays in paragraph 0, where it lies one past the end of "ab". An empty list
// gives default coordinates.
TextCoords Text::Locate(std::size_t offset, bool preferPrevious) const
{
    if (m_paragraphs.empty())
        return {};
    offset = std::min(offset, GetLength());
    std::size_t start = 0;
    for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
        std::size_t next = start + m_paragraphs[i]->GetLength() + 1;
        if (offset < next || (offset == next && preferPrevious) || i + 1 == m_paragraphs.size())
            return { offset, i, start };
        start = next;
    }
    return { offset, 0, 0 };
}

std::size_t Text::GetParagraphIndexAtOffset(std::size_t offset) const
{
    return Locate(offset, false).paragraph;
}

std::size_t Text::GetParagraphStartOffset(std::size_t offset) const
{
    return Locate(offset, false).paragraphStart;
}

const CharacterStyleContainer& Text::GetCharacterStylesAt(std::size_t offset) const
{
    if (m_paragraphs.empty())
        return CharacterStyleContainer::EMPTY;
    TextCoords at = Locate(offset, false);
    return m_paragraphs[at.paragraph]->GetCharacterStyleAt(at.offset - at.paragraphStart);
}

// An index past the end reads the last paragraph, as in the two getters below, whereas
// GetParagraphAt gives an empty paragraph.
Alignment Text::GetAlignment(std::size_t i) const
{
    return m_paragraphs.empty() ? ALIGNMENT_LEFT : m_paragraphs[std::min(i, m_paragraphs.size() - 1)]->GetAlignment();
}

int32_t Text::GetIndent(std::size_t i) const
{
    return m_paragraphs.empty() ? 0 : m_paragraphs[std::min(i, m_paragraphs.size() - 1)]->GetIndent();
}

ListType Text::GetListType(std::size_t i) const
{
    return m_paragraphs.empty() ? LIST_TYPE_NONE : m_paragraphs[std::min(i, m_paragraphs.size() - 1)]->GetListType();
}

std::size_t Text::ClampParagraphIndex(std::size_t& i) const
{
    i = std::min(i, m_paragraphs.size());
    return m_paragraphs.size();
}

void Text::ClampParagraphRange(std::size_t& first, std::size_t& count) const
{
    first = std::min(first, m_paragraphs.size());
    count = std::min(count, m_paragraphs.size() - first);
}

// Plain text takes the style of the character before it, or of the first one at offset 0:
// inserting at 2 in "abc" continues the "b". Without any characters there is no style to give, and
// the callers use a default container.
std::optional<CharacterStyleContainer> Text::DeterminePlainTextInsertionStyle(std::size_t offset) const
{
    if (m_paragraphs.empty() || GetLength() == 0)
        return std::nullopt;
    std::size_t p = offset == 0 ? 0 : offset - 1;
    TextCoords at = Locate(p, false);
    return m_paragraphs[at.paragraph]->GetCharacterStyleAt(at.offset - at.paragraphStart);
}

// Text without line breaks changes one paragraph, and text with them replaces that paragraph by
// several. The result covers the paragraphs that now stand in its place.
text::Range Text::InsertText(std::size_t offset, const StyledString& text)
{
    if (text.GetLength() == 0) {
        if (m_paragraphs.empty())
            return { 0, 1 };
        TextCoords at = Locate(offset, false);
        const Paragraph& current = *m_paragraphs[at.paragraph];
        // Sets the style that typing into an empty paragraph will use.
        if (current.GetLength() == 0)
            m_paragraphs[at.paragraph] = std::make_shared<const Paragraph>(current.GetParagraphStyle(), text.GetEmptyCharacterStyle());
        return { at.paragraph, 1 };
    }
    // Locate needs a paragraph to find, so the first insertion creates an empty one.
    if (m_paragraphs.empty())
        m_paragraphs.push_back(std::make_shared<const Paragraph>());

    TextCoords at = Locate(offset, false);
    const Paragraph& current = *m_paragraphs[at.paragraph];
    const std::size_t local = offset - std::min<std::size_t>(offset, at.paragraphStart);
    if (!HasLineBreak(text.GetText())) {
        auto changed = std::make_shared<Paragraph>(current);
        changed->InsertText(local, text);
        m_paragraphs[at.paragraph] = std::move(changed);
        return { at.paragraph, 1 };
    }

    // Merging first lets the tail of the paragraph move to the last new line. Inserting "X\nY" at
    // 1 in "ab" gives "aX\nYb", hence the paragraphs "aX" and "Yb" and a returned length of 2.
    StyledString merged = current.GetStyledString();
    merged.Insert(local, text);
    std::vector<StyledString> lines;
    SplitLines(merged, lines);
    // A copy, because the erase below may destroy the paragraph that current refers to. Every new
    // paragraph gets these attributes.
    const ParagraphStyleContainer attributes = current.GetParagraphStyle();
    const auto position = m_paragraphs.begin() + std::ptrdiff_t(at.paragraph);
    m_paragraphs.erase(position);
    std::vector<ParagraphPtr> made;
    made.reserve(lines.size());
    for (auto& line : lines)
        made.push_back(std::make_shared<const Paragraph>(std::move(line), attributes));
    m_paragraphs.insert(m_paragraphs.begin() + std::ptrdiff_t(at.paragraph), made.begin(), made.end());
    return { at.paragraph, made.size() };
}

text::Range Text::InsertText(std::size_t offset, const std::u32string& text)
{
    auto style = DeterminePlainTextInsertionStyle(offset);
    return InsertText(offset, StyledString(text, style ? *style : CharacterStyleContainer()));
}

text::Range Text::InsertText(std::size_t offset, const std::string& utf8)
{
    return InsertText(offset, UnicodeStrings::Utf8Decode(utf8));
}

text::Range Text::InsertTextWithStyle(std::size_t offset, const std::string& utf8, const CharacterStyleContainer& style)
{
    return InsertText(offset, StyledString(utf8, style));
}

// Character styles come along, but other's alignment, indent and list type don't: new paragraphs
// take those of the paragraph at the offset. Inserting a text into itself works, since the styled
// string is built before the edit.
text::Range Text::InsertFormattedText(std::size_t offset, const Text& other)
{
    return InsertText(offset, other.GetStyledString(0, other.GetParagraphCount()));
}

// Deleting a break joins the paragraphs around it, and the result keeps the first one's paragraph
// style. In "ab\ncd\nef", start 1 and count 5 end at offset 6, in the third paragraph. All three
// are merged, five positions go, and "aef" is left as one paragraph.
text::Range Text::DeleteText(std::size_t start, std::size_t count)
{
    if (count == 0 || m_paragraphs.empty())
        return { 0, 0 };
    const std::size_t end = SaturatedEnd(start, count);
    TextCoords d = Locate(start, false);
    const Paragraph& first = *m_paragraphs[d.paragraph];
    const std::size_t local = start - std::min<std::size_t>(start, d.paragraphStart);
    // Holds while the range stops at or before the paragraph's end. In "ab\ncd", start 2 and count
    // 1 end at 3, past the length 2, so the break is included and the merging path runs.
    if (end - d.paragraphStart <= first.GetLength()) {
        auto changed = std::make_shared<Paragraph>(first);
        changed->DeleteText(local, count);
        m_paragraphs[d.paragraph] = std::move(changed);
        return { d.paragraph, 1 };
    }

    TextCoords e = Locate(end, false);
    // Copied before the erase below, which may destroy the paragraph that first refers to.
    const ParagraphStyleContainer attributes = first.GetParagraphStyle();
    StyledString merged = GetStyledString(d.paragraph, e.paragraph - d.paragraph + 1);
    merged.Delete(local, count);
    std::vector<StyledString> lines;
    SplitLines(merged, lines);
    m_paragraphs.erase(m_paragraphs.begin() + std::ptrdiff_t(d.paragraph), m_paragraphs.begin() + std::ptrdiff_t(e.paragraph + 1));
    m_paragraphs.insert(m_paragraphs.begin() + std::ptrdiff_t(d.paragraph), std::make_shared<const Paragraph>(std::move(lines.front()), attributes));
    return { d.paragraph, 1 };
}

// The deletion leaves start in the paragraph it merged into, and the insertion finds that same
// paragraph, so the insertion's range covers both steps.
text::Range Text::ReplaceText(std::size_t start, std::size_t count, const StyledString& text)
{
    DeleteText(start, count);
    return InsertText(start, text);
}

text::Range Text::ReplaceText(std::size_t start, std::size_t count, const std::u32string& text)
{
    // Read before the deletion: at start 0 the style comes from the first character, which is
    // about to go.
    auto style = DeterminePlainTextInsertionStyle(start);
    DeleteText(start, count);
    return InsertText(start, StyledString(text, style ? *style : CharacterStyleContainer()));
}

text::Range Text::ReplaceText(std::size_t start, std::size_t count, const std::string& utf8)
{
    return ReplaceText(start, count, UnicodeStrings::Utf8Decode(utf8));
}

text::Range Text::ReplaceTextWithStyle(std::size_t start, std::size_t count, const std::string& utf8, const CharacterStyleContainer& style)
{
    DeleteText(start, count);
    return InsertText(start, StyledString(utf8, style));
}

// Walks the paragraphs and uses up the count as it goes. In "ab\ncd", start 1 and count 3 style
// the "b", spend two positions on it and the break, and leave one for the "c". Paragraphs are
// swapped for their copies just where a style changed, so the others keep their identity.
text::Range Text::ApplyStyle(std::size_t start, std::size_t count, const CharacterStyleContainer& style, bool replace)
{
    if (m_paragraphs.empty())
        return { 0, 0 };
    TextCoords at = Locate(start, false);
    const std::size_t first = at.paragraph;
    std::size_t local = start - std::min<std::size_t>(start, at.paragraphStart);
    std::size_t lastChanged = first;
    bool changedAny = false;
    for (std::size_t i = first; i < m_paragraphs.size(); ++i) {
        const std::size_t length = m_paragraphs[i]->GetLength();
        auto changed = std::make_shared<Paragraph>(*m_paragraphs[i]);
        if (changed->ApplyStyle(local, std::min(count, length), style, replace)) {
            m_paragraphs[i] = std::move(changed);
            lastChanged = i;
            changedAny = true;
        }
        // The break counts as one offset of the range but has no style of its own.
        const std::size_t throughBreak = length >= local ? length - local + 1 : 1;
        // Strictly less: a range that ends right after the break doesn't reach into the next
        // paragraph.
        if (throughBreak < count) {
            count -= throughBreak;
            local = 0;
            continue;
        }
        break;
    }
    // Runs from the first paragraph to the last changed one, including unchanged ones in between.
    // Length 0 tells the caller there is nothing to refresh.
    return { first, changedAny ? lastChanged - first + 1 : 0 };
}

text::Range Text::SetStyle(std::size_t start, std::size_t count, const CharacterStyleContainer& style)
{
    return ApplyStyle(start, count, style, true);
}

// Shared by the paragraph setters: clamps the range, applies the change to a copy of each
// paragraph and returns the clamped range.
template <typename Change>
text::Range Text::ChangeParagraphs(std::size_t first, std::size_t count, const Change& change)
{
    ClampParagraphRange(first, count);
    for (std::size_t i = first; i < first + count; ++i) {
        // A new object even when nothing changes: holders compare paragraphs by identity.
        auto changed = std::make_shared<Paragraph>(*m_paragraphs[i]);
        change(*changed);
        m_paragraphs[i] = std::move(changed);
    }
    return { first, count };
}

text::Range Text::SetAlignment(std::size_t first, std::size_t count, Alignment alignment)
{
    return ChangeParagraphs(first, count, [alignment](Paragraph& p) { p.SetAlignment(alignment); });
}

text::Range Text::SetIndent(std::size_t first, std::size_t count, int32_t indent)
{
    return ChangeParagraphs(first, count, [indent](Paragraph& p) { p.SetIndent(indent); });
}

text::Range Text::SetListType(std::size_t first, std::size_t count, ListType listType)
{
    return ChangeParagraphs(first, count, [listType](Paragraph& p) { p.SetListType(listType); });
}

// Decided for each paragraph by itself, so a mixed selection swaps its bullets instead of becoming
// uniform.
text::Range Text::ToggleBullet(std::size_t first, std::size_t count)
{
    return ChangeParagraphs(first, count, [](Paragraph& p) {
        p.SetListType(p.GetListType() == LIST_TYPE_BULLET ? LIST_TYPE_NONE : LIST_TYPE_BULLET);
    });
}

void Text::ChangeIndent(std::size_t first, std::size_t count, int32_t delta)
{
    ChangeParagraphs(first, count, [delta](Paragraph& p) { p.SetIndent(p.GetIndent() + delta); });
}

void Text::ApplyURLStyle()
{
    // Scans the text with its breaks in place, because the link offsets are used below as offsets
    // into this Text.
    m_links = text::URLScanner::Scan(GetText());
    CharacterStyleContainer url;
    url.SetUrl(true);
    for (const auto& link : m_links)
        ApplyStyle(link.start, link.length, url, false);
}

// Returns one line more than there are breaks, so "a\r\nb\n" gives "a", "b" and an empty line.
// Callers rely on getting at least one line, even from empty text. An empty line keeps a style
// through Substr.
void Text::SplitLines(const StyledString& text, std::vector<StyledString>& lines)
{
    lines.clear();
    const std::u32string& chars = text.GetText();
    std::size_t begin = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != U'\r' && chars[i] != U'\n')
            continue;
        lines.push_back(text.Substr(begin, i - begin));
        // A carriage return and line feed together count as one break; without the skip they would
        // add an empty line.
        if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n')
            ++i;
        begin = i + 1;
    }
    lines.push_back(text.Substr(begin, chars.size() - begin));
}

} // namespace kevra
