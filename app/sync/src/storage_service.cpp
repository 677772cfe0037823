/*
 * Talks to the storage service: downloads and uploads kevra documents and uploads preview images,
 * each request authorised by a token. QVStorageService builds the request, lets QVServiceUtils
 * perform it and turns the answer into a typed value or an error in its own domain.
 * QVXMLDownloader and QVXMLUploader sit on top and obtain the token first, then chain the transfer
 * onto it. Error codes carry meaning between the layers: a version mismatch on upload leaves the
 * service as -1, and the uploader turns that into its version conflict error.
 */
#include <app/sync/storage_service.h>

#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/data_encoding.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>

using platform::foundation::Data;
using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

namespace {

constexpr const char* kErrorKey = "error";
constexpr const char* kResponseKey = "response";

long httpStatus(const QVHTTPResponse& response)
{
    // A missing response counts as status 0, which no real HTTP answer has.
    return response ? response->statusCode : 0;
}

// The answer's fault: -1 when the service said 200, -3 for any other success status.
long answerCode(const QVHTTPResponse& response)
{
    // A 204 therefore gives -3, and so does a missing response with its status of 0.
    return httpStatus(response) == 200 ? -1 : -3;
}

// An error's body, read as every answer is: a string's ill-formed bytes and unpaired surrogates
// as U+FFFD, so that neither hides the status it carries.
std::optional<Json::Value> parsedObject(const std::string& text)
{
    Json::Value json;
    // The repaired text is used when there is one, otherwise the text as it came. JSON that is
    // well formed but not an object, such as a bare array or string, yields nothing.
    const auto valid = platform::foundation::jsonTextWithValidStrings(text);
    if (!platform::foundation::readJSONText(valid ? *valid : text, json) || !json.isObject())
        return std::nullopt;
    return json;
}

// Looks for the mismatch in the body kept with the error, not in the HTTP status. An error without
// a body, or with a body that is not a JSON object, is no mismatch.
bool isVersionMismatch(const Error& error)
{
    const auto* body = error.stringValue(kQVRequestErrorResponseDataKey);
    if (!body)
        return false;
    auto json = parsedObject(*body);
    // The type is tested before asString, so a status given as a number or an object simply fails
    // the comparison.
    return json && (*json)["status"].isString() && (*json)["status"].asString() == "VERSION_MISMATCH";
}

// Wraps a failed request and keeps the original error under the "error" key. With versionChecked
// set, a mismatch body takes precedence over the error's own code and gives -1; otherwise the code
// comes from the mapper.
Error requestFailure(const Error& error, bool versionChecked)
{
    long code = versionChecked && isVersionMismatch(error) ? -1 : QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code());
    return Error(QVStorageServiceErrorDomain, code, { { kErrorKey, std::make_shared<const Error>(error) } });
}

// Gives raw bytes or text back as a string. Other kinds of result, parsed JSON among them, come
// out as an empty string.
std::string bodyText(const QVRequestResult& result)
{
    if (const auto* data = std::get_if<Data>(&result))
        return std::string(data->begin(), data->end());
    if (const auto* text = std::get_if<std::string>(&result))
        return *text;
    return {};
}

// Builds the request shared by the transfers. The progress block is attached to one direction
// only, so an upload does not also report the download of its short answer. An empty block leaves
// both callbacks unset.
std::shared_ptr<QVRequest> tokenRequest(const QVServiceTokenProtocol& token, unsigned format, QVStorageService::ProgressBlock progress,
    bool upload)
{
    auto request = QVRequest::requestWithToken(token);
    request->output = QVResponseOutput::outputToMemoryWithFormat(format);
    if (progress) {
        if (upload)
            request->onUploadProgress = std::move(progress);
        else
            request->onDownloadProgress = std::move(progress);
    }
    return request;
}

} // namespace

std::shared_ptr<QVStorageService> QVStorageService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVStorageService>(new QVStorageService(std::move(networkSession)));
}

QVStorageService::QVStorageService(std::shared_ptr<QVNetworkSessionProtocol> networkSession)
    : m_networkSession(std::move(networkSession))
{
}

std::string QVStorageService::zippedBase64XML(const std::string& xml)
{
    // The XML is deflated before it is encoded: base64 makes the bytes fit for a text parameter,
    // and the receiver has to undo the two steps in the opposite order.
    auto zipped = qv_zlibDeflate(Data(xml.begin(), xml.end()));
    KEVRA_ASSERT(zipped.has_value(), "zippedXML");
    return platform::foundation::base64Encode(*zipped);
}

Signal<QVKevraXMLRevision> QVStorageService::downloadRemoteKevraWithToken(const QVServiceTokenProtocol& token, ProgressBlock progressBlock)
{
    auto request = tokenRequest(token, QVResponseOutput::Data, std::move(progressBlock), false);
    return QVServiceUtils::performTaggedRequest<QVKevraXMLRevision>(
        request, m_networkSession,
        [](const SubscriberPtr<QVKevraXMLRevision>& subscriber, const QVHTTPResponse& response, const QVRequestResult& result) {
            const auto* data = std::get_if<Data>(&result);
            // An empty body counts as a failure even under a success status, since there is no
            // document in it to parse.
            if (!data || data->empty()) {
                platform::base::ErrorUserInfo info;
                // The body is added to the error when there was one, so an empty body can be told
                // from no body at all.
                if (!std::holds_alternative<std::monostate>(result))
                    info.emplace(kResponseKey, bodyText(result));
                subscriber->sendError(Error(QVStorageServiceErrorDomain, answerCode(response), std::move(info)));
                return;
            }
            // The envelope is inflated on a worker: the main thread delivers every answer of the
            // session, and a sync's documents held it for each one's inflation.
            platform::dispatch::globalQueue()->async([subscriber, data = *data] {
                auto revision = QVKevraXMLRevision::revisionWithData(data);
                if (!revision) {
                    // Not an envelope: the download's caller records a failure without an inner error.
                    subscriber->sendError(Error());
                    return;
                }
                // The value goes out before completion, because a completed subscriber takes no
                // further values.
                subscriber->sendNext(*revision);
                subscriber->sendCompleted();
            });
        },
        [](const SubscriberPtr<QVKevraXMLRevision>& subscriber, const QVHTTPResponse&, const Error& error) {
            // A download sends no version to compare, so its body is not searched for a mismatch
            // and the mapped code is used.
            subscriber->sendError(requestFailure(error, false));
        });
}

Signal<QVRemoteKevraRevision> QVStorageService::uploadKevraXML(const std::string& xml, std::optional<std::int32_t> revision,
    const std::optional<std::string>& contentHash, const QVServiceTokenProtocol& token, ProgressBlock progressBlock)
{
    auto request = tokenRequest(token, QVResponseOutput::JSON, std::move(progressBlock), true);
    // Version and hash are added only when the caller has them. Revision 7 is sent as the text
    // "7"; without a revision the "version" key is absent, not empty.
    PropertyDictionary fields { { "b64_zipped_xml_content", PropertyValue(zippedBase64XML(xml)) } };
    if (revision)
        fields.emplace("version", PropertyValue(std::to_string(*revision)));
    if (contentHash)
        fields.emplace("hash", PropertyValue(*contentHash));
    request->parameters = std::move(fields);
    return QVServiceUtils::performTaggedRequest<QVRemoteKevraRevision>(
        request, m_networkSession,
        [](const SubscriberPtr<QVRemoteKevraRevision>& subscriber, const QVHTTPResponse& response, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            if (json && json->isObject()) {
                // An answer that is no object, or one that cannot be mapped, falls through to the
                // error below, so a success status alone does not make the upload succeed.
                if (auto mapped = QVRemoteKevraRevision::modelFromJSONDictionary(*json)) {
                    subscriber->sendNext(*mapped);
                    subscriber->sendCompleted();
                    return;
                }
            }
            platform::base::ErrorUserInfo info;
            // The parsed JSON itself is stored here, whereas the download keeps its answer as
            // text. Code that reads this key has to know which request the error came from.
            if (json)
                info.emplace(kResponseKey, std::any(*json));
            subscriber->sendError(Error(QVStorageServiceErrorDomain, answerCode(response), std::move(info)));
        },
        [](const SubscriberPtr<QVRemoteKevraRevision>& subscriber, const QVHTTPResponse&, const Error& error) {
            subscriber->sendError(requestFailure(error, true));
        });
}

Signal<bool> QVStorageService::uploadPreviews(const PreviewSet& previews, const QVServiceTokenProtocol& token, ProgressBlock progressBlock)
{
    auto request = tokenRequest(token, QVResponseOutput::Data, std::move(progressBlock), true);
    // Each image becomes a parameter named after its type: type 3 is sent as "data_3" with the PNG
    // in base64.
    PropertyDictionary fields;
    for (const auto& [type, png] : previews)
        fields.emplace("data_" + std::to_string(type), PropertyValue(platform::foundation::base64Encode(png)));
    request->parameters = std::move(fields);
    return QVServiceUtils::performTaggedRequest<bool>(
        request, m_networkSession,
        [](const SubscriberPtr<bool>& subscriber, const QVHTTPResponse&, const QVRequestResult&) {
            // The answer's body is not looked at; reaching this handler is what counts as success.
            subscriber->sendNext(true);
            subscriber->sendCompleted();
        },
        [](const SubscriberPtr<bool>& subscriber, const QVHTTPResponse&, const Error& error) {
            subscriber->sendError(requestFailure(error, false));
        });
}

QVXMLDownloader::QVXMLDownloader(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVStorageService> storageService)
    : m_tokenManager(std::move(tokenManager))
    , m_storageService(std::move(storageService))
{
    KEVRA_ASSERT(m_tokenManager, "aTokenManager");
    KEVRA_ASSERT(m_storageService, "aStorageService");
}

Signal<QVKevraXMLRevision> QVXMLDownloader::downloadRemoteKevraWithOID(const std::string& oid, const std::optional<std::string>& authKey,
    QVStorageService::ProgressBlock progressBlock)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    // The block captures the service and not this, so the signal can outlive the downloader. A
    // token that cannot be had ends the signal before any download request is made.
    auto storage = m_storageService;
    return m_tokenManager->readStorageTokenForOIDAuthKey(oid, authKey).flattenMap([storage, progressBlock](const QVServiceToken& token) {
        return storage->downloadRemoteKevraWithToken(token, progressBlock);
    });
}

QVXMLUploader::QVXMLUploader(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVStorageService> storageService)
    : m_tokenManager(std::move(tokenManager))
    , m_storageService(std::move(storageService))
{
    KEVRA_ASSERT(m_tokenManager, "aTokenManager");
    KEVRA_ASSERT(m_storageService, "aStorageService");
}

Signal<QVRemoteKevraRevision> QVXMLUploader::uploadKevraXML(const std::string& xml, const std::string& oid, std::optional<std::int32_t> revision,
    const std::optional<std::string>& contentHash, FractionBlock progressBlock)
{
    KEVRA_ASSERT(!oid.empty(), "aOID");
    auto storage = m_storageService;
    auto tokenManager = m_tokenManager;
    // Deferred so that progress 0 is reported and the token requested on subscription, in that
    // order, and again for each new subscription.
    auto token = Signal<QVServiceToken>::defer([tokenManager, oid, progressBlock] {
        if (progressBlock)
            progressBlock(0.0f);
        return tokenManager->writeStorageTokenForOID(oid);
    });
    QVStorageService::ProgressBlock fraction;
    if (progressBlock)
        fraction = [progressBlock](const platform::net::Progress& progress) {
            // The division is done in double and narrowed afterwards, since large byte counts do
            // not fit a float exactly. Reports with a total of 0 are skipped.
            if (progress.totalUnitCount > 0)
                progressBlock(static_cast<float>(static_cast<double>(progress.completedUnitCount) / static_cast<double>(progress.totalUnitCount)));
        };
    return token
        .flattenMap([storage, xml, revision, contentHash, fraction](const QVServiceToken& t) {
            return storage->uploadKevraXML(xml, revision, contentHash, t, fraction);
        })
        .catchError([](const Error& error) {
            // Code -1 of the service's domain becomes the version conflict error, with the
            // original kept as its underlying error. Other errors, including a failed token
            // request, pass through unchanged.
            if (error.matches(QVStorageServiceErrorDomain, -1))
                return Signal<QVRemoteKevraRevision>::error(Error(QVXMLUploaderErrorDomain, QVXMLUploaderErrorVersionConflict,
                    { { platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(error) } }));
            return Signal<QVRemoteKevraRevision>::error(error);
        });
}
