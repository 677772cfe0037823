#pragma once

#include <app/sync/kevra_xml_revision.h>

#include <app/library/remote_kevra.h>

#include <app/foundation/net/network_session.h>
#include <app/foundation/services/token_manager.h>

#include <platform/foundation/property_value.h>
#include <platform/net/http_types.h>
#include <platform/reactive/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* QVStorageServiceErrorDomain = "QVStorageServiceErrorDomain";
inline constexpr const char* QVXMLUploaderErrorDomain = "QVXMLUploaderErrorDomain";
enum QVXMLUploaderErrorCode : long { QVXMLUploaderErrorVersionConflict = -1 };

// The storage's side of the sync engine: one request per call, built from a service token
// that names its URL, method and "Authorization" header. Every signal is cold (the request
// goes out on subscription, disposal cancels it) and delivers one value, or one error in
// "QVStorageServiceErrorDomain". Nothing is retried and nothing is kept between calls.
class QVStorageService final {
public:
    using ProgressBlock = std::function<void(const platform::net::Progress&)>;
    // Preview type to the bytes of one PNG image.
    using PreviewSet = std::map<long, platform::foundation::Data>;

    static std::shared_ptr<QVStorageService> create(std::shared_ptr<QVNetworkSessionProtocol> networkSession);

    // The current revision. A body that is no readable envelope fails with an empty error.
    platform::reactive::Signal<QVKevraXMLRevision> downloadRemoteKevraWithToken(const QVServiceTokenProtocol& token,
        ProgressBlock progressBlock = nullptr);
    // The revision the service gave the upload; "version" and "hash" go only when given.
    platform::reactive::Signal<QVRemoteKevraRevision> uploadKevraXML(const std::string& xml, std::optional<std::int32_t> revision,
        const std::optional<std::string>& contentHash, const QVServiceTokenProtocol& token, ProgressBlock progressBlock = nullptr);
    platform::reactive::Signal<bool> uploadPreviews(const PreviewSet& previews, const QVServiceTokenProtocol& token,
        ProgressBlock progressBlock = nullptr);

    // The form field of an XML upload: the UTF-8 text as one zlib stream, in Base64.
    static std::string zippedBase64XML(const std::string& xml);

private:
    explicit QVStorageService(std::shared_ptr<QVNetworkSessionProtocol> networkSession);
    std::shared_ptr<QVNetworkSessionProtocol> m_networkSession;
};

// Downloads a kevra's current revision with a read token fetched for it.
class QVXMLDownloader final {
public:
    QVXMLDownloader(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVStorageService> storageService);

    platform::reactive::Signal<QVKevraXMLRevision> downloadRemoteKevraWithOID(const std::string& oid,
        const std::optional<std::string>& authKey = std::nullopt, QVStorageService::ProgressBlock progressBlock = nullptr);

private:
    std::shared_ptr<QVTokenManager> m_tokenManager;
    std::shared_ptr<QVStorageService> m_storageService;
};

// Uploads an XML revision with a write token fetched for it; the storage's -1 (a version
// conflict among others) becomes "QVXMLUploaderErrorDomain" -1 with it underneath.
class QVXMLUploader final {
public:
    using FractionBlock = std::function<void(float fraction)>;

    QVXMLUploader(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVStorageService> storageService);

    // The progress block hears 0 as soon as the token is asked for, then each upload fraction.
    platform::reactive::Signal<QVRemoteKevraRevision> uploadKevraXML(const std::string& xml, const std::string& oid,
        std::optional<std::int32_t> revision, const std::optional<std::string>& contentHash, FractionBlock progressBlock = nullptr);

private:
    std::shared_ptr<QVTokenManager> m_tokenManager;
    std::shared_ptr<QVStorageService> m_storageService;
};
