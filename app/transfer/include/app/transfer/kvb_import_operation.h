#pragma once

#include <app/foundation/environment/archiver.h>
#include <app/foundation/environment/cache.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/services/asset_service.h>
#include <app/foundation/services/font_availability.h>
#include <app/foundation/services/video_thumbnail_generator.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra.h>
#include <app/library/kevra_dom.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/kevra_xml_parser.h>
#include <app/library/kevra_xml_parser_factory.h>
#include <app/library/media_storage_utils.h>
#include <app/transfer/kevra_io_operation.h>
#include <app/transfer/kvb_bundle.h>
#include <app/transfer/kvb_utils.h>

#include <platform/base/error.h>
#include <platform/foundation/url.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kQVKvbImportOperationErrorDomain = "QVKvbImportOperationErrorDomain";
inline constexpr const char* kQVKvbImportOperationErrorKeyConflictingKevra = "conflictingKevra";
inline constexpr const char* kQVLocalMediaNamePrefix = "//kevra-local/";

enum QVKvbImportOperationErrorCode : long {
    QVKvbImportOperationErrorCannotOpenBundle = -1,
    QVKvbImportOperationErrorStagingFolder = -2,
    QVKvbImportOperationErrorParseXML = -3,
    QVKvbImportOperationErrorDescriptor = -4, // also: nobody is signed in any more
    QVKvbImportOperationErrorWriteXML = -6,
    QVKvbImportOperationErrorCommit = -7,     // also: no storage root (signed out)
    QVKvbImportOperationErrorMissingMedia = -8,
    QVKvbImportOperationErrorConflict = -9,
};

// Stage and progress of one import; stage and stage progress change under the lock, so the
// overall progress always belongs to the stage it is read with.
class QVKvbImportState final {
public:
    // Per stage 0…13: the overall progress at its start and at its end.
    static constexpr std::array<std::pair<float, float>, 14> kQVProgressIntervals { {
        { 0.00f, 0.00f }, { 0.00f, 0.05f }, { 0.05f, 0.10f }, { 0.10f, 0.15f }, { 0.15f, 0.20f }, { 0.20f, 0.25f }, { 0.25f, 0.30f },
        { 0.30f, 0.80f }, { 0.80f, 0.85f }, { 0.85f, 0.87f }, { 0.87f, 0.90f }, { 0.90f, 0.95f }, { 0.95f, 1.00f }, { 1.00f, 1.00f },
    } };
    static constexpr unsigned kRegisterStage = 12;
    static constexpr unsigned kRollBackStage = 13;

    void setCurrentStage(unsigned stage);
    void setStageProgress(float stageProgress);
    unsigned currentStage() const { return m_currentStage.load(); }
    unsigned previousStage() const { return m_previousStage.load(); }
    float stageProgress() const { return m_stageProgress.load(); }
    float progress() const { return m_progress.load(); }

private:
    std::mutex m_mutex;
    std::atomic<float> m_stageProgress { 0 };
    std::atomic<float> m_progress { 0 };
    std::atomic<unsigned> m_currentStage { 0 };
    std::atomic<unsigned> m_previousStage { 0 };
};

// What every import operation receives.
struct QVKvbImportCollaborators {
    std::shared_ptr<QVFileManager> fileManager;
    std::shared_ptr<QVKvbUtils> kvbUtils;
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory;
    std::shared_ptr<QVLoginManagerProtocol> loginManager;
    std::shared_ptr<QVKevraManagerProtocol> kevraManager;
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils;
    std::shared_ptr<QVCacheProtocol> thumbnailCache;
    std::shared_ptr<QVArchiverFactory> archiverFactory;
    std::shared_ptr<QVFontAvailabilityProtocol> fontManager;
    std::shared_ptr<QVVideoThumbnailURLProvider> videoThumbnailURLProvider;
    std::shared_ptr<QVVideoThumbnailGenerator> videoThumbnailGenerator;
    std::shared_ptr<QVAssetService> assetService;
};

// Turns one kvb file into a new kevra of the signed-in user's library, in eleven stages
// through a staging folder moved into the user's storage at the end. A failure or a
// cancellation removes the staging folder and leaves the library as it was.
//
// A bundle is outside input: media it lacks are fetched only over http or https from the
// service's media hosts, and a download larger than a bundle's medium may be is dropped;
// media names never become paths (the repository names its files from their keys).
class QVKvbImportOperation final : public QVKevraIOOperation {
public:
    static std::shared_ptr<QVKvbImportOperation> create(const platform::foundation::URL& kvbURL, QVKvbImportCollaborators collaborators,
        bool ignoringMissingMediaFiles, bool ignoringConflicts);

    unsigned kind() const override { return QVKevraIOOperationKindImport; }
    platform::foundation::URL url() const override { return m_kvbURL; }
    std::shared_ptr<QVKevra> kevra() const override;
    float progress() const override { return m_importState.progress(); }
    unsigned stage() const { return m_importState.currentStage(); }
    std::optional<Error> error() const;
    bool ignoresMissingMediaFiles() const { return m_ignoresMissingMediaFiles; }
    bool ignoresConflicts() const { return m_ignoresConflicts; }
    bool importingAsNew() const { return m_importingAsNew; }
    const QVKvbImportState& importState() const { return m_importState; }
    // The descriptor the new kevra gets; set from stage 4 on.
    const std::optional<QVKevraDescriptor>& kevraDescriptor() const { return m_kevraDescriptor; }

protected:
    void main() override;

private:
    QVKvbImportOperation(const platform::foundation::URL& kvbURL, QVKvbImportCollaborators collaborators, bool ignoringMissingMediaFiles,
        bool ignoringConflicts);

    bool openKvbBundle();
    bool parseXML();
    bool checkForConflict();
    bool convertDescriptor();
    bool createStagingFolder();
    bool convertMediaEntities();
    bool copyMediaFiles();
    bool createMediaThumbnails();
    bool writeXML();
    bool writePreview();
    bool commitToStorage();

    QVKevraDOMMediaEntity localMediaEntityForKvbEntity(const QVKevraDOMMediaEntity& kvbEntity) const;
    // True when stored, false when the bundle lacks the medium or it does not read back whole;
    // an error when the kevra's folder cannot be written.
    Expected<bool> persistMediaWithKeyToURL(const std::string& mediaKey, const std::string& targetURLString, QVMediaStorageUtils& storage) const;
    bool failToWrite(const Error& error);
    bool downloadMissingEntities(const std::vector<QVKevraDOMMediaEntity>& missing, QVMediaStorageUtils& storage);
    bool isServiceMediaURL(const platform::foundation::URL& url) const;
    void rollBackImport();
    bool handleImportError(Error error);
    static Error errorWithCode(long code, const std::optional<Error>& underlying, platform::base::ErrorUserInfo userInfo = {});
    void setStage(unsigned stage);
    void reportProgress();
    void finish();

    const platform::foundation::URL m_kvbURL;
    const QVKvbImportCollaborators m_c;
    const bool m_ignoresMissingMediaFiles;
    const bool m_ignoresConflicts;
    bool m_importingAsNew = false;

    QVKvbImportState m_importState;
    std::shared_ptr<QVKvbBundle> m_kvb;
    std::shared_ptr<QVKevraXMLParser> m_xmlParser;
    std::optional<QVKevraDOM> m_dom;
    QVKevraDOMMediaEntityMap m_containedMediaEntitiesInKvb;
    QVKevraDOMMediaEntityMap m_containedMediaEntitiesInLocalKevra;
    std::optional<std::filesystem::path> m_stagingPath;
    // The kevra's storage folder once the staging folder moved in.
    std::optional<std::filesystem::path> m_committedPath;
    std::optional<QVKevraDescriptor> m_kevraDescriptor;

    mutable std::mutex m_resultLock;
    std::optional<Error> m_error;
    std::shared_ptr<QVKevra> m_kevra;
};

// Told of the start and end of every import a factory made.
class QVKvbImportOperationFactoryEventDelegate {
public:
    virtual ~QVKvbImportOperationFactoryEventDelegate() = default;
    virtual void kvbImportOperationDidStartImportingKvbFileAtURL(QVKvbImportOperation& operation, const platform::foundation::URL& url) = 0;
    virtual void kvbImportOperationDidCancelImportingKvbFileAtURL(QVKvbImportOperation& operation, const platform::foundation::URL& url) = 0;
    virtual void kvbImportOperationDidFinishImportingKvbFileAtURLAsKevra(QVKvbImportOperation& operation, const platform::foundation::URL& url,
        const QVKevra& kevra) = 0;
    virtual void kvbImportOperationDidFailToImportKvbFileAtURLWithError(QVKvbImportOperation& operation, const platform::foundation::URL& url,
        const Error& error) = 0;
};

// The job manager's "kvbImport" service.
class QVKvbImportOperationFactory final : public QVKevraIOService, public std::enable_shared_from_this<QVKvbImportOperationFactory> {
public:
    static constexpr const char* kServiceName = "kvbImport";

    static std::shared_ptr<QVKvbImportOperationFactory> create(QVKvbImportCollaborators collaborators);

    std::string serviceName() const override { return kServiceName; }
    std::shared_ptr<QVKvbImportOperation> kvbImportOperationForKvbFileAtURL(const platform::foundation::URL& url,
        bool ignoringMissingMediaFiles, bool ignoringConflicts);

    std::shared_ptr<QVKvbImportOperationFactoryEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<QVKvbImportOperationFactoryEventDelegate>& delegate) { m_eventDelegate = delegate; }

private:
    explicit QVKvbImportOperationFactory(QVKvbImportCollaborators collaborators) : m_c(std::move(collaborators)) {}
    void setUpEventsForOperation(const std::shared_ptr<QVKvbImportOperation>& operation);

    const QVKvbImportCollaborators m_c;
    std::weak_ptr<QVKvbImportOperationFactoryEventDelegate> m_eventDelegate;
};
