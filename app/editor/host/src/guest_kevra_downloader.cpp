/*
 * Downloads guest kevras and keeps them in memory. A request becomes an operation, is recorded as
 * in progress, followed through its stage and progress signals, and only then queued. Stage
 * callbacks move the record to stored, or back to idle without content, while reports go to hooks
 * and to subjects that callers filter by oid. The records form an immutable snapshot guarded by
 * m_lock: writers copy it, change the copy and swap the pointer, so readers can keep the snapshot
 * they took.
 */
#include <app/editor/host/guest_kevra_downloader.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>

#include <mutex>

namespace {

const std::vector<std::string>& hookableSelectors()
{
    static const std::vector<std::string> selectors { QVGuestKevraDownloader::kDidReachDownloadStage,
        QVGuestKevraDownloader::kDidReachDownloadProgress, QVGuestKevraDownloader::kDidFinishDownload };
    return selectors;
}

bool endedWithoutContent(std::int64_t stage)
{
    return stage == kQVSyncStageFailed || stage == kQVSyncStageAborted || stage == kQVSyncStageCancelled;
}

// A null kevra or one without a descriptor gives nullopt; the report methods then send nothing,
// though their hook scope still opens.
std::optional<std::string> oidOf(const QVGuestKevraDownloader::KevraPtr& kevra)
{
    if (!kevra || !kevra->descriptor())
        return std::nullopt;
    return kevra->descriptor()->oid();
}

} // namespace

std::shared_ptr<QVGuestKevraDownloader> QVGuestKevraDownloader::create(std::shared_ptr<QVGuestDownloadOperationFactory> downloadOperationFactory,
    std::shared_ptr<platform::dispatch::OperationQueue> queue)
{
    KEVRA_ASSERT(downloadOperationFactory, "aDownloadOperationFactory");
    if (!queue)
        queue = platform::dispatch::OperationQueue::create("QVGuestKevraDownloader");
    // follow() depends on weak_from_this(), which is empty unless a shared_ptr owns the object;
    // both of its callbacks would then return without doing anything.
    return std::shared_ptr<QVGuestKevraDownloader>(new QVGuestKevraDownloader(std::move(downloadOperationFactory), std::move(queue)));
}

QVGuestKevraDownloader::QVGuestKevraDownloader(std::shared_ptr<QVGuestDownloadOperationFactory> factory,
    std::shared_ptr<platform::dispatch::OperationQueue> queue)
    : QVHookable("QVGuestKevraDownloader", hookableSelectors())
    , m_downloadOperationFactory(std::move(factory))
    , m_queue(std::move(queue))
    , m_records(std::make_shared<const Records>())
    , m_stageReports(platform::reactive::Subject<StageReport>::create())
    , m_progressReports(platform::reactive::Subject<ProgressReport>::create())
{
}

std::string QVGuestKevraDownloader::downloadKevraWithOIDAuthKey(const std::string& oid, const std::string& authKey)
{
    auto operation = m_downloadOperationFactory->downloadOperationForGuestKevraWithOIDAuthKey(oid, authKey);
    KEVRA_ASSERT(operation, "no guest download for " + oid);
    // The record must exist before follow() subscribes: the stage callback looks it up by local id
    // and drops the stage if it finds none, and a replayed stage may arrive during the
    // subscription itself.
    auto kevra = updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(operation->descriptor(), QVKevraLocalStateNotStored,
        QVKevraSyncStateInProgress, authKey);
    auto localID = *kevra->descriptor()->localID();
    follow(operation, localID);
    m_queue->addOperation(operation);
    return localID;
}

void QVGuestKevraDownloader::follow(const std::shared_ptr<QVSyncOperation>& operation, const std::string& localID)
{
    // The subscriptions sit in m_lifetime, a member of this object, so a strong pointer captured
    // here would let the downloader keep itself alive.
    std::weak_ptr<QVGuestKevraDownloader> weakSelf = weak_from_this();
    std::weak_ptr<QVSyncOperation> weakOperation = operation;
    // The stage signal replays, so nothing reported before this subscription is missed.
    m_lifetime.add(operation->stageSignal().subscribe([weakSelf, weakOperation, localID](std::int64_t stage) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto kevra = self->kevraForLocalID(localID);
        // Once removeKevra has dropped the record, a late stage ends here instead of writing it
        // back.
        if (!kevra)
            return;
        // Reported before the record changes: at QVDownloadStageFinished, kevraForLocalID still
        // gives the in-progress kevra during this call, while didFinishDownloadForKevra gets the
        // stored one.
        self->didReachDownloadStageForKevra(stage, kevra);
        auto operation = weakOperation.lock();
        if (stage == QVDownloadStageFinished && operation) {
            // Takes the operation's present descriptor, not the one recorded at the start. The
            // auth key is fetched as an argument, so that lookup has released m_lock before the
            // update takes it.
            auto finished = self->updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(operation->descriptor(), QVKevraLocalStateStored,
                QVKevraSyncStateIdle, self->authKeyForLocalID(localID));
            self->didFinishDownloadForKevra(finished);
        } else if (endedWithoutContent(stage)) {
            // No longer transferring, still without content: a later preparation downloads again.
            self->updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(*kevra->descriptor(), QVKevraLocalStateNotStored, QVKevraSyncStateIdle,
                self->authKeyForLocalID(localID));
        }
    }));
    // The first value delivered is dropped: 0 followed by 0.4 reports only 0.4. After a removal
    // the hook gets a null kevra and the subject sends nothing.
    m_lifetime.add(operation->stageState().progressSignal().skip(1).subscribe([weakSelf, localID](float progress) {
        if (auto self = weakSelf.lock())
            self->didReachDownloadProgressForKevra(progress, self->kevraForLocalID(localID));
    }));
}

platform::reactive::Signal<std::int64_t> QVGuestKevraDownloader::downloadStageSignalForOID(const std::string& oid) const
{
    // One subject carries the stages of all downloads, so the signal is narrowed by oid. The oid
    // is captured by value because the signal outlives this call.
    return m_stageReports->signal().filter([oid](const StageReport& report) { return report.first == oid; }).map([](const StageReport& report) {
        return report.second;
    });
}

platform::reactive::Signal<float> QVGuestKevraDownloader::downloadProgressSignalForOID(const std::string& oid) const
{
    return m_progressReports->signal().filter([oid](const ProgressReport& report) { return report.first == oid; }).map([](const ProgressReport& report) {
        return report.second;
    });
}

std::shared_ptr<const QVGuestKevraDownloader::Records> QVGuestKevraDownloader::records() const
{
    // The lock covers only copying the pointer; a published snapshot is no longer changed, so
    // lookups in it need no lock.
    std::lock_guard guard(m_lock);
    return m_records;
}

QVGuestKevraDownloader::KevraPtr QVGuestKevraDownloader::copyFrom(const std::map<std::string, KevraPtr>& kevras, const std::string& key)
{
    auto found = kevras.find(key);
    return found == kevras.end() ? nullptr : found->second->copy();
}

QVGuestKevraDownloader::KevraPtr QVGuestKevraDownloader::kevraForLocalID(const std::string& localID) const
{
    return copyFrom(records()->kevrasByLocalID, localID);
}

QVGuestKevraDownloader::KevraPtr QVGuestKevraDownloader::kevraForStorageID(const std::string& storageID) const
{
    return copyFrom(records()->kevrasByStorageID, storageID);
}

std::optional<std::string> QVGuestKevraDownloader::authKeyForLocalID(const std::string& localID) const
{
    std::lock_guard guard(m_lock);
    auto found = m_records->authKeysByLocalID.find(localID);
    if (found == m_records->authKeysByLocalID.end())
        return std::nullopt;
    return found->second;
}

QVGuestKevraDownloader::KevraPtr QVGuestKevraDownloader::updateKevraWithDescriptorWithLocalStateSyncStateAuthKey(const QVKevraDescriptor& descriptor,
    unsigned localState, unsigned syncState, const std::optional<std::string>& authKey)
{
    KEVRA_ASSERT(descriptor.localID(), "a guest descriptor without local id");
    auto kevra = QVKevra::create();
    kevra->setDescriptor(descriptor);
    kevra->setLocalState(localState);
    kevra->setSyncState(syncState);
    KevraPtr stored = kevra;
    std::lock_guard guard(m_lock);
    // Copies the maps but shares the kevras in them, so callers of records() keep an unchanged
    // view.
    auto records = std::make_shared<Records>(*m_records);
    records->kevrasByLocalID[*descriptor.localID()] = stored;
    if (descriptor.storageID())
        records->kevrasByStorageID[*descriptor.storageID()] = stored;
    // A missing key means "leave as is": one recorded earlier stays until removeKevra erases it.
    if (authKey)
        records->authKeysByLocalID[*descriptor.localID()] = *authKey;
    m_records = std::move(records);
    return stored->copy();
}

void QVGuestKevraDownloader::removeKevra(const KevraPtr& kevra)
{
    KEVRA_ASSERT(kevra && kevra->descriptor(), "aKevra");
    const auto descriptor = *kevra->descriptor();
    KEVRA_ASSERT(descriptor.localID(), "a guest kevra without local id");
    KEVRA_ASSERT(descriptor.storageID(), "a guest kevra without storage id");
    std::lock_guard guard(m_lock);
    // All three maps change in one swap, so no snapshot has the kevra under one id but not the
    // other. Erasing an unknown id does nothing.
    auto records = std::make_shared<Records>(*m_records);
    records->kevrasByLocalID.erase(*descriptor.localID());
    records->kevrasByStorageID.erase(*descriptor.storageID());
    records->authKeysByLocalID.erase(*descriptor.localID());
    m_records = std::move(records);
}

void QVGuestKevraDownloader::didReachDownloadStageForKevra(std::int64_t stage, const KevraPtr& kevra)
{
    platform::base::HookScope scope(hookPoint(kDidReachDownloadStage), { stage, kevra });
    if (auto oid = oidOf(kevra))
        m_stageReports->sendNext({ *oid, stage });
}

void QVGuestKevraDownloader::didReachDownloadProgressForKevra(float progress, const KevraPtr& kevra)
{
    platform::base::HookScope scope(hookPoint(kDidReachDownloadProgress), { progress, kevra });
    if (auto oid = oidOf(kevra))
        m_progressReports->sendNext({ *oid, progress });
}

// Finishing has a hook but no subject; signal subscribers learn of it through the stage reported
// just before.
void QVGuestKevraDownloader::didFinishDownloadForKevra(const KevraPtr& kevra)
{
    platform::base::HookScope scope(hookPoint(kDidFinishDownload), { kevra });
}
