#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/services/user_settings.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVOSXAuthorizedPathLocator;
class QVFileManager;

// "usersettings_service": the editor's user settings, kept in the user's
// "editor_settings.plist" so they work offline. Reads never create the file; each write
// reads, changes and replaces it whole.
class QVRESTUserSettingsService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "usersettings_service";
    using SettingsFileLocator = std::function<std::optional<URL>()>;

    static std::shared_ptr<QVRESTUserSettingsService> initWithPathLocator(std::shared_ptr<QVOSXAuthorizedPathLocator> pathLocator,
        std::shared_ptr<QVFileManager> fileManager);
    // The settings file found by `locator` instead of the signed-in user's.
    static std::shared_ptr<QVRESTUserSettingsService> initWithSettingsFileLocator(SettingsFileLocator locator, std::shared_ptr<QVFileManager> fileManager);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // Registered on 2001-01-01, no flags.
    static QVUserSettings defaultUserSettings();
    // The settings at the file, or the defaults when it is missing or unreadable.
    static QVUserSettings readUserSettingsAtURL(const URL& url);

    QVRESTRequestHandler userSettingsHandler();
    QVRESTRequestHandler setUserSettingsHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTUserSettingsService(SettingsFileLocator locator, std::shared_ptr<QVFileManager> fileManager);
    std::shared_ptr<QVRESTUserSettingsService> self();

    const SettingsFileLocator m_settingsFile;
    const std::shared_ptr<QVFileManager> m_fileManager;
};
