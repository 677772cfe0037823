/*
 * Downloads one kevra by running the rows of stageTable() in order: runEntry() enters a stage,
 * subscribes to its signal and moves to the next row when that completes. Stages hand their
 * results on through fields such as m_xml, m_kevraDOM and m_mediaURLsToDownload, so a later stage
 * relies on the earlier ones having run. A stage error goes to handleDownloadStageError(), which
 * restarts from the stage that failed until the retry count is used up. Success, failure, abort
 * and cancellation each have a handler that records the outcome, and all four end in done().
 */
#include <app/sync/download_operation.h>

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/descriptor_utils.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/library/preview_storage_utils.h>
#include <app/library/xml_storage_utils.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/cache.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/media_thumbnail_utils.h>
#include <app/foundation/values/unique_string.h>

#include <app/sync/stage_helpers.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <set>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;
using platform::reactive::Unit;

using sync_stages::asStage;
using sync_stages::optionalText;

std::shared_ptr<QVDownloadOperation> QVDownloadOperation::create(const QVKevraDescriptor& descriptor,
    const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, const std::optional<std::string>& authKey, const QVDownloadOperationServices& services)
{
    KEVRA_ASSERT(services.xmlDownloader, "aXMLDownloader");
    KEVRA_ASSERT(services.kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(services.syncKevraXMLHandler, "aSyncKevraXMLHandler");
    KEVRA_ASSERT(services.fontManager, "aFontManager");
    KEVRA_ASSERT(services.thumbnailCache, "aThumbnailCache");
    KEVRA_ASSERT(services.assetService, "anAssetService");
    KEVRA_ASSERT(services.fileManager, "aFileManager");
    KEVRA_ASSERT(services.xmlParserFactory, "aXMLParserFactory");
    KEVRA_ASSERT(services.videoThumbnailURLProvider, "aVideoThumbnailURLProvider");
    KEVRA_ASSERT(services.videoThumbnailGenerator, "aVideoThumbnailGenerator");
    KEVRA_ASSERT(services.flashVideoMigrator, "aFlashVideoMigrator");
    KEVRA_ASSERT(services.kevraManager, "aKevraManager");
    // Events and kevra manager writes are keyed by the local id, and localID() would quietly turn
    // a missing one into an empty string.
    KEVRA_ASSERT(descriptor.localID(), "descriptor.localID");

    auto ownCopy = descriptor;
    bool newFolder = false;
    if (descriptor.isOnlineOnly()) {
        // A kevra that is only on the server gets a fresh storage id. This has to happen before
        // the operation is built, because the constructor derives its storage helpers from that
        // id.
        newFolder = true;
        if (auto given = descriptor.modelByUpdatingPropertiesWithDictionary({ { "storageID", PropertyValue(QVUniqueString::uniqueString()) } }))
            ownCopy = *given;
    }
    auto operation = std::shared_ptr<QVDownloadOperation>(new QVDownloadOperation(std::move(ownCopy), remoteKevraMeta, authKey, services));
    // The folder itself is made as the download runs, on the sync queue: the list resumes
    // dozens of downloads in one turn of the main thread, and each mkdir waits on the disk.
    // Even a structure made only in part is this download's: its storage id is new.
    if (newFolder) {
        // Assigned only for a new folder, so m_kevraStorageUtils may be used only where
        // m_madeStorageFolder is set, as run() and done() do.
        operation->m_kevraStorageUtils = services.kevraStorageUtils;
        operation->m_madeStorageFolder = true;
    }
    return operation;
}

// The descriptor is copied into the base, not moved, because its storage id is read afterwards.
// The storage helpers are built from m_storageID, so that member has to be declared ahead of them:
// members are initialised in declaration order, whatever the order of this list.
QVDownloadOperation::QVDownloadOperation(QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> remoteKevraMeta,
    std::optional<std::string> authKey, const QVDownloadOperationServices& services)
    : QVSyncOperation(descriptor, std::move(remoteKevraMeta))
    , m_authKey(std::move(authKey))
    , m_storageID(descriptor.storageID().value_or(""))
    , m_xmlDownloader(services.xmlDownloader)
    , m_syncKevraXMLHandler(services.syncKevraXMLHandler)
    , m_fontManager(services.fontManager)
    , m_thumbnailCache(services.thumbnailCache)
    , m_xmlParserFactory(services.xmlParserFactory)
    , m_flashVideoMigrator(services.flashVideoMigrator)
    , m_kevraManager(services.kevraManager)
    , m_mediaStorageUtils(services.kevraStorageUtils->mediaStorageUtilsWithStorageID(m_storageID))
    , m_xmlStorageUtils(services.kevraStorageUtils->xmlStorageUtilsWithStorageID(m_storageID))
    , m_previewStorageUtils(services.kevraStorageUtils->previewStorageUtilsWithStorageID(m_storageID))
    , m_coeditStorageUtils(services.kevraStorageUtils->coeditStateStorageUtilsWithStorageID(m_storageID))
    , m_mediaAvailability(std::make_shared<QVMediaLocalAvailability>(m_mediaStorageUtils))
    , m_mediaDownloader(std::make_shared<QVMediaDownloader>(services.assetService, services.kevraStorageUtils))
    , m_previewDownloader(std::make_shared<QVPreviewDownloader>(services.assetService, services.kevraStorageUtils, services.fileManager))
    , m_mediaThumbnailUtils(QVMediaThumbnailUtils::create(services.videoThumbnailURLProvider, services.videoThumbnailGenerator,
          services.assetService, services.fileManager))
    , m_scheduler(platform::reactive::Scheduler::serial("download operation"))
    , m_cancellation(platform::reactive::ReplaySubject<Unit>::create(1))
{
}

QVDownloadOperation::~QVDownloadOperation()
{
    m_stageSubscription.dispose();
}

// The rows must stay in rising stage order: runEntry() walks them by index and
// startFunnelFromStage() takes the first row at or above the stage it is given. writeXML comes
// last, so a download that stops earlier has not yet replaced the stored XML or removed old media.
// The finished stage has no row; finishDownload() enters it.
const std::vector<QVDownloadOperation::Entry>& QVDownloadOperation::stageTable()
{
    static const std::vector<Entry> table {
        { QVDownloadStageDownloadXML, &QVDownloadOperation::downloadXML },
        { QVDownloadStageGetMediaList, &QVDownloadOperation::getMediaList },
        { QVDownloadStageCheckMediaAvailability, &QVDownloadOperation::checkMediaAvailability },
        { QVDownloadStageDownloadMediaFiles, &QVDownloadOperation::downloadMediaFiles },
        { QVDownloadStageConvertMediaFiles, &QVDownloadOperation::convertMediaFiles },
        { QVDownloadStagePrepareMediaThumbnails, &QVDownloadOperation::prepareMediaThumbnails },
        { QVDownloadStageDownloadFonts, &QVDownloadOperation::downloadFonts },
        { QVDownloadStageDownloadPreview, &QVDownloadOperation::downloadPreview },
        { QVDownloadStageWriteXML, &QVDownloadOperation::writeXML },
    };
    return table;
}

std::shared_ptr<QVDownloadOperation> QVDownloadOperation::self()
{
    return std::static_pointer_cast<QVDownloadOperation>(shared_from_this());
}

std::string QVDownloadOperation::localID() const
{
    return descriptor().localID().value_or("");
}

std::weak_ptr<QVDownloadLogDelegate> QVDownloadOperation::eventDelegate() const
{
    std::lock_guard guard(m_fieldsLock);
    return m_eventDelegate;
}

void QVDownloadOperation::setEventDelegate(std::weak_ptr<QVDownloadLogDelegate> delegate)
{
    std::lock_guard guard(m_fieldsLock);
    m_eventDelegate = std::move(delegate);
}

// Empty once the delegate is gone, as it is held weakly; callers check the result each time they
// report an event.
std::shared_ptr<QVDownloadLogDelegate> QVDownloadOperation::events() const
{
    return eventDelegate().lock();
}

// Built on first use and then kept, so both parsing stages read with the same parser. The result
// can be null, which callers must check; a null is not remembered, and the next call asks the
// factory again. It takes m_fieldsLock, so call it before taking that lock.
std::shared_ptr<QVKevraXMLParser> QVDownloadOperation::xmlParser()
{
    std::lock_guard guard(m_fieldsLock);
    if (!m_xmlParser) {
        auto version = descriptor().xmlSchemaVersion();
        // A descriptor without a version reads as the zooming format, the one the older files meant.
        m_xmlParser = m_xmlParserFactory->parserForXMLSchemaVersion(version.value_or("0"));
    }
    return m_xmlParser;
}

// Reads the flags set by failDownloadWithError() and abortDownloadWithErrorCode(), which therefore
// have to be set before done().
unsigned QVDownloadOperation::finishedState() const
{
    if (m_failed)
        return kQVSyncOperationStateFailed;
    if (m_aborted)
        return kQVSyncOperationStateAborted;
    return kQVSyncOperationStateFinished;
}

void QVDownloadOperation::cancel()
{
    // The cancelled flag has to be up before the signal is sent: the signal ends a running media
    // download, and the chain then asks isCancelled() how it ended. The other stages do not listen
    // to the signal; for them the cancel shows when the next row is due.
    QVSyncOperation::cancel();
    m_cancellation->sendNext(Unit {});
}

void QVDownloadOperation::done()
{
    // Only the first call does the ending work; later ones return here.
    if (m_ended.exchange(true))
        return;
    // Failed, aborted or cancelled: the folder made for a kevra only on the server holds no
    // kevra and no listing names it; only that folder goes, never one that held a kevra.
    if (m_madeStorageFolder && stageState().currentStage() != QVDownloadStageFinished)
        if (auto removed = m_kevraStorageUtils->deleteDirectoryStructureForStorageID(m_storageID); !removed)
            sync_stages::logStageError("Failed to remove the storage folder " + m_storageID + " of a download that did not finish: "
                    + removed.error().description(),
                removed.error());
    if (!isGuestKevra()) {
        bool keepState = false;
        // When another operation follows a cancelled download, the sync state is left alone, so
        // this late reset cannot overwrite what the successor has set for the same kevra.
        if (isCancelled())
            if (auto delegate = this->delegate().lock())
                keepState = delegate->syncOperationHasSuccessorAfterCancellation(*this);
        if (!keepState)
            m_kevraManager->setSyncStateForKevraWithLocalID(0, localID());
    }
    // Comes after the folder and the sync state are settled, so whoever acts on the finish finds
    // both in their final form.
    QVSyncOperation::done();
    // The last stage's subscription holds the operation; let it go once its callback has returned.
    auto me = self();
    m_scheduler->perform([me] { me->m_stageSubscription.dispose(); });
}

void QVDownloadOperation::run()
{
    auto id = localID();
    if (auto e = events()) {
        e->didStartExecutionOfDownloadWithLocalID(id);
        e->didStartDownloadProcessForKevraWithLocalID(id);
    }
    // The count goes up with the first start and is not set back, so a second run() of the same
    // object stops here.
    KEVRA_ASSERT(m_retryCount == 0, "download has already started, you cannot reuse this class, please create a new one");
    // A folder that could not be made is only logged, and the download goes on.
    if (m_madeStorageFolder)
        if (auto made = m_kevraStorageUtils->createDirectoryStructureForStorageID(m_storageID); !made)
            sync_stages::logStageError("Failed to create directory structure for storageID " + m_storageID + " with error: " + made.error().description(),
                made.error());
    if (!isGuestKevra())
        m_kevraManager->setSyncStateForKevraWithLocalID(2, id);
    // runEntry() recognises the first stage by finding this value as the current stage.
    enterStage(kQVSyncStageStart);
    startFunnelFromStage(stageTable().front().stage);
}

// Starts or restarts the chain at a stage and counts the attempt. Stage 4, for example, is found
// at index 3, and rows 3 to 8 then run; the results of stages 1 to 3 are still in the fields and
// are not fetched again.
void QVDownloadOperation::startFunnelFromStage(std::int64_t stage)
{
    KEVRA_ASSERT(stage != 0, "stage != 0");
    ++m_retryCount;
    const auto& table = stageTable();
    auto found = std::find_if(table.begin(), table.end(), [stage](const Entry& e) { return e.stage >= stage; });
    KEVRA_ASSERT(found != table.end(), "funnel is not empty");
    runEntry(static_cast<std::size_t>(found - table.begin()));
}

// Runs one row and, from its completion callback, the next, until the table is used up or the
// operation is over. The check comes before the stage is entered, so the current stage still names
// the last one that ran when a cancellation is reported.
void QVDownloadOperation::runEntry(std::size_t index)
{
    const auto& table = stageTable();
    if (index == table.size() || isOver()) {
        chainCompleted();
        return;
    }
    const auto& entry = table[index];
    // Read before enterStage() overwrites it; the event conditions below depend on where this
    // stage was entered from.
    auto before = stageState().currentStage();
    enterStage(entry.stage);
    auto work = (this->*entry.method)();
    // No start event goes out for the first stage of a run or for the stage a retry resumes at.
    // Going from stage 1 to 2, for example, before is 1 and the event is sent.
    if (before != kQVSyncStageStart && before != kQVSyncStageRestarting)
        if (auto e = events())
            e->didStartDownloadStageForKevraWithLocalID(entry.stage, localID());
    auto me = self();
    auto stage = entry.stage;
    // Both callbacks arrive on the operation's own serial scheduler, so the steps of the chain do
    // not overlap. They hold the operation strongly, which keeps it alive while a stage is under
    // way.
    sync_stages::subscribeStage(m_stageSubscription, work.deliverOn(m_scheduler), [me](const Error& error) { me->handleDownloadStageError(error); },
        [me, index, before, stage] {
            if (before != kQVSyncStageStart)
                if (auto e = me->events())
                    e->didFinishDownloadStageForKevraWithLocalID(stage, me->localID());
            me->runEntry(index + 1);
        });
}

void QVDownloadOperation::chainCompleted()
{
    // Abort and failure have already reported their outcome and called done(), and the chain may
    // still complete after an abort made inside a stage.
    if (m_aborted || m_failed)
        return;
    // A cancel that arrives during the last stage still counts: the operation ends as cancelled
    // even though all rows have run.
    if (isCancelled())
        handleDownloadCancelled();
    else
        finishDownload();
}

void QVDownloadOperation::handleDownloadStageError(const std::optional<Error>& error)
{
    // Taken before the error stage replaces it, since this is the stage to resume at.
    auto failed = stageState().currentStage();
    enterStage(kQVSyncStageError);
    // The count covers the whole operation, not one stage. With a maximum of 3 it stands at 1
    // during the first run, so the errors met at 1, 2 and 3 each restart the chain, and the
    // fourth, met at 4, fails the download.
    if (m_retryCount > m_maxRetryCount) {
        failDownloadWithError(error);
        return;
    }
    if (auto e = events())
        e->willRetryDownloadStageForKevraWithLocalID(failed, localID());
    enterStage(kQVSyncStageRestarting);
    startFunnelFromStage(failed);
}

void QVDownloadOperation::finishDownload()
{
    const auto& meta = remoteKevraMeta();
    auto own = descriptor();
    // The server's data is the base when it yields a descriptor; otherwise the operation's own
    // descriptor is updated.
    std::optional<QVKevraDescriptor> base = meta ? QVDescriptorUtils::descriptorFromRemoteKevraMeta(*meta) : std::nullopt;
    const auto& dom = *m_kevraDOM;
    // The ids that tie the kevra to this device come from the operation's own descriptor, since
    // the base may be built from server data alone. Both checksums take the value of the
    // downloaded document, so they agree after a download.
    auto finished = base.value_or(own).modelByUpdatingPropertiesWithDictionary({
        { "storageID", optionalText(own.storageID()) },
        { "localID", optionalText(own.localID()) },
        { "checksum", optionalText(dom.checksum()) },
        { "lastSyncedChecksum", optionalText(dom.checksum()) },
        { "contentHash", optionalText(dom.brioContentHash()) },
    });
    if (finished)
        setDescriptor(*finished);
    auto id = localID();
    // Must follow setDescriptor(), because descriptor() is read back here and stored in the
    // library.
    if (!isGuestKevra()) {
        m_kevraManager->setDescriptorForKevraWithLocalID(descriptor(), id);
        m_kevraManager->setLocalStateForKevraWithLocalID(1, id);
        m_kevraManager->setOnlineStateForKevraWithLocalID(2, id);
        m_kevraManager->setLastSyncResultForKevraWithLocalID(1, id);
    }
    if (auto e = events()) {
        e->didFinishDownloadStageForKevraWithLocalID(stageState().currentStage(), id);
        e->didFinishDownloadProcessForKevraWithLocalID(id);
    }
    // Has to precede done(), which treats any other current stage as an unfinished download and
    // removes a folder made for it.
    enterStage(QVDownloadStageFinished);
    done();
}

void QVDownloadOperation::failDownloadWithError(const std::optional<Error>& error)
{
    m_failed = true;
    sync_stages::logStageError("kevra_download_failed " + (error ? error->description() : std::string("(null)")), error);
    // The error stage has already been entered, so the stage that failed is now the previous one:
    // after an error in stage 4 the current stage is -100, the previous is 4, and 4 goes into the
    // error.
    platform::base::ErrorUserInfo info { { kQVSyncOperationErrorKeyFailedStage, stageState().previousStage() } };
    if (error)
        info.emplace(kQVSyncOperationErrorKeyInnerError, std::make_shared<const Error>(*error));
    Error failure(QVDownloadOperationErrorDomain, QVDownloadOperationErrorFailed, std::move(info));
    setError(failure);
    auto id = localID();
    if (auto e = events()) {
        e->didFailDownloadStageForKevraWithLocalIDWithError(stageState().currentStage(), id, failure);
        e->didFailDownloadProcessForKevraWithLocalIDWithError(id, failure);
    }
    enterStage(kQVSyncStageFailed);
    if (!isGuestKevra())
        m_kevraManager->setLastSyncResultForKevraWithLocalID(2, id);
    done();
}

// Ends the download at once, without using up the retries. It is called from inside a running
// stage, so that stage's own completion still arrives afterwards.
void QVDownloadOperation::abortDownloadWithErrorCode(long code)
{
    m_aborted = true;
    sync_stages::logStageError("kevra_download_aborted " + std::to_string(code), std::nullopt);
    // No error stage has been entered on this path, so the failing stage is still the current one,
    // unlike in failDownloadWithError().
    Error failure(QVDownloadOperationErrorDomain, code, { { kQVSyncOperationErrorKeyFailedStage, stageState().currentStage() } });
    setError(failure);
    auto id = localID();
    if (auto e = events()) {
        e->didFailDownloadStageForKevraWithLocalIDWithError(stageState().currentStage(), id, failure);
        e->didFailDownloadProcessForKevraWithLocalIDWithError(id, failure);
    }
    enterStage(kQVSyncStageAborted);
    if (!isGuestKevra())
        m_kevraManager->setLastSyncResultForKevraWithLocalID(3, id);
    done();
}

// Sets neither an error nor a last sync result; the sync state is left to done(), which first asks
// the delegate about a successor.
void QVDownloadOperation::handleDownloadCancelled()
{
    auto id = localID();
    if (auto e = events()) {
        e->didCancelDownloadStageForKevraWithLocalID(stageState().currentStage(), id);
        e->didCancelDownloadProcessForKevraWithLocalID(id);
    }
    enterStage(kQVSyncStageCancelled);
    done();
}

Signal<Unit> QVDownloadOperation::downloadXML()
{
    auto own = descriptor();
    // Treated like any other stage error, so it goes through the retries before the download
    // fails.
    if (!own.oid())
        return Signal<Unit>::error(Error(QVDownloadOperationErrorDomain, QVDownloadOperationErrorFailed,
            { { platform::base::kLocalizedDescriptionKey, std::string("The kevra has no server id.") } }));
    auto me = self();
    return asStage(m_xmlDownloader->downloadRemoteKevraWithOID(*own.oid(), m_authKey).doNext([me](const QVKevraXMLRevision& revision) {
        std::lock_guard guard(me->m_fieldsLock);
        me->m_xml = revision.xml();
    }));
}

Signal<Unit> QVDownloadOperation::getMediaList()
{
    auto me = self();
    // Deferred so that parsing happens on subscription, not while runEntry() is still building the
    // signal.
    return Signal<Unit>::defer([me] {
        auto parser = me->xmlParser();
        auto version = me->descriptor().xmlSchemaVersion().value_or("0");
        if (!parser)
            return Signal<Unit>::error(Error(QVDownloadOperationErrorDomain, QVDownloadOperationErrorUnknownSchemaVersion,
                { { platform::base::kLocalizedDescriptionKey, "No parser reads schema version \"" + version + "\" of this kevra." } }));
        Error parseError;
        auto dom = me->m_syncKevraXMLHandler->getKevraDOMFromXML(me->m_xml.value_or(""), *parser, &parseError);
        if (!dom) {
            // This one parser error is not worth a retry and aborts the operation. The empty
            // signal then completes the stage without an error, so handleDownloadStageError() is
            // not called for a download that has already ended.
            if (parseError.matches(kQVKevraXMLParserErrorDomain, -3)) {
                me->abortDownloadWithErrorCode(QVDownloadOperationErrorAborted);
                return Signal<Unit>::empty();
            }
            return Signal<Unit>::error(parseError);
        }
        // The session state is only prepared here; writeXML() stores it once the document it
        // describes is on disk. Other schema versions leave m_sessionState unset, and writeXML()
        // then stores none.
        if (QVXMLSchemaVersionIsBrio(version)) {
            auto state = QVCoeditSessionState::modelWithDictionary(
                { { "contentHash", optionalText(dom->brioContentHash()) }, { "syncInfo", PropertyValue() }, { "hasLocalChanges", PropertyValue(false) } });
            if (!state)
                return Signal<Unit>::error(state.error());
            std::lock_guard guard(me->m_fieldsLock);
            me->m_sessionState = std::move(*state);
        }
        me->m_kevraDOM = std::move(*dom);
        return Signal<Unit>::empty();
    });
}

Signal<Unit> QVDownloadOperation::checkMediaAvailability()
{
    auto me = self();
    // Reads m_kevraDOM as the signal is built, so getMediaList() must have succeeded first. Only
    // the media not already in local storage goes on to the download stage.
    return asStage(m_mediaAvailability->getNotAvailableMediaURLsFromList(m_kevraDOM->mediaURLs()).doNext([me](const std::vector<URL>& urls) {
        std::lock_guard guard(me->m_fieldsLock);
        me->m_mediaURLsToDownload = urls;
    }));
}

Signal<Unit> QVDownloadOperation::downloadMediaFiles()
{
    auto me = self();
    return Signal<Unit>::defer([me] { return me->mediaDownload(); });
}

Signal<Unit> QVDownloadOperation::mediaDownload()
{
    auto me = self();
    auto id = localID();
    if (auto e = events())
        e->didStartMediaDownloadForLocalID(id);
    std::vector<URL> urls;
    {
        std::lock_guard guard(m_fieldsLock);
        urls = m_mediaURLsToDownload.value_or(std::vector<URL> {});
    }
    // Held weakly so that a progress block still kept by the downloader does not keep the
    // operation alive.
    std::weak_ptr<QVDownloadOperation> weak = me;
    auto progress = [weak](float fraction) {
        // A file that arrives after the stage was left does not move a later stage's progress.
        if (auto op = weak.lock(); op && op->stageState().currentStage() == QVDownloadStageDownloadMediaFiles)
            op->setStageProgress(fraction);
    };
    auto priority = QVRequestPriorityForQueuePriority(queuePriority());
    // The finish event hangs on the downloader's own completion, ahead of catchError, so a
    // download whose error is forgiven below reports a failure event and no finish event.
    // takeUntil stands last and ends the whole stage on a cancel; the subject replays its value,
    // so a cancel sent before this stage began ends it too.
    return asStage(m_mediaDownloader->downloadMediaFilesWithURLs(urls, m_storageID, priority, progress)
                       .doCompleted([me, id] {
                           if (auto e = me->events())
                               e->didFinishMediaDownloadForLocalID(id);
                       })
                       .catchError([me, id](const Error& error) {
                           if (auto e = me->events())
                               e->didFailMediaDownloadForLocalIDWithError(id, error);
                           // The stage counts as done only if the error carries a list of fatal
                           // errors and that list is empty, so a few missing files do not stop the
                           // download. If the list is absent, has another type or holds an entry,
                           // the error is passed on and the stage is retried.
                           if (error.matches(kQVMediaDownloaderErrorDomain, -1)) {
                               const auto* value = error.value(kQVMediaDownloaderErrorKeyFatalErrors);
                               const auto* any = value ? std::get_if<std::any>(value) : nullptr;
                               const auto* fatal = any ? std::any_cast<std::vector<Error>>(any) : nullptr;
                               if (fatal && fatal->empty())
                                   return Signal<std::vector<URL>>::empty();
                           }
                           return Signal<std::vector<URL>>::error(error);
                       })
                       .takeUntil(m_cancellation->signal()));
}

Signal<Unit> QVDownloadOperation::convertMediaFiles()
{
    auto own = descriptor();
    if (!own.isEditable())
        return Signal<Unit>::empty();
    auto me = self();
    // The conversion is optional: catchTo turns its errors into a normal completion, and the
    // download goes on with the XML it already has.
    return asStage(m_flashVideoMigrator->updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(m_xml.value_or(""), own)
                       .doNext([me](const QVMigratedKevraXML& migrated) {
                           auto parser = me->xmlParser();
                           if (!parser)
                               return;
                           // The XML and its DOM are replaced together, and only if the converted
                           // text parses. writeXML() stores the one and picks the media to keep
                           // from the other, so a mismatch could remove files the document needs.
                           if (auto dom = parser->domFromXMLString(migrated.xml)) {
                               std::lock_guard guard(me->m_fieldsLock);
                               me->m_xml = migrated.xml;
                               me->m_kevraDOM = std::move(*dom);
                           }
                       }))
        .catchTo(Signal<Unit>::empty());
}

Signal<Unit> QVDownloadOperation::prepareMediaThumbnails()
{
    auto me = self();
    std::vector<Signal<URL>> stills;
    // Each still catches its own error, so one entity without a thumbnail does not end the merged
    // signal for the others.
    for (const auto& entity : m_kevraDOM->mediaEntities())
        stills.push_back(m_mediaThumbnailUtils->prepareThumbnailForMediaEntityInStorage(entity, m_mediaStorageUtils).catchTo(Signal<URL>::empty()));
    if (stills.empty())
        return Signal<Unit>::empty();
    // The stills are remembered because the cleanup in writeXML() removes stored files that are
    // neither named by the document nor on this list.
    return asStage(Signal<URL>::merge(std::move(stills)).doNext([me](const URL& still) {
        std::lock_guard guard(me->m_fieldsLock);
        me->m_thumbnailURLs.push_back(still);
    }));
}

Signal<Unit> QVDownloadOperation::downloadFonts()
{
    // Errors are not caught here, unlike in the two stages before, so a font failure goes through
    // the retries and can fail the download.
    return asStage(m_fontManager->ensureAvailabilityOfFontFiles(m_kevraDOM->fontFileNames(), false));
}

Signal<Unit> QVDownloadOperation::downloadPreview()
{
    auto meta = remoteKevraMeta();
    // A server kevra without a thumbnail address has nothing to fetch, and the stage completes at
    // once.
    if (!meta || !meta->thumbnailURL())
        return Signal<Unit>::empty();
    auto previews = m_previewStorageUtils;
    auto cache = m_thumbnailCache;
    return m_previewDownloader->downloadPreviewsWithURLPattern(*meta->thumbnailURL(), m_storageID)
        .flattenMap([previews, cache](const QVPreviewDownload& preview) {
            // Previews of other types get no cache entry; they are passed over without an error.
            if (preview.type != 3)
                return Signal<Unit>::empty();
            // The bytes are read back from preview storage, so an entry is cached only if the
            // preview can be read there; otherwise the stage fails. The key is the full text of
            // the preview's URL.
            auto bytes = previews->previewContentsForType(3);
            if (!bytes)
                return Signal<Unit>::error(QVContinuationErrorCreateUnknown(std::any(preview.url), nullptr));
            cache->setObjectForKey(std::make_shared<const platform::foundation::Data>(std::move(*bytes)), preview.url.absoluteString());
            return Signal<Unit>::empty();
        });
}

// Replaces the stored document and then removes the media it no longer uses. With files a, b and c
// in the store, a named by the document and b a still, only c is removed.
Expected<void> QVDownloadOperation::writeDownloadedXML(QVMediaStorageUtils& mediaStore, QVXMLStorageUtils& xmlStore,
    const std::vector<URL>& mediaURLs, const std::vector<URL>& keptURLs, const std::string& xml)
{
    // The write comes first: if it fails, no media has been removed and the files of the earlier
    // document are still there.
    if (auto written = xmlStore.writeXML(xml); !written)
        return written;
    // Files are compared by their full URL text, and a URL for which the store gives no file is
    // skipped. Duplicates in the two lists do no harm, as the set holds each file once.
    std::set<std::string> kept;
    for (const auto* urls : { &mediaURLs, &keptURLs })
        for (const auto& url : *urls)
            if (auto file = mediaStore.fileURLForMediaWithURL(url))
                kept.insert(file->absoluteString());
    for (const auto& file : mediaStore.allFileURLs())
        if (!kept.count(file.absoluteString()))
            mediaStore.removeMediaForFileURL(file);
    return {};
}

Signal<Unit> QVDownloadOperation::writeXML()
{
    auto me = self();
    return Signal<Unit>::defer([me] {
        std::vector<URL> stills;
        std::optional<QVCoeditSessionState> state;
        {
            // Both are copied under the lock so that it is not held during the disk writes below.
            std::lock_guard guard(me->m_fieldsLock);
            stills = me->m_thumbnailURLs;
            state = me->m_sessionState;
        }
        auto written = writeDownloadedXML(*me->m_mediaStorageUtils, *me->m_xmlStorageUtils, me->m_kevraDOM->mediaURLs(), stills, me->m_xml.value_or(""));
        if (!written)
            return Signal<Unit>::error(written.error());
        // Saying "no local changes" is true only of the document just stored.
        if (state)
            if (auto persisted = me->m_coeditStorageUtils->persistSessionState(*state); !persisted)
                return Signal<Unit>::error(persisted.error());
        return Signal<Unit>::empty();
    });
}
