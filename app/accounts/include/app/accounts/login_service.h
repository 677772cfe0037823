#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/values/user_account.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <string>

inline constexpr const char* QVLoginServiceErrorDomain = "QVLoginServiceErrorDomain";
enum QVLoginServiceErrorCode : long { QVLoginServiceErrorRefused = -1, QVLoginServiceErrorTokenRefused = -2 };

// The service's sign-in interface. Each signal is cold: subscribing sends the request once.
class QVLoginServiceProtocol {
public:
    virtual ~QVLoginServiceProtocol() = default;
    // Completes without a value once the service accepted the credentials.
    virtual platform::reactive::Signal<platform::reactive::Unit> logInWithUsernamePassword(const std::string& username,
        const std::string& password) = 0;
    virtual platform::reactive::Signal<platform::reactive::Unit> logInWithLoginToken(const std::string& loginToken) = 0;
    virtual platform::reactive::Signal<platform::reactive::Unit> renewSession() = 0;
    virtual platform::reactive::Signal<QVUserAccount> getAccountForCurrentUser() = 0;
    virtual platform::reactive::Signal<QVUserAccount> refreshAccountForCurrentUser() = 0;
};

// Sign-in with a password or a login token, session renewal and the signed-in user's
// account. It keeps no state: the session lives in the network session's cookie jar,
// which a successful sign-in or renewal fills and a refused account request empties.
// Events arrive where the network session delivers them, on the main queue.
class QVLoginService final : public QVLoginServiceProtocol {
public:
    static std::shared_ptr<QVLoginService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost authServiceHost,
        QVHost desktopAPIHost);

    platform::reactive::Signal<platform::reactive::Unit> logInWithUsernamePassword(const std::string& username,
        const std::string& password) override;
    // The token goes into the path as one percent-encoded segment; "." and ".." are refused
    // without a request (QVLoginServiceErrorDomain -2).
    platform::reactive::Signal<platform::reactive::Unit> logInWithLoginToken(const std::string& loginToken) override;
    platform::reactive::Signal<platform::reactive::Unit> renewSession() override;
    platform::reactive::Signal<QVUserAccount> getAccountForCurrentUser() override;
    platform::reactive::Signal<QVUserAccount> refreshAccountForCurrentUser() override;
    // The account with its whole answer as `rawValue`; the forced form asks the service
    // for fresh data ("force_refresh=1").
    platform::reactive::Signal<QVUserAccount> getAccountForCurrentUserWithForcedRefresh(bool forceRefresh);

private:
    QVLoginService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost authServiceHost, QVHost desktopAPIHost);
    platform::reactive::Signal<platform::reactive::Unit> signIn(std::shared_ptr<QVRequest> request, long refusalCode, bool unauthorizedIsRefusal);

    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    const QVHost m_authServiceHost;
    const QVHost m_desktopAPIHost;
};
