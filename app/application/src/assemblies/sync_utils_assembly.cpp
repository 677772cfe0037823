#include <app/application/assemblies/sync_utils_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

void SyncUtilsAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVSyncKevraXMLHandler>([] { return std::make_shared<QVSyncKevraXMLHandler>(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVVideoThumbnailURLProvider>([](di::Resolver& r) {
            return std::make_shared<QVVideoThumbnailURLProvider>(
                QVVideoThumbnailSettings::fromDefaults(*r.resolve<platform::foundation::UserDefaults>()));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFFmpegVideoThumbnailGenerator>(
            [](di::Resolver& r) { return QVFFmpegVideoThumbnailGenerator::create(r.resolve<QVFileManager>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVVideoThumbnailGenerator>([](di::Resolver& r) -> std::shared_ptr<QVVideoThumbnailGenerator> {
            return r.resolve<QVFFmpegVideoThumbnailGenerator>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVXMLDownloader>(
            [](di::Resolver& r) { return std::make_shared<QVXMLDownloader>(r.resolve<QVTokenManager>(), r.resolve<QVStorageService>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMediaDownloader>(
            [](di::Resolver& r) { return std::make_shared<QVMediaDownloader>(r.resolve<QVAssetService>(), r.resolve<QVKevraStorageUtils>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVXMLUploader>(
            [](di::Resolver& r) { return std::make_shared<QVXMLUploader>(r.resolve<QVTokenManager>(), r.resolve<QVStorageService>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVPreviewUploader>([](di::Resolver& r) {
            return std::make_shared<QVPreviewUploader>(r.resolve<QVTokenManager>(), r.resolve<QVStorageService>(), r.resolve<QVKevraStorageUtils>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMediaOnlineAvailability>(
            [](di::Resolver& r) { return std::make_shared<QVMediaOnlineAvailability>(r.resolve<QVMediaService>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMediaUploader>([](di::Resolver& r) {
            auto mediaService = r.resolve<QVMediaService>();
            auto storageUtils = r.resolve<QVKevraStorageUtils>();
            auto tokenManager = r.resolve<QVTokenManager>();
            auto urlProvider = r.resolve<QVVideoThumbnailURLProvider>();
            auto assetService = r.resolve<QVAssetService>();
            auto fileManager = r.resolve<QVFileManager>();
            auto settings = QVMediaUploaderSettings::fromDefaults(*r.resolve<platform::foundation::UserDefaults>());
            return QVMediaUploader::create(std::move(mediaService), std::move(storageUtils), std::move(tokenManager), std::move(urlProvider),
                std::move(assetService), std::move(fileManager), std::move(settings));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMediaUploaderProtocol>([](di::Resolver& r) -> std::shared_ptr<QVMediaUploaderProtocol> {
            return r.resolve<QVMediaUploader>();
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVFlashVideoMigrator>([](di::Resolver& r) {
            auto uploader = r.resolve<QVMediaUploader>();
            auto parserFactory = r.resolve<QVKevraXMLParserFactory>();
            return std::make_shared<QVFlashVideoMigrator>(std::move(uploader), std::move(parserFactory), r.resolve<QVSyncKevraXMLHandler>());
        })
        .inObjectScope(ObjectScope::container);
}
