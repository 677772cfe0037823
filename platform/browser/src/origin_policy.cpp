/*
 * Reduces URLs to origins, decides which cross-origin requests are allowed, and builds the headers
 * that tell a page so. The URL functions that need a scheme or host share split, so the allow-list
 * compares entries and requests in one normal form. The list is guarded by its own lock and can be
 * changed while requests are being checked. The header functions work on a plain list of pairs and
 * compare names without regard to case.
 */
#include "origin_policy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace platform::browser {

namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// The pieces of a URL that make up its origin; scheme and host are in lower case, and port is
// empty when absent or the scheme's default.
struct Parts {
    std::string scheme;
    std::string host;
    std::string port;
};

// Gives nothing for malformed text, but a scheme alone for URLs without "//": "about:blank" yields
// "about" with an empty host, so schemeOf works where originOf is empty.
std::optional<Parts> split(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    auto scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return std::nullopt;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    Parts parts;
    parts.scheme = lower(scheme);
    auto rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//")
        return parts;
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
    auto at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host contains colons itself, so the port is looked for only after the closing
    // bracket: "[::1]:8080" gives "[::1]" and "8080".
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else {
        auto portColon = authority.rfind(':');
        if (portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
    }
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    // Hosts come canonical from the browser: anything else is not a host of ours to match.
    if (host.empty() || host[0] != '[')
        for (char c : host)
            if (c == '\0' || (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("-._~%!$&'()*+,;=", c)))
                return std::nullopt;
    parts.host = lower(host);
    parts.port = std::string(port);
    if ((parts.scheme == "http" && parts.port == "80") || (parts.scheme == "https" && parts.port == "443"))
        parts.port.clear();
    return parts;
}
} // namespace

std::string originOf(std::string_view url)
{
    auto parts = split(url);
    if (!parts || parts->host.empty())
        return {};
    return parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
}

std::string schemeOf(std::string_view url)
{
    auto parts = split(url);
    return parts ? parts->scheme : std::string();
}

std::string hostOf(std::string_view url)
{
    auto parts = split(url);
    return parts ? parts->host : std::string();
}

std::string withoutFragment(std::string_view url)
{
    return std::string(url.substr(0, url.find('#')));
}

bool CrossOriginAllowList::add(const std::string& sourceOrigin, const std::string& targetProtocol,
    const std::string& targetDomain, bool allowSubdomains)
{
    CrossOriginEntry entry { originOf(sourceOrigin), lower(targetProtocol), lower(targetDomain), allowSubdomains };
    // The target must be a bare host name: a port, path, user name or bracketed address makes the
    // entry malformed. The protocol is given without its colon.
    if (entry.sourceOrigin.empty() || entry.targetProtocol != "https" || entry.targetDomain.empty()
        || entry.targetDomain.find_first_of("/:@?#[] ") != std::string::npos)
        return false;
    std::lock_guard guard(m_lock);
    // Adding an entry twice keeps one copy and still reports success.
    if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end())
        m_entries.push_back(std::move(entry));
    return true;
}

void CrossOriginAllowList::clear()
{
    std::lock_guard guard(m_lock);
    m_entries.clear();
}

// True when one entry fits the source, the scheme and the host; the target's port and path play no
// part. A source without a host, such as "null", is refused before the list is read.
bool CrossOriginAllowList::allows(const std::string& sourceOrigin, std::string_view targetUrl) const
{
    auto source = originOf(sourceOrigin);
    auto target = split(targetUrl);
    if (source.empty() || !target || target->host.empty())
        return false;
    std::lock_guard guard(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const CrossOriginEntry& entry) {
        if (entry.sourceOrigin != source || entry.targetProtocol != target->scheme)
            return false;
        if (target->host == entry.targetDomain)
            return true;
        auto suffix = "." + entry.targetDomain;
        return entry.allowSubdomains && target->host.size() > suffix.size()
            && target->host.compare(target->host.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

std::vector<CrossOriginEntry> CrossOriginAllowList::entries() const
{
    std::lock_guard guard(m_lock);
    return m_entries;
}

CrossOriginAllowList& crossOriginAllowList()
{
    static CrossOriginAllowList list;
    return list;
}

// Returns the first match as a pointer into `headers`, valid only until that list changes, or null
// when there is none.
const std::string* findHeader(const Headers& headers, std::string_view name)
{
    // strcasecmp needs a terminated string, which a string_view does not promise.
    std::string key(name);
    for (auto& [headerName, value] : headers)
        if (strcasecmp(headerName.c_str(), key.c_str()) == 0)
            return &value;
    return nullptr;
}

// Replaces the value of the first match and keeps the name's stored spelling; otherwise appends.
void setHeader(Headers& headers, std::string_view name, std::string value)
{
    std::string key(name);
    for (auto& [headerName, headerValue] : headers) {
        if (strcasecmp(headerName.c_str(), key.c_str()) == 0) {
            headerValue = std::move(value);
            return;
        }
    }
    headers.emplace_back(key, std::move(value));
}

bool isPreflight(const std::string& method, const Headers& requestHeaders)
{
    return method == "OPTIONS" && findHeader(requestHeaders, "Access-Control-Request-Method");
}

Headers preflightAnswerHeaders(const std::string& origin, const Headers& requestHeaders)
{
    Headers headers;
    // The origin is named outright, since browsers do not accept "*" for requests with
    // credentials.
    headers.emplace_back("Access-Control-Allow-Origin", origin);
    headers.emplace_back("Access-Control-Allow-Credentials", "true");
    if (auto method = findHeader(requestHeaders, "Access-Control-Request-Method"))
        headers.emplace_back("Access-Control-Allow-Methods", *method);
    if (auto asked = findHeader(requestHeaders, "Access-Control-Request-Headers"))
        headers.emplace_back("Access-Control-Allow-Headers", *asked);
    headers.emplace_back("Access-Control-Max-Age", "600");
    // Tells caches that the answer depends on the asking origin, so one origin's answer is not
    // reused for another.
    headers.emplace_back("Vary", "Origin");
    return headers;
}

void addCorsHeaders(Headers& answerHeaders, const std::string& origin)
{
    if (!findHeader(answerHeaders, "Access-Control-Allow-Origin"))
        answerHeaders.emplace_back("Access-Control-Allow-Origin", origin);
    if (!findHeader(answerHeaders, "Access-Control-Allow-Credentials"))
        answerHeaders.emplace_back("Access-Control-Allow-Credentials", "true");
    if (!findHeader(answerHeaders, "Access-Control-Expose-Headers")) {
        std::string names;
        for (auto& [name, value] : answerHeaders) {
            // The 15 characters of the prefix are compared, which leaves out the CORS headers,
            // those added just above included. An answer with Content-Type and X-Id exposes
            // "Content-Type, X-Id".
            if (strncasecmp(name.c_str(), "Access-Control-", 15) == 0)
                continue;
            if (!names.empty())
                names += ", ";
            names += name;
        }
        if (!names.empty())
            answerHeaders.emplace_back("Access-Control-Expose-Headers", names);
    }
}

} // namespace platform::browser
