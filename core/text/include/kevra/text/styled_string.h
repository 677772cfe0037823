#pragma once

#include <kevra/text/character_style_container.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra {

// One run of equal style.
struct CharacterStyleRange final {
    uint64_t length = 0;
    CharacterStyleContainer style;

    bool operator==(const CharacterStyleRange&) const = default;
};

// A string of code points in which every character carries its own character style.
// Styles are interned in one process-wide counted cache, so a character costs one pointer.
// Offsets and lengths count code points.
class StyledString {
public:
    // The process-wide interning table; may be used from any thread.
    class CharacterStyleCache final {
    public:
        static CharacterStyleCache& GetInstance();

        // The interned container equal to `style`, its count raised by one. Containers that
        // differ only in unset fields share one entry, which holds the fallback values in its
        // unset fields, so what a reader sees never depends on which one came first.
        const CharacterStyleContainer& Get(const CharacterStyleContainer& style);
        const CharacterStyleContainer& Get(uint32_t color, const FontFaceId& face, float size, bool underline, bool url);
        // Lowers the count of the equal entry; the last release removes it.
        void Release(const CharacterStyleContainer& style);
        std::size_t GetSize();

    private:
        CharacterStyleCache();
        std::mutex m_mutex;
        std::unordered_map<CharacterStyleContainer, uint64_t, CharacterStyleContainer::Hash> m_entries;
    };

    // A counted reference to an interned container.
    class CharacterStyleRef final {
    public:
        explicit CharacterStyleRef(const CharacterStyleContainer& style);
        CharacterStyleRef(const CharacterStyleRef& other);
        CharacterStyleRef(CharacterStyleRef&& other) noexcept;
        CharacterStyleRef& operator=(const CharacterStyleRef& other);
        CharacterStyleRef& operator=(CharacterStyleRef&& other) noexcept;
        ~CharacterStyleRef();

        const CharacterStyleContainer& Get() const { return *m_style; }

        // By value, not by identity.
        bool operator==(const CharacterStyleRef& other) const { return *m_style == *other.m_style; }
        bool operator!=(const CharacterStyleRef& other) const { return !(*this == other); }

        static std::size_t GetCacheSize();

    private:
        const CharacterStyleContainer* m_style; // null only after a move
    };

    StyledString();
    explicit StyledString(const CharacterStyleContainer& emptyStyle);
    StyledString(const std::u32string& text, const CharacterStyleContainer& style);
    // One entry per code point is expected; a shorter list is padded with its last style
    // (or EMPTY), a longer one cut.
    StyledString(const std::u32string& text, std::vector<CharacterStyleRef> styles);
    StyledString(const std::u32string& text, const std::vector<CharacterStyleContainer>& styles);
    StyledString(const std::string& utf8, const CharacterStyleContainer& style);
    StyledString(const std::string& utf8, const std::vector<CharacterStyleContainer>& styles);
    StyledString(const StyledString& other);
    StyledString(StyledString&& other) noexcept = default;
    StyledString& operator=(const StyledString& other);
    StyledString& operator=(StyledString&& other) noexcept = default;
    virtual ~StyledString();

    std::size_t GetLength() const { return m_text.size(); }
    const std::u32string& GetText() const { return m_text; }
    std::string GetString() const;
    // The empty character style for an empty string, the last character's past the end.
    // Inline: layout asks it of every character.
    const CharacterStyleContainer& GetStyleAt(std::size_t i) const
    {
        if (m_styles.empty())
            return m_emptyStyle;
        return i < m_styles.size() ? m_styles[i].Get() : m_styles.back().Get();
    }
    std::vector<CharacterStyleContainer> GetStyles() const;
    // Characters i to i + n - 1 (kept inside the text by the caller), or one reference to
    // the style at i when n is 0 or the string is empty.
    std::vector<CharacterStyleRef> GetStyleRefs(std::size_t i, std::size_t n) const;
    std::vector<CharacterStyleRange> GetCharacterStyleRanges() const;
    const CharacterStyleContainer& GetEmptyCharacterStyle() const { return m_emptyStyle; }
    StyledString Substr(std::size_t start, std::size_t count) const;

    std::size_t ClampOffset(std::size_t& offset) const;
    std::size_t ClampRange(std::size_t& start, std::size_t& count) const;

    // Joins `strings` with this string's text between them, in the style of the text before
    // each separator.
    StyledString Join(const std::vector<StyledString>& strings) const;

    void Insert(std::size_t offset, const StyledString& other);
    // Remembers the style at `start` as the empty character style, even for a zero count.
    void Delete(std::size_t start, std::size_t count);
    void Replace(std::size_t start, std::size_t count, const StyledString& other);
    // With replace the characters take `style` as it is; otherwise its set fields win over theirs.
    bool ApplyStyle(std::size_t start, std::size_t count, const CharacterStyleContainer& style, bool replace);
    bool ApplyStyle(std::size_t start, std::size_t count, const std::function<void(CharacterStyleContainer&)>& edit);

    bool operator==(const StyledString& other) const;
    bool operator!=(const StyledString& other) const { return !(*this == other); }

    static std::size_t GetCharacterStyleCacheSize();

private:
    std::u32string m_text;
    std::vector<CharacterStyleRef> m_styles;
    CharacterStyleContainer m_emptyStyle;
};

} // namespace kevra
