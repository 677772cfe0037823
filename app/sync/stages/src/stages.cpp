/*
 * Carries out the work of the stages. Each execute copies its collaborators and the context into a
 * signal and returns; on subscription the signal reads its inputs, does one step, writes its
 * outputs and completes. For a download the chain runs from XML to document model to missing media
 * URLs to files; for an upload, from entities the server lacks to uploaded entities to rewritten
 * XML. Ordinary failures become signal errors, while a missing descriptor, id or collaborator is
 * an assertion. The library's sync state is set to in progress by the initialize stage and back to
 * idle by the finalize or roll back stage.
 */
#include <app/sync/stages/stages.h>

#include <app/sync/media_downloader.h>
#include <app/sync/media_online_availability.h>
#include <app/sync/media_uploader.h>
#include <app/sync/previews.h>
#include <app/sync/stage_helpers.h>
#include <app/sync/storage_service.h>
#include <app/sync/sync_kevra_xml_handler.h>

#include <app/library/descriptor_utils.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/presentation_service.h>
#include <app/library/privacy_converter.h>
#include <app/library/xml_storage_utils.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/cache.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/media_thumbnail_utils.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <mutex>
#include <set>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;
using platform::reactive::Unit;

using sync_stages::asStage;
using sync_stages::logStageError;
using sync_stages::optionalText;

namespace {

// The kevra's folder and record: a stage without them has nothing to work on.
QVKevraDescriptor requiredDescriptor(const std::optional<QVKevraDescriptor>& descriptor)
{
    // The result is a copy, so a stage goes on with the same descriptor even if the context is
    // given another one while its request is running.
    KEVRA_ASSERT(descriptor, "aContext.descriptor");
    return *descriptor;
}

const std::string& storageIDOf(const QVKevraDescriptor& descriptor)
{
    // The reference must not outlive the descriptor passed in. Callers that pass a temporary
    // therefore use the id within the same expression or copy it into a value.
    KEVRA_ASSERT(descriptor.storageID(), "descriptor.storageID");
    return *descriptor.storageID();
}

const std::string& localIDOf(const QVKevraDescriptor& descriptor)
{
    // The local id names the kevra in calls to the manager, the storage id names its files on
    // disk; the two are not interchangeable.
    KEVRA_ASSERT(descriptor.localID(), "descriptor.localID");
    return *descriptor.localID();
}

// Builds a changed copy and leaves the given descriptor alone. A change set that yields no valid
// model counts as a programming error, so callers have no failure to handle.
QVKevraDescriptor updating(const QVKevraDescriptor& descriptor, const PropertyDictionary& changes)
{
    auto updated = descriptor.modelByUpdatingPropertiesWithDictionary(changes);
    KEVRA_ASSERT(updated, "updatedDescriptor");
    return *updated;
}

// Tells whether a media download failed only in ways the sync can live with. A missing list of
// fatal errors or an empty one gives true; a list with one entry, a value of an unexpected type,
// or an error of another domain or code gives false.
bool onlyNonFatalDownloadFailures(const Error& error)
{
    if (!error.matches(kQVMediaDownloaderErrorDomain, -1))
        return false;
    const auto* value = error.value(kQVMediaDownloaderErrorKeyFatalErrors);
    // No list at all is read as no fatal failures.
    if (!value)
        return true;
    const auto* any = std::get_if<std::any>(value);
    if (!any)
        return false;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a value
    // of another type ends as fatal on the next line.
    const auto* fatal = std::any_cast<std::vector<Error>>(any);
    return fatal && fatal->empty();
}

} // namespace

// Local storage.

QVLoadSyncInfoStage::QVLoadSyncInfoStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    // Checked at construction, so that a missing collaborator shows when the stages are put
    // together and not in the middle of a sync.
    KEVRA_ASSERT(m_kevraStorageUtils, "aStorageUtils");
}

Signal<Unit> QVLoadSyncInfoStage::execute(std::shared_ptr<QVLoadSyncInfoStageContext> context, ProgressBlock, AbortHandler)
{
    // The signal captures this copy and not the stage itself, so it does not depend on the stage's
    // lifetime.
    auto storage = m_kevraStorageUtils;
    // The body runs anew for each subscription, and not before. The descriptor is therefore read
    // only after earlier stages have had the chance to write to the context. The other stages rely
    // on the same delay.
    return Signal<Unit>::defer([storage, context] {
        // The storage id is a reference into a temporary descriptor; it stays valid because the
        // whole chain is one expression.
        auto state = storage->coeditStateStorageUtilsWithStorageID(storageIDOf(requiredDescriptor(context->descriptor())))->persistedSessionState();
        if (!state)
            return Signal<Unit>::error(state.error());
        // Reached only with a state in hand, so a failed read leaves all three properties as they
        // were.
        context->setSyncInfo(state->syncInfo());
        context->setContentHash(state->contentHash());
        context->setHasLocalChanges(state->hasLocalChanges());
        return Signal<Unit>::empty();
    });
}

QVLoadXMLStage::QVLoadXMLStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    KEVRA_ASSERT(m_kevraStorageUtils, "aStorageUtils");
}

Signal<Unit> QVLoadXMLStage::execute(std::shared_ptr<QVLoadXMLStageContext> context, ProgressBlock, AbortHandler)
{
    auto storage = m_kevraStorageUtils;
    return Signal<Unit>::defer([storage, context] {
        // Whatever goes wrong in the read ends in the same error below, so a subscriber cannot
        // tell a missing file from an unreadable one.
        auto xml = storage->xmlStorageUtilsWithStorageID(storageIDOf(requiredDescriptor(context->descriptor())))->xml();
        if (!xml)
            return Signal<Unit>::error(Error(kQVLoadXMLStageErrorDomain, -1));
        context->setXml(std::move(*xml));
        return Signal<Unit>::empty();
    });
}

QVParseXMLStage::QVParseXMLStage(std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory)
    : m_xmlParserFactory(std::move(xmlParserFactory))
{
    KEVRA_ASSERT(m_xmlParserFactory, "aXmlParserFactory");
}

Signal<Unit> QVParseXMLStage::execute(std::shared_ptr<QVParseXMLStageContext> context, ProgressBlock, AbortHandler)
{
    auto factory = m_xmlParserFactory;
    return Signal<Unit>::defer([factory, context] {
        auto version = context->xmlSchemaVersion();
        // Without a version the factory is not asked at all. A missing version and one the factory
        // has no parser for then fail in the same way.
        auto parser = version ? factory->parserForXMLSchemaVersion(version) : nullptr;
        if (!parser)
            return Signal<Unit>::error(Error(kQVParseXMLStageErrorDomain, -1));
        // Filled by the parser and passed on as the signal's error, so it has meaning only when no
        // dom comes back.
        Error error;
        // An absent xml is parsed as an empty text instead of being asserted, which leaves the
        // verdict to the parser.
        auto dom = parser->domFromXMLString(context->xml().value_or(""), &error);
        if (!dom)
            return Signal<Unit>::error(error);
        context->setDom(std::move(*dom));
        return Signal<Unit>::empty();
    });
}

QVSaveXMLStage::QVSaveXMLStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    KEVRA_ASSERT(m_kevraStorageUtils, "aStorageUtils");
}

Signal<Unit> QVSaveXMLStage::execute(std::shared_ptr<QVSaveXMLStageContext> context, ProgressBlock, AbortHandler)
{
    auto storage = m_kevraStorageUtils;
    return Signal<Unit>::defer([storage, context] {
        auto xml = context->xml();
        KEVRA_ASSERT(xml, "aContext.xml");
        auto written = storage->xmlStorageUtilsWithStorageID(storageIDOf(requiredDescriptor(context->descriptor())))->writeXML(*xml);
        if (!written)
            return Signal<Unit>::error(written.error());
        return Signal<Unit>::empty();
    });
}

QVSaveSyncInfoStage::QVSaveSyncInfoStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    KEVRA_ASSERT(m_kevraStorageUtils, "aStorageUtils");
}

Signal<Unit> QVSaveSyncInfoStage::execute(std::shared_ptr<QVSaveSyncInfoStageContext> context, ProgressBlock, AbortHandler)
{
    auto storage = m_kevraStorageUtils;
    return Signal<Unit>::defer([storage, context] {
        auto states = storage->coeditStateStorageUtilsWithStorageID(storageIDOf(requiredDescriptor(context->descriptor())));
        auto hash = context->contentHash();
        // The content hash decides alone: without it the stored state is removed, whatever
        // syncInfo and hasLocalChanges hold, and the stage completes.
        if (!hash) {
            states->removePersistedSessionState();
            return Signal<Unit>::empty();
        }
        // The hash is known to be present here, while syncInfo may still be absent and so goes
        // through optionalText. The model can refuse the values, which fails the stage before
        // anything is written.
        auto state = QVCoeditSessionState::modelWithDictionary({ { "contentHash", PropertyValue(*hash) },
            { "syncInfo", optionalText(context->syncInfo()) }, { "hasLocalChanges", PropertyValue(context->hasLocalChanges()) } });
        if (!state)
            return Signal<Unit>::error(state.error());
        if (auto persisted = states->persistSessionState(*state); !persisted)
            return Signal<Unit>::error(persisted.error());
        return Signal<Unit>::empty();
    });
}

// Media, previews and fonts.

QVCheckMediaLocalAvailabilityStage::QVCheckMediaLocalAvailabilityStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    KEVRA_ASSERT(m_kevraStorageUtils, "aStorageUtils");
}

Signal<Unit> QVCheckMediaLocalAvailabilityStage::execute(std::shared_ptr<QVCheckMediaLocalAvailabilityStageContext> context, ProgressBlock, AbortHandler)
{
    auto storage = m_kevraStorageUtils;
    return Signal<Unit>::defer([storage, context] {
        auto media = storage->mediaStorageUtilsWithStorageID(storageIDOf(requiredDescriptor(context->descriptor())));
        // Stays empty when there is no dom or nothing is missing. Of three URLs with one file
        // already stored, the other two end up here, in the order of the dom.
        std::vector<URL> missing;
        if (auto dom = context->dom())
            for (const auto& url : dom->mediaURLs())
                if (!media->mediaExistsForURL(url))
                    missing.push_back(url);
        // Set even when the list is empty, so that a list from an earlier run cannot reach the
        // download stage.
        context->setMediaURLsToDownload(std::move(missing));
        return Signal<Unit>::empty();
    });
}

QVDownloadMediaFilesStage::QVDownloadMediaFilesStage(std::shared_ptr<QVMediaDownloader> mediaDownloader)
    : m_mediaDownloader(std::move(mediaDownloader))
{
    KEVRA_ASSERT(m_mediaDownloader, "aMediaDownloader");
}

Signal<Unit> QVDownloadMediaFilesStage::execute(std::shared_ptr<QVDownloadMediaFilesStageContext> context, ProgressBlock progressBlock, AbortHandler)
{
    auto downloader = m_mediaDownloader;
    return Signal<Unit>::defer([downloader, context, progressBlock] {
        auto storageID = storageIDOf(requiredDescriptor(context->descriptor()));
        // A queue priority out of the queue's own range only waits longer or shorter.
        auto priority = QVRequestPriorityForQueuePriority(static_cast<platform::dispatch::QueuePriority>(std::clamp<std::int64_t>(
            context->priority(), static_cast<int>(platform::dispatch::QueuePriority::VeryLow), static_cast<int>(platform::dispatch::QueuePriority::VeryHigh))));
        // The priority was clamped as a 64-bit number before its cast, so a huge value ends at the
        // highest queue priority instead of wrapping round. The handler below turns a purely
        // non-fatal failure into normal completion, and the sync goes on with some media absent;
        // any other error passes through unchanged.
        return asStage(downloader->downloadMediaFilesWithURLs(context->mediaURLsToDownload(), storageID, priority, progressBlock))
            .catchError([](const Error& error) { return onlyNonFatalDownloadFailures(error) ? Signal<Unit>::empty() : Signal<Unit>::error(error); });
    });
}

QVDownloadPreviewsStage::QVDownloadPreviewsStage(std::shared_ptr<QVPreviewDownloader> previewDownloader, std::shared_ptr<QVCacheProtocol> thumbnailCache)
    : m_previewDownloader(std::move(previewDownloader))
    , m_thumbnailCache(std::move(thumbnailCache))
{
    KEVRA_ASSERT(m_previewDownloader, "aPreviewDownloader");
}

Signal<Unit> QVDownloadPreviewsStage::execute(std::shared_ptr<QVDownloadPreviewsStageContext> context, ProgressBlock progressBlock, AbortHandler)
{
    auto downloader = m_previewDownloader;
    auto cache = m_thumbnailCache;
    return Signal<Unit>::defer([downloader, cache, context, progressBlock] {
        auto storageID = storageIDOf(requiredDescriptor(context->descriptor()));
        auto meta = context->remoteKevraMeta();
        // A kevra whose remote record is absent or has no thumbnail has no previews to fetch,
        // which is success and not an error.
        if (!meta || !meta->thumbnailURL())
            return Signal<Unit>::empty();
        auto pattern = *meta->thumbnailURL();
        // Caching is a side effect on each preview as it passes; it neither delays nor fails the
        // download. The pattern is captured by value because the callback runs after this block
        // has returned.
        return asStage(downloader->downloadPreviewsWithURLPattern(pattern, storageID, progressBlock).doNext([cache, pattern](const QVPreviewDownload& preview) {
            // Without a cache, or for a preview of another type or without bytes, nothing is
            // cached and the stream goes on.
            if (!cache || preview.type != 3 || preview.bytes.empty())
                return;
            // The key is the URL for preview type 3 formed from the pattern, not the pattern
            // itself, so a lookup has to build its key in the same way. If no URL can be formed,
            // the preview is left out of the cache.
            if (auto key = QVPreviewDownloader::previewURLBySettingPreviewType(3, pattern))
                cache->setObjectForKey(std::make_shared<const platform::foundation::Data>(preview.bytes), key->absoluteString());
        }));
    });
}

QVDownloadFontsStage::QVDownloadFontsStage(std::shared_ptr<QVFontAvailabilityProtocol> fontManager)
    : m_fontManager(std::move(fontManager))
{
    KEVRA_ASSERT(m_fontManager, "aFontManager");
}

Signal<Unit> QVDownloadFontsStage::execute(std::shared_ptr<QVDownloadFontsStageContext> context, ProgressBlock progressBlock, AbortHandler)
{
    auto fonts = m_fontManager;
    return Signal<Unit>::defer([fonts, context, progressBlock] {
        // The font service is given no progress block, so the stage reports just the two ends
        // itself.
        if (progressBlock)
            progressBlock(0.0f);
        // The final 1.0 hangs on completion, so a failed font request never shows as full
        // progress.
        return asStage(fonts->ensureAvailabilityOfFontFiles(context->fontFileNames(), false)).doCompleted([progressBlock] {
            if (progressBlock)
                progressBlock(1.0f);
        });
    });
}

QVPrepareMediaThumbnailsStage::QVPrepareMediaThumbnailsStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
    std::shared_ptr<QVMediaThumbnailUtils> mediaThumbnailUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_mediaThumbnailUtils(std::move(mediaThumbnailUtils))
{
    KEVRA_ASSERT(m_kevraStorageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_mediaThumbnailUtils, "aMediaThumbnailUtils");
}

// Starts one job per video and turns their endings into a single completion or error. It uses
// create rather than defer because the subscriber has to be told by hand once the last job is
// done.
Signal<Unit> QVPrepareMediaThumbnailsStage::execute(std::shared_ptr<QVPrepareMediaThumbnailsStageContext> context, ProgressBlock progressBlock,
    AbortHandler)
{
    auto storage = m_kevraStorageUtils;
    auto thumbnails = m_mediaThumbnailUtils;
    return Signal<Unit>::create([storage, thumbnails, context, progressBlock](platform::reactive::SubscriberPtr<Unit> subscriber) {
        auto media = storage->mediaStorageUtilsWithStorageID(storageIDOf(requiredDescriptor(context->descriptor())));
        // Only the video kinds count: file videos, YouTube and Vimeo. Other entities are left out
        // here and so do not weigh in the progress fraction.
        std::vector<QVKevraDOMMediaEntity> videos;
        if (auto dom = context->dom())
            for (const auto& entity : dom->mediaEntities())
                if (entity.kind() == QVKevraDOMMediaEntityTypeVideo || entity.kind() == QVKevraDOMMediaEntityTypeYouTube
                    || entity.kind() == QVKevraDOMMediaEntityTypeVimeo)
                    videos.push_back(entity);
        if (progressBlock)
            progressBlock(0.0f);
        // Needed because completion is otherwise sent by the last job: with no jobs the signal
        // would never end. Progress stays at 0.0 in this case.
        if (videos.empty()) {
            subscriber->sendCompleted();
            return;
        }
        // The jobs end on whatever thread their work ran on.
        struct Tally {
            // Guards the three fields below. After each job the number of completed ones plus the
            // number of errors equals ended.
            std::mutex lock;
            // Counts successes and failures alike, because the stage is done when nothing is
            // running any more.
            std::size_t ended = 0;
            std::size_t completed = 0;
            std::vector<Error> errors;
        };
        // Shared by the job callbacks, which may still run after this block has returned.
        auto tally = std::make_shared<Tally>();
        // Fixed before the first job starts. With three videos, a first job that ends at once
        // counts as one of three and is not mistaken for the last.
        auto total = videos.size();
        // Books one finished job; an empty error means success. With five videos of which two
        // fail, the highest fraction reported is 3 / 5 = 0.6, and the end is one error that
        // carries both failures.
        auto jobEnded = [tally, total, subscriber, progressBlock](const std::optional<Error>& error) {
            bool last = false;
            std::optional<float> fraction;
            std::vector<Error> errors;
            {
                // The lock covers only the bookkeeping. Progress and the subscriber are called
                // after it is released, so foreign code never runs under it and cannot deadlock by
                // leading back here.
                std::lock_guard guard(tally->lock);
                if (error) {
                    tally->errors.push_back(*error);
                } else {
                    ++tally->completed;
                    // Only a success moves the progress; a failure leaves the fraction empty and
                    // nothing is reported for it.
                    fraction = static_cast<float>(tally->completed) / static_cast<float>(total);
                }
                // Counting and comparing under the same lock lets exactly one job see itself as
                // the last, so the subscriber is ended once.
                last = ++tally->ended == total;
                if (last)
                    errors = tally->errors;
            }
            if (fraction && progressBlock)
                progressBlock(*fraction);
            // A failed job does not end the signal early; its error waits in the tally until the
            // rest are done.
            if (!last)
                return;
            if (errors.empty())
                subscriber->sendCompleted();
            else
                subscriber->sendError(Error(kQVPrepareMediaThumbnailsStageErrorDomain, -1, { { kQVPrepareMediaThumbnailsStageErrorKeyErrors, std::any(errors) } }));
        };
        // Each job's subscription is tied to the subscriber's lifetime, so the jobs are released
        // together with it. Values sent by a job are ignored; only its end or its error matters.
        for (const auto& entity : videos)
            subscriber->lifetime().add(thumbnails->prepareThumbnailForMediaEntityInStorage(entity, media)
                             .subscribe(nullptr, [jobEnded](const Error& error) { jobEnded(error); }, [jobEnded] { jobEnded(std::nullopt); }));
    });
}

QVCheckMediaOnlineAvailabilityStage::QVCheckMediaOnlineAvailabilityStage(std::shared_ptr<QVMediaOnlineAvailability> mediaOnlineAvailability)
    : m_mediaOnlineAvailability(std::move(mediaOnlineAvailability))
{
    KEVRA_ASSERT(m_mediaOnlineAvailability, "aMediaOnlineAvailability");
}

Signal<Unit> QVCheckMediaOnlineAvailabilityStage::execute(std::shared_ptr<QVCheckMediaOnlineAvailabilityStageContext> context, ProgressBlock,
    AbortHandler)
{
    auto availability = m_mediaOnlineAvailability;
    return Signal<Unit>::defer([availability, context] {
        // An absent dom is treated as an empty one, which leads to an empty list of entities to
        // upload.
        auto dom = context->dom().value_or(QVKevraDOM {});
        auto localIDs = dom.localResourceIDs();
        auto externalIDs = dom.externalResourceIDs();
        std::set<std::string> local(localIDs.begin(), localIDs.end());
        std::set<std::string> external(externalIDs.begin(), externalIDs.end());
        std::vector<std::string> asked;
        // Collects the ids worth asking the server about. Local ids are known to need an upload
        // and external ones are not ours to upload, so neither is sent, and repeats are dropped.
        // From loc1 (local), ext1 (external), net1 and net1 again, only net1 is asked.
        for (const auto& id : dom.mediaResourceIDs())
            if (!local.count(id) && !external.count(id) && std::find(asked.begin(), asked.end(), id) == asked.end())
                asked.push_back(id);
        // The lookup is made even when no id is left to ask about, because the output is written
        // only when it answers. If it fails, mediaEntitiesToUpload keeps its former value.
        return asStage(availability->getNotAvailableMediaResourceIDsFromArray(asked).doNext([context, dom, local](const std::vector<std::string>& missing) {
            std::set<std::string> absent(missing.begin(), missing.end());
            std::vector<QVKevraDOMMediaEntity> chosen;
            for (const auto& entity : dom.containedMediaEntities()) {
                // Converted pages are never chosen, whatever their resource id.
                if (entity.kind() == QVKevraDOMMediaEntityTypeConvertedPage)
                    continue;
                auto id = entity.resourceID();
                // Without an id there is nothing the server could be asked about, so the entity is
                // uploaded. Continuing the example, entities with loc1 are chosen in any case,
                // those with net1 only if the server lacks it, and those with ext1 are passed
                // over.
                if (!id || local.count(*id) || absent.count(*id))
                    chosen.push_back(entity);
            }
            context->setMediaEntitiesToUpload(std::move(chosen));
        }));
    });
}

QVUploadMediaFilesStage::QVUploadMediaFilesStage(std::shared_ptr<QVMediaUploaderProtocol> mediaUploader)
    : m_mediaUploader(std::move(mediaUploader))
{
    KEVRA_ASSERT(m_mediaUploader, "aMediaUploader");
}

Signal<Unit> QVUploadMediaFilesStage::execute(std::shared_ptr<QVUploadMediaFilesStageContext> context, ProgressBlock progressBlock, AbortHandler)
{
    auto uploader = m_mediaUploader;
    return Signal<Unit>::defer([uploader, context, progressBlock] {
        // Binding the returned copy to a const reference keeps it alive to the end of the block,
        // so the storage id taken from it below stays valid.
        const auto& descriptor = requiredDescriptor(context->descriptor());
        auto entities = context->mediaEntitiesToUpload();
        // Used only in the log entry, so a kevra without an oid is no obstacle here.
        auto oid = descriptor.oid().value_or("");
        // A result list of another length is logged but does not fail the stage, and the list is
        // stored as it came. The later XML update does not depend on equal lengths, since it does
        // not pair by position.
        return asStage(uploader->uploadMediaFilesForEntities(entities, storageIDOf(descriptor), kConversionPollingInterval, true, progressBlock)
                          .doNext([context, oid, count = entities.size()](const std::vector<QVKevraDOMMediaEntity>& updated) {
                              if (updated.size() != count)
                                  logStageError("Uploaded media entities count does not match media entities count.", std::nullopt,
                                      { { "oid", PropertyValue(oid) }, { "mediaCount", PropertyValue(static_cast<std::int64_t>(count)) },
                                          { "uploadedCount", PropertyValue(static_cast<std::int64_t>(updated.size())) } });
                              context->setUpdatedMediaEntities(updated);
                          }));
    });
}

QVUpdateXMLMediaEntitiesStage::QVUpdateXMLMediaEntitiesStage(std::shared_ptr<const QVSyncKevraXMLHandler> syncKevraXMLHandler,
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory)
    : m_syncKevraXMLHandler(std::move(syncKevraXMLHandler))
    , m_xmlParserFactory(std::move(xmlParserFactory))
{
    KEVRA_ASSERT(m_syncKevraXMLHandler, "aSyncKevraXMLHandler");
    KEVRA_ASSERT(m_xmlParserFactory, "aXmlParserFactory");
}

Signal<Unit> QVUpdateXMLMediaEntitiesStage::execute(std::shared_ptr<QVUpdateXMLMediaEntitiesStageContext> context, ProgressBlock, AbortHandler)
{
    auto handler = m_syncKevraXMLHandler;
    auto factory = m_xmlParserFactory;
    return Signal<Unit>::defer([handler, factory, context] {
        auto version = context->xmlSchemaVersion();
        // The same test as in the parse stage, with the same error domain, so a subscriber sees
        // one kind of error for an unusable schema version.
        auto parser = version ? factory->parserForXMLSchemaVersion(version) : nullptr;
        if (!parser)
            return Signal<Unit>::error(Error(kQVParseXMLStageErrorDomain, -1));
        // The handler pairs an outdated entity with its upload by object id, never by position.
        std::string hash;
        // The handler fills either this error or the hash together with the new text. None of the
        // three outputs is written when it fails.
        Error error;
        auto xml = handler->updateXMLByReplacingOutdatedMediaEntities(context->mediaEntitiesToUpload(), context->updatedMediaEntities(),
            context->xml().value_or(""), *parser, &hash, &error);
        if (!xml)
            return Signal<Unit>::error(error);
        context->setUpdatedXML(std::move(*xml));
        // Taken from the same call as the new text, so the two belong together; storing one
        // without the other would leave a hash that does not match its XML.
        context->setUpdatedContentHash(hash);
        // Set on every success, even when both entity lists are empty.
        context->setUpdatedHasLocalChanges(true);
        return Signal<Unit>::empty();
    });
}

// Uploads.

QVInitializeUploadStage::QVInitializeUploadStage(std::shared_ptr<QVKevraManagerProtocol> kevraManager)
    : m_kevraManager(std::move(kevraManager))
{
    KEVRA_ASSERT(m_kevraManager, "aKevraManager");
}

Signal<Unit> QVInitializeUploadStage::execute(std::shared_ptr<QVInitializeUploadStageContext> context, ProgressBlock, AbortHandler)
{
    auto manager = m_kevraManager;
    return Signal<Unit>::defer([manager, context] {
        // From here on the kevra counts as being synced until the finalize or roll back stage sets
        // it idle, so an upload that starts with this stage has to end with one of those.
        manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateInProgress, localIDOf(requiredDescriptor(context->descriptor())));
        return Signal<Unit>::empty();
    });
}

QVCreateRemoteKevraStage::QVCreateRemoteKevraStage(std::shared_ptr<QVPresentationService> presentationService)
    : m_presentationService(std::move(presentationService))
{
    KEVRA_ASSERT(m_presentationService, "aPresentationService");
}

Signal<Unit> QVCreateRemoteKevraStage::execute(std::shared_ptr<QVCreateRemoteKevraStageContext> context, ProgressBlock, AbortHandler)
{
    auto service = m_presentationService;
    return Signal<Unit>::defer([service, context] {
        auto descriptor = requiredDescriptor(context->descriptor());
        // Stays empty for a local kevra, so the request is made without a privacy value; any other
        // setting is converted to its remote form.
        std::optional<unsigned> privacy;
        if (descriptor.privacy() != QVKevraPrivacyLocal)
            privacy = QVPrivacyConverter::toRemote(descriptor.privacy());
        // The schema version falls back to the default when the descriptor names none, and a
        // missing title or description is sent as an empty text.
        return asStage(service
                          ->createNewKevra(descriptor.title().value_or(""), descriptor.description().value_or(""), descriptor.ownerUserID(), privacy,
                              descriptor.xmlSchemaVersion().value_or(kQVKevraXMLSchemaVersionDefault))
                          .doNext([context, descriptor](const QVRemoteKevraMeta& created) {
                              // Only the oid, thumbnail URL and privacy are taken from the
                              // server's record; the rest of the new descriptor comes from the
                              // local one. If the record cannot be converted, updatedDescriptor is
                              // not touched.
                              if (auto from = QVDescriptorUtils::descriptorFromRemoteKevraMeta(created))
                                  context->setUpdatedDescriptor(updating(descriptor,
                                      { { "oid", optionalText(from->oid()) },
                                          { "thumbnailURL", from->thumbnailURL() ? PropertyValue(from->thumbnailURL()->absoluteString()) : PropertyValue() },
                                          { "privacy", PropertyValue(static_cast<std::int64_t>(from->privacy())) } }));
                              // Set whether or not the conversion above worked, because the
                              // finalize stage requires this record.
                              context->setRemoteKevraMeta(created);
                          }));
    });
}

QVUploadStorageXMLStage::QVUploadStorageXMLStage(std::shared_ptr<QVXMLUploader> xmlUploader)
    : m_xmlUploader(std::move(xmlUploader))
{
    KEVRA_ASSERT(m_xmlUploader, "aXMLUploader");
}

Signal<Unit> QVUploadStorageXMLStage::execute(std::shared_ptr<QVUploadStorageXMLStageContext> context, ProgressBlock progressBlock,
    AbortHandler abortHandler)
{
    auto uploader = m_xmlUploader;
    return Signal<Unit>::defer([uploader, context, progressBlock, abortHandler] {
        auto descriptor = requiredDescriptor(context->descriptor());
        auto xml = context->xml();
        KEVRA_ASSERT(xml, "aContext.xml");
        // Names the revision this upload is meant to become: with currentVersion 7 it is 8. A
        // forced upload leaves it empty and so makes no claim about the version it builds on.
        std::optional<std::int32_t> revision;
        if (!context->isForcedUpload())
            revision = static_cast<std::int32_t>(descriptor.currentVersion() + 1);
        return asStage(uploader->uploadKevraXML(*xml, descriptor.oid().value_or(""), revision, descriptor.contentHash(), progressBlock)
                          .doNext([context, descriptor](const QVRemoteKevraRevision& uploaded) {
                              // The version is taken from the server's answer and not from the
                              // number computed above, which a forced upload does not have. The
                              // change lands in updatedDescriptor; the context's own descriptor
                              // stays as it was.
                              context->setUpdatedDescriptor(updating(descriptor,
                                  { { "currentVersion", PropertyValue(static_cast<std::int64_t>(uploaded.revisionNumber())) },
                                      { "hasLocalChanges", PropertyValue(false) } }));
                          }))
            .catchError([abortHandler](const Error& error) {
                // Only a version conflict means that the whole operation cannot go on. Other
                // errors fail this stage without calling the handler.
                if (error.matches(QVXMLUploaderErrorDomain, QVXMLUploaderErrorVersionConflict) && abortHandler)
                    abortHandler();
                // The error is passed on in both cases, so the subscriber still learns why the
                // stage ended, after the handler has run.
                return Signal<Unit>::error(error);
            });
    });
}

QVUploadCoeditXMLStage::QVUploadCoeditXMLStage(std::shared_ptr<QVCoeditServiceProtocol> coeditService)
    : m_coeditService(std::move(coeditService))
{
    KEVRA_ASSERT(m_coeditService, "aCoeditService");
}

// Asks for a collaboration token, syncs the XML with it and then judges the answer. An error from
// either request goes straight to the subscriber, with no context output written and no call of
// the abort handler.
Signal<Unit> QVUploadCoeditXMLStage::execute(std::shared_ptr<QVUploadCoeditXMLStageContext> context, ProgressBlock progressBlock,
    AbortHandler abortHandler)
{
    auto service = m_coeditService;
    return Signal<Unit>::defer([service, context, progressBlock, abortHandler] {
        auto descriptor = requiredDescriptor(context->descriptor());
        auto xml = context->xml();
        KEVRA_ASSERT(xml, "aContext.xml");
        // Read together with the XML before the token request, so that both belong to the same
        // moment even if the context changes while the token is on its way.
        auto syncInfo = context->syncInfo();
        return service->getCollabTokenForKevraWithOID(descriptor.oid().value_or(""))
            .flattenMap([service, xml, syncInfo, progressBlock](const QVCoeditCollabToken& token) {
                // The progress block covers only this request; fetching the token reports nothing.
                return service->syncKevraXML(*xml, syncInfo, token, progressBlock);
            })
            .flattenMap([context, descriptor, abortHandler](const QVCoeditSyncResult& result) {
                // A refused sync is acceptable when no local work is lost by it. With success
                // false and local changes present, the stage goes on only if they may be
                // discarded; without local changes it goes on in any case.
                bool goOn = result.success || !context->hasLocalChanges() || context->canDiscardLocalChanges();
                // Holds the verdict and not the service's raw answer: it is true for a refused
                // sync whose local changes may be discarded.
                context->setSyncDidSucceed(goOn);
                // The outputs are written before the verdict is acted on, so even when the stage
                // fails the context holds the service's text, sync info and hash.
                context->setUpdatedXML(result.xml);
                context->setUpdatedSyncInfo(result.syncInfo);
                context->setUpdatedContentHash(result.contentHash);
                context->setUpdatedHasLocalChanges(false);
                // The descriptor gets the same hash and change flag as the separate properties, so
                // the two views of the state agree.
                context->setUpdatedDescriptor(
                    updating(descriptor, { { "contentHash", optionalText(result.contentHash) }, { "hasLocalChanges", PropertyValue(false) } }));
                if (goOn)
                    return Signal<Unit>::empty();
                // Called before the error is returned, so the operation knows it is to stop by the
                // time the failure reaches the subscriber.
                if (abortHandler)
                    abortHandler();
                return Signal<Unit>::error(Error(kQVUploadCoeditXMLStageErrorDomain, -1));
            });
    });
}

QVUploadPreviewsStage::QVUploadPreviewsStage(std::shared_ptr<QVPreviewUploader> previewUploader)
    : m_previewUploader(std::move(previewUploader))
{
    KEVRA_ASSERT(m_previewUploader, "aPreviewUploader");
}

Signal<Unit> QVUploadPreviewsStage::execute(std::shared_ptr<QVUploadPreviewsStageContext> context, ProgressBlock progressBlock, AbortHandler)
{
    auto uploader = m_previewUploader;
    return Signal<Unit>::defer([uploader, context, progressBlock] {
        // The reference keeps the returned copy alive until the call below has used its storage
        // id.
        const auto& descriptor = requiredDescriptor(context->descriptor());
        // An absent oid is passed as an empty text, while a missing storage id is an assertion.
        return asStage(uploader->uploadPreviewsForKevraWithOID(descriptor.oid().value_or(""), storageIDOf(descriptor), progressBlock));
    });
}

QVFinalizeUploadStage::QVFinalizeUploadStage(std::shared_ptr<QVKevraManagerProtocol> kevraManager)
    : m_kevraManager(std::move(kevraManager))
{
    KEVRA_ASSERT(m_kevraManager, "aKevraManager");
}

// Writes the result of a finished upload to the library. The record comes first and the sync state
// last, so when idle is set the calls for fields, online state and sync result have been made.
Signal<Unit> QVFinalizeUploadStage::execute(std::shared_ptr<QVFinalizeUploadStageContext> context, ProgressBlock, AbortHandler)
{
    auto manager = m_kevraManager;
    return Signal<Unit>::defer([manager, context] {
        auto descriptor = context->descriptor();
        auto meta = context->remoteKevraMeta();
        KEVRA_ASSERT(descriptor, "aContext.descriptor");
        KEVRA_ASSERT(meta, "aContext.remoteKevraMeta");
        // A reference into the local descriptor copy, which lives until the end of this block.
        const auto& localID = localIDOf(*descriptor);
        // Names just the seven fields an upload can change. Others, such as the title, are not in
        // the list, so the upload's older copy is not offered for them.
        manager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(
            { "oid", "privacy", "thumbnailURL", "lastSyncedChecksum", "currentVersion", "contentHash", "hasLocalChanges" }, *descriptor, localID);
        // The server's record is handed over separately from the descriptor, since the library
        // keeps both.
        manager->updateRemoteKevraMeta(*meta);
        manager->setOnlineStateForKevraWithLocalID(QVKevraOnlineStateSynced, localID);
        manager->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultSucceeded, localID);
        manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateIdle, localID);
        return Signal<Unit>::empty();
    });
}

QVRollBackUploadStage::QVRollBackUploadStage(std::shared_ptr<QVKevraManagerProtocol> kevraManager)
    : m_kevraManager(std::move(kevraManager))
{
    KEVRA_ASSERT(m_kevraManager, "aKevraManager");
}

// Settles the library after an upload that failed or was cancelled. The local part comes first and
// does not wait for the server, so the kevra's states are settled even if the remote delete takes
// long or fails.
Signal<Unit> QVRollBackUploadStage::execute(std::shared_ptr<QVRollBackUploadStageContext> context, ProgressBlock, AbortHandler)
{
    auto manager = m_kevraManager;
    return Signal<Unit>::defer([manager, context] {
        auto descriptor = context->descriptor();
        KEVRA_ASSERT(descriptor, "aContext.descriptor");
        const auto& localID = localIDOf(*descriptor);
        // Puts back the hash and change flag saved in the context. Without a stored hash there is
        // nothing to restore, and the library's fields are left alone. The changed copy serves
        // only this call; the delete below gets the descriptor as it was.
        if (auto stored = context->storedContentHash())
            manager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID({ "contentHash", "hasLocalChanges" },
                updating(*descriptor, { { "contentHash", PropertyValue(*stored) }, { "hasLocalChanges", PropertyValue(context->storedHasLocalChanges()) } }),
                localID);
        // A cancelled upload is not a failed one, so no sync result is recorded and a conflict is
        // not marked. With a successor waiting, this branch sets nothing at all.
        if (context->isCancelled()) {
            // A successor takes the kevra over: its states are the successor's to set.
            if (!context->hasSuccessor())
                manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateIdle, localID);
        } else {
            // The conflict mark is added to the failed result below and does not replace it.
            if (context->isConflicting())
                manager->setOnlineStateForKevraWithLocalID(kQVKevraOnlineStateConflict, localID);
            manager->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultFailed, localID);
            // Set last, after the conflict mark and the result, as in the finalize stage.
            manager->setSyncStateForKevraWithLocalID(QVKevraSyncStateIdle, localID);
        }
        // The server's copy is removed only if this upload created it. Without an oid the server
        // has no copy known to us, and for a later upload the copy holds earlier versions that
        // must stay.
        if (!context->isFirstUpload() || !descriptor->oid())
            return Signal<Unit>::empty();
        // The library's delete itself: its command refuses while another delete runs, and a
        // rollback beside another one would leave the server's copy behind.
        return asStage(manager->deleteKevraWithDescriptor(*descriptor, QVKevraDeleteMethodRemote)).catchError([](const Error& error) {
            // A failed delete is logged and then swallowed, so the rollback still completes: the
            // local states are already set, and failing here would not bring them any further.
            logStageError("Failed to delete the server copy of a rolled back first upload", error);
            return Signal<Unit>::empty();
        });
    });
}
