#include <app/foundation/net/network_session.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;
using platform::reactive::Unit;

std::shared_ptr<QVNetworkSession> QVNetworkSession::create(std::shared_ptr<QVHTTPSessionManager> httpSessionManager,
    std::shared_ptr<QVCookieStorageProtocol> cookieStorage, URL serviceBaseURL)
{
    KEVRA_ASSERT(httpSessionManager, "httpSessionManager");
    auto session = std::shared_ptr<QVNetworkSession>(
        new QVNetworkSession(std::move(httpSessionManager), std::move(cookieStorage), std::move(serviceBaseURL)));
    session->m_httpSessionManager->setDelegate(session);
    session->m_httpCookies.setValue(session->httpCookies());
    return session;
}

QVNetworkSession::QVNetworkSession(std::shared_ptr<QVHTTPSessionManager> httpSessionManager,
    std::shared_ptr<QVCookieStorageProtocol> cookieStorage, URL serviceBaseURL)
    : m_httpSessionManager(std::move(httpSessionManager))
    , m_cookieStorage(std::move(cookieStorage))
    , m_serviceBaseURL(std::move(serviceBaseURL))
{
}

bool QVNetworkSession::enqueueRequest(const std::shared_ptr<QVRequest>& request, Error* error)
{
    auto logging = m_logging.lock();
    if (!request) {
        Error failure(kQVServiceErrorDomain, -4);
        if (error)
            *error = failure;
        return false;
    }
    std::weak_ptr<QVNetworkSession> weakSelf = weak_from_this();
    // The observer hears of a request its caller let go of too (fire and forget): the wrappers
    // keep a copy of it without its callbacks, which would otherwise hold the wrappers themselves.
    auto seen = std::make_shared<QVRequest>(*request);
    seen->onSuccess = nullptr;
    seen->onError = nullptr;
    seen->onUploadProgress = nullptr;
    seen->onDownloadProgress = nullptr;
    std::shared_ptr<const QVRequest> told = std::move(seen);
    // Moved, not copied: the wrapper takes the callback's place in the request.
    auto onSuccess = std::move(request->onSuccess);
    request->onSuccess = [weakSelf, told, onSuccess = std::move(onSuccess)](const QVHTTPResponse& response, const QVRequestResult& result) {
        if (auto self = weakSelf.lock())
            if (auto logging = self->m_logging.lock())
                logging->networkSessionRequestDidFinishWithResponse(*self, *told, response);
        if (onSuccess)
            onSuccess(response, result);
    };
    auto onError = std::move(request->onError);
    request->onError = [weakSelf, told, onError = std::move(onError)](const QVHTTPResponse& response, const Error& failure) {
        if (auto self = weakSelf.lock())
            if (auto logging = self->m_logging.lock())
                logging->networkSessionRequestDidFailWithResponseError(*self, *told, response, failure);
        if (onError)
            onError(response, failure);
    };
    if (logging)
        logging->networkSessionWillStartRequest(*this, *request);
    auto task = m_httpSessionManager->sessionTaskWithRequest(request);
    if (task) {
        task->resume();
        return true;
    }
    auto built = m_httpSessionManager->urlRequestWithRequest(*request);
    Error failure(kQVServiceErrorDomain, -4, { { "request", std::any(request) } });
    if (!built)
        failure = failure.withValue(platform::base::kUnderlyingErrorKey, std::make_shared<const Error>(built.error()));
    if (logging)
        logging->networkSessionRequestDidFailWithResponseError(*this, *request, std::nullopt, failure);
    if (error)
        *error = failure;
    return false;
}

Signal<Unit> QVNetworkSession::enqueueRequest(const std::shared_ptr<QVRequest>& request)
{
    std::weak_ptr<QVNetworkSession> weak = weak_from_this();
    return Signal<Unit>::create([weak, request](platform::reactive::SubscriberPtr<Unit> subscriber) {
        auto self = weak.lock();
        if (!self) {
            subscriber->sendCompleted();
            return;
        }
        Error error;
        if (self->enqueueRequest(request, &error))
            subscriber->sendCompleted();
        else
            subscriber->sendError(error);
    });
}

void QVNetworkSession::cancelAllRequests()
{
    m_httpSessionManager->cancelAllTasks();
}

void QVNetworkSession::cancelAllRequestsWithTag(const std::string& tag)
{
    for (const auto& task : m_httpSessionManager->tasks()) {
        if (task->taskDescription() == tag)
            task->cancel();
    }
}

std::vector<platform::net::HTTPCookie> QVNetworkSession::httpCookies() const
{
    if (!m_cookieStorage)
        return {};
    return m_cookieStorage->cookiesForURL(m_serviceBaseURL.absoluteString());
}

void QVNetworkSession::removeSessionCookies()
{
    if (m_cookieStorage)
        m_cookieStorage->deleteCookies();
    m_httpCookies.setValue(httpCookies());
}

void QVNetworkSession::httpSessionManagerDidUpdateCookiesFromResponse(QVHTTPSessionManager&, const platform::net::HTTPResponse& response)
{
    // Only an answer that sets cookies can change them: the jar was read again for every
    // answer, twenty a second while a large library's participants are polled.
    if (!response.headerFields.contains("Set-Cookie"))
        return;
    m_httpCookies.setValue(httpCookies());
}
