/*
 * Shows a critical alert saying that a system upgrade is needed, and acts on the button chosen.
 * showAsSheetForWindow resolves the two services, builds a controller and shows its alert as a
 * sheet; the answer comes back through makeHandler to handleResponse, which opens the App Store,
 * opens a support page or does nothing. The order in which the constructor adds the buttons
 * decides what each answer means.
 */
#include <app/dashboard/shell/system_upgrade_needed_dialog_controller.h>

#include <app/container/di_container.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/button.h>
#include <platform/ui/window.h>
#include <platform/ui/workspace.h>

namespace ui = platform::ui;

namespace {

constexpr const char* kEscape = "\033";

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, {});
}

// Both the container and the service must exist by the time the dialog is shown; the name serves
// just to say which service was absent.
template <typename T>
std::shared_ptr<T> resolve(const char* name)
{
    auto dependencies = DIContainer::dependencies();
    KEVRA_ASSERT(dependencies, "application dependencies");
    auto resolved = dependencies->assembler()->resolver().resolve<T>();
    KEVRA_ASSERT(resolved, name);
    return resolved;
}

} // namespace

bool QVWorkspaceApplicationLauncher::launchApplication(const std::string& name)
{
    return ui::Workspace::shared().launchApplication(name);
}

// Takes the brand from the running application, while the constructor below accepts it as an
// argument and so does not depend on that.
SystemUpgradeNeededDialogController::SystemUpgradeNeededDialogController(std::shared_ptr<QVURLOpenerProtocol> urlOpener,
    std::shared_ptr<ApplicationLauncherProtocol> applicationLauncher)
    : SystemUpgradeNeededDialogController(std::move(urlOpener), std::move(applicationLauncher), qv_isBrio())
{
}

SystemUpgradeNeededDialogController::SystemUpgradeNeededDialogController(std::shared_ptr<QVURLOpenerProtocol> urlOpener,
    std::shared_ptr<ApplicationLauncherProtocol> applicationLauncher, bool isBrio)
    : m_alert(ui::Alert::create())
    , m_urlOpener(std::move(urlOpener))
    , m_applicationLauncher(std::move(applicationLauncher))
    , m_isBrio(isBrio)
{
    KEVRA_ASSERT(m_urlOpener, "urlOpener");
    KEVRA_ASSERT(m_applicationLauncher, "applicationLauncher");
    m_alert->setMessageText(localized("systemUpgradeNeededDialog.title"));
    m_alert->setInformativeText(localized("systemUpgradeNeededDialog.message"));
    // Answers are told apart by position: dismiss is first, App Store second and support third.
    // Reordering these calls means changing handleResponse as well.
    m_alert->addButtonWithTitle(localized("systemUpgradeNeededDialog.dismissButton.title"));
    m_alert->addButtonWithTitle(localized("systemUpgradeNeededDialog.openAppStoreButton.title"));
    // Escape asks for help rather than dismissing; Return stays on the first button.
    auto support = m_alert->addButtonWithTitle(localized("systemUpgradeNeededDialog.contactSupportButton.title"));
    support->setKeyEquivalent(kEscape);
    m_alert->setAlertStyle(ui::AlertStyle::Critical);
}

void SystemUpgradeNeededDialogController::showAsSheetForWindow(const std::shared_ptr<ui::Window>& window)
{
    auto urlOpener = resolve<QVURLOpenerProtocol>("QVURLOpenerProtocol");
    auto launcher = resolve<ApplicationLauncherProtocol>("ApplicationLauncherProtocol");
    auto controller = std::make_shared<SystemUpgradeNeededDialogController>(std::move(urlOpener), std::move(launcher));
    // The handler holds the controller, which otherwise would be released when this function
    // returns and its local pointer goes.
    qv_showForWindow(controller->alert(), window, controller->makeHandler());
}

SystemUpgradeNeededDialogController::ResponseHandler SystemUpgradeNeededDialogController::makeHandler()
{
    // The strong capture keeps the alert and both services alive for as long as the handler
    // exists. It requires a controller owned by a shared pointer.
    return [self = shared_from_this()](long response) { self->handleResponse(response); };
}

void SystemUpgradeNeededDialogController::handleResponse(long response) const
{
    // The first button matches neither branch, so dismissing does nothing further. The third picks
    // the support page by brand.
    if (response == ui::ModalResponse::AlertSecondButton)
        m_applicationLauncher->launchApplication(kAppStoreApplicationName);
    else if (response == ui::ModalResponse::AlertThirdButton)
        m_urlOpener->openKevraWebPage(m_isBrio ? kQVKevraWebPageBrioSupport : kQVKevraWebPageKevraDesktopSupport);
}
