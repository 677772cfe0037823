/*
 * Asks the user, in a sheet on a window, whether a kevra should be deleted, and reports the answer
 * through callbacks; it deletes nothing itself. Starting moves the flow out of idle, stores the
 * window, kevra and image, and passes the sheet's return code on to finish. That step calls the
 * confirm or the cancel callback, then drops what was stored and returns to idle, which lets the
 * next start through.
 */
#include <app/dashboard/list/dialogs/delete_kevra_ui_flow.h>

#include "interface_helpers.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/event.h>

namespace ui = platform::ui;

void QVDeleteKevraUIFlow::startForWindow(const std::shared_ptr<ui::Window>& window, const KevraPtr& kevra,
    const std::shared_ptr<ui::Image>& previewImage)
{
    KEVRA_ASSERT(window, "window");
    KEVRA_ASSERT(kevra, "kevra");
    // One dialog per flow: a start while a sheet is still open is dropped, and neither answer
    // callback runs for it.
    if (m_state != State::idle)
        return;
    m_state = State::showingDialog;
    m_window = window;
    m_kevra = kevra;
    m_previewImage = previewImage;
    if (m_onDialogShown)
        m_onDialogShown();

    auto alert = ui::Alert::create();
    auto descriptor = kevra->descriptor();
    if (descriptor && descriptor->title())
        alert->setMessageText(qv_formatString(qv_listLocalized("listView.removeKevraDialog.title"), *descriptor->title()));
    // A kevra kept on this computer only was never in the account: its own text says so.
    const bool localOnly = descriptor && descriptor->privacy() == QVKevraPrivacyLocal;
    alert->setInformativeText(qv_listLocalized(localOnly ? "listView.removeKevraDialog.message[local]" : "listView.removeKevraDialog.message"));
    alert->addButtonWithTitle(qv_listLocalized("listView.removeKevraDialog.confirmButton.title"));
    alert->addButtonWithTitle(qv_listLocalized("listView.removeKevraDialog.cancelButton.title"))->setKeyEquivalent(ui::KeyCharacters::Escape);
    if (previewImage)
        alert->setIcon(previewImage);
    else
        alert->setAlertStyle(ui::AlertStyle::Critical);
    // The sheet may answer after the flow's owner let it go.
    std::weak_ptr<bool> alive = m_alive;
    qv_showForWindow(alert, window, [this, alive](long returnCode) {
        if (alive.lock())
            finish(returnCode);
    });
}

void QVDeleteKevraUIFlow::finish(long returnCode)
{
    // Idle again only after the answer's callback, so a start from inside it is ignored.
    auto kevra = m_kevra;
    // Only 1000 counts as a confirmation. Any other code takes the cancel path, so an unexpected
    // answer never leads to a delete.
    if (returnCode == 1000) {
        if (m_onDeleteConfirmed)
            m_onDeleteConfirmed(kevra);
    } else if (m_onDeleteCancelled) {
        m_onDeleteCancelled(kevra);
    }
    m_window.reset();
    m_kevra.reset();
    m_previewImage.reset();
    m_state = State::idle;
}
