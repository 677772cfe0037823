/*
 * Answers the editor's media requests and decides for an upload whether its file goes to the local
 * store or through the remote service. An init request creates a record and gives the editor local
 * URLs carrying the record's ID; later requests find the record by that ID in m_pendingUploads,
 * which is used on m_scheduler alone. The steps build on each other: init, upload, success, then
 * start, status and finish for a conversion, each reading the result or token an earlier one left
 * on the record. A record is dropped after its success step, or after finish when a conversion is
 * involved.
 */
#include <app/editor/services/rest_media_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/net/http_request_utils.h>
#include <app/foundation/services/media_thumbnail_utils.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>
#include <app/offline/asset_tables.h>

#include <platform/base/assert.h>
#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/text.h>
#include <platform/foundation/user_defaults.h>

#include <json/reader.h>

#include <algorithm>
#include <cctype>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using platform::reactive::Unit;
using Answer = Signal<QVRESTResponse>;

using qv_services::header;
using qv_services::refuseUnless;
using qv_services::remoteParameters;

namespace {

// T appears only in the return type, so the caller has to name the kind of signal that the failure
// ends.
template <typename T>
Signal<T> stepFailed(std::any input)
{
    return Signal<T>::error(QVContinuationErrorCreateUnknown(std::move(input), nullptr));
}

// Fills the first "%@" with the service name and a second one, if present, with the upload ID:
// "//%@/upload/%@/" with "42" ends in "/upload/42/". The pattern must hold at least one
// placeholder, since replace throws when find has come back with npos.
std::string format(std::string pattern, const std::string& uploadID = {})
{
    pattern.replace(pattern.find("%@"), 2, QVRESTMediaService::kServiceName);
    if (auto at = pattern.find("%@"); at != std::string::npos)
        pattern.replace(at, 2, uploadID);
    return pattern;
}

// Every value goes in as a string, so a field such as size=10 stays the text "10".
pf::PropertyDictionary propertyDictionary(const std::map<std::string, std::string>& map)
{
    pf::PropertyDictionary dictionary;
    for (const auto& [key, value] : map)
        dictionary.emplace(key, value);
    return dictionary;
}

// The reader's reason for a failure is not kept; callers report the text itself as the failed
// input.
std::optional<Json::Value> parseJSON(const std::string& text)
{
    Json::Value json;
    if (!pf::readJSONText(text, json))
        return std::nullopt;
    return json;
}

Answer answerJSON(const Json::Value& json)
{
    return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(json)));
}

// The model's JSON with the token under `key` pointed at a local route: the local URL and
// status 200, the method, header and name kept. Only the answer changes; the record keeps
// the service's own token.
template <typename M>
Expected<Json::Value> jsonReplacingTokenURL(const M& model, const char* key, const std::string& localURL)
{
    auto json = model.JSONDictionary();
    if (!json)
        return QVContinuationErrorCreateUnknown(std::any(model), &json.error());
    // Indexing a missing key adds a null member, which is no object, so a model without this token
    // ends here as a failure instead of going out with a half-made one.
    if (!(*json)[key].isObject())
        return QVContinuationErrorCreateUnknown(std::any(model), nullptr);
    (*json)[key]["url"] = localURL;
    (*json)[key]["status_code"] = 200;
    return *json;
}

// For results that go to the editor unchanged, with any token in them still pointing at the
// service.
template <typename M>
Answer answerModel(const M& model)
{
    auto json = model.JSONDictionary();
    if (!json)
        return Answer::error(QVContinuationErrorCreateUnknown(std::any(model), &json.error()));
    return answerJSON(*json);
}

// The boundary of "multipart/form-data; boundary=X"; none for any other form of the header.
std::optional<std::string> boundaryOfContentType(const std::string& contentType)
{
    // Only the first parameter is looked at, and it must follow the semicolon after exactly one
    // blank. "multipart/form-data; boundary=X1; charset=utf-8" gives "X1";
    // "multipart/form-data;boundary=X1" and an empty boundary give none.
    auto semicolon = contentType.find(';');
    if (semicolon == std::string::npos || contentType.substr(0, semicolon) != "multipart/form-data")
        return std::nullopt;
    auto rest = contentType.substr(semicolon + 1);
    rest = rest.substr(0, rest.find(';'));
    static const std::string prefix = " boundary=";
    if (!rest.starts_with(prefix) || rest.size() == prefix.size())
        return std::nullopt;
    return rest.substr(prefix.size());
}

// The whole body of a page's upload: the browser may hand a form over in several pieces
// (its fields, then each file's bytes), which only together make the form.
// `storage` holds the joined pieces when there are several; one piece is used where it is.
const std::string& wholeBody(const QVRESTRequest& request, std::string& storage)
{
    // The result refers into the request or into storage, so both must outlive its use. Storage
    // has to arrive empty because pieces are appended: "ab" and "cd" give "abcd". Parts of another
    // type are skipped, and a request without byte parts gives an empty body.
    const auto& parts = request.bodyParts();
    if (parts.size() == 1 && parts[0].type() == QVRequestBodyPart::Bytes)
        return parts[0].data();
    for (const auto& part : parts)
        if (part.type() == QVRequestBodyPart::Bytes)
            storage += part.data();
    return storage;
}

// A view without a copy: the bytes must stay alive for as long as the text is used.
std::string_view asText(const pf::Data& bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

// The comparison is case-sensitive, so "MP4" would not count as a video here.
bool isVideoExtension(const std::string& extension)
{
    return extension == "mp4" || extension == "m4v" || extension == "f4v";
}

} // namespace

// All eight collaborators are required. The context delegate is not among them, which is why the
// methods that need it look it up per request and cope with its absence.
std::shared_ptr<QVRESTMediaService> QVRESTMediaService::initWithKevraManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, std::shared_ptr<QVTokenManager> tokenManager,
    std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVAssetService> assetService, std::shared_ptr<QVFileManager> fileManager,
    std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider, std::shared_ptr<QVVideoThumbnailGenerator> generator)
{
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    KEVRA_ASSERT(tokenManager, "aTokenManager");
    KEVRA_ASSERT(mediaService, "aMediaService");
    KEVRA_ASSERT(assetService, "aAssetService");
    KEVRA_ASSERT(fileManager, "aFileManager");
    KEVRA_ASSERT(urlProvider, "aURLProvider");
    KEVRA_ASSERT(generator, "aGenerator");
    return std::shared_ptr<QVRESTMediaService>(new QVRESTMediaService(std::move(kevraManager), std::move(kevraStorageUtils),
        std::move(tokenManager), std::move(mediaService), std::move(assetService), std::move(fileManager), std::move(urlProvider),
        std::move(generator)));
}

// The serial scheduler created here stands in for a lock on m_pendingUploads: its tasks run one
// after another, so lookups, entries and removals cannot overlap as long as they all happen on it.
QVRESTMediaService::QVRESTMediaService(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
    std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVAssetService> assetService,
    std::shared_ptr<QVFileManager> fileManager, std::shared_ptr<QVVideoThumbnailURLProvider> urlProvider,
    std::shared_ptr<QVVideoThumbnailGenerator> generator)
    : m_kevraManager(std::move(kevraManager))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_tokenManager(std::move(tokenManager))
    , m_mediaService(std::move(mediaService))
    , m_assetService(std::move(assetService))
    , m_fileManager(std::move(fileManager))
    , m_urlProvider(std::move(urlProvider))
    , m_generator(std::move(generator))
    , m_scheduler(platform::reactive::Scheduler::serial("media_service.pending_uploads"))
{
}

// Works only once a shared_ptr owns the object, so it cannot be called from the constructor;
// shared_from_this would throw there.
std::shared_ptr<QVRESTMediaService> QVRESTMediaService::self()
{
    return std::static_pointer_cast<QVRESTMediaService>(shared_from_this());
}

std::string QVRESTMediaService::localInitURL() { return format("//%@/conversion/init/"); }
// uploadProxyHandler reads the ID back out of this path by position, so the two must change
// together.
std::string QVRESTMediaService::localUploadURL(const std::string& uploadID) { return format("//%@/upload/%@/", uploadID); }
std::string QVRESTMediaService::localSuccessURL() { return format("//%@/api/v1/job/success/"); }
// These three take the place of the service's own URLs in the conversion answers, one for each
// step that follows: start, status and finish.
std::string QVRESTMediaService::localStartURL(const std::string& uploadID) { return format("//%@/conversion/%@/start/", uploadID); }
std::string QVRESTMediaService::localStatusURL(const std::string& uploadID) { return format("//%@/conversion/%@/", uploadID); }
std::string QVRESTMediaService::localFinishURL(const std::string& uploadID) { return format("//%@/conversion/%@/finish/", uploadID); }

// URL conversion and job requests share one handler, which tells them apart by the presence of a
// file name in the form.
QVRESTDispatchTable QVRESTMediaService::makeDispatchTable()
{
    using namespace qv_routes::media;
    return QVRESTDispatchTable({
        { { kImageSearchToken, imageSearchTokenHandler() } },
        { { kImageRecommendationToken, imageRecommendationTokenHandler() } },
        { { kURLConversion, mediaInsertInitHandler() } },
        { { kJob, mediaInsertInitHandler() } },
        { { kConversionInit, conversionInitHandler() } },
        { { kJobSuccess, uploadSuccessHandler() } },
        { { kUpload, uploadHandler() } },
        { { kConversionStart, conversionStartHandler() } },
        { { kConversionFinish, conversionFinishHandler() } },
        { { kConversionStatus, conversionStatusHandler() } },
        { { kUploadProxy, uploadProxyHandler() } },
    });
}

// Starts work on m_scheduler, where it may use m_pendingUploads. That holds for the body of work
// only: values of the signal it returns may arrive on another thread, so a chain that changes the
// map later has to call deliverOn again, as the success and finish handlers do.
template <typename T, typename F>
Signal<T> QVRESTMediaService::onScheduler(F work) const
{
    return Signal<Unit>::just(Unit {}).deliverOn(m_scheduler).flattenMap([work](const Unit&) { return work(); });
}

// To be called on m_scheduler. An unknown or already finished ID gives null, and the shared
// pointer keeps the record usable even if it is erased from the map meanwhile.
std::shared_ptr<QVMediaUpload> QVRESTMediaService::pendingUpload(const std::string& uploadID) const
{
    auto found = m_pendingUploads.find(uploadID);
    return found == m_pendingUploads.end() ? nullptr : found->second;
}

// Blocks the caller until the scheduler has copied the IDs. Called from the scheduler itself it
// would wait for a task queued behind it and never return, hence the assertion.
std::set<std::string> QVRESTMediaService::pendingUploadIDs() const
{
    KEVRA_ASSERT(!m_scheduler->isCurrent(), "!scheduler");
    auto ids = onScheduler<std::set<std::string>>([this] {
        std::set<std::string> ids;
        for (const auto& [id, upload] : m_pendingUploads)
            ids.insert(id);
        return Signal<std::set<std::string>>::just(ids);
    }).first();
    return ids ? *ids : std::set<std::string>();
}

// Without a delegate the answer is false, which leaves the choice between local and remote to the
// need for a conversion.
bool QVRESTMediaService::isInCoeditMode() const
{
    auto delegate = contextDelegate();
    return delegate && delegate->isInCoeditModeForCurrentKevra();
}

// Asked anew at the init, upload, success and proxy steps and not stored on the record. The answer
// can therefore change when the coediting mode does, so a later step may take the remote way
// without an init result and has to check for one.
bool QVRESTMediaService::shouldWaitForResultWithRemoteUpload(const QVMediaUpload& upload) const
{
    return upload.isConversionNeeded() || isInCoeditMode();
}

// Finds the store of the kevra that is current at the time of the call, not of the one that was
// open when the upload began. Null when the delegate, the kevra, its descriptor or the storage ID
// is missing.
std::shared_ptr<QVMediaStorageUtils> QVRESTMediaService::mediaStorage() const
{
    auto delegate = contextDelegate();
    auto kevra = delegate ? delegate->kevra() : nullptr;
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->storageID())
        return nullptr;
    return m_kevraStorageUtils->mediaStorageUtilsWithStorageID(*kevra->descriptor()->storageID());
}

// --- tokens

QVRESTRequestHandler QVRESTMediaService::imageSearchTokenHandler()
{
    // The handler holds the service weakly, so it does not prolong its life; a request that comes
    // after the service has gone gets no answer value.
    return [weak = std::weak_ptr<QVRESTMediaService>(self())](const QVRESTRequest&) {
        auto strong = weak.lock();
        if (!strong)
            return Answer::empty();
        return strong->m_tokenManager->imageSearchToken().flattenMap([](const QVServiceToken& token) { return answerModel(token); });
    };
}

// Takes the same path as the image search token. In both cases the editor receives the service's
// token as it is and not one that points at a local route.
QVRESTRequestHandler QVRESTMediaService::imageRecommendationTokenHandler()
{
    return [weak = std::weak_ptr<QVRESTMediaService>(self())](const QVRESTRequest&) {
        auto strong = weak.lock();
        if (!strong)
            return Answer::empty();
        return strong->m_tokenManager->imageRecommendationToken().flattenMap([](const QVServiceToken& token) { return answerModel(token); });
    };
}

// --- upload initialisation

QVRESTRequestHandler QVRESTMediaService::mediaInsertInitHandler()
{
    // Serves two kinds of request. A form without a file name asks for the token of a URL
    // conversion; one with a file name starts an upload and goes on to uploadInitResponse.
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto body = request.data();
        if (!body || !pf::isValidUTF8(*body))
            return stepFailed<QVRESTResponse>(std::any(request));
        // With the plus sign literal, a file called "a+b.png" keeps its name.
        auto form = qv_parameterDictionaryFromQuery(std::string_view(*body), QVPlusSign::Literal);
        if (!form.count("filename")) {
            // The token of a URL conversion; written here because the token model takes only
            // https URLs and this one brings the editor back into the process.
            Json::Value token(Json::objectValue);
            // This address leads to conversionInitHandler, which fetches the service's conversion
            // token itself and does not read the header sent to it, so a fixed word is enough
            // there.
            token["url"] = localInitURL();
            token["method"] = "POST";
            token["header"] = "dummy";
            return answerJSON(token);
        }
        auto upload = QVMediaUpload::initWithParameters(form);
        // An empty name or an extension that makes no local URL would make an upload nothing
        // can store or announce: refused here, with nothing recorded.
        if (!upload || upload->fileName().empty() || !upload->mediaURL())
            return stepFailed<QVRESTResponse>(std::any(propertyDictionary(form)));
        return service.uploadInitResponse(upload);
    });
}

// Runs the remote initialisation first where one is needed, then builds the editor's answer and
// enters the record. If the remote part fails, the failure is the answer and no record is entered.
Answer QVRESTMediaService::uploadInitResponse(std::shared_ptr<QVMediaUpload> upload)
{
    // An immediate value by default, so that a local upload runs through the same chain below
    // without a call to the service.
    auto remoteInit = Signal<Unit>::just(Unit {});
    if (shouldWaitForResultWithRemoteUpload(*upload)) {
        auto mediaService = m_mediaService;
        remoteInit = m_tokenManager->desktopMediaUploadToken()
                         .flattenMap([mediaService, upload](const QVServiceToken& token) {
                             return mediaService->initiateMediaUploadForFileName(upload->fileName(), std::nullopt, upload->fileSize(), token,
                                 propertyDictionary(upload->extraParameters()));
                         })
                         .map([upload](const QVMediaUploadInitResult& result) {
                             // Set before the answer is built, because the next step reads it, and
                             // kept on the record because relayUpload and the success and proxy
                             // handlers take their upload URL, parameters and completion token
                             // from it.
                             upload->setUploadInitResult(result);
                             return Unit {};
                         });
    }
    auto weak = std::weak_ptr<QVRESTMediaService>(self());
    return remoteInit
        .map([upload](const Unit&) {
            // The service's success and status reach the editor only for a conversion: a refused
            // one shows its own status code, while a coediting upload without conversion is
            // announced as success with 200. The reference stays valid because the lambda holds
            // the record.
            const auto conversion = upload->isConversionNeeded();
            const auto& remote = upload->uploadInitResult();
            Json::Value token(Json::objectValue);
            token["url"] = localSuccessURL();
            token["method"] = "POST";
            // The editor sends this value back as the Authorization header of its success request,
            // and uploadSuccessHandler takes it from there as the upload ID.
            token["header"] = upload->uploadID();
            token["status_code"] = 200;
            Json::Value answer(Json::objectValue);
            answer["conversion"] = conversion;
            answer["success"] = conversion && remote ? remote->success() : true;
            answer["upload_to"] = localUploadURL(upload->uploadID());
            answer["success_hmac_token"] = token;
            answer["status_code"] = Json::Int64(conversion && remote ? remote->statusCode() : 200);
            answer["mime"] = upload->mimeType();
            // The params field is never empty: without parameters from the service the editor gets
            // "dummyparam=dummyvalue".
            std::map<std::string, std::string> parameters { { "dummyparam", "dummyvalue" } };
            if (remote && !remote->parameters().empty())
                parameters = remote->parameters();
            answer["params"] = qv_queryFromParameterDictionary(parameters);
            return QVRESTResponse::jsonResponseWithData(qv_compactJSONString(answer));
        })
        .deliverOn(m_scheduler)
        // Entered as the answer goes out, on the scheduler: the editor's next request for it
        // can only follow that answer. Not on completion, which a caller that takes one value
        // and leaves would never see.
        .doNext([weak, upload](const QVRESTResponse&) {
            if (auto strong = weak.lock())
                strong->m_pendingUploads[upload->uploadID()] = upload;
        });
}

// --- upload, upload success, upload proxy

QVRESTRequestHandler QVRESTMediaService::uploadHandler()
{
    // Takes the file from the editor's form and either relays it or stores it locally; both ways
    // end in the same empty JSON answer. The record stays pending, since the success request still
    // has to find it.
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        // A missing variable becomes an empty ID, which then fails in the lookup like any unknown
        // upload.
        const auto uploadID = request.pathVariables().count("upload_id") ? request.pathVariables().at("upload_id") : std::string();
        // The body can be large: the copy below shares its bytes with the request.
        if (request.method() != QVRequestMethodPOST)
            return *refuseUnless(request, { QVRequestMethodPOST });
        // Both ways below dereference the Content-Type header without looking, so this check has
        // to come before them.
        if (!header(request.headers(), "Content-Type") || request.bodyParts().empty())
            return stepFailed<QVRESTResponse>(std::any(request));
        auto strong = service.self();
        // The lambda may be copied on its way to the scheduler; with a shared pointer such a copy
        // duplicates a pointer and not the request.
        auto shared = std::make_shared<const QVRESTRequest>(request);
        return strong->onScheduler<QVRESTResponse>([strong, shared, uploadID]() -> Answer {
            auto upload = strong->pendingUpload(uploadID);
            if (!upload)
                return stepFailed<QVRESTResponse>(std::any(uploadID));
            if (strong->shouldWaitForResultWithRemoteUpload(*upload))
                return strong->relayUpload(*shared, *upload);
            return strong->processLocalRequestForUpload(*shared, *upload).map([](bool) { return QVRESTResponse::emptyJSONResponse(); });
        });
    });
}

// The editor's multipart form goes on to the service's upload URL as it came; its own form
// holds the service's parameters. Only the body's type goes with it: the page's other headers
// (cookies, its authorisation) are not the service's business.
Answer QVRESTMediaService::relayUpload(const QVRESTRequest& request, const QVMediaUpload& upload)
{
    // Relies on uploadHandler having checked that the header is there.
    const auto contentType = *header(request.headers(), "Content-Type");
    const auto& remote = upload.uploadInitResult();
    // A body that is not a multipart form would be a path on this machine: never read on the
    // page's word. Without the service's upload URL there is nowhere to send the file.
    if (!contentType.starts_with("multipart/form-data") || !remote || !remote->uploadURL() || remote->uploadURL()->scheme() != "https")
        return stepFailed<QVRESTResponse>(std::any(request));
    auto delegate = contextDelegate();
    auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
    if (!utils)
        return stepFailed<QVRESTResponse>(std::any(request));
    std::string joined;
    // A copy on purpose, not a reference: the lambda that supplies the body may run after joined
    // and the caller's request are gone.
    auto body = wholeBody(request, joined);
    return utils
        ->performHTTPRequest(request.method(), *remote->uploadURL(), remoteParameters(request),
            [contentType] { return std::map<std::string, std::string> { { "Content-Type", contentType } }; },
            [body] { return std::vector<QVRequestBodyPart> { QVRequestBodyPart(QVRequestBodyPart::Bytes, body) }; })
        .flattenMap([](const QVHTTPAnswer& answer) {
            // Only the failure matters; the text of a successful answer is dropped.
            if (auto failed = qv_services::remoteFailure(answer))
                return Answer::error(*failed);
            return Answer::just(QVRESTResponse::emptyJSONResponse());
        });
}

// The local counterpart of relayUpload: finds the boundary, splits the form and stores the part
// named "file" under the media URL of the record. Other form fields are ignored, and a form
// without that part is a failure.
Signal<bool> QVRESTMediaService::processLocalRequestForUpload(const QVRESTRequest& request, const QVMediaUpload& upload)
{
    const auto contentType = *header(request.headers(), "Content-Type");
    // Only the browser's multipart form is taken: a raw body would be a path, and a page
    // does not get to name files on this machine.
    if (!contentType.starts_with("multipart/form-data"))
        return stepFailed<bool>(std::any(request));
    auto boundary = boundaryOfContentType(contentType);
    if (!boundary)
        return stepFailed<bool>(std::any(request));
    // Declared ahead of the form because the file's content may lie inside it. It lives until this
    // function returns, by which time the bytes have been stored.
    std::string joined;
    auto form = QVHTTPRequestUtils::multipartFormPartsFromDataUsingBoundary(wholeBody(request, joined), *boundary);
    if (!form || !form->count("file"))
        return stepFailed<bool>(std::any(request));
    // The file's bytes go to the store from where they lie in the body, uncopied.
    return persistFileDataForMediaURL(*upload.mediaURL(), form->at("file").content);
}

// The bytes are stored before this returns; the signal only finishes a video's still.
Signal<bool> QVRESTMediaService::persistFileDataForMediaURL(const URL& mediaURL, std::string_view bytes)
{
    // Without a store for the current kevra nothing is written and the caller gets a failure, as
    // it does when the write itself fails.
    auto storage = mediaStorage();
    if (!storage)
        return stepFailed<bool>(std::any(mediaURL));
    if (!storage->persistMediaBytesForURL(bytes, mediaURL))
        return stepFailed<bool>(std::any(mediaURL));
    auto extension = mediaURL.pathExtension();
    // Anything but a video is finished at this point. The order matters for videos, as the still
    // is prepared from the resource that has just been stored.
    if (!isVideoExtension(extension))
        return Signal<bool>::just(true);
    // The chain below gives exactly one true in every case. A finished still maps to true, an
    // error is caught and replaced by true, and an end without a value is covered by the
    // concatenated true; the last take(1) drops the surplus when there would be two. The map
    // lambda captures stills to keep the helper alive until then.
    auto stills = QVMediaThumbnailUtils::create(m_urlProvider, m_generator, m_assetService, m_fileManager);
    // A video without its still is still a video: the still is a nicety.
    return stills->prepareThumbnailForContainedVideoWithResourceURLInStorage(mediaURL, storage)
        .take(1)
        .map([stills](const URL&) { return true; })
        .catchTo(Signal<bool>::just(true))
        .concat(Signal<bool>::just(true))
        .take(1);
}

QVRESTRequestHandler QVRESTMediaService::uploadSuccessHandler()
{
    // Completes an upload: finalises it with the service where the remote way applies, then
    // answers in one of three forms, for a conversion, for a remote upload without one, or for a
    // local file.
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        if (auto refused = refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        // Holds the upload ID that uploadInitResponse put into the header field of its token, not
        // a credential of the service.
        auto uploadID = header(request.headers(), "Authorization");
        if (!uploadID)
            return stepFailed<QVRESTResponse>(std::any(request));
        auto strong = service.self();
        return strong->onScheduler<QVRESTResponse>([strong, request, id = *uploadID]() -> Answer {
            auto upload = strong->pendingUpload(id);
            if (!upload)
                return stepFailed<QVRESTResponse>(std::any(request));
            auto finalised = Signal<Unit>::just(Unit {});
            // Read once and captured, so that finalising and answering agree even if the coediting
            // mode changes while the service is working.
            const bool remote = strong->shouldWaitForResultWithRemoteUpload(*upload);
            if (remote) {
                // The completion token comes from the remote initialisation. An upload that began
                // locally has none, and fails here if the remote way now applies.
                const auto& init = upload->uploadInitResult();
                if (!init || !init->uploadCompleteToken())
                    return stepFailed<QVRESTResponse>(std::any(request));
                finalised = strong->m_mediaService->finalizeMediaUploadWithToken(*init->uploadCompleteToken())
                                .map([upload](const QVMediaUploadCompleteResult& result) {
                                    // conversionStartHandler later takes its start token from this
                                    // result, so it must be on the record before the editor gets
                                    // the answer.
                                    upload->setUploadCompleteResult(result);
                                    return Unit {};
                                });
            }
            auto weak = std::weak_ptr<QVRESTMediaService>(strong);
            return finalised
                .flattenMap([upload, remote, request](const Unit&) -> Answer {
                    const auto& complete = upload->uploadCompleteResult();
                    if (upload->isConversionNeeded()) {
                        if (!complete)
                            return stepFailed<QVRESTResponse>(std::any(request));
                        // Sends the editor to the local start route next, while the record keeps
                        // the service's token for the actual call.
                        auto json = jsonReplacingTokenURL(*complete, "conversion_token", localStartURL(upload->uploadID()));
                        if (!json)
                            return Answer::error(json.error());
                        return answerJSON(*json);
                    }
                    if (remote) {
                        if (!complete)
                            return stepFailed<QVRESTResponse>(std::any(request));
                        return answerModel(*complete);
                    }
                    // No service was involved, so the answer is put together here from the record.
                    Json::Value answer(Json::objectValue);
                    answer["media_id"] = Json::Int64(upload->mediaID());
                    answer["success"] = true;
                    answer["status_code"] = 200;
                    answer["media_url"] = upload->mediaURL()->absoluteString();
                    answer["mime"] = upload->mimeType();
                    return answerJSON(answer);
                })
                .deliverOn(strong->m_scheduler)
                // Forgotten only once its completion succeeded, so a failed one can be asked again;
                // a record with a conversion waits for the conversion's finish.
                .doNext([weak, upload](const QVRESTResponse&) {
                    // Runs on the scheduler thanks to the deliverOn above, as a change to the map
                    // requires.
                    if (auto self = weak.lock(); self && !upload->isConversionNeeded())
                        self->m_pendingUploads.erase(upload->uploadID());
                });
        });
    });
}

// Takes an upload given as a path and not as bytes: the file is sent to the service or read into
// the local store, and the answer is an XML PostResponse in the manner of S3.
QVRESTRequestHandler QVRESTMediaService::uploadProxyHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        auto strong = service.self();
        return strong->onScheduler<QVRESTResponse>([strong, request]() -> Answer {
            std::shared_ptr<QVMediaUpload> upload;
            // The parameter holds the URL made by localUploadURL. Its path "/upload/42/" comes
            // apart as "/", "upload" and "42", so index 2 is the ID. A URL that does not parse or
            // is too short leaves upload null, which is refused below.
            if (auto to = request.parameters().find("upload_to"); to != request.parameters().end()) {
                if (auto url = URL::parse(to->second)) {
                    auto components = url->pathComponents();
                    if (components.size() >= 3)
                        upload = strong->pendingUpload(components[2]);
                }
            }
            // The data of a File part is a path and not the file's contents, so it has to be valid
            // text before a filesystem path is made of it. Only the first such part is used.
            auto part = std::find_if(request.bodyParts().begin(), request.bodyParts().end(),
                [](const QVRequestBodyPart& p) { return p.type() == QVRequestBodyPart::File; });
            if (part == request.bodyParts().end() || !pf::isValidUTF8(part->data()) || !upload)
                return stepFailed<QVRESTResponse>(std::any(request));
            const std::filesystem::path path(part->data());
            Signal<Unit> stored;
            if (strong->shouldWaitForResultWithRemoteUpload(*upload)) {
                // Nothing can be sent without the upload URL from the remote initialisation.
                const auto& init = upload->uploadInitResult();
                if (!init || !init->uploadURL())
                    return stepFailed<QVRESTResponse>(std::any(request));
                stored = strong->m_mediaService->uploadMediaFileAtPath(path, std::nullopt, *init->uploadURL(), init->parameters())
                             .map([](const QVS3UploadResult&) { return Unit {}; });
            } else {
                // The whole file is read into memory. The buffer may end with this block because
                // persistFileDataForMediaURL has stored the bytes by the time it returns.
                auto bytes = pf::readFile(path);
                if (!bytes)
                    return stepFailed<QVRESTResponse>(std::any(request));
                stored = strong->persistFileDataForMediaURL(*upload->mediaURL(), asText(*bytes)).map([](bool) { return Unit {}; });
            }
            auto scheduler = strong->m_scheduler;
            // The answer waits until the file is stored or uploaded. The record is left in the map
            // for the success request that closes the upload. The key joins ID and extension, as
            // in "42.png".
            return stored.deliverOn(scheduler).map([upload](const Unit&) {
                const std::string answer = "<PostResponse><Location>" + upload->mediaURL()->absoluteString() + "</Location><Bucket>"
                    + QVAssetHosts::current().mediaBucketHost() + "</Bucket><Key>" + upload->uploadID() + "."
                    + upload->originalFileExtension() + "</Key><ETag>\"" + kUploadProxyETag + "\"</ETag></PostResponse>";
                return QVRESTResponse::responseWithData(answer);
            });
        });
    });
}

// --- conversion jobs

namespace {

// The body of the service's answer, or the step's failure when the pass-through could not
// reach it (no connection or a time-out come back as a made-up 408).
Signal<std::string> serviceBody(const QVHTTPAnswer& answer, const std::any& input)
{
    // A missing response counts as status 0. Other error codes, such as 500, are not stopped here:
    // their body goes on, and it is left to the next step to parse or refuse it.
    auto status = answer.first ? answer.first->statusCode : 0;
    if (status == 0 || status == 408)
        return stepFailed<std::string>(input);
    return Signal<std::string>::just(answer.second);
}

} // namespace

// Starts the conversion of a source named in the form, where the editor has no file to upload. It
// is reached through the token that mediaInsertInitHandler hands out, and its answer leads
// straight to the status step, with no success or start request between.
QVRESTRequestHandler QVRESTMediaService::conversionInitHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        auto body = request.data();
        if (!body || !pf::isValidUTF8(*body))
            return stepFailed<QVRESTResponse>(std::any(request));
        auto form = qv_parameterDictionaryFromQuery(std::string_view(*body), QVPlusSign::Literal);
        // Without a source there is nothing to convert; the editor gets an empty JSON answer and
        // no call or record is made.
        if (!form.count("source"))
            return Answer::just(QVRESTResponse::emptyJSONResponse());
        auto delegate = service.contextDelegate();
        auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
        if (!utils)
            return stepFailed<QVRESTResponse>(std::any(request));
        auto strong = service.self();
        auto weak = std::weak_ptr<QVRESTMediaService>(strong);
        return strong->m_tokenManager->desktopMediaConversionToken()
            .flattenMap([utils, form, body = *body](const QVServiceToken& token) {
                // The lambdas own copies of the header and the body, since they can be called
                // after this function has returned.
                return utils->performHTTPRequest(QVRequestMethodPOST, *token.url(), propertyDictionary(form),
                    [authorization = token.header()] { return std::map<std::string, std::string> { { "Authorization", authorization } }; },
                    [body] { return std::vector<QVRequestBodyPart> { QVRequestBodyPart(QVRequestBodyPart::Bytes, body) }; });
            })
            .flattenMap([request](const QVHTTPAnswer& answer) { return serviceBody(answer, std::any(request)); })
            .flattenMap([](const std::string& text) -> Signal<QVMediaConversionStartResult> {
                // The text must parse and also fit the model; either failure ends the request
                // before a record exists.
                auto json = parseJSON(text);
                if (!json)
                    return stepFailed<QVMediaConversionStartResult>(std::any(text));
                auto result = QVMediaConversionStartResult::modelFromJSONDictionary(*json);
                if (!result)
                    return Signal<QVMediaConversionStartResult>::error(result.error());
                return Signal<QVMediaConversionStartResult>::just(*result);
            })
            .deliverOn(strong->m_scheduler)
            .flattenMap([weak](const QVMediaConversionStartResult& result) -> Answer {
                // From here on the code runs on the scheduler, so it may enter the record
                // directly.
                auto self = weak.lock();
                // There is no file in this flow. The dummy name and size only serve to obtain a
                // record with an ID, under which the status and finish handlers find the
                // conversion.
                auto upload = QVMediaUpload::initWithParameters({ { "filename", "dummy.txt" }, { "size", "0" } });
                if (!self || !upload)
                    return Answer::empty();
                // The status handler needs the status token in this result, so it is set before
                // the record can be found in the map.
                upload->setConversionStartResult(result);
                self->m_pendingUploads[upload->uploadID()] = upload;
                auto json = jsonReplacingTokenURL(result, "conversion_status_token", localStatusURL(upload->uploadID()));
                if (!json)
                    return Answer::error(json.error());
                return answerJSON(*json);
            });
    });
}

// Starts the conversion of an uploaded file with the token that the service gave on completion,
// and points the editor at the local status route.
QVRESTRequestHandler QVRESTMediaService::conversionStartHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        // at() throws when the variable is missing, so this depends on the route pattern capturing
        // upload_id.
        const auto uploadID = request.pathVariables().at("upload_id");
        if (auto refused = refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto strong = service.self();
        return strong->onScheduler<QVRESTResponse>([strong, request, uploadID]() -> Answer {
            auto upload = strong->pendingUpload(uploadID);
            // Only an upload that went through the success step with the service has this result,
            // so a start request that comes too early fails here.
            if (!upload || !upload->uploadCompleteResult() || !upload->uploadCompleteResult()->conversionStartToken())
                return stepFailed<QVRESTResponse>(std::any(request));
            return strong->m_mediaService
                ->startMediaConversionWithToken(*upload->uploadCompleteResult()->conversionStartToken(),
                    propertyDictionary(upload->extraParameters()))
                .flattenMap([upload](const QVMediaConversionStartResult& result) -> Answer {
                    // A repeated start replaces the earlier result, and the status handler then
                    // asks with the newer token.
                    upload->setConversionStartResult(result);
                    auto json = jsonReplacingTokenURL(result, "conversion_status_token", localStatusURL(upload->uploadID()));
                    if (!json)
                        return Answer::error(json.error());
                    return answerJSON(*json);
                });
        });
    });
}

// Asks the service once per request and does not poll by itself; the editor repeats the request
// while it needs to. The record must hold a start result, from conversionStartHandler or from
// conversionInitHandler.
QVRESTRequestHandler QVRESTMediaService::conversionStatusHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        const auto uploadID = request.pathVariables().at("upload_id");
        if (auto refused = refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        auto strong = service.self();
        return strong->onScheduler<QVRESTResponse>([strong, request, uploadID]() -> Answer {
            auto upload = strong->pendingUpload(uploadID);
            if (!upload || !upload->conversionStartResult() || !upload->conversionStartResult()->conversionStatusToken())
                return stepFailed<QVRESTResponse>(std::any(request));
            return strong->m_mediaService->queryStatusForMediaConversionWithToken(*upload->conversionStartResult()->conversionStatusToken())
                .flattenMap([upload](const QVMediaConversionStatusResult& result) -> Answer {
                    // The latest status replaces the one before; conversionFinishHandler reads the
                    // finish token from it.
                    upload->setConversionStatusResult(result);
                    // As long as the service has given no finish token, its status goes to the
                    // editor as it is. Once there is one, the token in the answer is pointed at
                    // the local finish route.
                    if (!result.conversionFinishToken())
                        return answerModel(result);
                    auto json = jsonReplacingTokenURL(result, "media_token", localFinishURL(upload->uploadID()));
                    if (!json)
                        return Answer::error(json.error());
                    return answerJSON(*json);
                });
        });
    });
}

// Fetches the conversion's result, brings the media it names into the local store, and only then
// passes the service's text on to the editor. The record is erased at the very end, so after a
// failure the finish can be asked for again.
QVRESTRequestHandler QVRESTMediaService::conversionFinishHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTMediaService& service, const QVRESTRequest& request) {
        const auto uploadID = request.pathVariables().at("upload_id");
        if (auto refused = refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto strong = service.self();
        auto weak = std::weak_ptr<QVRESTMediaService>(strong);
        return strong->onScheduler<QVRESTResponse>([strong, weak, request, uploadID]() -> Answer {
            auto upload = strong->pendingUpload(uploadID);
            auto delegate = strong->contextDelegate();
            auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
            // The finish token must have been seen by an earlier status request; a finish without
            // one is refused before the service is called.
            if (!upload || !upload->conversionStatusResult() || !upload->conversionStatusResult()->conversionFinishToken() || !utils)
                return stepFailed<QVRESTResponse>(std::any(request));
            // Copies, because the callbacks below run later and another status request could
            // replace the result on the record in the meantime.
            const auto status = *upload->conversionStatusResult();
            const auto token = *status.conversionFinishToken();
            const auto body = request.data();
            // The method comes from the service's token and need not be the POST that the editor
            // used.
            return utils
                ->performHTTPRequest(token.method(), *token.url(), remoteParameters(request),
                    [authorization = token.header()] { return std::map<std::string, std::string> { { "Authorization", authorization } }; },
                    [body] {
                        std::vector<QVRequestBodyPart> parts;
                        // A request without a body is passed on with no parts at all, not with an
                        // empty one.
                        if (body)
                            parts.emplace_back(QVRequestBodyPart::Bytes, *body);
                        return parts;
                    })
                .flattenMap([request](const QVHTTPAnswer& answer) { return serviceBody(answer, std::any(request)); })
                .flattenMap([weak, status](const std::string& text) -> Signal<std::string> {
                    // For this format the text is neither parsed nor searched for media, and
                    // nothing is downloaded. A status without a format does not compare equal and
                    // takes the normal way.
                    if (status.format() == std::optional<std::string>("realistic_ppt"))
                        return Signal<std::string>::just(text);
                    auto json = parseJSON(text);
                    if (!json)
                        return stepFailed<std::string>(std::any(text));
                    auto result = QVMediaConversionFinishResult::modelFromJSONDictionary(*json);
                    if (!result)
                        return Signal<std::string>::error(result.error());
                    // A reported success that names no media is treated as a failure too, since
                    // there would be nothing to store.
                    if (!result->success() || result->mediaDescriptors().empty())
                        return stepFailed<std::string>(std::any(*result));
                    auto self = weak.lock();
                    if (!self)
                        return Signal<std::string>::empty();
                    // The downloads are merged, and collect turns their results into one value
                    // when all have ended, so the editor is answered once and not per file. One
                    // failed download fails the whole finish, though files stored before it
                    // remain.
                    std::vector<Signal<bool>> downloads;
                    for (const auto& descriptor : result->mediaDescriptors())
                        downloads.push_back(self->downloadAndPersistMedia(descriptor));
                    return Signal<bool>::merge(downloads).collect().map([text](const std::vector<bool>&) { return text; });
                })
                .map([](const std::string& text) { return QVRESTResponse::jsonResponseWithData(text); })
                .deliverOn(strong->m_scheduler)
                .doNext([weak, uploadID](const QVRESTResponse&) {
                    // Reached only when an answer has been produced, and on the scheduler, like
                    // the other changes to the map.
                    if (auto self = weak.lock())
                        self->m_pendingUploads.erase(uploadID);
                });
        });
    });
}

// Fetches one converted medium from its canonical address into a file and stores its bytes. A
// descriptor without a URL, or with one that has no canonical form, is a failure and nothing is
// fetched.
Signal<bool> QVRESTMediaService::downloadAndPersistMedia(const QVMediaDescriptor& descriptor)
{
    if (!descriptor.mediaURL())
        return stepFailed<bool>(std::any(descriptor));
    const auto mediaURL = *descriptor.mediaURL();
    auto canonical = qv_canonicalS3URL(mediaURL, QVMediaAddressSettings::fromDefaults(*pf::UserDefaults::standard()));
    if (!canonical)
        return stepFailed<bool>(std::any(descriptor));
    // Two addresses are in play from here: this one is used for fetching, while mediaURL remains
    // the key for the store.
    auto download = qv_secureURL(*canonical);
    auto weak = std::weak_ptr<QVRESTMediaService>(self());
    return m_assetService->downloadBinaryForURL(download).flattenMap([weak, mediaURL](const std::filesystem::path& file) -> Signal<bool> {
        // If the service has gone by now, the signal ends without a value and nothing is stored.
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        auto bytes = pf::readFile(file);
        // The downloaded file is removed whether or not it could be read, as its bytes are already
        // in memory. The error_code form keeps a failed removal from throwing, and the result is
        // ignored because it does not affect the stored medium.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (!bytes)
            return stepFailed<bool>(std::any(mediaURL));
        // Kept under the address the document names, not the one it was fetched from.
        return self->persistFileDataForMediaURL(mediaURL, asText(*bytes));
    });
}
