/*
 * Finds which media the local store lacks, and downloads media into the store chosen by a storage
 * id. A download turns each URL into a transfer URL, fetches it through the asset service under a
 * concurrency limit, and stores the bytes under the URL the caller gave. The results of one call
 * gather in a shared record, handled on a serial scheduler. Only when every transfer has ended
 * does the subscriber hear the outcome: either all the stored URLs, or one error holding the
 * failures in two groups.
 */
#include <app/sync/media_downloader.h>

#include <app/sync/concurrency_limit.h>

#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/net/request.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>
#include <platform/net/http_types.h>
#include <platform/reactive/scheduler.h>

#include <any>
#include <mutex>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Disposable;
using platform::reactive::Signal;

QVMediaLocalAvailability::QVMediaLocalAvailability(std::shared_ptr<QVMediaStorageUtilsProtocol> mediaStorageUtils)
    : m_mediaStorageUtils(std::move(mediaStorageUtils))
{
    KEVRA_ASSERT(m_mediaStorageUtils, "aMediaStorageUtils");
}

// Asks the store about each URL right away, during this call, so the signal carries the state at
// the time of the call. Order and duplicates of the input are kept.
Signal<std::vector<URL>> QVMediaLocalAvailability::getNotAvailableMediaURLsFromList(const std::vector<URL>& urls) const
{
    std::vector<URL> missing;
    for (const auto& url : urls)
        if (!m_mediaStorageUtils->mediaExistsForURL(url))
            missing.push_back(url);
    return Signal<std::vector<URL>>::just(std::move(missing));
}

// The enumerator's numeric value is used unchanged, so renumbering the enum changes the request
// priorities.
int QVRequestPriorityForQueuePriority(platform::dispatch::QueuePriority priority)
{
    return static_cast<int>(priority);
}

QVMediaDownloader::QVMediaDownloader(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVKevraStorageUtils> storageUtils,
    std::size_t maximumConcurrentDownloads)
    : m_assetService(std::move(assetService))
    , m_storageUtils(std::move(storageUtils))
    , m_maximumConcurrentDownloads(maximumConcurrentDownloads)
{
    KEVRA_ASSERT(m_assetService, "aAssetService");
    KEVRA_ASSERT(m_storageUtils, "aStorageUtils");
    KEVRA_ASSERT(m_maximumConcurrentDownloads > 0, "maximumConcurrentDownloads > 0");
}

// True for status 403 or 404 in the response the error carries. Each step yields null if the value
// is absent or of another type, so an error without a response, such as a failed file write, gives
// false.
bool QVIsGoneFromTheServiceError(const Error& error)
{
    const auto* value = error.value(kQVRequestErrorResponseKey);
    const auto* any = value ? std::get_if<std::any>(value) : nullptr;
    const auto* response = any ? std::any_cast<platform::net::HTTPResponse>(any) : nullptr;
    return response && (response->statusCode == 403 || response->statusCode == 404);
}

namespace {

// One call's bookkeeping; everything but `cancelled` is touched only on the call's scheduler.
struct DownloadCall {
    // Guards only the flag, because the disposer may set it from another thread than the one on
    // which the downloads are handled.
    std::mutex lock;
    bool cancelled = false;
    std::size_t total = 0;
    // Counts transfers that have ended, whether in completion or in error; the call is over when
    // it equals the total.
    std::size_t finished = 0;
    // Counts files that have arrived, before they are read or persisted. It drives the progress,
    // so a file that then fails to be stored is included.
    std::uint64_t stored = 0;
    std::vector<URL> values;
    std::vector<Error> errors;

    bool isCancelled()
    {
        std::lock_guard guard(lock);
        return cancelled;
    }
};

} // namespace

Signal<std::vector<URL>> QVMediaDownloader::downloadMediaFilesWithURLs(const std::vector<URL>& urls, const std::string& storageID,
    int priority, ProgressBlock progressBlock) const
{
    KEVRA_ASSERT(!storageID.empty(), "aStorageID");
    // The members are copied to locals for the block below, which therefore does not need the
    // downloader to stay alive.
    auto assetService = m_assetService;
    auto mediaStore = m_storageUtils->mediaStorageUtilsWithStorageID(storageID);
    auto fileManager = m_storageUtils->fileManager();
    auto maximum = m_maximumConcurrentDownloads;
    return Signal<std::vector<URL>>::create([=](platform::reactive::SubscriberPtr<std::vector<URL>> subscriber) -> Disposable {
        if (progressBlock)
            progressBlock(0.0f);
        // With no URLs no transfer would ever reach finishOne, so the empty result has to be sent
        // here.
        if (urls.empty()) {
            subscriber->sendNext({});
            subscriber->sendCompleted();
            return {};
        }
        auto call = std::make_shared<DownloadCall>();
        call->total = urls.size();
        // Transfers run side by side, but their results are delivered on this one serial
        // scheduler. That is why the counters and lists need no lock.
        auto scheduler = platform::reactive::Scheduler::serial("media downloader");
        auto limit = QVConcurrencyLimit::create(maximum);
        // Runs once for each transfer that ends. With three URLs the first two runs return early
        // and the third sends the outcome.
        auto finishOne = [call, subscriber] {
            if (++call->finished < call->total)
                return;
            // A single failure turns the whole call into an error and the stored URLs are not
            // sent, though their files remain in the store.
            if (call->errors.empty()) {
                subscriber->sendNext(call->values);
                subscriber->sendCompleted();
                return;
            }
            std::vector<Error> fatal, nonFatal;
            // Errors with status 403 or 404 go to the non-fatal list and all others to the fatal
            // one. Either list may be empty, but not both.
            for (const auto& error : call->errors)
                (QVIsGoneFromTheServiceError(error) ? nonFatal : fatal).push_back(error);
            subscriber->sendError(Error(kQVMediaDownloaderErrorDomain, -1,
                { { kQVMediaDownloaderErrorKeyFatalErrors, std::any(fatal) }, { kQVMediaDownloaderErrorKeyNonFatalErrors, std::any(nonFatal) } }));
        };
        auto work = std::make_shared<platform::reactive::CompositeDisposable>();
        for (const auto& url : urls) {
            // Where no canonical form is found the given URL is used. The result only serves the
            // transfer; storing and reporting keep the original URL.
            auto transferURL = qv_secureURL(qv_canonicalS3URL(url, assetService->mediaAddresses()).value_or(url));
            // Logs and records the error but does not count the transfer as ended. The callers
            // differ there: the error handler counts it itself, the value handler leaves that to
            // the completion.
            auto fail = [call, url, transferURL](const Error& error) {
                logError("Error while fetching media asset", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
                    { { KevraLogUserInfoKey::error, error },
                        { KevraLogUserInfoKey::additionalInfo,
                            PropertyValue(PropertyDictionary { { "URL", PropertyValue(url.absoluteString()) },
                                { "s3URL", PropertyValue(transferURL.absoluteString()) } }) } });
                call->errors.push_back(error);
            };
            work->add(limit->limited(assetService->downloadBinaryForURLWithPriority(transferURL, priority))
                          .deliverOn(scheduler)
                          .subscribe(
                              [=](const std::filesystem::path& file) {
                                  ++call->stored;
                                  if (progressBlock)
                                      progressBlock(static_cast<float>(call->stored) / static_cast<float>(call->total));
                                  // A file can still arrive after the call was disposed of; it is
                                  // deleted here so that it does not stay behind.
                                  if (call->isCancelled()) {
                                      (void)fileManager->removeItemAtPath(file);
                                      return;
                                  }
                                  // The temporary file is ours alone: it goes once read, stored or not.
                                  auto bytes = fileManager->qv_dataWithContentsOfURLOptions(URL::fileURL(file), 1);
                                  (void)fileManager->removeItemAtPath(file);
                                  if (!bytes) {
                                      fail(bytes.error());
                                      return;
                                  }
                                  // A file that could not be stored is not downloaded: the document
                                  // would name media the kevra does not hold.
                                  if (!mediaStore->persistMediaContentsForURL(*bytes, url)) {
                                      fail(Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite,
                                          { { "url", url.absoluteString() } }));
                                      return;
                                  }
                                  // Added as files get stored, so the order is that of completion,
                                  // not of the request.
                                  call->values.push_back(url);
                              },
                              [fail, finishOne](const Error& error) {
                                  fail(error);
                                  finishOne();
                              },
                              finishOne));
        }
        // The flag is set before the transfers are disposed of, so a handler that runs meanwhile
        // sees it. The lock is released first, so that disposal does not run while holding it.
        return Disposable::create([call, work] {
            {
                std::lock_guard guard(call->lock);
                call->cancelled = true;
            }
            work->dispose();
        });
    });
}
