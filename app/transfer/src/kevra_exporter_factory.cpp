/*
 * Checks a set of shared collaborators once, at construction, and then builds exporters from it on
 * request. Both build methods are const and copy what they need out of the stored set, so they can
 * be called repeatedly, and each call returns a new exporter over the same collaborators.
 */
#include <app/transfer/kevra_exporter_factory.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>

QVKevraExporterFactory::QVKevraExporterFactory(QVKevraExporterFactoryCollaborators collaborators, QVPortableKevraExporterSettings settings)
    : m_collaborators(std::move(collaborators))
    , m_settings(std::move(settings))
{
    // Read from the member, because the parameter was moved from in the initialiser list and may
    // hold nothing any more.
    const auto& c = m_collaborators;
    KEVRA_ASSERT(c.storageUtils, "aStorageUtils");
    KEVRA_ASSERT(c.xmlConverter, "aXMLConverter");
    KEVRA_ASSERT(c.fileManager, "aFileManager");
    KEVRA_ASSERT(c.cancellableFileManager, "aCancellableFileManager");
    KEVRA_ASSERT(c.xmlParserFactory, "aXMLParserFactory");
    KEVRA_ASSERT(c.localFontFile, "aFontManager");
    KEVRA_ASSERT(c.archiverFactory, "aArchiverFactory");
    KEVRA_ASSERT(c.videoThumbnailURLProvider, "aVideoThumbnailURLProvider");
    KEVRA_ASSERT(c.videoThumbnailGenerator, "aVideoThumbnailGenerator");
    KEVRA_ASSERT(c.assetService, "aAssetService");
    KEVRA_ASSERT(c.flashVideoMigrator, "aFlashVideoMigrator");
    KEVRA_ASSERT(c.kevraManager, "aKevraManager");
    KEVRA_ASSERT(c.documentFactory, "aDocumentFactory");
    KEVRA_ASSERT(c.kvbUtils, "aKvbUtils");
}

std::shared_ptr<QVPortableKevraExporter> QVKevraExporterFactory::portableKevraExporterForPlatform(QVPortableKevraPlatform platform) const
{
    const auto& c = m_collaborators;
    // The initialisers are positional, so their order has to match what the type declares. The
    // main bundle is added here and isn't one of the factory's own collaborators.
    QVPortableKevraExporterCollaborators portable { c.storageUtils, c.xmlConverter, c.fileManager, c.cancellableFileManager, c.localFontFile,
        c.archiverFactory, c.videoThumbnailURLProvider, c.videoThumbnailGenerator, c.assetService, c.flashVideoMigrator, c.kevraManager,
        c.documentFactory, platform::foundation::Bundle::main() };
    return std::make_shared<QVPortableKevraExporter>(platform, std::move(portable), m_settings);
}

std::shared_ptr<QVKvbExporter> QVKevraExporterFactory::kvbExporter() const
{
    const auto& c = m_collaborators;
    return std::make_shared<QVKvbExporter>(c.storageUtils, c.xmlParserFactory, c.fileManager, c.cancellableFileManager, c.kvbUtils, c.assetService);
}
