/*
 * Declares the steps of a download or an upload as classes with one shared entry point,
 * executeWithContext. A template between the interface and the stages casts the general context to
 * the stage's own kind and passes it to the stage's execute. A stage holds just the collaborators
 * given to its constructor; what changes from run to run stays in the context. Stages do not call
 * each other but are linked by context properties, so the order of subscription has to follow who
 * writes a property and who reads it.
 */
#pragma once

#include <app/sync/stages/coedit_service_protocol.h>
#include <app/sync/stages/stage_contexts.h>

#include <platform/base/assert.h>
#include <platform/reactive/signal.h>

#include <functional>
#include <memory>
#include <string>

// Forward declarations are enough here, since the stages hold these types only through shared
// pointers.
class QVCacheProtocol;
class QVFontAvailabilityProtocol;
class QVKevraManagerProtocol;
class QVKevraStorageUtils;
class QVKevraXMLParserFactory;
class QVMediaDownloader;
class QVMediaOnlineAvailability;
class QVMediaThumbnailUtils;
class QVMediaUploaderProtocol;
class QVPresentationService;
class QVPreviewDownloader;
class QVPreviewUploader;
class QVSyncKevraXMLHandler;
class QVXMLUploader;

// Raised with code -1 when no XML could be read for the kevra; no cause is attached.
inline constexpr const char* kQVLoadXMLStageErrorDomain = "QVLoadXMLStageErrorDomain";
// Raised with code -1 when there is no parser for the schema version, both by the parse stage and
// by the stage that updates media entities in the XML.
inline constexpr const char* kQVParseXMLStageErrorDomain = "QVParseXMLStageErrorDomain";
inline constexpr const char* kQVPrepareMediaThumbnailsStageErrorDomain = "QVPrepareMediaThumbnailsStage";
// The value under this key is a std::any that holds a std::vector of Error, one entry per failed
// job. A reader has to cast to exactly that type.
inline constexpr const char* kQVPrepareMediaThumbnailsStageErrorKeyErrors = "errors";
// Raised with code -1 when the coedit service reports no success while local changes exist that
// may not be discarded.
inline constexpr const char* kQVUploadCoeditXMLStageErrorDomain = "QVUploadCoeditXMLStageErrorDomain";

// One step of a download or an upload. The signal is cold: nothing happens until it is
// subscribed; it completes once the step's outputs are in the context, or fails with the
// step's error. The abort handler is called when the operation cannot go on.
class QVOperationStage {
public:
    using ProgressBlock = std::function<void(float)>;
    using AbortHandler = std::function<void()>;

    virtual ~QVOperationStage() = default;
    // Calling the abort handler does not replace the error: the stages that call it fail the
    // signal as well, right afterwards.
    virtual platform::reactive::Signal<platform::reactive::Unit> executeWithContext(std::shared_ptr<QVOperationStageContext> context,
        ProgressBlock progressBlock, AbortHandler abortHandler) = 0;
};

// A stage over its own kind of context: being handed another kind is a programming error,
// caught before any work starts.
template <typename Context>
class QVTypedOperationStage : public QVOperationStage {
public:
    // Final, so that no stage can go round the context check; stages override execute instead.
    platform::reactive::Signal<platform::reactive::Unit> executeWithContext(std::shared_ptr<QVOperationStageContext> context,
        ProgressBlock progressBlock, AbortHandler abortHandler) final
    {
        // The cast gives an empty pointer for a foreign context and for a null one alike, so the
        // one check below covers both. It runs when this method is called, while the values inside
        // the context are checked later, on subscription.
        auto own = std::dynamic_pointer_cast<Context>(std::move(context));
        KEVRA_ASSERT(own, conformanceExpression());
        return execute(std::move(own), std::move(progressBlock), std::move(abortHandler));
    }

protected:
    // Receives a context that has passed the cast. Implementations only build the signal here and
    // leave reading the context to the subscription, because an earlier stage may still have to
    // write its outputs.
    virtual platform::reactive::Signal<platform::reactive::Unit> execute(std::shared_ptr<Context> context, ProgressBlock progressBlock,
        AbortHandler abortHandler) = 0;
    virtual std::string conformanceExpression() const = 0;
};

// Gives a stage its context name, its execute declaration and the text for a failed cast, which
// for QVLoadXMLStage is [aContext conformsToProtocol:@protocol(QVLoadXMLStageContext)]. The macro
// ends in a private section, so the class has to open a public one again before its constructor.
#define QV_STAGE_COMMON(Stage)                                                                                                \
public:                                                                                                                       \
    static constexpr const char* kContextName = #Stage "Context";                                                             \
                                                                                                                              \
protected:                                                                                                                    \
    platform::reactive::Signal<platform::reactive::Unit> execute(std::shared_ptr<Stage##Context> context,                     \
        ProgressBlock progressBlock, AbortHandler abortHandler) override;                                                     \
    std::string conformanceExpression() const override                                                                        \
    {                                                                                                                         \
        return std::string("[aContext conformsToProtocol:@protocol(") + kContextName + ")]";                                   \
    }                                                                                                                         \
                                                                                                                              \
private:

// Restores the three values that QVSaveSyncInfoStage persists.
class QVLoadSyncInfoStage final : public QVTypedOperationStage<QVLoadSyncInfoStageContext> {
    QV_STAGE_COMMON(QVLoadSyncInfoStage)
public:
    explicit QVLoadSyncInfoStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

private:
    // Shared ownership lets a signal hold its own copy of the pointer and stay usable after the
    // stage is gone. The same holds for the collaborators of the other stages.
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};

class QVLoadXMLStage final : public QVTypedOperationStage<QVLoadXMLStageContext> {
    QV_STAGE_COMMON(QVLoadXMLStage)
public:
    explicit QVLoadXMLStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

private:
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};

// Has to run before the stages that read dom, and needs xmlSchemaVersion to choose the parser.
class QVParseXMLStage final : public QVTypedOperationStage<QVParseXMLStageContext> {
    QV_STAGE_COMMON(QVParseXMLStage)
public:
    explicit QVParseXMLStage(std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory);

private:
    const std::shared_ptr<QVKevraXMLParserFactory> m_xmlParserFactory;
};

// Stores xml, not updatedXML: a text made by the media update or the coedit stage has to be
// offered as xml to be saved here.
class QVSaveXMLStage final : public QVTypedOperationStage<QVSaveXMLStageContext> {
    QV_STAGE_COMMON(QVSaveXMLStage)
public:
    explicit QVSaveXMLStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

private:
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};

// Persists the session state, or removes it when the context has no content hash.
class QVSaveSyncInfoStage final : public QVTypedOperationStage<QVSaveSyncInfoStageContext> {
    QV_STAGE_COMMON(QVSaveSyncInfoStage)
public:
    explicit QVSaveSyncInfoStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

private:
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};

class QVCheckMediaLocalAvailabilityStage final : public QVTypedOperationStage<QVCheckMediaLocalAvailabilityStageContext> {
    QV_STAGE_COMMON(QVCheckMediaLocalAvailabilityStage)
public:
    explicit QVCheckMediaLocalAvailabilityStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

private:
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};

// Fetches what the local availability check listed. Completion does not prove that each file
// arrived, since non-fatal failures are let through.
class QVDownloadMediaFilesStage final : public QVTypedOperationStage<QVDownloadMediaFilesStageContext> {
    QV_STAGE_COMMON(QVDownloadMediaFilesStage)
public:
    explicit QVDownloadMediaFilesStage(std::shared_ptr<QVMediaDownloader> mediaDownloader);

private:
    const std::shared_ptr<QVMediaDownloader> m_mediaDownloader;
};

class QVDownloadPreviewsStage final : public QVTypedOperationStage<QVDownloadPreviewsStageContext> {
    QV_STAGE_COMMON(QVDownloadPreviewsStage)
public:
    // The thumbnail cache may be absent.
    QVDownloadPreviewsStage(std::shared_ptr<QVPreviewDownloader> previewDownloader, std::shared_ptr<QVCacheProtocol> thumbnailCache);

private:
    const std::shared_ptr<QVPreviewDownloader> m_previewDownloader;
    // Receives only previews of type 3, keyed by their URL.
    const std::shared_ptr<QVCacheProtocol> m_thumbnailCache;
};

class QVDownloadFontsStage final : public QVTypedOperationStage<QVDownloadFontsStageContext> {
    QV_STAGE_COMMON(QVDownloadFontsStage)
public:
    explicit QVDownloadFontsStage(std::shared_ptr<QVFontAvailabilityProtocol> fontManager);

private:
    const std::shared_ptr<QVFontAvailabilityProtocol> m_fontManager;
};

// Waits for all thumbnail jobs, even after one has failed, and reports the failures together in
// one error.
class QVPrepareMediaThumbnailsStage final : public QVTypedOperationStage<QVPrepareMediaThumbnailsStageContext> {
    QV_STAGE_COMMON(QVPrepareMediaThumbnailsStage)
public:
    QVPrepareMediaThumbnailsStage(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVMediaThumbnailUtils> mediaThumbnailUtils);

private:
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVMediaThumbnailUtils> m_mediaThumbnailUtils;
};

// Picks the entities that have no resource id, have a local one, or are unknown to the server.
class QVCheckMediaOnlineAvailabilityStage final : public QVTypedOperationStage<QVCheckMediaOnlineAvailabilityStageContext> {
    QV_STAGE_COMMON(QVCheckMediaOnlineAvailabilityStage)
public:
    explicit QVCheckMediaOnlineAvailabilityStage(std::shared_ptr<QVMediaOnlineAvailability> mediaOnlineAvailability);

private:
    const std::shared_ptr<QVMediaOnlineAvailability> m_mediaOnlineAvailability;
};

class QVUploadMediaFilesStage final : public QVTypedOperationStage<QVUploadMediaFilesStageContext> {
    QV_STAGE_COMMON(QVUploadMediaFilesStage)
public:
    // Handed unchanged to the uploader; the stage runs no timer of its own.
    static constexpr double kConversionPollingInterval = 2.0;
    explicit QVUploadMediaFilesStage(std::shared_ptr<QVMediaUploaderProtocol> mediaUploader);

private:
    const std::shared_ptr<QVMediaUploaderProtocol> m_mediaUploader;
};

// Needs both the list sent for upload and the list that came back, so it has to follow
// QVUploadMediaFilesStage. The context's xml is left as it was.
class QVUpdateXMLMediaEntitiesStage final : public QVTypedOperationStage<QVUpdateXMLMediaEntitiesStageContext> {
    QV_STAGE_COMMON(QVUpdateXMLMediaEntitiesStage)
public:
    QVUpdateXMLMediaEntitiesStage(std::shared_ptr<const QVSyncKevraXMLHandler> syncKevraXMLHandler,
        std::shared_ptr<QVKevraXMLParserFactory> xmlParserFactory);

private:
    const std::shared_ptr<const QVSyncKevraXMLHandler> m_syncKevraXMLHandler;
    const std::shared_ptr<QVKevraXMLParserFactory> m_xmlParserFactory;
};

// Opens the in-progress state that QVFinalizeUploadStage or QVRollBackUploadStage closes again.
class QVInitializeUploadStage final : public QVTypedOperationStage<QVInitializeUploadStageContext> {
    QV_STAGE_COMMON(QVInitializeUploadStage)
public:
    explicit QVInitializeUploadStage(std::shared_ptr<QVKevraManagerProtocol> kevraManager);

private:
    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
};

class QVCreateRemoteKevraStage final : public QVTypedOperationStage<QVCreateRemoteKevraStageContext> {
    QV_STAGE_COMMON(QVCreateRemoteKevraStage)
public:
    explicit QVCreateRemoteKevraStage(std::shared_ptr<QVPresentationService> presentationService);

private:
    const std::shared_ptr<QVPresentationService> m_presentationService;
};

// Sends the XML as a numbered revision, or without a number when the upload is forced.
class QVUploadStorageXMLStage final : public QVTypedOperationStage<QVUploadStorageXMLStageContext> {
    QV_STAGE_COMMON(QVUploadStorageXMLStage)
public:
    explicit QVUploadStorageXMLStage(std::shared_ptr<QVXMLUploader> xmlUploader);

private:
    const std::shared_ptr<QVXMLUploader> m_xmlUploader;
};

// Sends the XML through the coedit service and takes over the text, hash and sync info it answers
// with.
class QVUploadCoeditXMLStage final : public QVTypedOperationStage<QVUploadCoeditXMLStageContext> {
    QV_STAGE_COMMON(QVUploadCoeditXMLStage)
public:
    explicit QVUploadCoeditXMLStage(std::shared_ptr<QVCoeditServiceProtocol> coeditService);

private:
    const std::shared_ptr<QVCoeditServiceProtocol> m_coeditService;
};

class QVUploadPreviewsStage final : public QVTypedOperationStage<QVUploadPreviewsStageContext> {
    QV_STAGE_COMMON(QVUploadPreviewsStage)
public:
    explicit QVUploadPreviewsStage(std::shared_ptr<QVPreviewUploader> previewUploader);

private:
    const std::shared_ptr<QVPreviewUploader> m_previewUploader;
};

// Requires remoteKevraMeta besides the descriptor, so the context must have it by the time this
// stage is subscribed.
class QVFinalizeUploadStage final : public QVTypedOperationStage<QVFinalizeUploadStageContext> {
    QV_STAGE_COMMON(QVFinalizeUploadStage)
public:
    explicit QVFinalizeUploadStage(std::shared_ptr<QVKevraManagerProtocol> kevraManager);

private:
    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
};

// Restores the stored hash and change flag, settles the kevra's states and, for a first upload,
// asks for the server's copy to be deleted.
class QVRollBackUploadStage final : public QVTypedOperationStage<QVRollBackUploadStageContext> {
    QV_STAGE_COMMON(QVRollBackUploadStage)
public:
    explicit QVRollBackUploadStage(std::shared_ptr<QVKevraManagerProtocol> kevraManager);

private:
    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
};

#undef QV_STAGE_COMMON
