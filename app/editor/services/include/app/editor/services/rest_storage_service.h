#pragma once

#include <app/editor/host/rest_service.h>
#include <app/editor/host/guest_kevra_downloader_protocol.h>

#include <app/foundation/async/continuation.h>

#include <platform/reactive/signal.h>

#include <app/foundation/environment/two_level_cache.h>
#include <app/foundation/values/character_set.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QVFileManager;
class QVKevra;
class QVKevraDOMMediaEntity;
class QVKevraManagerProtocol;
class QVKevraStorageUtils;
class QVKevraXMLParserFactory;
class QVMediaStorageUtils;
namespace platform::ui {
class Image;
}

using QVThumbnailCache = QVTwoLevelImageCache<platform::ui::Image>;

// "storage_service": the open kevra's document as the editor loads and saves it, answered
// from local storage so that editing works offline. A kevra is looked up by storage id,
// a guest kevra winning over the user's own. A save changes nothing unless its document
// was written: media copies, asset copies and the editor's media events follow the write.
class QVRESTStorageService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "storage_service";

    // `assetPackageFolder` is the asset package's resource folder; by default the one of the
    // application bundle.
    static std::shared_ptr<QVRESTStorageService> initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVThumbnailCache> thumbnailCache,
        std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory, std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader,
        std::optional<std::filesystem::path> assetPackageFolder = std::nullopt);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // Storage id (std::string) to the kevra (std::shared_ptr<const QVKevra>); -4 when neither
    // the guest downloader nor the kevra manager has one.
    QVContinuation cont_kevraForStorageID();
    // The revision envelope of the kevra's document.
    platform::reactive::Signal<QVRESTResponse> cont_loadXMLWithStorageID(const std::string& storageID);

    // The save of a posted document: the answer {"version": …}.
    platform::reactive::Signal<QVRESTResponse> cont_saveXMLWithStorageIDAndData(const std::string& storageID, const std::string& body);
    // The form's parameters (std::map<std::string, std::string>) to the document's XML text:
    // "b64_zipped_xml_content", Base64, inflated, UTF-8, without invalid XML characters.
    QVContinuation cont_xmlFromParams();

    QVRESTRequestHandler presentationHandler();
    QVRESTRequestHandler versionHandler();
    QVRESTRequestHandler previewHandler();

    // The preview type of a form field: its last character as a digit, 0 when that is no
    // digit; none for a field that does not start with "data".
    static std::optional<long> previewTypeForFieldName(const std::string& name);

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTStorageService(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::shared_ptr<QVThumbnailCache> thumbnailCache, std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory,
        std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVGuestKevraDownloaderProtocol> guestKevraDownloader,
        std::filesystem::path assetPackageFolder);
    std::shared_ptr<QVRESTStorageService> self();
    Expected<std::shared_ptr<const QVKevra>> kevraForStorageID(const std::string& storageID);
    Expected<std::string> saveXML(const std::string& storageID, const std::string& body);
    Expected<void> storePreviews(const std::string& storageID, const std::string& body);
    void postUpdateMediaEntity(const QVKevraDOMMediaEntity& oldEntity, const QVKevraDOMMediaEntity& newEntity);

    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVThumbnailCache> m_thumbnailCache;
    const std::shared_ptr<QVKevraXMLParserFactory> m_xmlParserFactory;
    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVGuestKevraDownloaderProtocol> m_guestKevraDownloader;
    const std::filesystem::path m_assetPackageFolder;
    const QVCharacterSet m_invalidXMLCharacters;
};
