/*
 * Posts log data to one of two collectors and reports the outcome through a completion. Each
 * service prepares its own request and its own test for a good answer, then passes both to the
 * shared send(). That function fills in headers and body, attaches the handlers and enqueues the
 * request. Errors are shaped so that the upload side can find the HTTP status of a refusal.
 */
#include <app/foundation/services/logger_service.h>

#include <app/foundation/net/service_utils.h>
#include <app/foundation/services/corrupted_file_error.h>
#include <app/foundation/services/service_token.h>

#include <platform/base/assert.h>

namespace {

using Success = std::function<bool(const Json::Value&)>;

std::string bodyOf(std::istream& stream, std::uint64_t length)
{
    std::string bytes(length, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(length));
    // A stream that ends early yields only the bytes read: asking for 100 when 60 are left returns
    // 60, without zero padding.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

// The stream is read to the end of the body before this returns, so the request does not depend on
// its lifetime. Without a completion no handlers are attached and the outcome is dropped.
void send(const std::shared_ptr<QVNetworkSessionProtocol>& session, std::shared_ptr<QVRequest> request, std::istream& stream,
    std::uint64_t contentLength, Success succeeded, QVLogUploadCompletion completion)
{
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    request->headers["Content-Length"] = std::to_string(contentLength);
    // Lines of a file, not a form: the collector must not parse them as form fields.
    request->headers["Content-Type"] = "application/octet-stream";
    // Log files are small; a body of known bytes keeps the declared length true.
    request->input = QVRequestInput::inputWithData(bodyOf(stream, contentLength));
    if (completion) {
        request->onSuccess = [completion, succeeded](const QVHTTPResponse&, const QVRequestResult& result) {
            const auto* json = std::get_if<Json::Value>(&result);
            if (json && json->isObject() && succeeded(*json)) {
                completion(true, std::nullopt);
                return;
            }
            completion(false, Error(kQVServiceErrorDomain, -1, { { kQVServiceErrorUserInfoResponseKey, QVServiceUtils::errorValueOfResult(result) } }));
        };
        request->onError = [completion](const QVHTTPResponse&, const Error& error) {
            auto cause = std::make_shared<const Error>(error);
            // The cause is stored twice: under the platform's usual key, and under the one where
            // qv_isCorruptedFileError and qv_isFileSerializationError look for a nested error and
            // its status.
            completion(false, Error(kQVServiceErrorDomain, -3, { { platform::base::kUnderlyingErrorKey, cause }, { kQVLogUploadErrorKey, cause } }));
        };
    }
    Error error;
    // A request that could not be enqueued is reported at once, on the caller's stack.
    if (!session->enqueueRequest(request, &error) && completion)
        completion(false, error);
}

} // namespace

std::shared_ptr<QVLoggerService> QVLoggerService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVLoggerService>(new QVLoggerService(std::move(networkSession)));
}

void QVLoggerService::sendLogsFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength,
    std::shared_ptr<const QVServiceToken> token, QVLogUploadCompletion completion)
{
    KEVRA_ASSERT(stream && token, "stream && token");
    // asBool() throws on strings, arrays and objects, hence the check before it. A number such as
    // 1 passes as true; a missing "success" reads as null, which converts to false.
    send(m_networkSession, QVRequest::requestWithToken(*token), *stream, contentLength,
        [](const Json::Value& answer) { return answer["success"].isConvertibleTo(Json::booleanValue) && answer["success"].asBool(); },
        std::move(completion));
}

std::shared_ptr<QVGlassboxService> QVGlassboxService::create(std::shared_ptr<QVNetworkSessionProtocol> networkSession, URL loggingEndpoint)
{
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    return std::shared_ptr<QVGlassboxService>(new QVGlassboxService(std::move(networkSession), std::move(loggingEndpoint)));
}

// The token is ignored and may be null, unlike in QVLoggerService, which builds its request from
// it.
void QVGlassboxService::sendLogsFromStream(std::shared_ptr<std::istream> stream, std::uint64_t contentLength,
    std::shared_ptr<const QVServiceToken>, QVLogUploadCompletion completion)
{
    KEVRA_ASSERT(stream, "stream");
    auto request = QVRequest::create();
    request->baseURL = m_loggingEndpoint;
    request->endpoint = "/log/json";
    request->method = QVRequestMethodPOST;
    send(m_networkSession, request, *stream, contentLength,
        [](const Json::Value& answer) { return answer["msg"].isString() && answer["msg"].asString() == "OK"; }, std::move(completion));
}
