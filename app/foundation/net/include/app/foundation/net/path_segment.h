#pragma once

#include <platform/foundation/percent_encoding.h>

#include <optional>
#include <string>
#include <string_view>

// `format` with its one "%@" replaced by `segment` as a single path segment: every byte but
// the unreserved ones percent-encoded, so a server id or token from outside input ("a/b",
// "x?y", "#", "%2F") can never reach another endpoint. None for an empty segment, "." or
// "..", which no encoding keeps in place.
inline std::optional<std::string> qv_endpointWithPathSegment(std::string_view format, std::string_view segment)
{
    if (segment.empty() || segment == "." || segment == "..")
        return std::nullopt;
    std::string text(format);
    auto at = text.find("%@");
    if (at == std::string::npos)
        return std::nullopt;
    text.replace(at, 2, platform::foundation::percentEncode(segment, platform::foundation::AsciiSet::unreserved()));
    return text;
}
