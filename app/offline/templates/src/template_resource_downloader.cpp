/*
 * Downloads the files of templates on background threads and reports each with its final status. A
 * template's walk takes its thumbnails, then its XML, then the assets the XML names, and commits
 * the staged XML last. Within a walk each resource is first checked against the shared set of
 * claimed URLs, then against the cached copy, and only then fetched. The set is emptied by
 * clearCache alone, so a URL claimed in one run is skipped in the next without it. A failed
 * resource is delivered as a result; a failed commit ends the template's signal with an error.
 */
#include <app/offline/templates/template_resource_downloader.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/values/file_manager.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/scheduler.h>

#include <algorithm>
#include <any>

using platform::reactive::Scheduler;
using platform::reactive::Signal;

namespace {

// Runs `work` on a background thread for each subscription; `work` sends through the
// observer and checks `stopped` between its steps, which turns true once the subscription
// is disposed.
//
// A walk waits for each transfer in turn, so walks get threads of their own rather than the
// process's serial background queue; a metadata run and a full download may walk at once.
const std::shared_ptr<Scheduler>& downloadScheduler()
{
    static const std::shared_ptr<Scheduler> scheduler
        = platform::reactive::QueueScheduler::create("template.downloads", platform::dispatch::ConcurrentQueue::create("template.downloads", 4));
    return scheduler;
}

template <typename T, typename W>
Signal<T> onBackground(W work)
{
    // Nothing runs before a subscription, and each subscription runs the work again. Disposal only
    // turns the flag, so a step already waiting for a transfer is not interrupted by it; the walk
    // ends at its next check.
    return Signal<T>::create([work](platform::reactive::SubscriberPtr<T> subscriber) {
        downloadScheduler()->perform([work, subscriber] {
            auto stopped = [subscriber] { return subscriber->isDisposed(); };
            work(subscriber, stopped);
        });
    });
}

Error readFailure()
{
    return Error(kQVTemplateResourceDownloaderErrorDomain, -1);
}

} // namespace

std::shared_ptr<QVTemplateResourceDownloader> QVTemplateResourceDownloader::create(std::shared_ptr<QVTemplateService> templateService,
    std::shared_ptr<QVTemplatePersisting> templatePersisting, std::shared_ptr<QVTemplateInfoTranslator> translator,
    std::shared_ptr<const QVTemplateResourceReader> resourceReader, std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVFontAvailabilityProtocol> fontManager, QVMediaAddressSettings mediaSettings)
{
    KEVRA_ASSERT(templateService, "templateService");
    KEVRA_ASSERT(templatePersisting, "templatePersisting");
    KEVRA_ASSERT(translator, "translator");
    KEVRA_ASSERT(resourceReader, "resourceReader");
    KEVRA_ASSERT(assetService, "assetService");
    KEVRA_ASSERT(fontManager, "fontManager");
    // The download methods call weak_from_this, so the object has to be owned by a shared_ptr
    // before they are used; creating it here ensures that.
    std::shared_ptr<QVTemplateResourceDownloader> made(new QVTemplateResourceDownloader());
    made->m_templateService = std::move(templateService);
    made->m_templatePersisting = std::move(templatePersisting);
    made->m_translator = std::move(translator);
    made->m_resourceReader = std::move(resourceReader);
    made->m_assetService = std::move(assetService);
    made->m_fontManager = std::move(fontManager);
    made->m_mediaSettings = std::move(mediaSettings);
    return made;
}

void QVTemplateResourceDownloader::clearCache()
{
    // Walks may be running on other threads, hence the lock. Only the claims are forgotten, no
    // files are touched, and a running walk may then fetch a URL a second time.
    std::lock_guard guard(m_urlsBeingDownloadedMutex);
    m_urlsBeingDownloaded.clear();
}

URL QVTemplateResourceDownloader::requestURL(const QVResourceInfo& resource) const
{
    // The remote URL must be set. handleResource turns a resource without one into a failure
    // before the cache check or the download gets here.
    const URL& url = *resource.remoteURL();
    return qv_secureURL(qv_canonicalS3URL(url, m_mediaSettings).value_or(url));
}

Signal<std::string> QVTemplateResourceDownloader::remoteContentHashForResourceInfo(const QVResourceInfo& resource) const
{
    KEVRA_ASSERT(resource.remoteURL(), "aResourceInfo.remoteURL");
    return m_assetService->getRemoteContentHashForURL(requestURL(resource));
}

Expected<QVResourceDownloadResult> QVTemplateResourceDownloader::cachedCopy(const QVResourceInfo& resource)
{
    // The caller tells three outcomes apart: a result is used, an empty error leads to a download,
    // and any other error ends the resource as failed without one. A missing local path belongs to
    // the last kind.
    if (!resource.localPath())
        return readFailure();
    auto local = m_resourceReader->md5HashForFile(*resource.localPath());
    auto remote = remoteContentHashForResourceInfo(resource).first();
    // A remote hash that could not be fetched counts as a mismatch, so the download is still
    // tried.
    if (!local || !remote || *local != *remote)
        return Error(); // no match: download
    auto data = m_resourceReader->dataWithContentsOfFile(*resource.localPath());
    if (!data)
        return readFailure();
    // Staged again like a download, so the template's commit finds it.
    if (resource.resourceType() == QVResourceTypeXML) {
        auto staged = m_templatePersisting->stageXML(std::string(data->begin(), data->end()), resource).first();
        if (!staged)
            return staged.error();
    }
    return QVResourceDownloadResult { std::move(*data), resource.withDownloadStatus(QVResourceDownloadStatusAvailable) };
}

Expected<QVResourceDownloadResult> QVTemplateResourceDownloader::download(const QVResourceInfo& resource, const std::shared_ptr<QVProgress>& progress)
{
    if (resource.resourceType() == QVResourceTypeFont) {
        // The font manager receives the path of the URL, not the URL itself. Fonts return no bytes
        // and are not passed to the persisting object.
        auto files = m_fontManager->ensureAvailabilityOfFontFiles({ resource.remoteURL()->path() }, false).first();
        if (!files)
            return files.error();
        return QVResourceDownloadResult { {}, resource.withDownloadStatus(QVResourceDownloadStatusAvailable) };
    }
    // Waits on this thread until the transfer ends. The callback holds its own reference to the
    // progress, so that stays alive however long the transfer takes.
    auto path = m_assetService
                    ->downloadBinaryForURLWithProgressBlock(requestURL(resource),
                        [progress](const platform::net::Progress& transfer) {
                            if (!progress)
                                return;
                            progress->setTotalUnitCount(transfer.totalUnitCount);
                            progress->setCompletedUnitCount(transfer.completedUnitCount);
                        })
                    .first();
    if (!path)
        return path.error();
    // The temporary file is removed once read.
    auto read = qv_readingDownloadedFile(QVFileManager::defaultManager(), 0)(std::any(*path)).first();
    if (!read)
        return read.error();
    // The reader's value comes wrapped in std::any, so both a different type and a null pointer
    // have to be caught before the bytes are used.
    const auto* bytes = std::any_cast<std::shared_ptr<const Data>>(&*read);
    if (!bytes || !*bytes)
        return readFailure();
    Data content = **bytes;
    // XML is only staged at this point and waits for commitXMLResourceInfo at the end of
    // runTemplate; other types are saved at once.
    Expected<QVResourceInfo> saved = resource.resourceType() == QVResourceTypeXML
        ? m_templatePersisting->stageXML(std::string(content.begin(), content.end()), resource).first()
        : m_templatePersisting->saveData(content, resource).first();
    if (!saved)
        return saved.error();
    return QVResourceDownloadResult { std::move(content), resource.withDownloadStatus(QVResourceDownloadStatusAvailable) };
}

QVResourceDownloadResult QVTemplateResourceDownloader::handleResource(const QVResourceInfo& resource, const std::shared_ptr<QVProgress>& progress)
{
    auto complete = [&] {
        if (progress)
            progress->setCompleted();
    };
    // Available, skipped and failed resources pass through unchanged with empty data. This is how
    // runTemplate and handleResources spare a resource its download: they set the status
    // beforehand.
    if (resource.downloadStatus() != QVResourceDownloadStatusPending) {
        complete();
        return { {}, resource };
    }
    // A font is never hash-checked; an empty error from the cache check means "no match".
    Expected<QVResourceDownloadResult> result = Error();
    if (!resource.remoteURL())
        result = readFailure();
    else if (resource.resourceType() != QVResourceTypeFont)
        result = cachedCopy(resource);
    // Only the empty error leads to a download. A missing URL or an unreadable cached file carries
    // a real error and goes on to the failure branch.
    if (!result && result.error().isEmpty())
        result = download(resource, progress);
    // Every node is completed, fonts' too, so the template's fraction reaches 1 exactly.
    complete();
    if (!result) {
        logError("Failed to download resource with error: " + result.error().description(), {}, { { KevraLogUserInfoKey::error, result.error() } });
        // The failure becomes part of the result instead of ending the signal, so the walk goes on
        // with the next resource.
        return { {}, resource.withDownloadStatus(QVResourceDownloadStatusFailed, result.error()) };
    }
    return std::move(*result);
}

void QVTemplateResourceDownloader::handleResources(const std::vector<QVResourceInfo>& resources, const std::shared_ptr<QVProgressRegistry>& registry,
    const Stop& stopped, const Sink& sink)
{
    for (const auto& given : resources) {
        if (stopped())
            return;
        QVResourceInfo resource = given;
        {
            // Lookup and insertion share one lock, otherwise two walks could both claim the same
            // URL. It is released before handleResource runs, so a slow transfer does not hold up
            // other walks.
            std::lock_guard guard(m_urlsBeingDownloadedMutex);
            std::string key = resource.remoteURL() ? resource.remoteURL()->absoluteString() : std::string();
            if (m_urlsBeingDownloaded.count(key)) {
                // A resource that arrives as failed keeps that status and its error; any other,
                // even an available one, becomes skipped. Neither is pending, so handleResource
                // returns it without a transfer.
                resource = resource.withDownloadStatus(resource.downloadStatus() == QVResourceDownloadStatusFailed ? QVResourceDownloadStatusFailed
                                                                                                                    : QVResourceDownloadStatusSkipped,
                    resource.error());
                if (registry)
                    registry->completeProgressWithID(resource.objectID());
            } else {
                // Claimed before the outcome is known and kept after a failure, so trying the same
                // URL again through a walk needs clearCache first.
                m_urlsBeingDownloaded.insert(key);
            }
        }
        sink(handleResource(resource, registry ? registry->progressForID(resource.objectID()) : nullptr));
    }
}

Signal<QVResourceDownloadResult> QVTemplateResourceDownloader::downloadAndSaveResourceInfo(const QVResourceInfo& resource, std::shared_ptr<QVProgress> progress)
{
    // The weak reference keeps an unused signal from holding the downloader alive; if the
    // downloader is gone, the signal completes without a value. This single download neither
    // consults nor fills the set of claimed URLs.
    std::weak_ptr<QVTemplateResourceDownloader> weak = weak_from_this();
    return onBackground<QVResourceDownloadResult>([weak, resource, progress](const auto& observer, const Stop&) {
        if (auto self = weak.lock())
            observer->sendNext(self->handleResource(resource, progress));
        observer->sendCompleted();
    });
}

Signal<QVResourceDownloadResult> QVTemplateResourceDownloader::downloadResources(const std::vector<QVResourceInfo>& resources,
    std::shared_ptr<QVProgressRegistry> registry)
{
    std::weak_ptr<QVTemplateResourceDownloader> weak = weak_from_this();
    return onBackground<QVResourceDownloadResult>([weak, resources, registry](const auto& observer, const Stop& stopped) {
        if (auto self = weak.lock())
            self->handleResources(resources, registry, stopped, [&](const QVResourceDownloadResult& r) { observer->sendNext(r); });
        observer->sendCompleted();
    });
}

Signal<QVTemplateDownload> QVTemplateResourceDownloader::downloadThumbnailsForTemplates(const std::vector<QVTemplateInfo>& templates)
{
    std::weak_ptr<QVTemplateResourceDownloader> weak = weak_from_this();
    std::vector<QVTemplateDownload> downloads;
    for (const auto& entry : templates) {
        auto owner = std::make_shared<const QVTemplateInfo>(entry);
        std::vector<QVResourceInfo> thumbnails;
        // No registry is passed here or to the walk, so a thumbnail run reports no progress.
        for (auto& r : m_translator->resourceInfosForTemplateInfo(owner, nullptr)) {
            if (r.resourceType() == QVResourceTypeThumbnail)
                thumbnails.push_back(r);
        }
        downloads.push_back({ owner, onBackground<QVResourceInfo>([weak, thumbnails](const auto& observer, const Stop& stopped) {
                                 if (auto self = weak.lock())
                                     self->handleResources(thumbnails, nullptr, stopped,
                                         [&](const QVResourceDownloadResult& r) { observer->sendNext(r.resourceInfo); });
                                 observer->sendCompleted();
                             }) });
    }
    // The outer signal only hands out the templates. Each thumbnail walk starts when the inner
    // signal of its template is subscribed to.
    return Signal<QVTemplateDownload>::sequence(std::move(downloads));
}

Expected<void> QVTemplateResourceDownloader::runTemplate(const QVTemplateDownload&, const std::vector<QVResourceInfo>& own,
    const std::shared_ptr<QVProgressRegistry>& registry, const Stop& stopped, const std::function<void(const QVResourceInfo&)>& deliver)
{
    // Whatever is not XML goes into the thumbnails list, whatever its type, and is handled first.
    std::vector<QVResourceInfo> thumbnails, xmls;
    for (const auto& r : own)
        (r.resourceType() == QVResourceTypeXML ? xmls : thumbnails).push_back(r);

    handleResources(thumbnails, registry, stopped, [&](const QVResourceDownloadResult& r) { deliver(r.resourceInfo); });

    std::vector<QVResourceInfo> referenced;
    std::vector<QVResourceInfo> failedXML;
    handleResources(xmls, registry, stopped, [&](const QVResourceDownloadResult& r) {
        // A successful XML is not passed to deliver; its content is searched for further
        // resources, and its success shows in the signal completing without an error.
        if (r.resourceInfo.downloadStatus() == QVResourceDownloadStatusAvailable) {
            auto found = m_translator->getResourcesFromContent(r.text(), r.resourceInfo, registry).collect().first();
            if (found)
                referenced.insert(referenced.end(), found->begin(), found->end());
            return;
        }
        // Without its content the assets below this XML stay unknown, so the parent node is closed
        // as a whole; otherwise it would wait for children that are not coming.
        if (registry)
            registry->completeParentOfProgressWithID(r.resourceInfo.objectID());
        // A failed or skipped XML is reported as it is: it must not pass for a file of the
        // cache, and it has nothing of its own to commit.
        failedXML.push_back(r.resourceInfo);
    });
    // A stopped walk returns success, since an interruption is not a failure of the template;
    // nobody is subscribed any more to hear about it.
    if (stopped())
        return {};
    for (const auto& r : failedXML)
        deliver(r);

    std::vector<QVResourceInfo> assets;
    for (auto& r : referenced) {
        // The first occurrence is kept and the order preserved. If XML and preview both name one
        // picture, it is handled once and the second node is completed here.
        if (std::find(assets.begin(), assets.end(), r) != assets.end()) {
            // The preview names the same files as the XML: its node is done with the first.
            if (registry)
                registry->completeProgressWithID(r.objectID());
            continue;
        }
        // An asset already in place is marked available, so the walk below still delivers it but
        // without a hash check or a transfer.
        assets.push_back(m_templatePersisting->isResourceAvailable(r) ? r.withDownloadStatus(QVResourceDownloadStatusAvailable) : r);
    }
    handleResources(assets, registry, stopped, [&](const QVResourceDownloadResult& r) { deliver(r.resourceInfo); });
    // One failed or skipped XML holds back the commit of all of the template's XML files. Failed
    // thumbnails and assets do not: they are only reported through deliver.
    if (stopped() || !failedXML.empty())
        return {};

    // Committing comes after the asset walk, so by then each asset named by the XML has been dealt
    // with.
    for (const auto& xml : xmls) {
        auto committed = m_templatePersisting->commitXMLResourceInfo(xml).first();
        // The first failing commit ends the loop, and nothing here undoes earlier ones. The error
        // carries the XML's resource record, which resourceInfoOfError can retrieve, and the cause
        // as the underlying error.
        if (!committed)
            return Error(kQVTemplateResourceDownloaderErrorDomain, -1, QVTemplateErrors::userInfoWithResourceInfo(xml, committed.error()));
    }
    return {};
}

Signal<QVTemplateDownload> QVTemplateResourceDownloader::downloadTemplates(const std::vector<QVTemplateInfo>& templates,
    std::shared_ptr<QVProgressRegistry> registry)
{
    std::weak_ptr<QVTemplateResourceDownloader> weak = weak_from_this();
    std::vector<QVTemplateDownload> downloads;
    for (const auto& entry : templates) {
        auto owner = std::make_shared<const QVTemplateInfo>(entry);
        // Translated when the method is called, not on subscription, so the registry has been
        // handed to the translator for all templates before the first walk starts.
        auto own = m_translator->resourceInfosForTemplateInfo(owner, registry);
        QVTemplateDownload download { owner, {} };
        // The lambda copies download while its resources member is still empty, so the signal
        // assigned here does not contain itself.
        download.resources = onBackground<QVResourceInfo>([weak, download, own, registry](const auto& observer, const Stop& stopped) {
            auto self = weak.lock();
            if (!self) {
                observer->sendCompleted();
                return;
            }
            auto outcome = self->runTemplate(download, own, registry, stopped, [&](const QVResourceInfo& r) { observer->sendNext(r); });
            // The template's own weights add up to 97 of its 100 units: its end completes
            // the rest, so the run's fraction reaches 1 once every template is through.
            if (registry && !stopped())
                registry->completeProgressWithID(download.templateInfo->objectID());
            if (outcome)
                observer->sendCompleted();
            else
                observer->sendError(outcome.error());
        });
        downloads.push_back(std::move(download));
    }
    return Signal<QVTemplateDownload>::sequence(std::move(downloads));
}
