// g++ 12 sees the answer's variant of models as maybe uninitialised where the request layer
// destroys it after a move; a known false alarm of that compiler for std::variant.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <app/sync/media_service.h>

#include <app/sync/concurrency_limit.h>

#include <app/foundation/net/multipart_form_body.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>

#include <platform/foundation/errors.h>

#include <filesystem>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::reactive::Signal;

namespace {
// The limit holds within one availability check, as each check makes its own limiter: two checks
// at once may run eight queries.
constexpr std::size_t kMaximumConcurrentAvailabilityQueries = 4;
}

// Hands the service out in a shared_ptr, which uploadMediaFileAtPathWithToken relies on: its
// weak_from_this gives an empty pointer for an object no shared_ptr owns.
std::shared_ptr<QVMediaService> QVMediaService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVMediaService>(new QVMediaService(std::move(networkSession), std::move(desktopAPIHost)));
}

QVMediaService::QVMediaService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost desktopAPIHost)
    : m_networkSession(std::move(networkSession))
    , m_desktopAPIHost(std::move(desktopAPIHost))
{
}

// The common path of the calls that a token authorises: the request is built from the token, then
// given parameters and, if there is one, a body. The answer must be a single model; any other
// alternative of the variant becomes an error with code -1.
template <typename M>
Signal<M> QVMediaService::tokenRequest(const QVServiceToken& token, std::optional<PropertyDictionary> parameters,
    std::shared_ptr<const QVRequestInput> body)
{
    auto request = QVRequest::requestWithToken(token);
    request->parameters = std::move(parameters);
    // Without a body the input that requestWithToken set up is left as it is.
    if (body)
        request->input = std::move(body);
    return QVServiceUtils::performRequestWithResponseClass<M>(request, m_networkSession).flattenMap([](const QVServiceModels<M>& answer) {
        if (const auto* one = std::get_if<M>(&answer))
            return Signal<M>::just(*one);
        return Signal<M>::error(Error(kQVServiceErrorDomain, -1));
    });
}

std::string QVMediaService::announcedFileName(const std::string& fileName, const std::optional<std::string>& overridingExtension)
{
    if (!overridingExtension)
        return fileName;
    // Only the last extension is replaced: "clip.mov" with "mp4" gives "clip.mp4", and "a.tar.gz"
    // with "zip" gives "a.tar.zip". A name without an extension gains one. The extension is passed
    // without its dot, which is added here.
    return std::filesystem::path(fileName).stem().string() + "." + *overridingExtension;
}

Signal<QVMediaUploadInitResult> QVMediaService::initiateMediaUploadForFileName(const std::string& fileName,
    const std::optional<std::string>& overridingExtension, std::uint64_t size, const QVServiceToken& token,
    const std::optional<PropertyDictionary>& extraParameters)
{
    KEVRA_ASSERT(!fileName.empty(), "aFileName.length > 0");
    // The caller's extras go in first, so the three entries set below win over extras of the same
    // name.
    PropertyDictionary parameters = extraParameters.value_or(PropertyDictionary {});
    parameters["filename"] = PropertyValue(announcedFileName(fileName, overridingExtension));
    // The property value takes a signed number, hence the cast from the unsigned file size.
    parameters["size"] = PropertyValue(static_cast<std::int64_t>(size));
    parameters["desktop"] = PropertyValue(1);
    return tokenRequest<QVMediaUploadInitResult>(token, std::move(parameters));
}

Signal<QVMediaUploadCompleteResult> QVMediaService::finalizeMediaUploadWithToken(const QVServiceToken& token)
{
    return tokenRequest<QVMediaUploadCompleteResult>(token, std::nullopt);
}

// Posts the file as a multipart form to the address received from the initiation step, together
// with the form parameters that came with it. The S3 answer is XML text, so it is read as a string
// and parsed here instead of going through the JSON models.
Signal<QVS3UploadResult> QVMediaService::uploadMediaFileAtPath(const std::filesystem::path& file,
    const std::optional<std::string>& overridingExtension, const URL& uploadURL, const std::map<std::string, std::string>& parameters,
    std::function<void(std::uint64_t)> progressBlock)
{
    auto fileName = file.filename().string();
    QVMultipartFormBody::Fields fields(parameters.begin(), parameters.end());
    // The field announces the name with the overriding extension, while the file part below keeps
    // the name on disk.
    fields.emplace_back("Filename", announcedFileName(fileName, overridingExtension));
    auto body = QVMultipartFormBody::create(std::move(fields), "file", file, fileName);
    // A body that cannot be built is reported through the signal, before any request is made.
    if (!body)
        return Signal<QVS3UploadResult>::error(body.error());
    auto request = QVRequest::create();
    request->baseURL = uploadURL;
    request->method = QVRequestMethodPOST;
    request->sslPolicy = QVRequestSSLPolicyKeep;
    request->headers["Content-Type"] = (*body)->contentType();
    request->input = (*body)->requestInput();
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::String);
    if (progressBlock)
        request->onUploadProgress = [progressBlock](const platform::net::Progress& progress) {
            // A negative count is raised to 0 first; cast directly, -1 would become
            // 18446744073709551615.
            progressBlock(static_cast<std::uint64_t>(std::max<std::int64_t>(progress.completedUnitCount, 0)));
        };
    return QVServiceUtils::performTaggedRequest<QVS3UploadResult>(
        request, m_networkSession,
        [](const platform::reactive::SubscriberPtr<QVS3UploadResult>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            // A result that is not text is treated as an empty answer, which resultWithXMLString
            // turns down, so it ends in the error below.
            const auto* text = std::get_if<std::string>(&result);
            auto answer = text ? *text : std::string();
            if (auto made = QVS3UploadResult::resultWithXMLString(answer)) {
                subscriber->sendNext(*made);
                subscriber->sendCompleted();
                return;
            }
            // The raw answer travels with the error, so the caller can see what could not be read.
            subscriber->sendError(Error(kQVServiceErrorDomain, -1, { { kQVServiceErrorUserInfoResponseKey, answer } }));
        },
        [](const platform::reactive::SubscriberPtr<QVS3UploadResult>& subscriber, const QVHTTPResponse&, const Error& error) {
            // The system code is translated to a service code, and the original error is kept
            // whole under "error".
            subscriber->sendError(Error(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                { { "error", std::make_shared<const Error>(error) } }));
        });
}

// Runs the whole upload in three steps: announce the file, send its bytes, then finalise with the
// token from the first answer. A failed step ends the chain, so finalising is not reached unless
// the bytes went through.
Signal<QVMediaUploadCompleteResult> QVMediaService::uploadMediaFileAtPathWithToken(const std::filesystem::path& file,
    const std::optional<std::string>& overridingExtension, const QVServiceToken& token, const std::optional<PropertyDictionary>& extraParameters)
{
    std::error_code ec;
    // The announcement needs the size, so the file is looked up first. The overload with an error
    // code does not throw; whatever the failure, it is reported as a missing file.
    auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return Signal<QVMediaUploadCompleteResult>::error(Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorNoSuchFile,
            { { "path", file.string() } }));
    // The later steps hold the service weakly, so a running upload does not keep it alive. If it
    // is gone when a step is due, the chain completes without a value and without an error.
    std::weak_ptr<QVMediaService> weak = weak_from_this();
    return initiateMediaUploadForFileName(file.filename().string(), overridingExtension, size, token, extraParameters)
        .flattenMap([weak, file, overridingExtension](const QVMediaUploadInitResult& init) {
            auto self = weak.lock();
            if (!self)
                return Signal<QVMediaUploadCompleteResult>::empty();
            // An answer can be well formed and still say no. It is attached to the error for the
            // caller to inspect.
            if (!init.success())
                return Signal<QVMediaUploadCompleteResult>::error(Error(kQVServiceErrorDomain, -4, { { "result", std::any(init) } }));
            // Copied out because the init answer is only a reference here, while the token is
            // needed after the upload has ended.
            auto complete = *init.uploadCompleteToken();
            return self->uploadMediaFileAtPath(file, overridingExtension, *init.uploadURL(), init.parameters())
                .ignoreValues()
                .then([weak, complete] {
                    auto service = weak.lock();
                    return service ? service->finalizeMediaUploadWithToken(complete) : Signal<QVMediaUploadCompleteResult>::empty();
                });
        });
}

Signal<QVMediaConversionStartResult> QVMediaService::startMediaConversionWithToken(const QVServiceToken& token,
    const std::optional<PropertyDictionary>& extraParameters)
{
    return tokenRequest<QVMediaConversionStartResult>(token, extraParameters);
}

// Has the service take the media from an online address, sent as "source", so no file is uploaded
// from here.
Signal<QVMediaConversionStartResult> QVMediaService::startMediaConversionForOnlineURL(const URL& url, const QVServiceToken& token)
{
    return tokenRequest<QVMediaConversionStartResult>(token, PropertyDictionary { { "source", PropertyValue(url.absoluteString()) } });
}

Signal<QVMediaConversionStatusResult> QVMediaService::queryStatusForMediaConversionWithToken(const QVServiceToken& token)
{
    return tokenRequest<QVMediaConversionStatusResult>(token, std::nullopt);
}

// Builds the form body with the single field "results", whose value is the conversion results as
// JSON. Returns nothing if the value is neither an array nor a dictionary, or cannot be written as
// JSON.
std::optional<std::string> QVMediaService::finishBodyForResults(const PropertyValue& results)
{
    if (!results.array() && !results.dictionary())
        return std::nullopt;
    auto json = qv_dataWithOrderedJSONObject(results);
    if (!json)
        return std::nullopt;
    // Undoes the escaping of slashes, so "a\/b" becomes "a/b". Other escapes, such as \n or \",
    // are copied unchanged. The pair is skipped as a whole, and the bounds check lets a backslash
    // at the very end be copied.
    std::string plain;
    plain.reserve(json->size());
    for (std::size_t i = 0; i < json->size(); ++i) {
        if ((*json)[i] == '\\' && i + 1 < json->size() && (*json)[i + 1] == '/') {
            plain += '/';
            ++i;
        } else {
            plain += (*json)[i];
        }
    }
    return qv_queryFromParameterDictionary(std::map<std::string, std::string> { { "results", plain } });
}

Signal<QVMediaConversionFinishResult> QVMediaService::finishMediaConversionWithResults(const PropertyValue& results, const QVServiceToken& token)
{
    // Built before the request, so unusable results give an error without any network traffic.
    auto body = finishBodyForResults(results);
    if (!body)
        return Signal<QVMediaConversionFinishResult>::error(Error(kQVServiceErrorDomain, -1));
    auto input = std::make_shared<const QVRequestInput>(
        [text = *body](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromData(text);
            return true;
        },
        "finish results", std::string("application/x-www-form-urlencoded"));
    return tokenRequest<QVMediaConversionFinishResult>(token, std::nullopt, input);
}

// Splits the ids over as many GET requests as needed and joins the partial answers into one
// vector. Position i of that vector answers id i, which holds only while ids and parts keep their
// order.
Signal<QVMediaAvailabilityCheckResult> QVMediaService::checkAvailabilityOfMediaFilesWithResourceIDs(const std::vector<std::string>& resourceIDs)
{
    auto session = m_networkSession;
    auto base = m_desktopAPIHost.url();
    // Each part sends its ids in one "media" field, separated by spaces: "5", "0" and "9" become
    // "5 0 9".
    std::function<PropertyDictionary(const std::vector<std::string>&)> parameters = [](const std::vector<std::string>& ids) {
        std::string joined;
        for (const auto& id : ids)
            joined += (joined.empty() ? "" : " ") + id;
        return PropertyDictionary { { "media", PropertyValue(joined) } };
    };
    // A long list splits into many queries; they share four connections rather than open one each.
    auto limit = QVConcurrencyLimit::create(kMaximumConcurrentAvailabilityQueries);
    // Captures the limiter by value, so all parts of this check go through the same one.
    std::function<Signal<QVMediaAvailabilityCheckResult>(const PropertyDictionary&)> request = [session, base, limit](const PropertyDictionary& fields) {
        auto r = QVRequest::create();
        r->baseURL = base;
        r->endpoint = "/api/desktop/media_available/json/";
        r->method = QVRequestMethodGET;
        r->parameters = fields;
        r->sslPolicy = QVRequestSSLPolicyForceHTTPS;
        return limit->limited(QVServiceUtils::performRequestWithResponseClass<QVMediaAvailabilityCheckResult>(r, session))
            .flattenMap([](const QVServiceModels<QVMediaAvailabilityCheckResult>& answer) {
                if (const auto* one = std::get_if<QVMediaAvailabilityCheckResult>(&answer))
                    return Signal<QVMediaAvailabilityCheckResult>::just(*one);
                return Signal<QVMediaAvailabilityCheckResult>::error(Error(kQVServiceErrorDomain, -1));
            });
    };
    // Joins two neighbouring parts, earlier ids first: "01" and "1" make "011".
    std::function<QVMediaAvailabilityCheckResult(const QVMediaAvailabilityCheckResult&, const QVMediaAvailabilityCheckResult&)> combine =
        [](const QVMediaAvailabilityCheckResult& first, const QVMediaAvailabilityCheckResult& second) { return first.combineWithResult(second); };
    return QVServiceUtils::splitGETRequestWithItems<std::string, QVMediaAvailabilityCheckResult>(resourceIDs, parameters, request, combine);
}


