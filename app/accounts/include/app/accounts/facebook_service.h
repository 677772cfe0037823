#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>

#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>
#include <platform/system/account_store.h>

#include <memory>
#include <string>

namespace platform::foundation {
class UserDefaults;
}

inline constexpr const char* QVFacebookServiceErrorDomain = "QVFacebookServiceErrorDomain";
enum QVFacebookServiceErrorCode : long {
    QVFacebookServiceErrorAccessNotGranted = -1,
    QVFacebookServiceErrorRenewalFailed = -2,
    QVFacebookServiceErrorLoginRefused = -3,
    QVFacebookServiceErrorAssociationRequired = -4,
    QVFacebookServiceErrorNoAccount = -6,
    QVFacebookServiceErrorNoToken = 1,
};

// Where the social network's sign-in is configured: the service's application id there,
// and the base URL of its Graph API. Settings "facebookAppID" and "facebookGraphAPIBaseURL".
struct QVFacebookSettings {
    std::string appID;
    URL graphAPIBaseURL = *URL::parse("https://graph.facebook.com");

    static QVFacebookSettings fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// Signs in with the social-network account the system keeps for the user: takes the
// account and its token from the system's account store, checks the token against the
// Graph API (renewing it through the store when it is reported invalid) and hands it to the
// service, whose answer sets the session cookies. Each step relays its outcome through a
// replaying subject, so a late subscriber still hears it.
class QVFacebookService final : public std::enable_shared_from_this<QVFacebookService> {
public:
    using Account = std::shared_ptr<platform::system::SystemAccount>;

    static std::shared_ptr<QVFacebookService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        std::shared_ptr<platform::system::AccountStore> accountStore, QVHost desktopAPIHost);
    static std::shared_ptr<QVFacebookService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        std::shared_ptr<platform::system::AccountStore> accountStore, QVHost desktopAPIHost, QVFacebookSettings settings);

    // Sends true once the service accepted the sign-in. The store is asked for access at
    // once, before anyone subscribes.
    platform::reactive::Signal<bool> logIn();
    platform::reactive::Signal<Account> requestAccessToken();
    // The account's token once the Graph API accepted it. The token travels in the
    // "Authorization" header, never in a URL.
    platform::reactive::Signal<std::string> testAccessToken(const Account& facebookAccount);
    platform::reactive::Signal<bool> facebookLoginToKevra(const std::string& accessToken);

    const QVFacebookSettings& settings() const { return m_settings; }

private:
    QVFacebookService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<platform::system::AccountStore> accountStore,
        QVHost desktopAPIHost, QVFacebookSettings settings);

    // Renews the account's credential and, once renewed, runs `renewed`; a renewal that
    // fails fails the subject with -2.
    template <typename T>
    void renewAuthTokenOnSubject(const std::shared_ptr<platform::reactive::ReplaySubject<T>>& subject, const Account& facebookAccount,
        std::function<void()> renewed);
    template <typename T>
    static void sendErrorWithError(const std::shared_ptr<platform::reactive::ReplaySubject<T>>& subject, long code, const Error& error);

    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    std::shared_ptr<platform::system::AccountStore> m_accountStore;
    const QVHost m_desktopAPIHost;
    const QVFacebookSettings m_settings;
};
