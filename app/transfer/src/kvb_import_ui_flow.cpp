/*
 * Walks one kvb import through its dialogs as a state machine: the user picks a source, a job
 * outside this class runs, and its end comes back through reportImportCompletion or
 * reportImportFailure. The flow starts no job itself; it sets its state and flags and calls a
 * callback, and whoever installed that callback does the work. Missing media or a conflict opens
 * an alert whose answer may put the flow back into an importing state for another attempt. Sheet
 * answers arrive later, so the handlers hold the flow weakly. Endings run their callback first and
 * reset last, because reset clears kvbURL.
 */
#include <app/transfer/kvb_import_ui_flow.h>

#include <app/transfer/kvb_import_operation.h>
#include <app/transfer/transfer_alerts.h>

#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/foundation/uuid.h>
#include <platform/ui/file_panels.h>

#include <any>

namespace ui = platform::ui;

// The flow has to be owned by a shared_ptr: the dialogs call weak_from_this, which gives an empty
// pointer for an unowned object, and their handlers would then do nothing.
std::shared_ptr<KvbImportUIFlow> KvbImportUIFlow::create(std::shared_ptr<platform::foundation::Bundle> bundle)
{
    return std::shared_ptr<KvbImportUIFlow>(new KvbImportUIFlow(std::move(bundle)));
}

KvbImportUIFlow::KvbImportUIFlow(std::shared_ptr<platform::foundation::Bundle> bundle)
    : m_bundle(std::move(bundle))
    , m_id(platform::foundation::uuidString())
{
}

// Clears what belongs to one import but leaves m_id and the installed callbacks alone. Call it
// after the last callback, since a callback may still need kvbURL or the two flags.
void KvbImportUIFlow::reset()
{
    state = State::idle;
    window.reset();
    kvbURL.reset();
    ignoresMissingAssets = false;
    importsAsNew = false;
}

bool KvbImportUIFlow::isImporting() const
{
    // Gates both report methods. A new state in which a job runs must be added here, or that job's
    // end is dropped and the flow never finishes.
    return state == State::importing || state == State::importingAsNew || state == State::importingWithIgnoringErrors;
}

void KvbImportUIFlow::showSourceSelectionDialog()
{
    KEVRA_ASSERT(window, "self.window");
    auto panel = std::make_shared<ui::OpenPanel>();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    panel->setAllowsMultipleSelection(true);
    panel->setAllowedFileTypes({ "kvb" });
    std::weak_ptr<KvbImportUIFlow> weak = weak_from_this();
    qv_showForWindow(panel, window, [weak, panel](long response) {
        auto self = weak.lock();
        // An answer counts only while the flow still waits for it; if the flow was reset with the
        // panel open, nothing happens.
        if (!self || self->state != State::choosingSource)
            return;
        if (response == ui::ModalResponse::Cancel) {
            call(self->onImportCancelled);
            self->reset();
            return;
        }
        // Only the first of several chosen files is imported.
        KEVRA_ASSERT(!panel->URLs().empty(), "panel.URL");
        self->kvbURL = panel->URLs().front();
        call(self->onSourceSelected);
        // Set before onImportStarted launches the job, because the report methods ignore a job's
        // end unless the state is an importing one.
        self->state = State::importing;
        call(self->onImportStarted);
    });
}

void KvbImportUIFlow::reportImportCompletion()
{
    if (!isImporting())
        return;
    call(onImportCompleted);
    reset();
}

void KvbImportUIFlow::reportImportFailure(const Error& error)
{
    if (!isImporting())
        return;
    // Told first, while the state and flags still describe the attempt that failed.
    if (onImportFailed)
        onImportFailed(error);
    // Error codes have meaning only within their domain, so an equal number from another layer
    // must not open the missing-media or conflict alert.
    bool ours = error.domain() == kQVKvbImportOperationErrorDomain;
    if (ours && error.code() == QVKvbImportOperationErrorMissingMedia) {
        state = State::importFailedWithMissingAssets;
        showMissingAssetsAlert();
        return;
    }
    if (ours && error.code() == QVKvbImportOperationErrorConflict) {
        std::shared_ptr<QVKevra> conflicting;
        // any_cast matches the exact stored type, and shared_ptr<const QVKevra> and
        // shared_ptr<QVKevra> are different types, so each is tried in turn. A missing key or
        // another type leaves the pointer null for the assertion below.
        if (const auto* value = error.value(kQVKvbImportOperationErrorKeyConflictingKevra))
            if (const auto* any = std::get_if<std::any>(value))
            {
                // The job attaches the library's own (const) kevra; the flow hands on a copy.
                if (const auto* kevra = std::any_cast<std::shared_ptr<const QVKevra>>(any); kevra && *kevra)
                    conflicting = (*kevra)->copy();
                else if (const auto* mutableKevra = std::any_cast<std::shared_ptr<QVKevra>>(any))
                    conflicting = *mutableKevra;
            }
        KEVRA_ASSERT(conflicting, "error.userInfo[conflictingKevra]");
        state = State::importFailedWithConflict;
        if (onConflictDetected)
            onConflictDetected(conflicting);
        showImportConflictAlert(conflicting);
        return;
    }
    // Any other failure (a file that is no bundle, a full disk, an error of another layer) is
    // told to the user rather than ending in silence.
    showImportFailedAlert();
}

void KvbImportUIFlow::showImportConflictAlert(const std::shared_ptr<QVKevra>& kevra)
{
    KEVRA_ASSERT(window, "self.window");
    std::weak_ptr<KvbImportUIFlow> weak = weak_from_this();
    // The second button imports as new, the first opens the existing kevra, and any other response
    // cancels. The handler keeps its own reference to kevra, so it is still there when the user
    // answers.
    qv_showForWindow(QVMakeTransferAlert(QVTransferAlert::KvbImportConflict, *m_bundle), window, [weak, kevra](long response) {
        auto self = weak.lock();
        if (!self || self->state != State::importFailedWithConflict)
            return;
        if (response == ui::ModalResponse::AlertSecondButton) {
            self->state = State::importingAsNew;
            self->importsAsNew = true;
            call(self->onConflictResolvedByImportingAsNew);
        } else if (response == ui::ModalResponse::AlertFirstButton) {
            if (self->onConflictResolvedByOpeningExisting)
                self->onConflictResolvedByOpeningExisting(kevra);
            self->reset();
        } else {
            call(self->onImportCancelled);
            self->reset();
        }
    });
}

void KvbImportUIFlow::showMissingAssetsAlert()
{
    KEVRA_ASSERT(window, "self.window");
    std::weak_ptr<KvbImportUIFlow> weak = weak_from_this();
    qv_showForWindow(QVMakeTransferAlert(QVTransferAlert::KvbImportMissingMedia, *m_bundle), window, [weak](long response) {
        auto self = weak.lock();
        if (!self || self->state != State::importFailedWithMissingAssets)
            return;
        if (response == ui::ModalResponse::AlertFirstButton) {
            self->state = State::importingWithIgnoringErrors;
            // The flag outlives this retry. If the retry then hits a conflict and the user imports
            // as new, that third attempt runs with both ignoresMissingAssets and importsAsNew set;
            // only reset clears them.
            self->ignoresMissingAssets = true;
            call(self->onRetryWithIgnoringErrorsRequested);
            return;
        }
        call(self->onImportCancelled);
        self->reset();
    });
}

void KvbImportUIFlow::showImportFailedAlert()
{
    KEVRA_ASSERT(window, "self.window");
    // No job runs meanwhile, so a late completion or failure is ignored.
    state = State::idle;
    std::weak_ptr<KvbImportUIFlow> weak = weak_from_this();
    // There is no choice to make, so the response is ignored and closing the alert ends the flow
    // through onImportCancelled, as a cancelled one does.
    qv_showForWindow(QVMakeTransferAlert(QVTransferAlert::KvbImportFailed, *m_bundle), window, [weak](long) {
        auto self = weak.lock();
        if (!self)
            return;
        call(self->onImportCancelled);
        self->reset();
    });
}

KvbImportNotAvailableDialogController::KvbImportNotAvailableDialogController(const platform::foundation::Bundle& bundle)
    : m_alert(QVMakeTransferAlert(QVTransferAlert::KvbImportNotAvailable, bundle))
{
}

KvbImportLoginRequiredDialogController::KvbImportLoginRequiredDialogController(const platform::foundation::Bundle& bundle)
    : m_alert(QVMakeTransferAlert(QVTransferAlert::KvbImportLoginRequired, bundle))
{
}
