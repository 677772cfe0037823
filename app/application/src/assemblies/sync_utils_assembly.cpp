#include <app/application/assemblies/sync_utils_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

// The transfer pieces that exist; the media and preview transfers, the video thumbnails and
// the video migration come with their classes.
void SyncUtilsAssembly::assembleWith(Registrar& registrar)
{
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
