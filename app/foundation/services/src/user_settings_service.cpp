/*
 * Reads the user's settings record and switches single boolean settings, over HTTP against a host
 * fixed at creation. Both calls build a fresh request for that host and hand it to QVServiceUtils
 * with the shared session. Reading also narrows the decoded answer to one record before it reaches
 * the subscriber.
 */
#include <app/foundation/services/user_settings_service.h>

#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;

std::shared_ptr<QVUserSettingsService> QVUserSettingsService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    QVHost userSettingsServiceHost)
{
    // Checked before the move below, which leaves the parameter empty.
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVUserSettingsService>(new QVUserSettingsService(std::move(networkSession), std::move(userSettingsServiceHost)));
}

QVUserSettingsService::QVUserSettingsService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost host)
    : m_networkSession(std::move(networkSession))
    , m_userSettingsServiceHost(std::move(host))
{
}

Signal<QVUserSettings> QVUserSettingsService::getUserSettings()
{
    auto request = QVRequest::create();
    request->baseURL = m_userSettingsServiceHost.url();
    request->endpoint = "/api/usersettings/";
    request->method = QVRequestMethodGET;
    return QVServiceUtils::performRequestWithResponseClass<QVUserSettings>(request, m_networkSession)
        .flattenMap([](const QVServiceModels<QVUserSettings>& models) {
            // get_if gives null when the variant holds the other alternative, so a list reaches
            // the error below instead of throwing inside the stream.
            if (const auto* settings = std::get_if<QVUserSettings>(&models))
                return Signal<QVUserSettings>::just(*settings);
            // The record is one object; a list of them is an answer that cannot be read.
            return Signal<QVUserSettings>::error(Error(kQVServiceErrorDomain, -1));
        });
}

Signal<QVRequestResult> QVUserSettingsService::setUserSettingEnabled(const std::string& settingName, bool enabled)
{
    KEVRA_ASSERT(!settingName.empty(), "settingName");
    auto request = QVRequest::create();
    request->baseURL = m_userSettingsServiceHost.url();
    request->endpoint = "/api/usersettings/set/";
    request->method = QVRequestMethodPOST;
    request->sendsCSRFToken = true;
    platform::foundation::PropertyDictionary parameters { { "name", settingName }, { "type", std::string("boolean") } };
    // Enabling is expressed by absence: true sends just name and type, false adds turn_off = 1.
    if (!enabled)
        parameters.emplace("turn_off", 1);
    request->parameters = std::move(parameters);
    return QVServiceUtils::performRequest(request, m_networkSession);
}
