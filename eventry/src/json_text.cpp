#include "json_text.h"

#include <eventry/json_representable.h>

#include <array>
#include <charconv>
#include <cmath>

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

} // namespace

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
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out.push_back('0');
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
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
