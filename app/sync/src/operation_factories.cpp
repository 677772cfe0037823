/*
 * Builds download and upload operations from a fixed set of services. A download operation is
 * created and given its event logger, and a guest download first gets a storage folder. An upload
 * operation is also connected to its surroundings before it is returned: its state, descriptor and
 * remote meta are written to the kevra manager, and its stages are turned into calls on a log
 * delegate. These subscriptions are in place when the caller receives the operation, so it should
 * be started after that.
 */
#include <app/sync/operation_factories.h>

#include <app/library/descriptor_utils.h>

#include <app/foundation/diagnostics/leveled_log.h>

#include <platform/base/assert.h>

#include <vector>

QVQDDownloadOperationFactory::QVQDDownloadOperationFactory(QVDownloadOperationServices services) : m_services(std::move(services))
{
    // The checks read the member because the parameter has already been moved from and its
    // pointers are empty by now.
    KEVRA_ASSERT(m_services.kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(m_services.kevraManager, "aKevraManager");
    KEVRA_ASSERT(m_services.assetService, "aAssetService");
    KEVRA_ASSERT(m_services.thumbnailCache, "aThumbnailCache");
    KEVRA_ASSERT(m_services.fontManager, "aFontManager");
    KEVRA_ASSERT(m_services.syncKevraXMLHandler, "aSyncKevraXMLHandler");
    KEVRA_ASSERT(m_services.xmlDownloader, "aXMLDownloader");
    KEVRA_ASSERT(m_services.xmlParserFactory, "aParserFactory");
    KEVRA_ASSERT(m_services.fileManager, "aFileManager");
    KEVRA_ASSERT(m_services.videoThumbnailURLProvider, "aVideoThumbnailURLProvider");
    KEVRA_ASSERT(m_services.videoThumbnailGenerator, "aVideoThumbnailGenerator");
    KEVRA_ASSERT(m_services.flashVideoMigrator, "aFlashVideoMigrator");
}

// Both kinds of download end here. A known kevra brings its remote meta and no key, while a guest
// kevra brings a key and no meta.
std::shared_ptr<QVDownloadOperation> QVQDDownloadOperationFactory::made(const QVKevraDescriptor& descriptor,
    const std::optional<QVRemoteKevraMeta>& meta, const std::optional<std::string>& authKey)
{
    auto operation = QVDownloadOperation::create(descriptor, meta, authKey, m_services);
    operation->setEventDelegate(m_eventLogger);
    return operation;
}

std::shared_ptr<QVSyncOperation> QVQDDownloadOperationFactory::downloadOperationForKevraDescriptorRemoteKevraMeta(const QVKevraDescriptor& descriptor,
    const QVRemoteKevraMeta& remoteKevraMeta)
{
    return made(descriptor, remoteKevraMeta, std::nullopt);
}

std::shared_ptr<QVSyncOperation> QVQDDownloadOperationFactory::downloadOperationForGuestKevraWithOIDAuthKey(const std::string& oid,
    const std::string& authKey)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    auto descriptor = QVDescriptorUtils::descriptorForGuestKevraWithOID(oid);
    // The descriptor and its storage ID are dereferenced below, so an OID that yields no
    // descriptor has to stop here.
    KEVRA_ASSERT(descriptor, "descriptor");
    // The guest descriptor names a storage folder nobody has made yet; the document is
    // written into it at the end of the download.
    if (auto madeFolder = m_services.kevraStorageUtils->createDirectoryStructureForStorageID(*descriptor->storageID()); !madeFolder)
        LeveledLog::shared()->log(true, QVLogFlagError, QVLogFlagError,
            "Failed to create directory structure for storageID " + *descriptor->storageID() + " with error: " + madeFolder.error().description(),
            __FILE__, "QVQDDownloadOperationFactory");
    // A failure to create the folder has just been logged, and the operation is returned all the
    // same.
    return made(*descriptor, std::nullopt, authKey);
}

// Ownership by a shared_ptr is required, because binding an operation calls shared_from_this().
std::shared_ptr<QVQDUploadOperationFactory> QVQDUploadOperationFactory::create(QVUploadOperationServices services,
    std::shared_ptr<QVSyncKevraManager> kevraManager)
{
    return std::shared_ptr<QVQDUploadOperationFactory>(new QVQDUploadOperationFactory(std::move(services), std::move(kevraManager)));
}

QVQDUploadOperationFactory::QVQDUploadOperationFactory(QVUploadOperationServices services, std::shared_ptr<QVSyncKevraManager> kevraManager)
    : m_services(std::move(services))
    , m_kevraManager(std::move(kevraManager))
{
    KEVRA_ASSERT(m_services.kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(m_kevraManager, "aKevraManager");
    KEVRA_ASSERT(m_services.presentationService, "aPresentationService");
    KEVRA_ASSERT(m_services.syncKevraXMLHandler, "aSyncKevraXMLHandler");
    KEVRA_ASSERT(m_services.xmlUploader, "aXMLUploader");
    KEVRA_ASSERT(m_services.mediaUploader, "aMediaUploader");
    KEVRA_ASSERT(m_services.previewUploader, "aPreviewUploader");
    KEVRA_ASSERT(m_services.xmlParserFactory, "aXMLParserFactory");
    KEVRA_ASSERT(m_services.mediaOnlineAvailability, "aOnlineAvailability");
}

std::shared_ptr<QVSyncOperation> QVQDUploadOperationFactory::uploadOperationForKevraDescriptorRemoteKevraMetaForced(const QVKevraDescriptor& descriptor,
    const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, bool forced)
{
    // The local ID is the key for the manager's records and the log calls, so a descriptor without
    // one cannot be uploaded.
    KEVRA_ASSERT(descriptor.localID(), "aDescriptor");
    std::shared_ptr<QVSyncOperation> operation = QVUploadOperation::create(descriptor, remoteKevraMeta, forced, m_services);
    bindStateOfOperationToKevraWithLocalID(operation, *descriptor.localID());
    setUpEventsForOperation(operation);
    return operation;
}

// Mirrors the operation's life in the manager's records. The sync state is set to 1 at once, to 2
// when execution first begins, and to 0 after the end unless a successor has taken over.
void QVQDUploadOperationFactory::bindStateOfOperationToKevraWithLocalID(const std::shared_ptr<QVSyncOperation>& operation, const std::string& localID)
{
    auto delegate = m_delegate.lock();
    std::shared_ptr<QVUploadLogDelegate> log = delegate ? delegate->logDelegateForUploadFactory(*this) : nullptr;
    std::weak_ptr<QVQDUploadOperationFactory> weakFactory = shared_from_this();
    std::weak_ptr<QVSyncOperation> weakOperation = operation;
    auto manager = m_kevraManager;
    manager->setSyncStateForKevraWithLocalID(1, localID);

    // The state may be sent more than once. Exchanging these flags lets one start and one end
    // through, even if two states arrive at the same time.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    operation->stateSignal().subscribe([weakFactory, weakOperation, manager, log, localID, started, ended](unsigned state) {
        auto factory = weakFactory.lock();
        if (!factory)
            return;
        if (state == kQVSyncOperationStateExecuting && !started->exchange(true)) {
            if (log)
                log->didStartExecutionOfUploadWithLocalID(localID);
            manager->setSyncStateForKevraWithLocalID(2, localID);
        }
        if (!QVSyncOperationStateIsTerminal(state) || ended->exchange(true))
            return;
        // A cancelled upload says nothing about the kevra, so its last result and online state
        // stay as they were.
        if (state != kQVSyncOperationStateCancelled) {
            manager->setLastSyncResultForKevraWithLocalID(state == kQVSyncOperationStateFinished ? 1 : 2, localID);
            auto operation = weakOperation.lock();
            // An error can be read while the operation still exists. A failure other than an
            // abort, or one whose operation is gone, leaves the online state unchanged.
            auto error = operation ? operation->error() : std::nullopt;
            if (state == kQVSyncOperationStateFinished)
                manager->setOnlineStateForKevraWithLocalID(2, localID);
            else if (error && error->matches(kQVUploadOperationErrorDomain, QVUploadOperationErrorAborted))
                manager->setOnlineStateForKevraWithLocalID(4, localID);
        }
        // A successor for the same local ID may already have written its own sync state when it
        // was bound, and resetting to 0 here would overwrite that. The delegate is asked for
        // cancelled operations alone; after other endings the state is reset.
        bool successor = false;
        if (state == kQVSyncOperationStateCancelled)
            if (auto delegate = factory->m_delegate.lock())
                if (auto operation = weakOperation.lock())
                    successor = delegate->uploadFactoryHasSuccessorOfCancelledOperation(*factory, *operation);
        if (!successor)
            manager->setSyncStateForKevraWithLocalID(0, localID);
    });

    // The first value is skipped, so the manager hears of later changes. Naming the fields limits
    // the update to these five and leaves the rest of the manager's descriptor alone.
    operation->descriptorSignal().skip(1).subscribe([manager](const QVKevraDescriptor& descriptor) {
        manager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(
            { "oid", "privacy", "thumbnailURL", "lastSyncedChecksum", "currentVersion" }, descriptor, descriptor.localID().value_or(""));
    });

    // An empty meta does not say which record it replaces, so the one before it is remembered. It
    // starts from the current meta because the first signal value is skipped. If a meta with OID
    // k1 is followed by none, the record for k1 is removed; a second empty value removes nothing.
    auto previous = std::make_shared<std::optional<QVRemoteKevraMeta>>(operation->remoteKevraMeta());
    operation->remoteKevraMetaSignal().skip(1).subscribe([manager, previous](const std::optional<QVRemoteKevraMeta>& meta) {
        if (meta)
            manager->updateRemoteKevraMeta(*meta);
        else if (*previous && (*previous)->oid())
            manager->removeRemoteKevraMetaForOID(*(*previous)->oid());
        *previous = meta;
    });
}

// Turns a plain sequence of stage numbers into paired start and finish calls. Entering a stage
// also closes the one before it, which is why the history is kept.
void QVQDUploadOperationFactory::setUpEventsForOperation(const std::shared_ptr<QVSyncOperation>& operation)
{
    auto delegate = m_delegate.lock();
    std::shared_ptr<QVUploadLogDelegate> log = delegate ? delegate->logDelegateForUploadFactory(*this) : nullptr;
    if (!log)
        return;
    auto localID = operation->descriptor().localID().value_or("");
    // Read before the upload runs, since the operation's meta may change on the way and the answer
    // is needed at the very end.
    bool firstUpload = !operation->remoteKevraMeta();
    std::weak_ptr<QVSyncOperation> weakOperation = operation;
    // One zero entry comes first, so that the first real stage already has a predecessor to look
    // up.
    auto history = std::make_shared<std::vector<std::int64_t>>(1, 0);
    constexpr unsigned kUpload = kQVSyncOperationKindUpload;
    operation->stageSignal().subscribe(
        [log, localID, firstUpload, weakOperation, history](std::int64_t stage) {
            history->push_back(stage);
            KEVRA_ASSERT(history->size() > 1, "stageHistory.count > 1");
            auto previous = (*history)[history->size() - 2];
            if (stage == kQVSyncStageStart) {
                log->didStartUploadProcessForKevraWithLocalID(localID);
            } else if (stage >= QVUploadStageCheckVersion && stage <= QVUploadStageUploadPreview) {
                // A stage entered right after a restart is not reported as started a second time.
                // It is still reported as finished when the next stage follows it.
                if (previous == kQVSyncStageRestarting)
                    return;
                // The process start is not a stage of its own and has nothing to finish. For
                // start, version check and a following stage the log gets: process started, check
                // started, check finished, next started.
                if (previous != kQVSyncStageStart)
                    log->didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(previous, kUpload, localID);
                log->didStartUploadStageOfOperationOfTypeForKevraWithLocalID(stage, kUpload, localID);
            } else if (stage == QVUploadStageFinished) {
                log->didFinishUploadStageOfOperationOfTypeForKevraWithLocalID(previous, kUpload, localID);
                // The descriptor is read at this point to pass on what the upload changed in it.
                // If the operation is gone, the process-level call is left out.
                if (auto operation = weakOperation.lock())
                    log->didFinishUploadProcessForKevraWithDescriptorIsFirstUpload(operation->descriptor(), firstUpload);
            } else if (stage == kQVSyncStageRestarting) {
                KEVRA_ASSERT(history->size() > 2, "stageHistory.count > 2");
                log->willRetryUploadStageOfOperationOfTypeForKevraWithLocalID((*history)[history->size() - 3], kUpload, localID);
            } else if (stage == kQVSyncStageCancelled) {
                // A repeated cancel is written as a warning and goes no further, so the delegate
                // is not told twice in a row.
                if (previous == kQVSyncStageCancelled) {
                    LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning,
                        "Cancel stage set after cancel stage for upload operation with local id: " + localID, __FILE__, "QVQDUploadOperationFactory");
                    return;
                }
                if (previous != kQVSyncStageStart)
                    log->didCancelUploadStageOfOperationOfTypeForKevraWithLocalID(previous, kUpload, localID);
                log->didCancelUploadProcessForKevraWithLocalID(localID);
            }
        },
        [log, localID](const Error& error) {
            // The stage is 0 unless the error carries a 64-bit integer under this key; a value of
            // another type counts as missing.
            std::int64_t failed = 0;
            if (const auto* value = error.value(kQVUploadErrorKeyFailedStage))
                if (const auto* stage = std::get_if<std::int64_t>(value))
                    failed = *stage;
            // The stage is reported before the process, in the same order as for finishing and
            // cancelling.
            log->didFailUploadStageOfOperationOfTypeForKevraWithLocalIDWithError(failed, kUpload, localID, error);
            log->didFailUploadProcessForKevraWithLocalIDWithError(localID, error);
        });
}
