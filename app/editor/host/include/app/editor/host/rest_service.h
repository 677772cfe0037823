#pragma once

#include <app/foundation/async/continuation.h>
#include <app/foundation/net/http_request_utils.h>
#include <app/foundation/net/request.h>
#include <app/foundation/values/named_regex.h>

#include <platform/base/error.h>
#include <platform/reactive/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QVKevra;
class QVRESTServiceEvent;

using QVRESTStringDictionary = std::map<std::string, std::string>;

// One call of the editor page to an in-process service.
class QVRESTRequest final {
public:
    QVRESTRequest(unsigned method, QVRESTStringDictionary pathVariables, QVRESTStringDictionary parameters,
        QVRESTStringDictionary headers, std::vector<QVRequestBodyPart> bodyParts);
    static QVRESTRequest initWithMethod(unsigned method, QVRESTStringDictionary pathVariables, QVRESTStringDictionary parameters,
        QVRESTStringDictionary headers, std::vector<QVRequestBodyPart> bodyParts);

    unsigned method() const { return m_method; }
    void setMethod(unsigned method) { m_method = method; }
    const QVRESTStringDictionary& pathVariables() const { return m_pathVariables; }
    void setPathVariables(QVRESTStringDictionary variables) { m_pathVariables = std::move(variables); }
    const QVRESTStringDictionary& parameters() const { return m_parameters; }
    void setParameters(QVRESTStringDictionary parameters) { m_parameters = std::move(parameters); }
    const QVRESTStringDictionary& headers() const { return m_headers; }
    void setHeaders(QVRESTStringDictionary headers) { m_headers = std::move(headers); }
    const std::vector<QVRequestBodyPart>& bodyParts() const { return m_bodyParts; }
    void setBodyParts(std::vector<QVRequestBodyPart> parts) { m_bodyParts = std::move(parts); }
    // The first body part's data; none without body parts.
    std::optional<std::string> data() const;

    // Passes the request (a QVRESTRequest) on when its method is one of `methods`; else -2.
    static QVContinuation assertMethod(std::set<unsigned> methods);
    // The request's data (std::string); fails when it has no body.
    static QVContinuation dataFromRequest();

private:
    unsigned m_method;
    QVRESTStringDictionary m_pathVariables;
    QVRESTStringDictionary m_parameters;
    QVRESTStringDictionary m_headers;
    std::vector<QVRequestBodyPart> m_bodyParts;
};

// What a service answers: the body, its headers (none means no headers) and the status.
class QVRESTResponse final {
public:
    QVRESTResponse(std::string data, std::optional<QVRESTStringDictionary> headers, long statusCode);
    static QVRESTResponse initWithData(std::string data, std::optional<QVRESTStringDictionary> headers, long statusCode)
    {
        return QVRESTResponse(std::move(data), std::move(headers), statusCode);
    }

    const std::string& data() const { return m_data; }
    void setData(std::string data) { m_data = std::move(data); }
    const std::optional<QVRESTStringDictionary>& headers() const { return m_headers; }
    void setHeaders(std::optional<QVRESTStringDictionary> headers) { m_headers = std::move(headers); }
    long statusCode() const { return m_statusCode; }
    void setStatusCode(long statusCode) { m_statusCode = statusCode; }

    static QVRESTResponse emptyResponse();
    static QVRESTResponse emptyJSONResponse();
    static QVRESTResponse jsonResponseWithData(std::string data);
    static QVRESTResponse responseWithData(std::string data);

    // Bytes (std::string or platform::foundation::Data) to a response (QVRESTResponse).
    static QVContinuation responseFromData();
    static QVContinuation jsonResponseFromData();
    // A dictionary to a model of M, its JSON dictionary, compact JSON bytes and a JSON response.
    template <typename M>
    static QVContinuation responseFromModelDictionaryOfClass()
    {
        return QVContinuationCompose({ qv_modelFromDictionaryOfClass<M>(), qv_jsonDictionaryFromModel<M>(), qv_dataFromJSONObject(),
            jsonResponseFromData() });
    }

    bool operator==(const QVRESTResponse&) const = default;

private:
    std::string m_data;
    std::optional<QVRESTStringDictionary> m_headers;
    long m_statusCode;
};

using QVRESTRequestHandler = std::function<platform::reactive::Signal<QVRESTResponse>(const QVRESTRequest&)>;

inline constexpr const char* kQVRESTServiceErrorDomain = "QVRESTServiceErrorDomain";
inline constexpr const char* kQVRESTServiceErrorKeyMethod = "method";
inline constexpr const char* kQVRESTServiceErrorKeyPath = "path";
inline constexpr const char* kQVRESTServiceErrorKeyHint = "hint";
inline constexpr const char* kQVRESTServiceErrorKeyNestedError = "nestedError";
enum QVRESTServiceErrorCode : long {
    QVRESTServiceErrorNoRoute = -1,
    QVRESTServiceErrorMethodNotAllowed = -2,
    QVRESTServiceErrorNotFound = -4,
    QVRESTServiceErrorFailed = -5,
};
Error QVRESTServiceErrorCreate(long code, platform::base::ErrorUserInfo userInfo = {});

// One route: an expression over the path (group names removed) and its handler.
class QVRESTDispatchEntry final {
public:
    QVRESTDispatchEntry(platform::foundation::Regex regex, QVNamedCaptureGroupIDs namedCaptureGroupIDs, QVRESTRequestHandler requestHandler);

    const platform::foundation::Regex& regex() const { return m_regex; }
    const QVNamedCaptureGroupIDs& namedCaptureGroupIDs() const { return m_namedCaptureGroupIDs; }
    const QVRESTRequestHandler& requestHandler() const { return m_requestHandler; }
    // Text that every match contains (empty when none can be told): a path without it is
    // passed over without running the expression, which keeps long tables cheap.
    const std::string& requiredText() const { return m_requiredText; }

private:
    platform::foundation::Regex m_regex;
    std::string m_requiredText;
    QVNamedCaptureGroupIDs m_namedCaptureGroupIDs;
    QVRESTRequestHandler m_requestHandler;
};

// The longest run of literal text that every match of the pattern contains; empty when the
// pattern sets flags, alternates at its top, or has none.
std::string qv_requiredTextOfPattern(std::string_view pattern);

// A service's routes in order; the first that matches wins. Patterns are compiled here,
// once; a pattern that does not compile is a programming error.
class QVRESTDispatchTable final {
public:
    using EntryDictionary = std::vector<std::pair<std::string, QVRESTRequestHandler>>;

    explicit QVRESTDispatchTable(const std::vector<EntryDictionary>& entries);
    static QVRESTDispatchEntry dispatchEntryWithDictionary(const EntryDictionary& entryDict);

    const std::vector<QVRESTDispatchEntry>& entries() const { return m_entries; }

private:
    std::vector<QVRESTDispatchEntry> m_entries;
};

class QVRESTService;

// How a service reaches its window.
class QVRESTServiceContextDelegate {
public:
    virtual ~QVRESTServiceContextDelegate() = default;
    virtual std::shared_ptr<QVRESTService> restServiceForName(const std::string& serviceName) = 0;
    virtual std::optional<std::string> authKeyForServiceTokens() = 0;
    virtual bool isGuestKevra() = 0;
    virtual bool isInCoeditModeForCurrentKevra() = 0;
    // Runs the event's handler on the main queue; callable from any thread.
    virtual void handleServiceEvent(std::shared_ptr<const QVRESTServiceEvent> event) = 0;
    virtual std::shared_ptr<QVHTTPRequestUtils> httpRequestUtils() = 0;
    virtual std::shared_ptr<QVKevra> kevra() = 0;
};

// An editor service: a name, routes built once, and its window.
class QVRESTService : public std::enable_shared_from_this<QVRESTService> {
public:
    virtual ~QVRESTService() = default;

    virtual std::string serviceName() const = 0;
    // Built on first use and kept; calls of one window come from one thread.
    const QVRESTDispatchTable& dispatchTable();

    std::shared_ptr<QVRESTServiceContextDelegate> contextDelegate() const { return m_contextDelegate.lock(); }
    void setContextDelegate(const std::shared_ptr<QVRESTServiceContextDelegate>& delegate) { m_contextDelegate = delegate; }

    // Dispatches one call: -1 without a route; every error that leaves carries "method" and
    // "path", and one of another domain becomes -5 with "nestedError".
    static platform::reactive::Signal<QVRESTResponse> restServiceHandleRequest(QVRESTService& service, unsigned method,
        const std::string& path, const QVRESTStringDictionary& parameters, const QVRESTStringDictionary& headers,
        const std::vector<QVRequestBodyPart>& bodyParts);
    // The first matching route's handler, and its numbered and named variables; none (and
    // `variables` untouched) when no route matches. One leading "/" is not part of the path.
    static std::optional<QVRESTRequestHandler> restServiceRequestHandlerForPath(QVRESTService& service, const std::string& path,
        QVRESTStringDictionary* variables);

protected:
    virtual QVRESTDispatchTable makeDispatchTable() = 0;

private:
    std::optional<QVRESTDispatchTable> m_dispatchTable;
    std::weak_ptr<QVRESTServiceContextDelegate> m_contextDelegate;
};

// Dispatches to `dstService` under a path made from `dstPathTemplate`: "$1", "$12" and
// "${name}" take the matched route's variables. A template naming a variable the route
// has not got fails the call with -5.
QVRESTRequestHandler QVRESTServiceForward(std::shared_ptr<QVRESTService> dstService, std::string dstPathTemplate);
// The path `pathTemplate` makes from `variables`; none when it names a variable there is not.
std::optional<std::string> qv_pathFromTemplate(const std::string& pathTemplate, const QVRESTStringDictionary& variables);

// The call sent on to the network with the page's headers, "Content-Type" JSON, the
// service's web origin as "Referer" and the CSRF token. It never fails: a failure answers
// its response and body, or status 0 and an empty body without a response.
platform::reactive::Signal<QVRESTResponse> qv_forwardRESTRequestToServiceURL(QVHTTPRequestUtils& utils, const QVRESTRequest& request,
    const URL& url);
platform::reactive::Signal<QVRESTResponse> qv_forwardRESTRequestToServiceURLWithMethod(QVHTTPRequestUtils& utils,
    const QVRESTRequest& request, const URL& url, unsigned method);
