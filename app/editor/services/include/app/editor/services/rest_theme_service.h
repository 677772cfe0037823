#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/services/token_manager.h>
#include <app/library/css_parser.h>
#include <app/sync/media_service.h>

#include <platform/reactive/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QVKevraStorageUtils;
namespace platform::foundation {
class UserDefaults;
}

// The hosts the theme routes match: the service's theme host, the storage host and the
// bucket of the user's themes on it. Settings.
struct QVThemeServiceHosts {
    std::string themesHost = "themes.kevra.com";            // "themeServiceHost"
    std::string storageHost = "s3.amazonaws.com";           // "mediaStorageHost"
    std::string userThemesBucket = "user-themes.kevra.com"; // "userThemesBucket"

    static QVThemeServiceHosts fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// "theme_service": the tokens of the user's theme endpoints, theme creation (logos kept only
// with the kevra are uploaded first and the CSS pointed at their new addresses), theme
// deletion and theme thumbnails through the thumbnail cache.
class QVRESTThemeService final : public QVRESTService {
public:
    static constexpr const char* kServiceName = "theme_service";

    static std::shared_ptr<QVRESTThemeService> initWithTokenManager(std::shared_ptr<QVTokenManager> tokenManager,
        std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVCSSParser> cssParser,
        std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
        QVThemeServiceHosts hosts = QVThemeServiceHosts::fromDefaults(*platformDefaults()));

    static std::string serviceNameOfClass() { return kServiceName; }
    std::string serviceName() const override { return kServiceName; }

    // "theme_service" followed by the id.
    static std::string keyForThumbnailWithID(const std::string& thumbnailID);
    // Each local logo's uploaded address; empty at once for no logos.
    platform::reactive::Signal<std::map<std::string, std::string>> uploadLocalMediaWithURLs(const std::vector<URL>& localURLs);

    QVRESTRequestHandler tokenResponseForEndpoint(std::string endpoint);
    QVRESTRequestHandler createTokenHandler();
    QVRESTRequestHandler deleteTokenHandler();
    QVRESTRequestHandler createProxyHandler();
    QVRESTRequestHandler deleteThemeHandler();
    QVRESTRequestHandler themeThumbnailHandler();

protected:
    QVRESTDispatchTable makeDispatchTable() override;

private:
    QVRESTThemeService(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
        std::shared_ptr<QVCSSParser> cssParser, std::shared_ptr<QVMediaService> mediaService,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, QVThemeServiceHosts hosts);
    std::shared_ptr<QVRESTThemeService> self();
    static std::shared_ptr<platform::foundation::UserDefaults> platformDefaults();

    const std::shared_ptr<QVTokenManager> m_tokenManager;
    const std::shared_ptr<QVThumbnailManagerProtocol> m_thumbnailManager;
    const std::shared_ptr<QVCSSParser> m_cssParser;
    const std::shared_ptr<QVMediaService> m_mediaService;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const QVThemeServiceHosts m_hosts;
};
