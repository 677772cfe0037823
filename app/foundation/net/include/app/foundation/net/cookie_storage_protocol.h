#pragma once

#include <platform/net/http_cookie.h>
#include <platform/net/http_types.h>
#include <platform/reactive/signal.h>

#include <cstdint>
#include <string>
#include <vector>

// The cookie jar as the request layer sees it.
class QVCookieStorageProtocol {
public:
    virtual ~QVCookieStorageProtocol() = default;
    virtual void setCookie(const platform::net::HTTPCookie& cookie) = 0;
    virtual std::vector<platform::net::HTTPCookie> cookiesForURL(const std::string& url) const = 0;
    virtual void deleteCookies() = 0;
    virtual void deleteCookie(const platform::net::HTTPCookie& cookie) = 0;
    virtual void attachCookiesToRequest(platform::net::URLRequest& request) const = 0;
    virtual void readCookiesFromResponse(const platform::net::HTTPResponse& response) = 0;
    // Grows each time the jar is emptied: a request sent before then belongs to a session that ended.
    virtual std::uint64_t sessionGeneration() const = 0;
    // Takes the response's cookies only while the jar is still in the session the request was sent in.
    virtual void readCookiesFromResponseOfSession(const platform::net::HTTPResponse& response, std::uint64_t sessionGeneration) = 0;
    virtual void save() = 0;
    virtual std::vector<platform::net::HTTPCookie> cookies() const = 0;
    // The stored cookies now and after every change, on the thread that changed them.
    virtual platform::reactive::Signal<std::vector<platform::net::HTTPCookie>> cookiesSignal() const = 0;
};

// Where a jar keeps its persisted form: one value per key.
class QVCookieCacheProtocol {
public:
    virtual ~QVCookieCacheProtocol() = default;
    virtual std::optional<std::string> dataForKey(const std::string& key) const = 0;
    virtual void setDataForKey(const std::string& data, const std::string& key) = 0;
    virtual void removeDataForKey(const std::string& key) = 0;
};
