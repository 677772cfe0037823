#pragma once

#include <kevra/text/paragraph.h>
#include <kevra/text/url_scanner.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kevra {

// Where a text offset falls: the clamped offset, its paragraph and that paragraph's start.
struct TextCoords final {
    uint64_t offset = 0;
    uint64_t paragraph = 0;
    uint64_t paragraphStart = 0;

    bool operator==(const TextCoords&) const = default;
};

// The rich text of one text object: paragraphs, a wrap width and the links found in it.
// Paragraphs are immutable once held: every edit builds new ones and swaps them in, so copies
// share the paragraphs they did not change, and equality compares paragraph identities.
// Offsets run through the paragraphs with one position for each break between them.
// Edits return the paragraph range {first, count} they replaced.
class Text final {
public:
    using ParagraphPtr = std::shared_ptr<const Paragraph>;
    static constexpr double DEFAULT_WIDTH = -1.0;

    Text();
    // One paragraph per line of the text; none for an empty text.
    Text(const std::string& utf8, double wrapWidth, const CharacterStyleContainer& style);
    Text(const std::vector<ParagraphPtr>& paragraphs, double wrapWidth);
    Text(std::vector<ParagraphPtr>&& paragraphs, double wrapWidth);
    // A copy shares the paragraphs and starts without links.
    Text(const Text& other);
    Text(Text&& other) noexcept = default;
    // Takes the wrap width and the paragraphs; the links stay those of the last ApplyURLStyle here.
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept = default;

    bool operator==(const Text& other) const;
    bool operator!=(const Text& other) const { return !(*this == other); }

    const std::vector<ParagraphPtr>& GetParagraphs() const { return m_paragraphs; }
    std::size_t GetParagraphCount() const { return m_paragraphs.size(); }
    // An index past the end reads an empty paragraph.
    const Paragraph& GetParagraphAt(std::size_t i) const;

    double GetWrapWidth() const { return m_wrapWidth; }
    void SetWrapWidth(double width) { m_wrapWidth = width; }

    std::size_t GetLength() const;
    std::u32string GetText() const;
    std::string GetRawText() const;
    // The paragraphs joined with one line feed per break.
    StyledString GetStyledString(std::size_t first, std::size_t count) const;

    // With preferPrevious the first offset of a paragraph resolves to the one before it.
    TextCoords Locate(std::size_t offset, bool preferPrevious) const;
    std::size_t GetParagraphIndexAtOffset(std::size_t offset) const;
    std::size_t GetParagraphStartOffset(std::size_t offset) const;
    // EMPTY without paragraphs.
    const CharacterStyleContainer& GetCharacterStylesAt(std::size_t offset) const;
    // An index past the end reads the last paragraph; left, 0 and none without paragraphs.
    Alignment GetAlignment(std::size_t i) const;
    int32_t GetIndent(std::size_t i) const;
    ListType GetListType(std::size_t i) const;
    std::size_t ClampParagraphIndex(std::size_t& i) const;
    void ClampParagraphRange(std::size_t& first, std::size_t& count) const;

    const std::vector<text::Range>& GetLinks() const { return m_links; }
    // The style of the character before the offset (the first at 0); none for an empty text.
    std::optional<CharacterStyleContainer> DeterminePlainTextInsertionStyle(std::size_t offset) const;

    text::Range InsertText(std::size_t offset, const StyledString& text);
    text::Range InsertText(std::size_t offset, const std::u32string& text);
    text::Range InsertText(std::size_t offset, const std::string& utf8);
    text::Range InsertTextWithStyle(std::size_t offset, const std::string& utf8, const CharacterStyleContainer& style);
    // The inserted paragraphs take the attributes of the paragraph at the insertion point.
    text::Range InsertFormattedText(std::size_t offset, const Text& other);
    // Deleting a break joins two paragraphs under the first one's attributes.
    text::Range DeleteText(std::size_t start, std::size_t count);
    text::Range ReplaceText(std::size_t start, std::size_t count, const StyledString& text);
    text::Range ReplaceText(std::size_t start, std::size_t count, const std::u32string& text);
    text::Range ReplaceText(std::size_t start, std::size_t count, const std::string& utf8);
    text::Range ReplaceTextWithStyle(std::size_t start, std::size_t count, const std::string& utf8, const CharacterStyleContainer& style);
    text::Range ApplyStyle(std::size_t start, std::size_t count, const CharacterStyleContainer& style, bool replace);
    text::Range SetStyle(std::size_t start, std::size_t count, const CharacterStyleContainer& style);

    text::Range SetAlignment(std::size_t first, std::size_t count, Alignment alignment);
    text::Range SetIndent(std::size_t first, std::size_t count, int32_t indent);
    text::Range SetListType(std::size_t first, std::size_t count, ListType listType);
    text::Range ToggleBullet(std::size_t first, std::size_t count);
    void ChangeIndent(std::size_t first, std::size_t count, int32_t delta);

    // Scans the text for links, remembers them and sets url on their characters.
    void ApplyURLStyle();

    // Splits at U+000A, U+000D and U+000D U+000A; n breaks give n + 1 lines.
    static void SplitLines(const StyledString& text, std::vector<StyledString>& lines);

private:
    template <typename Change>
    text::Range ChangeParagraphs(std::size_t first, std::size_t count, const Change& change);

    double m_wrapWidth = DEFAULT_WIDTH;
    std::vector<ParagraphPtr> m_paragraphs;
    std::vector<text::Range> m_links;
};

} // namespace kevra
