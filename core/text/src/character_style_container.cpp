/*
 * Holds a character style whose fields can each be set or unset, with a bit mask recording which
 * ones count. Setters store a value, raise its bit and drop the cached hash; merging fills unset
 * fields from a fallback. Equality and hashing follow the same rule, that the value kept in an
 * unset field is ignored, which lets styles serve as keys in a hash table.
 */
#include <kevra/text/character_style_container.h>

#include <cstdio>
#include <cstring>
#include <ostream>

namespace kevra {

const CharacterStyleContainer CharacterStyleContainer::DEFAULT_FALLBACK(
    0x000000FF, FontFaceId("default", FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL), DEFAULT_FONT_SIZE, false, false);
// Must stay below DEFAULT_FALLBACK, since constants in one source file are built in order and this
// one copies it. Only the mask is cleared, so the fallback values remain in the unset fields.
const CharacterStyleContainer CharacterStyleContainer::EMPTY = [] {
    CharacterStyleContainer empty = DEFAULT_FALLBACK;
    empty.Reset();
    return empty;
}();

CharacterStyleContainer::CharacterStyleContainer() = default;

CharacterStyleContainer::CharacterStyleContainer(uint32_t color, const FontFaceId& face, float size, bool underline, bool url)
    : m_color(color)
    , m_fontFamily(face.GetFamily())
    , m_style(face.GetStyle())
    , m_weight(face.GetWeight())
    , m_size(size)
    , m_underline(underline)
    , m_url(url)
    , m_setMask(ALL_FIELDS)
{
}

void CharacterStyleContainer::SetColor(uint32_t color)
{
    m_color = color;
    m_setMask |= COLOR;
    // Zero means "not computed yet". A setter that left the old hash in place would make a later
    // table lookup search under the previous value.
    m_hashCache = 0;
}

void CharacterStyleContainer::SetFont(const FontFaceId& face)
{
    m_fontFamily = face.GetFamily();
    m_weight = face.GetWeight();
    m_style = face.GetStyle();
    // A face carries family, weight and style together, so all three become set, even where the
    // face holds plain normal values.
    m_setMask |= FONT_FAMILY | WEIGHT | STYLE;
    m_hashCache = 0;
}

void CharacterStyleContainer::SetFontFamily(const std::string& family)
{
    m_fontFamily = family;
    m_setMask |= FONT_FAMILY;
    m_hashCache = 0;
}

void CharacterStyleContainer::SetWeight(FontWeightType weight)
{
    m_weight = weight;
    m_setMask |= WEIGHT;
    m_hashCache = 0;
}

void CharacterStyleContainer::SetStyle(FontStyleType style)
{
    m_style = style;
    m_setMask |= STYLE;
    m_hashCache = 0;
}

void CharacterStyleContainer::SetSize(float size)
{
    m_size = size;
    m_setMask |= SIZE;
    m_hashCache = 0;
}

void CharacterStyleContainer::SetUnderline(bool underline)
{
    m_underline = underline;
    m_setMask |= UNDERLINE;
    m_hashCache = 0;
}

void CharacterStyleContainer::SetUrl(bool url)
{
    m_url = url;
    m_setMask |= URL;
    m_hashCache = 0;
}

void CharacterStyleContainer::Reset()
{
    // Clearing the mask is enough to unset everything; the old values stay in the members but no
    // longer affect equality or the hash.
    m_setMask = 0;
    m_hashCache = 0;
}

CharacterStyleContainer CharacterStyleContainer::GetWithFallback(const CharacterStyleContainer& fallback) const
{
    CharacterStyleContainer result;
    result.m_color = IsColorSet() ? m_color : fallback.m_color;
    result.m_fontFamily = IsFontFamilySet() ? m_fontFamily : fallback.m_fontFamily;
    result.m_style = IsStyleSet() ? m_style : fallback.m_style;
    result.m_weight = IsWeightSet() ? m_weight : fallback.m_weight;
    result.m_size = IsSizeSet() ? m_size : fallback.m_size;
    result.m_underline = IsUnderlineSet() ? m_underline : fallback.m_underline;
    result.m_url = IsUrlSet() ? m_url : fallback.m_url;
    // A field counts as set if either side set it. With a fully set fallback the result is fully
    // set; with color set here and only size set there, exactly those two are set.
    result.m_setMask = m_setMask | fallback.m_setMask;
    result.m_hashCache = 0;
    return result;
}

bool CharacterStyleContainer::operator==(const CharacterStyleContainer& other) const
{
    // Once the masks match, testing this side's bits covers both sides. Two styles with color
    // unset are equal even if their stored colors differ, while unset never equals set.
    if (m_setMask != other.m_setMask)
        return false;
    if (IsColorSet() && m_color != other.m_color)
        return false;
    if (IsFontFamilySet() && m_fontFamily != other.m_fontFamily)
        return false;
    if (IsSizeSet() && !(m_size == other.m_size))
        return false;
    if (IsWeightSet() && m_weight != other.m_weight)
        return false;
    if (IsStyleSet() && m_style != other.m_style)
        return false;
    if (IsUnderlineSet() && m_underline != other.m_underline)
        return false;
    if (IsUrlSet() && m_url != other.m_url)
        return false;
    return true;
}

namespace {

uint64_t Fold(uint64_t h, uint64_t v)
{
    // The shifts of h make the result depend on the order of folding, so swapping two fields'
    // values normally changes the hash.
    return h ^ (v + uint64_t(0x9e3779b9) + (h << 6) + (h >> 2));
}

uint64_t HashSize(float size)
{
    // Equality treats the two zeros as equal although their bits differ, so they need one hash.
    if (size == 0.0f)
        return 0; // +0 and -0 hash alike
    uint32_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    return bits;
}

} // namespace

uint64_t CharacterStyleContainer::GetHash() const
{
    return Hash()(*this);
}

std::size_t CharacterStyleContainer::Hash::operator()(const CharacterStyleContainer& style) const
{
    if (style.m_hashCache != 0)
        return style.m_hashCache;
    // Unset fields are replaced by fixed fallback values, so leftovers in them cannot give equal
    // styles different hashes.
    CharacterStyleContainer r = style.GetWithFallback(DEFAULT_FALLBACK);
    uint64_t h = FontFaceId::Hash()(FontFaceId(r.m_fontFamily, r.m_weight, r.m_style));
    h = Fold(h, HashSize(r.m_size));
    h = Fold(h, r.m_color);
    // Two flags packed in one number: underline alone gives 1, url alone 2, both 3.
    h = Fold(h, uint64_t(r.m_underline) | (uint64_t(r.m_url) << 1));
    // Takes the mask of the original, not of r, whose mask is always full; this separates an unset
    // field from one explicitly set to the fallback value.
    h = Fold(h, style.m_setMask);
    style.m_hashCache = h;
    return h;
}

std::ostream& operator<<(std::ostream& out, const CharacterStyleContainer& style)
{
    char size[64];
    // Six decimals, so 24 prints as 24.000000. The largest finite float needs 47 characters with
    // its sign, which fits the buffer.
    std::snprintf(size, sizeof size, "%f", double(style.GetSize()));
    out << "CharacterStyleContainer:\n"
        << "- color: " << style.GetColor() << "\n"
        << "- font_family: " << style.GetFontFamily() << "\n"
        << "- font_size: " << size << "\n"
        << "- font_weight: " << FontFaceId::FontWeightToString(style.GetWeight()) << "\n"
        << "- font_style: " << FontFaceId::FontStyleToString(style.GetStyle()) << "\n"
        << "- underline: " << (style.GetUnderline() ? 1 : 0) << "\n"
        << "- url: " << (style.GetUrl() ? 1 : 0) << "\n";
    return out;
}

} // namespace kevra
