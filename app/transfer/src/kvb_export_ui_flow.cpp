/*
 * Leads one export through its dialogs as a state machine: choosing a destination, exporting, and
 * on failure an alert that may lead to another attempt. It does no exporting itself; callbacks
 * tell the owner when to start, and the owner reports back through exportDidComplete or
 * exportDidFail. Outcomes and answers that don't fit the current state are ignored, and completion
 * or cancelling ends in reset, which makes the flow idle and startable again.
 */
#include <app/transfer/kvb_export_ui_flow.h>

#include <app/transfer/kvb_exporter.h>
#include <app/transfer/transfer_alerts.h>

#include <app/foundation/ui/sheets.h>

#include <platform/ui/file_panels.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;

std::shared_ptr<QVKvbExportUIFlow> QVKvbExportUIFlow::create(std::shared_ptr<platform::foundation::Bundle> bundle)
{
    return std::shared_ptr<QVKvbExportUIFlow>(new QVKvbExportUIFlow(std::move(bundle)));
}

QVKvbExportUIFlow::QVKvbExportUIFlow(std::shared_ptr<platform::foundation::Bundle> bundle)
    : m_bundle(std::move(bundle))
{
}

void QVKvbExportUIFlow::reset()
{
    m_state = State::idle;
    m_window.reset();
    m_kevra.reset();
    m_kvbURL.reset();
    m_ignoresMissingAssets = false;
}

void QVKvbExportUIFlow::startForWindow(const std::shared_ptr<ui::Window>& window, const QVKevra& kevra)
{
    if (m_state != State::idle)
        return;
    m_state = State::choosingDestination;
    m_window = window;
    m_kevra = kevra.copy();
    m_ignoresMissingAssets = false;
    showDestinationSelectionDialog();
}

void QVKvbExportUIFlow::showDestinationSelectionDialog()
{
    if (!m_kevra)
        return;
    auto panel = std::make_shared<ui::SavePanel>();
    // A kevra without a title still gets the panel, with an empty proposed name, rather than a
    // flow that never leaves this state.
    auto descriptor = m_kevra->descriptor();
    panel->setNameFieldStringValue(descriptor && descriptor->title() ? *descriptor->title() : std::string());
    std::weak_ptr<QVKvbExportUIFlow> weak = weak_from_this();
    qv_showForWindow(panel, m_window, [weak, panel](long response) {
        auto self = weak.lock();
        if (!self || self->m_state != State::choosingDestination)
            return;
        if (response != ui::ModalResponse::Cancel && panel->URL()) {
            // Set before the callback, whose receiver may read the URL from the flow. The state
            // turns to exporting before onExportStarted because an outcome reported from inside
            // that callback would otherwise be dropped.
            self->m_kvbURL = *panel->URL();
            call(self->onDestinationSelected);
            self->m_state = State::exporting;
            call(self->onExportStarted);
        } else {
            call(self->onDestinationSelectionCancelled);
            self->reset();
        }
    });
}

void QVKvbExportUIFlow::exportDidComplete()
{
    if (m_state != State::exporting && m_state != State::exportingWithIgnoringErrors)
        return;
    // The callback comes before reset, since its receiver may still read the kevra. It may also
    // drop the owner's reference to this flow, so the caller must hold one of its own until this
    // returns.
    call(onExportCompleted);
    reset();
}

void QVKvbExportUIFlow::exportDidFail(unsigned reason)
{
    if (m_state != State::exporting && m_state != State::exportingWithIgnoringErrors)
        return;
    // Leaving the exporting states first means a second outcome for the same attempt is ignored
    // while the alert is up.
    m_state = State::exportFailed;
    if (onExportFailed)
        onExportFailed(reason);
    QVTransferAlert which = QVTransferAlert::KvbExportUnknownError;
    switch (reason) {
    case QVKevraExportFailureReasonNotEnoughDiskSpace: which = QVTransferAlert::KvbExportNotEnoughDiskSpace; break;
    case QVKevraExportFailureReasonPermissionDenied: which = QVTransferAlert::KvbExportPermissionDenied; break;
    case QVKevraExportFailureReasonMissingAssets: which = QVTransferAlert::KvbExportMissingAssets; break;
    default: break;
    }
    auto alert = QVMakeTransferAlert(which, *m_bundle);
    std::weak_ptr<QVKvbExportUIFlow> weak = weak_from_this();
    qv_showForWindow(alert, m_window, [weak, which](long response) {
        auto self = weak.lock();
        if (!self || self->m_state != State::exportFailed)
            return;
        // Only the first button of the missing assets alert retries; the kevra and destination are
        // kept, so the next attempt goes to the same place with missing assets ignored. Other
        // answers end the flow.
        if (which == QVTransferAlert::KvbExportMissingAssets && response == ui::ModalResponse::AlertFirstButton) {
            self->m_state = State::exportingWithIgnoringErrors;
            self->m_ignoresMissingAssets = true;
            call(self->onRetryRequested);
            return;
        }
        call(self->onRetryCancelled);
        self->reset();
    });
}
