#pragma once

#include <app/editor/host/rest_service.h>
#include <app/editor/services/guest_kevra_downloader_protocol.h>

#include <platform/foundation/property_value.h>
#include <platform/reactive/signal.h>

#include <memory>
#include <string>

class QVKevraManagerProtocol;

// "presentation_service": the open kevra's metadata and the user's rights on it, its
// renaming, and the storage tokens, which point the editor back at the storage service so
// that no token is ever fetched.
class QVRESTPresentationService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "presentation_service";
    // The header value of every local token; the editor wants one, nobody reads it.
    static constexpr const char* kStorageTokenHeader = "this must be nonempty";

    static std::shared_ptr<QVRESTPresentationService> initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // The token descriptors ("url", "header", "method", "name") for a storage id.
    static platform::foundation::PropertyDictionary readTokenDescriptor(const std::string& storageID);
    static platform::foundation::PropertyDictionary writeTokenDescriptor(const std::string& storageID);
    static platform::foundation::PropertyDictionary writePreviewTokenDescriptor(const std::string& storageID);

    platform::reactive::Signal<QVRESTResponse> getPresentationMetadataWithRequest(const QVRESTRequest& request);
    platform::reactive::Signal<QVRESTResponse> updatePresentationMetadataWithRequest(const QVRESTRequest& request);

    QVRESTRequestHandler presentationMetaHandler();
    QVRESTRequestHandler storageTokenHandler();
    QVRESTRequestHandler presentationWritePreviewTokenHandler();
    QVRESTRequestHandler presentationMetaEditHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTPresentationService(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader);
    std::shared_ptr<QVRESTPresentationService> self();
    // Renames the user's own kevra of that storage id; -4 when the library has none.
    Expected<void> renameKevraWithStorageID(const std::string& storageID, const std::string& title);

    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVGuestKevraDownloaderProtocol> m_guestKevraDownloader;
};
