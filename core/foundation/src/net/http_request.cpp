/*
 * Builds HTTP requests and responses as plain values, encodes form uploads and moves requests
 * through a Stream. The shorter request constructors delegate to the one that takes every field.
 * SetPostData turns the current parameters plus one file into a multipart body, so the parameters
 * must be filled in before it runs. WriteHTTPRequest and ReadHTTPRequest mirror each other and
 * must keep the same field order; the callbacks are not part of the stored form.
 */
#include <kevra/foundation/http_request.h>

#include <kevra/foundation/stream.h>

#include <utility>

namespace kevra {

const std::string HTTPRequest::BOUNDARY = "0xGvHuHoPsPjDpR";

// Copies the bytes, so the caller's buffer may go once this returns; a null pointer or a zero size
// leaves data empty.
HTTPResponse::HTTPResponse(HTTPResponseCode code, const void* bytes, std::size_t size) : code(code)
{
    if (bytes && size > 0) {
        const auto* begin = static_cast<const unsigned char*>(bytes);
        data.assign(begin, begin + size);
    }
}

HTTPResponse::HTTPResponse(HTTPResponseCode code, const std::string& filePath) : filePath(filePath), code(code) {}

HTTPRequest::HTTPRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters,
    const Path& filePath, Callback callback, UIntCallback uintCallback)
    : url(url)
    , filePath(filePath)
    , method(method)
    , headers(headers)
    , parameters(parameters)
    , callback(std::move(callback))
    , uintCallback(std::move(uintCallback))
{
}

HTTPRequest::HTTPRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters,
    const Path& filePath, Callback callback)
    : HTTPRequest(url, method, headers, parameters, filePath, std::move(callback), nullptr)
{
}

HTTPRequest::HTTPRequest(const std::string& url, Method method, const HTTPHeaders& headers, const HTTPParameters& parameters, Callback callback)
    : HTTPRequest(url, method, headers, parameters, Path(DEFAULT), std::move(callback), nullptr)
{
}

HTTPRequest::HTTPRequest(const std::string& url, Method method, Callback callback)
    : HTTPRequest(url, method, {}, {}, Path(DEFAULT), std::move(callback), nullptr)
{
}

namespace {
// A quoted-string in a part header: the quote and line breaks would end it early and let
// a name forge headers or parts, so they are percent-escaped as browsers do.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + "\"";
}
} // namespace

void HTTPRequest::SetPostData(const std::vector<char>& data, const std::string& fileName)
{
    static const std::string CRLF = "\r\n";
    std::string body;
    // Each parameter becomes a part of its own. Only the name is escaped, since it sits inside a
    // quoted header field; the value follows the empty line as it is.
    for (const auto& [name, value] : parameters) {
        body += "--" + BOUNDARY + CRLF;
        body += "Content-Disposition: form-data; name=" + Quoted(name) + CRLF + CRLF;
        body += value + CRLF;
    }
    body += "--" + BOUNDARY + CRLF;
    body += "Content-Disposition: form-data; name=" + Quoted("file") + "; filename=" + Quoted(fileName) + CRLF;
    body += "Content-Type: application/octet-stream" + CRLF + CRLF;
    body.append(data.begin(), data.end());
    // The two extra dashes after the last boundary tell the receiver that no further part follows.
    body += CRLF + "--" + BOUNDARY + "--" + CRLF;
    postBody = std::move(body);
    // A Content-Type already present is kept. Otherwise the header has to name the same boundary
    // as the body, or the receiver cannot split the parts.
    if (!headers.count("Content-Type"))
        headers["Content-Type"] = "multipart/form-data; boundary=" + BOUNDARY;
}

std::string to_string(HTTPRequest::Method method)
{
    switch (method) {
    case HTTPRequest::GET: return "GET";
    case HTTPRequest::POST: return "POST";
    }
    // Reached only for a value that matches neither method, for instance one cast from a stored
    // integer.
    return {};
}

namespace {
void WriteMap(Stream& stream, const std::unordered_map<std::string, std::string>& map)
{
    stream.WriteInt(static_cast<int32_t>(map.size()));
    for (const auto& [name, value] : map) {
        stream.WriteString(name);
        stream.WriteString(value);
    }
}

bool ReadMap(Stream& stream, std::unordered_map<std::string, std::string>& map)
{
    map.clear();
    int32_t count = 0;
    // A missing, zero or negative count reads as an empty map and not as an error.
    if (stream.ReadInt(count) != 4 || count <= 0)
        return true;
    // Each pair takes at least two 4-byte lengths.
    int64_t remaining = stream.Remaining();
    // Rejects a corrupt count before the loop runs: with 40 bytes left at most 5 pairs fit, so a
    // count of 6 fails. A negative Remaining skips this test.
    if (remaining >= 0 && count > remaining / 8)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        std::string name, value;
        stream.ReadString(name);
        stream.ReadString(value);
        map[name] = value;
    }
    return true;
}
} // namespace

bool WriteHTTPRequest(const HTTPRequest& request, Stream& stream)
{
    stream.WriteString(request.url);
    WriteFilePath(stream, request.filePath);
    stream.WriteInt(static_cast<int32_t>(request.method));
    WriteMap(stream, request.headers);
    WriteMap(stream, request.parameters);
    stream.WriteString(request.postBody);
    return true;
}

bool ReadHTTPRequest(HTTPRequest& request, Stream& stream)
{
    stream.ReadString(request.url);
    request.filePath = ReadFilePath(stream);
    int32_t method = request.method;
    stream.ReadInt(method);
    request.method = static_cast<HTTPRequest::Method>(method);
    // On failure both maps are emptied so that no half-read set stays behind, but url, filePath
    // and method have already been overwritten and postBody is left as it was.
    if (!ReadMap(stream, request.headers) || !ReadMap(stream, request.parameters)) {
        request.headers.clear();
        request.parameters.clear();
        return false;
    }
    stream.ReadString(request.postBody);
    return true;
}

} // namespace kevra
