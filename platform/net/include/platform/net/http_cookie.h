#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <platform/net/http_types.h>

namespace platform::net {

// One cookie as a Set-Cookie field describes it (RFC 6265). A cookie without Expires or
// Max-Age is a session cookie; `hostOnly` is set when the field named no Domain.
struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain; // lower-case, without a leading "."
    std::string path = "/";
    std::optional<std::chrono::system_clock::time_point> expiresDate;
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;
    std::string sameSite;

    bool isSessionOnly() const { return !expiresDate.has_value(); }
    bool isExpired(std::chrono::system_clock::time_point now) const { return expiresDate && *expiresDate <= now; }
    // Same name, domain and path: the identity a jar replaces by.
    bool sameIdentity(const HTTPCookie& other) const;
    // Whether it goes with a request to `url` (domain, path and Secure rules; expiry is the jar's business).
    bool matchesURL(const std::string& url) const;

    bool operator==(const HTTPCookie&) const = default;

    // Parses every Set-Cookie field of a response for `url`; invalid fields and those whose
    // Domain does not cover the URL's host are dropped.
    static std::vector<HTTPCookie> cookiesFromResponse(const HeaderFields& fields, const std::string& url,
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    static std::optional<HTTPCookie> parseSetCookie(const std::string& field, const std::string& url,
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // "a=1; b=2"
    static std::string cookieHeaderValue(const std::vector<HTTPCookie>& cookies);
};

// The parts of a URL that cookie and host rules need; empty host when unparsable.
struct URLParts {
    std::string scheme;
    std::string host;
    std::string path;
    int port = -1;
};
URLParts splitURL(const std::string& url);

} // namespace platform::net
