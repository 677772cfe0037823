/*
 * Converts text between UTF-8 bytes and 32-bit code points, one direction per function, and
 * defines two shared string constants. Decoding reads the sequence length from the lead byte,
 * checks the bytes after it and appends one value, so bad input becomes U+FFFD in the output
 * instead of an error. Encoding picks one to four bytes from the size of the value and skips
 * values above 0x10FFFF. Neither function keeps state between calls.
 */
#include <kevra/text/unicode_strings.h>

namespace kevra {

const std::u32string UnicodeStrings::EMPTY;
const std::u32string UnicodeStrings::NEWLINE = U"\n";

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

std::u32string UnicodeStrings::Utf8Decode(const std::string& utf8)
{
    std::u32string out;
    // One code point takes at least one byte, so the byte count is an upper bound and the loop
    // does not reallocate.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        std::size_t n;
        if (c < 0x80)
            n = 1;
        else if ((c & 0xE0) == 0xC0)
            n = 2;
        else if ((c & 0xF0) == 0xE0)
            n = 3;
        else if ((c & 0xF8) == 0xF0)
            n = 4;
        else
            n = 0;

        if (n == 0) {
            out.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        if (n == 1) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Written as a subtraction from size, which cannot wrap because i < size. With E2 82 at
        // the end of the input, 1 < 2 holds: one U+FFFD stands for the whole cut-off tail and
        // decoding ends.
        if (size - i - 1 < n - 1) {
            out.push_back(REPLACEMENT);
            break;
        }
        // The n bytes are consumed whatever they hold, a following lead byte included.
        bool wellFormed = true;
        for (std::size_t k = 1; k < n; ++k)
            wellFormed = wellFormed && IsContinuation(bytes[i + k]);
        if (!wellFormed) {
            out.push_back(REPLACEMENT);
            i += n;
            continue;
        }
        char32_t value;
        if (n == 2) {
            // C3 A9 gives 0x03 << 6 | 0x29 = 0xE9. C0 80 gives 0, which fits in one byte, so it is
            // rejected as overlong.
            value = (char32_t(c & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
            if (value < 0x80)
                value = REPLACEMENT;
        } else if (n == 3) {
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. Surrogates are refused because they
            // are halves of UTF-16 pairs, not characters.
            value = (char32_t(c & 0x0F) << 12) | (char32_t(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
            if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))
                value = REPLACEMENT;
        } else {
            // Overlong forms and values up to 0x1FFFFF pass unchecked; encoding drops the latter.
            value = (char32_t(c & 0x07) << 18) | (char32_t(bytes[i + 1] & 0x3F) << 12) | (char32_t(bytes[i + 2] & 0x3F) << 6)
                | (bytes[i + 3] & 0x3F);
        }
        out.push_back(value);
        i += n;
    }
    return out;
}

std::string UnicodeStrings::Utf8Encode(const std::u32string& utf32)
{
    std::string out;
    // A starting size that is exact for ASCII; other characters need two to four bytes and may
    // make the string grow.
    out.reserve(utf32.size());
    for (char32_t v : utf32) {
        if (v <= 0x7F) {
            out.push_back(char(v));
        } else if (v <= 0x7FF) {
            out.push_back(char(0xC0 | (v >> 6)));
            out.push_back(char(0x80 | (v & 0x3F)));
        } else if (v <= 0xFFFF) {
            out.push_back(char(0xE0 | (v >> 12)));
            out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(char(0x80 | (v & 0x3F)));
        } else if (v <= 0x10FFFF) {
            out.push_back(char(0xF0 | (v >> 18)));
            out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(char(0x80 | (v & 0x3F)));
        }
    }
    return out;
}

} // namespace kevra
