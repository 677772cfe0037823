/*
 * Joins styled text with one paragraph-wide style. Characters and their styles live in the
 * StyledString base, while m_paragraphStyle is held here, so edits to the text leave it untouched.
 */
#include <kevra/text/paragraph.h>

namespace kevra {

Paragraph::Paragraph(const std::string& utf8, const ParagraphStyleContainer& paragraphStyle, const std::vector<CharacterStyleContainer>& styles)
    : StyledString(utf8, styles), m_paragraphStyle(paragraphStyle)
{
}

Paragraph::Paragraph(const StyledString& text, const ParagraphStyleContainer& paragraphStyle)
    : StyledString(text), m_paragraphStyle(paragraphStyle)
{
}

// Takes over the caller's text instead of copying it; the argument should not be read afterwards.
Paragraph::Paragraph(StyledString&& text, const ParagraphStyleContainer& paragraphStyle)
    : StyledString(std::move(text)), m_paragraphStyle(paragraphStyle)
{
}

Paragraph::Paragraph(const std::string& utf8, const ParagraphStyleContainer& paragraphStyle, const CharacterStyleContainer& style)
    : StyledString(utf8, style), m_paragraphStyle(paragraphStyle)
{
}

Paragraph::Paragraph(const ParagraphStyleContainer& paragraphStyle, const CharacterStyleContainer& style)
    : StyledString(style), m_paragraphStyle(paragraphStyle)
{
}

Paragraph::~Paragraph() = default;

void Paragraph::InsertText(std::size_t offset, const std::u32string& text, const CharacterStyleContainer& style)
{
    // Wrapping the text first gives every inserted character the same style.
    Insert(offset, StyledString(text, style));
}

bool Paragraph::HasUnderline() const
{
    // Neighbours mostly share one interned style: each is looked at once per stretch.
    const CharacterStyleContainer* last = nullptr;
    for (std::size_t i = 0; i < GetLength(); ++i) {
        const CharacterStyleContainer& style = GetStyleAt(i);
        if (&style == last)
            continue;
        // Reads the values without asking whether the fields are set. ParagraphView uses the
        // answer only as a gate and decides again for each cluster.
        if (style.GetUrl() || style.GetUnderline())
            return true;
        last = &style;
    }
    return false;
}

std::string Paragraph::ToString() const
{
    return "Paragraph text: " + GetString();
}

bool Paragraph::operator==(const Paragraph& other) const
{
    // The base operator must be named: a plain == on two paragraphs would call this function
    // again.
    return m_paragraphStyle == other.m_paragraphStyle && StyledString::operator==(other);
}

} // namespace kevra
