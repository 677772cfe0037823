/*
 * Holds what a sync run shows to the outside: its stage, a progress value from 0 to 1 derived from
 * that stage, and a state worked out from the operation's flags. The setters store a value under a
 * lock and then publish it through a subject. Once main has switched reporting on, state and
 * progress also go to the delegate. A subclass does its work in run and moves along by calling
 * enterStage, and it has to set the error before it enters a failed or aborted stage.
 */
#include <app/sync/sync_operation.h>

#include <platform/base/assert.h>

namespace {

// The stage number picks the row, and the row is the span of overall progress that stage covers.
// Neighbouring rows share their edge, so stages taken in number order never move progress back.
constexpr std::array<QVStageState::Interval, 11> kDownloadIntervals { { { 0.0f, 0.0f }, { 0.0f, 0.05f }, { 0.05f, 0.1f }, { 0.1f, 0.15f },
    { 0.15f, 0.8f }, { 0.8f, 0.85f }, { 0.85f, 0.9f }, { 0.9f, 0.95f }, { 0.95f, 0.98f }, { 0.98f, 1.0f }, { 1.0f, 1.0f } } };
// Row 5 is the widest: half way through stage 5, progress is 0.2 + (0.85 - 0.2) * 0.5 = 0.525.
constexpr std::array<QVStageState::Interval, 10> kUploadIntervals { { { 0.0f, 0.0f }, { 0.0f, 0.05f }, { 0.05f, 0.1f }, { 0.1f, 0.15f },
    { 0.15f, 0.2f }, { 0.2f, 0.85f }, { 0.85f, 0.9f }, { 0.9f, 0.95f }, { 0.95f, 1.0f }, { 1.0f, 1.0f } } };

bool isSentinelEnd(std::int64_t stage)
{
    // The error and restarting stages do not count as an end, because a retry passes through them
    // and goes on.
    return stage == kQVSyncStageAborted || stage == kQVSyncStageCancelled || stage == kQVSyncStageFailed;
}

} // namespace

bool QVSyncOperationStateIsTerminal(unsigned state)
{
    // This range test holds as long as the terminal states sit next to each other in the enum,
    // with cancelled first and aborted last.
    return state >= kQVSyncOperationStateCancelled && state <= kQVSyncOperationStateAborted;
}

bool QVDownloadStageIsTerminal(std::int64_t stage)
{
    return stage == QVDownloadStageFinished || isSentinelEnd(stage);
}

bool QVUploadStageIsTerminal(std::int64_t stage)
{
    return stage == QVUploadStageFinished || isSentinelEnd(stage);
}

void QVStageState::setCurrentStage(std::int64_t stage)
{
    // setStageProgress takes the same lock again further down, so m_lock has to be recursive.
    std::lock_guard guard(m_lock);
    // Saved before the overwrite, so that after a move from stage 5 to the error stage the failed
    // stage 5 can still be read.
    m_previousStage = m_currentStage.value();
    m_currentStage.setValue(stage);
    setStageProgress(0.0f);
}

void QVStageState::setStageProgress(float fraction)
{
    std::lock_guard guard(m_lock);
    m_stageProgress = fraction;
    auto stage = m_currentStage.value();
    if (stage < 0)
        return; // a sentinel keeps the progress where the failed stage left it
    KEVRA_ASSERT(static_cast<std::size_t>(stage) < m_rows, "stage < kQVProgressIntervalsCount");
    const auto& row = m_table[stage];
    m_progress.setValue(row.low + (row.high - row.low) * fraction);
}

QVDownloadState::QVDownloadState() : QVStageState(kDownloadIntervals) {}
QVUploadState::QVUploadState() : QVStageState(kUploadIntervals) {}

// The subjects start from the members, not from the parameters, which have been moved from by
// then. This needs m_descriptor and m_remoteKevraMeta to be declared before the subjects.
QVSyncOperation::QVSyncOperation(QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> remoteKevraMeta)
    : m_descriptor(std::move(descriptor))
    , m_remoteKevraMeta(std::move(remoteKevraMeta))
    , m_state(platform::reactive::BehaviorSubject<unsigned>::create(kQVSyncOperationStateReady))
    , m_mediaEntityUpdates(platform::reactive::Subject<QVMediaEntityUpdate>::create())
    , m_stages(platform::reactive::ReplaySubject<std::int64_t>::create())
    , m_descriptors(platform::reactive::BehaviorSubject<QVKevraDescriptor>::create(m_descriptor))
    , m_remoteKevraMetas(platform::reactive::BehaviorSubject<std::optional<QVRemoteKevraMeta>>::create(m_remoteKevraMeta))
    , m_errors(platform::reactive::BehaviorSubject<std::optional<Error>>::create(std::nullopt))
{
    // A change of two flags at once (`done`) is announced around both; the state is read
    // only once all of them have changed, so no passing state in between is reported.
    addChangeObserver([this](const std::string&, Change change) {
        // For two flags the counter runs 1, 2, 1, 0, and flagsChanged is called once, at 0.
        if (change == Change::Will)
            ++m_changesUnderWay;
        else if (--m_changesUnderWay == 0)
            flagsChanged();
    });
    addObserver([this](const std::string& key) {
        // Inside an announced change this is skipped, since the closing step above reports the
        // result anyway.
        if ((key == "isCancelled" || key == "isReady") && m_changesUnderWay == 0)
            flagsChanged();
    });
}

QVSyncOperation::~QVSyncOperation() = default;

unsigned QVSyncOperation::state() const
{
    // Cancelled is tested first, so an operation that is both cancelled and finished reports
    // cancelled and finishedState is not asked.
    if (isCancelled())
        return kQVSyncOperationStateCancelled;
    if (isFinished())
        return finishedState();
    if (isExecuting())
        return kQVSyncOperationStateExecuting;
    return isReady() ? kQVSyncOperationStateReady : kQVSyncOperationStateNotReady;
}

platform::reactive::Signal<unsigned> QVSyncOperation::stateSignal() const
{
    return m_state->signal().distinctUntilChanged();
}

std::weak_ptr<QVSyncOperationDelegate> QVSyncOperation::delegate() const
{
    std::lock_guard guard(m_lock);
    return m_delegate;
}

void QVSyncOperation::setDelegate(std::weak_ptr<QVSyncOperationDelegate> delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
}

std::optional<Error> QVSyncOperation::error() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

void QVSyncOperation::setError(std::optional<Error> error)
{
    {
        std::lock_guard guard(m_lock);
        m_error = error;
    }
    // Sent after the lock is released, so a subscriber that calls error() from its callback does
    // not meet a lock held here.
    m_errors->sendNext(error);
}

QVKevraDescriptor QVSyncOperation::descriptor() const
{
    std::lock_guard guard(m_lock);
    return m_descriptor;
}

void QVSyncOperation::setDescriptor(QVKevraDescriptor descriptor)
{
    {
        std::lock_guard guard(m_lock);
        m_descriptor = descriptor;
    }
    m_descriptors->sendNext(descriptor);
}

void QVSyncOperation::setRemoteKevraMeta(std::optional<QVRemoteKevraMeta> remoteKevraMeta)
{
    {
        std::lock_guard guard(m_lock);
        m_remoteKevraMeta = remoteKevraMeta;
    }
    m_remoteKevraMetas->sendNext(remoteKevraMeta);
}

std::optional<QVRemoteKevraMeta> QVSyncOperation::remoteKevraMeta() const
{
    std::lock_guard guard(m_lock);
    return m_remoteKevraMeta;
}

void QVSyncOperation::flagsChanged()
{
    auto now = state();
    m_state->sendNext(now);
    std::shared_ptr<QVSyncOperationDelegate> delegate;
    {
        std::lock_guard guard(m_lock);
        // The subject gets each call's value, but the delegate hears a state once and nothing
        // before main. Test and update share one lock, so two threads arriving with the same state
        // cause one report.
        if (!m_reporting || m_reportedState == now)
            return;
        m_reportedState = now;
        delegate = m_delegate.lock();
    }
    if (delegate)
        delegate->syncOperationDidUpdateState(*this, now);
}

void QVSyncOperation::main()
{
    // Cancelled while it was being started: it ends as one cancelled before its start does,
    // without reports, and no stage runs after its end.
    bool cancelled = false;
    {
        std::lock_guard guard(m_lock);
        cancelled = isCancelled();
        m_reporting = !cancelled;
    }
    if (cancelled) {
        if (!isFinished())
            done();
        return;
    }
    // Reported straight from the setters, with no lock of the holder's or of a signal's
    // held: the delegate takes its own lock, which a canceller may hold while it enters a stage.
    reportProgress();
    // Flag changes made before reporting was switched on did not reach the delegate, so the
    // present state is handed over here, before run can produce newer ones.
    flagsChanged();
    run();
}

void QVSyncOperation::reportProgress()
{
    std::shared_ptr<QVSyncOperationDelegate> delegate;
    {
        std::lock_guard guard(m_lock);
        if (!m_reporting)
            return;
        delegate = m_delegate.lock();
    }
    if (delegate)
        delegate->syncOperationDidUpdateProgress(*this, stageState().progress());
}

void QVSyncOperation::setStageProgress(float fraction)
{
    mutableStageState().setStageProgress(fraction);
    reportProgress();
}

void QVSyncOperation::enterStage(std::int64_t stage)
{
    // The stage is stored before anyone is told, so a delegate or subscriber that reads the stage
    // state back finds the new stage.
    mutableStageState().setCurrentStage(stage);
    reportProgress();
    m_stages->sendNext(stage);
    auto success = kind() == kQVSyncOperationKindDownload ? std::int64_t(QVDownloadStageFinished) : std::int64_t(QVUploadStageFinished);
    // Reaching an end stage also closes the stage stream: success and cancel complete it, failure
    // and abort end it with the stored error, or with a default Error if none was set.
    if (stage == success || stage == kQVSyncStageCancelled)
        m_stages->sendCompleted();
    else if (stage == kQVSyncStageFailed || stage == kQVSyncStageAborted)
        m_stages->sendError(error().value_or(Error()));
}
