/*
 * Runs the downloads and uploads of kevras on an operation queue, with one live transfer for a
 * local ID at a time, and publishes their state and progress. A request passes its checks, has a
 * factory build the operation, registers an entry for it and puts it on the queue. The operation
 * reports back as to a delegate, and its entry's subjects pass the reports on until a terminal
 * state ends them. Conflict resolution builds on these transfers and waits for the library to show
 * the kevra as synced. Methods that hold m_lock call others that take it again, so it has to be
 * recursive.
 */
#include <app/sync/sync_manager.h>

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/preview_storage_utils.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/diagnostics/leveled_log.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/dispatch/memory.h>

#include <atomic>

using platform::dispatch::Operation;
using platform::dispatch::QueuePriority;
using platform::foundation::PropertyArray;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;

namespace {

// The hook methods at the end of the file pass these same names to hookPoint as strings, so a
// renamed or added hook has to be changed in both places.
const std::vector<std::string>& hookableSelectors()
{
    static const std::vector<std::string> selectors { "willChangeDownloadPriorityForLocalID", "didEnqueueDownloadForLocalIDTrigger",
        "didStartDownloadProcessForKevraWithLocalID", "didFinishDownloadProcessForKevraWithLocalID",
        "didFailDownloadProcessForKevraWithLocalIDWithError", "didCancelDownloadProcessForKevraWithLocalID",
        "didStartDownloadStageForKevraWithLocalID", "didFinishDownloadStageForKevraWithLocalID",
        "didFailDownloadStageForKevraWithLocalIDWithError", "didCancelDownloadStageForKevraWithLocalID",
        "willRetryDownloadStageForKevraWithLocalID", "didStartExecutionOfDownloadWithLocalID", "didStartMediaDownloadForLocalID",
        "didFinishMediaDownloadForLocalID", "didFailMediaDownloadForLocalIDWithError" };
    return selectors;
}

void logWarning(const std::string& message)
{
    LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning, message, __FILE__, "QVSyncManager");
}

void logStray(const std::string& message, const QVSyncOperation& operation)
{
    logError(message, { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
        { { KevraLogUserInfoKey::additionalInfo,
            PropertyValue(PropertyDictionary { { "Descriptor", PropertyValue(operation.descriptor().dictionaryValue()) },
                { "Operation.kind", PropertyValue(static_cast<std::int64_t>(operation.kind())) } }) } });
}

// Callers must pass a kevra that has a descriptor with a local ID, the key under which its
// transfer is registered.
std::string localIDOf(const QVSyncManager::KevraPtr& kevra)
{
    KEVRA_ASSERT(kevra && kevra->descriptor() && kevra->descriptor()->localID(), "descriptor.localID");
    return *kevra->descriptor()->localID();
}

} // namespace

std::shared_ptr<QVSyncManager> QVSyncManager::create(std::shared_ptr<QVDownloadOperationFactory> downloadFactory,
    std::shared_ptr<QVUploadOperationFactory> uploadFactory, std::shared_ptr<QVSyncKevraManager> kevraManager,
    std::shared_ptr<QVLoginManagerProtocol> loginManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
    std::shared_ptr<platform::dispatch::OperationQueue> queue)
{
    KEVRA_ASSERT(downloadFactory, "aDownloadFactory");
    KEVRA_ASSERT(uploadFactory, "aUploadFactory");
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(loginManager, "aLoginManager");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    if (!queue)
        queue = platform::dispatch::OperationQueue::create("QVSyncManager.queue");
    auto manager = std::shared_ptr<QVSyncManager>(new QVSyncManager(std::move(downloadFactory), std::move(uploadFactory),
        std::move(kevraManager), std::move(loginManager), std::move(kevraStorageUtils), std::move(queue)));
    // A separate step because weak_from_this yields nothing inside the constructor: the object
    // must already be owned by a shared_ptr before the queue observer can refer to it.
    manager->bindQueue();
    return manager;
}

QVSyncManager::QVSyncManager(std::shared_ptr<QVDownloadOperationFactory> downloadFactory, std::shared_ptr<QVUploadOperationFactory> uploadFactory,
    std::shared_ptr<QVSyncKevraManager> kevraManager, std::shared_ptr<QVLoginManagerProtocol> loginManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<platform::dispatch::OperationQueue> queue)
    : QVHookable("QVSyncManager", hookableSelectors())
    , m_downloadFactory(std::move(downloadFactory))
    , m_uploadFactory(std::move(uploadFactory))
    , m_kevraManager(std::move(kevraManager))
    , m_loginManager(std::move(loginManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_queue(std::move(queue))
{
}

QVSyncManager::~QVSyncManager()
{
    // The queue is shared and may outlive the manager, so the observer is taken off by hand.
    m_queue->removeOperationsObserver(m_queueObserver);
}

void QVSyncManager::bindQueue()
{
    // The observer holds the manager weakly; a strong reference would let the queue keep the
    // manager alive, and the manager holds the queue in turn.
    std::weak_ptr<QVSyncManager> weak = weak_from_this();
    m_queueObserver = m_queue->addOperationsObserver([weak] {
        if (auto self = weak.lock()) {
            // One snapshot feeds both properties, so within a single notification the count
            // matches the list.
            auto operations = self->m_queue->operations();
            self->m_pendingOperationCount.setValue(static_cast<long>(operations.size()));
            self->m_operations.setValue(operations);
        }
    });
    // The properties are filled once by hand after the observer is in place, so operations already
    // in a queue passed to create are seen and a change in between is not missed.
    m_pendingOperationCount.setValue(static_cast<long>(m_queue->operationCount()));
    m_operations.setValue(m_queue->operations());
}

// --- lookups

std::shared_ptr<QVSyncOperation> QVSyncManager::liveOperation(const std::string& localID, std::optional<QVSyncOperationKind> kind)
{
    std::lock_guard guard(m_lock);
    // A cancelled operation still winding down is passed over, so a newer one behind it counts.
    for (const auto& queued : m_queue->operations()) {
        auto operation = std::dynamic_pointer_cast<QVSyncOperation>(queued);
        if (!operation || operation->isCancelled() || operation->isFinished())
            continue;
        if (operation->descriptor().localID() != localID)
            continue;
        // The first live operation for the local ID settles the answer. If it is of the other kind
        // the result is null, with no search further back, because a kevra has at most one live
        // transfer.
        if (kind && operation->kind() != *kind)
            return nullptr;
        return operation;
    }
    return nullptr;
}

std::shared_ptr<QVSyncOperation> QVSyncManager::operationForLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    // With no kind given, a download or an upload will do.
    return liveOperation(localID, std::nullopt);
}

std::shared_ptr<QVSyncOperation> QVSyncManager::downloadOperationForLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    return liveOperation(localID, kQVSyncOperationKindDownload);
}

std::shared_ptr<QVSyncOperation> QVSyncManager::uploadOperationForLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    return liveOperation(localID, kQVSyncOperationKindUpload);
}

Signal<float> QVSyncManager::downloadProgressSignalForLocalID(const std::string& localID)
{
    std::lock_guard guard(m_lock);
    // Without an entry the signal completes at once without a value. With one, the subject replays
    // its latest value, so a late subscriber starts at the current progress.
    auto found = m_downloadRegistry.find(localID);
    return found == m_downloadRegistry.end() ? Signal<float>::empty() : found->second.progress->signal();
}

Signal<float> QVSyncManager::uploadProgressSignalForLocalID(const std::string& localID)
{
    std::lock_guard guard(m_lock);
    auto found = m_uploadRegistry.find(localID);
    return found == m_uploadRegistry.end() ? Signal<float>::empty() : found->second.progress->signal();
}

Signal<unsigned> QVSyncManager::syncStateSignalForLocalID(const std::string& localID)
{
    std::lock_guard guard(m_lock);
    // The live operation decides which registry to look in, since downloads and uploads keep
    // separate ones. A kevra with nothing in progress gets an empty signal.
    auto operation = operationForLocalID(localID);
    if (!operation)
        return Signal<unsigned>::empty();
    auto& registry = registryForKind(operation->kind());
    auto found = registry.find(localID);
    return found == registry.end() ? Signal<unsigned>::empty() : found->second.state->signal();
}

Signal<QVMediaEntityUpdate> QVSyncManager::mediaEntityUpdateSignalForLocalID(const std::string& localID)
{
    std::weak_ptr<QVSyncManager> weak = weak_from_this();
    // Looks the operation up again at each change of the queue and switches to its updates, so a
    // subscriber can come before the transfer exists and stay on past its end. While there is
    // none, never() sends nothing and does not complete.
    return m_operations.signal()
        .map([weak, localID](const std::vector<std::shared_ptr<Operation>>&) {
            auto self = weak.lock();
            auto operation = self ? self->operationForLocalID(localID) : nullptr;
            return operation ? operation->mediaEntityUpdateSignal() : Signal<QVMediaEntityUpdate>::never();
        })
        .switchToLatest();
}

// --- width

int QVSyncManager::workerCount() const
{
    // The queue's present width, which an expedited download changes for a while. The configured
    // width is kept apart in m_maxConcurrentOperationCount.
    return m_queue->maxConcurrentOperationCount();
}

void QVSyncManager::setWorkerCount(int count)
{
    std::lock_guard guard(m_lock);
    m_queue->setMaxConcurrentOperationCount(count);
}

int QVSyncManager::maxConcurrentOperationCount() const
{
    std::lock_guard guard(m_lock);
    return m_maxConcurrentOperationCount;
}

void QVSyncManager::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard guard(m_lock);
    // The configured width is stored and applied to the queue at once, replacing a width that an
    // expedited download may have set.
    m_maxConcurrentOperationCount = count;
    setWorkerCount(count);
}

// Undoes one expedited download. With a configured width of 4, two of them run at width 2; the
// first to end leaves 1, and the second would leave 0, which brings back the configured 4.
void QVSyncManager::restoreWidthAfterExpeditedDownload()
{
    std::lock_guard guard(m_lock);
    int count = workerCount() - 1;
    setWorkerCount(count <= 0 ? m_maxConcurrentOperationCount : count);
}

// --- requests

void QVSyncManager::logMissingRemoteKevra(const std::string& message, const QVKevraDescriptor& descriptor)
{
    // Lists the server IDs the library knows of, so the log entry shows what the missing one was
    // looked for among.
    PropertyArray oids;
    for (const auto& [oid, meta] : m_kevraManager->remoteKevraMetas())
        oids.push_back(PropertyValue(oid));
    logError(message, { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
        { { KevraLogUserInfoKey::additionalInfo,
            PropertyValue(PropertyDictionary { { "Descriptor", PropertyValue(descriptor.dictionaryValue()) },
                { "AllRemoteKevraMetaOIDs", PropertyValue(std::move(oids)) } }) } });
}

// Prepares and registers an operation but does not put it on the queue; the caller does that
// afterwards. Callers hold m_lock, which keeps the live check and the registration in one step.
void QVSyncManager::enqueue(const std::shared_ptr<QVSyncOperation>& operation, Registry& registry, const std::string& localID,
    QueuePriority priority, Completion completion)
{
    operation->setDelegate(std::static_pointer_cast<QVSyncOperationDelegate>(shared_from_this()));
    operation->setQueuePriority(priority);
    operation->setCompletionBlock(std::move(completion));
    // Replaces an entry that a cancelled predecessor may still have under this local ID. Late
    // reports of the old operation no longer match the new entry and cannot disturb it.
    registry[localID] = Entry { platform::reactive::ReplaySubject<unsigned>::create(1), platform::reactive::ReplaySubject<float>::create(1),
        operation };
    // An operation cancelled before it starts reports no state: its finish ends its entry,
    // so no signal handed out for it waits for ever.
    std::weak_ptr<QVSyncManager> weak = weak_from_this();
    std::weak_ptr<QVSyncOperation> weakOperation = operation;
    auto kind = operation->kind();
    // Manager and operation are held weakly, since the operation owns this observer and a strong
    // reference to itself would keep it from being freed.
    operation->addObserver([weak, weakOperation, kind, localID](const std::string& key) {
        auto self = weak.lock();
        auto finished = weakOperation.lock();
        // The others report their terminal state themselves.
        if (key != "isFinished" || !self || !finished || !finished->isFinished() || !finished->isCancelled())
            return;
        std::lock_guard guard(self->m_lock);
        self->endEntry(self->registryForKind(kind), localID, *finished);
    });
}

// Ends an entry if it still belongs to the given operation, and otherwise does nothing. Being
// called twice for one operation, by its state report and by its finish, is therefore harmless.
// Callers hold m_lock.
void QVSyncManager::endEntry(Registry& registry, const std::string& localID, const QVSyncOperation& operation)
{
    auto found = registry.find(localID);
    if (found == registry.end() || found->second.operation.lock().get() != &operation)
        return;
    // The entry is copied out before it is erased, so the subjects survive, and a subscriber that
    // reacts to completion by looking the kevra up again no longer finds it.
    auto entry = found->second;
    registry.erase(found);
    entry.state->sendCompleted();
    entry.progress->sendCompleted();
    // A transfer parses and builds whole documents and listings, and frees them as it ends.
    platform::dispatch::returnFreedMemorySoon();
}

Signal<float> QVSyncManager::downloadKevra(const KevraPtr& kevra)
{
    // Low is the priority that an expedited download may push aside; see downloadKevraExpedited.
    return downloadKevraWithPriorityCompletion(kevra, QueuePriority::Low, nullptr);
}

// Starts a download or joins the one already live. An empty signal means none was started: nobody
// is signed in, an upload is live, the library already has the kevra, or its remote meta is
// unknown. In those cases, and when joining, the completion is neither kept nor called, so a
// caller that relies on it has to check for a live download itself.
Signal<float> QVSyncManager::downloadKevraWithPriorityCompletion(const KevraPtr& kevra, QueuePriority priority, Completion completion)
{
    KEVRA_ASSERT(kevra && kevra->descriptor() && kevra->descriptor()->oid(), "descriptor.oid");
    auto descriptor = *kevra->descriptor();
    auto localID = localIDOf(kevra);
    if (!m_loginManager->userAccount().value())
        return Signal<float>::empty();
    std::lock_guard guard(m_lock);
    if (uploadOperationForLocalID(localID)) {
        logWarning("download issued for " + localID + " when another operation was already taking place");
        return Signal<float>::empty();
    }
    // The live download keeps its own priority and completion; the caller shares its progress.
    if (downloadOperationForLocalID(localID))
        return downloadProgressSignalForLocalID(localID);
    // The caller's kevra may be a copy from before an earlier download of it ended: one the
    // library has stored since is not fetched again, into a second folder of its own.
    if (kevra->localState() == QVKevraLocalStateNotStored)
        if (auto current = m_kevraManager->kevraForLocalID(localID); current && current->localState() == QVKevraLocalStateStored)
            return Signal<float>::empty();
    auto meta = m_kevraManager->remoteKevraMetaForOID(*descriptor.oid());
    if (!meta) {
        logMissingRemoteKevra("Download issued for non existent remote kevra with oid " + *descriptor.oid(), descriptor);
        return Signal<float>::empty();
    }
    auto operation = m_downloadFactory->downloadOperationForKevraDescriptorRemoteKevraMeta(descriptor, *meta);
    // Entry, scheduled state and hook all come before addOperation. The queue may start the
    // operation at once, and a report that finds no entry would be logged as stray.
    enqueue(operation, m_downloadRegistry, localID, priority, std::move(completion));
    m_kevraManager->setSyncStateForKevraWithLocalID(QVKevraSyncStateScheduled, localID);
    // The hook is told why the download was queued: 1 for any priority other than High, 2 for High
    // on a kevra whose passed copy is in conflict, and 0 for High otherwise.
    unsigned trigger = 1;
    if (priority == QueuePriority::High)
        trigger = kevra->onlineState() == kQVKevraOnlineStateConflict ? 2 : 0;
    didEnqueueDownloadForLocalIDTrigger(localID, trigger);
    m_queue->addOperation(operation);
    return downloadProgressSignalForLocalID(localID);
}

bool QVSyncManager::hasUnfinishedCreateForKevra(const KevraPtr& kevra) const
{
    auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
    // A kevra that has an oid exists on the server, so no create can be unfinished for it. Without
    // a storage ID or local ID there is nothing to look up, and the answer is false as well.
    if (!descriptor || descriptor->oid() || !descriptor->storageID() || !descriptor->localID())
        return false;
    return m_kevraStorageUtils->unfinishedCreateForStorageIDLocalID(*descriptor->storageID(), *descriptor->localID()).has_value();
}

Signal<float> QVSyncManager::uploadKevra(const KevraPtr& kevra)
{
    // Uploads run at VeryHigh by default, while ordinary downloads run at Low.
    return uploadKevraForcedWithPriorityCompletion(kevra, false, QueuePriority::VeryHigh, nullptr);
}

// Starts an upload or joins the live one, and mirrors the download: a live transfer of the other
// kind refuses the request with an empty signal. The completion is dropped whenever no new
// operation is made.
Signal<float> QVSyncManager::uploadKevraForcedWithPriorityCompletion(const KevraPtr& kevra, bool forced, QueuePriority priority,
    Completion completion)
{
    auto localID = localIDOf(kevra);
    auto descriptor = *kevra->descriptor();
    if (!m_loginManager->userAccount().value())
        return Signal<float>::empty();
    // The caller's kevra may be a copy from before the library changed it (a card shown before
    // a first upload gave it its server id, or before its version and checksum moved on): the
    // upload sends the kevra as the library holds it now. A forced upload of a kept-both copy
    // is made by its caller, and keeps the title and owner it was given.
    if (!forced)
        if (auto current = m_kevraManager->kevraForLocalID(localID); current && current->descriptor())
            descriptor = *current->descriptor();
    std::lock_guard guard(m_lock);
    if (downloadOperationForLocalID(localID)) {
        logWarning("upload issued for " + localID + " when another operation was already taking place");
        return Signal<float>::empty();
    }
    if (uploadOperationForLocalID(localID))
        return uploadProgressSignalForLocalID(localID);
    // Stays empty for a kevra without an oid, which is a first upload and has nothing on the
    // server to compare with. A kevra that has an oid must also have a known remote meta, or the
    // upload is not started.
    std::optional<QVRemoteKevraMeta> meta;
    if (descriptor.oid()) {
        meta = m_kevraManager->remoteKevraMetaForOID(*descriptor.oid());
        if (!meta) {
            logMissingRemoteKevra("upload issued for non existent remote kevra with oid " + *descriptor.oid(), descriptor);
            return Signal<float>::empty();
        }
    }
    auto operation = m_uploadFactory->uploadOperationForKevraDescriptorRemoteKevraMetaForced(descriptor, meta, forced);
    enqueue(operation, m_uploadRegistry, localID, priority, std::move(completion));
    m_kevraManager->setSyncStateForKevraWithLocalID(QVKevraSyncStateScheduled, localID);
    // The event delegate is held weakly, so the upload goes ahead without notice when it is gone.
    if (auto events = m_eventDelegate.lock())
        events->didEnqueueUploadForKevraWithDescriptorTrigger(descriptor, forced ? kQVSyncManagerUploadTriggerForced : kQVSyncManagerUploadTriggerNormal);
    m_queue->addOperation(operation);
    return uploadProgressSignalForLocalID(localID);
}

// Brings one download to the front: the queue is paused and narrowed, the download is raised to
// High or newly queued, running Low downloads of other kevras are cancelled to come back later,
// and the queue is resumed. A download that is already High is simply joined, so the width is not
// changed twice for it.
Signal<float> QVSyncManager::downloadKevraExpedited(const KevraPtr& kevra)
{
    KEVRA_ASSERT(kevra && kevra->descriptor() && kevra->descriptor()->localID(), "aKevra.descriptor.localID");
    auto localID = *kevra->descriptor()->localID();
    if (auto live = downloadOperationForLocalID(localID); live && live->queuePriority() == QueuePriority::High)
        return downloadProgressSignalForLocalID(localID);

    std::lock_guard guard(m_lock);
    // Suspended while widths and priorities change, so that the queue does not start some other
    // operation halfway through.
    m_queue->setSuspended(true);
    auto operations = m_queue->operations();
    bool anyHigh = std::any_of(operations.begin(), operations.end(), [](auto& op) { return op->queuePriority() == QueuePriority::High; });
    // The first expedited download gets the queue to itself at width 1. If another High one is
    // still queued, the width grows by one so the two run side by side. Each of these steps is
    // paired with one call to restore.
    setWorkerCount(anyHigh ? workerCount() + 1 : 1);

    std::weak_ptr<QVSyncManager> weak = weak_from_this();
    auto restore = [weak] {
        if (auto self = weak.lock())
            self->restoreWidthAfterExpeditedDownload();
    };
    if (auto live = downloadOperationForLocalID(localID)) {
        willChangeDownloadPriorityForLocalID(localID);
        live->setQueuePriority(QueuePriority::High);
        // An earlier caller's completion still runs, after the width is given back.
        auto earlier = live->completionBlock();
        // The completion block is replaced, not added to, so the earlier one has to be called from
        // the new one.
        live->setCompletionBlock([restore, earlier] {
            restore();
            if (earlier)
                earlier();
        });
    } else {
        downloadKevraWithPriorityCompletion(kevra, QueuePriority::High, restore);
        // The request may have been refused, for instance because an upload is live. The
        // completion will then not run, so the width is given back here; otherwise the queue would
        // stay narrowed.
        if (!downloadOperationForLocalID(localID))
            restore();
    }

    // Goes through the snapshot taken before the new download was queued. Waiting downloads are
    // left alone, because they hold no worker, and so are uploads and downloads of any priority
    // but Low.
    for (const auto& queued : operations) {
        auto operation = std::dynamic_pointer_cast<QVSyncOperation>(queued);
        if (!operation || operation->kind() != kQVSyncOperationKindDownload || operation->descriptor().localID() == localID
            || !operation->isExecuting() || operation->isCancelled() || operation->queuePriority() != QueuePriority::Low)
            continue;
        auto other = operation->descriptor().localID();
        auto pushed = other ? m_kevraManager->kevraForLocalID(*other) : nullptr;
        // Set before cancel, so that the block is in place when the operation ends. It queues the
        // kevra afresh, which works because a cancelled operation no longer counts as live. Normal
        // instead of Low means a later expedited download does not push the same kevra aside
        // again.
        operation->setCompletionBlock([weak, pushed] {
            auto self = weak.lock();
            if (self && pushed)
                self->downloadKevraWithPriorityCompletion(pushed, QueuePriority::Normal, nullptr);
        });
        operation->cancel();
    }
    m_queue->setSuspended(false);
    return downloadProgressSignalForLocalID(localID);
}

// --- cancellation

void QVSyncManager::cancelDownloadForLocalID(const std::string& localID)
{
    // The lock is held from lookup to cancel, so a newer download cannot take this one's place in
    // between. With no live download nothing happens.
    std::lock_guard guard(m_lock);
    if (auto operation = downloadOperationForLocalID(localID))
        operation->cancel();
}

void QVSyncManager::cancelUploadForLocalID(const std::string& localID)
{
    // Works as for downloads; a live download of the same kevra is left running.
    std::lock_guard guard(m_lock);
    if (auto operation = uploadOperationForLocalID(localID))
        operation->cancel();
}

void QVSyncManager::cancelAll(QVSyncOperationKind kind)
{
    std::lock_guard guard(m_lock);
    // With the queue running, each cancelled operation would free a worker, and a waiting one
    // could start just before its own turn to be cancelled. Operations of the other kind are not
    // cancelled and carry on once the queue resumes.
    m_queue->setSuspended(true);
    for (const auto& queued : m_queue->operations()) {
        auto operation = std::dynamic_pointer_cast<QVSyncOperation>(queued);
        if (operation && operation->kind() == kind)
            operation->cancel();
    }
    m_queue->setSuspended(false);
}

void QVSyncManager::cancelAllDownloads()
{
    cancelAll(kQVSyncOperationKindDownload);
}

void QVSyncManager::cancelAllUploads()
{
    cancelAll(kQVSyncOperationKindUpload);
}

// Tells whether another operation that is not cancelled is queued for the same kevra. Either kind
// counts, so an upload can be the successor of a cancelled download.
bool QVSyncManager::hasSuccessorOfCancelledOperation(QVSyncOperation& cancelled)
{
    std::lock_guard guard(m_lock);
    auto localID = cancelled.descriptor().localID();
    for (const auto& queued : m_queue->operations()) {
        auto operation = std::dynamic_pointer_cast<QVSyncOperation>(queued);
        if (operation && operation.get() != &cancelled && !operation->isCancelled() && operation->descriptor().localID() == localID)
            return true;
    }
    return false;
}

// --- reports

void QVSyncManager::syncOperationDidUpdateState(QVSyncOperation& operation, unsigned state)
{
    // Noted under the lock and logged after its release, so building and writing the log entry
    // does not hold up other requests.
    bool stray = false;
    {
        std::lock_guard guard(m_lock);
        auto& registry = registryForKind(operation.kind());
        auto localID = operation.descriptor().localID().value_or(std::string());
        auto found = registry.find(localID);
        // Only the operation the entry was made for speaks through it.
        if (found == registry.end() || found->second.operation.lock().get() != &operation) {
            stray = true;
        } else {
            // The terminal state is sent before the entry ends, so subscribers receive it as the
            // last value and then the completion.
            found->second.state->sendNext(state);
            if (QVSyncOperationStateIsTerminal(state))
                endEntry(registry, localID, operation);
        }
    }
    if (stray)
        logStray("Stray state update for nonregistered sync job", operation);
}

void QVSyncManager::syncOperationDidUpdateProgress(QVSyncOperation& operation, float progress)
{
    bool stray = false;
    {
        std::lock_guard guard(m_lock);
        auto& registry = registryForKind(operation.kind());
        auto found = registry.find(operation.descriptor().localID().value_or(std::string()));
        // Progress that arrives after the entry ended, or after a newer operation took over the
        // local ID, is not shown to subscribers of the current one.
        if (found == registry.end() || found->second.operation.lock().get() != &operation)
            stray = true;
        else
            found->second.progress->sendNext(progress);
    }
    if (stray)
        logStray("Stray progress update for nonregistered sync job", operation);
}

std::shared_ptr<QVUploadLogDelegate> QVSyncManager::logDelegateForUploadFactory(QVUploadOperationFactory&)
{
    std::lock_guard guard(m_lock);
    // Gives null once the delegate is gone, as it is held weakly.
    return m_uploadLogDelegate.lock();
}

// --- conflicts

void QVSyncManager::observeKevraWithLocalIDWithOnlineStateCompletion(const std::string& localID, unsigned onlineState, KevraHandler completion)
{
    // Waits in two steps: first until the library's list shows the new online state, then until it
    // shows the kevra as synced. The first step makes sure that a synced state seen later was
    // reached after this mark. Both subscriptions end after one match.
    m_kevraManager->setOnlineStateForKevraWithLocalID(onlineState, localID);
    std::weak_ptr<QVSyncManager> weak = weak_from_this();
    m_kevraManager->kevras()
        .filter([localID, onlineState](const std::vector<KevraPtr>& kevras) {
            return std::any_of(kevras.begin(), kevras.end(), [&](const KevraPtr& k) {
                return k && k->descriptor() && k->descriptor()->localID() == localID && k->onlineState() == onlineState;
            });
        })
        .take(1)
        .subscribe([weak, localID, completion](const std::vector<KevraPtr>&) {
            if (auto self = weak.lock())
                self->waitForKevraWithLocalIDToGetSyncedWithCompletion(localID, completion);
        });
}

void QVSyncManager::waitForKevraWithLocalIDToGetSyncedWithCompletion(const std::string& localID, KevraHandler completion)
{
    // Used twice on the same list, first as the filter and then to pick the kevra, so the
    // completion receives the kevra as the library holds it and not null.
    auto synced = [localID](const std::vector<KevraPtr>& kevras) -> KevraPtr {
        for (const auto& k : kevras)
            if (k && k->descriptor() && k->descriptor()->localID() == localID && k->onlineState() == QVKevraOnlineStateSynced)
                return k;
        return nullptr;
    };
    m_kevraManager->kevras()
        .filter([synced](const std::vector<KevraPtr>& kevras) { return synced(kevras) != nullptr; })
        .take(1)
        .subscribe([synced, completion](const std::vector<KevraPtr>& kevras) {
            if (completion)
                completion(synced(kevras));
        });
}

// Ends a resolution once: with the resolved kevra, or with why it cannot end. Whatever comes
// after the first outcome is not heard.
struct QVSyncManager::Resolution {
    // Either handler may be empty; the resolution still counts as ended when its outcome arrives.
    KevraHandler succeeded;
    FailureHandler failed;
    // Atomic because success comes from the library's list and failure from an operation's state,
    // which may arrive on different threads. exchange returns the old value, so just one caller
    // sees false and goes on.
    std::atomic<bool> ended { false };

    void succeed(const KevraPtr& kevra)
    {
        // exchange has to stand first in the condition: with the handler tested first, a success
        // without a handler would not mark the end, and a later failure would still be reported.
        if (!ended.exchange(true) && succeeded)
            succeeded(kevra);
    }
    void fail(const Error& error)
    {
        if (!ended.exchange(true) && failed)
            failed(error);
    }
};

namespace {

const char* const kResolutionErrorDomain = "QVSyncManagerErrorDomain";

// The codes tell where a resolution stopped: -1 no transfer started, -2 the transfer ended without
// finishing and gave no error, -3 no copy could be made, -4 unknown strategy, -5 the copy's
// descriptor could not be built.
Error resolutionError(long code, const std::string& reason)
{
    return Error(kResolutionErrorDomain, code,
        platform::base::ErrorUserInfo { { platform::base::kLocalizedDescriptionKey, platform::base::ErrorValue(reason) } });
}

} // namespace

// Covers the failure side of a resolution. A null operation means the request was refused and
// fails the resolution at once, since no state report would ever come.
void QVSyncManager::failResolutionUnlessTransferFinishes(const std::shared_ptr<QVSyncOperation>& operation,
    const std::shared_ptr<Resolution>& resolution, const std::string& transfer)
{
    if (!operation) {
        resolution->fail(resolutionError(-1, "The " + transfer + " of the kevra could not be started."));
        return;
    }
    std::weak_ptr<QVSyncOperation> weakOperation = operation;
    operation->stateSignal().subscribe([resolution, weakOperation, transfer](const unsigned& state) {
        // A finished transfer is not yet success: that is declared when the library shows the
        // kevra as synced. Cancelled and failed transfers are terminal too and end the resolution
        // here.
        if (!QVSyncOperationStateIsTerminal(state) || state == kQVSyncOperationStateFinished)
            return;
        // Held weakly because the subscription hangs on the operation's own signal. If the
        // operation is gone or has no error, the general -2 error is used.
        auto ended = weakOperation.lock();
        auto error = ended ? ended->error() : std::nullopt;
        resolution->fail(error ? *error : resolutionError(-2, "The " + transfer + " of the kevra did not finish."));
    });
}

// Settles a conflict in one of three ways: 2 keeps the local content by a forced upload, 1 takes
// the server's by an expedited download, and 0 keeps both by turning the local content into a new
// kevra. One of the two handlers hears the outcome, once. The kevra must be in conflict when this
// is called.
void QVSyncManager::resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(const KevraPtr& kevra, unsigned strategy,
    const std::optional<std::string>& newTitle, KevraHandler newKevraHandler, FailureHandler failureHandler)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(kevra->onlineState() == kQVKevraOnlineStateConflict, "aKevra.onlineState == kQVKevraOnlineStateConflict");
    auto localID = localIDOf(kevra);
    auto resolution = std::make_shared<Resolution>();
    resolution->succeeded = std::move(newKevraHandler);
    resolution->failed = std::move(failureHandler);
    auto succeed = [resolution](const KevraPtr& resolved) { resolution->succeed(resolved); };
    switch (strategy) {
    case 2:
        // The wait is set up before the upload is requested, so a transfer that ends quickly
        // cannot slip past it.
        observeKevraWithLocalIDWithOnlineStateCompletion(localID, QVKevraOnlineStateLocalChanges, succeed);
        uploadKevraForcedWithPriorityCompletion(kevra, true, QueuePriority::VeryHigh, nullptr);
        // Looked up by local ID because the upload call returns a progress signal and not the
        // operation.
        failResolutionUnlessTransferFinishes(uploadOperationForLocalID(localID), resolution, "upload");
        break;
    case 1:
        observeKevraWithLocalIDWithOnlineStateCompletion(localID, QVKevraOnlineStateOutdated, succeed);
        downloadKevraExpedited(kevra);
        failResolutionUnlessTransferFinishes(downloadOperationForLocalID(localID), resolution, "download");
        break;
    case 0: {
        // Copying reports back later, so the manager is held weakly until then; if it is gone, the
        // resolution fails instead of staying open.
        std::weak_ptr<QVSyncManager> weak = weak_from_this();
        m_kevraManager->duplicateKevraCompletion(
            kevra,
            [weak, kevra, newTitle, resolution](const KevraPtr& duplicate) {
                auto self = weak.lock();
                if (!self || !duplicate || !duplicate->descriptor()) {
                    resolution->fail(resolutionError(-3, "The kevra could not be copied."));
                    return;
                }
                self->resolveByKeepingBoth(kevra, duplicate, newTitle, resolution);
            },
            [resolution](const Error& error) { resolution->fail(error); });
        break;
    }
    default:
        resolution->fail(resolutionError(-4, "There is no conflict resolution " + std::to_string(strategy) + "."));
        break;
    }
}

// Splits the conflict in two: the original kevra goes back to the server's content, and the
// duplicate, which holds the local content, is uploaded as a kevra of its own. The resolution
// follows the duplicate's upload; the outcome of the original's download is not part of it.
void QVSyncManager::resolveByKeepingBoth(const KevraPtr& conflicted, const KevraPtr& duplicate, const std::optional<std::string>& newTitle,
    const std::shared_ptr<Resolution>& resolution)
{
    auto conflictedDescriptor = *conflicted->descriptor();
    auto duplicateDescriptor = *duplicate->descriptor();
    auto conflictedID = *conflictedDescriptor.localID();
    auto duplicateID = *duplicateDescriptor.localID();

    // The previews stored for the original go, because its content is about to be replaced by the
    // server's.
    if (conflictedDescriptor.storageID()) {
        auto previews = m_kevraStorageUtils->previewStorageUtilsWithStorageID(*conflictedDescriptor.storageID());
        for (auto type : QVPreviewStorageUtils::previewTypes())
            previews->removePreviewForType(type);
    }
    if (duplicateDescriptor.storageID()) {
        // Marks the duplicate as having local changes, tied to its content hash, or to null when
        // it has none.
        auto contentHash = duplicateDescriptor.contentHash() ? PropertyValue(*duplicateDescriptor.contentHash()) : PropertyValue(nullptr);
        if (auto state = QVCoeditSessionState::modelWithDictionary({ { "hasLocalChanges", PropertyValue(true) }, { "contentHash", contentHash } }))
            (void)m_kevraStorageUtils->coeditStateStorageUtilsWithStorageID(*duplicateDescriptor.storageID())->persistSessionState(*state);
    }

    // The conflicted kevra gives way and takes the server's copy again.
    auto lastSynced = conflictedDescriptor.lastSyncedChecksum();
    // Version 0 and the last synced checksum take away the marks of the local edit, so the kevra
    // counts as behind the server and not as changed. Without a last synced checksum the field is
    // set to null.
    auto givenWay = conflictedDescriptor.modelByUpdatingPropertiesWithDictionary(
        { { "currentVersion", PropertyValue(0) }, { "checksum", lastSynced ? PropertyValue(*lastSynced) : PropertyValue(nullptr) } });
    // If the descriptor cannot be built, the original is left as it is and the copy is still made
    // and uploaded.
    if (givenWay) {
        m_kevraManager->setDescriptorForKevraWithLocalID(*givenWay, conflictedID);
        m_kevraManager->setOnlineStateForKevraWithLocalID(QVKevraOnlineStateOutdated, conflictedID);
        // A copy is changed so that the caller's kevra keeps its descriptor. The download takes
        // its descriptor from the kevra it is given, so the updated one has to be set here as well
        // as in the library.
        auto refreshed = conflicted->copy();
        refreshed->setDescriptor(*givenWay);
        downloadKevraExpedited(refreshed);
    }

    // The duplicate becomes a new kevra of the signed-in user.
    auto account = m_loginManager->userAccount().value();
    // The title falls back to the duplicate's own, then to an empty string. Owner names that the
    // account lacks are set to null, which clears the previous owner's, while privacy is taken
    // over from the original.
    PropertyDictionary fields { { "title", PropertyValue(newTitle ? *newTitle : duplicateDescriptor.title().value_or(std::string())) },
        { "ownerUserID", PropertyValue(account ? account->userID() : duplicateDescriptor.ownerUserID()) },
        { "ownerFirstName", account && account->firstName() ? PropertyValue(*account->firstName()) : PropertyValue(nullptr) },
        { "ownerLastName", account && account->lastName() ? PropertyValue(*account->lastName()) : PropertyValue(nullptr) },
        { "privacy", PropertyValue(static_cast<std::int64_t>(conflictedDescriptor.privacy())) }, { "checksum", PropertyValue("UNKNOWN") } };
    // The names of the changed fields limit the library's update to these, so that other fields of
    // the stored descriptor keep their values.
    std::vector<std::string> names;
    for (const auto& [name, value] : fields)
        names.push_back(name);
    auto newKevra = duplicateDescriptor.modelByUpdatingPropertiesWithDictionary(fields);
    if (!newKevra) {
        resolution->fail(resolutionError(-5, "The copy of the kevra could not be described."));
        return;
    }
    m_kevraManager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(names, *newKevra, duplicateID);
    // The upload is forced, and a forced upload sends the descriptor it is handed without asking
    // the library. The kevra built here therefore has to carry the new title and owner itself.
    auto upload = QVKevra::create();
    upload->setDescriptor(*newKevra);
    upload->setLocalState(duplicate->localState());
    upload->setSyncState(duplicate->syncState());
    uploadKevraForcedWithPriorityCompletion(upload, true, QueuePriority::VeryHigh, nullptr);
    failResolutionUnlessTransferFinishes(uploadOperationForLocalID(duplicateID), resolution, "upload");
    waitForKevraWithLocalIDToGetSyncedWithCompletion(duplicateID, [resolution](const KevraPtr& resolved) { resolution->succeed(resolved); });
}

// --- hook points

#define QV_SYNC_HOOK(selector, ...) platform::base::HookScope scope(hookPoint(selector), { __VA_ARGS__ })

// A hook method consists of its hook scope alone: it opens the named hook point with the arguments
// and closes it on return. The scope is a local variable with a fixed name, so the macro fits once
// in a block, and code added after it would run inside the scope.
void QVSyncManager::willChangeDownloadPriorityForLocalID(const std::string& localID) { QV_SYNC_HOOK("willChangeDownloadPriorityForLocalID", localID); }
void QVSyncManager::didEnqueueDownloadForLocalIDTrigger(const std::string& localID, unsigned trigger)
{
    QV_SYNC_HOOK("didEnqueueDownloadForLocalIDTrigger", localID, trigger);
}
void QVSyncManager::didStartDownloadProcessForKevraWithLocalID(const std::string& localID) { QV_SYNC_HOOK("didStartDownloadProcessForKevraWithLocalID", localID); }
void QVSyncManager::didFinishDownloadProcessForKevraWithLocalID(const std::string& localID) { QV_SYNC_HOOK("didFinishDownloadProcessForKevraWithLocalID", localID); }
void QVSyncManager::didFailDownloadProcessForKevraWithLocalIDWithError(const std::string& localID, const Error& error)
{
    // The error is passed as the second hook argument, after the local ID.
    QV_SYNC_HOOK("didFailDownloadProcessForKevraWithLocalIDWithError", localID, error);
}
void QVSyncManager::didCancelDownloadProcessForKevraWithLocalID(const std::string& localID) { QV_SYNC_HOOK("didCancelDownloadProcessForKevraWithLocalID", localID); }
void QVSyncManager::didStartDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID)
{
    // The stage comes before the local ID in the arguments, in the order of the parameters. Hooks
    // on the stage methods therefore find the local ID second, unlike hooks on the process
    // methods.
    QV_SYNC_HOOK("didStartDownloadStageForKevraWithLocalID", stage, localID);
}
void QVSyncManager::didFinishDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID)
{
    QV_SYNC_HOOK("didFinishDownloadStageForKevraWithLocalID", stage, localID);
}
void QVSyncManager::didFailDownloadStageForKevraWithLocalIDWithError(std::int64_t stage, const std::string& localID, const Error& error)
{
    // The one stage hook with three arguments: stage, local ID, then error.
    QV_SYNC_HOOK("didFailDownloadStageForKevraWithLocalIDWithError", stage, localID, error);
}
void QVSyncManager::didCancelDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID)
{
    QV_SYNC_HOOK("didCancelDownloadStageForKevraWithLocalID", stage, localID);
}
void QVSyncManager::willRetryDownloadStageForKevraWithLocalID(std::int64_t stage, const std::string& localID)
{
    QV_SYNC_HOOK("willRetryDownloadStageForKevraWithLocalID", stage, localID);
}
void QVSyncManager::didStartExecutionOfDownloadWithLocalID(const std::string& localID) { QV_SYNC_HOOK("didStartExecutionOfDownloadWithLocalID", localID); }
void QVSyncManager::didStartMediaDownloadForLocalID(const std::string& localID) { QV_SYNC_HOOK("didStartMediaDownloadForLocalID", localID); }
void QVSyncManager::didFinishMediaDownloadForLocalID(const std::string& localID) { QV_SYNC_HOOK("didFinishMediaDownloadForLocalID", localID); }
void QVSyncManager::didFailMediaDownloadForLocalIDWithError(const std::string& localID, const Error& error)
{
    // Takes its arguments in the same order as the process failure hook, with the local ID first.
    QV_SYNC_HOOK("didFailMediaDownloadForLocalIDWithError", localID, error);
}
