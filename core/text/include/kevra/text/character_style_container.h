#pragma once

#include <kevra/text/font_face_id.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kevra {

// The style of one character of rich text. Each of the seven fields is set or unset, so a
// partial style (only bold, say) can be stored, compared and merged over a base style.
// Unset fields take no part in equality or hashing, although their values are kept.
class CharacterStyleContainer final {
public:
    enum Field : uint8_t {
        COLOR = 1 << 0,
        FONT_FAMILY = 1 << 1,
        SIZE = 1 << 2,
        WEIGHT = 1 << 3,
        STYLE = 1 << 4,
        UNDERLINE = 1 << 5,
        URL = 1 << 6,
        ALL_FIELDS = 0x7f,
    };

    static constexpr float DEFAULT_FONT_SIZE = 24.0f;
    static const CharacterStyleContainer DEFAULT_FALLBACK;
    static const CharacterStyleContainer EMPTY;

    // DEFAULT_FALLBACK's values with no field set.
    CharacterStyleContainer();
    // Every field set.
    CharacterStyleContainer(uint32_t color, const FontFaceId& face, float size, bool underline, bool url);

    uint32_t GetColor() const { return m_color; }
    const std::string& GetFontFamily() const { return m_fontFamily; }
    FontStyleType GetStyle() const { return m_style; }
    FontWeightType GetWeight() const { return m_weight; }
    float GetSize() const { return m_size; }
    bool GetUnderline() const { return m_underline; }
    bool GetUrl() const { return m_url; }
    // The face from the stored values, set or not.
    FontFaceId GetFont() const { return FontFaceId(m_fontFamily, m_weight, m_style); }

    uint8_t GetSetMask() const { return m_setMask; }
    bool IsSet(Field field) const { return (m_setMask & field) != 0; }
    bool IsColorSet() const { return IsSet(COLOR); }
    bool IsFontFamilySet() const { return IsSet(FONT_FAMILY); }
    bool IsSizeSet() const { return IsSet(SIZE); }
    bool IsWeightSet() const { return IsSet(WEIGHT); }
    bool IsStyleSet() const { return IsSet(STYLE); }
    bool IsUnderlineSet() const { return IsSet(UNDERLINE); }
    bool IsUrlSet() const { return IsSet(URL); }

    void SetColor(uint32_t color);
    void SetFont(const FontFaceId& face);
    void SetFontFamily(const std::string& family);
    void SetWeight(FontWeightType weight);
    void SetStyle(FontStyleType style);
    void SetSize(float size);
    void SetUnderline(bool underline);
    void SetUrl(bool url);

    // Clears every set bit; the values stay.
    void Reset();
    void InvalidateHash() { m_hashCache = 0; }

    // Field by field: this container's value where set, else the fallback's; the masks are united.
    CharacterStyleContainer GetWithFallback(const CharacterStyleContainer& fallback) const;

    bool operator==(const CharacterStyleContainer& other) const;
    bool operator!=(const CharacterStyleContainer& other) const { return !(*this == other); }

    // Cached in the container: not to be queried on two threads at once.
    uint64_t GetHash() const;
    struct Hash {
        std::size_t operator()(const CharacterStyleContainer& style) const;
    };

private:
    mutable uint64_t m_hashCache = 0;
    uint32_t m_color = 0x000000FF;
    std::string m_fontFamily = "default";
    FontStyleType m_style = FONT_STYLE_NORMAL;
    FontWeightType m_weight = FONT_WEIGHT_NORMAL;
    float m_size = DEFAULT_FONT_SIZE;
    bool m_underline = false;
    bool m_url = false;
    uint8_t m_setMask = 0;
};

// An eight-line dump of the stored values, set or not.
std::ostream& operator<<(std::ostream& out, const CharacterStyleContainer& style);

} // namespace kevra
