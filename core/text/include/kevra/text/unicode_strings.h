#pragma once

#include <string>

namespace kevra {

// Text is held as UTF-32 code points; UTF-8 is used only at the edges.
class UnicodeStrings final {
public:
    static const std::u32string EMPTY;
    // One U+000A: the separator of paragraphs.
    static const std::u32string NEWLINE;

    // Every input decodes: malformed bytes become U+FFFD, a sequence cut off by the end
    // of the input ends the result with one U+FFFD.
    static std::u32string Utf8Decode(const std::string& utf8);
    // Code points above U+10FFFF are dropped.
    static std::string Utf8Encode(const std::u32string& utf32);

    UnicodeStrings() = delete;
};

} // namespace kevra
