/*
 * Fetches assets over HTTP and reads the content hash a server reports for an address. The shorter
 * download calls all lead to one that has the address settled under a CDN policy and then requests
 * that fixed address into a temporary file. Downloads and hash lookups share one request helper,
 * so both treat cancellation alike. A delivered file belongs to the subscriber, who can hand its
 * path to the reading continuation to get the bytes and have the file removed.
 */
#include <app/foundation/services/asset_service.h>
#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/file_manager.h>

#include <platform/foundation/user_defaults.h>
#include <platform/net/url_error.h>

#include <filesystem>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using Path = std::filesystem::path;

namespace {

// Sends the request when subscribed; disposal cancels it by its own tag, and a cancelled transfer
// ends the signal quietly.
template <typename T>
Signal<T> runRequest(std::shared_ptr<QVRequest> request, std::weak_ptr<QVNetworkSessionProtocol> weakSession,
    QVServiceUtils::TaggedSuccess<T> onSuccess)
{
    return QVServiceUtils::performTaggedRequest<T>(std::move(request), std::move(weakSession), std::move(onSuccess),
        [](const SubscriberPtr<T>& subscriber, const QVHTTPResponse&, const Error& error) {
            // A cancelled transfer completes without a value, so subscribers must not take
            // completion alone as proof that a file or hash arrived.
            if (error.domain() == platform::net::kURLErrorDomain && error.code() == platform::net::URLErrorCancelled)
                subscriber->sendCompleted();
            else
                subscriber->sendError(error);
        });
}

std::string withoutSurroundingQuotes(std::string text)
{
    // Only quotes at the two ends go: "5d41" in quotes gives begin 1 and end 4, so four characters
    // from index 1, which is 5d41. Text that is empty or all quotes gives an empty string, which
    // the hash lookup treats as no tag.
    auto begin = text.find_first_not_of('"');
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of('"');
    return text.substr(begin, end - begin + 1);
}

} // namespace

QVContinuation qv_readingDownloadedFile(std::shared_ptr<QVFileManager> fileManager, unsigned readingOptions)
{
    KEVRA_ASSERT(fileManager, "aFileManager");
    return QVContinuationCreate([fileManager, readingOptions](const std::any& input, Error* error) -> std::any {
        const auto* path = std::any_cast<Path>(&input);
        // An input that holds no path yields an empty result and leaves the error untouched, so
        // the two empty results differ only by the error.
        if (!path)
            return {};
        // The read has to come before the removal, and its outcome is checked only afterwards, so
        // the temporary file is removed even when reading fails.
        auto bytes = fileManager->qv_dataWithContentsOfURLOptions(URL::fileURL(*path), readingOptions);
        (void)fileManager->removeItemAtPath(*path);
        if (!bytes) {
            *error = bytes.error();
            return {};
        }
        // The bytes travel as a shared pointer to const data inside the any; a later step must
        // cast to exactly that type, since any_cast does not convert.
        return std::make_shared<const platform::foundation::Data>(std::move(*bytes));
    });
}

std::shared_ptr<QVAssetService> QVAssetService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    // The address settings are read from the user defaults here, once for each service created.
    return create(std::move(networkSession), QVMediaAddressSettings::fromDefaults(*platform::foundation::UserDefaults::standard()));
}

std::shared_ptr<QVAssetService> QVAssetService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    QVMediaAddressSettings mediaAddresses)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    // The service has to be owned by a shared_ptr: downloads start from weak_from_this, which
    // would otherwise be empty and end them without a value.
    return std::shared_ptr<QVAssetService>(new QVAssetService(std::move(networkSession), std::move(mediaAddresses)));
}

QVAssetService::QVAssetService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVMediaAddressSettings mediaAddresses)
    : m_networkSession(std::move(networkSession))
    , m_mediaAddresses(std::move(mediaAddresses))
{
}

Signal<Path> QVAssetService::downloadBinaryForURL(const URL& url) const
{
    return downloadBinaryForURLWithPriorityCdnPolicyProgressBlock(url, 0, QVCDNPolicyPreferred, nullptr);
}

Signal<Path> QVAssetService::downloadBinaryForURLWithPriority(const URL& url, int priority) const
{
    return downloadBinaryForURLWithPriorityCdnPolicyProgressBlock(url, priority, QVCDNPolicyPreferred, nullptr);
}

Signal<Path> QVAssetService::downloadBinaryForURLWithProgressBlock(const URL& url, QVDownloadProgressBlock progressBlock) const
{
    return downloadBinaryForURLWithPriorityCdnPolicyProgressBlock(url, 0, QVCDNPolicyPreferred, std::move(progressBlock));
}

Signal<Path> QVAssetService::downloadBinaryForURLWithPriorityCdnPolicyProgressBlock(const URL& url, int priority,
    unsigned cdnPolicy, QVDownloadProgressBlock progressBlock) const
{
    // The block holds the service weakly, so a waiting download does not keep it alive; once the
    // service is gone, the signal completes with no file.
    std::weak_ptr<const QVAssetService> weak = weak_from_this();
    return requestSignalForURLCdnPolicySignalBlock<Path>(url, cdnPolicy, [weak, priority, progressBlock](const URL& address) {
        auto self = weak.lock();
        if (!self)
            return Signal<Path>::empty();
        return self->downloadBinaryForFixedURLWithPriorityProgressBlock(address, priority, progressBlock);
    });
}

Signal<Path> QVAssetService::downloadBinaryForFixedURLWithPriorityProgressBlock(const URL& url, int priority,
    QVDownloadProgressBlock progressBlock) const
{
    auto request = QVRequest::create();
    request->baseURL = url;
    request->method = QVRequestMethodGET;
    // Fonts, styles and templates come this way too: nothing is taken over plain http.
    request->sslPolicy = QVRequestSSLPolicyForceHTTPS;
    request->priority = priority;
    // The body goes to disk rather than memory, which is why the result handler looks for a path.
    request->output = QVResponseOutput::outputToTemporaryFile();
    request->onDownloadProgress = std::move(progressBlock);
    return runRequest<Path>(request, m_networkSession,
        [](const SubscriberPtr<Path>& subscriber, const QVHTTPResponse& response, const QVRequestResult& result) {
            Path file;
            if (const auto* path = std::get_if<Path>(&result))
                file = *path;
            // Nobody takes a file that lands after its subscriber has gone (a transfer
            // abandoned at the quit or by a cancelled sync): it would stay in the temporary folder.
            if (subscriber->isDisposed()) {
                if (!file.empty()) {
                    // The error_code overload keeps a failed removal from throwing inside the
                    // response handler.
                    std::error_code ignored;
                    std::filesystem::remove(file, ignored);
                }
                return;
            }
            // Only 200 counts as the asset: a 204 or 404 fails with -3 even though the transfer
            // itself succeeded.
            if (response && response->statusCode != 200) {
                // Nobody reads an answer that is not the asset, so its temporary file goes now.
                if (!file.empty()) {
                    std::error_code ignored;
                    std::filesystem::remove(file, ignored);
                }
                subscriber->sendError(Error(kQVServiceErrorDomain, -3, { { kQVServiceErrorUserInfoResponseKey, file.string() } }));
                return;
            }
            subscriber->sendNext(file);
            subscriber->sendCompleted();
        });
}

Signal<std::string> QVAssetService::getRemoteContentHashForURL(const URL& url) const
{
    auto request = QVRequest::create();
    request->baseURL = url;
    // HEAD asks for the headers alone, so the hash is learned without downloading the asset.
    request->method = QVRequestMethodHEAD;
    return runRequest<std::string>(request, m_networkSession,
        [](const SubscriberPtr<std::string>& subscriber, const QVHTTPResponse& response, const QVRequestResult&) {
            std::string tag;
            if (response)
                tag = withoutSurroundingQuotes(response->headerFields.value("Etag").value_or(""));
            // A missing response, a missing header and a tag of nothing but quotes all end up here
            // as -1, so a delivered hash is never empty.
            if (tag.empty()) {
                subscriber->sendError(Error(kQVAssetServiceErrorDomain, -1));
                return;
            }
            subscriber->sendNext(tag);
            subscriber->sendCompleted();
        });
}
