#pragma once

#include <app/foundation/async/continuation.h>
#include <app/foundation/net/network_session.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/net/http_types.h>
#include <platform/reactive/signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

inline constexpr const char* kQVAssetServiceErrorDomain = "QVAssetServiceErrorDomain";

class QVFileManager;

// A continuation step from the path a download delivered to the file's bytes
// (std::shared_ptr<const platform::foundation::Data>), read with the given reading options; the temporary file is removed
// once read, since its reader is the only one who wants it. A read failure fails the step.
QVContinuation qv_readingDownloadedFile(std::shared_ptr<QVFileManager> fileManager, unsigned readingOptions);

// Where a download of the service's media is taken from.
enum QVCDNPolicy : unsigned {
    QVCDNPolicyNone = 0,      // the URL as given
    QVCDNPolicyPreferred = 1, // the content-delivery copy, then the URL as given when that fails
    QVCDNPolicyOnly = 2,      // the content-delivery copy alone
};

using QVDownloadProgressBlock = std::function<void(const platform::net::Progress&)>;

// Downloads files at plain URLs into temporary files and delivers each file's path; the
// file then belongs to the caller. Every signal is cold and sends its request when
// subscribed; disposing of the subscription cancels the request. A cancelled download
// completes without a value. Everything travels over https: an http URL is sent as https.
// Values arrive on the network session's completion thread.
class QVAssetService final : public std::enable_shared_from_this<QVAssetService> {
public:
    // The content-delivery host comes from `mediaAddresses` (by default the user defaults' settings).
    static std::shared_ptr<QVAssetService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession);
    static std::shared_ptr<QVAssetService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
        QVMediaAddressSettings mediaAddresses);

    platform::reactive::Signal<std::filesystem::path> downloadBinaryForURL(const URL& url) const;
    platform::reactive::Signal<std::filesystem::path> downloadBinaryForURLWithPriority(const URL& url, int priority) const;
    platform::reactive::Signal<std::filesystem::path> downloadBinaryForURLWithProgressBlock(const URL& url,
        QVDownloadProgressBlock progressBlock) const;
    platform::reactive::Signal<std::filesystem::path> downloadBinaryForURLWithPriorityCdnPolicyProgressBlock(const URL& url,
        int priority, unsigned cdnPolicy, QVDownloadProgressBlock progressBlock) const;
    // The URL itself, whatever the content-delivery host holds.
    platform::reactive::Signal<std::filesystem::path> downloadBinaryForFixedURLWithPriorityProgressBlock(const URL& url,
        int priority, QVDownloadProgressBlock progressBlock) const;

    // The server's entity tag for the file (a HEAD request), without its surrounding quotes;
    // a missing or empty tag fails with -1 of "QVAssetServiceErrorDomain".
    platform::reactive::Signal<std::string> getRemoteContentHashForURL(const URL& url) const;

    // The signal `signalBlock` makes for the URL the policy picks; each candidate is made only
    // when subscribed, so a fallback starts only after the content-delivery copy failed.
    template <typename T>
    platform::reactive::Signal<T> requestSignalForURLCdnPolicySignalBlock(const URL& url, unsigned cdnPolicy,
        std::function<platform::reactive::Signal<T>(const URL&)> signalBlock) const;

    const std::shared_ptr<QVNetworkSessionProtocol>& networkSession() const { return m_networkSession; }
    const QVMediaAddressSettings& mediaAddresses() const { return m_mediaAddresses; }

private:
    QVAssetService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVMediaAddressSettings mediaAddresses);

    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
    QVMediaAddressSettings m_mediaAddresses;
};

template <typename T>
platform::reactive::Signal<T> QVAssetService::requestSignalForURLCdnPolicySignalBlock(const URL& url, unsigned cdnPolicy,
    std::function<platform::reactive::Signal<T>(const URL&)> signalBlock) const
{
    KEVRA_ASSERT(signalBlock, "signalBlock");
    using S = platform::reactive::Signal<T>;
    auto given = S::defer([url, signalBlock] { return signalBlock(url); });
    if (cdnPolicy == QVCDNPolicyNone)
        return given;
    auto delivery = qv_secureCloudFrontURL(url, m_mediaAddresses);
    if (!delivery || *delivery == qv_secureURL(url))
        return given;
    auto viaDelivery = S::defer([address = *delivery, signalBlock] { return signalBlock(address); });
    if (cdnPolicy != QVCDNPolicyPreferred)
        return viaDelivery;
    return viaDelivery.catchError([given](const Error&) { return given; });
}
