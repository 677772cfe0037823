#pragma once

#include <app/accounts/ui/general_preferences_view_controller.h>

#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/environment/login_manager_protocol.h>

#include <eventry/log_environment_provider.h>

#include <functional>
#include <memory>
#include <string>

// The analytics event logger, one for the process: it turns user actions into structured
// analytics lines, serves as every line's environment, and writes each line's JSON text to
// the structured logger. For now it knows the general preferences pane's two events.
class QVOSXEventLogger final : public eventry::MacLogEnvironmentProvider, public QVGeneralPreferencesViewControllerEventDelegate {
public:
    // The facts every line carries that do not change while the application runs.
    struct Environment {
        std::string appLanguage;
        std::string appVersion;
        std::string deviceID;
        std::string osVersion;
    };
    using LineWriter = std::function<void(const std::string& line)>;

    // The signed-in user's and organisation's ids come from `loginManager` when given.
    QVOSXEventLogger(std::shared_ptr<QVStructuredLogger> structuredLogger, Environment environment,
        std::shared_ptr<QVLoginManagerProtocol> loginManager = nullptr);
    // Writes each line through `writer` in place of a structured logger.
    QVOSXEventLogger(LineWriter writer, Environment environment, std::shared_ptr<QVLoginManagerProtocol> loginManager = nullptr);

    void preferencesViewDidSelectLanguageCodeIsSystemDefault(QVGeneralPreferencesViewController& pane, const std::string& languageCode,
        bool isSystemDefault) override;
    void preferencesViewWillRelaunchApplication(QVGeneralPreferencesViewController& pane) override;

    std::string appLanguage() const override { return m_environment.appLanguage; }
    std::string appVersion() const override { return m_environment.appVersion; }
    // UTC, "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", from the dispatch clock's wall time.
    std::string clientDateTime() const override;
    std::string deviceID() const override { return m_environment.deviceID; }
    eventry::LogField::NetworkStatusValue networkStatus() const override;
    std::optional<std::int64_t> organizationID() const override;
    std::string osVersion() const override { return m_environment.osVersion; }
    std::optional<std::int64_t> userID() const override;

private:
    LineWriter m_writer;
    Environment m_environment;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
};
