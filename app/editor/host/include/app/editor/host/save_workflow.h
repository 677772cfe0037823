#pragma once

#include <app/editor/host/progress_sheets.h>

#include <app/library/kevra.h>

#include <platform/dispatch/timer.h>
#include <platform/ui/window.h>

#include <cstdint>
#include <memory>
#include <optional>

class QVSaveWorkflow;

// Hears every event of a save; the owner makes the editor save and reacts to the outcome.
class QVSaveWorkflowDelegate {
public:
    virtual ~QVSaveWorkflowDelegate() = default;
    virtual void saveWorkflowDidStartSaving(QVSaveWorkflow& workflow) = 0;
    virtual void saveWorkflowDidFail(QVSaveWorkflow& workflow) = 0;
    virtual void saveWorkflowDidComplete(QVSaveWorkflow& workflow) = 0;
    virtual void saveWorkflowDidResolveFailure(QVSaveWorkflow& workflow, std::uint64_t resolution) = 0;
    virtual void saveWorkflowDidDiscardChangesAfterTimeout(QVSaveWorkflow& workflow) = 0;
};

// The analytics of a save; the owner calls it from its delegate handlers.
class QVSaveWorkflowLogger {
public:
    virtual ~QVSaveWorkflowLogger() = default;
    virtual void logSaveWorkflowDidStartForKevra(const std::shared_ptr<const QVKevra>& kevra) = 0;
    virtual void logSaveWorkflowDidSucceedForKevra(const std::shared_ptr<const QVKevra>& kevra) = 0;
    virtual void logSaveWorkflowDidFailForKevra(const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// One forced save in an editor window: a progress sheet on the window while the editor saves,
// a time-out sheet that offers to discard after `timeout`, and a failure alert that offers
// retry, resume editing or discard. It knows nothing of documents or the editor. Main thread.
class QVSaveWorkflow final : public std::enable_shared_from_this<QVSaveWorkflow> {
public:
    enum class State : unsigned { idle = 0, saving = 1, failed = 2 };
    enum class FailureResolution : unsigned { retry = 0, resumeEditing = 1, discardChanges = 2 };
    static constexpr double kDefaultTimeout = 15.0;

    static std::optional<FailureResolution> failureResolutionFromRawValue(unsigned raw);
    // The failure alert's button returns, first to third.
    static std::optional<FailureResolution> failureResolutionForResponse(long response);

    static std::shared_ptr<QVSaveWorkflow> create();
    ~QVSaveWorkflow();

    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    State state() const { return m_state; }
    void setState(State state) { m_state = state; }
    std::shared_ptr<QVSaveWorkflowDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QVSaveWorkflowDelegate>& delegate) { m_delegate = delegate; }

    // Ignored unless idle.
    void startForWindow(const std::shared_ptr<platform::ui::Window>& window);
    // Ignored unless saving.
    void reportSaveResult(bool success);
    // The sheet of the attempt under way, for the owner's tests and tools.
    std::shared_ptr<ExpandableModalProgressSheetController> sheet() const { return m_sheet; }

private:
    QVSaveWorkflow() = default;
    void showSavingSheet();
    void hideSheet();
    void didTimeOut();
    void discardAfterTimeout();
    void showFailureAlert();
    void resolveFailure(long response);

    double m_timeout = kDefaultTimeout;
    State m_state = State::idle;
    std::shared_ptr<platform::dispatch::Timer> m_timer;
    std::shared_ptr<platform::ui::Window> m_window;
    std::shared_ptr<ExpandableModalProgressSheetController> m_sheet;
    std::weak_ptr<QVSaveWorkflowDelegate> m_delegate;
};
