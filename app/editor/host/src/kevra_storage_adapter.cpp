/*
 * Prepares a kevra's document for opening, reports progress on the way and removes it, for kevras
 * kept by a manager and for guest ones fetched by a downloader. The persisted adapter compares the
 * record with the disk, then completes at once, uploads, or takes the download path. The guest
 * adapter goes by the downloader's record and keeps, under a lock, a map from the caller's local
 * id to the id of the download that replaced it. Preparation is a float signal in both: values are
 * progress, completion ends the work, and errors carry the stage that failed.
 */
#include <app/editor/host/kevra_storage_adapter.h>

#include <app/library/xml_storage_utils.h>

#include <platform/base/assert.h>

using platform::reactive::CompositeDisposable;
using platform::reactive::Disposable;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;
using KevraPtr = QVKevraStorageAdapter::KevraPtr;

namespace {

// The stage travels as a 64-bit integer in the error's details, so a receiver can tell a failed
// upload from a failed download although both use the same code.
Error prepareError(QVKevraStorageAdapterError code, QVKevraPrepareStage stage)
{
    return Error(kQVKevraStorageAdapterErrorDomain, code, { { kQVKevraStorageAdapterErrorKeyPrepareStage, std::int64_t(stage) } });
}

// Returns a reference into the caller's optional, so held has to stay alive and unchanged for as
// long as the reference is used.
const QVKevraDescriptor& descriptorOf(const KevraPtr& kevra, std::optional<QVKevraDescriptor>& held)
{
    KEVRA_ASSERT(kevra, "aKevra");
    held = kevra->descriptor();
    KEVRA_ASSERT(held, "a kevra without descriptor");
    return *held;
}

// Requires a kevra with a descriptor and a non-empty local id, and asserts each of these. The id
// is returned by value because the optional that holds the descriptor ends with this call.
std::string localIDOf(const KevraPtr& kevra)
{
    std::optional<QVKevraDescriptor> held;
    const auto& descriptor = descriptorOf(kevra, held);
    KEVRA_ASSERT(descriptor.localID() && !descriptor.localID()->empty(), "a kevra without local id");
    return *descriptor.localID();
}

} // namespace

// --- persisted

QVPersistedKevraStorageAdapter::QVPersistedKevraStorageAdapter(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVSyncManager> syncManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVUploadGuard> uploadGuard)
    : m_kevraManager(std::move(kevraManager))
    , m_syncManager(std::move(syncManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_uploadGuard(std::move(uploadGuard))
{
    KEVRA_ASSERT(m_kevraManager, "aKevraManager");
    KEVRA_ASSERT(m_syncManager, "aSyncManager");
    KEVRA_ASSERT(m_kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(m_uploadGuard, "anUploadGuard");
}

KevraPtr QVPersistedKevraStorageAdapter::kevraForLocalID(const std::string& localID)
{
    return m_kevraManager->kevraForLocalID(localID);
}

// Looks for the XML file itself, so a storage folder without it does not count as a document. A
// null kevra, or one without descriptor or storage id, gives false instead of an assertion.
bool QVPersistedKevraStorageAdapter::documentExistsForKevra(const KevraPtr& kevra) const
{
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->storageID())
        return false;
    auto folder = m_kevraStorageUtils->documentFolderURLForStorageID(*kevra->descriptor()->storageID());
    QVXMLStorageUtils xml(folder, m_kevraStorageUtils->fileManager());
    return m_kevraStorageUtils->fileManager()->qv_fileExistsAtURL(xml.xmlURL());
}

// The disk decides first. With no file, the download path follows whatever the record says. With a
// file and an eligible kevra, the guard chooses between an upload and nothing at all. A file whose
// kevra is not eligible still goes down the download path, which need not request anything.
Signal<float> QVPersistedKevraStorageAdapter::prepareDocumentForKevra(const KevraPtr& kevra)
{
    auto localID = localIDOf(kevra);
    bool exists = documentExistsForKevra(kevra);
    if (!exists && kevra->localState() == QVKevraLocalStateStored) {
        // The record claims a local copy the disk does not hold.
        m_kevraManager->setLocalStateForKevraWithLocalID(QVKevraLocalStateNotStored, localID);
        // With no file on disk, the download path requests a fetch for any kevra that has an oid,
        // whatever its local state reads. It therefore does not depend on this object showing the
        // state just set.
        return prepareDownloadDocumentForKevra(kevra);
    }
    if (exists && m_uploadGuard->eligibleForBrioUpload(kevra)) {
        if (m_uploadGuard->needsBrioUpload(kevra))
            return prepareUploadDocumentForKevra(kevra);
        // Completes without sending a value: the file is there and there is nothing to send to the
        // server.
        return Signal<float>::empty();
    }
    return prepareDownloadDocumentForKevra(kevra);
}

// Joins two waits: first the sync manager's progress, then a state that is stored and whose file
// is really on disk. The second wait is needed because the end of a sync operation says nothing by
// itself about the file.
Signal<float> QVPersistedKevraStorageAdapter::prepareDownloadDocumentForKevra(const KevraPtr& kevra)
{
    auto localID = localIDOf(kevra);
    bool exists = documentExistsForKevra(kevra);
    bool hasOID = kevra->descriptor()->oid().has_value();
    if (!exists && !hasOID) {
        // Nothing could ever bring content to a kevra the server does not know.
        return Signal<float>::error(prepareError(QVKevraStorageAdapterErrorFailed, QVKevraPrepareStageDownload));
    }
    // A file on disk is not enough to skip the fetch: if the record says not stored, it is
    // downloaded again. A stored kevra with its file, or one with a file but no oid, passes by
    // without a request and is merely followed.
    if ((!exists || kevra->localState() == QVKevraLocalStateNotStored) && hasOID)
        m_syncManager->downloadKevraExpedited(kevra);
    auto progress = progressSignalWithStateSignalForKevraStage(m_syncManager->syncStateSignalForLocalID(localID), kevra, QVKevraPrepareStageDownload);

    // The closure takes its own share of the utils instead of the adapter, so the signal can still
    // check the disk after the adapter is gone.
    auto utils = m_kevraStorageUtils;
    auto contentExists = [utils](const KevraPtr& state) {
        if (!state->descriptor() || !state->descriptor()->storageID())
            return false;
        QVXMLStorageUtils xml(utils->documentFolderURLForStorageID(*state->descriptor()->storageID()), utils->fileManager());
        return utils->fileManager()->qv_fileExistsAtURL(xml.xmlURL());
    };
    auto states = getStateUpdatesForKevra(kevra);
    // Deferring gives each subscription its own started flag. With one shared flag, a second
    // subscriber would begin past the first step because of what an earlier one had seen.
    auto ready = Signal<float>::defer([states, contentExists] {
        // First a state that is stored or transferring, then the first stored one with content.
        auto started = std::make_shared<bool>(false);
        // The first state to pass ends the signal. Its value is dropped by ignoreValues, so the
        // final map just changes the type to float and its 0.0f is not sent.
        return states
            .filter([started, contentExists](const KevraPtr& state) {
                if (!state)
                    return false;
                // The flag latches. For example, an idle state that is not stored is skipped, one
                // in progress with a storage id sets the flag but is not yet stored, and a later
                // stored one with its file passes. A kevra that is already stored with content
                // meets both steps on its first state.
                if (!*started) {
                    bool hasStorage = state->descriptor() && state->descriptor()->storageID();
                    *started = hasStorage && (state->localState() == QVKevraLocalStateStored || state->syncState() == QVKevraSyncStateInProgress);
                    if (!*started)
                        return false;
                }
                return state->localState() == QVKevraLocalStateStored && contentExists(state);
            })
            .take(1)
            .ignoreValues()
            .map([](const KevraPtr&) { return 0.0f; });
    });
    // The wait for the file is subscribed once the progress completes. An error in the progress
    // ends the whole signal, and the wait never begins.
    return progress.concat(ready);
}

// Unlike a download, this has no second wait: the content is already on disk, so the sync states
// alone decide how it ends.
Signal<float> QVPersistedKevraStorageAdapter::prepareUploadDocumentForKevra(const KevraPtr& kevra)
{
    m_syncManager->uploadKevra(kevra);
    return progressSignalWithStateSignalForKevraStage(m_syncManager->syncStateSignalForLocalID(localIDOf(kevra)), kevra, QVKevraPrepareStageUpload);
}

// Turns each sync state into a signal of its own and follows the newest one, so a state change
// drops the progress of the previous state. Cancelled keeps its own error code, while failed and
// aborted share one.
Signal<float> QVPersistedKevraStorageAdapter::progressSignalWithStateSignalForKevraStage(Signal<unsigned> states, const KevraPtr& kevra,
    QVKevraPrepareStage stage)
{
    auto localID = localIDOf(kevra);
    std::weak_ptr<QVSyncManager> weakSync = m_syncManager;
    return states
        .map([weakSync, localID, stage](unsigned state) -> Signal<float> {
            switch (state) {
            case kQVSyncOperationStateFinished:
                // Finished adds no progress value of its own, so a receiver must not count on
                // seeing a last 1.0.
                return Signal<float>::empty();
            case kQVSyncOperationStateCancelled:
                return Signal<float>::error(prepareError(QVKevraStorageAdapterErrorCancelled, stage));
            case kQVSyncOperationStateFailed:
            case kQVSyncOperationStateAborted:
                return Signal<float>::error(prepareError(QVKevraStorageAdapterErrorFailed, stage));
            default: {
                // The weak pointer keeps this mapping from extending the sync manager's life. If
                // the manager is gone, the state contributes an empty signal, not an error.
                auto sync = weakSync.lock();
                if (!sync)
                    return Signal<float>::empty();
                return stage == QVKevraPrepareStageDownload ? sync->downloadProgressSignalForLocalID(localID)
                                                            : sync->uploadProgressSignalForLocalID(localID);
            }
            }
        })
        .switchToLatest();
}

Signal<QVMediaEntityUpdate> QVPersistedKevraStorageAdapter::getMediaEntityUpdatesForKevra(const KevraPtr& kevra)
{
    return m_syncManager->mediaEntityUpdateSignalForLocalID(localIDOf(kevra));
}

// Finds the kevra again by local id in each set the manager publishes, so receivers get the
// current member, not the object passed in. A set without it yields a null pointer, which
// receivers have to handle.
Signal<KevraPtr> QVPersistedKevraStorageAdapter::getStateUpdatesForKevra(const KevraPtr& kevra)
{
    auto localID = localIDOf(kevra);
    return m_kevraManager->kevras().signal().map([localID](const QVKevraSet& kevras) -> KevraPtr {
        for (const auto& member : kevras) {
            // A member without a local id compares unequal here and is passed over.
            if (member && member->descriptor() && member->descriptor()->localID() == localID)
                return member;
        }
        return nullptr;
    });
}

Signal<Unit> QVPersistedKevraStorageAdapter::removeDocumentForKevra(const KevraPtr& kevra)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(kevra->descriptor(), "aKevra.descriptor");
    // Not through the one-at-a-time command: a delete the service is slow to answer would
    // refuse it and leave the unsaved kevra counted but never shown.
    return m_kevraManager->deleteKevraWithDescriptor(*kevra->descriptor(), QVKevraDeleteMethodLocal)
        .map([](const std::monostate&) { return Unit {}; })
        .catchError([](const Error& error) {
            // Callers see one domain and code for a failed removal, with the manager's own error
            // kept under the underlying key.
            return Signal<Unit>::error(Error(kQVKevraStorageAdapterErrorDomain, QVKevraStorageAdapterErrorRemoveFailed,
                { { platform::base::kUnderlyingErrorKey, platform::base::ErrorValue(std::make_shared<const Error>(error)) } }));
        });
}

// --- guest

QVGuestKevraStorageAdapter::QVGuestKevraStorageAdapter(std::shared_ptr<QVGuestKevraDownloader> guestKevraDownloader,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_downloader(std::move(guestKevraDownloader))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    KEVRA_ASSERT(m_downloader, "aGuestKevraDownloader");
    KEVRA_ASSERT(m_kevraStorageUtils, "aKevraStorageUtils");
}

KevraPtr QVGuestKevraStorageAdapter::kevraForLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    return m_downloader->kevraForLocalID(localID);
}

std::optional<std::string> QVGuestKevraStorageAdapter::authKeyForLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    return m_downloader->authKeyForLocalID(localID);
}

// Returns a copy, so the id stays usable after the lock is released and the map changes.
std::optional<std::string> QVGuestKevraStorageAdapter::replacementOf(const std::string& localID) const
{
    std::lock_guard guard(m_lock);
    auto found = m_replacements.find(localID);
    if (found == m_replacements.end())
        return std::nullopt;
    return found->second;
}

// Suppose the caller holds A. The first call starts a download with id B and records A to B. A
// later call with A looks at B: stored completes at once, in progress is followed, anything else
// starts a new download C and records A to C.
Signal<float> QVGuestKevraStorageAdapter::prepareDocumentForKevra(const KevraPtr& kevra)
{
    auto localID = localIDOf(kevra);
    auto current = replacementOf(localID).value_or(localID);
    auto record = m_downloader->kevraForLocalID(current);
    // Only a finished download opens at once: after a failed one there is no content yet.
    if (record && record->localState() == QVKevraLocalStateStored)
        return Signal<float>::empty();
    // The oid is demanded after the stored check, so a finished download opens without one.
    auto oid = kevra->descriptor()->oid();
    KEVRA_ASSERT(oid, "a guest kevra without server id");
    // Joins the running download; starting another here would fetch the same document twice.
    if (record && record->syncState() == QVKevraSyncStateInProgress)
        return followDownloadOfOID(*oid, current);
    auto authKey = m_downloader->authKeyForLocalID(current).value_or("");
    auto started = m_downloader->downloadKevraWithOIDAuthKey(*oid, authKey);
    {
        // The lock covers the map write alone and is not held while the downloader is called.
        std::lock_guard guard(m_lock);
        // Keyed by the caller's id, not by the current one, so a lookup takes one step however
        // many downloads have been started.
        m_replacements[localID] = started;
    }
    return followDownloadOfOID(*oid, started);
}

// Progress and stage are followed by oid, while the record is read by local id, so both must
// belong to the same download. The closure holds the downloader itself and does not need the
// adapter.
Signal<float> QVGuestKevraStorageAdapter::followDownloadOfOID(const std::string& oid, const std::string& localID)
{
    auto downloader = m_downloader;
    return Signal<float>::create([downloader, oid, localID](const SubscriberPtr<float>& subscriber) -> Disposable {
        CompositeDisposable subscriptions;
        subscriptions.add(downloader->downloadProgressSignalForOID(oid).subscribe([subscriber](float progress) { subscriber->sendNext(progress); }));
        // Stages other than finished, cancelled, aborted and failed are passed over, and the wait
        // goes on.
        subscriptions.add(downloader->downloadStageSignalForOID(oid).subscribe([subscriber](std::int64_t stage) {
            if (stage == QVDownloadStageFinished)
                subscriber->sendCompleted();
            else if (stage == kQVSyncStageCancelled)
                subscriber->sendError(prepareError(QVKevraStorageAdapterErrorCancelled, QVKevraPrepareStageDownload));
            else if (stage == kQVSyncStageAborted || stage == kQVSyncStageFailed)
                subscriber->sendError(prepareError(QVKevraStorageAdapterErrorFailed, QVKevraPrepareStageDownload));
        }));
        // The download may have ended before this subscription; its record says how.
        auto record = downloader->kevraForLocalID(localID);
        // Reading the record after subscribing leaves no gap: an earlier end shows in the record,
        // a later one arrives as a stage. The record does not tell a cancelled download from a
        // failed one here, so both are reported as failed, as is a missing record.
        if (record && record->localState() == QVKevraLocalStateStored)
            subscriber->sendCompleted();
        else if (!record || record->syncState() != QVKevraSyncStateInProgress)
            subscriber->sendError(prepareError(QVKevraStorageAdapterErrorFailed, QVKevraPrepareStageDownload));
        return subscriptions;
    });
}

// Sends one state and then stays open, so a subscriber does not take the lack of further changes
// for an end. The replacement's record is preferred, and without one the given kevra is sent, even
// if null.
Signal<KevraPtr> QVGuestKevraStorageAdapter::getStateUpdatesForKevra(const KevraPtr& kevra)
{
    KevraPtr current = kevra;
    if (kevra && kevra->descriptor() && kevra->descriptor()->localID()) {
        if (auto replacement = replacementOf(*kevra->descriptor()->localID())) {
            if (auto record = m_downloader->kevraForLocalID(*replacement))
                current = record;
        }
    }
    return Signal<KevraPtr>::just(current).concat(Signal<KevraPtr>::never());
}

// The removal runs on subscription, not on this call. The adapter must be owned by a shared_ptr,
// because otherwise the weak pointer is empty and nothing is removed. A kevra without a storage id
// completes at once, and its record is left in the downloader.
Signal<Unit> QVGuestKevraStorageAdapter::removeDocumentForKevra(const KevraPtr& kevra)
{
    KEVRA_ASSERT(kevra && kevra->descriptor(), "aKevra");
    if (!kevra->descriptor()->storageID())
        return Signal<Unit>::empty();
    std::weak_ptr<QVGuestKevraStorageAdapter> weakSelf = weak_from_this();
    return Signal<Unit>::create([weakSelf, kevra](const SubscriberPtr<Unit>& subscriber) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // The record goes first, so when deleting the folder fails, the error arrives with the
        // downloader's record already removed.
        self->m_downloader->removeKevra(kevra);
        if (self->m_kevraStorageUtils->deleteDirectoryStructureForStorageID(*kevra->descriptor()->storageID()))
            subscriber->sendCompleted();
        else
            subscriber->sendError(Error(kQVKevraStorageAdapterErrorDomain, QVKevraStorageAdapterErrorRemoveFailed));
    });
}
