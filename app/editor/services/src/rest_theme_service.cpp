/*
 * Answers the editor's theme requests: it hands out service tokens, sends theme creation and
 * deletion on to the remote theme service, and serves theme thumbnails through the thumbnail
 * manager. Creation takes two steps. The create-token route returns a locally written token that
 * points back at this service, and the proxy route then receives the theme, uploads the local
 * media its CSS refers to, rewrites those addresses and forwards the form with a real token.
 * Deletion and thumbnails are tied together by a common cache key, so a deleted theme also loses
 * its cached picture.
 */
#include <app/editor/services/rest_theme_service.h>

#include <app/editor/services/media_upload.h>
#include <app/editor/services/rest_service_routes.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/url_helpers.h>
#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/text.h>
#include <platform/foundation/user_defaults.h>

#include <cctype>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;
using LogoMap = std::map<std::string, std::string>;

namespace {

// Ends a handler with an error that carries the value it could not process, be it the request, a
// form field or a media address.
Answer stepFailed(std::any input)
{
    return Answer::error(QVContinuationErrorCreateUnknown(std::move(input), nullptr));
}

} // namespace

QVThemeServiceHosts QVThemeServiceHosts::fromDefaults(const pf::UserDefaults& defaults)
{
    // These values become part of the route patterns in makeDispatchTable, so they decide which
    // remote addresses the service answers for. A setting changed after the table is built has no
    // effect on it.
    QVThemeServiceHosts hosts;
    qv_services::readSetting(defaults, "themeServiceHost", hosts.themesHost);
    qv_services::readSetting(defaults, "mediaStorageHost", hosts.storageHost);
    qv_services::readSetting(defaults, "userThemesBucket", hosts.userThemesBucket);
    return hosts;
}

std::shared_ptr<pf::UserDefaults> QVRESTThemeService::platformDefaults()
{
    return pf::UserDefaults::standard();
}

std::shared_ptr<QVRESTThemeService> QVRESTThemeService::initWithTokenManager(std::shared_ptr<QVTokenManager> tokenManager,
    std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager, std::shared_ptr<QVCSSParser> cssParser,
    std::shared_ptr<QVMediaService> mediaService, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, QVThemeServiceHosts hosts)
{
    // The checks come before the moves below, which leave these pointers empty.
    KEVRA_ASSERT(tokenManager, "aTokenManager");
    KEVRA_ASSERT(thumbnailManager, "aThumbnailManager");
    KEVRA_ASSERT(cssParser, "aCSSParser");
    KEVRA_ASSERT(mediaService, "aMediaService");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    return std::shared_ptr<QVRESTThemeService>(new QVRESTThemeService(std::move(tokenManager), std::move(thumbnailManager),
        std::move(cssParser), std::move(mediaService), std::move(kevraStorageUtils), std::move(hosts)));
}

QVRESTThemeService::QVRESTThemeService(std::shared_ptr<QVTokenManager> tokenManager, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
    std::shared_ptr<QVCSSParser> cssParser, std::shared_ptr<QVMediaService> mediaService,
    std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils, QVThemeServiceHosts hosts)
    : m_tokenManager(std::move(tokenManager))
    , m_thumbnailManager(std::move(thumbnailManager))
    , m_cssParser(std::move(cssParser))
    , m_mediaService(std::move(mediaService))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_hosts(std::move(hosts))
{
}

std::shared_ptr<QVRESTThemeService> QVRESTThemeService::self()
{
    // shared_from_this needs an object already owned by a shared_ptr. The handler factories call
    // this, so the dispatch table can be built only after initWithTokenManager has returned, not
    // in the constructor.
    return std::static_pointer_cast<QVRESTThemeService>(shared_from_this());
}

std::string QVRESTThemeService::keyForThumbnailWithID(const std::string& thumbnailID)
{
    // Deletion passes a themeID and the thumbnail route a thumbnailID, and both must give the same
    // key for the same theme. Theme 42 and theme_thumbnail-42 both map to the service name
    // followed by "42". Changing the format for one of them would leave pictures of deleted themes
    // in the cache.
    return std::string(kServiceName) + thumbnailID;
}

QVRESTDispatchTable QVRESTThemeService::makeDispatchTable()
{
    using namespace qv_routes::theme;
    // The outer group url takes in the whole remote address, while themeID is the part between
    // "theme/" and "/delete/": for "theme/42/delete/" it is "42". deleteThemeHandler reads the
    // group by this name, so the two must change together.
    const std::string deletion = std::string(kThemeDeletePrefix) + "(?P<url>" + qv_services::anchoredHost(m_hosts.themesHost) + "theme/(?P<themeID>.*)/delete/)";
    // The bucket name comes from settings and is escaped so that a character such as a dot matches
    // only itself. What follows "theme_thumbnail-" is captured as thumbnailID, up to the end of
    // the line.
    const std::string thumbnail = std::string(kThemeThumbnailPrefix) + "(?P<url>" + qv_services::anchoredHost(m_hosts.storageHost)
        + qv_services::escapedPatternText(m_hosts.userThemesBucket) + "/theme_thumbnail-(?P<thumbnailID>.*))";
    return QVRESTDispatchTable({
        { { kCreateToken, createTokenHandler() } },
        { { kCreateProxy, createProxyHandler() } },
        { { kListToken, tokenResponseForEndpoint("/api/token/themeservice/list/") } },
        { { kDeleteToken, deleteTokenHandler() } },
        { { deletion, deleteThemeHandler() } },
        { { thumbnail, themeThumbnailHandler() } },
    });
}

QVRESTRequestHandler QVRESTThemeService::tokenResponseForEndpoint(std::string endpoint)
{
    KEVRA_ASSERT(!endpoint.empty(), "aEndpoint");
    // The endpoint is captured by value because the handler runs long after this call has
    // returned. The service is not captured but arrives as an argument on each call.
    return qv_services::weakHandler(self(), [endpoint](QVRESTThemeService& service, const QVRESTRequest& request) -> Answer {
        // Comes before the token manager is asked, so a request answered here never causes a token
        // to be fetched.
        if (auto early = qv_services::guestOrRefused(service, request))
            return *early;
        return service.m_tokenManager->tokenForEndpoint(endpoint).flattenMap(qv_services::tokenAnswer);
    });
}

QVRESTRequestHandler QVRESTThemeService::deleteTokenHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTThemeService& service, const QVRESTRequest& request) -> Answer {
        if (auto early = qv_services::guestOrRefused(service, request))
            return *early;
        // The id goes into the endpoint as one path segment; if no endpoint can be formed from it,
        // the request fails before a token is asked for. The kDeleteToken pattern has to capture
        // its id under the name thumbnailID.
        auto endpoint = qv_endpointWithPathSegment("/api/token/themeservice/%@/delete/", request.pathVariables().at("thumbnailID"));
        if (!endpoint)
            return stepFailed(std::any(request));
        return service.m_tokenManager->tokenForEndpoint(*endpoint).flattenMap(qv_services::tokenAnswer);
    });
}

QVRESTRequestHandler QVRESTThemeService::createTokenHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTThemeService& service, const QVRESTRequest& request) -> Answer {
        if (auto early = qv_services::guestOrRefused(service, request))
            return *early;
        // Written here: the token model takes only https URLs, and this one brings the
        // editor's creation back into the process.
        Json::Value token(Json::objectValue);
        token["url"] = "//" + std::string(kServiceName) + "/theme/token/createproxy/";
        token["method"] = "POST";
        // A filler: createProxyHandler fetches the real token itself and replaces the
        // Authorization header before it forwards the request.
        token["header"] = "dummy";
        return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(token)));
    });
}

Signal<LogoMap> QVRESTThemeService::uploadLocalMediaWithURLs(const std::vector<URL>& localURLs)
{
    // A theme without local media ends here with an empty map, so it needs neither an open kevra
    // nor an upload token.
    if (localURLs.empty())
        return Signal<LogoMap>::just({});
    auto delegate = contextDelegate();
    auto kevra = delegate ? delegate->kevra() : nullptr;
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->storageID())
        return Signal<LogoMap>::error(QVContinuationErrorCreateUnknown(std::any(std::string("kevra")), nullptr));
    // Storage and media service are held in locals because the continuation below runs once the
    // token arrives and does not capture the service.
    auto storage = m_kevraStorageUtils->mediaStorageUtilsWithStorageID(*kevra->descriptor()->storageID());
    auto mediaService = m_mediaService;
    // One token serves the whole batch of uploads.
    return m_tokenManager->desktopMediaUploadToken().flattenMap([storage, mediaService, localURLs](const QVServiceToken& token) {
        std::vector<Signal<std::pair<std::string, std::string>>> uploads;
        for (const auto& local : localURLs) {
            // A missing storage leaves file and path empty, and the path test below stops before
            // it would touch the null storage.
            auto file = storage ? storage->fileURLForMediaWithURL(local) : std::nullopt;
            auto path = file ? file->filePath() : std::nullopt;
            if (!path || !storage->mediaExistsForURL(local)) {
                // A file that cannot be found enters the list as an error and is not skipped.
                // Skipping it would yield a map without that address, and the CSS would be sent
                // with a local address still in it.
                uploads.push_back(Signal<std::pair<std::string, std::string>>::error(
                    QVContinuationErrorCreateUnknown(std::any(local.absoluteString()), nullptr)));
                continue;
            }
            uploads.push_back(mediaService->uploadMediaFileAtPathWithToken(*path, local.pathExtension(), token)
                    .flattenMap([local](const QVMediaUploadCompleteResult& result) -> Signal<std::pair<std::string, std::string>> {
                        // A logo that would need converting has no address the theme could use.
                        if (result.conversionStartToken() || !result.mediaURL())
                            return Signal<std::pair<std::string, std::string>>::error(
                                QVContinuationErrorCreateUnknown(std::any(local.absoluteString()), nullptr));
                        return Signal<std::pair<std::string, std::string>>::just({ local.absoluteString(), result.mediaURL()->absoluteString() });
                    }));
        }
        // The uploads may finish in any order, since each pair carries its own local address.
        // Collecting them gives the caller one complete map instead of a value per upload.
        return Signal<std::pair<std::string, std::string>>::merge(uploads).collect().map([](const std::vector<std::pair<std::string, std::string>>& pairs) {
            LogoMap map;
            for (const auto& [local, uploaded] : pairs)
                map[local] = uploaded;
            return map;
        });
    });
}

QVRESTRequestHandler QVRESTThemeService::createProxyHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTThemeService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        if (request.bodyParts().size() != 1 || !pf::isValidUTF8(*request.data()))
            return stepFailed(std::any(request));
        // A plus sign is a digit of the base64 alphabet. Reading it as a space, as form decoding
        // often does, would damage the theme content decoded below.
        auto form = qv_parameterDictionaryFromQuery(std::string_view(*request.data()), QVPlusSign::Literal);
        auto content = form.find("theme_asset_content");
        if (content == form.end())
            return stepFailed(std::any(request));
        auto decoded = pf::base64Decode(content->second);
        if (!decoded)
            return stepFailed(std::any(content->second));
        std::string css(decoded->begin(), decoded->end());
        // The earlier check covered only the encoded text; base64 can decode to arbitrary bytes,
        // so the CSS needs its own test before it is parsed.
        if (!pf::isValidUTF8(css))
            return stepFailed(std::any(content->second));
        std::vector<URL> localLogos;
        // Only addresses with the local media prefix are uploaded; others stay in the CSS as they
        // are.
        for (const auto& url : service.m_cssParser->mediaURLsFromCSS(css))
            if (url.absoluteString().starts_with(qv_localMediaNamePrefix()))
                localLogos.push_back(url);

        // Looked up before the uploads start, so a request that could not be forwarded anyway
        // uploads nothing.
        auto delegate = service.contextDelegate();
        auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
        if (!utils)
            return stepFailed(std::any(request));
        // The later steps run after this handler has returned, so they work on captured copies and
        // shared pointers and not on the service reference.
        auto tokenManager = service.m_tokenManager;
        return service.uploadLocalMediaWithURLs(localLogos).flattenMap([tokenManager, utils, request, form, css](const LogoMap& uploaded) {
            auto rewritten = css;
            // The search resumes behind the inserted text. With a match at 10 and a remote address
            // of 30 characters it goes on at 40, so a remote address that contains the local one
            // is not replaced again without end.
            for (const auto& [local, remote] : uploaded)
                for (auto at = rewritten.find(local); at != std::string::npos; at = rewritten.find(local, at + remote.size()))
                    rewritten.replace(at, local.size(), remote);
            // Starts from the whole form, so the other fields travel on with their values and only
            // the content is exchanged.
            auto fields = form;
            fields["theme_asset_content"] = pf::base64Encode(std::string_view(rewritten));
            auto body = qv_queryFromParameterDictionary(fields);
            // Asked for only when the uploads have succeeded, so a failed upload never reaches the
            // create endpoint.
            return tokenManager->tokenForEndpoint("/api/token/themeservice/create/").flattenMap([utils, request, body](const QVServiceToken& token) {
                // The captured request is const inside this lambda, so the changes are made on a
                // copy. Method and other properties not set below stay those of the editor's
                // request.
                auto forwarded = request;
                QVRESTStringDictionary headers;
                for (const auto& [name, value] : qv_services::headersReplacing(request.headers(), "Authorization", token.header()))
                    headers.emplace(name, value);
                forwarded.setHeaders(headers);
                QVRESTStringDictionary parameters = request.parameters();
                parameters.erase("urlScheme");
                forwarded.setParameters(parameters);
                forwarded.setBodyParts({ QVRequestBodyPart(QVRequestBodyPart::Bytes, body) });
                return qv_forwardRESTRequestToServiceURL(*utils, forwarded, *token.url());
            });
        });
    });
}

QVRESTRequestHandler QVRESTThemeService::deleteThemeHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTThemeService& service, const QVRESTRequest& request) -> Answer {
        auto key = keyForThumbnailWithID(request.pathVariables().at("themeID"));
        // Captured as a shared_ptr so the thumbnail can still be removed when the answer arrives,
        // without holding on to the service.
        auto thumbnails = service.m_thumbnailManager;
        return qv_services::sendOnToRemote(service, request)
            .flattenMap([thumbnails, key](const QVHTTPAnswer& answer) -> Answer {
                // The thumbnail goes only with a theme the service really deleted.
                if (auto failed = qv_services::remoteFailure(answer))
                    return Answer::error(*failed);
                // The key was worked out before the request was sent, because the path variables
                // belong to the request and not to the answer.
                thumbnails->removeThumbnailForKey(key);
                return Answer::just(QVRESTResponse::responseWithData(answer.second));
            });
    });
}

QVRESTRequestHandler QVRESTThemeService::themeThumbnailHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTThemeService& service, const QVRESTRequest& request) -> Answer {
        // Must use the same key function as deleteThemeHandler, or a picture cached here would
        // outlive its theme.
        return qv_services::cachedThumbnail(*service.m_thumbnailManager, request, keyForThumbnailWithID(request.pathVariables().at("thumbnailID")));
    });
}
