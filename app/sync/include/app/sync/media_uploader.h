#pragma once

#include <app/sync/media_service_records.h>

#include <app/library/kevra_dom_media_entity.h>

#include <platform/reactive/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}
class QVAssetService;
class QVFileManager;
class QVKevraStorageUtils;
class QVMediaService;
class QVTokenManager;
class QVVideoThumbnailURLProvider;

inline constexpr const char* kQVMediaUploaderErrorDomain = "QVMediaUploaderErrorDomain";
inline constexpr double kQVMediaUploaderDefaultPollingInterval = 2.0;

// How long a server-side conversion is waited for. Settings: read from the user defaults (and
// so from KEVRA_<NAME> in the environment) under the key beside each, with the default shown.
struct QVMediaUploaderSettings {
    double conversionDeadline = 3600.0;          // "mediaConversionDeadline", seconds from the first status query
    unsigned maximumFailedStatusQueries = 30;    // "mediaConversionMaximumFailedQueries", in a row

    static QVMediaUploaderSettings fromDefaults(const platform::foundation::UserDefaults& defaults);
};

// One uploaded media: its id and URL on the service, and the file on this machine that holds
// its final content.
struct QVUploadedMedia {
    std::int64_t mediaID = 0;
    URL mediaURL;
    URL fileURL;
    bool fileIsTemporary = false; // a converted file downloaded for the store, removed once read
};

// The one artefact of a finished conversion.
struct QVConvertedMedia {
    std::int64_t mediaID = 0;
    URL mediaURL;
};

class QVMediaUploaderProtocol {
public:
    using ProgressBlock = std::function<void(float)>;
    virtual ~QVMediaUploaderProtocol() = default;
    virtual platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntities(
        const std::vector<QVKevraDOMMediaEntity>& entities, const std::string& storageID, double pollingInterval,
        bool ignoringInvalidEntities, ProgressBlock progressBlock)
        = 0;
    // Told the media URL of each file the upload is about to store in the kevra's storage, before
    // it is written, so that a caller can note what a kill would leave there.
    using StoreBlock = std::function<void(const URL&)>;
    // As above, telling `willStore` first; an uploader that stores nothing has nothing to tell.
    virtual platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntitiesTellingStores(
        const std::vector<QVKevraDOMMediaEntity>& entities, const std::string& storageID, double pollingInterval,
        bool ignoringInvalidEntities, ProgressBlock progressBlock, StoreBlock willStore)
    {
        (void)willStore;
        return uploadMediaFilesForEntities(entities, storageID, pollingInterval, ignoringInvalidEntities, std::move(progressBlock));
    }
};

// Brings a kevra's local media to the service: each distinct local name is uploaded once,
// converted when the service asks for it, kept in the media store under its remote URL too,
// and every entity naming it comes back as a copy pointing at the remote media. Copies keep
// the object id of the entity they replace, so callers pair them by identity. Media go one at
// a time; disposal stops the request in flight and the status polling. A conversion is polled
// until it ends, but no longer than the settings' deadline nor past their run of failed
// queries, after which the upload fails with -1 of "QVMediaUploaderErrorDomain".
class QVMediaUploader final : public QVMediaUploaderProtocol, public std::enable_shared_from_this<QVMediaUploader> {
public:
    static std::shared_ptr<QVMediaUploader> create(std::shared_ptr<QVMediaService> mediaService,
        std::shared_ptr<QVKevraStorageUtils> storageUtils, std::shared_ptr<QVTokenManager> tokenManager,
        std::shared_ptr<const QVVideoThumbnailURLProvider> videoThumbnailURLProvider, std::shared_ptr<QVAssetService> assetService,
        std::shared_ptr<QVFileManager> fileManager, QVMediaUploaderSettings settings = {});

    // Cold: progress 0 at each subscription, then done/total after each media; sends the
    // copies and completes, or fails with the first error (media already uploaded stay
    // uploaded and stored, no copies come back). An entity whose local name is no URL fails
    // with -1 and "entity", or with skipping allowed is left out.
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntities(const std::vector<QVKevraDOMMediaEntity>& entities,
        const std::string& storageID, double pollingInterval, bool ignoringInvalidEntities, ProgressBlock progressBlock) override;
    // Tells `willStore` before each converted file and each still is stored.
    platform::reactive::Signal<std::vector<QVKevraDOMMediaEntity>> uploadMediaFilesForEntitiesTellingStores(
        const std::vector<QVKevraDOMMediaEntity>& entities, const std::string& storageID, double pollingInterval,
        bool ignoringInvalidEntities, ProgressBlock progressBlock, StoreBlock willStore) override;
    // Upload with the desktop media upload token ("force_conversion" 1 for flv), then the
    // conversion and the download of its result when the service asks for one.
    platform::reactive::Signal<QVUploadedMedia> uploadAndConvertMediaFileAtURL(const URL& fileURL,
        const std::optional<std::string>& overridingExtension, double pollingInterval);
    platform::reactive::Signal<QVConvertedMedia> convertUploadedMediaWithToken(const QVServiceToken& token, double pollingInterval);

    const QVMediaUploaderSettings& settings() const { return m_settings; }

private:
    QVMediaUploader(std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVKevraStorageUtils> storageUtils,
        std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<const QVVideoThumbnailURLProvider> videoThumbnailURLProvider,
        std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVFileManager> fileManager, QVMediaUploaderSettings settings);
    // Status queries until 5 or 6, the deadline or the run of failures.
    platform::reactive::Signal<QVMediaConversionStatusResult> pollStatusWithToken(const QVServiceToken& token, double pollingInterval);

    std::shared_ptr<QVMediaService> m_mediaService;
    std::shared_ptr<QVKevraStorageUtils> m_storageUtils;
    std::shared_ptr<QVTokenManager> m_tokenManager;
    std::shared_ptr<const QVVideoThumbnailURLProvider> m_videoThumbnailURLProvider;
    std::shared_ptr<QVAssetService> m_assetService;
    std::shared_ptr<QVFileManager> m_fileManager;
    QVMediaUploaderSettings m_settings;
};
