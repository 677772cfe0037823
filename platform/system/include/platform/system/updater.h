#pragma once

#include <platform/base/error.h>
#include <platform/foundation/user_defaults.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::system {

// What the updater says about one update.
struct UpdateItem {
    std::string versionString;
    std::string displayVersionString;
    bool isCriticalUpdate = false;
};

// The updater's answers, by role. Each arrives on the thread that carries out the step.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void updaterDidFindValidUpdate(const UpdateItem&) {}
    virtual void updaterDidNotFindUpdate() {}
    virtual void updaterWillDownloadUpdate(const UpdateItem&, const std::string& /*request*/) {}
    virtual void updaterFailedToDownloadUpdate(const UpdateItem&, const Error&) {}
    virtual void userDidCancelDownload() {}
    virtual void updaterWillInstallUpdate(const UpdateItem&) {}
    // `installNow` installs at once instead of at quit.
    virtual void updaterWillInstallUpdateOnQuit(const UpdateItem&, std::function<void()> /*installNow*/) {}
    virtual void updaterWillRelaunchApplication() {}
    virtual void updaterDidAbortWithError(const Error&) {}
};

// The object that carries out one check. A user-initiated check shows a checking window;
// an automatic-update check downloads silently and then offers to install; any other shows
// the update alert for a found update.
enum class UpdateDriverKind { UserInitiated, AutomaticUpdate, UpdateAlert };

// The buttons and closings of the two alerts: the update alert's install, skip this
// version, remind me later and window closing; the automatic-update alert's install now,
// install later and do not install.
enum class UpdateAlertAction { Install, SkipThisVersion, RemindLater, WindowShouldClose, InstallNow, InstallLater, DoNotInstall };

// The steps of a check, told at the moment each happens ("will": before the step, "did":
// after it), so the funnel can be reported without reaching into the updater's objects.
class UpdaterStepObserver {
public:
    virtual ~UpdaterStepObserver() = default;
    // A check's driver is installed; none between checks.
    virtual void updaterWillInstallDriver(std::optional<UpdateDriverKind>) {}
    virtual void driverDidCloseCheckingWindow() {}
    virtual void driverDidShowAutomaticUpdateAlert() {}
    // The found update was handled and the update alert is shown.
    virtual void driverDidHandleFoundUpdate() {}
    virtual void driverWillHandleNoUpdateFound() {}
    virtual void driverWillDownloadUpdate() {}
    virtual void driverWillFinishDownload() {}
    virtual void driverWillExtractUpdate() {}
    virtual void driverWillFinishUnarchiving() {}
    virtual void driverWillValidateUpdate() {}
    virtual void alertWillPerform(UpdateAlertAction) {}
};

// What the updater shows the user of a check they asked for, where the updater has no windows
// of its own: the application draws it.
class UpdaterInterface {
public:
    virtual ~UpdaterInterface() = default;
    // A check the user asked for found no update.
    virtual void showNoUpdateFound() = 0;
};

// The application updater. The two checks fire the hook points below ("before" and "after",
// the updater's identity as the one argument, a `const void*`). Whatever a backend downloads
// is never installed unless its signature was verified against a pinned key before
// extraction; the Linux backend downloads nothing: updates come from the package manager.
class Updater {
public:
    static constexpr const char* kCheckForUpdatesHook = "Updater.checkForUpdates";
    static constexpr const char* kCheckForUpdatesInBackgroundHook = "Updater.checkForUpdatesInBackground";
    // The stored preference for downloading and installing updates automatically; absent
    // until the user chooses.
    static constexpr const char* kAutomaticallyUpdateKey = "QVUpdaterAutomaticallyUpdate";

    // The process's updater: the Linux backend, which answers every check "no update".
    static std::shared_ptr<Updater> shared();

    virtual ~Updater() = default;

    virtual void setDelegate(std::weak_ptr<UpdaterDelegate> delegate) = 0;
    virtual void setStepObserver(std::weak_ptr<UpdaterStepObserver> observer) = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    // Stores the preference under kAutomaticallyUpdateKey.
    virtual void setAutomaticallyDownloadsUpdates(bool enabled) = 0;
    // Where the updater keeps its preference.
    virtual std::shared_ptr<foundation::UserDefaults> preferences() const = 0;

    void checkForUpdatesInBackground();
    // The check the user asked for, with the updater's own interface.
    void checkForUpdates();

    // Who shows the outcome of a check the user asked for; none shows nothing.
    void setInterface(std::weak_ptr<UpdaterInterface> interface) { m_interface = std::move(interface); }
    std::shared_ptr<UpdaterInterface> interface() const { return m_interface.lock(); }

protected:
    virtual void performBackgroundCheck() = 0;
    virtual void performUserInitiatedCheck() = 0;

private:
    std::weak_ptr<UpdaterInterface> m_interface;
};

} // namespace platform::system
