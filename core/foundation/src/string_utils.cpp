/*
 * Small std::string helpers for trimming, replacing, lowering case and testing prefixes.
 */
#include <kevra/foundation/string_utils.h>

#include <algorithm>
#include <cctype>

namespace kevra {

std::string Trim(const std::string& text)
{
    static const char* const blanks = " \t\n\r";
    std::size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text has nothing to keep.
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    // For "  a b " first is 2 and last is 4, so three characters, "a b", remain.
    return text.substr(first, last - first + 1);
}

void Replace(const std::string& what, const std::string& with, std::string& subject)
{
    // An empty search text matches at position 0 and would insert the replacement there.
    if (what.empty())
        return;
    std::size_t at = subject.find(what);
    // Only the first match changes: "a" to "x" turns "banana" into "bxnana".
    if (at != std::string::npos)
        subject.replace(at, what.size(), with);
}

void Replace(std::string& subject, char from, char to)
{
    std::replace(subject.begin(), subject.end(), from, to);
}

std::string ToLower(const std::string& text)
{
    std::string result(text);
    // The unsigned char cast matters because tolower is undefined for negative values other than
    // EOF.
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace kevra
