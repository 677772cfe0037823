#pragma once

#include <app/accounts/ui/update_alerts.h>
#include <app/container/service_key.h>
#include <app/shell/url_opener.h>

#include <platform/ui/alert.h>

#include <memory>
#include <string>

namespace platform::ui {
class Window;
} // namespace platform::ui

// Launches an application of the platform by name.
class ApplicationLauncherProtocol {
public:
    virtual ~ApplicationLauncherProtocol() = default;
    virtual bool launchApplication(const std::string& name) = 0;
};

// Through the workspace, which has no application to launch here and answers false.
class QVWorkspaceApplicationLauncher final : public ApplicationLauncherProtocol {
public:
    bool launchApplication(const std::string& name) override;
};

// Tells the user the operating system is too old: dismiss, open the system's store to
// upgrade, or contact support. Callers decide when it is needed. Main thread only.
class SystemUpgradeNeededDialogController final : public AlertBasedDialogControllerProtocol,
                                                  public std::enable_shared_from_this<SystemUpgradeNeededDialogController> {
public:
    static constexpr const char* kAppStoreApplicationName = "App Store";

    // Builds the one alert this instance shows every time. `isBrio` picks the support page;
    // the running edition by default.
    SystemUpgradeNeededDialogController(std::shared_ptr<QVURLOpenerProtocol> urlOpener,
        std::shared_ptr<ApplicationLauncherProtocol> applicationLauncher);
    SystemUpgradeNeededDialogController(std::shared_ptr<QVURLOpenerProtocol> urlOpener,
        std::shared_ptr<ApplicationLauncherProtocol> applicationLauncher, bool isBrio);

    // A new dialog over the registered URL opener and launcher, shown as a sheet on `window`
    // (ending an alert sheet already shown the same way); the sheet's handler keeps the
    // dialog alive until it ends. A missing window or service is a broken precondition.
    static void showAsSheetForWindow(const std::shared_ptr<platform::ui::Window>& window);

    const std::shared_ptr<platform::ui::Alert>& alert() const override { return m_alert; }
    const std::shared_ptr<QVURLOpenerProtocol>& urlOpener() const { return m_urlOpener; }
    const std::shared_ptr<ApplicationLauncherProtocol>& applicationLauncher() const { return m_applicationLauncher; }
    // Holds the dialog. 1001 launches the store, 1002 opens the support page; results are
    // not looked at, and any other response does nothing.
    ResponseHandler makeHandler() override;

private:
    void handleResponse(long response) const;

    std::shared_ptr<platform::ui::Alert> m_alert;
    std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    std::shared_ptr<ApplicationLauncherProtocol> m_applicationLauncher;
    bool m_isBrio;
};

KEVRA_SERVICE_KEY(SystemUpgradeNeededDialogController, "SystemUpgradeNeededDialogController");
