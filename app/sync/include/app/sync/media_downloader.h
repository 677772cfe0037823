#pragma once

#include <app/foundation/services/media_storage.h>

#include <platform/base/error.h>
#include <platform/dispatch/operation.h>

#include <platform/reactive/signal.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVAssetService;
class QVKevraStorageUtils;

inline constexpr const char* kQVMediaDownloaderErrorDomain = "QVMediaDownloaderErrorDomain";
inline constexpr const char* kQVMediaDownloaderErrorKeyFatalErrors = "fatalErrors";
inline constexpr const char* kQVMediaDownloaderErrorKeyNonFatalErrors = "nonFatalErrors";

// Whether a failed download means the service no longer serves the file (403 or 404), which
// must not keep a kevra from opening.
bool QVIsGoneFromTheServiceError(const platform::base::Error& error);

// Which media of a kevra its media store does not hold yet.
class QVMediaLocalAvailability final {
public:
    explicit QVMediaLocalAvailability(std::shared_ptr<QVMediaStorageUtilsProtocol> mediaStorageUtils);

    // The URLs the store holds nothing for, in the order given, at once; never fails.
    platform::reactive::Signal<std::vector<URL>> getNotAvailableMediaURLsFromList(const std::vector<URL>& urls) const;

private:
    std::shared_ptr<QVMediaStorageUtilsProtocol> m_mediaStorageUtils;
};

// Brings media files into a kevra's media store. Each URL is fetched from its canonical
// storage address over https and stored under the URL as given, the one the document names.
// The request priority the transfers of an operation of that queue priority run at: the same
// value on the request's signed scale (0 normal, 4 high), so a low-priority download's media
// wait behind everything of normal priority rather than wrapping round to the top.
int QVRequestPriorityForQueuePriority(platform::dispatch::QueuePriority priority);

class QVMediaDownloader final {
public:
    using ProgressBlock = std::function<void(float)>;

    // At most `maximumConcurrentDownloads` requests of one call run at once, so a kevra with
    // hundreds of media does not open hundreds of connections.
    QVMediaDownloader(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVKevraStorageUtils> storageUtils,
        std::size_t maximumConcurrentDownloads = 4);

    // Cold. Progress 0 at each subscription, then stored/total after each file; progress and
    // stores run on a serial background scheduler of the call's own. Sends the URLs stored, in
    // the order they arrived, and completes; when any failed, fails instead with -1 of
    // "QVMediaDownloaderErrorDomain" and both "fatalErrors" and "nonFatalErrors" (403 and 404
    // answers, the media gone from the service), each a std::vector<Error> held as std::any. The media
    // that did arrive stay stored. Disposal cancels what still runs; a file arriving after it
    // is counted but not stored. Every temporary download file is removed.
    platform::reactive::Signal<std::vector<URL>> downloadMediaFilesWithURLs(const std::vector<URL>& urls, const std::string& storageID,
        int priority, ProgressBlock progressBlock = nullptr) const;

    std::size_t maximumConcurrentDownloads() const { return m_maximumConcurrentDownloads; }

private:
    std::shared_ptr<QVAssetService> m_assetService;
    std::shared_ptr<QVKevraStorageUtils> m_storageUtils;
    std::size_t m_maximumConcurrentDownloads;
};
