#pragma once

#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_dom_media_entity.h>
#include <app/library/remote_kevra.h>

#include <app/foundation/async/operation.h>

#include <platform/base/error.h>
#include <platform/dispatch/lock.h>
#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

enum QVSyncOperationKind : unsigned { kQVSyncOperationKindDownload = 0, kQVSyncOperationKindUpload = 1 };

enum QVSyncOperationState : unsigned {
    kQVSyncOperationStateNotReady = 0,
    kQVSyncOperationStateReady = 1,
    kQVSyncOperationStateExecuting = 2,
    kQVSyncOperationStateCancelled = 3,
    kQVSyncOperationStateFinished = 4,
    kQVSyncOperationStateFailed = 5,
    kQVSyncOperationStateAborted = 6,
};
bool QVSyncOperationStateIsTerminal(unsigned state);

// The stage values both kinds share; the working stages count from 1.
enum : std::int64_t {
    kQVSyncStageStart = 0,
    kQVSyncStageRestarting = -1,
    kQVSyncStageError = -100,
    kQVSyncStageAborted = -998,
    kQVSyncStageCancelled = -999,
    kQVSyncStageFailed = -1000,
};

enum QVDownloadStage : std::int64_t {
    QVDownloadStageDownloadXML = 1,
    QVDownloadStageGetMediaList = 2,
    QVDownloadStageCheckMediaAvailability = 3,
    QVDownloadStageDownloadMediaFiles = 4,
    QVDownloadStageConvertMediaFiles = 5,
    QVDownloadStagePrepareMediaThumbnails = 6,
    QVDownloadStageDownloadFonts = 7,
    QVDownloadStageDownloadPreview = 8,
    QVDownloadStageWriteXML = 9,
    QVDownloadStageFinished = 10,
};
enum QVUploadStage : std::int64_t {
    QVUploadStageCheckVersion = 1,
    QVUploadStageCreateRemoteKevra = 2,
    QVUploadStageReadXMLForUpload = 3,
    QVUploadStageCheckMediaAvailability = 4,
    QVUploadStageUploadMediaFiles = 5,
    QVUploadStageUploadXML = 6,
    QVUploadStageUpdateLocalXML = 7,
    QVUploadStageUploadPreview = 8,
    QVUploadStageFinished = 9,
};
bool QVDownloadStageIsTerminal(std::int64_t stage);
bool QVUploadStageIsTerminal(std::int64_t stage);

// Turns the current stage and the fraction done of it into one overall progress, from a
// table of intervals with one row per stage. Sentinels (negative stages) keep the progress.
// Writers are serialised by the holder's own re-entrant lock; readers read without it.
class QVStageState {
public:
    struct Interval {
        float low;
        float high;
    };

    float stageProgress() const { return m_stageProgress.load(); }
    float progress() const { return m_progress.value(); }
    std::int64_t currentStage() const { return m_currentStage.value(); }
    std::int64_t previousStage() const { return m_previousStage.load(); }
    // The progress and the current stage as they change, the present value first.
    platform::reactive::Signal<float> progressSignal() const { return m_progress.signal(); }
    platform::reactive::Signal<std::int64_t> currentStageSignal() const { return m_currentStage.signal(); }

    // The old stage becomes the previous one, and the new one starts at fraction 0. Only a
    // stage with a row, or a sentinel, may be entered.
    void setCurrentStage(std::int64_t stage);
    void setStageProgress(float fraction);
    void setPreviousStage(std::int64_t stage) { m_previousStage = stage; }
    void setProgress(float progress) { m_progress.setValue(progress); }

protected:
    template <std::size_t N>
    explicit QVStageState(const std::array<Interval, N>& table) : m_table(table.data()), m_rows(N) {}

private:
    const Interval* m_table;
    std::size_t m_rows;
    platform::dispatch::RecursiveLock m_lock;
    std::atomic<float> m_stageProgress { 0.0f };
    platform::reactive::Property<float> m_progress { 0.0f };
    platform::reactive::Property<std::int64_t> m_currentStage { 0 };
    std::atomic<std::int64_t> m_previousStage { 0 };
};

class QVDownloadState final : public QVStageState {
public:
    QVDownloadState();
};
class QVUploadState final : public QVStageState {
public:
    QVUploadState();
};

class QVSyncOperation;

// What an operation tells the sync manager.
class QVSyncOperationDelegate {
public:
    virtual ~QVSyncOperationDelegate() = default;
    // Asked by a cancelled download just before it finishes.
    virtual bool syncOperationHasSuccessorAfterCancellation(QVSyncOperation& operation) = 0;
    virtual void syncOperationDidUpdateState(QVSyncOperation& operation, unsigned state) = 0;
    virtual void syncOperationDidUpdateProgress(QVSyncOperation& operation, float progress) = 0;
};

// The download's events, for analytics.
class QVDownloadLogDelegate {
public:
    virtual ~QVDownloadLogDelegate() = default;
    virtual void didStartDownloadProcessForKevraWithLocalID(const std::string& localID) = 0;
    virtual void didFinishDownloadProcessForKevraWithLocalID(const std::string& localID) = 0;
    virtual void didFailDownloadProcessForKevraWithLocalIDWithError(const std::string& localID, const Error& error) = 0;
    virtual void didCancelDownloadProcessForKevraWithLocalID(const std::string& localID) = 0;
    virtual void didStartDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) = 0;
    virtual void didFinishDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) = 0;
    virtual void didFailDownloadStageForKevraWithLocalIDWithError(std::int64_t stage, const std::string& localID, const Error& error) = 0;
    virtual void didCancelDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) = 0;
    virtual void willRetryDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) = 0;
    virtual void didStartExecutionOfDownloadWithLocalID(const std::string& localID) = 0;
    virtual void didStartMediaDownloadForLocalID(const std::string& localID) = 0;
    virtual void didFinishMediaDownloadForLocalID(const std::string& localID) = 0;
    virtual void didFailMediaDownloadForLocalIDWithError(const std::string& localID, const Error& error) = 0;
};

// The upload's events, for analytics; the operation type is always 1.
class QVUploadLogDelegate {
public:
    virtual ~QVUploadLogDelegate() = default;
    virtual void didStartUploadProcessForKevraWithLocalID(const std::string& localID) = 0;
    virtual void didFinishUploadProcessForKevraWithDescriptorIsFirstUpload(const QVKevraDescriptor& descriptor, bool isFirstUpload) = 0;
    virtual void didFailUploadProcessForKevraWithLocalIDWithError(const std::string& localID, const Error& error) = 0;
    virtual void didCancelUploadProcessForKevraWithLocalID(const std::string& localID) = 0;
    virtual void didStartUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) = 0;
    virtual void didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) = 0;
    virtual void didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(std::int64_t stage, unsigned type, const std::string& localID,
        const Error& error) = 0;
    virtual void didCancelUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) = 0;
    virtual void willRetryUploadStageOfOperationOfTypeForKevraWithLocalID(std::int64_t stage, unsigned type, const std::string& localID) = 0;
    virtual void didStartExecutionOfUploadWithLocalID(const std::string& localID) = 0;
};

// A media entity as it was and as it was uploaded.
using QVMediaEntityUpdate = std::pair<QVKevraDOMMediaEntity, QVKevraDOMMediaEntity>;

// One transfer of one kevra on the sync manager's queue: a download or an upload running a
// fixed chain of stages. This base derives the state from the queue flags, reports state
// and progress to its delegate once it executes, and carries the stage signal; a subclass
// runs the stages (`run`), enters each through `enterStage`, and says how it ended.
class QVSyncOperation : public QVOperation {
public:
    ~QVSyncOperation() override;

    virtual QVSyncOperationKind kind() const = 0;
    unsigned state() const;
    // The state as it changes, the present one first, repeats left out.
    platform::reactive::Signal<unsigned> stateSignal() const;
    float progress() const { return stageState().progress(); }

    std::weak_ptr<QVSyncOperationDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QVSyncOperationDelegate> delegate);
    std::optional<Error> error() const;
    QVKevraDescriptor descriptor() const;
    std::optional<QVRemoteKevraMeta> remoteKevraMeta() const;
    // Each of these as it changes, the present value first; they never complete.
    platform::reactive::Signal<QVKevraDescriptor> descriptorSignal() const { return m_descriptors->signal(); }
    platform::reactive::Signal<std::optional<QVRemoteKevraMeta>> remoteKevraMetaSignal() const { return m_remoteKevraMetas->signal(); }
    platform::reactive::Signal<std::optional<Error>> errorSignal() const { return m_errors->signal(); }

    // What the open editor follows; a download sends nothing on it. It never completes.
    platform::reactive::Signal<QVMediaEntityUpdate> mediaEntityUpdateSignal() const { return m_mediaEntityUpdates->signal(); }
    // Every stage entered since the start, repeats included; ends with success or
    // cancellation, or with the error after a failure or an abort.
    platform::reactive::Signal<std::int64_t> stageSignal() const { return m_stages->signal(); }

    virtual const QVStageState& stageState() const = 0;

protected:
    QVSyncOperation(QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> remoteKevraMeta);

    // The state once finished and not cancelled: 4, 5 or 6.
    virtual unsigned finishedState() const = 0;
    // The stages' work; called once the operation executes and reports to its delegate.
    virtual void run() = 0;
    virtual QVStageState& mutableStageState() = 0;

    // The stage holder's two setters, each followed by the delegate's progress report.
    void enterStage(std::int64_t stage);
    void setStageProgress(float fraction);
    void setError(std::optional<Error> error);
    void setDescriptor(QVKevraDescriptor descriptor);
    void setRemoteKevraMeta(std::optional<QVRemoteKevraMeta> remoteKevraMeta);
    void sendMediaEntityUpdate(const QVMediaEntityUpdate& update) { m_mediaEntityUpdates->sendNext(update); }

private:
    void main() final;
    void flagsChanged();
    void reportProgress();

    mutable std::mutex m_lock;
    std::weak_ptr<QVSyncOperationDelegate> m_delegate;
    std::optional<Error> m_error;
    QVKevraDescriptor m_descriptor;
    std::optional<QVRemoteKevraMeta> m_remoteKevraMeta;
    std::optional<unsigned> m_reportedState; // once reporting has begun
    bool m_reporting = false;
    std::atomic<int> m_changesUnderWay { 0 };
    std::shared_ptr<platform::reactive::BehaviorSubject<unsigned>> m_state;
    std::shared_ptr<platform::reactive::Subject<QVMediaEntityUpdate>> m_mediaEntityUpdates;
    std::shared_ptr<platform::reactive::ReplaySubject<std::int64_t>> m_stages;
    std::shared_ptr<platform::reactive::BehaviorSubject<QVKevraDescriptor>> m_descriptors;
    std::shared_ptr<platform::reactive::BehaviorSubject<std::optional<QVRemoteKevraMeta>>> m_remoteKevraMetas;
    std::shared_ptr<platform::reactive::BehaviorSubject<std::optional<Error>>> m_errors;
};
