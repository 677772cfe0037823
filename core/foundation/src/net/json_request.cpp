/*
 * Puts a JSON layer over HTTPRequest: the caller's JSON callback is wrapped in a plain response
 * callback that checks, parses and then forwards the answer. The constructors differ only in which
 * request fields they pass on, and one of them also sends a JSON body.
 */
#include <kevra/foundation/json_request.h>

#include <kevra/foundation/log.h>

#include <platform/foundation/json_text.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>
#include <json/writer.h>

namespace kevra {

namespace {
// The returned closure owns the function and calls it once per response on each path. Failures
// pass a null value with false, so the receiver must test the flag before using the value.
HTTPRequest::Callback Parsing(JSONRequest::JSONCallback function)
{
    return [function = std::move(function)](const HTTPResponse& response) {
        // Only 200 counts as success; another 2xx code such as 204 is reported as a failure too.
        if (response.code != 200) {
            LogWarn("JSONRequest failed, HTTP error: %i", response.code);
            function(Json::Value(), false);
            return;
        }
        if (response.data.empty()) {
            LogWarn("JSONRequest contained no data");
            function(Json::Value(), false);
            return;
        }
        // The lenient reader, comments allowed, as the service's answers have always been read.
        Json::Value value;
        const char* begin = reinterpret_cast<const char*>(response.data.data());
        if (!::platform::foundation::readJSONText(std::string_view(begin, response.data.size()), value)) {
            LogWarn("JSONRequest parser failed");
            function(Json::Value(), false);
            return;
        }
        function(std::move(value), true);
    };
}

// FastWriter puts the whole document on one line and ends it with a newline.
std::string CompactJSON(const Json::Value& body)
{
    Json::FastWriter writer;
    return writer.write(body);
}
} // namespace

JSONRequest::JSONRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters,
    const Path& filePath, JSONCallback function)
    : HTTPRequest(url, method, headers, parameters, filePath, Parsing(std::move(function)))
{
}

JSONRequest::JSONRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters, JSONCallback function)
    : HTTPRequest(url, method, headers, parameters, Parsing(std::move(function)))
{
}

JSONRequest::JSONRequest(const std::string& url, Method method, JSONCallback function)
    : HTTPRequest(url, method, Parsing(std::move(function)))
{
}

JSONRequest::JSONRequest(const std::string& url, Method method, const HTTPHeaders& headers, const Json::Value& body, JSONCallback function)
    : HTTPRequest(url, method, headers, {}, Parsing(std::move(function)))
{
    // Set after the base constructor has run, with empty parameters. No Content-Type is added
    // here, so the caller's headers have to carry it.
    postBody = CompactJSON(body);
}

} // namespace kevra

#pragma GCC diagnostic pop
