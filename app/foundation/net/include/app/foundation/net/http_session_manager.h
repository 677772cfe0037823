#pragma once

#include <app/foundation/net/cookie_storage_protocol.h>
#include <app/foundation/net/csrf_token_manager.h>
#include <app/foundation/net/request.h>
#include <app/foundation/net/trusted_hosts.h>

#include <platform/net/session.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QVUserAgentBuilder;

class QVHTTPSessionManager;

// Told before and after the jar takes the cookies of a response.
class QVHTTPSessionManagerDelegate {
public:
    virtual ~QVHTTPSessionManagerDelegate() = default;
    virtual void httpSessionManagerWillUpdateCookiesFromResponse(QVHTTPSessionManager& manager,
        const platform::net::HTTPResponse& response) = 0;
    virtual void httpSessionManagerDidUpdateCookiesFromResponse(QVHTTPSessionManager& manager,
        const platform::net::HTTPResponse& response) = 0;
};

class QVHTTPSessionManagerProtocol {
public:
    virtual ~QVHTTPSessionManagerProtocol() = default;
    virtual std::shared_ptr<platform::net::Task> sessionTaskWithRequest(const std::shared_ptr<QVRequest>& request) = 0;
    virtual std::vector<std::shared_ptr<platform::net::Task>> tasks() const = 0;
    virtual void cancelAllTasks() = 0;
    virtual const std::string& userAgent() const = 0;
    virtual void setDelegate(std::weak_ptr<QVHTTPSessionManagerDelegate> delegate) = 0;
};

// Turns requests into transfers of the transport: builds the outgoing request (form
// parameters, user agent, headers, body, the jar's cookies, the CSRF token), decodes the
// answer and hands the jar every response's cookies. Cookies and the CSRF token travel only
// to the trusted hosts over https, and only their responses may set cookies. Callbacks run
// on the main queue; progress and redirects on the transport's thread.
class QVHTTPSessionManager final : public QVHTTPSessionManagerProtocol, public std::enable_shared_from_this<QVHTTPSessionManager> {
public:
    struct Options {
        QVTrustedHosts trustedHosts;
        // A certificate bundle trusted instead of the system's (tests trust only their own double).
        std::string caFile;
        // One more root trusted beside the roots in use (the local service's own certificate).
        std::string extraTrustedRootFile;
        // Completions run on the transport's own thread, as blocks of `transportQueue()`, and
        // not on the delegate queue.
        bool deliversOnTransportThread = false;
    };

    static std::shared_ptr<QVHTTPSessionManager> create(std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
        std::shared_ptr<QVCSRFTokenManagerProtocol> csrfTokenManager, long maximumConnectionPerHost, double requestTimeoutInterval,
        std::string userAgent, Options options);
    // With the user agent the builder composed.
    static std::shared_ptr<QVHTTPSessionManager> create(std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
        std::shared_ptr<QVCSRFTokenManagerProtocol> csrfTokenManager, long maximumConnectionPerHost, double requestTimeoutInterval,
        const QVUserAgentBuilder& userAgentBuilder, Options options);

    std::shared_ptr<platform::net::Task> sessionTaskWithRequest(const std::shared_ptr<QVRequest>& request) override;
    std::shared_ptr<platform::net::Task> downloadTaskWithRequest(const std::shared_ptr<QVRequest>& request);
    std::shared_ptr<platform::net::Task> dataTaskWithRequest(const std::shared_ptr<QVRequest>& request);
    // The outgoing request, or the reason it cannot be built.
    Expected<platform::net::URLRequest> urlRequestWithRequest(const QVRequest& request) const;
    static std::optional<std::string> stringFromMethod(unsigned method);
    // What a completed answer's body becomes in the output's format (`QVResponseOutput`), or
    // the error that fails the request: a body of a content type JSON is not read from, or
    // text that is no readable JSON (3840). Outside input throws nothing out of here.
    static Expected<QVRequestResult> resultForResponseBody(unsigned format, const std::optional<platform::net::HTTPResponse>& response,
        std::string body);
    // Whether JSON is read from a body of this content type.
    static bool readsJSONOfContentType(const std::optional<std::string>& type);

    std::vector<std::shared_ptr<platform::net::Task>> tasks() const override;
    // Cancels every task and continues on a fresh transport session with the same settings.
    void cancelAllTasks() override;
    void recreateSessionManager();
    // Where the completions of the tasks made from now on run: the main queue unless set. A
    // caller that only hops on from the main thread spares it a wake-up with its own queue.
    void setDelegateQueue(std::shared_ptr<platform::dispatch::Queue> queue);
    // The transport session's own thread as a serial queue and a clock (its worker queue and
    // clock), for work that only starts this manager's requests and reads their answers.
    std::shared_ptr<platform::dispatch::Queue> transportQueue() const;
    std::shared_ptr<platform::dispatch::Clock> transportClock() const;

    const std::string& userAgent() const override { return m_userAgent; }
    void setDelegate(std::weak_ptr<QVHTTPSessionManagerDelegate> delegate) override;
    const std::shared_ptr<QVCookieStorageProtocol>& cookieStorage() const { return m_cookieStorage; }
    const QVTrustedHosts& trustedHosts() const { return m_options.trustedHosts; }
    const std::string& extraTrustedRootFile() const { return m_options.extraTrustedRootFile; }
    long maxConnectionPerHost() const { return m_maxConnectionPerHost; }
    double timeoutInterval() const { return m_timeoutInterval; }

    // The form encoding of parameters: pairs sorted by key, "key[sub]" for maps, "key[]" for lists.
    static std::string queryStringFromParameters(const platform::foundation::PropertyDictionary& parameters);

private:
    QVHTTPSessionManager(std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
        std::shared_ptr<QVCSRFTokenManagerProtocol> csrfTokenManager, long maximumConnectionPerHost, double requestTimeoutInterval,
        std::string userAgent, Options options);
    std::shared_ptr<platform::net::Session> session() const;
    // Only while the jar is still in the session the request was sent in.
    void takeCookies(const platform::net::HTTPResponse& response, std::uint64_t sessionGeneration);

    std::string m_userAgent;
    std::shared_ptr<QVCookieStorageProtocol> m_cookieStorage;
    std::shared_ptr<QVCSRFTokenManagerProtocol> m_csrfTokenManager;
    long m_maxConnectionPerHost;
    double m_timeoutInterval;
    Options m_options;
    std::string m_acceptLanguage;
    mutable std::mutex m_lock;
    std::shared_ptr<platform::dispatch::Queue> m_delegateQueue; // under m_lock
    std::weak_ptr<QVHTTPSessionManagerDelegate> m_delegate;
    std::shared_ptr<platform::net::Session> m_sessionManager;
};

// A URL as it may appear in logs: without user information, query or fragment, which may carry secrets.
std::string qv_loggableURL(const std::string& url);
