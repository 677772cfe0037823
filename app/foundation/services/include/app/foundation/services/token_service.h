#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/services/service_token.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kQVTokenServiceErrorDomain = "QVTokenServiceErrorDomain";
inline constexpr const char* kQVTokenServiceErrorResponseKey = "response";
inline constexpr const char* kQVTokenServiceErrorErrorKey = "error";

class QVTokenServiceProtocol {
public:
    virtual ~QVTokenServiceProtocol() = default;
    virtual platform::reactive::Signal<QVServiceToken> tokenForEndpoint(const std::string& endpoint,
        const std::optional<std::string>& authKey, bool attachCookies, bool flashHeader) = 0;
};

// Fetches one service token from a token endpoint of the product's web service. Each
// signal is cold: a subscription sends the request, then delivers one token and completes,
// or fails in "QVTokenServiceErrorDomain" (-1 with the answer under "response" when the
// answer is no token; the mapped code with the transport error under "error" otherwise).
// A token that would send its "Authorization" header anywhere but over https is no token.
class QVTokenService final : public QVTokenServiceProtocol {
public:
    static std::shared_ptr<QVTokenService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost tokenServiceHost);

    platform::reactive::Signal<QVServiceToken> tokenForEndpoint(const std::string& endpoint);
    platform::reactive::Signal<QVServiceToken> tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey);
    platform::reactive::Signal<QVServiceToken> tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey,
        bool attachCookies);
    platform::reactive::Signal<QVServiceToken> tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey,
        bool attachCookies, bool flashHeader) override;

    const std::shared_ptr<QVNetworkSessionProtocol>& networkSession() const { return m_networkSession; }
    const QVHost& tokenServiceHost() const { return m_tokenServiceHost; }

private:
    QVTokenService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost tokenServiceHost);
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVHost m_tokenServiceHost;
};
