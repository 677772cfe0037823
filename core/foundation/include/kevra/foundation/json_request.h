#pragma once

#include <kevra/foundation/http_request.h>

#include <json/value.h>

#include <functional>

namespace kevra {

// A request whose answer arrives parsed: the function gets the JSON value and true, or a
// null value and false when the request failed, the body was empty or did not parse.
class JSONRequest final : public HTTPRequest {
public:
    using JSONCallback = std::function<void(Json::Value, bool)>;

    JSONRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters,
        const Path& filePath, JSONCallback function);
    JSONRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters, JSONCallback function);
    JSONRequest(const std::string& url, Method method, JSONCallback function);
    // The body is `body` as compact JSON followed by a line feed.
    JSONRequest(const std::string& url, Method method, const HTTPHeaders& headers, const Json::Value& body, JSONCallback function);
};

} // namespace kevra
