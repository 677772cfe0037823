#pragma once

#include <app/sync/media_online_availability.h>
#include <app/sync/media_uploader.h>
#include <app/sync/previews.h>
#include <app/sync/storage_service.h>
#include <app/sync/sync_kevra_xml_handler.h>
#include <app/sync/sync_operation.h>

#include <app/library/kevra_dom.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/reactive/scheduler.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QVKevraXMLParser;
class QVKevraXMLParserFactory;
class QVPresentationService;

inline constexpr const char* kQVUploadOperationErrorDomain = "QVUploadOperationErrorDomain";
enum QVUploadOperationErrorCode : long { QVUploadOperationErrorFailed = -1, QVUploadOperationErrorAborted = -2 };
inline constexpr const char* kQVUploadErrorKeyFailedStage = "failedStage";
inline constexpr const char* kQVUploadErrorKeyInnerError = "innerError";

// What every upload needs; all required.
struct QVUploadOperationServices {
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils;
    std::shared_ptr<QVPresentationService> presentationService;
    std::shared_ptr<const QVSyncKevraXMLHandler> syncKevraXMLHandler;
    std::shared_ptr<QVXMLUploader> xmlUploader;
    std::shared_ptr<QVMediaUploaderProtocol> mediaUploader;
    std::shared_ptr<QVPreviewUploader> previewUploader;
    std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory;
    std::shared_ptr<QVMediaOnlineAvailability> mediaOnlineAvailability;
};

// Brings the server copy of one kevra up to date with the local one: checks the server's
// version, creates the server kevra when it is new, reads the local XML, uploads the media
// the server lacks and then the XML under the next revision, rewrites the local XML with
// the media's new identities and uploads the previews. A failed stage runs again from
// itself, at most three times over the whole operation; an upload that ends without success
// is rolled back. It writes no kevra state: its observable state, error, descriptor and
// server view are carried into the library by the upload factory.
class QVUploadOperation final : public QVSyncOperation {
public:
    static std::shared_ptr<QVUploadOperation> create(const QVKevraDescriptor& descriptor,
        const std::optional<QVRemoteKevraMeta>& remoteKevraMeta, bool forced, const QVUploadOperationServices& services);
    ~QVUploadOperation() override;

    QVSyncOperationKind kind() const override { return kQVSyncOperationKindUpload; }
    const QVStageState& stageState() const override { return m_uploadState; }
    bool isForced() const { return m_forced; }
    int maxRetryCount() const { return m_maxRetryCount; }
    void setMaxRetryCount(int count) { m_maxRetryCount = count; }

    void cancel() override;

    // The stage order: the second edition's documents update the local XML before sending it.
    static const std::vector<std::int64_t>& qdUploadStages();
    static const std::vector<std::int64_t>& brioUploadStages();

protected:
    unsigned finishedState() const override;
    void run() override;
    QVStageState& mutableStageState() override { return m_uploadState; }

private:
    QVUploadOperation(QVKevraDescriptor descriptor, std::optional<QVRemoteKevraMeta> remoteKevraMeta, bool forced,
        const QVUploadOperationServices& services);
    std::shared_ptr<QVUploadOperation> self();
    const std::vector<std::int64_t>& uploadStages() const;
    platform::reactive::Signal<platform::reactive::Unit> stageSignalFor(std::int64_t stage);
    bool isBrio() const;

    void startUploadFromStage(std::int64_t stage);
    void runEntry(std::size_t index);
    void chainCompleted();
    void handleUploadError(const Error& error);
    void uploadFailed(const std::optional<Error>& error);
    void abortUploadWithErrorCode(long code);
    // Undoes what this operation did on the server, then calls `then`.
    void rollBackUpload(std::function<void()> then);
    void finishUpload();
    void end();
    std::optional<std::string> replacedXML(const std::string& xml, Error* error);

    platform::reactive::Signal<platform::reactive::Unit> checkVersion();
    platform::reactive::Signal<platform::reactive::Unit> createRemoteKevra();
    // Records the create on disk, then sends it with the record's token.
    platform::reactive::Signal<platform::reactive::Unit> sendCreate(const QVKevraDescriptor& own);
    // The server kevra this upload made, from the create's answer or found by its token.
    void takeCreatedKevra(const QVRemoteKevraMeta& created);
    platform::reactive::Signal<platform::reactive::Unit> readXMLForUpload();
    platform::reactive::Signal<platform::reactive::Unit> checkMediaAvailability();
    platform::reactive::Signal<platform::reactive::Unit> uploadMediaFiles();
    platform::reactive::Signal<platform::reactive::Unit> uploadXML();
    platform::reactive::Signal<platform::reactive::Unit> updateLocalXML();
    platform::reactive::Signal<platform::reactive::Unit> uploadPreview();

    QVUploadState m_uploadState;
    const QVKevraDescriptor m_originalDescriptor;
    const bool m_forced;
    QVUploadOperationServices m_services;
    std::shared_ptr<QVXMLStorageUtils> m_xmlStorageUtils;
    std::shared_ptr<QVKevraXMLParser> m_xmlParser;
    std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    std::function<void(float)> m_progressBlock;

    std::mutex m_fieldsLock;
    std::optional<std::string> m_snapshotXML;
    std::optional<QVKevraDOM> m_snapshotDOM;
    std::optional<std::vector<QVKevraDOMMediaEntity>> m_mediaEntitiesToUpload;
    std::optional<std::vector<QVKevraDOMMediaEntity>> m_updatedMediaEntities;
    platform::reactive::SerialDisposable m_stageSubscription;

    int m_maxRetryCount = 3;
    int m_retryCount = 0;
    // The server kevra this operation made in its second stage: the only one a rollback deletes.
    std::optional<std::string> m_createdOID;
    // Whether the service's answer to a create (or the kevra found by its token) is here.
    bool m_createAnswered = false;
    std::atomic<bool> m_cancelHooked { false };
    std::atomic<bool> m_ended { false };
};
