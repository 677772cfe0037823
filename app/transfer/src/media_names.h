#pragma once

#include <app/foundation/values/url_helpers.h>

#include <platform/foundation/url.h>

#include <optional>
#include <string>

// How export and import read the media names a document gives.
namespace kevra::transfer {

inline std::string lowercased(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The text after the last full stop of the last path component; empty when there is none.
inline std::string extensionOf(const std::string& name)
{
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

// The name as a URL, or else its percent-encoded form.
inline std::optional<platform::foundation::URL> urlFromMediaName(const std::string& name)
{
    if (auto url = platform::foundation::URL::parse(name))
        return *url;
    if (auto url = platform::foundation::URL::parse(qv_encoded(name)))
        return *url;
    return std::nullopt;
}

} // namespace kevra::transfer
