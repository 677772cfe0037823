#include <app/foundation/services/token_service.h>

#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>
#include <platform/net/url_error.h>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;

namespace {

std::string withoutQuery(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

// The transport's error with the URLs it carries cut before their query: a share's auth
// key travels there, and errors end up in logs.
Error withoutQueries(const Error& error)
{
    auto info = error.userInfo();
    if (auto it = info.find(platform::net::kURLErrorFailingURLStringKey); it != info.end()) {
        if (auto* text = std::get_if<std::string>(&it->second))
            *text = withoutQuery(*text);
    }
    if (auto it = info.find(kQVRequestErrorResponseKey); it != info.end()) {
        if (auto* object = std::get_if<std::any>(&it->second)) {
            if (auto* response = std::any_cast<platform::net::HTTPResponse>(object)) {
                auto stripped = *response;
                stripped.url = withoutQuery(stripped.url);
                it->second = std::any(std::move(stripped));
            }
        }
    }
    return Error(error.domain(), error.code(), std::move(info));
}

} // namespace

std::shared_ptr<QVTokenService> QVTokenService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost tokenServiceHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVTokenService>(new QVTokenService(std::move(networkSession), std::move(tokenServiceHost)));
}

QVTokenService::QVTokenService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost tokenServiceHost)
    : m_networkSession(std::move(networkSession))
    , m_tokenServiceHost(std::move(tokenServiceHost))
{
}

Signal<QVServiceToken> QVTokenService::tokenForEndpoint(const std::string& endpoint)
{
    return tokenForEndpoint(endpoint, std::nullopt, true, false);
}

Signal<QVServiceToken> QVTokenService::tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey)
{
    return tokenForEndpoint(endpoint, authKey, true, false);
}

Signal<QVServiceToken> QVTokenService::tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey,
    bool attachCookies)
{
    return tokenForEndpoint(endpoint, authKey, attachCookies, false);
}

Signal<QVServiceToken> QVTokenService::tokenForEndpoint(const std::string& endpoint, const std::optional<std::string>& authKey,
    bool attachCookies, bool flashHeader)
{
    KEVRA_ASSERT(!endpoint.empty(), "endpoint");
    auto template_ = QVRequest::create();
    template_->baseURL = m_tokenServiceHost.url();
    template_->endpoint = endpoint;
    template_->method = QVRequestMethodGET;
    template_->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    template_->attachCookies = attachCookies;
    if (authKey)
        template_->parameters = platform::foundation::PropertyDictionary { { "auth_key", *authKey } };
    template_->headers["Accept"] = "application/json";
    if (flashHeader)
        template_->headers["x_kevra"] = "true";
    else
        template_->headers["Cookie"] = "kevra-auth=-"; // the signed-out marker; the jar's cookies replace it
    return QVServiceUtils::performTaggedRequest<QVServiceToken>(
        template_, m_networkSession,
        [](const SubscriberPtr<QVServiceToken>& subscriber, const QVHTTPResponse& response, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            if (response && json) {
                // The model itself refuses a token whose URL is not https.
                auto token = QVServiceToken::modelFromJSONDictionary(*json);
                if (token) {
                    subscriber->sendNext(*token);
                    subscriber->sendCompleted();
                    return;
                }
            }
            platform::base::ErrorUserInfo info;
            if (response)
                info[kQVTokenServiceErrorResponseKey] = QVServiceUtils::errorValueOfResult(result);
            subscriber->sendError(Error(kQVTokenServiceErrorDomain, -1, std::move(info)));
        },
        [](const SubscriberPtr<QVServiceToken>& subscriber, const QVHTTPResponse&, const Error& error) {
            subscriber->sendError(Error(kQVTokenServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                { { kQVTokenServiceErrorErrorKey, std::make_shared<const Error>(withoutQueries(error)) } }));
        });
}
