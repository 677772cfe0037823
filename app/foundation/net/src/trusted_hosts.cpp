/*
 * Reduces base URLs to host and port pairs and tells whether an HTTPS URL points at one of them.
 * Hosts are compared whole, so a listed parent does not admit its subdomains.
 */
#include <app/foundation/net/trusted_hosts.h>

#include <platform/net/http_cookie.h>

namespace {
int effectivePort(const platform::net::URLParts& parts)
{
    if (parts.port > 0)
        return parts.port;
    return parts.scheme == "http" ? 80 : 443;
}
} // namespace

QVTrustedHosts::QVTrustedHosts(const std::vector<std::string>& baseURLs)
{
    for (const auto& text : baseURLs) {
        auto parts = platform::net::splitURL(text);
        if (!parts.host.empty())
            m_hosts.push_back({ parts.host, parts.scheme == "https" || parts.scheme == "http" ? effectivePort({ "https", parts.host, parts.path, parts.port }) : 443 });
    }
}

bool QVTrustedHosts::allows(const std::string& url) const
{
    auto parts = platform::net::splitURL(url);
    if (parts.scheme != "https" || parts.host.empty())
        return false;
    int port = effectivePort(parts);
    for (const auto& host : m_hosts) {
        if (host.host == parts.host && host.port == port)
            return true;
    }
    return false;
}
