#pragma once

#include <app/editor/host/rest_service.h>

#include <app/foundation/async/continuation.h>
#include <app/foundation/services/service_token.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>
#include <platform/foundation/user_defaults.h>

#include <platform/reactive/signal.h>

#include <any>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv_services {

// Runs the steps over `input` in order; the last one makes the response.
inline platform::reactive::Signal<QVRESTResponse> respond(std::any input, const std::vector<QVContinuation>& steps)
{
    return qv_appendChain(platform::reactive::Signal<std::any>::just(std::move(input)), steps).map([](const std::any& value) {
        return std::any_cast<QVRESTResponse>(value);
    });
}

// A handler that holds its service weakly and runs `body` with the strong reference; a
// request that arrives after the document closed fails instead.
template <typename Service, typename Body>
QVRESTRequestHandler weakHandler(const std::shared_ptr<Service>& service, Body body)
{
    return [weak = std::weak_ptr<Service>(service), body](const QVRESTRequest& request) {
        auto self = weak.lock();
        if (!self)
            return platform::reactive::Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed));
        return body(*self, request);
    };
}

// Fails the request with the method error when the method is not among `methods`.
inline std::optional<platform::reactive::Signal<QVRESTResponse>> refuseUnless(const QVRESTRequest& request, std::set<unsigned> methods)
{
    auto checked = QVRESTRequest::assertMethod(std::move(methods))(std::any(request)).first();
    if (checked)
        return std::nullopt;
    return platform::reactive::Signal<QVRESTResponse>::error(checked.error());
}

inline bool sameHeaderName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// A header of the page's request, its name in any letter case.
inline std::optional<std::string> header(const QVRESTStringDictionary& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (sameHeaderName(key, name))
            return value;
    return std::nullopt;
}

// The page's headers with `name` set to `value`, whatever letter case the page used for it.
inline std::map<std::string, std::string> headersReplacing(const QVRESTStringDictionary& headers, std::string_view name, const std::string& value)
{
    std::map<std::string, std::string> result;
    for (const auto& [key, v] : headers)
        if (!sameHeaderName(key, name))
            result.emplace(key, v);
    result.emplace(std::string(name), value);
    return result;
}

// The page's query parameters as they go to a remote host: the router's "urlScheme" is ours.
inline platform::foundation::PropertyDictionary remoteParameters(const QVRESTRequest& request)
{
    platform::foundation::PropertyDictionary parameters;
    for (const auto& [key, value] : request.parameters())
        if (key != "urlScheme")
            parameters.emplace(key, value);
    return parameters;
}

// A remote answer that is no success: the pass-through's 408 for no connection or a
// time-out, or a failure status of the host. The error keeps the status.
inline std::optional<Error> remoteFailure(const QVHTTPAnswer& answer)
{
    auto status = answer.first ? answer.first->statusCode : 0;
    if (status >= 200 && status < 300)
        return std::nullopt;
    return QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { "statusCode", static_cast<std::int64_t>(status) } });
}

// The platform's whole-number reading of a text: blanks, a sign, digits; else 0. Stops
// growing at a trillion instead of overflowing.
inline long long integerValueOfText(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1'000'000'000'000LL; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Text as it stands literally in a route pattern: every character but letters and digits escaped.
inline std::string escapedPatternText(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The static media prefix: the static media bucket's host without its last label (the whole
// name when it has one).
inline std::string staticMediaPrefix(const std::string& staticHost)
{
    auto dot = staticHost.rfind('.');
    return dot == std::string::npos ? staticHost : staticHost.substr(0, dot);
}

// The host anchored at the start of a path variable: itself or a sub-domain of it, so a
// host that merely contains the name does not match. Followed by "/".
inline std::string anchoredHost(const std::string& host)
{
    return "(?:[^/]*\\.)?" + escapedPatternText(host) + "/";
}

// The remote address of a route: the path variable "url" after the page's scheme, sent as
// https; none for a scheme other than http or https.
inline std::optional<platform::foundation::URL> remoteURL(const QVRESTRequest& request)
{
    auto scheme = request.parameters().find("urlScheme");
    auto path = request.pathVariables().find("url");
    if (scheme == request.parameters().end() || path == request.pathVariables().end()
        || (scheme->second != "https://" && scheme->second != "http://"))
        return std::nullopt;
    auto url = platform::foundation::URL::parse("https://" + path->second);
    if (!url)
        return std::nullopt;
    return *url;
}

// Passes the page's request on to `url`: its method, its parameters but "urlScheme", its
// headers and its first body part; no CSRF token.
inline platform::reactive::Signal<QVHTTPAnswer> sendOn(QVHTTPRequestUtils& utils, const QVRESTRequest& request, const platform::foundation::URL& url)
{
    auto headers = request.headers();
    auto body = request.data();
    return utils.performHTTPRequest(request.method(), url, remoteParameters(request),
        [headers] { return std::map<std::string, std::string>(headers.begin(), headers.end()); },
        [body] {
            std::vector<QVRequestBodyPart> parts;
            if (body)
                parts.emplace_back(QVRequestBodyPart::Bytes, *body);
            return parts;
        });
}

// A guest kevra gets an empty answer from every token route, whatever the method; others
// must POST.
inline std::optional<platform::reactive::Signal<QVRESTResponse>> guestOrRefused(QVRESTService& service, const QVRESTRequest& request)
{
    auto delegate = service.contextDelegate();
    if (delegate && delegate->isGuestKevra())
        return platform::reactive::Signal<QVRESTResponse>::just(QVRESTResponse::emptyResponse());
    return refuseUnless(request, { QVRequestMethodPOST });
}

// A token answer's JSON for a descriptor ("url", "header", "method" id, optional "name")
// made here. Written directly rather than through the service token model, which rightly
// refuses anything but https for the tokens it is given: these URLs are the
// scheme-relative local ones that bring the editor back into this process.
inline Json::Value localTokenJSON(const platform::foundation::PropertyDictionary& descriptor)
{
    Json::Value token(Json::objectValue);
    token["url"] = *descriptor.at("url").string();
    token["method"] = QVRequest::methodMap().at(static_cast<unsigned>(*descriptor.at("method").integer()));
    token["header"] = *descriptor.at("header").string();
    if (auto name = descriptor.find("name"); name != descriptor.end())
        token["name"] = *name->second.string();
    token["status_code"] = 0;
    return token;
}

// A router's forward target, asked of its window once when the table is built; the forward
// refuses a missing one ("dstService").
inline std::shared_ptr<QVRESTService> forwardTarget(QVRESTService& router, const char* serviceName)
{
    auto delegate = router.contextDelegate();
    KEVRA_ASSERT(delegate, "contextDelegate");
    return delegate->restServiceForName(serviceName);
}

// A fetched token as the editor reads it.
inline platform::reactive::Signal<QVRESTResponse> tokenAnswer(const QVServiceToken& token)
{
    auto json = token.JSONDictionary();
    if (!json)
        return platform::reactive::Signal<QVRESTResponse>::error(json.error());
    return platform::reactive::Signal<QVRESTResponse>::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(*json)));
}

// The page's request passed on to the remote address of its route; fails when the route
// names none or the window has no way to the network.
inline platform::reactive::Signal<QVHTTPAnswer> sendOnToRemote(QVRESTService& service, const QVRESTRequest& request)
{
    auto url = remoteURL(request);
    auto delegate = service.contextDelegate();
    auto utils = delegate ? delegate->httpRequestUtils() : nullptr;
    if (!url || !utils)
        return platform::reactive::Signal<QVHTTPAnswer>::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
    return sendOn(*utils, request, *url);
}

// A GET of a thumbnail at the route's remote address, through the cache under `key`.
inline platform::reactive::Signal<QVRESTResponse> cachedThumbnail(QVThumbnailManagerProtocol& thumbnails, const QVRESTRequest& request, const std::string& key)
{
    if (auto refused = refuseUnless(request, { QVRequestMethodGET }))
        return *refused;
    auto url = remoteURL(request);
    if (!url)
        return platform::reactive::Signal<QVRESTResponse>::error(QVContinuationErrorCreateUnknown(std::any(request), nullptr));
    return thumbnails.thumbnailWithURLForKeyForceUpdate(*url, key, false).map([](const QVCacheObject& bytes) {
        return QVRESTResponse::responseWithData(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    });
}

// The two-letter code, in lower case, of an interface language ("pt-BR" is "pt").
inline std::string languageCodeOf(const std::string& language)
{
    std::string code = language.substr(0, 2);
    for (auto& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// A host setting: the default's text when it has one, else what `into` holds.
inline void readSetting(const platform::foundation::UserDefaults& defaults, const char* key, std::string& into)
{
    if (auto value = defaults.stringForKey(key); value && !value->empty())
        into = *value;
}

} // namespace qv_services
