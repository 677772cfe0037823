/*
 * Converts text to and from percent-encoding and joins parameter maps into name=value lists
 * separated by ampersands. Encoding works byte by byte, so UTF-8 text becomes one escape per byte,
 * and decoding passes malformed escapes through instead of failing.
 */
#include <kevra/foundation/url.h>

namespace kevra::url {

namespace {
bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// Returns -1 for a character that is no hex digit, which PercentDecode uses as its validity test.
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <typename Encode>
std::string Pairs(const std::unordered_map<std::string, std::string>& parameters, Encode encode)
{
    std::string out;
    for (const auto& [name, value] : parameters) {
        // Testing out is enough to place separators: even an empty name and value leave "="
        // behind. The order of pairs is that of the unordered map, so it is not fixed.
        if (!out.empty())
            out += '&';
        out += encode(name) + "=" + encode(value);
    }
    return out;
}
} // namespace

std::string PercentEncode(const std::string& text)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The cast keeps bytes above 127 from becoming negative, which would break the shift and
        // the digit index below.
        auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // High half first, then low half: a space is 0x20 and gives %20.
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

// Runs a small state machine that holds back a percent sign and its first digit until the escape
// is complete or proves malformed. A plus sign stays a plus sign.
std::string PercentDecode(const std::string& text)
{
    enum class State { Plain, Percent, Digit } state = State::Plain;
    std::string out;
    out.reserve(text.size());
    char first = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (state) {
        case State::Plain:
            if (ch == '%')
                state = State::Percent;
            else
                out += ch;
            break;
        case State::Percent:
            if (HexValue(c) >= 0) {
                first = ch;
                state = State::Digit;
            } else {
                out += '%';
                out += ch;
                state = State::Plain;
            }
            break;
        case State::Digit:
            if (HexValue(c) >= 0) {
                // For %41 first is '4' and c is '1', so 4 * 16 + 1 = 65 gives 'A'.
                out += static_cast<char>(HexValue(static_cast<unsigned char>(first)) * 16 + HexValue(c));
                // This percent sign may open a valid escape, so only the earlier two characters
                // are flushed: "%4%41" becomes "%4A".
                state = State::Plain;
            } else if (ch == '%') {
                out += '%';
                out += first;
                state = State::Percent;
            } else {
                out += '%';
                out += first;
                out += ch;
                state = State::Plain;
            }
            break;
        }
    }
    // Text that ends inside an escape gets its held characters back, so "50%" stays "50%".
    if (state == State::Percent) {
        out += '%';
    } else if (state == State::Digit) {
        out += '%';
        out += first;
    }
    return out;
}

std::string PercentEncodedParamString(const std::unordered_map<std::string, std::string>& parameters)
{
    return Pairs(parameters, [](const std::string& s) { return PercentEncode(s); });
}

// Nothing is escaped here, so an ampersand or equals sign inside a value looks like a separator in
// the result.
std::string ParamString(const std::unordered_map<std::string, std::string>& parameters)
{
    return Pairs(parameters, [](const std::string& s) { return s; });
}

} // namespace kevra::url
