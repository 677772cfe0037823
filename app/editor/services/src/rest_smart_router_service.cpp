/*
 * Builds the router's dispatch table, which pairs route patterns with the handlers that answer the
 * editor's calls. Some routes are forwarded to a sibling service under another path, and the
 * others are answered here. Token handlers turn a small descriptor of URL, header and method into
 * JSON, so the caller learns where to send its next request. Other handlers give a reply that does
 * not depend on the request, and image search goes out to the web host. The answers are signals,
 * and handlers that limit the method check it before doing any work.
 */
#include <app/editor/services/rest_smart_router_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

// These names fill the host position in the URLs that local() builds. The media and meeting names
// also select forward targets in makeDispatchTable(), so changing one moves both its tokens and
// its forwarded routes.
constexpr const char* kStorageService = "storage_service";
constexpr const char* kLogService = "log_service";
constexpr const char* kMediaService = "media_service";
constexpr const char* kMeetingService = "meeting_service";
constexpr const char* kABTestService = "abtest_service";

// Collects what a token is made from. The "name" entry is left out entirely when no name is given,
// which is the case for the single-token handlers; allTokensHandler() names its entries.
pf::PropertyDictionary descriptor(std::string url, unsigned method, std::string header = {}, std::optional<std::string> name = std::nullopt)
{
    pf::PropertyDictionary values { { "url", std::move(url) }, { "header", std::move(header) }, { "method", static_cast<std::int64_t>(method) } };
    if (name)
        values.emplace("name", std::move(*name));
    return values;
}

// Joins without adding a separator, so the path must start with a slash. For example, kLogService
// with "/log/" gives "//log_service/log/", a URL without a scheme.
std::string local(const char* service, const std::string& path)
{
    return "//" + std::string(service) + path;
}

// Works only on routes whose pattern binds "storageID". The result refers to the string inside the
// request, so it must not be kept after the request is gone.
const std::string& storageID(const QVRESTRequest& request)
{
    auto found = request.pathVariables().find("storageID");
    KEVRA_ASSERT(found != request.pathVariables().end(), "storageID");
    return found->second;
}

Answer answerJSON(const Json::Value& json)
{
    return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(json)));
}

// A handler that answers one token descriptor after checking the method.
QVRESTRequestHandler singleToken(std::set<unsigned> methods, std::function<pf::PropertyDictionary(const QVRESTRequest&)> make)
{
    // The method set and the callback are moved into the handler, which can therefore outlive the
    // call that built it. The callback runs once per accepted request.
    return [methods = std::move(methods), make = std::move(make)](const QVRESTRequest& request) {
        // A filled result is the refusal to send back, so for a wrong method the callback is not
        // run and no token is made.
        if (auto refused = qv_services::refuseUnless(request, methods))
            return *refused;
        return answerJSON(qv_services::localTokenJSON(make(request)));
    };
}

// The callback receives no request, so the reply cannot depend on parameters or body. It is called
// anew for each accepted request instead of sharing one stored response.
QVRESTRequestHandler fixed(std::set<unsigned> methods, std::function<QVRESTResponse()> answer)
{
    return [methods = std::move(methods), answer = std::move(answer)](const QVRESTRequest& request) {
        if (auto refused = qv_services::refuseUnless(request, methods))
            return *refused;
        return Answer::just(answer());
    };
}

// A size above 1 means an entry already follows the opening brace, so a comma is due. Entries a=1
// and b=2 give "{a = 1, b = 2}", and no entries give "{}".
std::string describeParameters(const QVRESTStringDictionary& parameters)
{
    std::string text = "{";
    for (const auto& [key, value] : parameters)
        text += (text.size() > 1 ? ", " : "") + key + " = " + value;
    return text + "}";
}

} // namespace

// The service has to be owned by a shared pointer from the start, because self() relies on
// shared_from_this().
std::shared_ptr<QVRESTSmartRouterService> QVRESTSmartRouterService::init(URL webServiceURL)
{
    return std::shared_ptr<QVRESTSmartRouterService>(new QVRESTSmartRouterService(std::move(webServiceURL)));
}

std::shared_ptr<QVRESTSmartRouterService> QVRESTSmartRouterService::self()
{
    return std::static_pointer_cast<QVRESTSmartRouterService>(shared_from_this());
}

// Must run after init() has returned the owning pointer, not during construction, because
// bingImageSearchHandler() calls self().
QVRESTDispatchTable QVRESTSmartRouterService::makeDispatchTable()
{
    using namespace qv_routes::smartrouter;
    // Each target is asked for once; its forwards keep it for the router's life.
    auto objectLibrary = qv_services::forwardTarget(*this, "objectlibrary_service");
    auto presentation = qv_services::forwardTarget(*this, "presentation_service");
    auto userSettings = qv_services::forwardTarget(*this, "usersettings_service");
    auto theme = qv_services::forwardTarget(*this, "theme_service");
    auto styleLoader = qv_services::forwardTarget(*this, "style_loader_service");
    auto asset = qv_services::forwardTarget(*this, "asset_service");
    auto media = qv_services::forwardTarget(*this, kMediaService);
    auto meeting = qv_services::forwardTarget(*this, kMeetingService);
    // Target paths are written without a leading slash, unlike the paths handed to local().
    auto forward = [](const std::shared_ptr<QVRESTService>& service, const char* path) { return QVRESTServiceForward(service, path); };
    // Built once and copied into both upload routes, so the two answer alike.
    auto upload = backendUploadTokenHandler();
    // Each pattern gets a dictionary of its own, so the table receives a sequence of entries in
    // the order written below.
    auto route = [](const char* pattern, QVRESTRequestHandler handler) {
        return QVRESTDispatchTable::EntryDictionary { { pattern, std::move(handler) } };
    };
    return QVRESTDispatchTable({
        route(kPresentation, forward(presentation, "api/v2/presentation/$1")),
        route(kVersionToken, presentationVersionTokenHandler()),
        route(kWritePreviewToken, presentationWritePreviewTokenHandler()),
        route(kStorageToken, forward(presentation, "api/v2/presentation/token/storage/$1/$2/")),
        route(kLogToken, logTokenHandler()),
        route(kStructuredLogToken, structuredLogTokenHandler()),
        route(kAllTokens, allTokensHandler()),
        route(kMeetingToken, forward(meeting, "api/v1/token/$1/meeting/token/")),
        route(kObjectLibraryCreateToken, forward(objectLibrary, "objectlibraryservice/token/create/")),
        route(kObjectLibraryListToken, forward(objectLibrary, "objectlibraryservice/token/list/")),
        route(kObjectLibraryDeleteToken, forward(objectLibrary, "objectlibraryservice/token/delete/$1/")),
        route(kFrameRecommendationToken, forward(objectLibrary, "framerecommendation/token/")),
        route(kSnippetSearchToken, forward(objectLibrary, "search/snippet/token/")),
        route(kThemeCreateToken, forward(theme, "theme/token/create/")),
        route(kThemeListToken, forward(theme, "theme/token/list/")),
        route(kURLConversion, forward(media, "media/conversion/urlconv/")),
        route(kImageSearchToken, forward(media, "media/token/search/image/")),
        route(kImageRecommendationToken, forward(media, "media/token/imagerecommendation/")),
        route(kThemeDeleteToken, forward(theme, "theme/token/delete/$1/")),
        route(kUploadToken, upload),
        route(kDesktopUploadToken, upload),
        route(kUserMe, userMeHandler()),
        route(kUserSettings, forward(userSettings, "api/usersettings/$1")),
        route(kStyles, forward(styleLoader, "api/styles/v2/")),
        route(kStyle, forward(styleLoader, "api/style/v2/")),
        route(kBackendAction, backendKeyHandler()),
        route(kPresentationsEdit, forward(presentation, "api/presentations/edit/")),
        route(kFonts, forward(asset, "fonts/$1")),
        route(kPopularKevra, popularKevraHandler()),
        route(kLoaderVersion, loaderVersionHandler()),
        route(kEditorVersion, editorVersionHandler()),
        route(kErrorLog, errorLogHandler()),
        route(kLandingPage, landingPageHandler()),
        route(kImageRecommendation, mediaRequestHandler()),
        route(kImageSearch, bingImageSearchHandler()),
        route(kABTestInit, abTestInitHandler()),
    });
}

// The editor asks with POST, but the token describes a GET. For storage ID "abc" the URL is
// "//storage_service/presentation/abc/version/". GET is also the method that
// QVRESTStorageService::versionHandler() accepts, so the two must change together.
QVRESTRequestHandler QVRESTSmartRouterService::presentationVersionTokenHandler()
{
    return singleToken({ QVRequestMethodPOST }, [](const QVRESTRequest& request) {
        return descriptor(local(kStorageService, "/presentation/" + storageID(request) + "/version/"), QVRequestMethodGET);
    });
}

// Describes a POST to the preview path, the method that QVRESTStorageService::previewHandler()
// requires.
QVRESTRequestHandler QVRESTSmartRouterService::presentationWritePreviewTokenHandler()
{
    return singleToken({ QVRequestMethodPOST }, [](const QVRESTRequest& request) {
        return descriptor(local(kStorageService, "/presentation/" + storageID(request) + "/preview/"), QVRequestMethodPOST);
    });
}

QVRESTRequestHandler QVRESTSmartRouterService::logTokenHandler()
{
    return singleToken({ QVRequestMethodPOST }, [](const QVRESTRequest&) { return descriptor(local(kLogService, "/log/"), QVRequestMethodPOST); });
}

// The method for fetching this token (GET) and the method written into it (POST) are independent:
// the first is checked here, the second is meant for the log call itself.
QVRESTRequestHandler QVRESTSmartRouterService::structuredLogTokenHandler()
{
    return singleToken({ QVRequestMethodGET }, [](const QVRESTRequest&) { return descriptor(local(kLogService, "/log/json/"), QVRequestMethodPOST); });
}

// Accepts both methods and ignores the request, so GET and POST receive the same descriptor.
QVRESTRequestHandler QVRESTSmartRouterService::backendUploadTokenHandler()
{
    return singleToken({ QVRequestMethodGET, QVRequestMethodPOST },
        [](const QVRESTRequest&) { return descriptor(local(kMediaService, "/api/v1/job/"), QVRequestMethodPOST); });
}

// Saves the editor separate calls by answering several tokens as one JSON array. It does not use
// singleToken(), which makes exactly one token per request.
QVRESTRequestHandler QVRESTSmartRouterService::allTokensHandler()
{
    return [](const QVRESTRequest& request) {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        // Read only after the method check, so a refused request never reaches the assertion in
        // storageID(). The reference stays valid because the list is finished before the handler
        // returns.
        const auto& id = storageID(request);
        // The names tell the entries apart. The read and write tokens for the presentation share
        // one URL and differ only in method and name.
        const pf::PropertyDictionary tokens[] = {
            descriptor(local(kMeetingService, "/api/meeting/collab-policy/"), QVRequestMethodPOST, kMeetingTokenHeader, "meetingservicetoken"),
            descriptor(local(kStorageService, "/presentation/" + id + "/preview/"), QVRequestMethodPOST, {}, "writepreviewtoken"),
            descriptor(local(kLogService, "/log/"), QVRequestMethodPOST, {}, "logtoken"),
            descriptor(local(kStorageService, "/presentation/" + id + "/"), QVRequestMethodPOST, {}, "writepresentationtoken"),
            descriptor(local(kABTestService, "/init/"), QVRequestMethodPOST, {}, "abtesttoken"),
            descriptor(local(kStorageService, "/presentation/" + id + "/"), QVRequestMethodGET, {}, "readpresentationtoken"),
        };
        // Created explicitly as an array, and filled in the order of the descriptors above.
        Json::Value list(Json::arrayValue);
        for (const auto& token : tokens)
            list.append(qv_services::localTokenJSON(token));
        return answerJSON(list);
    };
}

QVRESTRequestHandler QVRESTSmartRouterService::userMeHandler()
{
    return fixed({ QVRequestMethodGET }, [] { return QVRESTResponse::emptyJSONResponse(); });
}

QVRESTRequestHandler QVRESTSmartRouterService::landingPageHandler()
{
    return fixed({ QVRequestMethodGET }, [] { return QVRESTResponse::emptyJSONResponse(); });
}

// Accepts the POST without reading its body; nothing is stored or passed on.
QVRESTRequestHandler QVRESTSmartRouterService::backendKeyHandler()
{
    return fixed({ QVRequestMethodPOST }, [] { return QVRESTResponse::emptyResponse(); });
}

QVRESTRequestHandler QVRESTSmartRouterService::popularKevraHandler()
{
    return fixed({ QVRequestMethodGET }, [] { return QVRESTResponse::emptyResponse(); });
}

QVRESTRequestHandler QVRESTSmartRouterService::mediaRequestHandler()
{
    return fixed({ QVRequestMethodPOST }, [] { return QVRESTResponse::emptyResponse(); });
}

QVRESTRequestHandler QVRESTSmartRouterService::loaderVersionHandler()
{
    return fixed({ QVRequestMethodGET }, [] {
        Json::Value version(Json::objectValue);
        // The cast makes the version a JSON integer whatever integer type the constant has.
        version["version"] = static_cast<Json::Int64>(kLoaderVersionNumber);
        return QVRESTResponse::jsonResponseWithData(qv_compactJSONString(version));
    });
}

QVRESTRequestHandler QVRESTSmartRouterService::editorVersionHandler()
{
    return fixed({ QVRequestMethodGET }, [] {
        Json::Value version(Json::objectValue);
        version["version"] = kEditorVersionText;
        return QVRESTResponse::jsonResponseWithData(qv_compactJSONString(version));
    });
}

// The method is checked when the request arrives, but the log entry is written later, so a refused
// request leaves no entry.
QVRESTRequestHandler QVRESTSmartRouterService::errorLogHandler()
{
    return [](const QVRESTRequest& request) {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        // Copied out of the request because the deferred part may run after the request has gone.
        auto parameters = request.parameters();
        // Logged when the answer is delivered, once for each subscription.
        return Answer::defer([parameters] {
            LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning, "got JS error in container: " + describeParameters(parameters),
                __FILE__, "errorLogHandler");
            return Answer::just(QVRESTResponse::emptyResponse());
        });
    };
}

// Has no method check, so the reply is the same for any method.
QVRESTRequestHandler QVRESTSmartRouterService::abTestInitHandler()
{
    return [](const QVRESTRequest&) { return Answer::just(QVRESTResponse::emptyResponse()); };
}

// Holds the service weakly, so a dispatch table containing this handler does not keep the service
// alive. The lock then holds it for the length of one call.
QVRESTRequestHandler QVRESTSmartRouterService::bingImageSearchHandler()
{
    return [weak = std::weak_ptr<QVRESTSmartRouterService>(self())](const QVRESTRequest& request) {
        auto service = weak.lock();
        // With the service gone, the signal carries no response at all, unlike the empty response
        // with status 0 further down.
        if (!service)
            return Answer::empty();
        auto delegate = service->contextDelegate();
        // A missing delegate becomes a null utils pointer, so the single check below covers both
        // cases.
        auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
        // Like a failure without a reply: this route never fails the editor's call.
        auto url = URL::parse("/api/v1/coreeditorservice/query-bing/", service->m_webServiceURL);
        // Delivered as an ordinary value with no data and status 0, not as a signal error.
        if (!utils || !url)
            return Answer::just(QVRESTResponse::initWithData({}, std::nullopt, 0));
        // "urlScheme" is this process's own parameter; the web host never sees it.
        auto sent = request;
        // The parameters are rebuilt on a copy, because the incoming request is const. Everything
        // else in the request goes out unchanged: "q" and "urlScheme" become just "q".
        QVRESTStringDictionary parameters;
        for (const auto& [key, value] : request.parameters())
            if (key != "urlScheme")
                parameters.emplace(key, value);
        sent.setParameters(std::move(parameters));
        return qv_forwardRESTRequestToServiceURL(*utils, sent, *url);
    };
}
