#include <app/shell/eula_dialog_controller.h>

#include <app/container/di_container.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/button.h>
#include <platform/ui/event.h>

namespace {

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, {});
}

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

EULADialogController::EULADialogController(std::shared_ptr<QVUserDefaultsManagerProtocol> userDefaultsManager,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : m_alert(platform::ui::Alert::create())
    , m_userDefaultsManager(std::move(userDefaultsManager))
    , m_urlOpener(std::move(urlOpener))
{
    KEVRA_ASSERT(m_userDefaultsManager, "userDefaultsManager");
    KEVRA_ASSERT(m_urlOpener, "urlOpener");
    m_alert->setAlertStyle(platform::ui::AlertStyle::Informational);
    m_alert->setMessageText(localized("eulaDialog.body"));
    m_alert->addButtonWithTitle(localized("eulaDialog.eulaButton.title"));
    // Closing the notice is its way out: Escape answers it.
    m_alert->addButtonWithTitle(localized("eulaDialog.closeButton.title"))->setKeyEquivalent(platform::ui::KeyCharacters::Escape);
}

void EULADialogController::showIfNeededForWindow(const std::shared_ptr<platform::ui::Window>& window)
{
    auto userDefaultsManager = resolve<QVUserDefaultsManagerProtocol>("QVUserDefaultsManagerProtocol");
    if (userDefaultsManager->didShowTermsOfUseChangeAlert())
        return;
    auto urlOpener = resolve<QVURLOpenerProtocol>("QVURLOpenerProtocol");
    auto controller = std::make_shared<EULADialogController>(userDefaultsManager, urlOpener);
    controller->setEventHandler(controller);
    // The completion keeps the controller until the alert is answered.
    qv_showForWindow(controller->alert(), window, [controller](long response) { controller->didAnswer(response); });
}

void EULADialogController::didAnswer(long response)
{
    if (response == platform::ui::ModalResponse::AlertFirstButton)
        m_urlOpener->openKevraWebPage(kQVKevraWebPageEULA);
    m_userDefaultsManager->setDidShowTermsOfUseChangeAlert(true);
}
