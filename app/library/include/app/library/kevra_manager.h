#pragma once

#include <app/library/kevra_manager_command_factory.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_pure_merger.h>
#include <app/library/remote_operation_stage.h>
#include <app/library/scattered_disk_store.h>

#include <app/foundation/environment/login_manager_protocol.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>
#include <platform/reactive/scheduler.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

// A scheduler on one serial dispatch queue; code counts as on it whenever it runs on that
// queue, also inside a block submitted synchronously from another thread.
class QVQueueScheduler final : public platform::reactive::QueueScheduler {
public:
    static std::shared_ptr<QVQueueScheduler> create(std::string name, std::shared_ptr<platform::dispatch::Queue> queue);
    // The queue a scheduler runs on in place of the given one: that very queue.
    static std::shared_ptr<platform::dispatch::Queue> replacementQueueForQueue(std::shared_ptr<platform::dispatch::Queue> queue) { return queue; }

private:
    using QueueScheduler::QueueScheduler;
};

// Reloads a user's descriptor store into the library's state.
class QVPureKevraManager final {
public:
    // The store re-read; the state with its descriptors and the number of them without a server id.
    QVKevraManagerState localReloadWithDescriptorStore(const std::shared_ptr<QVKevraDescriptorStore>& descriptorStore,
        const QVKevraManagerState& state) const;
};

// The one owner of the signed-in user's list: the stored descriptors merged with the
// server's list, published as one coalesced set on every 0.1 s tick that found a change.
// Everything it knows is one immutable state record, read and replaced only on its serial
// queue "op.manage_queue".
class QVKevraManager final : public QVKevraManagerProtocol, public std::enable_shared_from_this<QVKevraManager> {
public:
    // Points analytics may attach to, fired around empty bodies on the manager's queue.
    static constexpr const char* kDidReceiveFetchRequestHook = "QVKevraManager.didReceiveFetchRequest";
    static constexpr const char* kDidBeginFetchCycleHook = "QVKevraManager.didBeginFetchCycle";
    static constexpr const char* kDidStartRemoteRefreshHook = "QVKevraManager.didStartRemoteRefreshWithOffset";
    static constexpr const char* kDidFinishRemoteRefreshHook = "QVKevraManager.didFinishRemoteRefreshWithOffset";
    static constexpr const char* kDidFailRemoteRefreshHook = "QVKevraManager.didFailRemoteRefreshWithOffsetError";
    static constexpr const char* kDidStartLocalRefreshHook = "QVKevraManager.didStartLocalRefresh";
    static constexpr const char* kDidFinishLocalRefreshHook = "QVKevraManager.didFinishLocalRefresh";
    // Declared for analytics; a reload reports no failure, so nothing fires it.
    static constexpr const char* kDidFailLocalRefreshHook = "QVKevraManager.didFailLocalRefreshWithError";
    static constexpr const char* kDidEndFetchCycleHook = "QVKevraManager.didEndFetchCycle";
    static constexpr const char* kDidStartLocalDeleteHook = "QVKevraManager.didStartLocalDeleteForKevraWithDescriptor";
    static constexpr const char* kDidFinishLocalDeleteHook = "QVKevraManager.didFinishLocalDeleteForKevraWithDescriptor";
    static constexpr const char* kDidFailLocalDeleteHook = "QVKevraManager.didFailLocalDeleteForKevraWithDescriptorError";
    static constexpr const char* kDidStartRemoteDeleteHook = "QVKevraManager.didStartRemoteDeleteForKevraWithDescriptor";
    static constexpr const char* kDidFinishRemoteDeleteHook = "QVKevraManager.didFinishRemoteDeleteForKevraWithDescriptor";
    static constexpr const char* kDidFailRemoteDeleteHook = "QVKevraManager.didFailRemoteDeleteForKevraWithDescriptorError";
    static constexpr const char* kDidStartLocalRenameHook = "QVKevraManager.didStartLocalRenameForKevraWithDescriptor";
    static constexpr const char* kDidFinishLocalRenameHook = "QVKevraManager.didFinishLocalRenameForKevraWithDescriptor";
    static constexpr const char* kDidFailLocalRenameHook = "QVKevraManager.didFailLocalRenameForKevraWithDescriptorError";
    static constexpr const char* kDidStartRemoteRenameHook = "QVKevraManager.didStartRemoteRenameForKevraWithDescriptor";
    static constexpr const char* kDidFinishRemoteRenameHook = "QVKevraManager.didFinishRemoteRenameForKevraWithDescriptor";
    static constexpr const char* kDidFailRemoteRenameHook = "QVKevraManager.didFailRemoteRenameForKevraWithDescriptorError";
    static constexpr const char* kDidStartDuplicatingHook = "QVKevraManager.didStartDuplicatingKevraWithDescriptor";
    static constexpr const char* kDidFinishDuplicatingHook = "QVKevraManager.didFinishDuplicatingKevraWithDescriptor";
    static constexpr const char* kDidFailDuplicatingHook = "QVKevraManager.didFailDuplicatingKevraWithDescriptorError";

    // A failed list request is tried again after this, doubling up to the cap.
    static constexpr double kFetchRetryDelay = 2.0;
    static constexpr double kFetchRetryDelayCap = 64.0;
    static constexpr double kPublicationInterval = 0.1;

    static std::shared_ptr<QVKevraManager> create(std::shared_ptr<QVLoginManagerProtocol> loginManager,
        std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVKevraPureMerger> kevraPureMerger,
        std::shared_ptr<QVPureKevraManager> pureKevraManager, std::shared_ptr<QVKevraManagerCommandFactory> kevraManagerCommandFactory);
    ~QVKevraManager() override;

    KevraPtr kevraForOID(const std::string& oid) override;
    KevraPtr kevraForStorageID(const std::string& storageID) override;
    KevraPtr kevraForLocalID(const std::string& localID) override;
    void resetWithPublishingChanges(bool shouldPublishChanges) override;
    void fetchWithPublishingChanges(bool shouldPublishChanges) override;
    void removeKevraFromLocalStorageOnly(const KevraPtr& kevra, bool localStorageOnly) override;
    void renameKevraToTitle(const KevraPtr& kevra, const std::string& title) override;
    void createKevraWithDescriptor(const QVKevraDescriptor& descriptor, Completion completion = nullptr) override;
    void createKevraWithDescriptorReportingFailure(const QVKevraDescriptor& descriptor, CreationCompletion completion) override;
    void duplicateKevra(const KevraPtr& kevra, Completion completion = nullptr) override;
    // The copy and the source are written down in "kept_local.plist" before the copy's
    // descriptor is, and struck off once the source's delete is staged and done here.
    void moveKevraToLocal(const KevraPtr& kevra, Completion completion = nullptr) override;
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID) override;
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields, const QVKevraDescriptor& descriptor,
        const std::string& localID) override;
    void updateRemoteKevraMeta(const QVRemoteKevraMeta& meta) override;
    void removeRemoteKevraMetaForOID(const std::string& oid) override;
    void setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID) override;
    void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) override;
    void setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID) override;
    void setExportStateForKevraWithLocalID(unsigned state, const std::string& localID) override;
    void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID) override;
    // The common step of the five state setters: one property of the kevra, by name.
    void setValueForKeyForKevraWithLocalID(unsigned value, const std::string& key, const std::string& localID);

    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override;
    std::optional<QVRemoteKevraMeta> remoteKevraMetaForOID(const std::string& oid) override;
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_totalCount; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetchCycleInProgress; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_deleteKevraCommand; }
    const platform::reactive::Property<QVPendingRemoteOperations>& pendingRemoteOperations() const override { return m_pendingRemoteOperations; }
    platform::reactive::Signal<QVRefusedRemoteOperation> refusedRemoteOperations() const override { return m_refusals->signal(); }

    // Completes when both parts finished, or fails with the first failure (a failed local
    // part skips the server part). The local part starts at once.
    platform::reactive::Signal<std::monostate> deleteKevraWithDescriptor(const QVKevraDescriptor& descriptor, unsigned method) override;
    // The outbox's two steps: the server's delete and title change, with their hooks.
    platform::reactive::Signal<bool> performRemoteDeleteForDescriptor(const QVKevraDescriptor& descriptor);
    platform::reactive::Signal<bool> performRemoteRenameForDescriptor(const QVKevraDescriptor& descriptor);
    // On the manager's queue.
    void restoreServerTitleAfterRefusedRename(const QVKevraDescriptor& refused);

    // Runs `block` on the manager's queue and waits for it; at once when already there.
    void performSyncBlock(const std::function<void()>& block);
    const std::shared_ptr<QVQueueScheduler>& scheduler() const { return m_scheduler; }
    const std::shared_ptr<QVQueueScheduler>& kvoScheduler() const { return m_kvoScheduler; }
    const std::shared_ptr<platform::reactive::Scheduler>& fileOperationScheduler() const { return m_fileScheduler; }
    // A copy of the current state, read on the manager's queue.
    QVKevraManagerState currentState();

private:
    struct Index;
    QVKevraManager(std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVPathLocatorProtocol> pathLocator,
        std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVKevraPureMerger> kevraPureMerger,
        std::shared_ptr<QVPureKevraManager> pureKevraManager, std::shared_ptr<QVKevraManagerCommandFactory> kevraManagerCommandFactory);
    void start(const std::shared_ptr<QVLoginManagerProtocol>& loginManager);

    // Scheduling from the public operations: counted, so lookups know to wait behind it.
    void schedule(std::function<void(QVKevraManager&)> work);
    void setState(QVKevraManagerState state);
    // The fetch and local reload conditions, after the state, the connection or the user changed.
    void evaluateConditions(bool connectionDelivered);
    void setNeedsPublishing();
    void publishChangesOnKVO();
    void armPublication();
    void reloadLocalDescriptors();
    void handleSwitchToUserWithID(std::optional<std::int64_t> userID);
    void resetWithRemoteKevraMetas(std::optional<std::map<std::string, QVRemoteKevraMeta>> metas);
    void resetStateWithPublishingChanges(bool shouldPublishChanges);

    void performFetch();
    void handleFetchResult(std::uint64_t generation, const QVRemoteKevraListResult& result, std::uint64_t offset);
    void handleFetchEnd(std::uint64_t generation, const std::optional<Error>& error, std::uint64_t offset);
    void handleRefusedFetch(bool becauseRunning);
    bool dropStaleOutcome(std::uint64_t generation);
    void processRemoteKevraListResult(const QVRemoteKevraListResult& result);
    void restartFetchCycle();
    void removeRemotelyDeletedKevras();
    void updateLocalDescriptors();
    void persistRemoteKevraMetas(std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>> metas);
    // Deletes on the server the kevras a stored kevra's create made besides it (its twins), on the
    // manager's queue.
    void removeTwins(const std::set<std::string>& twins);
    // The renames and deletes not accepted yet, the outbox's and those being sent, published
    // when they changed; on the manager's queue.
    void publishPendingRemoteOperations();
    // The same once the attempt to send (which may stage or send what is staged) has ended; the
    // descriptor `sent`, when given, counts as pending while the attempt runs.
    template <typename T>
    void publishPendingRemoteOperationsAfter(const platform::reactive::Signal<T>& attempt,
        const std::optional<QVKevraDescriptor>& sent = std::nullopt, bool deleting = false);

    // The duplicate with a step run once the copy's folder is whole and before its descriptor
    // is written; false from the step makes no copy.
    void duplicate(const KevraPtr& kevra, std::function<bool(const QVKevraDescriptor&)> beforeCreating, Completion completion);
    // "kept_local.plist": the source's local id to its descriptor's JSON ("source"; bytes when
    // that is not UTF-8) and the copy's storage id ("copy"). Under m_keptLocalLock.
    bool recordKeptLocal(const QVKevraDescriptor& source, const QVKevraDescriptor& copy);
    void strikeKeptLocal(const std::string& sourceLocalID);
    // At a user's start, before the library is read: a whole copy deletes its source (staged in
    // the outbox first), a copy cut short is removed and its source stays.
    void finishKeptLocal();
    std::mutex m_keptLocalLock;
    std::optional<std::filesystem::path> m_keptLocalFile;

    void replaceKevra(const KevraPtr& old, const KevraPtr& replacement);
    void updateStateAfterLocalDelete(const QVKevraDescriptor& descriptor, unsigned method);
    KevraPtr findKevra(const std::string& localID) const;
    KevraPtr findInList(int field, const std::string& key) const;
    KevraPtr lookUp(int field, const std::string& key);

    const std::shared_ptr<QVPresentationService> m_presentationService;
    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVPathLocatorProtocol> m_pathLocator;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVKevraPureMerger> m_kevraPureMerger;
    const std::shared_ptr<QVPureKevraManager> m_pureKevraManager;
    const std::shared_ptr<QVKevraManagerCommandFactory> m_commandFactory;
    std::shared_ptr<QVKevraManagerCommandFactory::FetchCommand> m_fetchCommand;

    std::shared_ptr<platform::dispatch::SerialQueue> m_manageQueue;
    std::shared_ptr<platform::dispatch::SerialQueue> m_kvoQueue;
    std::shared_ptr<QVQueueScheduler> m_scheduler;
    std::shared_ptr<QVQueueScheduler> m_kvoScheduler;
    std::shared_ptr<platform::reactive::Scheduler> m_fileScheduler;
    std::shared_ptr<platform::dispatch::Timer> m_publicationTimer;
    platform::reactive::CompositeDisposable m_subscriptions;

    // On the manager's queue only.
    QVKevraManagerState m_state = QVKevraManagerState::defaultState();
    // The copy each kevra of the state was last published as; the state's kevra is held so
    // that its address cannot come back as another kevra's.
    struct PublishedKevra {
        KevraPtr source;
        KevraPtr copy;
    };
    // By the source's address: one entry a kevra of the library, without a node of its own.
    std::vector<PublishedKevra> m_published;
    // The last merge of the server's records with the stored descriptors and what it gave: a
    // merge of the same records and descriptors into that very list gives it again.
    struct LastMerge {
        std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>> metas;
        std::shared_ptr<const std::vector<QVKevraDescriptor>> descriptors;
        QVKevraSet kevras;
    };
    std::optional<LastMerge> m_lastMerge;
    QVKevraSet mergedWithRemoteKevraMetas(const std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>>& metas, const QVKevraSet& oldKevras);
    // The signed-in user's storage, its folders fixed when the user's library was opened.
    std::shared_ptr<QVKevraStorageUtils> m_userStorage;
    std::shared_ptr<QVScatteredDiskStore> m_descriptorStore;
    std::shared_ptr<QVRemoteOperationStage> m_remoteOperationStage;
    bool m_connected = false;
    // Read by the connection's listener on the connection manager's thread, about once a
    // second: a reachability equal to the last one handed on changes nothing unless a fetch
    // is wanted, which each probe's result then tries again; otherwise it is not handed on
    // to the manager's queue, whose hop would wake a thread for nothing.
    std::atomic<int> m_lastReachability { -1 };
    std::atomic<bool> m_fetchWanted { true };
    std::optional<std::int64_t> m_userID;
    bool m_userSwitchSeen = false;
    bool m_authorisationChanged = false;
    std::optional<bool> m_fetchNeeded;
    std::optional<bool> m_localReloadCondition;
    // The twins whose delete is on its way, by server id; on the manager's queue.
    std::set<std::string> m_removingTwins;
    // Each user switch starts a generation; outcomes of an older one are dropped.
    std::uint64_t m_generation = 0;
    std::optional<std::uint64_t> m_requestGeneration;
    bool m_awaitingStaleRequest = false;
    bool m_backingOff = false;
    double m_retryDelay = kFetchRetryDelay;
    platform::reactive::Disposable m_retryTimer;

    // The current list's kevras by local id, server id and storage id, changed with the state on
    // the manager's queue. Lookups from other threads read it under the lock; behind queued work
    // they wait for the queue and read it there, for a kevra the index holds only, or while a
    // switch of the signed-in user waits on the queue.
    std::atomic<std::int64_t> m_pending { 0 };
    std::atomic<std::int64_t> m_userSwitchesQueued { 0 };
    std::atomic<std::int64_t> m_creationsQueued { 0 };
    std::mutex m_indexLock;
    std::unique_ptr<Index> m_index;

    platform::reactive::Property<QVKevraSet> m_kevras;
    platform::reactive::Property<std::int64_t> m_totalCount { 0 };
    platform::reactive::Property<bool> m_fetchCycleInProgress { false };
    std::shared_ptr<DeleteCommand> m_deleteKevraCommand;
    platform::reactive::Property<QVPendingRemoteOperations> m_pendingRemoteOperations;
    std::shared_ptr<platform::reactive::Subject<QVRefusedRemoteOperation>> m_refusals = platform::reactive::Subject<QVRefusedRemoteOperation>::create();
    // The renames and deletes on their way to the server, by attempt.
    struct Sending {
        QVKevraDescriptor descriptor;
        bool deleting = false;
    };
    std::mutex m_sendingLock;
    std::map<std::uint64_t, Sending> m_sending;
    std::uint64_t m_sendingCount = 0;
};
