#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// A set of Unicode code points, for removing or keeping characters of a text.
class QVCharacterSet final {
public:
    static QVCharacterSet withRanges(std::vector<std::pair<char32_t, char32_t>> inclusiveRanges);
    static QVCharacterSet withCharacters(std::string_view utf8);
    // Unicode general category Nd.
    static QVCharacterSet decimalDigits();
    // The Unicode White_Space characters.
    static QVCharacterSet whitespaceAndNewlines();
    // Tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to
    // U+10FFFF: the characters XML 1.0 allows. A new set on every call.
    static QVCharacterSet qv_xmlCharacterSet();

    bool contains(char32_t c) const { return m_contains(c); }
    QVCharacterSet inverted() const;

private:
    explicit QVCharacterSet(std::function<bool(char32_t)> contains) : m_contains(std::move(contains)) {}
    std::function<bool(char32_t)> m_contains;
};
