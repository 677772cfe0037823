#include <app/foundation/net/request.h>
#include <app/foundation/values/unique_string.h>

#include <platform/foundation/user_defaults.h>

#include <json/writer.h>

#include <cmath>
#include <cstdio>

using platform::foundation::Data;

namespace {

std::string identity(const void* object)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object) & 0xffffffffu));
    return buffer;
}

std::string firstPart(const std::string& text, std::size_t limit, bool characters)
{
    if (!characters)
        return text.size() > limit ? text.substr(0, limit) + "..." : text;
    // Counts UTF-8 characters, so a multi-byte character is never cut.
    std::size_t count = 0, i = 0;
    while (i < text.size() && count < limit) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        ++count;
    }
    i = std::min(i, text.size());
    return i < text.size() ? text.substr(0, i) + "..." : text;
}

} // namespace

QVRequestInput::QVRequestInput(Handler handler, std::string sourceDescription, std::optional<std::string> contentType)
    : m_handler(std::move(handler))
    , m_sourceDescription(std::move(sourceDescription))
    , m_contentType(std::move(contentType))
{
}

std::shared_ptr<const QVRequestInput> QVRequestInput::inputWithString(const std::string& text)
{
    auto bytes = text;
    return std::make_shared<QVRequestInput>(
        [bytes](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromData(bytes);
            return true;
        },
        "string: " + firstPart(text, 256, true));
}

std::shared_ptr<const QVRequestInput> QVRequestInput::inputWithData(std::string bytes)
{
    auto description = "data: " + firstPart(bytes, 256, false);
    return std::make_shared<QVRequestInput>(
        [bytes = std::move(bytes)](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromData(bytes);
            return true;
        },
        std::move(description));
}

std::shared_ptr<const QVRequestInput> QVRequestInput::inputWithFileAtPath(const std::filesystem::path& path)
{
    return std::make_shared<QVRequestInput>(
        [path](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromFile(path);
            return true;
        },
        "file: " + path.string());
}

std::shared_ptr<const QVRequestInput> QVRequestInput::inputWithStream(std::function<std::size_t(char*, std::size_t)> reader,
    std::string streamDescription, std::optional<std::uint64_t> length)
{
    return std::make_shared<QVRequestInput>(
        [reader = std::move(reader), length](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromStream(reader, length);
            return true;
        },
        "inputStream: " + streamDescription);
}

std::shared_ptr<const QVRequestInput> QVRequestInput::inputWithJSON(const Json::Value& object, Error* error)
{
    if (!qv_isValidJSONObject(object)) {
        if (error)
            *error = Error(kQVServiceErrorDomain, -4, { { platform::base::kLocalizedFailureReasonKey, std::string("The body cannot be written as JSON.") } });
        return nullptr;
    }
    auto bytes = qv_compactJSONString(object);
    auto description = "data: " + firstPart(bytes, 256, false);
    return std::make_shared<QVRequestInput>(
        [bytes = std::move(bytes)](platform::net::URLRequest& request, Error*) {
            request.body = platform::net::RequestBody::fromData(bytes);
            return true;
        },
        std::move(description), std::string("application/json"));
}

bool QVRequestInput::attachToURLRequest(platform::net::URLRequest& request, Error* error) const
{
    return m_handler && m_handler(request, error);
}

std::string QVRequestInput::description() const
{
    return "<QVRequestInput: " + identity(this) + "> " + m_sourceDescription;
}

QVResponseOutput::QVResponseOutput(std::filesystem::path filePath, unsigned type, unsigned format)
    : m_filePath(std::move(filePath))
    , m_type(type)
    , m_format(format)
{
}

std::shared_ptr<const QVResponseOutput> QVResponseOutput::outputWithFilePathTypeFormat(std::filesystem::path filePath,
    unsigned type, unsigned format)
{
    return std::make_shared<QVResponseOutput>(std::move(filePath), type, format);
}

std::shared_ptr<const QVResponseOutput> QVResponseOutput::outputToFileAtPath(std::filesystem::path filePath)
{
    return outputWithFilePathTypeFormat(std::move(filePath), File, Data);
}

std::shared_ptr<const QVResponseOutput> QVResponseOutput::outputToTemporaryFile()
{
    return outputWithFilePathTypeFormat(std::filesystem::temp_directory_path() / QVUniqueString::uniqueString(), File, Data);
}

std::shared_ptr<const QVResponseOutput> QVResponseOutput::outputToMemoryWithFormat(unsigned format)
{
    return outputWithFilePathTypeFormat({}, Memory, format);
}

std::string QVResponseOutput::description() const
{
    const char* type = m_type == Memory ? "memory" : m_type == File ? "file" : m_type == TemporaryFile ? "temp file" : "unknown";
    const char* format = m_format == Data ? "data" : m_format == String ? "string" : m_format == JSON ? "json" : "unknown";
    return "<QVResponseOutput: " + identity(this) + "> to: " + type + ", format: " + format;
}

const std::map<unsigned, std::string>& QVRequest::methodMap()
{
    static const std::map<unsigned, std::string> map { { QVRequestMethodGET, "GET" }, { QVRequestMethodPOST, "POST" },
        { QVRequestMethodPUT, "PUT" }, { QVRequestMethodDELETE, "DELETE" }, { QVRequestMethodHEAD, "HEAD" },
        { QVRequestMethodOPTIONS, "OPTIONS" } };
    return map;
}

std::optional<URL> QVRequest::urlByChangingSchemeOfURLToSecure(const URL& url, bool secure)
{
    const std::string& text = url.absoluteString();
    auto colon = text.find(':');
    if (colon == std::string::npos)
        return url;
    auto changed = URL::parse((secure ? "https" : "http") + text.substr(colon));
    if (!changed)
        return std::nullopt;
    return *changed;
}

std::optional<URL> QVRequest::completeURL() const
{
    if (!baseURL)
        return std::nullopt;
    URL url = *baseURL;
    if (endpoint) {
        auto resolved = URL::parse(*endpoint, *baseURL);
        if (!resolved)
            return std::nullopt;
        url = *resolved;
    }
    if (sslPolicy == QVRequestSSLPolicyForceHTTPS || sslPolicy == QVRequestSSLPolicyForceHTTP)
        return urlByChangingSchemeOfURLToSecure(url, sslPolicy == QVRequestSSLPolicyForceHTTPS);
    return url;
}

std::shared_ptr<QVRequest> QVRequest::requestWithToken(const QVServiceTokenProtocol& token)
{
    auto request = create();
    request->baseURL = token.url();
    request->method = token.method();
    request->headers = { { "Authorization", token.header() } };
    request->sendsCSRFToken = true;
    request->sslPolicy = QVRequestSSLPolicyKeep;
    return request;
}

const URL& kQVServiceBaseURL()
{
    static const URL url = [] {
        auto text = platform::foundation::UserDefaults::standard()->stringForKey(kQVServiceBaseURLKey);
        auto parsed = URL::parse(text.value_or(kQVServiceBaseURLDefault));
        return parsed ? *parsed : *URL::parse(kQVServiceBaseURLDefault);
    }();
    return url;
}

namespace {
std::shared_ptr<QVRequest> serviceRequest(const std::string& endpoint)
{
    auto request = QVRequest::create();
    request->baseURL = kQVServiceBaseURL();
    request->endpoint = endpoint;
    return request;
}
} // namespace

std::shared_ptr<QVRequest> QVRequest::requestGetJSONFromKevraEndpoint(const std::string& endpoint)
{
    auto request = serviceRequest(endpoint);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return request;
}

std::shared_ptr<QVRequest> QVRequest::requestPostToKevraEndpointWithJSON(const std::string& endpoint, const Json::Value& object,
    Error* error)
{
    Error failure;
    auto input = QVRequestInput::inputWithJSON(object, &failure);
    if (!input) {
        if (error)
            *error = failure;
        return nullptr;
    }
    auto request = serviceRequest(endpoint);
    request->method = QVRequestMethodPOST;
    request->input = std::move(input);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    request->sendsCSRFToken = true;
    std::string base = kQVServiceBaseURL().absoluteString();
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    request->headers = { { "Referer", base + "/" } };
    return request;
}

std::shared_ptr<QVRequest> QVRequest::requestToKevraEndpoint(const std::string& endpoint)
{
    auto request = serviceRequest(endpoint);
    request->headers = { { "Accept", "application/json" }, { "Content-Type", "application/json" } };
    request->sendsCSRFToken = true;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    return request;
}

std::shared_ptr<QVRequest> QVRequest::requestPOSTToKevraEndpoint(const std::string& endpoint)
{
    auto request = requestToKevraEndpoint(endpoint);
    request->method = QVRequestMethodPOST;
    return request;
}

std::shared_ptr<QVRequest> QVRequest::requestPUTToKevraEndpoint(const std::string& endpoint)
{
    auto request = requestToKevraEndpoint(endpoint);
    request->method = QVRequestMethodPUT;
    return request;
}

std::shared_ptr<QVRequest> QVRequest::requestDELETEToKevraEndpoint(const std::string& endpoint)
{
    auto request = requestToKevraEndpoint(endpoint);
    request->method = QVRequestMethodDELETE;
    return request;
}

std::shared_ptr<QVRequest> QVRequest::requestGETToKevraEndpoint(const std::string& endpoint)
{
    auto request = serviceRequest(endpoint);
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    request->tag = QVUniqueString::uniqueString();
    return request;
}
