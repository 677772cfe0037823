#pragma once

#include <app/foundation/net/request_input.h>
#include <app/foundation/net/response_output.h>

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>
#include <platform/net/http_types.h>

#include <json/value.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

using platform::foundation::URL;

inline constexpr const char* kQVServiceErrorDomain = "QVServiceErrorDomain";
// What a failed exchange adds to its error's user info: the response and the answer's body.
inline constexpr const char* kQVRequestErrorResponseKey = "qv_response";
inline constexpr const char* kQVRequestErrorResponseDataKey = "qv_responseData";
// The settings key of the product's web service base URL.
inline constexpr const char* kQVServiceBaseURLKey = "serviceBaseURL";
inline constexpr const char* kQVServiceBaseURLDefault = "https://kevra.com";

enum QVRequestMethod : unsigned { QVRequestMethodGET = 0, QVRequestMethodPOST, QVRequestMethodPUT, QVRequestMethodDELETE,
    QVRequestMethodHEAD, QVRequestMethodOPTIONS };
enum QVRequestSSLPolicy : unsigned { QVRequestSSLPolicyKeep = 0, QVRequestSSLPolicyForceHTTPS = 1, QVRequestSSLPolicyForceHTTP = 2 };

using QVHTTPResponse = std::optional<platform::net::HTTPResponse>;
// What a successful exchange yields, by output: bytes, text (none when not UTF-8), parsed
// JSON (none for an empty body), or the path of the written file.
using QVRequestResult = std::variant<std::monostate, platform::foundation::Data, std::string, Json::Value, std::filesystem::path>;

// A service token as a request reads it.
class QVServiceTokenProtocol {
public:
    virtual ~QVServiceTokenProtocol() = default;
    virtual std::optional<URL> url() const = 0;
    virtual unsigned method() const = 0;
    virtual std::string header() const = 0;
};

// One exchange with a server: where, how, what becomes of the answer, and who hears of it.
// A plain mutable record, shared between its caller and the session that runs it; nothing in
// it is checked before it is sent. It completes exactly once, through onError or onSuccess.
struct QVRequest final {
    std::optional<URL> baseURL;
    std::optional<std::string> endpoint;
    unsigned method = QVRequestMethodGET;
    std::map<std::string, std::string> headers;
    std::optional<platform::foundation::PropertyDictionary> parameters;
    unsigned sslPolicy = QVRequestSSLPolicyForceHTTPS;
    // Higher runs first among requests waiting for a connection; 0 is the default, and a
    // background transfer may go below it.
    int priority = 0;
    std::optional<std::string> tag;
    bool sendsCSRFToken = false;
    bool attachCookies = true;
    std::shared_ptr<const QVRequestInput> input;
    std::shared_ptr<const QVResponseOutput> output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::String);
    std::function<void(const QVHTTPResponse&, const Error&)> onError;
    std::function<void(const QVHTTPResponse&, const QVRequestResult&)> onSuccess;
    std::function<void(const platform::net::Progress&)> onUploadProgress;
    std::function<void(const platform::net::Progress&)> onDownloadProgress;

    static std::shared_ptr<QVRequest> create() { return std::make_shared<QVRequest>(); }

    // The endpoint resolved against the base URL, with the scheme the SSL policy asks for.
    std::optional<URL> completeURL() const;
    static std::optional<URL> urlByChangingSchemeOfURLToSecure(const URL& url, bool secure);
    static const std::map<unsigned, std::string>& methodMap();

    // The token's URL with its own scheme, its method, only its "Authorization" header, and the CSRF token.
    static std::shared_ptr<QVRequest> requestWithToken(const QVServiceTokenProtocol& token);

    // Requests to the product's web service at `kQVServiceBaseURL()`.
    static std::shared_ptr<QVRequest> requestGetJSONFromKevraEndpoint(const std::string& endpoint);
    // None, with `error` set, when the object cannot be written as JSON.
    static std::shared_ptr<QVRequest> requestPostToKevraEndpointWithJSON(const std::string& endpoint, const Json::Value& object,
        Error* error);
    static std::shared_ptr<QVRequest> requestToKevraEndpoint(const std::string& endpoint);
    static std::shared_ptr<QVRequest> requestPOSTToKevraEndpoint(const std::string& endpoint);
    static std::shared_ptr<QVRequest> requestPUTToKevraEndpoint(const std::string& endpoint);
    static std::shared_ptr<QVRequest> requestDELETEToKevraEndpoint(const std::string& endpoint);
    static std::shared_ptr<QVRequest> requestGETToKevraEndpoint(const std::string& endpoint);
};

// The base URL of the product's web service: the "serviceBaseURL" setting (KEVRA_SERVICE_BASE_URL).
const URL& kQVServiceBaseURL();
