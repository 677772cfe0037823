#pragma once

#include <app/sync/sync_operation.h>

#include <app/library/kevra.h>

#include <app/foundation/async/hookable.h>

#include <platform/dispatch/lock.h>
#include <platform/dispatch/operation.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// Makes the download of another user's kevra by its server id: a fresh guest descriptor (new
// local and storage ids, neither editable nor deletable) whose read token comes from the
// auth key, written into its own storage folder and never into the library.
class QVGuestDownloadOperationFactory {
public:
    virtual ~QVGuestDownloadOperationFactory() = default;
    virtual std::shared_ptr<QVSyncOperation> downloadOperationForGuestKevraWithOIDAuthKey(const std::string& oid, const std::string& authKey) = 0;
};

// Downloads guest kevras (other users' kevras opened by server id and auth key) on a queue of
// its own and keeps an in-memory record of each, with its auth key; nothing is persisted and
// the library never sees them. Stages and progress are published per server id. Any thread:
// the records are immutable maps swapped under one lock; reports arrive on the operations'
// threads.
class QVGuestKevraDownloader final : public QVHookable, public std::enable_shared_from_this<QVGuestKevraDownloader> {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;

    static constexpr const char* kDidReachDownloadStage = "didReachDownloadStageForKevra";
    static constexpr const char* kDidReachDownloadProgress = "didReachDownloadProgressForKevra";
    static constexpr const char* kDidFinishDownload = "didFinishDownloadForKevra";

    // Without a queue, a new one of default width.
    static std::shared_ptr<QVGuestKevraDownloader> create(std::shared_ptr<QVGuestDownloadOperationFactory> downloadOperationFactory,
        std::shared_ptr<platform::dispatch::OperationQueue> queue = nullptr);

    // Registers the guest kevra (local state 0, sync state 2, the auth key), starts its
    // download and answers its local id at once.
    std::string downloadKevraWithOIDAuthKey(const std::string& oid, const std::string& authKey);

    // Every stage reported from now on for a download of this server id; never ends.
    platform::reactive::Signal<std::int64_t> downloadStageSignalForOID(const std::string& oid) const;
    // The same for progress fractions.
    platform::reactive::Signal<float> downloadProgressSignalForOID(const std::string& oid) const;

    KevraPtr kevraForLocalID(const std::string& localID) const;
    KevraPtr kevraForStorageID(const std::string& storageID) const;
    std::optional<std::string> authKeyForLocalID(const std::string& localID) const;

    // Stores a new record under its local and storage ids; the key too when given.
    KevraPtr updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(const QVKevraDescriptor& descriptor, unsigned localState,
        unsigned syncState, const std::optional<std::string>& authKey);
    // Forgets the kevra; reports of its download still running are dropped from then on.
    void removeKevra(const KevraPtr& kevra);

    // Report hooks: each publishes one report (and fires its hook point for analytics).
    void didReachDownloadStageForKevra(std::int64_t stage, const KevraPtr& kevra);
    void didReachDownloadProgressForKevra(float progress, const KevraPtr& kevra);
    void didFinishDownloadForKevra(const KevraPtr& kevra);

private:
    QVGuestKevraDownloader(std::shared_ptr<QVGuestDownloadOperationFactory> factory, std::shared_ptr<platform::dispatch::OperationQueue> queue);
    void follow(const std::shared_ptr<QVSyncOperation>& operation, const std::string& localID);

    struct Records {
        std::map<std::string, KevraPtr> kevrasByLocalID;
        std::map<std::string, KevraPtr> kevrasByStorageID;
        std::map<std::string, std::string> authKeysByLocalID;
    };
    std::shared_ptr<const Records> records() const;
    static KevraPtr copyFrom(const std::map<std::string, KevraPtr>& kevras, const std::string& key);
    using StageReport = std::pair<std::string, std::int64_t>;
    using ProgressReport = std::pair<std::string, float>;

    std::shared_ptr<QVGuestDownloadOperationFactory> m_downloadOperationFactory;
    std::shared_ptr<platform::dispatch::OperationQueue> m_queue;
    mutable platform::dispatch::Lock m_lock;
    std::shared_ptr<const Records> m_records;
    std::shared_ptr<platform::reactive::Subject<StageReport>> m_stageReports;
    std::shared_ptr<platform::reactive::Subject<ProgressReport>> m_progressReports;
    platform::reactive::CompositeDisposable m_lifetime;
};
