#pragma once

#include <platform/base/expected.h>

#include <bitset>
#include <string>
#include <string_view>

namespace platform::foundation {

// A set of 7-bit ASCII characters: the characters an encoder leaves as they are.
class AsciiSet final {
public:
    AsciiSet() = default;
    static AsciiSet of(std::string_view characters);
    // Every ASCII character except the given ones.
    static AsciiSet allExcept(std::string_view characters);
    // RFC 3986 unreserved: letters, digits, "-", ".", "_" and "~".
    static AsciiSet unreserved();

    bool contains(char c) const;
    AsciiSet united(const AsciiSet& other) const;
    AsciiSet subtracting(std::string_view characters) const;

private:
    std::bitset<128> m_bits;
};

// Writes every byte outside `keep` (and every byte outside 7-bit ASCII) as "%" and two
// upper-case hexadecimal digits.
std::string percentEncode(std::string_view text, const AsciiSet& keep);

// Decodes every "%HH" escape; fails with kURLErrorBadPercentEscape on a malformed escape
// or when the decoded bytes are not UTF-8. Other characters ("+" too) stay as they are.
Expected<std::string> percentDecode(std::string_view text);
// The same without the UTF-8 check, for payloads that are bytes.
Expected<std::string> percentDecodeBytes(std::string_view text);

} // namespace platform::foundation
