/*
 * Turns a QVRequest into a transport task, and the transport's outcome into that request's
 * onSuccess or onError. urlRequestWithRequest builds the outgoing request and adds the jar's
 * cookies and the CSRF token for trusted hosts alone; the task methods give the transport a
 * completion that takes the answer's cookies, sorts out failures and hands over the result. One
 * transport session is current at a time, and it is replaced as a whole when the delegate queue
 * changes or all tasks are cancelled. The cookie jar's generation travels with each request, so
 * late answers cannot refill an emptied jar.
 */
#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/values/text_helpers.h>

#include <app/foundation/environment/host.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/json_text.h>
#include <platform/foundation/text.h>
#include <platform/net/url_error.h>

#include <json/reader.h>

#include <cmath>
#include <cstdio>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;
using platform::net::HTTPResponse;

namespace {

constexpr const char* kJSONErrorDomain = "NSCocoaErrorDomain";
constexpr long kJSONReadCorruptError = 3840;

// Escapes byte by byte, so a letter of several bytes gives several escapes: "é" in UTF-8 becomes
// %C3%A9. A space becomes %20, not a plus sign, and the slash and question mark stay. The unsigned
// type keeps both indexes into the digits between 0 and 15.
std::string formEncoded(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '?') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string valueText(const PropertyValue& value)
{
    if (auto s = value.string())
        return *s;
    if (auto b = value.boolean())
        return *b ? "1" : "0";
    if (auto i = value.integer())
        return std::to_string(*i);
    if (auto r = value.real()) {
        // Seventeen significant digits are enough to read back the same double, so 0.1 goes out as
        // 0.10000000000000001. The longest such text has 24 characters, which fit the buffer with
        // their closing zero.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", *r);
        return buffer;
    }
    return platform::foundation::describe(value);
}

// Flattens nested values by growing the key: a dictionary a holding an array b of 1 and 2 gives
// the key "a[b][]" twice. The key is encoded only when its pair is written, so its brackets become
// %5B and %5D once and not again at each level. A null gives the key without an equals sign; an
// empty dictionary or array gives no pair.
void appendPairs(std::vector<std::string>& pairs, const std::string& key, const PropertyValue& value)
{
    if (auto dictionary = value.dictionary()) {
        for (const auto& [sub, inner] : *dictionary)
            appendPairs(pairs, key + "[" + sub + "]", inner);
    } else if (auto array = value.array()) {
        for (const auto& inner : *array)
            appendPairs(pairs, key + "[]", inner);
    } else if (value.isNull()) {
        pairs.push_back(formEncoded(key));
    } else {
        pairs.push_back(formEncoded(key) + "=" + formEncoded(valueText(value)));
    }
}

// The weights fall by a tenth, as in "en;q=1, de;q=0.9", down to 0.5, so at most six languages are
// named. Repeated subtraction leaves small remainders, which printing one digit hides.
std::string acceptLanguage()
{
    std::string header;
    double q = 1.0;
    for (const auto& language : platform::foundation::preferredLanguages()) {
        if (q < 0.5)
            break;
        char weight[16];
        std::snprintf(weight, sizeof weight, "%.1g", q);
        header += (header.empty() ? "" : ", ") + language + ";q=" + weight;
        q -= 0.1;
    }
    return header.empty() ? "en;q=1" : header;
}

// Keeps the cause's domain, code and details and adds the response and a non-empty body, so that
// onError can see what the server said.
Error failedExchange(const Error& cause, const std::optional<HTTPResponse>& response, const std::string* body)
{
    auto userInfo = cause.userInfo();
    if (response)
        userInfo[kQVRequestErrorResponseKey] = std::any(*response);
    if (body && !body->empty())
        userInfo[kQVRequestErrorResponseDataKey] = *body;
    return Error(cause.domain(), cause.code(), std::move(userInfo));
}

} // namespace

// The comparison is exact, and a missing type is refused. An HTML page answered in place of JSON
// is therefore reported as a wrong content type before any parsing.
bool QVHTTPSessionManager::readsJSONOfContentType(const std::optional<std::string>& type)
{
    return type && (*type == "application/json" || *type == "text/json" || *type == "text/javascript" || *type == "text/plain");
}

// Cuts the query and fragment first and then a user name and password before the host: after the
// scheme, "user:pw@host/a@b?k=1" becomes "host/a@b". The search for the at sign ends where the
// path begins, so one in the path stays.
std::string qv_loggableURL(const std::string& url)
{
    std::string text = url.substr(0, url.find_first_of("?#"));
    auto scheme = text.find("://");
    if (scheme != std::string::npos) {
        auto authorityStart = scheme + 3;
        auto authorityEnd = text.find('/', authorityStart);
        auto at = text.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
        if (at != std::string::npos && at >= authorityStart)
            text.erase(authorityStart, at + 1 - authorityStart);
    }
    return text;
}

std::string QVHTTPSessionManager::queryStringFromParameters(const PropertyDictionary& parameters)
{
    std::vector<std::string> pairs;
    for (const auto& [key, value] : parameters)
        appendPairs(pairs, key, value);
    std::string query;
    for (const auto& pair : pairs)
        query += (query.empty() ? "" : "&") + pair;
    return query;
}

std::shared_ptr<QVHTTPSessionManager> QVHTTPSessionManager::create(std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
    std::shared_ptr<QVCSRFTokenManagerProtocol> csrfTokenManager, long maximumConnectionPerHost, double requestTimeoutInterval,
    std::string userAgent, Options options)
{
    auto manager = std::shared_ptr<QVHTTPSessionManager>(new QVHTTPSessionManager(std::move(cookieStorage),
        std::move(csrfTokenManager), maximumConnectionPerHost, requestTimeoutInterval, std::move(userAgent), std::move(options)));
    // Not done in the constructor, because the redirect hook needs weak_from_this, which refers to
    // the manager only once a shared_ptr owns it.
    manager->recreateSessionManager();
    return manager;
}

std::shared_ptr<QVHTTPSessionManager> QVHTTPSessionManager::create(std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
    std::shared_ptr<QVCSRFTokenManagerProtocol> csrfTokenManager, long maximumConnectionPerHost, double requestTimeoutInterval,
    const QVUserAgentBuilder& userAgentBuilder, Options options)
{
    KEVRA_ASSERT(!userAgentBuilder.defaultUserAgent().empty(), "userAgentBuilder.defaultUserAgent");
    return create(std::move(cookieStorage), std::move(csrfTokenManager), maximumConnectionPerHost, requestTimeoutInterval,
        userAgentBuilder.defaultUserAgent(), std::move(options));
}

QVHTTPSessionManager::QVHTTPSessionManager(std::shared_ptr<QVCookieStorageProtocol> cookieStorage,
    std::shared_ptr<QVCSRFTokenManagerProtocol> csrfTokenManager, long maximumConnectionPerHost, double requestTimeoutInterval,
    std::string userAgent, Options options)
    : m_userAgent(std::move(userAgent))
    , m_cookieStorage(std::move(cookieStorage))
    , m_csrfTokenManager(std::move(csrfTokenManager))
    , m_maxConnectionPerHost(maximumConnectionPerHost)
    , m_timeoutInterval(requestTimeoutInterval)
    , m_options(std::move(options))
    , m_acceptLanguage(acceptLanguage())
{
}

void QVHTTPSessionManager::setDelegate(std::weak_ptr<QVHTTPSessionManagerDelegate> delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
}

// The queue is part of a session's configuration, so it takes a new session to use it. The lock is
// released first because recreateSessionManager takes it itself.
void QVHTTPSessionManager::setDelegateQueue(std::shared_ptr<platform::dispatch::Queue> queue)
{
    {
        std::lock_guard guard(m_lock);
        m_delegateQueue = std::move(queue);
    }
    // The tasks under way keep their transport session, and with it their queue.
    recreateSessionManager();
}

std::shared_ptr<platform::dispatch::Queue> QVHTTPSessionManager::transportQueue() const
{
    return session()->workerQueue();
}

std::shared_ptr<platform::dispatch::Clock> QVHTTPSessionManager::transportClock() const
{
    return session()->workerClock();
}

// Hands out a shared reference, so the session stays alive for its caller even when another thread
// replaces it right after.
std::shared_ptr<platform::net::Session> QVHTTPSessionManager::session() const
{
    std::lock_guard guard(m_lock);
    return m_sessionManager;
}

// Puts a newly configured session in place of the current one, whose tasks are not cancelled here.
// The lock is held for reading the queue and for the exchange, but not while the session is
// created.
void QVHTTPSessionManager::recreateSessionManager()
{
    platform::net::Session::Configuration configuration;
    configuration.maxConnectionsPerHost = m_maxConnectionPerHost;
    configuration.timeoutInterval = m_timeoutInterval;
    configuration.caFile = m_options.caFile;
    configuration.extraTrustedRootFile = m_options.extraTrustedRootFile;
    configuration.deliversOnWorker = m_options.deliversOnTransportThread;
    {
        std::lock_guard guard(m_lock);
        configuration.delegateQueue = m_delegateQueue;
    }
    auto made = platform::net::Session::create(configuration);
    // Held weakly: the manager owns the session and the session keeps the hook, so a strong
    // pointer would keep both alive.
    std::weak_ptr<QVHTTPSessionManager> weak = weak_from_this();
    made->setRedirectHook([weak](const HTTPResponse& redirect, platform::net::URLRequest& next) {
        auto self = weak.lock();
        if (!self)
            return true;
        self->takeCookies(redirect, next.callerMark);
        // What only the service may see never follows a redirect elsewhere.
        if (!self->m_options.trustedHosts.allows(next.url)) {
            next.headers.remove("X-Csrftoken");
            next.headers.remove("Cookie");
            next.headers.remove("Authorization");
        }
        return true;
    });
    std::lock_guard guard(m_lock);
    m_sessionManager = std::move(made);
}

// The delegate is told before and after even when the host is not trusted and the jar stays as it
// was. It is fetched under the lock but called without it, so it may call setDelegate or start a
// request itself.
void QVHTTPSessionManager::takeCookies(const HTTPResponse& response, std::uint64_t sessionGeneration)
{
    std::shared_ptr<QVHTTPSessionManagerDelegate> delegate;
    {
        std::lock_guard guard(m_lock);
        delegate = m_delegate.lock();
    }
    if (delegate)
        delegate->httpSessionManagerWillUpdateCookiesFromResponse(*this, response);
    if (m_cookieStorage && m_options.trustedHosts.allows(response.url))
        m_cookieStorage->readCookiesFromResponseOfSession(response, sessionGeneration);
    if (delegate)
        delegate->httpSessionManagerDidUpdateCookiesFromResponse(*this, response);
}

std::optional<std::string> QVHTTPSessionManager::stringFromMethod(unsigned method)
{
    auto& map = QVRequest::methodMap();
    auto it = map.find(method);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// The order of the steps matters: default headers first so that the request's own can override
// them, then the body, then cookies and last the token. A missing URL, an unknown method or a body
// that cannot be attached gives an error, on which the task methods return no task.
Expected<platform::net::URLRequest> QVHTTPSessionManager::urlRequestWithRequest(const QVRequest& request) const
{
    auto unbuildable = [&](const std::string& reason) {
        return Error(kQVServiceErrorDomain, -4, { { platform::base::kLocalizedFailureReasonKey, reason } });
    };
    auto url = request.completeURL();
    if (!url)
        return unbuildable("The request has no URL.");
    auto verb = stringFromMethod(request.method);
    if (!verb)
        return unbuildable("The request's method is unknown.");

    platform::net::URLRequest outgoing;
    // The answer's cookies belong to the session of the jar as it is now: one emptied since
    // (a sign-out) takes none of them.
    outgoing.callerMark = m_cookieStorage ? m_cookieStorage->sessionGeneration() : 0;
    outgoing.method = *verb;
    outgoing.url = url->absoluteString();
    outgoing.priority = static_cast<float>(request.priority);
    if (request.parameters && !request.parameters->empty()) {
        auto query = queryStringFromParameters(*request.parameters);
        if (*verb == "GET" || *verb == "HEAD" || *verb == "DELETE") {
            // Parameters go behind a query that is already there: "/a?x=1" with y=2 becomes
            // "/a?x=1&y=2".
            outgoing.url += (url->query() ? "&" : "?") + query;
        } else {
            outgoing.body = platform::net::RequestBody::fromData(query);
            outgoing.headers.set("Content-Type", "application/x-www-form-urlencoded");
        }
    } else if (*verb != "GET" && *verb != "HEAD" && *verb != "DELETE") {
        // A body of its own brings its own type; otherwise the form type, as for parameters.
        bool inputType = request.input && request.input->contentType();
        outgoing.headers.set("Content-Type", inputType ? *request.input->contentType() : "application/x-www-form-urlencoded");
    }
    outgoing.headers.set("Accept-Language", m_acceptLanguage);
    outgoing.headers.set("User-Agent", m_userAgent);
    for (const auto& [name, value] : request.headers)
        outgoing.headers.set(name, value);
    if (request.input) {
        Error error;
        if (!request.input->attachToURLRequest(outgoing, &error))
            return error.isEmpty() ? unbuildable("The request's body could not be attached.") : error;
    }
    // The host is looked at only for a request that would carry something of the service's.
    bool wantsCookies = request.attachCookies && m_cookieStorage;
    bool wantsToken = request.sendsCSRFToken && m_csrfTokenManager;
    bool trusted = (wantsCookies || wantsToken) && m_options.trustedHosts.allows(outgoing.url);
    // Cookies come before the token: attaching them sets the whole Cookie header, while
    // setCSRFTokenForRequest merges its pair into what it finds. The other way round the pair
    // could be overwritten.
    if (wantsCookies && trusted)
        m_cookieStorage->attachCookiesToRequest(outgoing);
    if (wantsToken && trusted)
        m_csrfTokenManager->setCSRFTokenForRequest(outgoing);
    return outgoing;
}

// Chooses a download for an output that writes to a file and a data task otherwise. When the
// request cannot be built or the session is invalidated the task is null and neither callback
// runs, so callers have to check for it.
std::shared_ptr<platform::net::Task> QVHTTPSessionManager::sessionTaskWithRequest(const std::shared_ptr<QVRequest>& request)
{
    KEVRA_ASSERT(request, "request");
    auto task = request->output && request->output->writesToFile() ? downloadTaskWithRequest(request) : dataTaskWithRequest(request);
    if (task && request->tag)
        task->setTaskDescription(*request->tag);
    return task;
}

// Text that is not UTF-8, and an empty body or a single space where JSON was wanted, are no
// errors: the result keeps its default value. Only a wrong content type and unreadable JSON fail,
// and a completely empty body is not asked for its type.
Expected<QVRequestResult> QVHTTPSessionManager::resultForResponseBody(unsigned format, const std::optional<HTTPResponse>& response, std::string body)
{
    QVRequestResult result;
    if (format == QVResponseOutput::Data) {
        // Copied as bytes of the same width: from the string's own iterators the copy went
        // a byte at a time.
        auto* start = reinterpret_cast<const std::uint8_t*>(body.data());
        result = platform::foundation::Data(start, start + body.size());
    } else if (format == QVResponseOutput::String) {
        // The body is the text once it is known to be UTF-8, without a copy through bytes.
        if (platform::foundation::isValidUTF8(body))
            result = std::move(body);
    } else if (format == QVResponseOutput::JSON) {
        if (!body.empty() && !readsJSONOfContentType(response ? response->mimeType() : std::nullopt))
            return platform::net::urlError(platform::net::URLErrorCannotDecodeContentData, response ? response->url : std::string(),
                "Request failed: unacceptable content-type");
        if (!body.empty() && body != " ") {
            // Set up on first use and shared by later calls. With special floats off, NaN and
            // Infinity are errors, as in standard JSON.
            static const Json::CharReaderBuilder builder = [] {
                Json::CharReaderBuilder b;
                b["allowSpecialFloats"] = false;
                return b;
            }();
            // JSON between systems is UTF-8 (RFC 8259), but an answer may still hold bytes that
            // are not, or escapes of unpaired surrogates the reader makes such bytes of: every
            // string is made one that reads, here and once, as a browser reads it (U+FFFD), so
            // that no record, file or view after this ever holds a text that is no text.
            const auto valid = platform::foundation::jsonTextWithValidStrings(body);
            Json::Value json;
            std::string errors;
            // Nesting past the reader's limit is unreadable JSON like any other, never a throw.
            if (!platform::foundation::readJSONText(builder, valid ? *valid : body, json, &errors))
                return Error(kJSONErrorDomain, kJSONReadCorruptError, { { platform::base::kLocalizedFailureReasonKey, errors } });
            result = std::move(json);
        }
    }
    return result;
}

std::shared_ptr<platform::net::Task> QVHTTPSessionManager::dataTaskWithRequest(const std::shared_ptr<QVRequest>& request)
{
    auto outgoing = urlRequestWithRequest(*request);
    if (!outgoing)
        return nullptr;
    auto transport = session();
    if (!transport || transport->isInvalidated())
        return nullptr;
    std::weak_ptr<QVHTTPSessionManager> weak = weak_from_this();
    // The completion keeps its transport session alive: a session replaced by cancelAllTasks
    // must still deliver the cancellations of its tasks.
    auto completion = [weak, output = request->output, onError = request->onError, onSuccess = request->onSuccess, transport,
                          generation = outgoing->callerMark](const std::optional<HTTPResponse>& response, std::string body,
                          const std::optional<Error>& error) {
        // Cookies are taken before failures are looked at, so those of an error answer count too
        // and the callbacks find the jar up to date. When the manager is gone the cookies are
        // dropped, but the callbacks still run.
        if (auto self = weak.lock(); self && response)
            self->takeCookies(*response, generation);
        std::optional<Error> failure = error;
        // An error from the transport goes before the status. Otherwise a status outside 200 to
        // 299 is a failure, 304 included, and the error carries the body along.
        if (!failure && response && (response->statusCode < 200 || response->statusCode > 299))
            failure = platform::net::urlError(platform::net::URLErrorBadServerResponse, response->url,
                "Request failed: " + std::to_string(response->statusCode));
        if (failure) {
            if (onError)
                onError(response, failedExchange(*failure, response, &body));
            return;
        }
        // A request without an output gets its body as text.
        unsigned format = output ? output->format() : QVResponseOutput::String;
        // The body is moved away here, so a failure to read it is reported with the response but
        // without the body.
        auto result = resultForResponseBody(format, response, std::move(body));
        if (!result) {
            if (onError)
                onError(response, failedExchange(result.error(), response, nullptr));
            return;
        }
        if (onSuccess)
            onSuccess(response, *result);
    };
    return transport->dataTask(std::move(*outgoing), std::move(completion), request->onUploadProgress, request->onDownloadProgress);
}

std::shared_ptr<platform::net::Task> QVHTTPSessionManager::downloadTaskWithRequest(const std::shared_ptr<QVRequest>& request)
{
    auto outgoing = urlRequestWithRequest(*request);
    if (!outgoing)
        return nullptr;
    auto transport = session();
    if (!transport || transport->isInvalidated())
        return nullptr;
    std::weak_ptr<QVHTTPSessionManager> weak = weak_from_this();
    auto onError = request->onError;
    auto onSuccess = request->onSuccess;
    // The content is in the file, so there is no body to read or to add to an error. Failure is
    // decided here by the transport's error alone.
    auto completion = [weak, onError, onSuccess, transport, generation = outgoing->callerMark](const std::optional<HTTPResponse>& response,
                          const std::filesystem::path& file, const std::optional<Error>& error) {
        if (auto self = weak.lock(); self && response)
            self->takeCookies(*response, generation);
        if (error) {
            // As for data tasks: callers tell a missing file (404) from a failure by the response.
            if (onError)
                onError(response, failedExchange(*error, response, nullptr));
            return;
        }
        if (onSuccess)
            onSuccess(response, QVRequestResult(file));
    };
    // Relies on the request having an output, which sessionTaskWithRequest checks before it
    // chooses a download.
    return transport->downloadTask(std::move(*outgoing), request->output->filePath(), std::move(completion), request->onDownloadProgress);
}

// Lists the tasks of the current transport session. Those started before a change of the delegate
// queue belong to the session they were started on and are not among them.
std::vector<std::shared_ptr<platform::net::Task>> QVHTTPSessionManager::tasks() const
{
    auto transport = session();
    return transport ? transport->tasks() : std::vector<std::shared_ptr<platform::net::Task>> {};
}

// An invalidated session is given no more tasks, so a new one has to follow at once; a request
// that falls between the two steps gets a null task.
void QVHTTPSessionManager::cancelAllTasks()
{
    if (auto transport = session())
        transport->invalidateAndCancel();
    recreateSessionManager();
}
