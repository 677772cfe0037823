#pragma once

#include <app/editor/host/rest_service.h>
#include <app/editor/services/guest_kevra_downloader_protocol.h>

#include <app/foundation/async/continuation.h>

#include <platform/reactive/signal.h>

#include <memory>
#include <string>

class QVKevraManagerProtocol;
class QVKevraStorageUtils;

// "storage_service": the open kevra's document as the editor loads and saves it, answered
// from local storage so that editing works offline. A kevra is looked up by storage id,
// a guest kevra winning over the user's own.
class QVRESTStorageService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "storage_service";

    static std::shared_ptr<QVRESTStorageService> initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // Storage id (std::string) to the kevra (std::shared_ptr<const QVKevra>); -4 when neither
    // the guest downloader nor the kevra manager has one.
    QVContinuation cont_kevraForStorageID();
    // The revision envelope of the kevra's document.
    platform::reactive::Signal<QVRESTResponse> cont_loadXMLWithStorageID(const std::string& storageID);

    QVRESTRequestHandler presentationHandler();
    QVRESTRequestHandler versionHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTStorageService(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader);
    std::shared_ptr<QVRESTStorageService> self();

    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVGuestKevraDownloaderProtocol> m_guestKevraDownloader;
};
