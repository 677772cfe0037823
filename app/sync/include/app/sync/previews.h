#pragma once

#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>
#include <platform/reactive/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using platform::foundation::URL;

class QVAssetService;
class QVFileManager;
class QVKevraStorageUtils;
class QVStorageService;
class QVTokenManager;

// One preview image as it arrived: its type, the URL asked (before https) and its PNG bytes.
struct QVPreviewDownload {
    long type = 0;
    URL url;
    platform::foundation::Data bytes;
};

// Fetches a kevra's four preview images from the URLs its listing's pattern gives and keeps
// them in the kevra's preview store.
class QVPreviewDownloader final {
public:
    using ProgressBlock = std::function<void(float)>;

    QVPreviewDownloader(std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVKevraStorageUtils> storageUtils,
        std::shared_ptr<QVFileManager> fileIO);

    // Cold. All four at once; each stored, counted (progress 0, then a quarter per image, on a
    // background scheduler of the call's own) and delivered as it arrives; completes after
    // the last. A preview the service no longer has (403, 404) is left out, as missing media
    // are; any other failure fails the signal (previews stored before it stay). A pattern
    // that gives no URL fails with -1 of "QVContinuationErrorDomain". Temporary files go once read.
    platform::reactive::Signal<QVPreviewDownload> downloadPreviewsWithURLPattern(const URL& pattern, const std::string& storageID,
        ProgressBlock progressBlock = nullptr) const;

    // The pattern's path, which must end in "_0_0.png", with "_<type>_0.png" instead, and its
    // query when it has exactly one "?", else "fallback_with_redirect=false".
    static std::optional<URL> previewURLBySettingPreviewType(long type, const URL& pattern);

private:
    std::shared_ptr<QVAssetService> m_assetService;
    std::shared_ptr<QVKevraStorageUtils> m_storageUtils;
    std::shared_ptr<QVFileManager> m_fileIO;
};

// Sends a kevra's stored previews to the service's storage with a preview token.
class QVPreviewUploader final {
public:
    using ProgressBlock = std::function<void(float)>;

    QVPreviewUploader(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVStorageService> storageService,
        std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

    // Cold: progress 0, the token, then one request with the types that are stored; true once
    // the service took them.
    platform::reactive::Signal<bool> uploadPreviewsForKevraWithOID(const std::string& oid, const std::string& storageID,
        ProgressBlock progressBlock = nullptr) const;

private:
    std::shared_ptr<QVTokenManager> m_tokenManager;
    std::shared_ptr<QVStorageService> m_storageService;
    std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};
