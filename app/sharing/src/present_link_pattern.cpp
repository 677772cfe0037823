/*
 * Recognizes a present link inside a longer text and extracts the kevra id and the key. A regular
 * expression finds a candidate, then the URL around it is parsed and must agree with what the
 * expression captured.
 */
#include <app/sharing/present_link_pattern.h>

#include <app/foundation/values/url_helpers.h>

#include <platform/foundation/url.h>

#include <algorithm>
#include <cctype>

namespace {

// Puts a backslash before each character that is not a letter or digit, so the host matches
// literally: "a.b" becomes "a\.b" and does not match "axb".
std::string escapedForPattern(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool madeOf(const std::string& text, std::string_view extra)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [extra](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
    });
}

} // namespace

QVPresentLinkPattern::QVPresentLinkPattern(const std::string& webHost)
    : m_webHost(webHost)
{
    if (auto regex = platform::foundation::Regex::compile(escapedForPattern(webHost) + "/([^/]+)/present.*auth_key=([^&]+)"))
        m_regex = std::move(*regex);
}

std::optional<QVPresentLinkMatch> QVPresentLinkPattern::match(std::string_view text) const
{
    if (!m_regex || m_webHost.empty())
        return std::nullopt;
    // ".*" is greedy, so the last "auth_key=" is captured. In "…/present?auth_key=k1 or
    // auth_key=k2" that is k2, while the URL cut at the blank holds k1, and the comparison at the
    // end rejects it.
    auto found = m_regex->firstMatch(text);
    if (!found || !found->group(0) || !found->group(1) || !found->group(2))
        return std::nullopt;
    // The key runs to "&" or the end; text after a blank is no longer part of the link.
    auto key = *found->group(2);
    key = key.substr(0, key.find_first_of(" \t\r\n"));
    QVPresentLinkMatch match { *found->group(1), key };
    if (!madeOf(match.oid, "-_") || !madeOf(match.authKey, "-._~"))
        return std::nullopt;

    // The link itself: from its scheme to the first blank after the match's start.
    auto at = text.find(*found->group(0));
    constexpr std::string_view scheme = "https://";
    // The length test comes first, since the subtraction would wrap around for a match near the
    // start.
    if (at == std::string_view::npos || at < scheme.size() || text.substr(at - scheme.size(), scheme.size()) != scheme)
        return std::nullopt;
    auto start = at - scheme.size();
    auto end = text.find_first_of(" \t\r\n", at);
    auto url = platform::foundation::URL::parse(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!url || url->scheme() != "https" || url->host() != m_webHost || url->user() || url->password() || url->port())
        return std::nullopt;
    auto path = url->path();
    if (!path.starts_with("/" + match.oid + "/present"))
        return std::nullopt;
    auto query = qv_parameterDictionaryFromQuery(url->query());
    auto entry = query.find("auth_key");
    if (entry == query.end() || entry->second != match.authKey)
        return std::nullopt;
    return match;
}
