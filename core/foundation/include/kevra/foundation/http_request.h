#pragma once

#include <kevra/foundation/http_response.h>
#include <kevra/foundation/path.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra {

class Stream;

using HTTPHeaders = std::unordered_map<std::string, std::string>;
using HTTPParameters = std::unordered_map<std::string, std::string>;

// An HTTP request as the viewer core describes it; the host transfers it and calls
// `callback` once with the answer or the failure.
class HTTPRequest {
public:
    enum Method : int32_t { GET = 0, POST = 1 };
    using Callback = std::function<void(const HTTPResponse&)>;
    using UIntCallback = std::function<void(uint32_t)>;

    // The multipart boundary of every form body.
    static const std::string BOUNDARY;

    HTTPRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters,
        const Path& filePath, Callback callback, UIntCallback uintCallback);
    HTTPRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters,
        const Path& filePath, Callback callback);
    HTTPRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters, Callback callback);
    HTTPRequest(const std::string& url, Method method, Callback callback);

    void SetUrl(const std::string& value) { url = value; }
    void SetFilePath(const Path& value) { filePath = value; }
    void SetMethod(Method value) { method = value; }
    void SetHeaders(const HTTPHeaders& value) { headers = value; }
    void SetParameters(const HTTPParameters& value) { parameters = value; }
    void SetPostBody(const std::string& value) { postBody = value; }
    void SetWithCredentials(bool value) { withCredentials = value; }
    // Makes the body a multipart form of the parameters and one file part "file" holding
    // `data`; adds the multipart Content-Type unless the request has one.
    void SetPostData(const std::vector<char>& data, const std::string& fileName);

    std::string url;
    // When its text is not empty, the body is written to this file instead.
    Path filePath;
    Method method;
    HTTPHeaders headers;
    HTTPParameters parameters;
    std::string postBody;
    Callback callback;
    UIntCallback uintCallback;
    bool withCredentials = false;
};

std::string to_string(HTTPRequest::Method method);

// Url, file path, method, headers, parameters and body; callbacks are not stored.
bool WriteHTTPRequest(const HTTPRequest& request, Stream& stream);
// Fills an existing request; false, with the maps left empty, for a count the stream cannot hold.
bool ReadHTTPRequest(HTTPRequest& request, Stream& stream);

} // namespace kevra
