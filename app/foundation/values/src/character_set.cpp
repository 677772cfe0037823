/*
 * Builds predicates over code points, each wrapped in a QVCharacterSet. The set answers membership
 * by running its predicate, and the lambdas own their ranges or characters, so a set outlives the
 * arguments it was made from.
 */
#include <app/foundation/values/character_set.h>

#include <platform/foundation/text.h>

#include <unicode/uchar.h>

#include <algorithm>

QVCharacterSet QVCharacterSet::withRanges(std::vector<std::pair<char32_t, char32_t>> inclusiveRanges)
{
    // Both ends of a range belong to it, and an empty list matches nothing.
    return QVCharacterSet([ranges = std::move(inclusiveRanges)](char32_t c) {
        return std::any_of(ranges.begin(), ranges.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
    });
}

QVCharacterSet QVCharacterSet::withCharacters(std::string_view utf8)
{
    std::vector<char32_t> characters;
    std::u16string units = platform::foundation::toUTF16(utf8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
        characters.push_back(c);
    }
    return QVCharacterSet([characters = std::move(characters)](char32_t c) {
        return std::find(characters.begin(), characters.end(), c) != characters.end();
    });
}

QVCharacterSet QVCharacterSet::decimalDigits()
{
    return QVCharacterSet([](char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; });
}

QVCharacterSet QVCharacterSet::whitespaceAndNewlines()
{
    return QVCharacterSet([](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

QVCharacterSet QVCharacterSet::qv_xmlCharacterSet()
{
    return withRanges({ { 0x9, 0x9 }, { 0xa, 0xa }, { 0xd, 0xd }, { 0x20, 0xd7ff }, { 0xe000, 0xfffd }, { 0x10000, 0x10ffff } });
}

QVCharacterSet QVCharacterSet::inverted() const
{
    // The predicate is copied, so the inverse does not depend on this object's lifetime.
    return QVCharacterSet([inner = m_contains](char32_t c) { return !inner(c); });
}
