#pragma once

#include <app/editor/host/rest_service.h>
#include <app/editor/services/media_upload.h>

#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/token_manager.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>
#include <app/sync/media_service.h>

#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

class QVKevraManagerProtocol;
class QVKevraStorageUtils;
class QVMediaStorageUtils;

// "media_service": the editor's media uploads and conversions. A file the editor can use as
// it is stays in the open kevra's media store under a local media URL (the sync engine uploads
// it with the kevra later); a file that needs conversion, and every file of a co-edited
// kevra, goes to the service, whose tokens reach the editor rewritten to point back here.
// The pending uploads are read and changed on the service's own serial scheduler only.
class QVRESTMediaService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "media_service";
    // The storage bucket's entity tag that the upload proxy's answer carries.
    static constexpr const char* kUploadProxyETag = "e94d6cf5026f2d10d5b7afd07d99f20a";

    static std::shared_ptr<QVRESTMediaService> initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVTokenManager> tokenManager,
        std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider, std::shared_ptr<QVVideoThumbnailGenerator> generator);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // The local URLs handed to the editor.
    static std::string localInitURL();
    static std::string localUploadURL(const std::string& uploadID);
    static std::string localSuccessURL();
    static std::string localStartURL(const std::string& uploadID);
    static std::string localStatusURL(const std::string& uploadID);
    static std::string localFinishURL(const std::string& uploadID);

    // The ids of the pending uploads, read on the scheduler; not to be called from it.
    std::set<std::string> pendingUploadIDs() const;
    const std::shared_ptr<platform::reactive::Scheduler>& scheduler() const { return m_scheduler; }

    // True when the upload goes to the service: it needs conversion, or the kevra is co-edited.
    bool shouldWaitForResultWithRemoteUpload(const QVMediaUpload& upload) const;
    bool isInCoeditMode() const;

    QVRESTRequestHandler imageSearchTokenHandler();
    QVRESTRequestHandler imageRecommendationTokenHandler();
    QVRESTRequestHandler mediaInsertInitHandler();
    QVRESTRequestHandler conversionInitHandler();
    QVRESTRequestHandler uploadSuccessHandler();
    QVRESTRequestHandler uploadHandler();
    QVRESTRequestHandler conversionStartHandler();
    QVRESTRequestHandler conversionFinishHandler();
    QVRESTRequestHandler conversionStatusHandler();
    QVRESTRequestHandler uploadProxyHandler();

    // Stores the bytes in the open kevra's media store under the URL, and a video's still
    // beside it (a still that cannot be made is left out). Fails when the store refused them.
    platform::reactive::Signal<bool> persistFileDataForMediaURL(const URL& mediaURL, std::string_view bytes);

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTMediaService(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVMediaService> mediaService,
        std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider, std::shared_ptr<QVVideoThumbnailGenerator> generator);
    std::shared_ptr<QVRESTMediaService> self();

    // The record of the id; only on the scheduler.
    std::shared_ptr<QVMediaUpload> pendingUpload(const std::string& uploadID) const;
    template <typename T, typename F>
    platform::reactive::Signal<T> onScheduler(F work) const;

    platform::reactive::Signal<QVRESTResponse> uploadInitResponse(std::shared_ptr<QVMediaUpload> upload);
    platform::reactive::Signal<bool> processLocalRequestForUpload(const QVRESTRequest& request, const QVMediaUpload& upload);
    platform::reactive::Signal<QVRESTResponse> relayUpload(const QVRESTRequest& request, const QVMediaUpload& upload);
    platform::reactive::Signal<bool> downloadAndPersistMedia(const QVMediaDescriptor& descriptor);
    std::shared_ptr<QVMediaStorageUtils> mediaStorage() const;

    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVTokenManager> m_tokenManager;
    const std::shared_ptr<QVMediaService> m_mediaService;
    const std::shared_ptr<QVAssetService> m_assetService;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVVideoThumbnailURLProvider> m_urlProvider;
    const std::shared_ptr<QVVideoThumbnailGenerator> m_generator;
    const std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    std::map<std::string, std::shared_ptr<QVMediaUpload>> m_pendingUploads; // only on m_scheduler
};
