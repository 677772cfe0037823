#pragma once

#include <app/editor/host/rest_service.h>

#include <memory>
#include <string>

class QVFileManager;
class QVKevraStorageUtils;
class QVVideoThumbnailURLProvider;

// "youtube_service": video stills and whatever else the editor asks of the video site's image
// hosts, fetched over https. A still fetched is kept in the open kevra's media store under
// its proxy address, one entry per video, and answered from there when a later fetch fails.
class QVRESTYouTubeService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "youtube_service";

    static std::shared_ptr<QVRESTYouTubeService> initWithKevraStorageUtils(std::shared_ptr<QVKevraStorageUtils> storageUtils,
        std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider, std::shared_ptr<QVFileManager> fileIO);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    QVRESTRequestHandler youTubeThumbnailHandler();
    QVRESTRequestHandler externalRequestHandler();

    const std::shared_ptr<QVKevraStorageUtils>& kevraStorageUtils() const { return m_kevraStorageUtils; }
    const std::shared_ptr<QVVideoThumbnailURLProvider>& videoThumbnailURLProvider() const { return m_videoThumbnailURLProvider; }
    const std::shared_ptr<QVFileManager>& fileIO() const { return m_fileIO; }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTYouTubeService(std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider,
        std::shared_ptr<QVFileManager> fileIO);
    std::shared_ptr<QVRESTYouTubeService> self();

    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVVideoThumbnailURLProvider> m_videoThumbnailURLProvider;
    const std::shared_ptr<QVFileManager> m_fileIO;
};
