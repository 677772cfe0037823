#pragma once

#include <app/sync/media_uploader.h>
#include <app/sync/sync_kevra_xml_handler.h>

#include <app/library/kevra_descriptor.h>

#include <platform/reactive/signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVKevraXMLParserFactory;

inline constexpr const char* kQVFlashVideoMigratorErrorDomain = "QVFlashVideoMigratorErrorDomain";

// A document after a migration: its XML, content hash and the entities now in it (the XML
// given, its checksum and none when nothing needed migrating).
struct QVMigratedKevraXML {
    std::string xml;
    std::string contentHash;
    std::vector<QVKevraDOMMediaEntity> entities;
};

// Computes a kevra's XML without Flash videos: flv videos are converted by the service through
// the media uploader, f4v videos are renamed to m4v. Stores nothing; signals are cold.
class QVFlashVideoMigrator final {
public:
    QVFlashVideoMigrator(std::shared_ptr<QVMediaUploaderProtocol> mediaUploader, std::shared_ptr<QVKevraXMLParserFactory> parserFactory,
        std::shared_ptr<const QVSyncKevraXMLHandler> syncKevraXMLHandler);

    // An XML that does not parse fails with -1 of "QVFlashVideoMigratorErrorDomain" (the
    // parser's error underlying); a failed upload is logged and passed on. `willStore` is told
    // each converted file's media URL before the file goes into the kevra's storage.
    platform::reactive::Signal<QVMigratedKevraXML> updateXMLByConvertingFlashVideoEntitiesInKevraWithDescriptor(const std::string& xml,
        const QVKevraDescriptor& descriptor, QVMediaUploaderProtocol::StoreBlock willStore = nullptr) const;
    // Appends ".m4v" to each f4v video's local name and resource URL; no file is touched.
    platform::reactive::Signal<QVMigratedKevraXML> updateXMLByRenamingF4VEntitiesInKevraWithDescriptor(const std::string& xml,
        const QVKevraDescriptor& descriptor) const;

private:
    using Migration = std::function<platform::reactive::Signal<QVMigratedKevraXML>(const std::shared_ptr<QVKevraXMLParser>& parser,
        const std::vector<QVKevraDOMMediaEntity>& selected)>;
    // Parses the XML and selects its videos with the extension (any case); with none selected
    // answers the XML as it is, else with what the migration makes of them.
    platform::reactive::Signal<QVMigratedKevraXML> migrated(const std::string& xml, const QVKevraDescriptor& descriptor, std::string extension,
        Migration migration) const;

    std::shared_ptr<QVMediaUploaderProtocol> m_mediaUploader;
    std::shared_ptr<QVKevraXMLParserFactory> m_parserFactory;
    std::shared_ptr<const QVSyncKevraXMLHandler> m_syncKevraXMLHandler;
};
