/*
 * Keeps one set of collaborators and portable export settings, so that code wanting an exporter
 * names at most a platform instead of passing every service along. Both are fixed at construction.
 */
#pragma once

#include <app/library/kevra_xml_parser_factory.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/kvb_utils.h>
#include <app/transfer/portable_kevra_exporter.h>

#include <memory>

// Nothing here has a default: a member left unset is a null pointer or, for the font lookup, an
// empty function, which throws std::bad_function_call when called.
struct QVKevraExporterFactoryCollaborators {
    std::shared_ptr<QVKevraStorageUtils> storageUtils;
    std::shared_ptr<QVXMLConverter> xmlConverter;
    std::shared_ptr<QVFileManager> fileManager;
    std::shared_ptr<QVCancellableFileManager> cancellableFileManager;
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory;
    // The font manager's `localURLForFontFileNamed`.
    std::function<std::optional<std::filesystem::path>(const std::string& fontFileName)> localFontFile;
    std::shared_ptr<QVArchiverFactory> archiverFactory;
    std::shared_ptr<QVVideoThumbnailURLProvider> videoThumbnailURLProvider;
    std::shared_ptr<QVVideoThumbnailGenerator> videoThumbnailGenerator;
    std::shared_ptr<QVAssetService> assetService;
    std::shared_ptr<QVKvbUtils> kvbUtils;
    std::shared_ptr<QVFlashVideoMigrator> flashVideoMigrator;
    std::shared_ptr<QVKevraManagerProtocol> kevraManager;
    std::shared_ptr<QVKevraDocumentFactoryProtocol> documentFactory;
};

// Builds exporters directly, outside the job manager: a portable exporter per platform or a
// kvb exporter, each new and used once.
class QVKevraExporterFactory final {
public:
    // Both arguments are taken by value, so changing the caller's struct later does not affect the
    // factory.
    explicit QVKevraExporterFactory(QVKevraExporterFactoryCollaborators collaborators, QVPortableKevraExporterSettings settings = {});

    // With the factory's collaborators and the application's main bundle.
    std::shared_ptr<QVPortableKevraExporter> portableKevraExporterForPlatform(QVPortableKevraPlatform platform) const;
    std::shared_ptr<QVKvbExporter> kvbExporter() const;

    // The reference is valid only while the factory lives.
    const QVKevraExporterFactoryCollaborators& collaborators() const { return m_collaborators; }

private:
    // Being const, these members also rule out assigning one factory to another.
    const QVKevraExporterFactoryCollaborators m_collaborators;
    const QVPortableKevraExporterSettings m_settings;
};
