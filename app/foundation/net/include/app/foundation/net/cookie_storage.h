#pragma once

#include <app/foundation/net/cookie_storage_protocol.h>

#include <platform/reactive/property.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

inline constexpr const char* kQVCookieStoragePathKey = "QVCookieStoragePathKey";

// The application's own cookie jar, the only cookie store of the process. Cookies are filed
// by domain (a leading "." for domain cookies), path and name. Expired cookies are never
// sent and a cookie set with a past expiry removes its namesake; Secure cookies go only to
// https. Session cookies live for the session only: the persisted jar holds the cookies
// with an expiry, and is rewritten after every deletion so a deleted cookie stays deleted.
class QVCookieStorage final : public QVCookieStorageProtocol {
public:
    static std::shared_ptr<QVCookieStorage> create(std::shared_ptr<QVCookieCacheProtocol> cookieCache);

    void setCookie(const platform::net::HTTPCookie& cookie) override;
    std::vector<platform::net::HTTPCookie> cookiesForURL(const std::string& url) const override;
    void deleteCookies() override;
    void deleteCookie(const platform::net::HTTPCookie& cookie) override;
    void attachCookiesToRequest(platform::net::URLRequest& request) const override;
    void readCookiesFromResponse(const platform::net::HTTPResponse& response) override;
    std::uint64_t sessionGeneration() const override;
    void readCookiesFromResponseOfSession(const platform::net::HTTPResponse& response, std::uint64_t sessionGeneration) override;
    void save() override;
    std::vector<platform::net::HTTPCookie> cookies() const override;

    void loadCookies(const std::vector<platform::net::HTTPCookie>& cookies);
    void deleteCookieWithDomainPathName(const std::string& domain, const std::string& path, const std::string& name);
    void clearCache();

    // The stored cookies now and after every change.
    platform::reactive::Signal<std::vector<platform::net::HTTPCookie>> cookiesSignal() const override { return m_cookies.signal(); }

    // The jar's filing key of a cookie's domain: ".example.com" for a domain cookie.
    static std::string domainKey(const platform::net::HTTPCookie& cookie);

private:
    explicit QVCookieStorage(std::shared_ptr<QVCookieCacheProtocol> cookieCache);
    void load();
    void publish();
    std::vector<platform::net::HTTPCookie> snapshot() const;

    using Names = std::map<std::string, platform::net::HTTPCookie>;
    using Paths = std::map<std::string, Names>;
    std::map<std::string, Paths> m_storedCookies;
    std::shared_ptr<QVCookieCacheProtocol> m_cookieCache;
    mutable std::recursive_mutex m_lock;
    std::uint64_t m_sessionGeneration = 0; // under m_lock
    platform::reactive::Property<std::vector<platform::net::HTTPCookie>> m_cookies;
};
