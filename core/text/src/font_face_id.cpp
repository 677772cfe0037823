/*
 * Identifies a font face by family name plus two flag bits, 2 for bold and 1 for italic, and
 * converts it to and from a "family:weight:style" text. Weights and styles are reduced to those
 * bits on the way in, and unknown words read as normal, so parsing never fails. The hash combines
 * the family with the flags.
 */
#include <kevra/text/font_face_id.h>

#include <functional>
#include <vector>

namespace kevra {

const FontFaceId FontFaceId::DEFAULT("default", 0);

// Built from its own literal rather than DEFAULT, so faces made during static
// initialisation elsewhere never copy a DEFAULT that is not built yet.
FontFaceId::FontFaceId() : m_family("default"), m_flags(0) {}

FontFaceId::FontFaceId(std::string family, uint8_t flags) : m_family(std::move(family)), m_flags(flags) {}

// Bold italic gives flags 3, bold alone 2, italic alone 1. Any weight other than bold is stored as
// normal.
FontFaceId::FontFaceId(std::string family, FontWeightType weight, FontStyleType style)
    : m_family(std::move(family))
    , m_flags(static_cast<uint8_t>((weight == FONT_WEIGHT_BOLD ? 2 : 0) | (style == FONT_STYLE_ITALIC ? 1 : 0)))
{
}

FontFaceId FontFaceId::Get(const std::string& family, FontWeightType weight, FontStyleType style)
{
    return FontFaceId(family, weight, style);
}

void FontFaceId::SetWeight(FontWeightType weight)
{
    // Clears only the bold bit before setting it again, so italic survives: flags 3 set to normal
    // weight become 1.
    m_flags = static_cast<uint8_t>((m_flags & ~2) | (weight == FONT_WEIGHT_BOLD ? 2 : 0));
}

void FontFaceId::SetStyle(FontStyleType style)
{
    m_flags = static_cast<uint8_t>((m_flags & ~1) | (style == FONT_STYLE_ITALIC ? 1 : 0));
}

std::string FontFaceId::FontWeightToString(FontWeightType weight)
{
    return weight == FONT_WEIGHT_BOLD ? "bold" : "normal";
}

std::string FontFaceId::FontStyleToString(FontStyleType style)
{
    return style == FONT_STYLE_ITALIC ? "italic" : "normal";
}

FontWeightType FontFaceId::FontWeightFromString(const std::string& text)
{
    // The match is exact and case-sensitive; "Bold" or an empty text gives normal.
    return text == "bold" ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
}

FontStyleType FontFaceId::FontStyleFromString(const std::string& text)
{
    return text == "italic" ? FONT_STYLE_ITALIC : FONT_STYLE_NORMAL;
}

std::string FontFaceId::GetId() const
{
    // Both words are written even when normal, so the default face gives "default:normal:normal".
    return m_family + ":" + FontWeightToString(GetWeight()) + ":" + FontStyleToString(GetStyle());
}

FontFaceId FontFaceId::FromString(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // The last piece sets start to one past the size, which ends the loop. An empty text makes one
    // pass and yields no fields.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        // Empty pieces are dropped rather than kept as blank fields, so ":a:bold" reads as family
        // a in bold.
        if (end > start)
            fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Missing fields leave the flags at 0: "a" alone is a normal, upright face, and a text without
    // fields gives an empty family.
    FontFaceId face(fields.empty() ? std::string() : fields[0], 0);
    if (fields.size() > 1 && fields[1] == "bold")
        face.SetWeight(FONT_WEIGHT_BOLD);
    if (fields.size() > 2 && fields[2] == "italic")
        face.SetStyle(FONT_STYLE_ITALIC);
    return face;
}

std::size_t FontFaceId::Hash::operator()(const FontFaceId& face) const
{
    uint64_t h = std::hash<std::string>()(face.GetFamily());
    // Mixing in the flags keeps the bold and italic faces of one family from sharing its plain
    // family hash.
    return h ^ ((h << 6) + (h >> 2) + face.GetFlags() + uint64_t(0x9e3779b9));
}

} // namespace kevra
