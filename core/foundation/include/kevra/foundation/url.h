#pragma once

#include <ostream>
#include <string>
#include <unordered_map>

namespace kevra {

namespace url {

// Letters, digits and "-._~" stay; every other byte becomes '%' and two lowercase hex digits.
std::string PercentEncode(const std::string& text);
// Decodes "%hh" escapes of either case; anything that is not a complete escape stays as it is.
std::string PercentDecode(const std::string& text);
// name=value pairs joined by '&', encoded or as they are.
std::string PercentEncodedParamString(const std::unordered_map<std::string, std::string>& parameters);
std::string ParamString(const std::unordered_map<std::string, std::string>& parameters);

} // namespace url

// The strings of [first, last) with `separator` between them.
template <typename Iterator>
std::ostream& Join(std::ostream& out, Iterator first, Iterator last, const std::string& separator)
{
    for (Iterator it = first; it != last; ++it) {
        if (it != first)
            out << separator;
        out << *it;
    }
    return out;
}

template <typename Iterator>
std::string Join(Iterator first, Iterator last, const std::string& separator)
{
    std::string joined;
    for (Iterator it = first; it != last; ++it) {
        if (it != first)
            joined += separator;
        joined += *it;
    }
    return joined;
}

} // namespace kevra
