/*
 * Lists, fetches, creates, updates and deletes a kevra's links over HTTP. Each call builds its
 * request through the shared request method, runs it on the network session and narrows the reply
 * to the one link or the list it expects. Failures, including an ID that can't form a path, arrive
 * as errors of the returned signal. Both ways of reading links hold back revoked ones, while
 * creating and updating return the link as the service sent it.
 */
#include <app/sharing/kevra_link_service.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/request_input.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/net/url_error.h>

#include <any>

using platform::reactive::Signal;

namespace {

// Listing and creating use the collection path; the other calls put the link's ID in place of the
// placeholder in the path below.
constexpr const char* kLinksEndpoint = "/api/v1/kevralink/";
constexpr const char* kLinkEndpoint = "/api/v1/kevralink/%@/";
// The URL-loading code of a resource that is no longer available.
constexpr long kResourceUnavailable = -1008;

// Narrows a reply to a single link. The models are a variant that can also hold a list, and a list
// here counts as a failed request, even with one link in it.
Signal<QVKevraLink> oneLink(Signal<QVServiceModels<QVKevraLink>> signal)
{
    return signal.flattenMap([](const QVServiceModels<QVKevraLink>& models) {
        const auto* link = std::get_if<QVKevraLink>(&models);
        return link ? Signal<QVKevraLink>::just(*link) : Signal<QVKevraLink>::error(Error(kQVServiceErrorDomain, -1));
    });
}

// A template because deleting yields another type than the other calls. The failure travels in the
// signal, so callers need no second way of handling errors.
template <typename T>
Signal<T> invalidArgument()
{
    return Signal<T>::error(Error(kQVServiceErrorDomain, -1));
}

} // namespace

std::shared_ptr<QVKevraLinkService> QVKevraLinkService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession,
    QVHost kevraLinkServiceHost, URL webSiteURL)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVKevraLinkService>(
        new QVKevraLinkService(std::move(networkSession), std::move(kevraLinkServiceHost), std::move(webSiteURL)));
}

QVKevraLinkService::QVKevraLinkService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost kevraLinkServiceHost, URL webSiteURL)
    : m_networkSession(std::move(networkSession))
    , m_kevraLinkServiceHost(std::move(kevraLinkServiceHost))
    , m_webSiteURL(std::move(webSiteURL))
{
}

// Common start of every request; callers add parameters or a body, or replace the output, before
// it is performed.
std::shared_ptr<QVRequest> QVKevraLinkService::request(unsigned method, std::string endpoint) const
{
    auto request = QVRequest::create();
    request->baseURL = m_kevraLinkServiceHost.url();
    request->endpoint = std::move(endpoint);
    request->method = method;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    // Requests that change something carry the CSRF token, a JSON content type and a Referer. The
    // Referer is the web site's scheme and host, plus the port if the URL names one; its path and
    // query are left out.
    if (method != QVRequestMethodGET) {
        request->sendsCSRFToken = true;
        auto site = *m_webSiteURL.scheme() + "://" + m_webSiteURL.host().value_or("");
        if (auto port = m_webSiteURL.port())
            site += ":" + std::to_string(*port);
        request->headers["Content-Type"] = "application/json";
        request->headers["Referer"] = site;
    }
    return request;
}

Signal<std::vector<QVKevraLink>> QVKevraLinkService::getAllLinksForKevraWithOID(const QVKevraOID& oid)
{
    auto get = request(QVRequestMethodGET, kLinksEndpoint);
    get->parameters = platform::foundation::PropertyDictionary { { "kevra_oid", std::string(oid.stringValue()) } };
    return QVServiceUtils::performRequestWithResponseClass<QVKevraLink>(get, m_networkSession)
        .flattenMap([](const QVServiceModels<QVKevraLink>& models) {
            const auto* links = std::get_if<std::vector<QVKevraLink>>(&models);
            // A single model instead of a list is an error, while an empty list is a normal
            // result.
            if (!links)
                return Signal<std::vector<QVKevraLink>>::error(Error(kQVServiceErrorDomain, -1));
            std::vector<QVKevraLink> current;
            // Revoked links are dropped here, not by a request parameter, and the order is kept:
            // three links with the second revoked give the first and third.
            for (const auto& link : *links)
                if (!link.isRevoked())
                    current.push_back(link);
            return Signal<std::vector<QVKevraLink>>::just(std::move(current));
        });
}

Signal<QVKevraLink> QVKevraLinkService::getLinkWithID(const QVID& linkID)
{
    auto endpoint = qv_endpointWithPathSegment(kLinkEndpoint, linkID.stringValue());
    if (!endpoint)
        return invalidArgument<QVKevraLink>();
    return oneLink(QVServiceUtils::performRequestWithResponseClass<QVKevraLink>(request(QVRequestMethodGET, *endpoint), m_networkSession))
        .flattenMap([](const QVKevraLink& link) {
            // A revoked link is reported as an unavailable resource in the URL error domain, so
            // callers can tell it from a malformed reply, which has the service domain and code
            // -1.
            return link.isRevoked() ? Signal<QVKevraLink>::error(Error(platform::net::kURLErrorDomain, kResourceUnavailable))
                                    : Signal<QVKevraLink>::just(link);
        });
}

Signal<QVKevraLink> QVKevraLinkService::createNewLinkToKevraWithOID(const QVKevraOID& oid, const std::string& inviteeName,
    const std::optional<Json::Value>& properties)
{
    KEVRA_ASSERT(!inviteeName.empty(), "anInviteeName");
    Json::Value body(Json::objectValue);
    body["kevra_oid"] = std::string(oid.stringValue());
    body["name"] = inviteeName;
    // Copied after the two fields above, so a property with the same key wins: a "name" in here
    // replaces inviteeName. Anything but an object is ignored.
    if (properties && properties->isObject())
        for (const auto& key : properties->getMemberNames())
            body[key] = (*properties)[key];
    Error failure;
    auto input = QVRequestInput::inputWithJSON(body, &failure);
    if (!input)
        return Signal<QVKevraLink>::error(failure);
    auto post = request(QVRequestMethodPOST, kLinksEndpoint);
    post->input = std::move(input);
    return oneLink(QVServiceUtils::performRequestWithResponseClass<QVKevraLink>(post, m_networkSession));
}

// The properties are sent as they are, so their keys must be the JSON ones, such as "name", not
// the model's property names. An empty object is a caller's mistake, since it would change
// nothing.
Signal<QVKevraLink> QVKevraLinkService::updateLinkWithID(const QVID& linkID, const Json::Value& properties)
{
    KEVRA_ASSERT(properties.isObject() && !properties.empty(), "properties");
    auto endpoint = qv_endpointWithPathSegment(kLinkEndpoint, linkID.stringValue());
    if (!endpoint)
        return invalidArgument<QVKevraLink>();
    Error failure;
    auto input = QVRequestInput::inputWithJSON(properties, &failure);
    if (!input)
        return Signal<QVKevraLink>::error(failure);
    auto put = request(QVRequestMethodPUT, *endpoint);
    put->input = std::move(input);
    return oneLink(QVServiceUtils::performRequestWithResponseClass<QVKevraLink>(put, m_networkSession));
}

// Success is completion without a value, so a subscriber must wait for the end of the signal, not
// for a next value.
Signal<std::monostate> QVKevraLinkService::deleteLinkWithID(const QVID& linkID)
{
    auto endpoint = qv_endpointWithPathSegment(kLinkEndpoint, linkID.stringValue());
    if (!endpoint)
        return invalidArgument<std::monostate>();
    auto del = request(QVRequestMethodDELETE, *endpoint);
    // Replaces the JSON output set by request, as the body of the answer is not used.
    del->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::Data);
    return QVServiceUtils::performRequest(del, m_networkSession)
        .flattenMap([](const QVRequestResult&) { return Signal<std::monostate>::empty(); })
        .catchError([](const Error& error) {
            // The HTTP response travels in the error's user info inside a std::any. Each step may
            // find nothing, as when the request failed before an answer came; the pointer is then
            // null and the error is passed on unchanged.
            const auto* value = error.value(kQVServiceErrorUserInfoResponseKey);
            const auto* any = value ? std::get_if<std::any>(value) : nullptr;
            const auto* response = any ? std::any_cast<platform::net::HTTPResponse>(any) : nullptr;
            // Already gone is what the caller asked for.
            if (response && response->statusCode == 404)
                return Signal<std::monostate>::empty();
            return Signal<std::monostate>::error(error);
        });
}
