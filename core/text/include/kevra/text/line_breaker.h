#pragma once

#include <string>
#include <vector>

namespace kevra::unicode {

// Break opportunities of a text by the pair-table method. In the break list a value i > 0
// allows a break before character i, -i marks a mandatory break before character i (the
// line-break character begins the next line), and the last value is always -n.
class LineBreaker final {
public:
    // AL for code points outside every range.
    static int GetBreakClass(int codePoint);
    // Empty for an empty text.
    static std::vector<int> GetBreaks(const std::u32string& text);
    static std::vector<int> GetBreaks(const std::string& utf8);

    LineBreaker() = delete;
};

} // namespace kevra::unicode
