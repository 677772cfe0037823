#include <app/accounts/ui/update_alerts.h>

#include "interface_helpers.h"

#include <app/foundation/environment/localizer.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/button.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;
using qv_accounts_ui::localized;

namespace {

constexpr const char* kEscape = "\033";

} // namespace

void AlertBasedDialogControllerProtocol::runModal()
{
    auto handler = makeHandler();
    auto response = alert()->runModal();
    if (handler)
        handler(response);
}

AppUpdateNeededDialogController::AppUpdateNeededDialogController(std::shared_ptr<QVKevra> kevra)
    : m_alert(ui::Alert::create())
    , m_kevra(std::move(kevra))
    , m_offersViewing(m_kevra && m_kevra->localState() == 1)
{
    m_alert->setAlertStyle(ui::AlertStyle::Informational);
    m_alert->setMessageText(localized("listView.updateNeededDialog[checkNeeded].title"));
    m_alert->setInformativeText(localized("listView.updateNeededDialog[checkNeeded].message"));
    m_alert->addButtonWithTitle(localized("listView.updateNeededDialog[checkNeeded].checkButton.title"));
    if (m_offersViewing)
        m_alert->addButtonWithTitle(localized("listView.updateNeededDialog[checkNeeded].openForViewingButton.title"));
    auto cancel = m_alert->addButtonWithTitle(localized("listView.updateNeededDialog[checkNeeded].cancelButton.title"));
    cancel->setKeyEquivalent(kEscape);
}

AppUpdateNeededDialogController::ResponseHandler AppUpdateNeededDialogController::makeHandler()
{
    std::weak_ptr<AppUpdateNeededDialogController> weak = weak_from_this();
    bool offersViewing = m_offersViewing;
    return [weak, offersViewing](long response) {
        auto self = weak.lock();
        auto handler = self ? self->eventHandler() : nullptr;
        if (!handler)
            return;
        if (response == ui::ModalResponse::AlertFirstButton)
            handler->appUpdateNeededDialogWillCheckForUpdates(*self);
        else if (response == ui::ModalResponse::AlertSecondButton && offersViewing)
            handler->appUpdateNeededDialogWillOpenKevraForViewing(*self, self->m_kevra);
    };
}

AppUpdateNotAvailableDialogController::AppUpdateNotAvailableDialogController()
    : m_alert(ui::Alert::create())
{
    m_alert->setAlertStyle(ui::AlertStyle::Warning);
    m_alert->setMessageText(localized("listView.updateNeededDialog[notAvailable].title"));
    m_alert->setInformativeText(localized("listView.updateNeededDialog[notAvailable].message"));
    m_alert->addButtonWithTitle(localized("listView.updateNeededDialog[notAvailable].contactSupportButton.title"));
    auto cancel = m_alert->addButtonWithTitle(localized("listView.updateNeededDialog[notAvailable].cancelButton.title"));
    cancel->setKeyEquivalent(kEscape);
}

AppUpdateNotAvailableDialogController::ResponseHandler AppUpdateNotAvailableDialogController::makeHandler()
{
    std::weak_ptr<AppUpdateNotAvailableDialogController> weak = weak_from_this();
    return [weak](long response) {
        auto self = weak.lock();
        auto handler = self ? self->eventHandler() : nullptr;
        if (handler && response == ui::ModalResponse::AlertFirstButton)
            handler->appUpdateNotAvailableDialogWillContactSupport(*self);
    };
}
