/*
 * Fetches the preview images of a kevra into local preview storage, and sends the stored ones back
 * up. The downloader turns one URL pattern into a URL per preview type, runs the downloads side by
 * side and brings their answers together on a serial scheduler, where each image is stored before
 * it is sent to the subscriber. The uploader first asks for a preview write token, then gathers
 * what is stored and passes it to the storage service in one request. Both return signals that do
 * their work on subscription, and both report progress as a fraction starting at 0.
 */
#include <app/sync/previews.h>

#include <app/sync/media_downloader.h>
#include <app/sync/storage_service.h>

#include <app/library/kevra_storage_utils.h>
#include <app/library/preview_storage_utils.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/reactive/scheduler.h>

#include <mutex>

using platform::foundation::Data;
using platform::reactive::Disposable;
using platform::reactive::Signal;

namespace {

// A pattern must end its path with these eight characters. They are cut off and replaced as a
// whole, so the check and the replacement have to use the same constant.
constexpr std::string_view kFirstPreviewEnding = "_0_0.png";

} // namespace

QVPreviewDownloader::QVPreviewDownloader(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVKevraStorageUtils> storageUtils,
    std::shared_ptr<QVFileManager> fileIO)
    : m_assetService(std::move(assetService))
    , m_storageUtils(std::move(storageUtils))
    , m_fileIO(std::move(fileIO))
{
    KEVRA_ASSERT(m_assetService, "aAssetService");
    KEVRA_ASSERT(m_storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_fileIO, "aFileIO");
}

std::optional<URL> QVPreviewDownloader::previewURLBySettingPreviewType(long type, const URL& pattern)
{
    const auto& text = pattern.absoluteString();
    auto mark = text.find('?');
    // With no '?' in the text, mark is npos and substr takes the whole string, so a pattern
    // without a query needs no branch of its own here.
    std::string path = text.substr(0, mark);
    if (!path.ends_with(kFirstPreviewEnding))
        return std::nullopt;
    path.replace(path.size() - kFirstPreviewEnding.size(), kFirstPreviewEnding.size(), "_" + std::to_string(type) + "_0.png");
    // The pattern's query is kept when the text holds exactly one '?'. With none, or with two or
    // more, whatever follows the path is dropped and the fixed redirect parameter is used instead.
    bool oneQuery = mark != std::string::npos && text.find('?', mark + 1) == std::string::npos;
    std::string query = oneQuery ? text.substr(mark + 1) : "fallback_with_redirect=false";
    auto url = URL::parse(path + "?" + query);
    if (!url)
        return std::nullopt;
    return *url;
}

Signal<QVPreviewDownload> QVPreviewDownloader::downloadPreviewsWithURLPattern(const URL& pattern, const std::string& storageID,
    ProgressBlock progressBlock) const
{
    KEVRA_ASSERT(!storageID.empty(), "aStorageID");
    // The shared pointers are copied into locals so that the signal's block owns what it needs and
    // does not depend on this downloader still being alive at subscription.
    auto assets = m_assetService;
    auto fileIO = m_fileIO;
    auto previews = m_storageUtils->previewStorageUtilsWithStorageID(storageID);
    return Signal<QVPreviewDownload>::create([=](platform::reactive::SubscriberPtr<QVPreviewDownload> subscriber) -> Disposable {
        if (progressBlock)
            progressBlock(0.0f);
        auto types = QVPreviewStorageUtils::previewTypes();
        // The URLs are all built before the first download starts, so a pattern that does not fit
        // ends the signal with an error and no transfer has begun.
        std::vector<std::pair<long, URL>> urls;
        for (auto type : types) {
            auto url = previewURLBySettingPreviewType(type, pattern);
            if (!url) {
                subscriber->sendError(Error(QVContinuationErrorDomain, -1, { { "input", pattern.absoluteString() } }));
                return {};
            }
            urls.emplace_back(type, *url);
        }
        // Touched only on the call's scheduler.
        struct Call {
            std::size_t total = 0;
            // Counts stored images, while remaining also falls for images that are gone. With
            // total 4 and one image gone, progress last reports 3/4 = 0.75, yet remaining reaches
            // 0 and the signal completes.
            std::size_t stored = 0;
            std::size_t remaining = 0;
        };
        auto call = std::make_shared<Call>();
        call->total = call->remaining = urls.size();
        auto scheduler = platform::reactive::Scheduler::serial("preview downloader");
        auto finishOne = [call, subscriber] {
            if (--call->remaining == 0)
                subscriber->sendCompleted();
        };
        auto work = std::make_shared<platform::reactive::CompositeDisposable>();
        for (const auto& [type, url] : urls) {
            // The secured form of the URL is used for the request alone; the value sent to the
            // subscriber carries the URL as it was built from the pattern.
            work->add(assets->downloadBinaryForURL(qv_secureURL(url))
                          .deliverOn(scheduler)
                          .subscribe(
                              [=, type = type, url = url](const std::filesystem::path& file) {
                                  // The download arrives as a file. It is read into memory first
                                  // and then removed, whether or not the read succeeded, so no
                                  // downloaded file is left behind by either path.
                                  auto bytes = fileIO->qv_dataWithContentsOfURLOptions(URL::fileURL(file), 0);
                                  (void)fileIO->removeItemAtPath(file);
                                  if (!bytes) {
                                      subscriber->sendError(Error(QVContinuationErrorDomain, -1,
                                          { { "input", file.string() }, { "nestedError", std::make_shared<const Error>(bytes.error()) } }));
                                      return;
                                  }
                                  // Storing has to come before sendNext below, which moves the
                                  // bytes out. It also means a subscriber told of a preview can
                                  // already find it in storage.
                                  previews->setPreviewContentsForType(*bytes, type);
                                  ++call->stored;
                                  if (progressBlock)
                                      progressBlock(static_cast<float>(call->stored) / static_cast<float>(call->total));
                                  subscriber->sendNext(QVPreviewDownload { type, url, std::move(*bytes) });
                              },
                              [subscriber, finishOne, url = url](const Error& error) {
                                  // A preview that the service no longer has does not fail the
                                  // whole call: it is logged and counted as done. Any other error
                                  // goes to the subscriber, and remaining is left as it was.
                                  if (!QVIsGoneFromTheServiceError(error)) {
                                      subscriber->sendError(error);
                                      return;
                                  }
                                  LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning,
                                      "Preview " + url.absoluteString() + " is gone from the service", __FILE__, "QVPreviewDownloader");
                                  finishOne();
                              },
                              finishOne));
        }
        // Disposing the subscription disposes the downloads gathered in work, finished or not.
        return Disposable::create([work] { work->dispose(); });
    });
}

QVPreviewUploader::QVPreviewUploader(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVStorageService> storageService,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_tokenManager(std::move(tokenManager))
    , m_storageService(std::move(storageService))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
{
    KEVRA_ASSERT(m_tokenManager, "aTokenManager");
    KEVRA_ASSERT(m_storageService, "aStorageService");
    KEVRA_ASSERT(m_kevraStorageUtils, "aKevraStorageUtils");
}

Signal<bool> QVPreviewUploader::uploadPreviewsForKevraWithOID(const std::string& oid, const std::string& storageID, ProgressBlock progressBlock) const
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    KEVRA_ASSERT(!storageID.empty(), "aStorageID");
    auto tokens = m_tokenManager;
    auto storageService = m_storageService;
    auto previews = m_kevraStorageUtils->previewStorageUtilsWithStorageID(storageID);
    return Signal<bool>::defer([=] {
        if (progressBlock)
            progressBlock(0.0f);
        // Stored previews are read after the token has arrived, so the request carries the
        // contents of that moment. Types with nothing stored are left out of the set.
        return tokens->writeStoragePreviewTokenForOID(oid).flattenMap([=](const QVServiceToken& token) {
            QVStorageService::PreviewSet set;
            for (auto type : QVPreviewStorageUtils::previewTypes())
                if (auto contents = previews->previewContentsForType(type))
                    set.emplace(type, std::move(*contents));
            QVStorageService::ProgressBlock reported;
            if (progressBlock)
                reported = [progressBlock](const platform::net::Progress& progress) {
                    // A total of 0 gives no fraction, so such a report is passed over instead of
                    // dividing by zero. 50 of 200 units is reported as 0.25.
                    if (progress.totalUnitCount > 0)
                        progressBlock(static_cast<float>(progress.completedUnitCount) / static_cast<float>(progress.totalUnitCount));
                };
            return storageService->uploadPreviews(set, token, reported);
        });
    });
}
