/*
 * Runs one save attempt at a time as a small state machine: idle, saving, failed. Starting shows a
 * progress sheet and a timer; a reported result closes the sheet and either completes or brings up
 * an alert whose answer retries or ends the attempt. A timeout just changes the sheet to offer
 * discarding. The delegate is held weakly and told of the steps, and timer, sheet and alert
 * callbacks hold the workflow weakly.
 */
#include <app/editor/host/save_workflow.h>

#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>

#include <platform/foundation/bundle.h>
#include <platform/ui/alert.h>

namespace {

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, "");
}

std::string standardLocalized(const std::string& key)
{
    return platform::foundation::Bundle::main()->localizedString(key, "");
}

} // namespace

std::optional<QVSaveWorkflow::FailureResolution> QVSaveWorkflow::failureResolutionFromRawValue(unsigned raw)
{
    // The range is checked before the cast so that an unknown number does not become an
    // enumerator.
    if (raw > 2)
        return std::nullopt;
    return static_cast<FailureResolution>(raw);
}

std::optional<QVSaveWorkflow::FailureResolution> QVSaveWorkflow::failureResolutionForResponse(long response)
{
    // The cases follow the order in which showFailureAlert adds its buttons; change both together.
    switch (response) {
    case platform::ui::ModalResponse::AlertFirstButton:
        return FailureResolution::retry;
    case platform::ui::ModalResponse::AlertSecondButton:
        return FailureResolution::resumeEditing;
    case platform::ui::ModalResponse::AlertThirdButton:
        return FailureResolution::discardChanges;
    default:
        return std::nullopt;
    }
}

// weak_from_this and shared_from_this need an object owned by a shared_ptr, which this factory
// provides.
std::shared_ptr<QVSaveWorkflow> QVSaveWorkflow::create()
{
    return std::shared_ptr<QVSaveWorkflow>(new QVSaveWorkflow());
}

QVSaveWorkflow::~QVSaveWorkflow()
{
    if (m_timer)
        m_timer->invalidate();
}

void QVSaveWorkflow::startForWindow(const std::shared_ptr<platform::ui::Window>& window)
{
    // A start during a running or failed attempt is ignored, so its window and sheet are not
    // replaced.
    if (m_state != State::idle)
        return;
    m_state = State::saving;
    m_window = window;
    showSavingSheet();
}

void QVSaveWorkflow::showSavingSheet()
{
    if (m_timer)
        m_timer->invalidate();
    // A strong capture would let the pending timer keep the workflow alive.
    std::weak_ptr<QVSaveWorkflow> weakSelf = weak_from_this();
    m_timer = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), platform::dispatch::seconds(m_timeout), false, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->didTimeOut();
    });
    m_sheet = std::make_shared<ExpandableModalProgressSheetController>(
        ExpandableModalProgressSheetData { localized("editor.dialog[saving].title"), localized("editor.dialog[saving].message"), std::nullopt, nullptr });
    auto sheetWindow = m_sheet->window();
    if (!sheetWindow || !m_window)
        return;
    m_window->beginSheet(sheetWindow);
    if (auto delegate = m_delegate.lock())
        delegate->saveWorkflowDidStartSaving(*this);
}

void QVSaveWorkflow::reportSaveResult(bool success)
{
    // Drops a late or repeated answer, for example one that comes after the user discarded the
    // changes and the state went back to idle.
    if (m_state != State::saving)
        return;
    m_state = success ? State::idle : State::failed;
    hideSheet();
    // A delegate may release its last reference to the workflow during the callback; this one
    // keeps the object valid until the method ends.
    auto keepAlive = shared_from_this();
    if (success) {
        // State and window are reset before the delegate hears of it, so it can start the next
        // save from within the callback. On failure the window is kept for the alert and a retry.
        m_window = nullptr;
        if (auto delegate = m_delegate.lock())
            delegate->saveWorkflowDidComplete(*this);
        return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->saveWorkflowDidFail(*this);
    showFailureAlert();
}

void QVSaveWorkflow::hideSheet()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
    }
    if (m_window && m_sheet) {
        auto sheetWindow = m_sheet->window();
        m_window->endSheet(sheetWindow);
        sheetWindow->close();
        m_sheet = nullptr;
    }
}

void QVSaveWorkflow::didTimeOut()
{
    // The state stays saving after a timeout, so a late result is still accepted until the user
    // discards.
    if (m_state != State::saving || !m_sheet)
        return;
    std::weak_ptr<QVSaveWorkflow> weakSelf = weak_from_this();
    m_sheet->setData(ExpandableModalProgressSheetData { localized("editor.dialog[timeout].title"), localized("editor.dialog[timeout].message"),
        localized("editor.dialog[timeout].discardChangesButton.title"), [weakSelf] {
            if (auto self = weakSelf.lock())
                self->discardAfterTimeout();
        } });
    m_sheet->updateUI();
}

void QVSaveWorkflow::discardAfterTimeout()
{
    if (!m_window || !m_sheet || !m_sheet->isWindowLoaded())
        return;
    auto keepAlive = shared_from_this();
    // The delegate is called while the state is still saving, so a start made from within this
    // callback is ignored.
    if (auto delegate = m_delegate.lock())
        delegate->saveWorkflowDidDiscardChangesAfterTimeout(*this);
    // The discard ends the attempt: a later forced save may start, and the editor's late
    // answer to this one is no longer awaited.
    hideSheet();
    m_window = nullptr;
    m_state = State::idle;
}

void QVSaveWorkflow::showFailureAlert()
{
    auto alert = platform::ui::Alert::create();
    alert->setMessageText(standardLocalized("editor.dialog[failedToSave].title"));
    alert->setInformativeText(standardLocalized("editor.dialog[failedToSave].message"));
    // The first button added is the first response: retry, then resume editing, then discard.
    alert->addButtonWithTitle(standardLocalized("editor.dialog[failedToSave].retryButton.title"));
    alert->addButtonWithTitle(standardLocalized("editor.dialog[failedToSave].resumeEditingButton.title"));
    alert->addButtonWithTitle(standardLocalized("editor.dialog[failedToSave].discardChangesButton.title"));
    std::weak_ptr<QVSaveWorkflow> weakSelf = weak_from_this();
    qv_showForWindow(alert, m_window, [weakSelf](long response) {
        if (auto self = weakSelf.lock())
            self->resolveFailure(response);
    });
}

void QVSaveWorkflow::resolveFailure(long response)
{
    // Any response other than the three buttons gives nullopt and ends the attempt without a
    // delegate call.
    auto resolution = failureResolutionForResponse(response);
    if (!resolution) {
        // The alert went away without an answer: nothing is retried or discarded.
        m_state = State::idle;
        m_window = nullptr;
        return;
    }
    auto keepAlive = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->saveWorkflowDidResolveFailure(*this, static_cast<std::uint64_t>(*resolution));
    if (*resolution == FailureResolution::retry) {
        // The state must be saving before the sheet appears, because reportSaveResult and
        // didTimeOut ignore calls in other states. The window from the first attempt is reused.
        m_state = State::saving;
        showSavingSheet();
        return;
    }
    m_state = State::idle;
    m_window = nullptr;
}
