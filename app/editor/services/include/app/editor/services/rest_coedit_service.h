#pragma once

#include <app/editor/host/rest_service.h>

#include <memory>
#include <string>

class QVThumbnailManagerProtocol;

// "coedit_service": collaborators' profile pictures through the shared thumbnail cache, so a
// picture loaded once shows again offline and is downloaded once however often it is asked for.
class QVRESTCoeditService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "coedit_service";

    static std::shared_ptr<QVRESTCoeditService> initWithThumbnailManager(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    QVRESTRequestHandler profilePictureHandler();
    QVRESTRequestHandler emptyResponseHandler();

    const std::shared_ptr<QVThumbnailManagerProtocol>& thumbnailManager() const { return m_thumbnailManager; }
    void setThumbnailManager(std::shared_ptr<QVThumbnailManagerProtocol> manager) { m_thumbnailManager = std::move(manager); }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    explicit QVRESTCoeditService(std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager);

    std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
};
