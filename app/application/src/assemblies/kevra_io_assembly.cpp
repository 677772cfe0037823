#include <app/application/assemblies/kevra_io_assembly.h>

#include <app/application/service_keys.h>

#include <app/analytics/osx_event_logger.h>

#include <platform/base/assert.h>

using di::ObjectScope;

void KevraIOAssembly::assembleWith(Registrar& registrar)
{
    registrar.registerService<QVKevraXMLParserFactory>([] { return std::make_shared<QVKevraXMLParserFactory>(); })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVArchiverFactory>([] { return std::make_shared<QVArchiverFactory>(); }).inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbUtils>([](di::Resolver& r) {
            auto kvbUtils = QVKvbUtils::create(r.resolve<QVFileManager>(), r.resolve<QVArchiverFactory>());
            KEVRA_ASSERT(kvbUtils, "the kvb bundles' zip archiver");
            return kvbUtils;
        })
        .inObjectScope(ObjectScope::container);
    registrar.registerService<QVCancellableFileManager>([] { return QVCancellableFileManager::sharedInstance(); })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbExportOperationFactory>([](di::Resolver& r) {
            return QVKvbExportOperationFactory::create(r.resolve<QVKevraStorageUtils>(), r.resolve<QVKevraXMLParserFactory>(),
                r.resolve<QVFileManager>(), r.resolve<QVCancellableFileManager>(), r.resolve<QVKvbUtils>(), r.resolve<QVKevraManager>(),
                r.resolve<QVAssetService>());
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVKvbImportOperationFactory>([](di::Resolver& r) {
            QVKvbImportCollaborators c;
            c.fileManager = r.resolve<QVFileManager>();
            c.kvbUtils = r.resolve<QVKvbUtils>();
            c.xmlParserFactory = r.resolve<QVKevraXMLParserFactory>();
            c.loginManager = r.resolve<QVLoginManagerProtocol>();
            c.kevraManager = r.resolve<QVKevraManager>();
            c.kevraStorageUtils = r.resolve<QVKevraStorageUtils>();
            c.thumbnailCache = r.resolve<QVThumbnailImageCache>("thumbnailCache");
            c.archiverFactory = r.resolve<QVArchiverFactory>();
            c.fontManager = r.resolve<QVFontManager>();
            c.videoThumbnailURLProvider = r.resolve<QVVideoThumbnailURLProvider>();
            c.videoThumbnailGenerator = r.resolve<QVVideoThumbnailGenerator>();
            c.assetService = r.resolve<QVAssetService>();
            // The service leaves the factory's event delegate unset: analytics watch the job manager.
            return QVKvbImportOperationFactory::create(std::move(c));
        })
        .inObjectScope(ObjectScope::container);
    // Portable export and the storage snapshot join the manager's services as they land.
    registrar
        .registerService<QVKevraIOManager>([](di::Resolver& r) {
            return QVKevraIOManager::create({ r.resolve<QVKvbExportOperationFactory>(), r.resolve<QVKvbImportOperationFactory>() });
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<KvbImportUIFlowController>([](di::Resolver& r) {
            std::weak_ptr<QVFeatures> features = r.resolve<QVFeatures>();
            auto controller = KvbImportUIFlowController::create(
                [features] {
                    auto status = features.lock();
                    return status && status->canImportKevra() == FeatureStatus::available;
                },
                r.resolve<QVLoginManagerProtocol>(), r.resolve<QVKevraIOManager>());
            controller->setEventDelegate(r.resolve<QVOSXEventLogger>());
            return controller;
        })
        .inObjectScope(ObjectScope::container);
}
