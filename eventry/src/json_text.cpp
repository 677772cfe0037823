#include "json_text.h"

#include <eventry/json_representable.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace eventry::detail {

namespace {

// Length of the well-formed UTF-8 sequence starting at `p` with a lead byte of 0x80 or more,
// or 0 when it is not one (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// or cut short).
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    auto within = [&](std::size_t offset, unsigned char low, unsigned char high) {
        return p + offset < end && p[offset] >= low && p[offset] <= high;
    };
    unsigned char lead = p[0];
    if (lead >= 0xC2 && lead <= 0xDF)
        return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void appendEscape(std::string& out, unsigned char c)
{
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out.append("\\\"");
        return;
    case '\\':
        out.append("\\\\");
        return;
    case '/':
        out.append("\\/");
        return;
    case '\b':
        out.append("\\b");
        return;
    case '\f':
        out.append("\\f");
        return;
    case '\n':
        out.append("\\n");
        return;
    case '\r':
        out.append("\\r");
        return;
    case '\t':
        out.append("\\t");
        return;
    default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
}

// The bytes a text cannot carry as they stand: controls, the three escaped marks, and every
// byte of 0x80 or more (the start or middle of a multi-byte character).
constexpr auto kNeedsLook = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '/';
    return table;
}();

// Nonzero when one of the eight bytes of `word` needs a look (the bytes `kNeedsLook` marks).
// Each test is exact about whether any byte matches; which bit it sets does not matter.
constexpr std::uint64_t wordNeedsLook(std::uint64_t word)
{
    constexpr std::uint64_t ones = ~std::uint64_t { 0 } / 255;
    constexpr std::uint64_t high = ones * 0x80;
    auto anyZero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
    auto anyBelow = [](std::uint64_t v, unsigned char n) { return (v - ones * n) & ~v & high; };
    return (word & high) | anyBelow(word, 0x20) | anyZero(word ^ (ones * '"')) | anyZero(word ^ (ones * '\\'))
        | anyZero(word ^ (ones * '/'));
}

#if defined(__SSE2__)
// The same test as `wordNeedsLook` on sixteen bytes: a signed comparison below 0x20 also
// takes every byte of 0x80 or more.
bool vectorNeedsLook(__m128i v)
{
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    return _mm_movemask_epi8(_mm_or_si128(low, marks)) != 0;
}

bool wordsNeedLook(std::uint64_t first, std::uint64_t second)
{
    return vectorNeedsLook(_mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first)));
}
#else
bool wordsNeedLook(std::uint64_t first, std::uint64_t second)
{
    return (wordNeedsLook(first) | wordNeedsLook(second)) != 0;
}
#endif

} // namespace

bool copyPlainText(char* to, std::string_view text)
{
    const char* from = text.data();
    const std::size_t n = text.size();
    auto load64 = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    auto store64 = [](char* at, std::uint64_t w) { std::memcpy(at, &w, sizeof w); };
    // Keys and values are mostly 4 to 16 bytes: two loads that overlap cover such a text
    // in one test, with no loop over its bytes.
    if (n >= 8 && n <= 16) {
        const std::uint64_t head = load64(from);
        const std::uint64_t tail = load64(from + n - 8);
        store64(to, head);
        store64(to + n - 8, tail);
        return !wordsNeedLook(head, tail);
    }
    if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - 4, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - 4, &tail, sizeof tail);
        const std::uint64_t word = head | std::uint64_t { tail } << 32;
        return !wordsNeedLook(word, word);
    }
    if (n < 4) {
        bool look = false;
        for (std::size_t i = 0; i < n; ++i) {
            look |= kNeedsLook[static_cast<unsigned char>(from[i])];
            to[i] = from[i];
        }
        return !look;
    }
#if defined(__SSE2__)
    // Sixteen bytes at a time, the last block overlapping the one before it.
    bool look = false;
    auto block = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        look |= vectorNeedsLook(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        block(i);
    if (i < n)
        block(n - 16);
    return !look;
#else
    // Eight bytes at a time, the last word overlapping the one before it.
    std::uint64_t look = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = load64(from + i);
        look |= wordNeedsLook(w);
        store64(to + i, w);
    }
    if (i < n) {
        const std::uint64_t w = load64(from + n - 8);
        look |= wordNeedsLook(w);
        store64(to + n - 8, w);
    }
    return look == 0;
#endif
}

char* writeInteger(char* to, std::int64_t value)
{
    return std::to_chars(to, to + kLongestNumberText, value).ptr;
}

char* writeDouble(char* to, double value)
{
    if (!std::isfinite(value)) {
        *to++ = '0';
        return to;
    }
    return std::to_chars(to, to + kLongestNumberText, value).ptr;
}

void appendText(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out.reserve(start + text.size() + 2);
    out.push_back('"');
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    auto run = p;
    while (p < end) {
        unsigned char c = *p;
        if (!kNeedsLook[c]) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(p, end);
            if (length == 0) {
                // Not a text JSON can carry: the value becomes an empty string.
                out.resize(start);
                out.append("\"\"");
                return;
            }
            p += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), p - run);
        appendEscape(out, c);
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), end - run);
    out.push_back('"');
}

void appendInteger(std::string& out, std::int64_t value)
{
    char buffer[kLongestNumberText];
    out.append(buffer, writeInteger(buffer, value));
}

void appendDouble(std::string& out, double value)
{
    char buffer[kLongestNumberText];
    out.append(buffer, writeDouble(buffer, value));
}

void appendBoolean(std::string& out, bool value)
{
    out.append(value ? "true" : "false");
}

} // namespace eventry::detail

namespace eventry {

JSONRepresentable::~JSONRepresentable() = default;

std::string jsonRepresentation(std::string_view text)
{
    std::string out;
    detail::appendText(out, text);
    return out;
}

std::string jsonRepresentation(std::int64_t value)
{
    std::string out;
    detail::appendInteger(out, value);
    return out;
}

std::string jsonRepresentation(double value)
{
    std::string out;
    detail::appendDouble(out, value);
    return out;
}

std::string jsonRepresentation(bool value)
{
    std::string out;
    detail::appendBoolean(out, value);
    return out;
}

} // namespace eventry
