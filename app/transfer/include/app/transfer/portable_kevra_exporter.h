#pragma once

#include <app/foundation/environment/archiver.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/model.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/kevra_xml_parser.h>
#include <app/transfer/cancellable_file_manager.h>
#include <app/transfer/kvb_exporter.h>
#include <app/transfer/portable_document.h>

#include <platform/base/error.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVFlashVideoMigrator;
namespace kevra::transfer {
struct PayloadFile;
}
class QVMediaStorageUtils;
class QVMediaThumbnailUtils;

enum QVPortableKevraPlatform : unsigned {
    QVPortableKevraPlatformMac = 0,
    QVPortableKevraPlatformWindows = 1,
};

// The portable exporter's own codes of "QVKevraExporterErrorDomain" beside the kvb
// exporter's.
enum QVPortableKevraExporterErrorCode : long {
    QVPortableKevraExporterErrorConvertXML = -4,
    QVPortableKevraExporterErrorMissingFont = -7,
    QVPortableKevraExporterErrorCopy = -12,
    QVPortableKevraExporterErrorThumbnail = -14,
};

// "kevra.json" of a portable package.
class QVPortableDescriptor final : public QVModel<QVPortableDescriptor> {
    QV_MODEL(QVPortableDescriptor);

public:
    static void describe(QVModelSchema<QVPortableDescriptor>& s);

    const std::string& exportID() const { return m_exportID; }
    const std::optional<std::string>& localID() const { return m_localID; }
    const std::optional<std::string>& oid() const { return m_oid; }
    const std::optional<std::string>& title() const { return m_title; }
    bool hasVoiceOver() const { return m_hasVoiceOver; }
    bool hasBackgroundAudio() const { return m_hasBackgroundAudio; }
    const std::optional<std::string>& exporter() const { return m_exporter; }
    bool hasMissingAssets() const { return m_hasMissingAssets; }

private:
    std::string m_exportID;
    std::optional<std::string> m_localID;
    std::optional<std::string> m_oid;
    std::optional<std::string> m_title;
    bool m_hasVoiceOver = false;
    bool m_hasBackgroundAudio = false;
    std::optional<std::string> m_exporter;
    bool m_hasMissingAssets = false;
};

// The free bytes of the file system holding a folder (statvfs in the application).
using QVFreeSpaceSource = std::function<Expected<std::uint64_t>(const std::filesystem::path& folder)>;
Expected<std::uint64_t> QVFreeSpaceOfFileSystemAtPath(const std::filesystem::path& folder);

// Whether an asset may be downloaded from a URL: HTTPS with a host (HTTP too when a local
// stand-in of the service asks for it); never file: or data:.
bool QVPortableAssetURLIsFetchable(const std::string& url, bool allowHTTP = false);

struct QVPortableKevraExporterCollaborators {
    std::shared_ptr<QVKevraStorageUtils> storageUtils;
    std::shared_ptr<QVXMLConverter> xmlConverter;
    std::shared_ptr<QVFileManager> fileManager;
    std::shared_ptr<QVCancellableFileManager> cancellableFileManager;
    // The font manager's `localURLForFontFileNamed`.
    std::function<std::optional<std::filesystem::path>(const std::string& fontFileName)> localFontFile;
    std::shared_ptr<QVArchiverFactory> archiverFactory;
    std::shared_ptr<QVVideoThumbnailURLProvider> videoThumbnailURLProvider;
    std::shared_ptr<QVVideoThumbnailGenerator> videoThumbnailGenerator;
    std::shared_ptr<QVAssetService> assetService;
    std::shared_ptr<QVFlashVideoMigrator> flashVideoMigrator;
    std::shared_ptr<QVKevraManagerProtocol> kevraManager;
    std::shared_ptr<QVKevraDocumentFactoryProtocol> documentFactory;
    // Holds the player archives and names the application in "kevra.json".
    std::shared_ptr<platform::foundation::Bundle> bundle;
};

struct QVPortableKevraExporterSettings {
    // The identifier prefix of the portable document type the Mac player declares.
    std::string portableDocumentTypeIdentifier = "com.kevra.portable";
    // Where the player archives lie in the bundle.
    std::string resourceSubdirectory = "portable";
    bool allowsHTTPDownloads = false;
    QVFreeSpaceSource freeSpace = QVFreeSpaceOfFileSystemAtPath;
    std::function<std::string()> uuid;
    std::function<std::filesystem::path()> temporaryDirectory;
    // Where exports note what they make and remove at their end (one item a line: the partial
    // packages, the staging folders, the media converted into the storage of a kevra that keeps
    // its XML), so that the next start removes what a killed one left
    // (QVRemovePartialPortablePackagesOfEarlierRuns); none: not noted, and nothing a kill left
    // is ever removed.
    std::optional<std::filesystem::path> pendingPackagesFile;
};

// Removes the partial packages noted in the record for `target` (each hidden ".<name>.<id>.part"
// beside it and the archiver's temporaries named after it, files only), unless an export is
// still building a package in that folder, in this process or another: false then, and those
// stay noted. Nothing the record does not name is touched, whatever its name.
bool QVRemovePartialPortablePackagesOfTarget(const std::filesystem::path& pendingPackagesFile, const std::filesystem::path& target);
// The same for every partial package noted in the record, and every staging folder (removed
// whole) and converted medium noted there (each unless an export holds its folder); the record
// keeps only those whose folder was busy or that could not be removed.
void QVRemovePartialPortablePackagesOfEarlierRuns(const std::filesystem::path& pendingPackagesFile);

// One portable package for one platform: the kevra's XML converted for the player, its
// assets and "kevra.json" in a content folder, added to a copy of the player archive (Mac:
// a zip; Windows: a stored 7z behind the self-extractor, written once from the player
// archive and the stored media). Used once.
class QVPortableKevraExporter final : public QVKevraExporter {
public:
    QVPortableKevraExporter(QVPortableKevraPlatform platform, QVPortableKevraExporterCollaborators collaborators,
        QVPortableKevraExporterSettings settings = {});

    bool exportKevraToURL(const QVKevra& kevra, const platform::foundation::URL& url, bool ignoringMissingResources,
        QVKevraExportProgressBlock progressBlock, Error* error) override;

    QVPortableKevraPlatform platform() const { return m_platform; }
    // Set once the export began.
    const std::optional<std::filesystem::path>& stagingPath() const { return m_stagingPath; }
    const std::optional<std::filesystem::path>& targetPath() const { return m_targetPath; }

    // The extension of the first document type whose first content type begins with the
    // identifier; none when no type matches.
    static std::optional<std::string> macPortableBundleExtensionFromInfoDictionary(const PropertyDictionary& info,
        const std::string& documentTypeIdentifier);
    // Read from the Mac player archive's ".app/Contents/Info.plist".
    std::optional<std::string> macPortableBundleExtension() const;
    // The player archive for the platform and the document.
    std::optional<std::filesystem::path> portableAppPathForPlatform(unsigned platform) const;

private:
    bool fail(long code, const std::optional<Error>& underlying, const std::optional<std::string>& reason = std::nullopt);
    const std::filesystem::path& contentsDirPath();
    std::filesystem::path xmlPath() { return contentsDirPath() / "kevra.xml"; }
    std::filesystem::path descriptorPath() { return contentsDirPath() / "kevra.json"; }

    bool createStagingFolder();
    bool retrieveSourceXML();
    bool convertMediaFiles();
    bool convertAndWriteXML();
    bool parseDocument();
    void registerToCopyPortableKevraApp();
    bool registerToCopyAssets();
    bool recoverMissingAssets();
    bool prepareMediaThumbnails();
    bool copyRegisteredFiles();
    bool writeDescriptor();
    bool packageFiles();
    bool packageWindowsExecutable();
    // The content entries of the Windows package, by name: the registered assets from where
    // they are stored and what the export wrote into the content folder.
    std::vector<kevra::transfer::PayloadFile> windowsContentFiles();
    // The self-extractor module, its configuration, then the stored 7z of the player and the
    // content written behind them in one pass; refused without an underlying error when the
    // folder's file system has less room than the module, the configuration and the stored
    // bytes need.
    bool createSelfExtractingEXEAtPath(const std::filesystem::path& exe);
    // The package is built beside its target under a name of its own and renamed over it
    // once whole, so a failed export keeps the previous package and no copy crosses file systems.
    const std::filesystem::path& packagePath();
    bool installPackage();
    void cleanUpTemporaryFiles();
    // Takes the target folder for this export (removing what killed exports to the same
    // target left there when no other export is at work in it) and notes its partial package.
    void holdTargetFolder();
    // A shared lock on a folder this export leaves items in, kept until the export ends.
    void holdFolder(const std::filesystem::path& folder);
    // Notes an item in the record, under its folder's lock, before or as soon as it is made.
    void noteItem(const std::string& line, const std::filesystem::path& item);
    // A file the conversion stores in the storage of a kevra that keeps its XML: removed at the
    // end, and noted before it is written.
    void noteConvertedMedium(const platform::foundation::URL& mediaURL);
    // Lets the folders go and takes what was removed out of the record.
    void releaseHeldFolders();

    const QVPortableKevraPlatform m_platform;
    const QVPortableKevraExporterCollaborators m_c;
    const QVPortableKevraExporterSettings m_settings;

    std::shared_ptr<QVKevra> m_kevra;
    std::shared_ptr<QVKevraDocumentProtocol> m_document;
    std::optional<std::filesystem::path> m_targetPath;
    std::optional<std::filesystem::path> m_stagingPath;
    std::optional<std::filesystem::path> m_contentsDirPath;
    std::optional<std::filesystem::path> m_packagePath;
    // Shared locks on the folders this export leaves items in, while it runs.
    std::map<std::filesystem::path, int> m_folderLocks;
    // Each record line this export wrote, with the item it names.
    std::vector<std::pair<std::string, std::filesystem::path>> m_notedItems;
    std::shared_ptr<QVMediaStorageUtils> m_mediaStorage;
    std::shared_ptr<QVMediaThumbnailUtils> m_thumbnailUtils;
    std::string m_sourceXML;
    std::string m_targetXML;
    std::map<std::filesystem::path, std::filesystem::path> m_filesToCopy;
    std::set<QVAssetInfo> m_missingAssetInfos;
    std::map<std::string, std::string> m_embeddedVideoURLs;
    bool m_ignoresMissingResources = false;
    bool m_hasMissingAssets = false;
    std::vector<platform::foundation::URL> m_temporaryMediaURLs;
    QVKevraExportProgressBlock m_progressBlock;
    std::optional<Error> m_error;
};
