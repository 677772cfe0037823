/*
 * Joins editable styled text with one set of paragraph attributes. Text edits go straight to the
 * StyledString base, while alignment, indent and list type go through the style container, whose
 * setters may adjust the indent.
 */
#pragma once

#include <kevra/text/paragraph_style_container.h>
#include <kevra/text/styled_string.h>

#include <string>
#include <vector>

namespace kevra {

// A styled string with paragraph attributes. Its text holds no line break.
class Paragraph : public StyledString {
public:
    Paragraph() = default;
    Paragraph(const std::string& utf8, const ParagraphStyleContainer& paragraphStyle, const std::vector<CharacterStyleContainer>& styles);
    Paragraph(const StyledString& text, const ParagraphStyleContainer& paragraphStyle);
    Paragraph(StyledString&& text, const ParagraphStyleContainer& paragraphStyle);
    Paragraph(const std::string& utf8, const ParagraphStyleContainer& paragraphStyle, const CharacterStyleContainer& style);
    // An empty paragraph that types in `style`.
    Paragraph(const ParagraphStyleContainer& paragraphStyle, const CharacterStyleContainer& style);
    ~Paragraph() override;

    // A ParagraphView built earlier still holds clusters of the old text, so after an edit it
    // needs Shape and then Layout again.
    void InsertText(std::size_t offset, const StyledString& text) { Insert(offset, text); }
    void InsertText(std::size_t offset, const std::u32string& text, const CharacterStyleContainer& style);
    void DeleteText(std::size_t start, std::size_t count) { Delete(start, count); }

    // The reference is to this same object, so it lives no longer than the paragraph and shows
    // later edits.
    const StyledString& GetStyledString() const { return *this; }
    const CharacterStyleContainer& GetCharacterStyleAt(std::size_t i) const { return GetStyleAt(i); }
    // True when any character's stored underline or url flag is true, set or not.
    bool HasUnderline() const;

    const ParagraphStyleContainer& GetParagraphStyle() const { return m_paragraphStyle; }
    // Copies all three attributes with no validation: a container constructed as centered with
    // indent 3 keeps that 3 here.
    void SetParagraphStyle(const ParagraphStyleContainer& style) { m_paragraphStyle = style; }
    Alignment GetAlignment() const { return m_paragraphStyle.GetAlignment(); }
    void SetAlignment(Alignment alignment) { m_paragraphStyle.SetAlignment(alignment); }
    int32_t GetIndent() const { return m_paragraphStyle.GetIndent(); }
    // The stored level can differ from the argument: 0 on a left-aligned list item becomes 1.
    void SetIndent(int32_t indent) { m_paragraphStyle.SetIndent(indent); }
    ListType GetListType() const { return m_paragraphStyle.GetListType(); }
    // Also moves the indent, so a left-aligned paragraph at level 0 is at level 1 after becoming a
    // bullet.
    void SetListType(ListType listType) { m_paragraphStyle.SetListType(listType); }

    std::string ToString() const;

    bool operator==(const Paragraph& other) const;
    bool operator!=(const Paragraph& other) const { return !(*this == other); }

private:
    ParagraphStyleContainer m_paragraphStyle;
};

} // namespace kevra
