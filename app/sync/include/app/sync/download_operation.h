#pragma once

#include <app/sync/flash_video_migrator.h>
#include <app/sync/media_downloader.h>
#include <app/sync/previews.h>
#include <app/sync/storage_service.h>
#include <app/sync/sync_kevra_manager.h>
#include <app/sync/sync_kevra_xml_handler.h>
#include <app/sync/sync_operation.h>

#include <app/library/coedit_state_storage_utils.h>
#include <app/library/kevra_dom.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/reactive/scheduler.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVAssetService;
class QVCacheProtocol;
class QVFileManager;
class QVFontAvailabilityProtocol;
class QVKevraXMLParser;
class QVKevraXMLParserFactory;
class QVMediaThumbnailUtils;
class QVVideoThumbnailGenerator;
class QVVideoThumbnailURLProvider;

inline constexpr const char* QVDownloadOperationErrorDomain = "QVDownloadOperationErrorDomain";
enum QVDownloadOperationErrorCode : long {
    QVDownloadOperationErrorFailed = -1,
    QVDownloadOperationErrorAborted = -2,
    // The inner error of a kevra whose schema version no parser reads.
    QVDownloadOperationErrorUnknownSchemaVersion = -3,
};
inline constexpr const char* kQVSyncOperationErrorKeyFailedStage = "failedStage";
inline constexpr const char* kQVSyncOperationErrorKeyInnerError = "innerError";

// What every download needs; all required.
struct QVDownloadOperationServices {
    std::shared_ptr<QVXMLDownloader> xmlDownloader;
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils;
    std::shared_ptr<const QVSyncKevraXMLHandler> syncKevraXMLHandler;
    std::shared_ptr<QVFontAvailabilityProtocol> fontManager;
    std::shared_ptr<QVCacheProtocol> thumbnailCache;
    std::shared_ptr<QVAssetService> assetService;
    std::shared_ptr<QVFileManager> fileManager;
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory;
    std::shared_ptr<QVVideoThumbnailURLProvider> videoThumbnailURLProvider;
    std::shared_ptr<QVVideoThumbnailGenerator> videoThumbnailGenerator;
    std::shared_ptr<const QVFlashVideoMigrator> flashVideoMigrator;
    std::shared_ptr<QVSyncKevraManager> kevraManager;
};

// Brings one kevra from the service onto this machine in nine stages: the XML, its media
// list, the media missing here, their download, the Flash video conversion, media stills,
// fonts, previews, and last the local "content.xml", so a download that fails earlier leaves
// the previous local document in place. A failed stage runs again from itself, at most three
// times over the whole operation. With an auth key it is a guest download: another user's
// kevra that changes no state of the library.
class QVDownloadOperation final : public QVSyncOperation {
public:
    static std::shared_ptr<QVDownloadOperation> create(const QVKevraDescriptor& descriptor,
        const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, const std::optional<std::string>& authKey,
        const QVDownloadOperationServices& services);
    ~QVDownloadOperation() override;

    QVSyncOperationKind kind() const override { return kQVSyncOperationKindDownload; }
    const QVStageState& stageState() const override { return m_downloadState; }
    bool isGuestKevra() const { return m_authKey.has_value(); }
    const std::optional<std::string>& authKey() const { return m_authKey; }

    std::weak_ptr<QVDownloadLogDelegate> eventDelegate() const;
    void setEventDelegate(std::weak_ptr<QVDownloadLogDelegate> delegate);

    void cancel() override;
    void done() override;

    // Stage 9's work: the XML replaces "content.xml" atomically, then every stored file that is
    // neither one of the document's media nor a still kept for them goes. A failed write
    // removes nothing: the old document still finds its media.
    static Expected<void> writeDownloadedXML(QVMediaStorageUtils& mediaStore, QVXMLStorageUtils& xmlStore, const std::vector<URL>& mediaURLs,
        const std::vector<URL>& keptURLs, const std::string& xml);

protected:
    unsigned finishedState() const override;
    void run() override;
    QVStageState& mutableStageState() override { return m_downloadState; }

private:
    using Stage = platform::reactive::Signal<platform::reactive::Unit> (QVDownloadOperation::*)();
    struct Entry {
        std::int64_t stage;
        Stage method;
    };
    static const std::vector<Entry>& stageTable();

    QVDownloadOperation(QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> remoteKevraMeta, std::optional<std::string> authKey,
        const QVDownloadOperationServices& services);
    std::shared_ptr<QVDownloadOperation> self();
    std::string localID() const;
    std::shared_ptr<QVDownloadLogDelegate> events() const;
    std::shared_ptr<QVKevraXMLParser> xmlParser();
    bool isOver() const { return m_aborted || m_failed || isCancelled(); }

    void startFunnelFromStage(std::int64_t stage);
    void runEntry(std::size_t index);
    void chainCompleted();
    void handleDownloadStageError(const std::optional<Error>& error);
    void finishDownload();
    void failDownloadWithError(const std::optional<Error>& error);
    void abortDownloadWithErrorCode(long code);
    void handleDownloadCancelled();

    platform::reactive::Signal<platform::reactive::Unit> downloadXML();
    platform::reactive::Signal<platform::reactive::Unit> getMediaList();
    platform::reactive::Signal<platform::reactive::Unit> checkMediaAvailability();
    platform::reactive::Signal<platform::reactive::Unit> downloadMediaFiles();
    platform::reactive::Signal<platform::reactive::Unit> mediaDownload();
    platform::reactive::Signal<platform::reactive::Unit> convertMediaFiles();
    platform::reactive::Signal<platform::reactive::Unit> prepareMediaThumbnails();
    platform::reactive::Signal<platform::reactive::Unit> downloadFonts();
    platform::reactive::Signal<platform::reactive::Unit> downloadPreview();
    platform::reactive::Signal<platform::reactive::Unit> writeXML();

    QVDownloadState m_downloadState;
    const std::optional<std::string> m_authKey;
    const std::string m_storageID;
    std::shared_ptr<QVXMLDownloader> m_xmlDownloader;
    std::shared_ptr<const QVSyncKevraXMLHandler> m_syncKevraXMLHandler;
    std::shared_ptr<QVFontAvailabilityProtocol> m_fontManager;
    std::shared_ptr<QVCacheProtocol> m_thumbnailCache;
    std::shared_ptr<QVKevraXMLParserFactory> m_xmlParserFactory;
    std::shared_ptr<const QVFlashVideoMigrator> m_flashVideoMigrator;
    std::shared_ptr<QVSyncKevraManager> m_kevraManager;
    std::shared_ptr<QVMediaStorageUtils> m_mediaStorageUtils;
    std::shared_ptr<QVXMLStorageUtils> m_xmlStorageUtils;
    std::shared_ptr<QVPreviewStorageUtils> m_previewStorageUtils;
    std::shared_ptr<QVCoeditStateStorageUtils> m_coeditStorageUtils;
    std::shared_ptr<QVMediaLocalAvailability> m_mediaAvailability;
    std::shared_ptr<QVMediaDownloader> m_mediaDownloader;
    std::shared_ptr<QVPreviewDownloader> m_previewDownloader;
    std::shared_ptr<QVMediaThumbnailUtils> m_mediaThumbnailUtils;
    std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    std::shared_ptr<platform::reactive::ReplaySubject<platform::reactive::Unit>> m_cancellation;
    // Set when this download made the storage folder itself (a kevra only on the server): a
    // download that ends without finishing removes it, as nothing else ever lists it.
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    bool m_madeStorageFolder = false;

    mutable std::mutex m_fieldsLock;
    std::weak_ptr<QVDownloadLogDelegate> m_eventDelegate;
    std::shared_ptr<QVKevraXMLParser> m_xmlParser;
    // Working fields: each stage runs only after the one before it has ended.
    std::optional<std::string> m_xml;
    std::optional<QVKevraDOM> m_kevraDOM;
    std::optional<std::vector<URL>> m_mediaURLsToDownload;
    std::vector<URL> m_thumbnailURLs; // stills stage 6 has in the media store
    // The Brio edition's coediting state of the new document, stored only once its XML is.
    std::optional<QVCoeditSessionState> m_sessionState;
    platform::reactive::SerialDisposable m_stageSubscription;

    const std::int32_t m_maxRetryCount = 3;
    std::int32_t m_retryCount = 0;
    std::atomic<bool> m_aborted { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_ended { false };
};
