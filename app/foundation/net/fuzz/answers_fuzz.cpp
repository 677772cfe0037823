#include <app/foundation/net/http_session_manager.h>
#include <app/foundation/net/response_output.h>
#include <app/foundation/net/service_response.h>
#include <app/foundation/net/service_utils.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The content types an answer may name: the ones read as JSON, and some that are not.
constexpr const char* kContentTypes[] = { "application/json", "application/json; charset=utf-8", "text/json", "text/javascript",
    "text/plain", "text/html", "APPLICATION/JSON", "" };

template <typename M>
void mapAnswer(const Json::Value& json)
{
    // As the service clients map an answer: an object to one record, an array to one each.
    if (json.isObject()) {
        (void)M::modelFromJSONDictionary(json);
    } else if (json.isArray()) {
        for (const auto& element : json)
            (void)M::modelFromJSONDictionary(element);
    }
}

} // namespace

// Byte 0 picks the output format, byte 1 the content type; the rest is the body of a
// completed answer, handled as the request layer handles what a peer sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    unsigned format = data[0] % 3;
    platform::net::HTTPResponse response;
    response.statusCode = 200;
    response.url = "https://127.0.0.1/answer";
    const char* type = kContentTypes[data[1] % (sizeof kContentTypes / sizeof *kContentTypes)];
    if (*type)
        response.headerFields.set("Content-Type", type);
    std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
    QVHTTPResponse answer = response;
    auto result = QVHTTPSessionManager::resultForResponseBody(format, answer, std::move(body));
    if (!result) {
        (void)QVServiceUtils::userInfoWithDataResponseError(std::nullopt, answer, result.error());
        return 0;
    }
    if (const auto* json = std::get_if<Json::Value>(&*result)) {
        mapAnswer<QVServiceResponse>(*json);
        mapAnswer<QVServiceErrorResponse>(*json);
    }
    (void)QVServiceUtils::userInfoWithDataResponseError(QVServiceUtils::errorValueOfResult(*result), answer, std::nullopt);
    return 0;
}
