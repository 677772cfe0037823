#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kevra {

// The weight value 2 is the bold bit of FontFaceId's flags.
enum FontWeightType : uint8_t { FONT_WEIGHT_NORMAL = 0, FONT_WEIGHT_BOLD = 2 };
enum FontStyleType : uint8_t { FONT_STYLE_NORMAL = 0, FONT_STYLE_ITALIC = 1 };

// One font face: a family plus bold and italic. The key of every font lookup and glyph cache.
class FontFaceId final {
public:
    static const FontFaceId DEFAULT;

    FontFaceId();
    // The flags are stored unchanged: bit 1 bold, bit 0 italic.
    FontFaceId(std::string family, uint8_t flags);
    FontFaceId(std::string family, FontWeightType weight, FontStyleType style);
    static FontFaceId Get(const std::string& family, FontWeightType weight, FontStyleType style);

    const std::string& GetFamily() const { return m_family; }
    void SetFamily(const std::string& family) { m_family = family; }
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }

    FontWeightType GetWeight() const { return static_cast<FontWeightType>(m_flags & 2); }
    FontStyleType GetStyle() const { return static_cast<FontStyleType>(m_flags & 1); }
    void SetWeight(FontWeightType weight);
    void SetStyle(FontStyleType style);

    static std::string FontWeightToString(FontWeightType weight);
    static std::string FontStyleToString(FontStyleType style);
    static FontWeightType FontWeightFromString(const std::string& text);
    static FontStyleType FontStyleFromString(const std::string& text);

    // "<family>:<weight>:<style>", e.g. "Arial:bold:normal".
    std::string GetId() const;
    // Reads GetId's form; runs of ':' count as one separator and empty fields are skipped.
    // A text with fewer fields leaves the missing ones normal (and the family empty).
    static FontFaceId FromString(const std::string& text);

    bool operator==(const FontFaceId& other) const { return m_flags == other.m_flags && m_family == other.m_family; }
    bool operator!=(const FontFaceId& other) const { return !(*this == other); }

    struct Hash {
        std::size_t operator()(const FontFaceId& face) const;
    };

private:
    std::string m_family;
    uint8_t m_flags = 0;
};

} // namespace kevra
