/*
 * Converts between UTF-8 and the UTF-16 strings of JavaScriptCore, one code point at a time. Going
 * in, decodeUTF8 yields code points that are split into surrogate pairs where needed; coming out,
 * pairs are joined again and written by appendUTF8. Lengths are passed explicitly both ways.
 */
#include "js_text.h"

#include <cstdint>
#include <vector>

namespace platform::js::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from the front of the text; advances past what it read.
char32_t decodeUTF8(std::string_view text, std::size_t& index)
{
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    std::uint8_t lead = byte(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    std::size_t length = 0;
    char32_t point = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, minimum = 0x10000;
    } else {
        // A stray continuation byte or an impossible lead costs one byte, so decoding always moves
        // forward.
        ++index;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Skips only the bytes that fitted, so the one that broke the sequence is decoded afresh:
        // E2 82 41 gives U+FFFD and then "A".
        if (index + i >= text.size() || (byte(index + i) & 0xC0) != 0x80) {
            index += i;
            return kReplacement;
        }
        point = (point << 6) | (byte(index + i) & 0x3F);
    }
    index += length;
    // Rejects overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
    // below its minimum of 0x80, and becomes a single U+FFFD.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return kReplacement;
    return point;
}

void appendUTF8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

JSStringRef createJSString(std::string_view utf8)
{
    std::vector<JSChar> units;
    // Enough for any input: each unit uses up at least one byte, and a four-byte sequence gives
    // two units.
    units.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t point = decodeUTF8(utf8, i);
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits
            // 0x200 give DE00.
            point -= 0x10000;
            units.push_back(static_cast<JSChar>(0xD800 + (point >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(point));
        }
    }
    return jsc().JSStringCreateWithCharacters(units.data(), units.size());
}

std::string utf8FromJSString(JSStringRef string)
{
    const JSChar* units = jsc().JSStringGetCharactersPtr(string);
    std::size_t count = jsc().JSStringGetLength(string);
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = units[i];
        // The bounds test must come before units[i + 1] is read. A matched pair uses two units,
        // hence the extra step of i.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            appendUTF8(out, kReplacement);
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

} // namespace platform::js::detail
