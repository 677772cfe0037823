#include <kevra/text/line_breaker.h>

#include <kevra/text/line_break_data.h>
#include <kevra/text/unicode_strings.h>

#include <algorithm>
#include <array>

namespace kevra::unicode {

namespace {

using Data = LineBreakData;

bool IsHardBreak(int cls)
{
    return cls == Data::LF || cls == Data::BK || cls == Data::CR || cls == Data::NL;
}

// Spaces, surrogates and contingent breaks take no part in the pairs.
bool IsSpaceLike(int cls)
{
    return cls == Data::SP || cls == Data::SG || cls == Data::CB;
}

int LookUp(int codePoint)
{
    const int32_t* begin = Data::BREAK_RANGE_ENDS;
    const int32_t* end = begin + Data::BREAK_RANGE_ENDS_COUNT;
    if (codePoint < 0 || begin == end || codePoint > end[-1])
        return Data::AL;
    return Data::BREAK_RANGE_CLASSES[std::lower_bound(begin, end, codePoint) - begin];
}

// Latin text is almost all below U+0250: those classes come from a table, the rest by search.
constexpr int DIRECT_LIMIT = 0x250;

const std::array<int, DIRECT_LIMIT>& DirectClasses()
{
    static const std::array<int, DIRECT_LIMIT> classes = [] {
        std::array<int, DIRECT_LIMIT> table {};
        for (int c = 0; c < DIRECT_LIMIT; ++c)
            table[std::size_t(c)] = LookUp(c);
        return table;
    }();
    return classes;
}

} // namespace

int LineBreaker::GetBreakClass(int codePoint)
{
    if (codePoint >= 0 && codePoint < DIRECT_LIMIT)
        return DirectClasses()[std::size_t(codePoint)];
    return LookUp(codePoint);
}

std::vector<int> LineBreaker::GetBreaks(const std::u32string& text)
{
    std::vector<int> breaks;
    const int n = int(text.size());
    if (n == 0)
        return breaks;
    // The table is fetched once: most characters are in it, and the call per character
    // was a good part of the pass.
    const std::array<int, DIRECT_LIMIT>& direct = DirectClasses();
    auto classOf = [&direct](char32_t c) { return c < char32_t(DIRECT_LIMIT) ? direct[c] : LookUp(int(c)); };
    int before = classOf(text[0]);
    if (IsHardBreak(before) || IsSpaceLike(before))
        before = Data::WJ;
    int previous = classOf(text[0]);
    for (int i = 1; i < n; ++i) {
        const int cls = classOf(text[i]);
        const int last = previous;
        previous = cls;
        if (IsHardBreak(cls)) {
            breaks.push_back(-i);
            continue;
        }
        if (IsSpaceLike(cls))
            continue;
        const int action = Data::LINE_BREAK_MATRIX[before][cls];
        if (action == Data::DIRECT || (action == Data::INDIRECT && last == Data::SP))
            breaks.push_back(i);
        // A combining mark acts towards what follows as the letter class does: its row is AL's.
        before = cls;
    }
    breaks.push_back(-n);
    return breaks;
}

std::vector<int> LineBreaker::GetBreaks(const std::string& utf8)
{
    return GetBreaks(UnicodeStrings::Utf8Decode(utf8));
}

} // namespace kevra::unicode
