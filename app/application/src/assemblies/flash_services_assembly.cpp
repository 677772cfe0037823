#include <app/application/assemblies/flash_services_assembly.h>

#include <app/application/assemblies/qd_syncing_assembly.h>
#include <app/application/service_keys.h>

using di::ObjectScope;

void FlashServicesAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVRESTLogService>([](di::Resolver& r) {
        return QVRESTLogService::initWithLegacyLogger(r.resolve<QVLogger>(), r.resolve<QVStructuredLogger>(), r.resolve<QVVersionTracker>(),
            r.resolve<QVLocalizer>(), r.resolve<QVSystemInfoProtocol>(), r.resolve<QVConnectionManagerProtocol>());
    });
    registrar.registerService<QVRESTPresentationService>([](di::Resolver& r) {
        return QVRESTPresentationService::initWithKevraManager(r.resolve<QVKevraManager>(), r.resolve<QVGuestKevraDownloader>());
    });
    registrar.registerService<QVRESTStorageService>([](di::Resolver& r) {
        return QVRESTStorageService::initWithKevraManager(r.resolve<QVKevraManager>(), r.resolve<QVKevraStorageUtils>(),
            r.resolve<QVThumbnailImageCache>("thumbnailCache"), r.resolve<QVKevraXMLParserFactory>(), r.resolve<QVFileManager>(),
            r.resolve<QVGuestKevraDownloader>());
    });
    registrar.registerService<QVRESTUserSettingsService>([](di::Resolver& r) {
        return QVRESTUserSettingsService::initWithPathLocator(r.resolve<QVOSXAuthorizedPathLocator>(), r.resolve<QVFileManager>());
    });
    // One parser for the process: it holds no per-document state.
    registrar.registerService<QVCSSParser>([] { return std::make_shared<QVCSSParser>(); }).inObjectScope(ObjectScope::container);
    registrar.registerService<QVRESTThemeService>([](di::Resolver& r) {
        return QVRESTThemeService::initWithTokenManager(r.resolve<QVTokenManager>(), r.resolve<QVThumbnailManager>(), r.resolve<QVCSSParser>(),
            r.resolve<QVMediaService>(), r.resolve<QVKevraStorageUtils>(),
            QVThemeServiceHosts::fromDefaults(*r.resolve<platform::foundation::UserDefaults>()));
    });
    registrar.registerService<QVRESTPersonalLibraryService>([](di::Resolver& r) {
        return QVRESTPersonalLibraryService::initWithTokenManager(r.resolve<QVTokenManager>(), r.resolve<QVThumbnailManager>(),
            r.resolve<QVMediaDownloader>(), QVObjectLibraryHosts::fromDefaults(*r.resolve<platform::foundation::UserDefaults>()));
    });
    registrar.registerService<QVRESTAssetService>([](di::Resolver& r) {
        return QVRESTAssetService::initWithFileManager(r.resolve<QVFileManager>(), r.resolve<QVKevraStorageUtils>());
    });
    registrar.registerService<QVRESTAviaryService>([](di::Resolver& r) { return QVRESTAviaryService::initWithKevraStorageUtils(r.resolve<QVKevraStorageUtils>()); });
    registrar.registerService<QVRESTInteropService>([](di::Resolver& r) {
        return QVRESTInteropService::initWithConnectionManager(r.resolve<QVConnectionManagerProtocol>(), r.resolve<QVOSXAuthorizedPathLocator>(),
            r.resolve<QVKevraStorageUtils>(), r.resolve<QVAssetService>(), r.resolve<QVCoeditSessionManager>(), r.resolve<QVURLOpenerProtocol>());
    });
    registrar.registerService<QVRESTMediaService>([](di::Resolver& r) {
        return QVRESTMediaService::initWithKevraManager(r.resolve<QVKevraManager>(), r.resolve<QVKevraStorageUtils>(), r.resolve<QVTokenManager>(),
            r.resolve<QVMediaService>(), r.resolve<QVAssetService>(), r.resolve<QVFileManager>(), r.resolve<QVVideoThumbnailURLProvider>(),
            r.resolve<QVVideoThumbnailGenerator>());
    });
    registrar.registerService<QVRESTSmartRouterService>([] { return QVRESTSmartRouterService::init(); });
    registrar.registerService<QVRESTBaseRouterService>([](di::Resolver& r) {
        return QVRESTBaseRouterService::init(QVBaseRouterHosts::fromDefaults(*r.resolve<platform::foundation::UserDefaults>()));
    });
    registrar.registerService<QVRESTYouTubeService>([](di::Resolver& r) {
        return QVRESTYouTubeService::initWithKevraStorageUtils(r.resolve<QVKevraStorageUtils>(), r.resolve<QVVideoThumbnailURLProvider>(), r.resolve<QVFileManager>());
    });
    registrar.registerService<QVRESTMeetingService>([](di::Resolver& r) { return QVRESTMeetingService::initWithTokenManager(r.resolve<QVTokenManager>()); });
    registrar.registerService<QVRESTCoeditService>([](di::Resolver& r) { return QVRESTCoeditService::initWithThumbnailManager(r.resolve<QVThumbnailManager>()); });
    registrar.registerService<QVRESTStyleLoaderService>([](di::Resolver& r) {
        return QVRESTStyleLoaderService::initWithPathLocator(r.resolve<QVPathLocatorProtocol>(), r.resolve<QVLocalizer>());
    });
}
