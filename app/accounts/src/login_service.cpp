#include <app/accounts/login_service.h>

#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/service_error_code_mapper.h>
#include <app/foundation/net/service_utils.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;
using platform::reactive::SubscriberPtr;
using platform::reactive::Unit;

namespace {

constexpr const char* kErrorKey = "error";

std::shared_ptr<QVRequest> jsonRequest(const QVHost& host, std::string endpoint, unsigned method)
{
    auto request = QVRequest::create();
    request->baseURL = host.url();
    request->endpoint = std::move(endpoint);
    request->method = method;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return request;
}

Error failureError(const std::string& domain, long code, const Error& failure)
{
    return Error(domain, code, { { kErrorKey, std::make_shared<const Error>(failure) } });
}

Error mappedFailure(const Error& failure)
{
    return failureError(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(failure.code()), failure);
}

const Json::Value* jsonObject(const QVRequestResult& result)
{
    const auto* json = std::get_if<Json::Value>(&result);
    return json && json->isObject() ? json : nullptr;
}

} // namespace

std::shared_ptr<QVLoginService> QVLoginService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost authServiceHost,
    QVHost desktopAPIHost)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVLoginService>(new QVLoginService(std::move(networkSession), std::move(authServiceHost), std::move(desktopAPIHost)));
}

QVLoginService::QVLoginService(std::shared_ptr<QVNetworkSessionProtocol> networkSession, QVHost authServiceHost, QVHost desktopAPIHost)
    : m_networkSession(std::move(networkSession))
    , m_authServiceHost(std::move(authServiceHost))
    , m_desktopAPIHost(std::move(desktopAPIHost))
{
}

Signal<Unit> QVLoginService::signIn(std::shared_ptr<QVRequest> request, long refusalCode, bool unauthorizedIsRefusal)
{
    return QVServiceUtils::performTaggedRequest<Unit>(
        request, m_networkSession,
        [refusalCode](const SubscriberPtr<Unit>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = jsonObject(result);
            if (!json || !json->isMember("status")) {
                subscriber->sendError(Error(kQVServiceErrorDomain, -1, { { kQVServiceErrorUserInfoResponseKey, QVServiceUtils::errorValueOfResult(result) } }));
                return;
            }
            const auto& status = (*json)["status"];
            if (status.isString() && status.asString() == "OK") {
                subscriber->sendCompleted();
                return;
            }
            subscriber->sendError(Error(QVLoginServiceErrorDomain, refusalCode, { { kQVServiceErrorUserInfoResponseKey, std::any(*json) } }));
        },
        [refusalCode, unauthorizedIsRefusal](const SubscriberPtr<Unit>& subscriber, const QVHTTPResponse& response, const Error& failure) {
            if (unauthorizedIsRefusal && response && response->statusCode == 401)
                subscriber->sendError(failureError(QVLoginServiceErrorDomain, refusalCode, failure));
            else
                subscriber->sendError(mappedFailure(failure));
        });
}

Signal<Unit> QVLoginService::logInWithUsernamePassword(const std::string& username, const std::string& password)
{
    auto request = jsonRequest(m_authServiceHost, "/api/v2/auth/login/", QVRequestMethodPOST);
    request->parameters = platform::foundation::PropertyDictionary { { "username", username }, { "password", password } };
    request->headers["Accept"] = "application/json";
    request->attachCookies = false;
    request->sendsCSRFToken = true;
    return signIn(std::move(request), QVLoginServiceErrorRefused, true);
}

Signal<Unit> QVLoginService::logInWithLoginToken(const std::string& loginToken)
{
    auto endpoint = qv_endpointWithPathSegment("/api/v2/auth/login/%@/", loginToken);
    if (!endpoint)
        return Signal<Unit>::error(Error(QVLoginServiceErrorDomain, QVLoginServiceErrorTokenRefused));
    auto request = jsonRequest(m_authServiceHost, *endpoint, QVRequestMethodGET);
    request->headers["Accept"] = "application/json";
    request->attachCookies = false;
    request->sendsCSRFToken = true;
    return signIn(std::move(request), QVLoginServiceErrorTokenRefused, true);
}

Signal<Unit> QVLoginService::renewSession()
{
    auto request = jsonRequest(m_authServiceHost, "/api/v2/auth/optional/", QVRequestMethodGET);
    // A renewal the service refuses with 401 is reported like any failed request.
    return signIn(std::move(request), QVLoginServiceErrorRefused, false);
}

Signal<QVUserAccount> QVLoginService::getAccountForCurrentUser()
{
    return getAccountForCurrentUserWithForcedRefresh(false);
}

Signal<QVUserAccount> QVLoginService::refreshAccountForCurrentUser()
{
    return getAccountForCurrentUserWithForcedRefresh(true);
}

Signal<QVUserAccount> QVLoginService::getAccountForCurrentUserWithForcedRefresh(bool forceRefresh)
{
    auto request = jsonRequest(m_desktopAPIHost, "/api/desktop/license/json/", QVRequestMethodGET);
    if (forceRefresh)
        request->parameters = platform::foundation::PropertyDictionary { { "force_refresh", 1 } };
    std::weak_ptr<QVNetworkSessionProtocol> weakSession = m_networkSession;
    return QVServiceUtils::performTaggedRequest<QVUserAccount>(
        request, m_networkSession,
        [weakSession](const SubscriberPtr<QVUserAccount>& subscriber, const QVHTTPResponse&, const QVRequestResult& result) {
            // An answer that names no account ends the signed-in session before it is reported.
            auto refuse = [&](const Error& error) {
                if (auto session = weakSession.lock())
                    session->removeSessionCookies();
                subscriber->sendError(error);
            };
            const auto* json = jsonObject(result);
            if (json && json->isMember("error_code"))
                return refuse(Error(kQVServiceErrorDomain, -1, { { kQVServiceErrorUserInfoResponseKey, std::any(*json) } }));
            auto account = QVUserAccount::modelFromJSONDictionary(json ? *json : Json::Value(Json::nullValue));
            if (!account)
                return refuse(account.error());
            subscriber->sendNext(account->withRawValue(qv_propertyValueFromJSON(*json)));
            subscriber->sendCompleted();
        },
        [](const SubscriberPtr<QVUserAccount>& subscriber, const QVHTTPResponse&, const Error& failure) {
            subscriber->sendError(mappedFailure(failure));
        });
}
