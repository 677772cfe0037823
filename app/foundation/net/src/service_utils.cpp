/*
 * Runs network requests as signals and shapes their outcome for the service layer.
 * performExchange() tags a request, sends it through the session and emits the response with its
 * result; performRequest() is the same with the response dropped. Failures are rebuilt in the
 * service's error domain with a mapped code, keeping the original as the underlying error. The
 * remaining helpers read JSON out of a finished answer or convert results into values that an
 * error can carry.
 */
#include <app/foundation/net/service_utils.h>
#include <app/foundation/values/unique_string.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/dispatch/queue.h>

using platform::reactive::Signal;

// Parts that are absent get no key at all, so a reader can test for the key rather than for an
// empty value. The error is copied into a shared pointer, independent of the caller's.
platform::base::ErrorUserInfo QVServiceUtils::userInfoWithDataResponseError(const std::optional<platform::base::ErrorValue>& data,
    const QVHTTPResponse& response, const std::optional<Error>& error)
{
    platform::base::ErrorUserInfo userInfo;
    if (data)
        userInfo[kQVServiceErrorUserInfoDataKey] = *data;
    if (response)
        userInfo[kQVServiceErrorUserInfoResponseKey] = std::any(*response);
    if (error)
        userInfo[platform::base::kUnderlyingErrorKey] = std::make_shared<const Error>(*error);
    return userInfo;
}

// Text, bytes and paths all come out as strings, and JSON is wrapped in std::any. Any other
// alternative becomes the empty monostate value.
platform::base::ErrorValue QVServiceUtils::errorValueOfResult(const QVRequestResult& result)
{
    if (const auto* text = std::get_if<std::string>(&result))
        return *text;
    if (const auto* bytes = std::get_if<platform::foundation::Data>(&result))
        return std::string(bytes->begin(), bytes->end());
    if (const auto* path = std::get_if<std::filesystem::path>(&result))
        return path->string();
    if (const auto* json = std::get_if<Json::Value>(&result))
        return std::any(*json);
    return std::monostate {};
}

// Reads an answer fetched as bytes with the session manager's own JSON rules. A result that does
// not hold bytes is read as an empty body. With broken JSON the cause keeps code 3840 and the
// returned error has -1, which the mapper's table turns into message 2.
Expected<QVRequestResult> QVServiceUtils::jsonOfAnswer(const QVHTTPResponse& response, const QVRequestResult& bytes)
{
    const auto* data = std::get_if<platform::foundation::Data>(&bytes);
    std::string body = data ? std::string(reinterpret_cast<const char*>(data->data()), data->size()) : std::string();
    auto result = QVHTTPSessionManager::resultForResponseBody(QVResponseOutput::JSON, response, std::move(body));
    if (result)
        return result;
    // The error a request fails with when the session reads its JSON: the cause with the
    // response, its code mapped to the service's.
    auto userInfo = result.error().userInfo();
    if (response)
        userInfo[kQVRequestErrorResponseKey] = std::any(*response);
    const Error cause(result.error().domain(), result.error().code(), std::move(userInfo));
    return Error(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(cause.code()),
        userInfoWithDataResponseError(std::nullopt, response, cause));
}

// The view points into the given result and copies nothing, so it must not outlive those bytes.
// Nothing comes back for an empty body or a content type that is not read as JSON.
std::optional<std::string_view> QVServiceUtils::jsonTextOfAnswer(const QVHTTPResponse& response, const QVRequestResult& bytes)
{
    const auto* data = std::get_if<platform::foundation::Data>(&bytes);
    if (!data || data->empty() || !QVHTTPSessionManager::readsJSONOfContentType(response ? response->mimeType() : std::nullopt))
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data->data()), data->size());
}

std::size_t QVServiceUtils::queryLength(const platform::foundation::PropertyDictionary& parameters)
{
    return qv_queryFromParameterDictionary(parameters).size();
}

std::string QVServiceUtils::taggedRequestTag()
{
    return QVUniqueString::uniqueString();
}

Signal<QVServiceExchange> QVServiceUtils::performExchange(std::shared_ptr<QVRequest> request,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    KEVRA_ASSERT(request, "aRequest");
    KEVRA_ASSERT(networkSession, "aNetworkSession");
    // The tag is written into the caller's own request object, replacing any earlier one.
    request->tag = QVUniqueString::uniqueString();
    // The REST clients' signals keep their session alive: the handler holds it.
    return performTaggedRequest<QVServiceExchange>(
        request, networkSession,
        [](const platform::reactive::SubscriberPtr<QVServiceExchange>& subscriber, const QVHTTPResponse& response,
            const QVRequestResult& result) {
            subscriber->sendNext({ response, result });
            subscriber->sendCompleted();
        },
        [networkSession](const platform::reactive::SubscriberPtr<QVServiceExchange>& subscriber, const QVHTTPResponse& response,
            const Error& error) {
            (void)networkSession;
            // The body the server sent with a failure is passed on when the session's error holds
            // one.
            std::optional<platform::base::ErrorValue> data;
            if (const auto* body = error.value(kQVRequestErrorResponseDataKey))
                data = *body;
            subscriber->sendError(Error(kQVServiceErrorDomain, QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(error.code()),
                userInfoWithDataResponseError(data, response, error)));
        });
}

Signal<QVRequestResult> QVServiceUtils::performRequest(std::shared_ptr<QVRequest> request,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession)
{
    // Only values are mapped, so an error reaches the subscriber as performExchange() built it.
    return performExchange(std::move(request), std::move(networkSession)).map([](const QVServiceExchange& exchange) {
        return exchange.result;
    });
}
