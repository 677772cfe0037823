#pragma once

#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/media_storage.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <optional>

inline constexpr const char* kQVVideoThumbnailUtilsErrorDomain = "QVVideoThumbnailUtilsErrorDomain";
enum QVVideoThumbnailUtilsError : long {
    QVVideoThumbnailUtilsErrorNotAVideo = -1,
    // A contained video whose entity names no URL for its file.
    QVVideoThumbnailUtilsErrorNoResourceURL = -2,
    // The repository did not store the still (or has no place for the video's file).
    QVVideoThumbnailUtilsErrorNotStored = -3,
};

// Makes sure each video of a kevra has its still stored in the kevra's media repository:
// a frame from the middle of a contained video, or the image an external video's host
// offers. Every signal is cold, delivers the URL the still is stored under and completes,
// or fails; bytes are stored only once they exist in full, and a URL is delivered only for a
// still the repository stored.
class QVMediaThumbnailUtils final : public std::enable_shared_from_this<QVMediaThumbnailUtils> {
public:
    static std::shared_ptr<QVMediaThumbnailUtils> create(std::shared_ptr<QVVideoThumbnailURLProvider> thumbnailURLProvider,
        std::shared_ptr<QVVideoThumbnailGenerator> thumbnailGenerator, std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVFileManager> fileManager);

    // Anything but a contained or external video fails with QVVideoThumbnailUtilsErrorNotAVideo.
    platform::reactive::Signal<URL> prepareThumbnailForMediaEntityInStorage(const QVMediaEntityProtocol& entity,
        std::shared_ptr<QVMediaStorageUtilsProtocol> storage) const;
    platform::reactive::Signal<URL> prepareThumbnailForContainedVideoWithResourceURLInStorage(const URL& resourceURL,
        std::shared_ptr<QVMediaStorageUtilsProtocol> storage) const;
    platform::reactive::Signal<URL> prepareThumbnailForExternalVideoWithThumbnailURLInStorage(const URL& thumbnailURL,
        std::shared_ptr<QVMediaStorageUtilsProtocol> storage) const;
    // The still the video's host offers; none for entities of other types.
    std::optional<platform::reactive::Signal<URL>> getThumbnailURLForExternalMediaEntity(const QVMediaEntityProtocol& entity) const;
    platform::reactive::Signal<URL> prepareExternalThumbnailWithURLInStorage(const URL& thumbnailURL,
        std::shared_ptr<QVMediaStorageUtilsProtocol> storage) const;

private:
    QVMediaThumbnailUtils(std::shared_ptr<QVVideoThumbnailURLProvider> thumbnailURLProvider,
        std::shared_ptr<QVVideoThumbnailGenerator> thumbnailGenerator, std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVFileManager> fileManager);

    const std::shared_ptr<QVVideoThumbnailURLProvider> m_thumbnailURLProvider;
    const std::shared_ptr<QVVideoThumbnailGenerator> m_thumbnailGenerator;
    const std::shared_ptr<QVAssetService> m_assetService;
    const std::shared_ptr<QVFileManager> m_fileManager;
};
