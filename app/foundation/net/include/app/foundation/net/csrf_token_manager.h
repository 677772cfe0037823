#pragma once

#include <platform/net/http_types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QVCSRFTokenManagerProtocol {
public:
    virtual ~QVCSRFTokenManagerProtocol() = default;
    virtual void setCSRFTokenForRequest(platform::net::URLRequest& request) = 0;
};

// One client-made anti-forgery token for the process, sent twice with every request that
// asks for it: in "X-Csrftoken" and as the "csrftoken" cookie. Never stored in the jar and
// never persisted.
class QVCSRFTokenManager final : public QVCSRFTokenManagerProtocol {
public:
    static std::shared_ptr<QVCSRFTokenManager> create() { return std::shared_ptr<QVCSRFTokenManager>(new QVCSRFTokenManager()); }

    std::string currentCSRFToken();
    std::string refreshCSRFToken();
    void setCurrentCSRFToken(const std::string& token);
    void setCSRFTokenForRequest(platform::net::URLRequest& request) override;

    // `count` characters drawn uniformly from letters and digits by the system's secure generator.
    static std::string randomStringWithLength(long count);
    // The Cookie header with its "csrftoken" cookie, and only that one, replaced by `pair`.
    static std::string cookieHeaderWithCSRFPair(const std::string& header, const std::string& pair);

private:
    QVCSRFTokenManager() = default;
    std::recursive_mutex m_currentCSRFTokenMutex;
    std::optional<std::string> m_currentCSRFToken;
};
