#pragma once

#include <string>
#include <vector>

// The service's own hosts: the only places the jar's cookies, the CSRF token and service
// tokens may go, and only over https. Built from the host settings (scheme and authority of
// each service's base URL).
class QVTrustedHosts final {
public:
    QVTrustedHosts() = default;
    // Base URLs such as "https://kevra.com" or "https://127.0.0.1:8443"; texts without a host are skipped.
    explicit QVTrustedHosts(const std::vector<std::string>& baseURLs);

    // True for an https URL whose host and port are those of one of the hosts.
    bool allows(const std::string& url) const;
    bool empty() const { return m_hosts.empty(); }

private:
    struct Host {
        std::string host;
        int port;
    };
    std::vector<Host> m_hosts;
};
