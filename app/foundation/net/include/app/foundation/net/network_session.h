#pragma once

#include <app/foundation/net/cookie_storage_protocol.h>
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/request.h>

#include <platform/reactive/property.h>
#include <platform/reactive/signal.h>

#include <memory>
#include <string>
#include <vector>

class QVNetworkSession;

// An optional observer of every request a session runs.
class QVNetworkSessionLoggingProtocol {
public:
    virtual ~QVNetworkSessionLoggingProtocol() = default;
    virtual void networkSessionWillStartRequest(QVNetworkSession& session, const QVRequest& request) = 0;
    virtual void networkSessionRequestDidFinishWithResponse(QVNetworkSession& session, const QVRequest& request,
        const QVHTTPResponse& response) = 0;
    virtual void networkSessionRequestDidFailWithResponseError(QVNetworkSession& session, const QVRequest& request,
        const QVHTTPResponse& response, const Error& error) = 0;
};

class QVNetworkSessionProtocol {
public:
    virtual ~QVNetworkSessionProtocol() = default;
    virtual std::vector<platform::net::HTTPCookie> httpCookies() const = 0;
    virtual bool enqueueRequest(const std::shared_ptr<QVRequest>& request, Error* error) = 0;
    virtual void cancelAllRequestsWithTag(const std::string& tag) = 0;
    virtual void cancelAllRequests() = 0;
    virtual void removeSessionCookies() = 0;
};

// Starts requests and cancels them, alone, by tag or all together; one for the process and
// one for each open document. `httpCookiesSignal` tells of every response that may have set
// cookies for the service.
class QVNetworkSession final : public QVNetworkSessionProtocol,
                               public QVHTTPSessionManagerDelegate,
                               public std::enable_shared_from_this<QVNetworkSession> {
public:
    static std::shared_ptr<QVNetworkSession> create(std::shared_ptr<QVHTTPSessionManager> httpSessionManager,
        std::shared_ptr<QVCookieStorageProtocol> cookieStorage, URL serviceBaseURL = kQVServiceBaseURL());

    // True when the request's transfer was started; otherwise `error` is "QVServiceErrorDomain" -4
    // and none of the request's callbacks will run.
    bool enqueueRequest(const std::shared_ptr<QVRequest>& request, Error* error) override;
    // Starts the request on each subscription and completes at once; the answer goes to the request's callbacks.
    platform::reactive::Signal<platform::reactive::Unit> enqueueRequest(const std::shared_ptr<QVRequest>& request);
    void cancelAllRequests() override;
    void cancelAllRequestsWithTag(const std::string& tag) override;
    std::vector<platform::net::HTTPCookie> httpCookies() const override;
    platform::reactive::Signal<std::vector<platform::net::HTTPCookie>> httpCookiesSignal() const { return m_httpCookies.signal(); }
    void removeSessionCookies() override;

    void setLogging(std::weak_ptr<QVNetworkSessionLoggingProtocol> logging) { m_logging = std::move(logging); }
    const std::shared_ptr<QVHTTPSessionManager>& httpSessionManager() const { return m_httpSessionManager; }

    void httpSessionManagerWillUpdateCookiesFromResponse(QVHTTPSessionManager&, const platform::net::HTTPResponse&) override {}
    void httpSessionManagerDidUpdateCookiesFromResponse(QVHTTPSessionManager&, const platform::net::HTTPResponse&) override;

private:
    QVNetworkSession(std::shared_ptr<QVHTTPSessionManager> httpSessionManager, std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
        URL serviceBaseURL);

    std::shared_ptr<QVHTTPSessionManager> m_httpSessionManager;
    std::shared_ptr<QVCookieStorageProtocol> m_cookieStorage;
    URL m_serviceBaseURL;
    std::weak_ptr<QVNetworkSessionLoggingProtocol> m_logging;
    platform::reactive::Property<std::vector<platform::net::HTTPCookie>> m_httpCookies;
};
