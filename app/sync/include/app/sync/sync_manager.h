#pragma once

#include <app/sync/sync_kevra_manager.h>
#include <app/sync/sync_operation.h>

#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>

#include <app/foundation/async/hookable.h>
#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/dispatch/lock.h>
#include <platform/dispatch/operation.h>
#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Builds the download of a kevra the server has.
class QVDownloadOperationFactory {
public:
    virtual ~QVDownloadOperationFactory() = default;
    virtual std::shared_ptr<QVSyncOperation> downloadOperationForKevraDescriptorRemoteKevraMeta(const QVKevraDescriptor& descriptor,
        const QVRemoteKevraMeta& remoteKevraMeta) = 0;
};

// Builds an upload whose outcome it has already bound to the kevra's states; no meta for a
// kevra the server does not have yet.
class QVUploadOperationFactory {
public:
    virtual ~QVUploadOperationFactory() = default;
    virtual std::shared_ptr<QVSyncOperation> uploadOperationForKevraDescriptorRemoteKevraMetaForced(const QVKevraDescriptor& descriptor,
        const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, bool forced) = 0;
};

class QVUploadOperationFactoryDelegate {
public:
    virtual ~QVUploadOperationFactoryDelegate() = default;
    virtual bool uploadFactoryHasSuccessorOfCancelledOperation(QVUploadOperationFactory& factory, QVSyncOperation& operation) = 0;
    virtual std::shared_ptr<QVUploadLogDelegate> logDelegateForUploadFactory(QVUploadOperationFactory& factory) = 0;
};

enum QVSyncManagerUploadTrigger : unsigned { kQVSyncManagerUploadTriggerNormal = 0, kQVSyncManagerUploadTriggerForced = 1 };

// What analytics hears of the manager itself.
class QVSyncManagerEventDelegate {
public:
    virtual ~QVSyncManagerEventDelegate() = default;
    virtual void didEnqueueUploadForKevraWithDescriptorTrigger(const QVKevraDescriptor& descriptor, QVSyncManagerUploadTrigger trigger) = 0;
};

// The one way kevras move between this machine and the service: at most one live download
// or upload per kevra on one shared queue, each caller given the kevra's progress signal
// (an empty one when refused), expedited downloads ahead of the rest, and conflicts
// resolved by the user's choice. One re-entrant lock guards the bookkeeping; the registry
// subjects deliver while it is held. The empty download events are hook points for analytics.
class QVSyncManager final : public QVHookable,
                            public QVSyncOperationDelegate,
                            public QVUploadOperationFactoryDelegate,
                            public QVDownloadLogDelegate,
                            public std::enable_shared_from_this<QVSyncManager> {
public:
    using Completion = platform::dispatch::Block;
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using KevraHandler = std::function<void(const KevraPtr&)>;
    using FailureHandler = std::function<void(const Error&)>;

    static std::shared_ptr<QVSyncManager> create(std::shared_ptr<QVDownloadOperationFactory> downloadFactory,
        std::shared_ptr<QVUploadOperationFactory> uploadFactory, std::shared_ptr<QVSyncKevraManager> kevraManager,
        std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::shared_ptr<platform::dispatch::OperationQueue> queue = nullptr);
    ~QVSyncManager() override;

    // The analytics logger, held weakly; it hears uploads queued and is the upload factory's log delegate.
    template <typename Logger>
    void setEventDelegate(const std::shared_ptr<Logger>& logger)
    {
        std::lock_guard guard(m_lock);
        m_eventDelegate = logger;
        m_uploadLogDelegate = logger;
    }

    platform::reactive::Signal<float> downloadKevra(const KevraPtr& kevra);
    platform::reactive::Signal<float> downloadKevraWithPriorityCompletion(const KevraPtr& kevra, platform::dispatch::QueuePriority priority,
        Completion completion);
    platform::reactive::Signal<float> downloadKevraExpedited(const KevraPtr& kevra);
    platform::reactive::Signal<float> uploadKevra(const KevraPtr& kevra);
    platform::reactive::Signal<float> uploadKevraForcedWithPriorityCompletion(const KevraPtr& kevra, bool forced,
        platform::dispatch::QueuePriority priority, Completion completion);
    void cancelDownloadForLocalID(const std::string& localID);
    void cancelUploadForLocalID(const std::string& localID);
    void cancelAllDownloads();
    void cancelAllUploads();
    // Strategies: 0 keep both, 1 take the server's copy, 2 keep the local copy; others do nothing.
    // A resolution that cannot end (the copy failed or its descriptor could not be made, the
    // transfer was refused or failed, an unknown strategy) calls `failureHandler` once instead
    // of the kevra handler.
    void resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(const KevraPtr& kevra, unsigned strategy,
        const std::optional<std::string>& newTitle, KevraHandler newKevraHandler, FailureHandler failureHandler = nullptr);

    // A kevra without a server id whose create may have reached the service unanswered: its
    // upload is to be finished (into the kevra the service made, found by the create's token).
    bool hasUnfinishedCreateForKevra(const KevraPtr& kevra) const;

    std::shared_ptr<QVSyncOperation> operationForLocalID(const std::string& localID);
    std::shared_ptr<QVSyncOperation> downloadOperationForLocalID(const std::string& localID);
    std::shared_ptr<QVSyncOperation> uploadOperationForLocalID(const std::string& localID);
    platform::reactive::Signal<float> downloadProgressSignalForLocalID(const std::string& localID);
    platform::reactive::Signal<float> uploadProgressSignalForLocalID(const std::string& localID);
    platform::reactive::Signal<unsigned> syncStateSignalForLocalID(const std::string& localID);
    platform::reactive::Signal<QVMediaEntityUpdate> mediaEntityUpdateSignalForLocalID(const std::string& localID);
    const platform::reactive::Property<long>& pendingOperationCount() const { return m_pendingOperationCount; }

    int workerCount() const;
    void setWorkerCount(int count);
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // Sets the online state, then waits for the kevra to show it and then to get in sync.
    void observeKevraWithLocalIDWithOnlineStateCompletion(const std::string& localID, unsigned onlineState, KevraHandler completion);
    // Calls back once, with the kevra, the first time it is published in sync; never if it never is.
    void waitForKevraWithLocalIDToGetSyncedWithCompletion(const std::string& localID, KevraHandler completion);

    bool hasSuccessorOfCancelledOperation(QVSyncOperation& operation);

    // QVSyncOperationDelegate
    bool syncOperationHasSuccessorAfterCancellation(QVSyncOperation& operation) override { return hasSuccessorOfCancelledOperation(operation); }
    void syncOperationDidUpdateState(QVSyncOperation& operation, unsigned state) override;
    void syncOperationDidUpdateProgress(QVSyncOperation& operation, float progress) override;
    // QVUploadOperationFactoryDelegate
    bool uploadFactoryHasSuccessorOfCancelledOperation(QVUploadOperationFactory&, QVSyncOperation& operation) override
    {
        return hasSuccessorOfCancelledOperation(operation);
    }
    std::shared_ptr<QVUploadLogDelegate> logDelegateForUploadFactory(QVUploadOperationFactory&) override;

    // Hook points only: analytics attaches to them.
    void willChangeDownloadPriorityForLocalID(const std::string& localID);
    void didEnqueueDownloadForLocalIDTrigger(const std::string& localID, unsigned trigger);
    void didStartDownloadProcessForKevraWithLocalID(const std::string& localID) override;
    void didFinishDownloadProcessForKevraWithLocalID(const std::string& localID) override;
    void didFailDownloadProcessForKevraWithLocalIDWithError(const std::string& localID, const Error& error) override;
    void didCancelDownloadProcessForKevraWithLocalID(const std::string& localID) override;
    void didStartDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) override;
    void didFinishDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) override;
    void didFailDownloadStageForKevraWithLocalIDWithError(std::int64_t stage, const std::string& localID, const Error& error) override;
    void didCancelDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) override;
    void willRetryDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID) override;
    void didStartExecutionOfDownloadWithLocalID(const std::string& localID) override;
    void didStartMediaDownloadForLocalID(const std::string& localID) override;
    void didFinishMediaDownloadForLocalID(const std::string& localID) override;
    void didFailMediaDownloadForLocalIDWithError(const std::string& localID, const Error& error) override;

private:
    QVSyncManager(std::shared_ptr<QVDownloadOperationFactory> downloadFactory, std::shared_ptr<QVUploadOperationFactory> uploadFactory,
        std::shared_ptr<QVSyncKevraManager> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<platform::dispatch::OperationQueue> queue);
    void bindQueue();

    struct Entry {
        std::shared_ptr<platform::reactive::ReplaySubject<unsigned>> state;
        std::shared_ptr<platform::reactive::ReplaySubject<float>> progress;
        std::weak_ptr<QVSyncOperation> operation;
    };
    using Registry = std::map<std::string, Entry>;

    std::shared_ptr<QVSyncOperation> liveOperation(const std::string& localID, std::optional<QVSyncOperationKind> kind);
    void enqueue(const std::shared_ptr<QVSyncOperation>& operation, Registry& registry, const std::string& localID,
        platform::dispatch::QueuePriority priority, Completion completion);
    void endEntry(Registry& registry, const std::string& localID, const QVSyncOperation& operation);
    Registry& registryForKind(QVSyncOperationKind kind) { return kind == kQVSyncOperationKindDownload ? m_downloadRegistry : m_uploadRegistry; }
    void cancelAll(QVSyncOperationKind kind);
    void restoreWidthAfterExpeditedDownload();
    void logMissingRemoteKevra(const std::string& message, const QVKevraDescriptor& descriptor);
    struct Resolution;
    void resolveByKeepingBoth(const KevraPtr& conflicted, const KevraPtr& duplicate, const std::optional<std::string>& newTitle,
        const std::shared_ptr<Resolution>& resolution);
    // Fails the resolution when the transfer just asked for did not start, or ends in any way but finished.
    void failResolutionUnlessTransferFinishes(const std::shared_ptr<QVSyncOperation>& operation, const std::shared_ptr<Resolution>& resolution,
        const std::string& transfer);

    int m_maxConcurrentOperationCount = 3;
    mutable platform::dispatch::RecursiveLock m_lock;
    std::weak_ptr<QVSyncManagerEventDelegate> m_eventDelegate;
    std::weak_ptr<QVUploadLogDelegate> m_uploadLogDelegate;
    platform::reactive::Property<long> m_pendingOperationCount { 0 };
    platform::reactive::Property<std::vector<std::shared_ptr<platform::dispatch::Operation>>> m_operations;
    std::shared_ptr<QVDownloadOperationFactory> m_downloadFactory;
    std::shared_ptr<QVUploadOperationFactory> m_uploadFactory;
    std::shared_ptr<QVSyncKevraManager> m_kevraManager;
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    std::shared_ptr<platform::dispatch::OperationQueue> m_queue;
    platform::dispatch::Operation::ObserverToken m_queueObserver = 0;
    Registry m_downloadRegistry;
    Registry m_uploadRegistry;
};
