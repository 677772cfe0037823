#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/values/url_helpers.h>
#include <app/offline/asset_tables.h>

#include <platform/reactive/signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVFileManager;
class QVKevraStorageUtils;

// "asset_service": the editor's catalogue assets (symbol and template files, their lists,
// diagrams, layouts, fonts of the editor's interface) answered from the asset package, so
// they are there offline. A remote asset the tables lack is fetched and kept with the open
// kevra's media.
class QVRESTAssetService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "asset_service";

    // `packageFolder` is the package's resource folder; none means the application bundle's
    // package, and a missing package fails every package answer.
    static std::shared_ptr<QVRESTAssetService> initWithFileManager(std::shared_ptr<QVFileManager> fileManager,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::optional<std::filesystem::path> packageFolder = std::nullopt,
        QVAssetHosts hosts = QVAssetHosts::current(), std::optional<QVMediaAddressSettings> mediaAddresses = std::nullopt);

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // Every request answered with the package file at `filePath`.
    QVRESTRequestHandler assetListHandlerWithPath(std::string filePath);
    // The package file named by the path variable "path", which cannot leave the package.
    QVRESTRequestHandler assetHandler();
    // The path variable "url" looked up in the tables in order; a miss goes to the network.
    QVRESTRequestHandler assetHandlerWithMappings(std::vector<const QVAssetTable*> mappings);
    // The file's bytes, read when the answer is subscribed.
    platform::reactive::Signal<QVRESTResponse> getAssetDataResponseForPath(const std::string& filePath);

    // The package file of the first table that has `url` or its virtual-hosted form.
    std::optional<std::string> packagePathForURL(const std::string& url, const std::vector<const QVAssetTable*>& mappings) const;

    const std::shared_ptr<QVFileManager>& fileManager() const { return m_fileManager; }
    const std::shared_ptr<QVKevraStorageUtils>& kevraStorageUtils() const { return m_kevraStorageUtils; }
    const std::optional<std::filesystem::path>& assetBundle() const { return m_packageFolder; }

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTAssetService(std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        std::optional<std::filesystem::path> packageFolder, QVAssetHosts hosts, QVMediaAddressSettings mediaAddresses);
    std::shared_ptr<QVRESTAssetService> self();
    platform::reactive::Signal<QVRESTResponse> fetchMissedAsset(const QVRESTRequest& request, const std::string& url);

    const std::shared_ptr<QVFileManager> m_fileManager;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::optional<std::filesystem::path> m_packageFolder;
    const QVAssetHosts m_hosts;
    const QVMediaAddressSettings m_mediaAddresses;
};
