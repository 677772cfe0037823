/*
 * Leads the user through one portable export: platform sheet, save panel, the export itself and,
 * on failure, an alert that may offer a retry. It does no exporting; it fires callbacks, and the
 * owner answers onExportStarted or onRetryRequested by calling exportDidSucceed or exportDidFail.
 * m_state records the current step, and handlers that arrive in a different step are ignored. Each
 * way out passes through end(), which returns the flow to idle.
 */
#include <app/transfer/portable_export_ui_flow.h>

#include <app/transfer/kvb_exporter.h>
#include <app/transfer/transfer_alerts.h>

#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/ui/file_panels.h>

namespace ui = platform::ui;

std::shared_ptr<QVPortableExportUIFlow> QVPortableExportUIFlow::create(std::shared_ptr<platform::foundation::Bundle> bundle,
    std::shared_ptr<platform::foundation::UserDefaults> defaults)
{
    return std::shared_ptr<QVPortableExportUIFlow>(new QVPortableExportUIFlow(std::move(bundle), std::move(defaults)));
}

QVPortableExportUIFlow::QVPortableExportUIFlow(std::shared_ptr<platform::foundation::Bundle> bundle,
    std::shared_ptr<platform::foundation::UserDefaults> defaults)
    : m_bundle(std::move(bundle))
    , m_defaults(std::move(defaults))
{
}

// Both yields Mac first, then Windows. None must be filtered out by the caller, as
// platformSheetDidEnd does, since it would reach the assertion.
std::vector<QVPortableKevraPlatform> QVPortableExportUIFlow::platformsForResult(QVPlatformSelectorResult result)
{
    switch (result) {
    case QVPlatformSelectorResultWindows: return { QVPortableKevraPlatformWindows };
    case QVPlatformSelectorResultMac: return { QVPortableKevraPlatformMac };
    case QVPlatformSelectorResultBoth: return { QVPortableKevraPlatformMac, QVPortableKevraPlatformWindows };
    default: KEVRA_ASSERT(false, "a platform sheet ends with 0 to 3"); return {};
    }
}

void QVPortableExportUIFlow::reset()
{
    m_state = State::idle;
    m_window.reset();
    m_kevra.reset();
    m_portableURL.reset();
    m_platformSelector.reset();
    m_ignoresMissingAssets = false;
}

// The callback comes before reset(), so listeners can still read the flow's data. The owner may
// drop its reference in that callback while reset() still has members to touch, so whoever calls
// this must hold a shared_ptr to the flow.
void QVPortableExportUIFlow::end()
{
    call(onExportProcessEnded);
    reset();
}

void QVPortableExportUIFlow::startForWindow(const std::shared_ptr<ui::Window>& window, const QVKevra& kevra)
{
    // A start during a running export is ignored, leaving the current window and kevra in place.
    if (m_state != State::idle)
        return;
    m_state = State::selectingPlatforms;
    m_window = window;
    m_kevra = kevra.copy();
    m_ignoresMissingAssets = false;
    showPlatformSelectorDialog();
}

void QVPortableExportUIFlow::showPlatformSelectorDialog()
{
    KEVRA_ASSERT(m_kevra && m_window, "a kevra and a window for the platform sheet");
    // Kept in a member while the sheet is up, because the selector's button handlers refer to it
    // weakly and would do nothing if it were gone.
    m_platformSelector = std::make_shared<QVPlatformSelectorWindowController>(*m_kevra, m_defaults);
    std::weak_ptr<QVPortableExportUIFlow> weak = weak_from_this();
    m_window->beginSheet(m_platformSelector->window(), [weak](long code) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_platformSelector.reset();
        // Once the sheet has closed, so that the save panel can take its place.
        platform::dispatch::mainQueue()->async([weak, code] {
            if (auto self = weak.lock())
                self->platformSheetDidEnd(code);
        });
    });
}

void QVPortableExportUIFlow::platformSheetDidEnd(long code)
{
    // This runs from a queued block, so the flow may have moved on since the sheet closed.
    if (m_state != State::selectingPlatforms)
        return;
    if (code == QVPlatformSelectorResultNone) {
        call(onPlatformSelectionCancelled);
        end();
        return;
    }
    // Stored before the callback, whose listener reads the platforms from the flow. The state then
    // changes before the save panel opens, because the panel's handler accepts an answer only in
    // choosingDestination.
    m_platforms = platformsForResult(static_cast<QVPlatformSelectorResult>(code));
    call(onPlatformsSelected);
    m_state = State::choosingDestination;
    showDestinationSelectionDialog();
}

void QVPortableExportUIFlow::showDestinationSelectionDialog()
{
    auto panel = std::make_shared<ui::SavePanel>();
    auto descriptor = m_kevra ? m_kevra->descriptor() : std::nullopt;
    // Suggests the kevra's title as the file name, or an empty name if it has none.
    panel->setNameFieldStringValue(descriptor && descriptor->title() ? *descriptor->title() : std::string());
    std::weak_ptr<QVPortableExportUIFlow> weak = weak_from_this();
    // The handler holds the panel strongly because it reads the chosen URL from it.
    qv_showForWindow(panel, m_window, [weak, panel](long response) {
        auto self = weak.lock();
        if (!self || self->m_state != State::choosingDestination)
            return;
        // Both conditions are needed to go on: a confirmed panel without a URL is treated like a
        // cancel and ends the flow.
        if (response != ui::ModalResponse::Cancel && panel->URL()) {
            self->m_portableURL = *panel->URL();
            call(self->onDestinationSelected);
            // Already exporting when the owner starts, so that an outcome arriving at once counts.
            self->m_state = State::exporting;
            call(self->onExportStarted);
        } else {
            call(self->onDestinationSelectionCancelled);
            self->end();
        }
    });
}

void QVPortableExportUIFlow::exportDidSucceed()
{
    // An outcome counts only during the first run or a retry. A repeated one is dropped, because
    // the first has already moved the state to idle or exportFailed.
    if (m_state != State::exporting && m_state != State::exportingWithIgnoringErrors)
        return;
    call(onExportSucceeded);
    end();
}

void QVPortableExportUIFlow::exportDidFail(unsigned reason)
{
    if (m_state != State::exporting && m_state != State::exportingWithIgnoringErrors)
        return;
    // Set before anything is reported, so a second outcome is refused from here on. The alert's
    // handler also requires this state.
    m_state = State::exportFailed;
    if (onExportFailed)
        onExportFailed(reason);
    showFailureAlert(reason);
}

void QVPortableExportUIFlow::showFailureAlert(unsigned reason)
{
    // The starting value also serves any reason not listed in the switch, so an unrecognized
    // number shows the unsupported XML alert.
    QVTransferAlert which = QVTransferAlert::PortableExportUnsupportedXML;
    switch (reason) {
    case QVKevraExportFailureReasonUnknownError: which = QVTransferAlert::PortableExportUnknownError; break;
    case QVKevraExportFailureReasonNotEnoughDiskSpace: which = QVTransferAlert::PortableExportNotEnoughDiskSpace; break;
    case QVKevraExportFailureReasonPermissionDenied: which = QVTransferAlert::PortableExportPermissionDenied; break;
    case QVKevraExportFailureReasonMissingAssets: which = QVTransferAlert::PortableExportMissingAssets; break;
    default: break;
    }
    auto alert = QVMakeTransferAlert(which, *m_bundle);
    std::weak_ptr<QVPortableExportUIFlow> weak = weak_from_this();
    qv_showForWindow(alert, m_window, [weak, which](long response) {
        auto self = weak.lock();
        if (!self || self->m_state != State::exportFailed)
            return;
        // Missing assets are the one failure that can be retried. The first button starts another
        // run and returns without end(), keeping window, kevra and destination. Any other answer
        // reports the refusal and falls through to end().
        if (which == QVTransferAlert::PortableExportMissingAssets) {
            if (response == ui::ModalResponse::AlertFirstButton) {
                // State and flag are set before the callback, because the owner may start the
                // export within it, reading the flag and possibly delivering the outcome at once.
                // If the retry fails too, exportDidFail accepts it in this state and shows an
                // alert again.
                self->m_state = State::exportingWithIgnoringErrors;
                self->m_ignoresMissingAssets = true;
                call(self->onRetryRequested);
                return;
            }
            call(self->onRetryCancelled);
        } else if (which == QVTransferAlert::PortableExportUnsupportedXML && response == ui::ModalResponse::AlertSecondButton) {
            // Asking for support does not keep the flow open; it ends just as after the other
            // button.
            call(self->onContactSupportInvoked);
        }
        self->end();
    });
}
