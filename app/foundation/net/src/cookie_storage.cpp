/*
 * Keeps the cookie jar in memory as a map from domain to path to name, with a JSON copy in a cache
 * for the next start. Answers feed it through readCookiesFromResponse, loadCookies and setCookie,
 * and requests draw on it through cookiesForURL. One lock guards the map and the session
 * generation; methods that hold it call others that take it again, so it has to be a recursive
 * one. setCookie by itself changes just the map and the published list, and the persisted copy
 * follows when save runs.
 */
#include <app/foundation/net/cookie_storage.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/dispatch/clock.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>

using platform::net::HTTPCookie;

namespace {

std::chrono::system_clock::time_point now()
{
    return platform::dispatch::Clock::current()->wallNow();
}

std::string lower(std::string text)
{
    // The character is taken as unsigned because std::tolower is undefined for negative values,
    // which bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Json::Value cookieJSON(const HTTPCookie& cookie)
{
    Json::Value json(Json::objectValue);
    json["name"] = cookie.name;
    json["value"] = cookie.value;
    json["domain"] = cookie.domain;
    json["path"] = cookie.path;
    // Written in milliseconds since the epoch, the unit cookieFromJSON reads back. Without an
    // expiry the field is left out, and reading then gives a cookie without one.
    if (cookie.expiresDate)
        json["expires"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(cookie.expiresDate->time_since_epoch()).count());
    json["secure"] = cookie.secure;
    json["httpOnly"] = cookie.httpOnly;
    json["hostOnly"] = cookie.hostOnly;
    json["sameSite"] = cookie.sameSite;
    return json;
}

// Needs a name and a domain that are strings; the other fields fall back to defaults, such as an
// empty value and the path "/". An entry without those two gives nothing, and load skips it.
std::optional<HTTPCookie> cookieFromJSON(const Json::Value& json)
{
    if (!json.isObject() || !json["name"].isString() || !json["domain"].isString())
        return std::nullopt;
    HTTPCookie cookie;
    cookie.name = json["name"].asString();
    cookie.value = json.get("value", "").asString();
    cookie.domain = lower(json["domain"].asString());
    // A leading dot marks a cookie that subdomains share, whatever the hostOnly field says:
    // ".kevra.com" becomes "kevra.com" with hostOnly false. domainKey puts the dot back when the
    // map needs a key.
    if (!cookie.domain.empty() && cookie.domain[0] == '.') {
        cookie.domain.erase(0, 1);
        cookie.hostOnly = false;
    } else {
        cookie.hostOnly = json.get("hostOnly", true).asBool();
    }
    cookie.path = json.get("path", "/").asString();
    if (json["expires"].isNumeric())
        cookie.expiresDate = std::chrono::system_clock::time_point(std::chrono::milliseconds(json["expires"].asInt64()));
    cookie.secure = json.get("secure", false).asBool();
    cookie.httpOnly = json.get("httpOnly", false).asBool();
    cookie.sameSite = json.get("sameSite", "").asString();
    return cookie;
}

} // namespace

// load does not publish by itself, so publishing comes after it and hands out the persisted
// cookies.
std::shared_ptr<QVCookieStorage> QVCookieStorage::create(std::shared_ptr<QVCookieCacheProtocol> cookieCache)
{
    KEVRA_ASSERT(cookieCache, "cookieCache");
    auto storage = std::shared_ptr<QVCookieStorage>(new QVCookieStorage(std::move(cookieCache)));
    storage->load();
    storage->publish();
    return storage;
}

QVCookieStorage::QVCookieStorage(std::shared_ptr<QVCookieCacheProtocol> cookieCache) : m_cookieCache(std::move(cookieCache))
{
}

// The key keeps host-only and shared cookies apart: a host-only cookie of "Kevra.com" is filed
// under "kevra.com", a shared one under ".kevra.com". The two can stand side by side with the same
// path and name.
std::string QVCookieStorage::domainKey(const HTTPCookie& cookie)
{
    auto domain = lower(cookie.domain);
    return cookie.hostOnly || (!domain.empty() && domain[0] == '.') ? domain : "." + domain;
}

void QVCookieStorage::load()
{
    auto stored = m_cookieCache->dataForKey(kQVCookieStoragePathKey);
    if (!stored)
        return;
    Json::Value root;
    if (!platform::foundation::readJSONText(*stored, root) || !root.isObject()) {
        // An unreadable jar is no reason to fail the start; the user signs in again.
        platform::base::logMessage(platform::base::LogLevel::Warning, "The stored cookies could not be read; starting without them.");
        return;
    }
    // Goes down the domain, path and name levels and passes over whatever is not an object, so one
    // damaged entry does not cost the others.
    auto fill = [this](const Json::Value& domains) {
        if (!domains.isObject())
            return;
        for (const auto& domain : domains.getMemberNames()) {
            Paths paths;
            const auto& pathsJSON = domains[domain];
            if (!pathsJSON.isObject())
                continue;
            for (const auto& path : pathsJSON.getMemberNames()) {
                const auto& namesJSON = pathsJSON[path];
                if (!namesJSON.isObject())
                    continue;
                for (const auto& name : namesJSON.getMemberNames()) {
                    if (auto cookie = cookieFromJSON(namesJSON[name]))
                        paths[path][name] = *cookie;
                }
            }
            // The assignment replaces a domain's paths as a whole, so a domain that occurs twice
            // keeps those read last.
            m_storedCookies[lower(domain)] = std::move(paths);
        }
    };
    std::lock_guard guard(m_lock);
    // Two layouts are understood: domains split over two groups, told by both members being there,
    // and the flat one that save writes.
    if (root.isMember("domainGlobalCookies") && root.isMember("subdomainCookies")) {
        fill(root["domainGlobalCookies"]);
        fill(root["subdomainCookies"]);
    } else {
        fill(root);
    }
}

// Copies the cookies under the lock, so callers can go through them while other threads change the
// jar.
std::vector<HTTPCookie> QVCookieStorage::snapshot() const
{
    std::lock_guard guard(m_lock);
    std::vector<HTTPCookie> all;
    for (const auto& [domain, paths] : m_storedCookies)
        for (const auto& [path, names] : paths)
            for (const auto& [name, cookie] : names)
                all.push_back(cookie);
    return all;
}

void QVCookieStorage::publish()
{
    // snapshot gives up its own hold on the lock, but a caller such as deleteCookies or
    // readCookiesFromResponseOfSession still has one while the new list is set.
    m_cookies.setValue(snapshot());
}

void QVCookieStorage::setCookie(const HTTPCookie& cookie)
{
    {
        std::lock_guard guard(m_lock);
        auto domain = domainKey(cookie);
        if (cookie.isExpired(now())) {
            // A server removes a cookie by setting it again with a past expiry.
            auto d = m_storedCookies.find(domain);
            // Looked up with find, since indexing would create empty entries for a cookie that was
            // never there.
            if (d != m_storedCookies.end()) {
                auto p = d->second.find(cookie.path);
                if (p != d->second.end())
                    p->second.erase(cookie.name);
            }
        } else {
            HTTPCookie stored = cookie;
            stored.domain = lower(stored.domain);
            m_storedCookies[domain][cookie.path][cookie.name] = std::move(stored);
        }
    }
    publish();
}

// Searches from the most specific domain to the broadest, and in each from the longest path to the
// shortest. The first cookie found under a name is taken and later namesakes are dropped.
std::vector<HTTPCookie> QVCookieStorage::cookiesForURL(const std::string& url) const
{
    auto parts = platform::net::splitURL(url);
    if ((parts.scheme != "http" && parts.scheme != "https") || parts.host.empty())
        return {};
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (true) {
        auto dot = parts.host.find('.', start);
        labels.push_back(parts.host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // A host of a single label, such as "localhost", gets no cookies.
    if (labels.size() < 2)
        return {};
    std::vector<std::string> candidates;
    // The last label never stands alone: "a.kevra.com" gives "a.kevra.com", ".a.kevra.com",
    // "kevra.com" and ".kevra.com", but not "com". The dotted spellings are there because
    // domainKey files shared cookies under them.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        std::string suffix;
        for (std::size_t j = i; j < labels.size(); ++j)
            suffix += (j == i ? "" : ".") + labels[j];
        candidates.push_back(suffix);
        candidates.push_back("." + suffix);
    }
    std::string urlPath = parts.path.empty() ? "/" : parts.path;
    bool secure = parts.scheme == "https";
    auto moment = now();

    std::lock_guard guard(m_lock);
    std::vector<HTTPCookie> taken;
    for (const auto& candidate : candidates) {
        auto d = m_storedCookies.find(candidate);
        if (d == m_storedCookies.end())
            continue;
        // Longer paths first, so of two namesakes in one domain the more specific path wins.
        std::vector<const Paths::value_type*> paths;
        // The pointers into the map stay valid because the lock is held until the lookup ends.
        for (const auto& entry : d->second)
            paths.push_back(&entry);
        std::stable_sort(paths.begin(), paths.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
        for (const auto* entry : paths) {
            const auto& path = entry->first;
            if (path != "/" && urlPath.compare(0, path.size(), path) != 0)
                continue;
            for (const auto& item : entry->second) {
                const auto& name = item.first;
                const auto& cookie = item.second;
                if (cookie.isExpired(moment) || (cookie.secure && !secure))
                    continue;
                bool seen = std::any_of(taken.begin(), taken.end(), [&](const HTTPCookie& c) { return c.name == name; });
                if (!seen)
                    taken.push_back(cookie);
            }
        }
    }
    return taken;
}

void QVCookieStorage::attachCookiesToRequest(platform::net::URLRequest& request) const
{
    auto matching = cookiesForURL(request.url);
    // With nothing to send, a Cookie header already on the request is left alone.
    if (matching.empty())
        return;
    request.headers.set("Cookie", HTTPCookie::cookieHeaderValue(matching));
}

void QVCookieStorage::readCookiesFromResponse(const platform::net::HTTPResponse& response)
{
    loadCookies(HTTPCookie::cookiesFromResponse(response.headerFields, response.url, now()));
}

// The number grows with each deleteCookies. A request notes it when it is built, and an answer
// that brings back an older number adds nothing to the jar.
std::uint64_t QVCookieStorage::sessionGeneration() const
{
    std::lock_guard guard(m_lock);
    return m_sessionGeneration;
}

void QVCookieStorage::readCookiesFromResponseOfSession(const platform::net::HTTPResponse& response, std::uint64_t sessionGeneration)
{
    // Checked and taken under one lock, so an emptying of the jar cannot fall in between.
    std::lock_guard guard(m_lock);
    if (sessionGeneration != m_sessionGeneration)
        return;
    readCookiesFromResponse(response);
}

// Each cookie is published on its own, but the cache is written once, after the last. An empty
// list causes no write.
void QVCookieStorage::loadCookies(const std::vector<HTTPCookie>& cookies)
{
    if (cookies.empty())
        return;
    for (const auto& cookie : cookies)
        setCookie(cookie);
    save();
}

// Rewrites the whole persisted copy from the map. When no lasting cookie is left, the cache entry
// is removed instead of an empty object being stored.
void QVCookieStorage::save()
{
    std::lock_guard guard(m_lock);
    Json::Value root(Json::objectValue);
    auto moment = now();
    bool any = false;
    for (const auto& [domain, paths] : m_storedCookies) {
        for (const auto& [path, names] : paths) {
            for (const auto& [name, cookie] : names) {
                // Session cookies end with the session; expired ones are gone for good.
                if (cookie.isSessionOnly() || cookie.isExpired(moment))
                    continue;
                root[domain][path][name] = cookieJSON(cookie);
                any = true;
            }
        }
    }
    if (!any) {
        m_cookieCache->removeDataForKey(kQVCookieStoragePathKey);
        return;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    m_cookieCache->setDataForKey(Json::writeString(builder, root), kQVCookieStoragePathKey);
}

void QVCookieStorage::deleteCookies()
{
    {
        std::lock_guard guard(m_lock);
        m_storedCookies.clear();
        ++m_sessionGeneration;
        publish();
        // Has to follow the clearing, because clearCache removes the persisted copy only while the
        // map is empty.
        clearCache();
    }
}

void QVCookieStorage::deleteCookie(const HTTPCookie& cookie)
{
    deleteCookieWithDomainPathName(domainKey(cookie), cookie.path, cookie.name);
}

// The domain is expected in the form domainKey gives, with the leading dot for a shared cookie;
// only its letter case is evened out here. Path and name must match exactly. An unknown cookie is
// no error, and the jar is saved and published all the same.
void QVCookieStorage::deleteCookieWithDomainPathName(const std::string& domain, const std::string& path, const std::string& name)
{
    {
        std::lock_guard guard(m_lock);
        auto d = m_storedCookies.find(lower(domain));
        if (d != m_storedCookies.end()) {
            auto p = d->second.find(path);
            if (p != d->second.end())
                p->second.erase(name);
        }
        // Rewritten at once: the persisted copy must not bring the cookie back at the next start.
        save();
    }
    publish();
}

void QVCookieStorage::clearCache()
{
    std::lock_guard guard(m_lock);
    if (m_storedCookies.empty())
        m_cookieCache->removeDataForKey(kQVCookieStoragePathKey);
}

std::vector<HTTPCookie> QVCookieStorage::cookies() const
{
    return snapshot();
}
