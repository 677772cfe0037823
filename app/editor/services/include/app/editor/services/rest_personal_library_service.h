#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/services/token_manager.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <string>
#include <vector>

class QVMediaDownloader;
class QVZUIXMLParser;
namespace platform::foundation {
class UserDefaults;
}

// The hosts the object routes match: the object library's own host, the storage host and
// the bucket of the objects on it. Settings.
struct QVObjectLibraryHosts {
    std::string libraryHost = "objects.kevra.com";              // "objectLibraryHost"
    std::string storageHost = "s3.amazonaws.com";               // "mediaStorageHost"
    std::string objectsBucket = "object-library.kevra.com";     // "objectLibraryBucket"

    static QVObjectLibraryHosts fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// "objectlibrary_service": the tokens of the user's object library, snippet search and frame
// recommendation; an object's XML once its media are in the open kevra's store, so an
// inserted object also works offline; object thumbnails through the thumbnail cache; and
// object deletion, which takes the object's thumbnail out of the cache.
class QVRESTPersonalLibraryService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "objectlibrary_service";

    static std::shared_ptr<QVRESTPersonalLibraryService> initWithTokenManager(std::shared_ptr<QVTokenManager> tokenManager,
        std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVMediaDownloader> mediaDownloader,
        QVObjectLibraryHosts hosts = QVObjectLibraryHosts::fromDefaults(*platformDefaults()));
    ~QVRESTPersonalLibraryService() override;

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // "objectlibrary_service" followed by the id, with no separator.
    static std::string keyForThumbnailWithID(const std::string& thumbnailID);
    // Brings the media into the open kevra's store; the URLs stored.
    platform::reactive::Signal<std::vector<URL>> downloadMediaFiles(const std::vector<URL>& urls);

    QVRESTRequestHandler tokenResponseForEndpoint(std::string endpoint);
    QVRESTRequestHandler objectAssetRequestHandler();
    QVRESTRequestHandler objectThumbnailHandler();
    QVRESTRequestHandler deleteObjectHandler();

    const std::shared_ptr<QVTokenManager>& tokenManager() const { return m_tokenManager; }
    const std::shared_ptr<QVThumbnailManagerProtocol>& thumbnailManager() const { return m_thumbnailManager; }
    const std::shared_ptr<QVMediaDownloader>& mediaDownloader() const { return m_mediaDownloader; }
    QVZUIXMLParser& zuiXMLParser() const { return *m_zuiXMLParser; }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTPersonalLibraryService(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        std::shared_ptr<QVMediaDownloader> mediaDownloader, QVObjectLibraryHosts hosts);
    std::shared_ptr<QVRESTPersonalLibraryService> self();
    static std::shared_ptr<platform::foundation::UserDefaults> platformDefaults();

    const std::shared_ptr<QVTokenManager> m_tokenManager;
    const std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
    const std::shared_ptr<QVMediaDownloader> m_mediaDownloader;
    const std::unique_ptr<QVZUIXMLParser> m_zuiXMLParser;
    const QVObjectLibraryHosts m_hosts;
};
