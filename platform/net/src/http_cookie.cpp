/*
 * Turns Set-Cookie fields into cookies, decides which requests a cookie goes with, and joins
 * cookies into a request's header value. Parsing and matching both take the URL apart with
 * splitURL, whose lower-cased scheme and host let the rest compare plainly. A field passes through
 * parseSetCookie, which starts from defaults taken from the URL and lets the attributes override
 * them. Nothing is stored here: the caller keeps the cookies and supplies the time that Max-Age
 * counts from.
 */
#include <platform/net/http_cookie.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

namespace platform::net {

namespace {

std::string lower(std::string s)
{
    // Taking the byte as unsigned matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s)
{
    auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// A colon can only mean IPv6 here, since splitURL has already taken off the port and brackets.
// Digits and dots alone count as IPv4, without a check of the ranges.
bool isIPAddress(const std::string& host)
{
    if (host.find(':') != std::string::npos)
        return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

bool domainMatches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    if (isIPAddress(host))
        return false;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.starts_with(cookiePath))
        return false;
    // The prefix must end at a segment: /docs covers /docs/a but not /docsearch. The index is in
    // range, because an equal path returned above and the request path is therefore longer.
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "/";
    // Drops the last segment: /a/b gives /a, and /a gives /.
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The cookie date algorithm: tokens in any order, the first of each kind wins.
std::optional<std::chrono::system_clock::time_point> parseCookieDate(const std::string& text)
{
    // The colon (0x3A) is left out of the ranges so that a time stays one token; bytes from 0x80
    // up are token characters too.
    auto isDelimiter = [](unsigned char c) {
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    };
    std::vector<std::string> tokens;
    std::string current;
    for (unsigned char c : text) {
        if (isDelimiter(c)) {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    if (!current.empty())
        tokens.push_back(current);

    static const char* months[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    for (auto& token : tokens) {
        if (!haveTime) {
            int h, m, s;
            char tail;
            // A result of exactly 3 means nothing follows the seconds: in 10:18:145 the last 5
            // lands in `tail`, makes it 4 and rules the token out.
            if (std::sscanf(token.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) == 3) {
                hour = h, minute = m, second = s, haveTime = true;
                continue;
            }
        }
        bool digits = !token.empty() && std::isdigit(static_cast<unsigned char>(token[0]));
        // Day is tried before year, so in 09-Jun-21 the 09 fills the day and the 21, finding it
        // taken, goes on to the year.
        if (!haveDay && digits && token.size() <= 2) {
            day = std::stoi(token);
            haveDay = true;
            continue;
        }
        if (!haveMonth && token.size() >= 3) {
            auto prefix = lower(token.substr(0, 3));
            auto it = std::find_if(std::begin(months), std::end(months), [&](const char* m) { return prefix == m; });
            if (it != std::end(months)) {
                month = static_cast<int>(it - std::begin(months)) + 1;
                haveMonth = true;
                continue;
            }
        }
        if (!haveYear && digits && (token.size() == 2 || token.size() == 4)) {
            year = std::stoi(token);
            haveYear = true;
            continue;
        }
    }
    // Two-digit years fall between 1970 and 2069: 94 becomes 1994 and 21 becomes 2021.
    if (haveYear && year >= 70 && year <= 99)
        year += 1900;
    if (haveYear && year >= 0 && year <= 69)
        year += 2000;
    // The time needs upper bounds only, since "-" is a delimiter and no token can hold a negative
    // number.
    if (!haveTime || !haveDay || !haveMonth || !haveYear || day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's own zone. A zone name
    // in the text has no effect.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

} // namespace

URLParts splitURL(const std::string& url)
{
    // Read through views: a substring copy at each step made this a good part of a request's
    // cost, and it runs for every request (its host's connection limit, the trusted hosts).
    URLParts parts;
    std::string_view text(url);
    auto schemeEnd = text.find("://");
    // The host stays empty, which callers take as unparsable.
    if (schemeEnd == std::string_view::npos)
        return parts;
    parts.scheme = lower(std::string(text.substr(0, schemeEnd)));
    auto rest = text.substr(schemeEnd + 3);
    auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    // User information has to go before the port is looked for: in user:pw@host:80 the first colon
    // would otherwise end the host at "user".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority = authority.substr(at + 1);
    auto host = authority;
    // An IPv6 host has colons of its own, so the port is sought only after the bracket: [::1]:8080
    // gives ::1 and 8080.
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            parts.port = std::atoi(std::string(authority.substr(close + 2)).c_str());
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        parts.port = std::atoi(std::string(authority.substr(colon + 1)).c_str());
    }
    parts.host = lower(std::string(host));
    // A query or fragment straight after the host leaves the path empty, and it becomes "/" below.
    if (pathStart != std::string_view::npos && rest[pathStart] == '/') {
        auto path = rest.substr(pathStart);
        parts.path = path.substr(0, path.find_first_of("?#"));
    }
    if (parts.path.empty())
        parts.path = "/";
    return parts;
}

bool HTTPCookie::sameIdentity(const HTTPCookie& other) const
{
    return name == other.name && domain == other.domain && path == other.path;
}

bool HTTPCookie::matchesURL(const std::string& url) const
{
    auto parts = splitURL(url);
    if (parts.host.empty())
        return false;
    if (secure && parts.scheme != "https")
        return false;
    // A host-only cookie goes back to exactly the host that set it; one with a Domain also goes to
    // the hosts beneath it.
    bool hostOK = hostOnly ? parts.host == domain : domainMatches(parts.host, domain);
    return hostOK && pathMatches(parts.path, path);
}

std::optional<HTTPCookie> HTTPCookie::parseSetCookie(const std::string& field, const std::string& url,
    std::chrono::system_clock::time_point now)
{
    auto parts = splitURL(url);
    if (parts.host.empty())
        return std::nullopt;
    auto semicolon = field.find(';');
    auto pair = field.substr(0, semicolon);
    // Only the first "=" separates, so a=b=c is the name a with the value b=c.
    auto equals = pair.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    HTTPCookie cookie;
    cookie.name = trim(pair.substr(0, equals));
    cookie.value = trim(pair.substr(equals + 1));
    if (cookie.name.empty())
        return std::nullopt;
    // Defaults for a field without Domain or Path; hostOnly stays true until a Domain is accepted.
    cookie.domain = parts.host;
    cookie.path = defaultPath(parts.path);

    // Kept apart until all attributes are read, so that their order in the field does not decide
    // which one counts.
    std::optional<std::chrono::system_clock::time_point> expires, maxAge;
    std::string rest = semicolon == std::string::npos ? "" : field.substr(semicolon + 1);
    std::size_t pos = 0;
    // `pos` may equal the size after a trailing ";": substr then gives an empty attribute, which
    // matches no key.
    while (pos <= rest.size() && !rest.empty()) {
        auto next = rest.find(';', pos);
        auto attribute = rest.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        auto eq = attribute.find('=');
        auto key = lower(trim(attribute.substr(0, eq)));
        auto value = eq == std::string::npos ? std::string() : trim(attribute.substr(eq + 1));
        if (key == "expires") {
            expires = parseCookieDate(value);
        } else if (key == "max-age") {
            if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) {
                long long seconds = std::atoll(value.c_str());
                // Zero or less becomes the clock's epoch, long past, so the cookie counts as
                // expired at once; 60 gives a minute from `now`.
                maxAge = seconds <= 0 ? std::chrono::system_clock::time_point {} : now + std::chrono::seconds(seconds);
            }
        } else if (key == "domain") {
            auto domain = lower(value);
            if (!domain.empty() && domain[0] == '.')
                domain.erase(0, 1);
            if (!domain.empty()) {
                if (!domainMatches(parts.host, domain))
                    return std::nullopt; // a cookie for a domain the server does not belong to
                cookie.domain = domain;
                cookie.hostOnly = false;
            }
        } else if (key == "path") {
            // Any other value is ignored and leaves the path as it was.
            if (!value.empty() && value[0] == '/')
                cookie.path = value;
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        } else if (key == "samesite") {
            cookie.sameSite = value;
        }
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    // Max-Age outranks Expires; with neither, the date stays unset and this is a session cookie.
    cookie.expiresDate = maxAge ? maxAge : expires;
    // Only a secure origin may set a Secure cookie.
    if (cookie.secure && parts.scheme != "https")
        return std::nullopt;
    return cookie;
}

std::vector<HTTPCookie> HTTPCookie::cookiesFromResponse(const HeaderFields& fields, const std::string& url,
    std::chrono::system_clock::time_point now)
{
    std::vector<HTTPCookie> cookies;
    // Fields are parsed one by one, never joined by commas, because an Expires date contains a
    // comma itself.
    for (auto& field : fields.values("Set-Cookie"))
        if (auto cookie = parseSetCookie(field, url, now))
            cookies.push_back(*cookie);
    return cookies;
}

// Writes the cookies in the order given, with no check of expiry or URL, so the caller must have
// selected them; an empty list gives an empty string.
std::string HTTPCookie::cookieHeaderValue(const std::vector<HTTPCookie>& cookies)
{
    std::string text;
    for (auto& cookie : cookies) {
        if (!text.empty())
            text += "; ";
        text += cookie.name + "=" + cookie.value;
    }
    return text;
}

} // namespace platform::net
