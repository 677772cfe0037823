#pragma once

#include <app/shell/update_manager_event_delegate.h>
#include <app/shell/update_manager_hooker.h>

#include <platform/foundation/user_defaults.h>
#include <platform/reactive/notification_center.h>
#include <platform/reactive/property.h>
#include <platform/system/updater.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QVVersionTracker;

// What a check found.
enum UpdateManagerCheckResult : unsigned {
    UpdateManagerCheckResultUpdateFound = 1,
    UpdateManagerCheckResultNoUpdateFound = 2,
};

// Where the current update stands, as the update menu item shows it.
enum QVUpdateManagerState : unsigned {
    QVUpdateManagerStateIdle = 0,
    QVUpdateManagerStateChecking = 1,
    QVUpdateManagerStateDownloading = 2,
    QVUpdateManagerStateExtracting = 3,
    QVUpdateManagerStateReadyToInstallOnQuit = 4,
    QVUpdateManagerStateValidating = 5,
    QVUpdateManagerStateRelaunching = 6,
};

inline constexpr const char* kQVUpdateSettingsPlistFileName = "update_settings.plist";
inline constexpr const char* kQVUpdateSettingsKeyAutoupdateEnabled = "AutomaticUpdateEnabled";
inline constexpr const char* kQVUpdateSettingsKeyManualUpdateEnabled = "ManualUpdateEnabled";
// The user default the update menu item's availability follows.
inline constexpr const char* kQVManualUpdateEnabledKey = "QVManualUpdateEnabled";
inline constexpr const char* kQVManualUpdateEnabledKeyPath = "values.QVManualUpdateEnabled";
// A first launch waits this long before checking by itself.
inline constexpr double kQVFirstLaunchUpdateDelay = 300.0;

class QVUpdateManagerProtocol {
public:
    using CheckHandler = std::function<void(UpdateManagerCheckResult)>;
    virtual ~QVUpdateManagerProtocol() = default;
    // Ignored, handler and all, while checks on request are switched off.
    virtual void checkForUpdatesInBackgroundWithHandler(bool inBackground, CheckHandler handler) = 0;
    virtual unsigned state() const = 0;
    // The state as the update menu item follows it: current value first, then each change.
    virtual const platform::reactive::Property<unsigned>& stateProperty() const = 0;
};

// The updater's own interface on this system, which draws none: a check the user asked for
// ends in an alert that says this edition is up to date and how new versions reach it. The
// alert is a sheet of the main window (none while another sheet shows there or without a
// window: the log line tells it then).
class QVUpdaterAlerts final : public platform::system::UpdaterInterface {
public:
    void showNoUpdateFound() override;
};

// Hands the process's updater to the update manager; the process's own updater shows its
// answers to the user through QVUpdaterAlerts.
class QVUpdater final {
public:
    QVUpdater();
    explicit QVUpdater(std::shared_ptr<platform::system::Updater> updater) : m_updater(std::move(updater)) {}
    const std::shared_ptr<platform::system::Updater>& updater() const { return m_updater; }

private:
    std::shared_ptr<platform::system::Updater> m_updater;
    std::shared_ptr<QVUpdaterAlerts> m_alerts;
};

// Stands between the updater and the application: reads "update_settings.plist" once
// (automatic and on-request checks, both on unless a number there says 0), configures the
// updater (a first launch waits five minutes before automatic checks), answers check
// requests, keeps `state` and reports the update funnel to its event delegate. Check
// handlers wait, in order, for the next check that finds or does not find an update.
class QVUpdateManager final : public QVUpdateManagerProtocol,
                              public QVUpdateManagerHookerDelegate,
                              public platform::system::UpdaterDelegate,
                              public std::enable_shared_from_this<QVUpdateManager> {
public:
    struct Environment {
        // Where "values.QVManualUpdateEnabled" is published.
        std::shared_ptr<platform::foundation::UserDefaults> userDefaults;
        std::filesystem::path settingsFile;
    };
    // Application Support/<bundle identifier>/update_settings.plist.
    static std::filesystem::path settingsFileURL();

    // Both are required; the standard user defaults and the settings file above.
    static std::shared_ptr<QVUpdateManager> create(std::shared_ptr<QVUpdater> updater, std::shared_ptr<QVVersionTracker> versionTracker);
    static std::shared_ptr<QVUpdateManager> create(std::shared_ptr<QVUpdater> updater, std::shared_ptr<QVVersionTracker> versionTracker,
        Environment environment);
    ~QVUpdateManager() override;

    void checkForUpdatesInBackgroundWithHandler(bool inBackground, CheckHandler handler) override;
    unsigned state() const override { return m_state.value(); }
    void setState(unsigned state) override { m_state.setValue(state); }
    const platform::reactive::Property<unsigned>& stateProperty() const override { return m_state; }
    std::optional<platform::system::UpdateItem> updateItem() const override { return m_updateItem; }

    bool autoupdateEnabled() const { return m_autoupdateEnabled; }
    bool manualUpdateEnabled() const { return m_manualUpdateEnabled; }
    const std::shared_ptr<platform::system::Updater>& updater() const { return m_updater; }
    const std::shared_ptr<QVUpdateManagerHooker>& updateManagerHooker() const { return m_hooker; }
    // Also the hook component's.
    void setEventDelegate(std::weak_ptr<QVUpdateManagerEventDelegate> eventDelegate);
    std::shared_ptr<QVUpdateManagerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }

    void updaterDidFindValidUpdate(const platform::system::UpdateItem& item) override;
    void updaterDidNotFindUpdate() override;
    void updaterWillDownloadUpdate(const platform::system::UpdateItem& item, const std::string& request) override;
    void updaterFailedToDownloadUpdate(const platform::system::UpdateItem& item, const Error& error) override;
    void userDidCancelDownload() override;
    void updaterWillInstallUpdate(const platform::system::UpdateItem& item) override;
    void updaterWillInstallUpdateOnQuit(const platform::system::UpdateItem& item, std::function<void()> installNow) override;
    void updaterWillRelaunchApplication() override;
    void updaterDidAbortWithError(const Error& error) override;

    void handleApplicationWillTerminate();

private:
    QVUpdateManager(std::shared_ptr<QVUpdater> updater, std::shared_ptr<QVVersionTracker> versionTracker, Environment environment);
    void start();
    void loadSettings();
    void delayedSetupUpdateBehaviour();
    void setupAutomaticChecks();
    void setUpEvents();
    void notifyHandlersOfCheckResult(UpdateManagerCheckResult result);
    // The funnel's version: the item's version string, "UNKNOWN" without one.
    std::string funnelVersion() const;

    std::shared_ptr<QVUpdater> m_updaterHolder;
    std::shared_ptr<QVVersionTracker> m_versionTracker;
    Environment m_environment;
    std::shared_ptr<platform::system::Updater> m_updater;
    std::shared_ptr<QVUpdateManagerHooker> m_hooker;
    std::weak_ptr<QVUpdateManagerEventDelegate> m_eventDelegate;
    bool m_autoupdateEnabled = true;
    bool m_manualUpdateEnabled = true;
    platform::reactive::Property<unsigned> m_state { QVUpdateManagerStateIdle };
    std::optional<platform::system::UpdateItem> m_updateItem;
    std::mutex m_checkHandlersMutex;
    std::vector<CheckHandler> m_checkHandlers;
    std::vector<std::uint64_t> m_hookTokens;
    std::optional<platform::reactive::NotificationCenter::Token> m_willTerminateObservation;
};
