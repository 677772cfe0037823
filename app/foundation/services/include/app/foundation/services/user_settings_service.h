#pragma once

#include <app/foundation/environment/host.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/services/user_settings.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <string>

// Reads the signed-in user's settings from the service and switches one editor flag at a
// time. Both signals are cold: each subscription sends its request; failures carry the
// service request errors of "QVServiceErrorDomain".
class QVUserSettingsService final {
public:
    static std::shared_ptr<QVUserSettingsService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        QVHost userSettingsServiceHost);

    platform::reactive::Signal<QVUserSettings> getUserSettings();
    // Switching off adds "turn_off"; switching on sends only "name" and "type".
    platform::reactive::Signal<QVRequestResult> setUserSettingEnabled(const std::string& settingName, bool enabled);

private:
    QVUserSettingsService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost host);
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVHost m_userSettingsServiceHost;
};
