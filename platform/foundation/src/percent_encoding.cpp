/*
 * Escapes text as percent sequences and turns it back. An AsciiSet holds one bit per ASCII
 * character and tells percentEncode which bytes to leave alone; the set operations return new sets
 * and do not change their operand. Decoding has two layers: percentDecodeBytes undoes the escapes
 * into raw bytes, and percentDecode also demands that those bytes form UTF-8.
 */
#include <platform/foundation/percent_encoding.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/text.h>

#include <algorithm>

namespace platform::foundation {

AsciiSet AsciiSet::of(std::string_view characters)
{
    AsciiSet set;
    for (char c : characters)
        if (static_cast<unsigned char>(c) < 128)
            set.m_bits.set(static_cast<unsigned char>(c));
    return set;
}

AsciiSet AsciiSet::allExcept(std::string_view characters)
{
    AsciiSet set;
    set.m_bits.set();
    return set.subtracting(characters);
}

AsciiSet AsciiSet::unreserved()
{
    return of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
}

bool AsciiSet::contains(char c) const
{
    // The unsigned cast keeps bytes from 128 up from becoming negative indexes. They are in no
    // set, so percentEncode escapes them: C3 A9 becomes "%C3%A9".
    auto u = static_cast<unsigned char>(c);
    return u < 128 && m_bits.test(u);
}

AsciiSet AsciiSet::united(const AsciiSet& other) const
{
    AsciiSet set;
    set.m_bits = m_bits | other.m_bits;
    return set;
}

AsciiSet AsciiSet::subtracting(std::string_view characters) const
{
    AsciiSet set = *this;
    for (char c : characters)
        if (static_cast<unsigned char>(c) < 128)
            set.m_bits.reset(static_cast<unsigned char>(c));
    return set;
}

std::string percentEncode(std::string_view text, const AsciiSet& keep)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keep.contains(c)) {
            out += c;
        } else {
            auto u = static_cast<unsigned char>(c);
            out += '%';
            // High four bits first: '/' is 0x2F, giving "%2F".
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static Error badEscape(std::string_view text, size_t offset)
{
    return Error(kURLErrorDomain, kURLErrorBadPercentEscape,
        { { kInputErrorKey, std::string(text) }, { kOffsetErrorKey, static_cast<std::int64_t>(offset) } });
}

Expected<std::string> percentDecodeBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // The run up to the next escape, at once.
            auto escape = std::min(text.find('%', i), text.size());
            out.append(text, i, escape - i);
            // The loop's ++i then lands on the escape or the end. Here escape is greater than i,
            // so the subtraction cannot wrap.
            i = escape - 1;
            continue;
        }
        // Two digits must follow the percent sign, so "%4" at the end of the text fails.
        if (i + 2 >= text.size())
            return badEscape(text, i);
        int high = hexValue(text[i + 1]);
        int low = high < 0 ? -1 : hexValue(text[i + 2]);
        if (low < 0)
            return badEscape(text, i);
        // For "%2F", 2 * 16 + 15 is 47, the slash.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

Expected<std::string> percentDecode(std::string_view text)
{
    auto bytes = percentDecodeBytes(text);
    if (!bytes)
        return bytes.error();
    // Checked after all escapes are undone, since one character may span several of them.
    if (!isValidUTF8(*bytes))
        return badEscape(text, 0);
    return bytes;
}

} // namespace platform::foundation
