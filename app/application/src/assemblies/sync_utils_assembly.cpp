#include <app/application/assemblies/sync_utils_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

// The transfer pieces that exist; the XML handler, the media and preview transfers and the
// video migration come with their classes.
void SyncUtilsAssembly::assembleWith(Registrar& registrar)
{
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
        .registerService<QVXMLUploader>(
            [](di::Resolver& r) { return std::make_shared<QVXMLUploader>(r.resolve<QVTokenManager>(), r.resolve<QVStorageService>()); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVMediaOnlineAvailability>(
            [](di::Resolver& r) { return std::make_shared<QVMediaOnlineAvailability>(r.resolve<QVMediaService>()); })
        .inObjectScope(ObjectScope::container);
}
