/*
 * Decides who answers the page's requests for outside hosts. The hosts are read from the user
 * defaults as named tokens, the tokens go into the route patterns, and a match ends in one of
 * three ways: a fetch from the host itself, a hand-over to another service under a rewritten path,
 * or a fixed empty image search. A fetch is checked again against the list of allowed hosts, so
 * the patterns and that list have to agree.
 */
#include <app/editor/services/rest_base_router_service.h>

#include <app/editor/host/canvas_resource_context.h>
#include <app/editor/services/rest_personal_library_service.h>
#include <app/editor/services/rest_service_routes.h>
#include <app/editor/services/rest_theme_service.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/services/video_thumbnail_url_provider.h>
#include <app/foundation/values/json_writer.h>
#include <app/offline/asset_tables.h>

#include <platform/base/assert.h>
#include <platform/foundation/user_defaults.h>

#include "service_chain.h"

#include <algorithm>

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

// The outside hosts: token, setting and default.
struct OutsideHost {
    const char* token;
    const char* key;
    const char* fallback;
};
// A row gives the name the route patterns use, the defaults key that can replace the host, and the
// host used otherwise. A token that is renamed here has to be renamed in the route table and in
// kFetchedTokens too.
constexpr OutsideHost kOutsideHosts[] = {
    { "SEARCH", "searchServiceHost", "search.kevra.com" },
    { "FLICKR_API", "flickrAPIHost", "api.flickr.com" },
    { "FLICKR_STATIC", "flickrStaticDomain", "staticflickr.com" },
    { "GOOGLE_AJAX", "googleAJAXHost", "ajax.googleapis.com" },
    { "GOOGLE_STATIC", "googleStaticDomain", "gstatic.com" },
    { "BING_IMAGES", "bingImagesDomain", "mm.bing.net" },
    { "VIMEO", "vimeoDomain", "vimeo.com" },
    { "VIMEO_CDN", "vimeoCDNDomain", "vimeocdn.com" },
    { "VIMEO_AKAMAI", "vimeoAkamaiHost", "vimeo.akamaized.net" },
    { "SCORECARD", "scorecardHost", "b.scorecardresearch.com" },
    { "FB_GRAPH", "facebookGraphHost", "graph.facebook.com" },
    { "LINKEDIN_MEDIA", "linkedInMediaHost", "media.licdn.com" },
};

// The hosts that pass-through routes name.
constexpr const char* kFetchedTokens[] = { "SEARCH", "FLICKR_API", "GOOGLE_STATIC", "FLICKR_STATIC", "BING_IMAGES", "YOUTUBE", "VIMEO",
    "VIMEO_CDN", "VIMEO_AKAMAI", "SCORECARD", "THEMES", "STORAGE", "LIBRARY" };

// Hosts are compared without their ports.
std::string hostOf(const std::string& authority)
{
    // The scheme is there only to make the authority parse as a URL: "localhost:8080" becomes
    // "localhost". Text that does not parse is kept as it stands.
    auto url = URL::parse("https://" + authority);
    return url && url->host() ? *url->host() : authority;
}

bool sameText(std::string_view a, std::string_view b)
{
    // Host names, like header names, are compared without regard to case.
    return qv_services::sameHeaderName(a, b);
}

// What the fetched body no longer is: it arrives whole and decoded.
bool describesTransfer(const std::string& header)
{
    // These headers describe the bytes as they travelled. If Content-Encoding were kept, the page
    // would try to unpack a body that is already unpacked, and an old Content-Length could cut it
    // short.
    for (const char* name : { "Content-Length", "Transfer-Encoding", "Content-Encoding", "Connection", "Keep-Alive" })
        if (sameText(header, name))
            return true;
    return false;
}

QVRESTResponse passedThrough(const QVHTTPAnswer& answer)
{
    // An answer that came without an HTTP response has no status or headers to copy, so it goes on
    // with status 0 and its bytes.
    if (!answer.first)
        return QVRESTResponse::initWithData(answer.second, std::nullopt, 0);
    QVRESTStringDictionary headers;
    for (const auto& [name, value] : answer.first->headerFields.all())
        if (!describesTransfer(name))
            headers.emplace(name, value);
    return QVRESTResponse::initWithData(answer.second, std::move(headers), answer.first->statusCode);
}

// A failure status arrives as an error that carries the host's response: it is an answer too.
Answer answerOrError(const Error& error)
{
    // The response sits in a std::any inside the error's value, and each step yields null when the
    // type does not fit. A 404 from the host thus becomes a 404 answer with its body, while an
    // error with no response in it, such as a lost connection, stays an error.
    if (const auto* value = error.value(kQVRequestErrorResponseKey))
        if (const auto* any = std::get_if<std::any>(value))
            if (const auto* response = std::any_cast<platform::net::HTTPResponse>(any)) {
                const auto* bytes = error.stringValue(kQVRequestErrorResponseDataKey);
                return Answer::just(passedThrough({ *response, bytes ? *bytes : std::string() }));
            }
    return Answer::error(error);
}

} // namespace

// A host passes when it equals a listed one or ends in a dot and a listed one. With "vimeo.com"
// listed, "player.vimeo.com" passes because its character 6 is the dot before the suffix, while
// "notvimeo.com" has a "t" there and fails. Empty entries are skipped, as an empty suffix would
// fit a host that ends in a dot.
bool QVBaseRouterHosts::allowsFetchFrom(const std::string& host) const
{
    return std::any_of(passThroughHosts.begin(), passThroughHosts.end(), [&](const std::string& allowed) {
        return !allowed.empty()
            && (sameText(host, allowed)
                || (host.size() > allowed.size() && host[host.size() - allowed.size() - 1] == '.'
                    && sameText(std::string_view(host).substr(host.size() - allowed.size()), allowed)));
    });
}

// Fills the tokens first and the list of allowed hosts last, because the list is built from the
// finished tokens.
QVBaseRouterHosts QVBaseRouterHosts::fromDefaults(const pf::UserDefaults& defaults)
{
    QVBaseRouterHosts hosts;
    for (const auto& outside : kOutsideHosts) {
        // The default goes in first, for readSetting to replace when there is a setting.
        std::string value = outside.fallback;
        qv_services::readSetting(defaults, outside.key, value);
        hosts.tokens[outside.token] = value;
    }
    // The service's own hosts, as the services the routes lead to match them.
    auto canvas = QVCanvasHosts::fromDefaults(defaults);
    auto themes = QVThemeServiceHosts::fromDefaults(defaults);
    auto objects = QVObjectLibraryHosts::fromDefaults(defaults);
    hosts.tokens["WEB"] = canvas.tokens.at("WEB");
    hosts.tokens["YOUTUBE"] = canvas.videoSiteDomain;
    hosts.tokens["YT_IMAGES"] = QVVideoThumbnailSettings::fromDefaults(defaults).youTubeStillsDomain;
    hosts.tokens["THEMES"] = themes.themesHost;
    hosts.tokens["STORAGE"] = themes.storageHost;
    hosts.tokens["USER_THEMES"] = themes.userThemesBucket;
    hosts.tokens["LIBRARY"] = objects.libraryHost;
    hosts.tokens["LIBRARY_BUCKET"] = objects.objectsBucket;
    // This token is a path prefix, not a host. The route table uses it twice, escaped in the
    // pattern and plain in the path it forwards to, so both follow the bucket's name.
    hosts.tokens["STATIC_PREFIX"] = qv_services::staticMediaPrefix(QVAssetHosts::fromDefaults(defaults).mediaBucketName);
    hosts.passThroughHosts = canvas.passThroughHosts;
    // A stored list stands alone; only without one are the hosts of the pass-through routes added.
    // A new route that uses the pass handler needs its token in kFetchedTokens, or its requests
    // match the pattern and are then answered with 403.
    if (!defaults.stringArrayForKey("editorPassThroughHosts"))
        for (const char* token : kFetchedTokens)
            hosts.passThroughHosts.push_back(hostOf(hosts.tokens.at(token)));
    return hosts;
}

std::shared_ptr<QVRESTBaseRouterService> QVRESTBaseRouterService::init(QVBaseRouterHosts hosts)
{
    return std::shared_ptr<QVRESTBaseRouterService>(new QVRESTBaseRouterService(std::move(hosts)));
}

// Reads the defaults once, so a setting changed later reaches only routers made after it.
std::shared_ptr<QVRESTBaseRouterService> QVRESTBaseRouterService::init()
{
    return init(QVBaseRouterHosts::fromDefaults(*pf::UserDefaults::standard()));
}

std::shared_ptr<QVRESTBaseRouterService> QVRESTBaseRouterService::self()
{
    return std::static_pointer_cast<QVRESTBaseRouterService>(shared_from_this());
}

// Builds the patterns from the tokens and binds each to its handler or forward. The helpers that
// capture by reference are called only while the table is being built.
QVRESTDispatchTable QVRESTBaseRouterService::makeDispatchTable()
{
    using namespace qv_routes::baserouter;
    const auto& h = m_hosts;
    // The host is escaped, so the dots in "vimeo.com" match only dots.
    auto host = [&](const char* token) { return qv_services::escapedPatternText(h[token]); };
    // The host itself or a sub-domain of it, at the start of the received path.
    auto at = [&](const char* token) { return qv_services::anchoredHost(h[token]); };
    // The group has to be called "url", since baseRequestHandler asserts a path variable of that
    // name. It is also the first group, which is why forwards can pass the whole match on as $1.
    auto fetched = [](const std::string& inner) { return "^(?P<url>" + inner + ")"; };
    auto whole = [](const std::string& inner) { return "^(" + inner + ")"; };

    // Each target is asked for once; its forwards keep it for the router's life.
    auto asset = qv_services::forwardTarget(*this, "asset_service");
    auto aviary = qv_services::forwardTarget(*this, "aviary_service");
    auto theme = qv_services::forwardTarget(*this, "theme_service");
    auto objectLibrary = qv_services::forwardTarget(*this, "objectlibrary_service");
    auto youTube = qv_services::forwardTarget(*this, "youtube_service");
    auto coedit = qv_services::forwardTarget(*this, "coedit_service");
    auto to = [](const std::shared_ptr<QVRESTService>& service, const std::string& path) { return QVRESTServiceForward(service, path); };
    // Each route gets a dictionary of its own, so the list keeps the routes in the order written
    // here.
    auto route = [](const std::string& pattern, QVRESTRequestHandler handler) {
        return QVRESTDispatchTable::EntryDictionary { { pattern, std::move(handler) } };
    };
    // One handler serves all pass-through routes: it knows the host only from the matched text.
    auto pass = baseRequestHandler();
    return QVRESTDispatchTable({
        route(fetched(at("SEARCH") + kAnyPath), pass),
        route(fetched(at("FLICKR_API") + kAnyPath), pass),
        route(fetched(at("GOOGLE_AJAX") + kAnyPath), googleImageSearchHandler()),
        route(fetched(at("GOOGLE_STATIC") + kAnyPath), pass),
        route(fetched(at("FLICKR_STATIC") + kAnyPath), pass),
        route(fetched(at("BING_IMAGES") + kAnyPath), pass),
        route(kPhotoEditorImage, to(aviary, "$1")),
        // Only sub-domains of these two.
        route(fetched("[^/]*\\." + host("YT_IMAGES") + "/" + kAnyPath), to(youTube, "$1")),
        route(fetched("[^/]*\\." + host("YOUTUBE") + "/" + kAnyPath), pass),
        route(fetched(at("VIMEO") + kVimeoVideoXML), pass),
        route(fetched("(?:[^/]*\\.)?api\\." + host("VIMEO") + kVimeoPlayerAPI), pass),
        route(fetched("(?:[^/]*\\.)?player\\." + host("VIMEO") + "/" + kAnyPath), pass),
        route(fetched(at("VIMEO_CDN") + kAnyPath), pass),
        route(fetched(at("VIMEO_AKAMAI") + kAnyPath), pass),
        route(fetched(at("SCORECARD") + kAnyPath), pass),
        route(kSymbolCategories, to(asset, "assets/symbols/categories/$1")),
        route(kSymbolList, to(asset, "assets/symbols/list/$1")),
        route(kTemplateCategories, to(asset, "assets/templates/categories/$1")),
        route(kTemplateList, to(asset, "assets/templates/list/$1")),
        route(kSymbolFile, to(asset, "kevratemplates/templateadmin-symbol/$1")),
        route(kTemplateFile, to(asset, "kevratemplates/templateadmin/$1")),
        route(whole(".*" + host("STATIC_PREFIX") + ".*"), to(asset, h["STATIC_PREFIX"] + "/$1")),
        route(fetched(at("THEMES") + kThemeUser), pass),
        route(fetched(at("THEMES") + kThemeCreate), pass),
        route(fetched(at("STORAGE") + host("USER_THEMES") + kThemeAsset), pass),
        route(whole(at("THEMES") + kThemeDelete), to(theme, "theme/theme_thumbnail/delete/$1")),
        route(whole(at("STORAGE") + host("USER_THEMES") + kThemeThumbnail), to(theme, "theme/theme_thumbnail/$1")),
        route(fetched(at("LIBRARY") + kObjectUser), pass),
        route(fetched(at("LIBRARY") + kObjectCreate), pass),
        route(whole(at("LIBRARY") + kObjectDelete), to(objectLibrary, "objectlibraryservice/object/delete/$1")),
        route(whole(at("STORAGE") + host("LIBRARY_BUCKET") + kObjectThumbnail), to(objectLibrary, "object-library/object_thumbnail/$1")),
        route(whole(at("STORAGE") + host("LIBRARY_BUCKET") + kObjectXML), to(objectLibrary, "object-library/object_xml/$1")),
        route(kDiagramList, to(asset, "assets/diagrams/list-sidebar.json")),
        route(kDiagramImage, to(asset, "assets/diagrams/$1")),
        route(kDiagramXML, to(asset, "assets/diagrams/$1")),
        route(kLayoutList, to(asset, "assets/layouts/list-sidebar.json")),
        route(kLayoutImage, to(asset, "assets/layouts/$1")),
        route(kLayoutXML, to(asset, "assets/layouts/$1")),
        route(fetched(at("FB_GRAPH") + kProfilePicture), to(coedit, "$1")),
        route(fetched(at("LINKEDIN_MEDIA") + kAnyPath), to(coedit, "$1")),
        route(fetched(at("WEB") + kMeetingImage), to(coedit, "$1")),
    });
}

// Rebuilds the address from the scheme parameter and the matched path, checks its host and fetches
// it. The service is held weakly, so a handler that outlives it does not keep it alive.
QVRESTRequestHandler QVRESTBaseRouterService::baseRequestHandler()
{
    return [weak = std::weak_ptr<QVRESTBaseRouterService>(self())](const QVRESTRequest& request) {
        // A missing path variable or scheme is a mistake in the routing, not bad input, so both
        // are asserted, even before the service is looked up.
        auto path = request.pathVariables().find("url");
        KEVRA_ASSERT(path != request.pathVariables().end(), "urlString");
        auto scheme = request.parameters().find("urlScheme");
        KEVRA_ASSERT(scheme != request.parameters().end(), "urlScheme");
        auto service = weak.lock();
        if (!service)
            return Answer::empty();
        auto delegate = service->contextDelegate();
        auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
        std::optional<URL> url;
        if (scheme->second == "https://" || scheme->second == "http://")
            if (auto parsed = URL::parse(scheme->second + path->second))
                url = *parsed;
        if (!utils || !url)
            return Answer::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
        // The pattern anchors the host, but a path can still carry text that the URL reads
        // as user information, a query or a fragment: the host that would be asked decides.
        if (!url->host() || !service->m_hosts.allowsFetchFrom(*url->host())) {
            // Only the host is logged, not the path or query.
            LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning,
                "editor: refused to pass a request through to " + url->host().value_or(""), __FILE__, "baseRequestHandler");
            return Answer::just(QVRESTResponse::initWithData({}, std::nullopt, 403));
        }
        // The catch comes after the map, so a failure status, which arrives as an error, is turned
        // into an answer with the host's own status.
        return qv_services::sendOn(*utils, request, *url).map(passedThrough).catchError(answerOrError);
    };
}

// Answers without asking the host, with no results, a count of 0 and status 200. The fields keep
// the shape of a real search answer, so the page can read it as a search that found nothing.
QVRESTRequestHandler QVRESTBaseRouterService::googleImageSearchHandler()
{
    return [](const QVRESTRequest&) {
        Json::Value result(Json::objectValue);
        result["responseData"]["results"] = Json::Value(Json::arrayValue);
        result["responseData"]["cursor"]["estimatedResultCount"] = 0;
        result["responseStatus"] = 200;
        return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(result)));
    };
}
