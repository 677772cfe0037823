/*
 * Uploads one local kevra as a chain of stages, each a signal whose completion starts the next on
 * a serial scheduler. The stages hand their results on through fields guarded by m_fieldsLock: the
 * XML snapshot and its DOM, the media entities to upload and their uploaded counterparts, so their
 * order matters. A stage error restarts the chain at the failed stage until the retries are used
 * up. Success goes through finishUpload, while cancel, failure and abort first go through
 * rollBackUpload, which deletes a server kevra created by this run. The paths meet in end, which
 * takes effect once.
 */
#include <app/sync/upload_operation.h>

#include <app/library/descriptor_utils.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/presentation_service.h>
#include <app/library/privacy_converter.h>
#include <app/library/xml_storage_utils.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/diagnostic_log.h>

#include <app/sync/stage_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/uuid.h>

#include <algorithm>
#include <set>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;
using platform::reactive::Unit;

using sync_stages::asStage;
using sync_stages::optionalText;

namespace {

Error missingXMLError()
{
    return Error(kQVUploadOperationErrorDomain, QVUploadOperationErrorFailed);
}

} // namespace

std::shared_ptr<QVUploadOperation> QVUploadOperation::create(const QVKevraDescriptor& descriptor,
    const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, bool forced, const QVUploadOperationServices& services)
{
    // The constructor dereferences the storage id, the storage utils and the parser factory
    // without a test of its own, so these checks have to come before it.
    KEVRA_ASSERT(descriptor.storageID(), "descriptor.storageID");
    KEVRA_ASSERT(descriptor.localID(), "descriptor.localID");
    KEVRA_ASSERT(descriptor.xmlSchemaVersion(), "descriptor.xmlSchemaVersion");
    KEVRA_ASSERT(services.kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(services.presentationService, "aPresentationService");
    KEVRA_ASSERT(services.syncKevraXMLHandler, "aSyncKevraXMLHandler");
    KEVRA_ASSERT(services.xmlUploader, "aXMLUploader");
    KEVRA_ASSERT(services.mediaUploader, "aMediaUploader");
    KEVRA_ASSERT(services.previewUploader, "aPreviewUploader");
    KEVRA_ASSERT(services.xmlParserFactory, "aXMLParserFactory");
    KEVRA_ASSERT(services.mediaOnlineAvailability, "aOnlineAvailability");
    // A descriptor that already has a server id must come with the remote meta of that same kevra.
    // Without an id the meta may be absent, and the upload then creates the kevra.
    if (descriptor.oid())
        KEVRA_ASSERT(remoteKevraMeta && remoteKevraMeta->oid() == descriptor.oid(),
            "descriptor OID " + *descriptor.oid() + " doesn't match remote kevra meta OID " + (remoteKevraMeta ? remoteKevraMeta->oid().value_or("") : ""));
    // The operation has to be owned by a shared_ptr from the start, because self() relies on
    // shared_from_this.
    return std::shared_ptr<QVUploadOperation>(new QVUploadOperation(descriptor, remoteKevraMeta, forced, services));
}

// m_originalDescriptor stays as given for the whole run, while the base class copy changes as
// server answers come in. Storage id, format choice and rollback use the original.
QVUploadOperation::QVUploadOperation(QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> remoteKevraMeta, bool forced,
    const QVUploadOperationServices& services)
    : QVSyncOperation(descriptor, std::move(remoteKevraMeta))
    , m_originalDescriptor(descriptor)
    , m_forced(forced)
    , m_services(services)
    , m_xmlStorageUtils(services.kevraStorageUtils->xmlStorageUtilsWithStorageID(*descriptor.storageID()))
    , m_xmlParser(services.xmlParserFactory->parserForXMLSchemaVersion(descriptor.xmlSchemaVersion()))
    , m_scheduler(platform::reactive::Scheduler::serial("upload operation"))
{
}

QVUploadOperation::~QVUploadOperation()
{
    m_stageSubscription.dispose();
}

const std::vector<std::int64_t>& QVUploadOperation::qdUploadStages()
{
    // The position in the vector sets the running order, not the number. runEntry walks by index,
    // so a retry from stage 6 continues with what follows 6 in the list in use.
    static const std::vector<std::int64_t> stages { 1, 2, 3, 4, 5, 6, 7, 8 };
    return stages;
}

const std::vector<std::int64_t>& QVUploadOperation::brioUploadStages()
{
    // Same stages as above, but 7 runs before 6.
    static const std::vector<std::int64_t> stages { 1, 2, 3, 4, 5, 7, 6, 8 };
    return stages;
}

std::shared_ptr<QVUploadOperation> QVUploadOperation::self()
{
    // Throws std::bad_weak_ptr when no shared_ptr owns the object, so it cannot be used in the
    // constructor or destructor.
    return std::static_pointer_cast<QVUploadOperation>(shared_from_this());
}

bool QVUploadOperation::isBrio() const
{
    return QVXMLSchemaVersionIsBrio(m_originalDescriptor.xmlSchemaVersion());
}

const std::vector<std::int64_t>& QVUploadOperation::uploadStages() const
{
    return isBrio() ? brioUploadStages() : qdUploadStages();
}

Signal<Unit> QVUploadOperation::stageSignalFor(std::int64_t stage)
{
    switch (stage) {
    case QVUploadStageCheckVersion:
        return checkVersion();
    case QVUploadStageCreateRemoteKevra:
        return createRemoteKevra();
    case QVUploadStageReadXMLForUpload:
        return readXMLForUpload();
    case QVUploadStageCheckMediaAvailability:
        return checkMediaAvailability();
    case QVUploadStageUploadMediaFiles:
        return uploadMediaFiles();
    case QVUploadStageUploadXML:
        return uploadXML();
    case QVUploadStageUpdateLocalXML:
        return updateLocalXML();
    case QVUploadStageUploadPreview:
        return uploadPreview();
    default:
        KEVRA_ASSERT(false, "Unsupported upload stage: " + std::to_string(stage));
        // Completes without a value, so the chain would move on to the next entry.
        return Signal<Unit>::empty();
    }
}

unsigned QVUploadOperation::finishedState() const
{
    // Cancelled needs no case, since state() answers it before asking here. A run that finished in
    // some other stage counts as failed.
    switch (stageState().currentStage()) {
    case QVUploadStageFinished:
        return kQVSyncOperationStateFinished;
    case kQVSyncStageAborted:
        return kQVSyncOperationStateAborted;
    default:
        return kQVSyncOperationStateFailed;
    }
}

void QVUploadOperation::cancel()
{
    // The base class goes first, so isCancelled() is already true when the stage in flight
    // completes or fails and the chain decides how to end.
    QVSyncOperation::cancel();
    // The exchange lets the first cancel through and drops repeats. After the end the stage stays
    // as it is, so a late cancel does not overwrite a finished or failed one.
    if (m_cancelHooked.exchange(true) || m_ended)
        return;
    // Only marks the stage: the one in flight runs to its end, and the chain's end rolls back.
    sync_stages::logStageError("kevra_upload_cancelled");
    enterStage(kQVSyncStageCancelled);
}

void QVUploadOperation::run()
{
    KEVRA_ASSERT(m_retryCount == 0, "upload has already started, you cannot reuse this object, please create a new one");
    std::weak_ptr<QVUploadOperation> weak = self();
    // The uploaders receive this block, so it holds the operation weakly and does not keep it
    // alive. Progress that arrives after an end stage, or while an error or restart is being
    // handled, is dropped.
    m_progressBlock = [weak](float fraction) {
        if (auto op = weak.lock(); op && !QVUploadStageIsTerminal(op->stageState().currentStage()) && op->stageState().currentStage() > 0)
            op->setStageProgress(fraction);
    };
    enterStage(kQVSyncStageStart);
    startUploadFromStage(uploadStages().front());
}

void QVUploadOperation::startUploadFromStage(std::int64_t stage)
{
    // Counts starts, not failures, and the count is shared by the whole chain. With a maximum of
    // 2, starts 1 and 2 may fail and be retried, and the failure of start 3 gives 3 > 2 and ends
    // the upload.
    ++m_retryCount;
    const auto& stages = uploadStages();
    auto found = std::find(stages.begin(), stages.end(), stage);
    KEVRA_ASSERT(found != stages.end(), "funnel is not empty");
    runEntry(static_cast<std::size_t>(found - stages.begin()));
}

void QVUploadOperation::runEntry(std::size_t index)
{
    const auto& stages = uploadStages();
    // A stage may end the upload from inside its own signal, as checkVersion does when the
    // contents already match. The signal still completes, and this test keeps the next stage from
    // running.
    if (index == stages.size() || QVUploadStageIsTerminal(stageState().currentStage())) {
        chainCompleted();
        return;
    }
    auto stage = stages[index];
    // Entered before the signal is built, so the code of the stage and its progress reports
    // already see the right stage number.
    enterStage(stage);
    std::weak_ptr<QVUploadOperation> weak = self();
    // The callbacks hold the operation weakly, so the subscription kept in m_stageSubscription
    // does not by itself form a cycle with it. Values are ignored here: completion moves the chain
    // on, an error goes to the retry logic.
    sync_stages::subscribeStage(m_stageSubscription, stageSignalFor(stage).deliverOn(m_scheduler),
        [weak](const Error& error) {
            if (auto op = weak.lock())
                op->handleUploadError(error);
        },
        [weak, index] {
            if (auto op = weak.lock())
                op->runEntry(index + 1);
        });
}

void QVUploadOperation::chainCompleted()
{
    if (m_ended)
        return;
    auto stage = stageState().currentStage();
    // Both are tested because the flag is set before the stage: a chain that completes between the
    // two steps of cancel() must still roll back and not finish as a success.
    if (stage == kQVSyncStageCancelled || isCancelled()) {
        auto me = self();
        rollBackUpload([me] { me->end(); });
        return;
    }
    // An aborted upload is not yet ended here while its rollback request is out, and the rollback
    // calls end() itself.
    if (stage == kQVSyncStageAborted || stage == kQVSyncStageFailed || stage == QVUploadStageFinished)
        return; // ended by a stage
    finishUpload();
}

void QVUploadOperation::handleUploadError(const Error& error)
{
    if (m_ended)
        return;
    // A cancelled upload is not retried; the error of the interrupted stage is dropped and the run
    // ends as cancelled.
    if (isCancelled()) {
        auto me = self();
        rollBackUpload([me] { me->end(); });
        return;
    }
    // Read before the error stage replaces it. Entering that stage also moves this value to
    // previousStage, where uploadFailed looks for it.
    auto failed = stageState().currentStage();
    enterStage(kQVSyncStageError);
    if (m_retryCount > m_maxRetryCount) {
        uploadFailed(error);
        return;
    }
    enterStage(kQVSyncStageRestarting);
    // Resumes at the failed stage, so the results of earlier stages are used again: a failed XML
    // upload does not send the media files a second time.
    startUploadFromStage(failed);
}

void QVUploadOperation::uploadFailed(const std::optional<Error>& error)
{
    if (m_ended)
        return;
    sync_stages::logStageError("kevra_upload_failed " + (error ? error->description() : std::string("(null)")), error);
    platform::base::ErrorUserInfo info { { kQVUploadErrorKeyFailedStage, stageState().previousStage() } };
    if (error)
        info.emplace(kQVUploadErrorKeyInnerError, std::make_shared<const Error>(*error));
    // Must be set before the failed stage is entered below, since enterStage ends the stage stream
    // with the error stored at that moment.
    setError(Error(kQVUploadOperationErrorDomain, QVUploadOperationErrorFailed, std::move(info)));
    auto me = self();
    rollBackUpload([me] {
        me->enterStage(kQVSyncStageFailed);
        me->end();
    });
}

void QVUploadOperation::abortUploadWithErrorCode(long code)
{
    if (m_ended)
        return;
    sync_stages::logStageError("kevra_upload_aborted " + std::to_string(code));
    // The failed stage is the current one here, not the previous one, because an abort comes from
    // inside a running stage and no error stage has been entered.
    setError(Error(kQVUploadOperationErrorDomain, code, { { kQVUploadErrorKeyFailedStage, stageState().currentStage() } }));
    // Terminal at once, so no later stage runs while the rollback's request is out.
    enterStage(kQVSyncStageAborted);
    auto me = self();
    rollBackUpload([me] { me->end(); });
}

void QVUploadOperation::rollBackUpload(std::function<void()> then)
{
    // Only a server kevra this upload created goes, and the oid stays until the service has
    // deleted it: otherwise a failed delete would leave an orphan and the next upload a duplicate.
    std::optional<std::string> created;
    {
        std::lock_guard guard(m_fieldsLock);
        // Taking the id out under the lock makes a second rollback find nothing, so the delete
        // request is not sent twice.
        created = std::exchange(m_createdOID, std::nullopt);
    }
    if (!created || isBrio()) {
        then();
        return;
    }
    auto me = self();
    // A failed delete still continues to the end. The descriptor and remote meta keep the server
    // id in that case, and the create record may go because the id is known.
    m_services.presentationService->deleteKevraWithOID(*created).subscribe(nullptr, [then](const Error&) { then(); },
        [me, then] {
            // The kevra is gone, not the create: a try of it the service carries out late still
            // carries its token, so the record stays for the next upload to find that kevra by.
            {
                std::lock_guard guard(me->m_fieldsLock);
                me->m_createAnswered = false;
            }
            // An empty property value clears the oid; the other properties come from the
            // descriptor as it was given to this upload. An upload started from the result takes
            // the create path again.
            if (auto reverted = me->m_originalDescriptor.modelByUpdatingPropertiesWithDictionary({ { "oid", PropertyValue() } }))
                me->setDescriptor(*reverted);
            me->setRemoteKevraMeta(std::nullopt);
            then();
        });
}

void QVUploadOperation::finishUpload()
{
    if (m_ended)
        return;
    // The checksum recorded as synced belongs to the document as it was read for this upload, not
    // to the descriptor's present one. If the descriptor's checksum is B by now and A was
    // uploaded, A is stored, and the two still differ at the next version check.
    std::optional<std::string> checksum;
    {
        std::lock_guard guard(m_fieldsLock);
        if (m_snapshotDOM)
            checksum = m_snapshotDOM->checksum();
    }
    auto own = descriptor();
    // Finished without reading the document (the server has this content already): the
    // local checksum is what is now in sync.
    if (!checksum && stageState().currentStage() == QVUploadStageCheckVersion)
        checksum = own.checksum();
    if (checksum && checksum != own.lastSyncedChecksum())
        if (auto synced = own.modelByUpdatingPropertiesWithDictionary({ { "lastSyncedChecksum", PropertyValue(*checksum) } }))
            setDescriptor(*synced);
    // The descriptor is updated first, so whoever reacts to the finished stage already reads the
    // new lastSyncedChecksum.
    enterStage(QVUploadStageFinished);
    end();
}

void QVUploadOperation::end()
{
    // Several paths can arrive here, for instance a finish inside a stage followed by the
    // completion of the chain. The exchange lets one of them call done().
    if (m_ended.exchange(true))
        return;
    // The record of a create goes once its answer is known; while it is not, the next upload
    // looks for the kevra the service may have made.
    bool answered = false;
    {
        std::lock_guard guard(m_fieldsLock);
        answered = m_createAnswered;
    }
    if (answered)
        m_services.kevraStorageUtils->removeUnfinishedCreateForStorageID(*m_originalDescriptor.storageID());
    done();
    // The last stage's subscription holds the operation; let it go once its callback has returned.
    auto me = self();
    // This may be running inside a callback of that very subscription, so the disposal is queued
    // on the serial scheduler, and the captured pointer keeps the operation alive until then.
    m_scheduler->perform([me] { me->m_stageSubscription.dispose(); });
}

std::optional<std::string> QVUploadOperation::replacedXML(const std::string& xml, Error* error)
{
    std::vector<QVKevraDOMMediaEntity> given, updated;
    {
        std::lock_guard guard(m_fieldsLock);
        given = m_mediaEntitiesToUpload.value_or(std::vector<QVKevraDOMMediaEntity> {});
        updated = m_updatedMediaEntities.value_or(std::vector<QVKevraDOMMediaEntity> {});
    }
    // The same replacement is applied to two documents: the snapshot sent to the server and the
    // XML stored locally by then. The parser is dereferenced untested, which relies on
    // readXMLForUpload having refused a null one earlier in the chain.
    return m_services.syncKevraXMLHandler->updateXMLByReplacingOutdatedMediaEntities(given, updated, xml, *m_xmlParser, nullptr, error);
}

Signal<Unit> QVUploadOperation::checkVersion()
{
    auto me = self();
    auto own = descriptor();
    if (isBrio()) {
        // Deferred, so the check and a possible finish happen on subscription and not while the
        // signal is still being built.
        return Signal<Unit>::defer([me, own] {
            if (own.checksum() == own.lastSyncedChecksum() && !me->m_forced)
                me->finishUpload();
            return Signal<Unit>::empty();
        });
    }
    // A forced upload skips the comparison, and without a server id there is nothing to compare
    // with.
    if (m_forced || !own.oid())
        return Signal<Unit>::empty();
    return asStage(m_services.presentationService->getChecksumForKevraWithOID(*own.oid()).doNext([me, own](const std::optional<QVRemoteKevraChecksum>& remote) {
        auto server = remote ? remote->checksum() : std::nullopt;
        // Say the local checksum is B and the last synced one A. Server B means the content is
        // already there and the upload finishes; server A means nobody else changed it and the
        // chain goes on; server C means a foreign change and aborts. Equality is tested first, as
        // server B also differs from A. With no checksum or an unknown one the chain goes on.
        if (server && server == own.checksum())
            me->finishUpload();
        else if (server && !remote->isUnknown() && server != own.lastSyncedChecksum())
            me->abortUploadWithErrorCode(QVUploadOperationErrorAborted);
    }));
}

Signal<Unit> QVUploadOperation::createRemoteKevra()
{
    auto me = self();
    auto own = descriptor();
    const auto storageID = *m_originalDescriptor.storageID();
    const auto localID = own.localID().value_or("");
    // This also covers a retry after a successful create, since takeCreatedKevra stores the meta
    // and no second kevra is requested.
    if (remoteKevraMeta()) {
        // The server id is ours: a create record left beside it tells nothing more.
        return Signal<Unit>::defer([me, storageID] {
            me->m_services.kevraStorageUtils->removeUnfinishedCreateForStorageID(storageID);
            return Signal<Unit>::empty();
        });
    }
    return Signal<Unit>::defer([me, own, storageID, localID] {
        // The record is looked up on subscription. A create that failed earlier in this run has
        // left one too, so its retry searches the server list before it sends anything.
        auto unfinished = me->m_services.kevraStorageUtils->unfinishedCreateForStorageIDLocalID(storageID, localID);
        if (!unfinished)
            return me->sendCreate(own);
        // An earlier create may have made the kevra without its answer reaching us: it is
        // looked for by the token it carried, in the list of its document's format, before
        // anything is created again.
        auto schema = QVXMLSchemaVersionIsBrio(own.xmlSchemaVersion()) ? kQVKevraXMLSchemaVersionBrio : kQVKevraXMLSchemaVersionZUI;
        return me->m_services.presentationService->getRemoteKevraListWithSchemaVersion(schema)
            .flatMap([me, own, token = unfinished->creationToken](const std::shared_ptr<const QVRemoteKevraListResult>& list) {
                if (list)
                    for (const auto& meta : list->objects())
                        if (meta.creationToken() == token && meta.oid()) {
                            // Treated like a kevra created just now: a rollback would delete it,
                            // and its first XML goes up as revision 1.
                            me->takeCreatedKevra(meta);
                            return Signal<Unit>::empty();
                        }
                // No match, or no list at all: the create is sent again, with the token from the
                // record.
                return me->sendCreate(own);
            });
    });
}

Signal<Unit> QVUploadOperation::sendCreate(const QVKevraDescriptor& own)
{
    std::optional<unsigned> privacy;
    // A local privacy has no remote value to send, so it is left empty in the request.
    if (own.privacy() != QVKevraPrivacyLocal)
        privacy = QVPrivacyConverter::toRemote(own.privacy());
    // On disk before the request's first byte leaves, so that the next start can find what
    // the service made of it. A create tried before carries its token again, in a retry as after
    // a restart: the service may still carry out the earlier one, and the token is what names
    // both as one kevra.
    const auto storageID = *m_originalDescriptor.storageID();
    const auto localID = own.localID().value_or("");
    auto kept = m_services.kevraStorageUtils->unfinishedCreateForStorageIDLocalID(storageID, localID);
    QVUnfinishedCreate unfinished = kept ? *kept : QVUnfinishedCreate { localID, platform::foundation::uuidString() };
    // If the record cannot be written, the stage fails before a request is sent, because a lost
    // answer could then not be traced to its kevra.
    if (!kept)
        if (auto written = m_services.kevraStorageUtils->persistUnfinishedCreateForStorageID(storageID, unfinished); !written)
            return Signal<Unit>::error(written.error());
    auto me = self();
    return asStage(m_services.presentationService
                       ->createNewKevra(own.title().value_or(""), own.description().value_or(""), own.ownerUserID(), privacy,
                           own.xmlSchemaVersion().value_or(kQVKevraXMLSchemaVersionDefault), unfinished.creationToken)
                       .doNext([me](const QVRemoteKevraMeta& created) { me->takeCreatedKevra(created); }));
}

void QVUploadOperation::takeCreatedKevra(const QVRemoteKevraMeta& created)
{
    {
        std::lock_guard guard(m_fieldsLock);
        // Both fields change together: the id lets a rollback delete the kevra and marks this
        // upload as its creator, the flag allows end() to remove the create record.
        m_createdOID = created.oid();
        m_createAnswered = true;
    }
    setRemoteKevraMeta(created);
    auto from = QVDescriptorUtils::descriptorFromRemoteKevraMeta(created);
    auto current = descriptor();
    if (!from)
        return;
    // Only these three properties are taken from the server, onto the current descriptor, so
    // title, versions and checksums stay as they are locally. A missing thumbnail clears the local
    // one.
    PropertyDictionary taken { { "oid", optionalText(from->oid()) },
        { "thumbnailURL", from->thumbnailURL() ? PropertyValue(from->thumbnailURL()->absoluteString()) : PropertyValue() },
        { "privacy", PropertyValue(static_cast<std::int64_t>(from->privacy())) } };
    if (auto updated = current.modelByUpdatingPropertiesWithDictionary(taken))
        setDescriptor(*updated);
}

Signal<Unit> QVUploadOperation::readXMLForUpload()
{
    auto me = self();
    return Signal<Unit>::defer([me] {
        auto xml = me->m_xmlStorageUtils->xml();
        if (!xml)
            return Signal<Unit>::error(missingXMLError());
        // Tested here and not in the constructor, so an unsupported schema version becomes an
        // ordinary stage error.
        if (!me->m_xmlParser)
            return Signal<Unit>::error(Error(kQVKevraXMLParserErrorDomain, -1));
        Error error;
        auto dom = me->m_services.syncKevraXMLHandler->getKevraDOMFromXML(*xml, *me->m_xmlParser, &error);
        if (!dom)
            return Signal<Unit>::error(error);
        // Text and DOM are stored under one lock and come from the same read. Later stages,
        // retried or not, keep using this pair even if the stored file changes meanwhile.
        std::lock_guard guard(me->m_fieldsLock);
        me->m_snapshotXML = std::move(*xml);
        me->m_snapshotDOM = std::move(*dom);
        return Signal<Unit>::empty();
    });
}

Signal<Unit> QVUploadOperation::checkMediaAvailability()
{
    QVKevraDOM dom;
    {
        std::lock_guard guard(m_fieldsLock);
        // Needs the snapshot from readXMLForUpload. The copy lets the callback below walk the
        // entities without holding the lock.
        dom = *m_snapshotDOM;
    }
    auto localIDs = dom.localResourceIDs();
    std::set<std::string> local(localIDs.begin(), localIDs.end());
    auto externalIDs = dom.externalResourceIDs();
    std::set<std::string> external(externalIDs.begin(), externalIDs.end());
    std::vector<std::string> candidates;
    // Asks the server just about ids it could have: local and external ones are left out, and
    // duplicates are sent once. With media ids L (local), E (external), R1, R1 and R2, the
    // question is about R1 and R2.
    for (const auto& id : dom.mediaResourceIDs())
        if (!local.count(id) && !external.count(id) && std::find(candidates.begin(), candidates.end(), id) == candidates.end())
            candidates.push_back(id);
    auto me = self();
    return asStage(m_services.mediaOnlineAvailability->getNotAvailableMediaResourceIDsFromArray(candidates)
                       .doNext([me, dom, local](const std::vector<std::string>& missing) {
                           std::set<std::string> absent(missing.begin(), missing.end());
                           std::vector<QVKevraDOMMediaEntity> chosen;
                           for (const auto& entity : dom.containedMediaEntities()) {
                               if (entity.type() == QVKevraDOMMediaEntityTypeConvertedPage)
                                   continue;
                               auto id = entity.resourceID();
                               // An entity is uploaded if it has no resource id, if the server
                               // lacks it, or if it is local. In the example above, with R2
                               // reported missing, L and R2 are chosen, while R1 and E are left
                               // out.
                               if (!id || absent.count(*id) || local.count(*id))
                                   chosen.push_back(entity);
                           }
                           std::lock_guard guard(me->m_fieldsLock);
                           me->m_mediaEntitiesToUpload = std::move(chosen);
                       }));
}

Signal<Unit> QVUploadOperation::uploadMediaFiles()
{
    std::vector<QVKevraDOMMediaEntity> entities;
    {
        std::lock_guard guard(m_fieldsLock);
        // An empty list is fine and means there is nothing to upload; an unset one means the
        // availability stage has not run.
        KEVRA_ASSERT(m_mediaEntitiesToUpload, "mediaEntitiesToUpload");
        entities = *m_mediaEntitiesToUpload;
    }
    auto me = self();
    auto oid = descriptor().oid().value_or("");
    return asStage(m_services.mediaUploader
                       ->uploadMediaFilesForEntities(entities, *m_originalDescriptor.storageID(), kQVMediaUploaderDefaultPollingInterval, true,
                           m_progressBlock)
                       .doNext([me, oid, count = entities.size()](const std::vector<QVKevraDOMMediaEntity>& updated) {
                           // A differing count is logged and does not fail the stage. uploadXML
                           // pairs entities by object id, not by position, so it can work with a
                           // shorter list.
                           if (updated.size() != count)
                               sync_stages::logStageError("Uploaded media entities count does not match media entities count.", std::nullopt,
                                   { { "oid", PropertyValue(oid) }, { "mediaCount", PropertyValue(static_cast<std::int64_t>(count)) },
                                       { "uploadedCount", PropertyValue(static_cast<std::int64_t>(updated.size())) } });
                           std::lock_guard guard(me->m_fieldsLock);
                           me->m_updatedMediaEntities = updated;
                       }));
}

Signal<Unit> QVUploadOperation::uploadXML()
{
    auto me = self();
    return Signal<Unit>::defer([me] {
        std::string snapshot;
        {
            std::lock_guard guard(me->m_fieldsLock);
            KEVRA_ASSERT(me->m_mediaEntitiesToUpload && me->m_updatedMediaEntities && me->m_snapshotXML, "uploadXML inputs");
            snapshot = *me->m_snapshotXML;
        }
        Error error;
        // The server gets the snapshot with its outdated media entities replaced, not the file as
        // it is stored now.
        auto xml = me->replacedXML(snapshot, &error);
        if (!xml)
            return Signal<Unit>::error(error);
        auto own = me->descriptor();
        bool createdHere = false;
        {
            std::lock_guard guard(me->m_fieldsLock);
            createdHere = me->m_createdOID.has_value();
        }
        // The revision this upload makes: the one after the server's. A server kevra this upload
        // has just created holds none yet, whatever the local version (a copy starts at 1).
        std::optional<std::int32_t> revision;
        // With local version 4 the upload asks for revision 5. For a copy at version 1 whose
        // server kevra was just created it asks for 1, not 2. A forced upload names no revision.
        if (!me->m_forced)
            revision = createdHere ? 1 : static_cast<std::int32_t>(own.currentVersion() + 1);
        return asStage(me->m_services.xmlUploader->uploadKevraXML(*xml, own.oid().value_or(""), revision, std::nullopt, me->m_progressBlock)
                           .doNext([me](const QVRemoteKevraRevision& uploaded) {
                               // Takes the revision number the server answered with, not the one
                               // asked for, as the new local version.
                               auto current = me->descriptor();
                               if (auto updated = current.modelByUpdatingPropertiesWithDictionary(
                                       { { "currentVersion", PropertyValue(static_cast<std::int64_t>(uploaded.revisionNumber())) } }))
                                   me->setDescriptor(*updated);
                               std::vector<QVKevraDOMMediaEntity> given, news;
                               {
                                   std::lock_guard guard(me->m_fieldsLock);
                                   given = *me->m_mediaEntitiesToUpload;
                                   news = *me->m_updatedMediaEntities;
                               }
                               // The uploader groups its answers by local name: the object id is
                               // the identity that pairs an entity with its upload.
                               for (const auto& old : given) {
                                   // Entities without an object id are skipped, since two empty
                                   // ids compare equal and would pair unrelated entities.
                                   if (!old.objectID())
                                       continue;
                                   auto found = std::find_if(news.begin(), news.end(), [&](const auto& n) { return n.objectID() == old.objectID(); });
                                   if (found != news.end())
                                       me->sendMediaEntityUpdate({ old, *found });
                               }
                           }))
            .catchError([me](const Error& error) {
                // A version conflict is not worth a retry, as the same revision would be refused
                // again. The abort sets the end stage and the empty signal completes normally, so
                // runEntry stops there and handleUploadError is not called.
                if (error.matches(QVXMLUploaderErrorDomain, QVXMLUploaderErrorVersionConflict)) {
                    me->abortUploadWithErrorCode(QVUploadOperationErrorAborted);
                    return Signal<Unit>::empty();
                }
                return Signal<Unit>::error(error);
            });
    });
}

Signal<Unit> QVUploadOperation::updateLocalXML()
{
    auto me = self();
    return Signal<Unit>::defer([me] {
        // Read again instead of taking the snapshot: changes saved while the upload ran stay in
        // the file, and just the media entities are replaced.
        auto stored = me->m_xmlStorageUtils->xml();
        if (!stored)
            return Signal<Unit>::error(missingXMLError());
        Error error;
        auto xml = me->replacedXML(*stored, &error);
        if (!xml)
            return Signal<Unit>::error(error);
        if (auto written = me->m_xmlStorageUtils->writeXML(*xml); !written)
            return Signal<Unit>::error(QVContinuationErrorCreateUnknown(std::any(*xml), &written.error()));
        return Signal<Unit>::empty();
    });
}

Signal<Unit> QVUploadOperation::uploadPreview()
{
    // The descriptor is read when the stage starts, so it already carries the server id that
    // createRemoteKevra may have added during this run.
    auto own = descriptor();
    return asStage(m_services.previewUploader->uploadPreviewsForKevraWithOID(own.oid().value_or(""), *m_originalDescriptor.storageID(), m_progressBlock));
}
