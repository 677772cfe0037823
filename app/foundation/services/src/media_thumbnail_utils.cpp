#include <app/foundation/services/media_thumbnail_utils.h>
#include <app/foundation/async/continuation.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Storage = std::shared_ptr<QVMediaStorageUtilsProtocol>;

namespace {

// The still's URL once the repository holds its bytes; a failed store fails the signal.
Signal<URL> storedStill(QVMediaStorageUtilsProtocol& storage, const pf::Data& bytes, const URL& url)
{
    if (!storage.persistMediaContentsForURL(bytes, url))
        return Signal<URL>::error(Error(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotStored));
    return Signal<URL>::just(url);
}

} // namespace

std::shared_ptr<QVMediaThumbnailUtils> QVMediaThumbnailUtils::create(std::shared_ptr<QVVideoThumbnailURLProvider> thumbnailURLProvider,
    std::shared_ptr<QVVideoThumbnailGenerator> thumbnailGenerator, std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(thumbnailURLProvider, "aThumbnailURLProvider");
    KEVRA_ASSERT(thumbnailGenerator, "aThumbnailGenerator");
    KEVRA_ASSERT(assetService, "aAssetService");
    KEVRA_ASSERT(fileManager, "aFileManager");
    return std::shared_ptr<QVMediaThumbnailUtils>(new QVMediaThumbnailUtils(std::move(thumbnailURLProvider),
        std::move(thumbnailGenerator), std::move(assetService), std::move(fileManager)));
}

QVMediaThumbnailUtils::QVMediaThumbnailUtils(std::shared_ptr<QVVideoThumbnailURLProvider> thumbnailURLProvider,
    std::shared_ptr<QVVideoThumbnailGenerator> thumbnailGenerator, std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVFileManager> fileManager)
    : m_thumbnailURLProvider(std::move(thumbnailURLProvider))
    , m_thumbnailGenerator(std::move(thumbnailGenerator))
    , m_assetService(std::move(assetService))
    , m_fileManager(std::move(fileManager))
{
}

Signal<URL> QVMediaThumbnailUtils::prepareThumbnailForMediaEntityInStorage(const QVMediaEntityProtocol& entity, Storage storage) const
{
    KEVRA_ASSERT(storage, "aStorage");
    if (entity.type() == QVKevraDOMMediaEntityTypeVideo) {
        auto text = entity.resourceURLString();
        if (!text)
            text = entity.localName();
        auto resourceURL = text ? qv_url(*text) : std::nullopt;
        if (!resourceURL)
            return Signal<URL>::error(Error(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNoResourceURL));
        return prepareThumbnailForContainedVideoWithResourceURLInStorage(*resourceURL, std::move(storage));
    }
    if (entity.isExternalResource()) {
        if (auto hostThumbnail = getThumbnailURLForExternalMediaEntity(entity)) {
            return hostThumbnail->flattenMap([self = shared_from_this(), storage](const URL& thumbnailURL) {
                return self->prepareExternalThumbnailWithURLInStorage(thumbnailURL, storage);
            });
        }
    }
    return Signal<URL>::error(Error(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotAVideo));
}

Signal<URL> QVMediaThumbnailUtils::prepareThumbnailForContainedVideoWithResourceURLInStorage(const URL& resourceURL, Storage storage) const
{
    KEVRA_ASSERT(storage, "aStorage");
    auto self = shared_from_this();
    return m_thumbnailURLProvider->thumbnailURLForContainedVideoWithURL(resourceURL).flattenMap([self, resourceURL, storage](const URL& thumbnailURL) {
        if (storage->mediaExistsForURL(thumbnailURL))
            return Signal<URL>::just(thumbnailURL);
        auto videoFile = storage->fileURLForMediaWithURL(resourceURL);
        if (!videoFile)
            return Signal<URL>::error(Error(kQVVideoThumbnailUtilsErrorDomain, QVVideoThumbnailUtilsErrorNotStored));
        return self->m_thumbnailGenerator->thumbnailDataForVideoFileAtURL(*videoFile).flattenMap([storage, thumbnailURL](const pf::Data& jpeg) {
            return storedStill(*storage, jpeg, thumbnailURL);
        });
    });
}

Signal<URL> QVMediaThumbnailUtils::prepareThumbnailForExternalVideoWithThumbnailURLInStorage(const URL& thumbnailURL, Storage storage) const
{
    return prepareExternalThumbnailWithURLInStorage(thumbnailURL, std::move(storage));
}

std::optional<Signal<URL>> QVMediaThumbnailUtils::getThumbnailURLForExternalMediaEntity(const QVMediaEntityProtocol& entity) const
{
    switch (entity.type()) {
    case QVKevraDOMMediaEntityTypeVimeo:
        return m_thumbnailURLProvider->thumbnailURLForVimeoVideoWithID(entity.resourceID().value_or(""));
    case QVKevraDOMMediaEntityTypeYouTube:
        return m_thumbnailURLProvider->thumbnailURLForYouTubeVideoWithID(entity.resourceID().value_or(""));
    default:
        return std::nullopt;
    }
}

Signal<URL> QVMediaThumbnailUtils::prepareExternalThumbnailWithURLInStorage(const URL& thumbnailURL, Storage storage) const
{
    KEVRA_ASSERT(storage, "aStorage");
    auto self = shared_from_this();
    return Signal<URL>::defer([self, thumbnailURL, storage] {
        if (storage->mediaExistsForURL(thumbnailURL))
            return Signal<URL>::just(thumbnailURL);
        auto read = qv_readingDownloadedFile(self->m_fileManager, 0);
        return self->m_assetService->downloadBinaryForURL(thumbnailURL)
            .flattenMap([read](const std::filesystem::path& path) { return read(path); })
            .flattenMap([storage, thumbnailURL](const std::any& bytes) {
                return storedStill(*storage, *std::any_cast<std::shared_ptr<const pf::Data>>(bytes), thumbnailURL);
            });
    });
}
