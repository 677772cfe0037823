/*
 * Sends page requests through the network session, and takes apart multipart forms and byte ranges
 * without touching the network. performHTTPRequest turns the callbacks of a request into a signal
 * that carries one answer or an error. The multipart functions split a form body into named parts;
 * the range functions cut a piece out of data already in memory and wrap it in an HTTP answer.
 * Input that cannot be understood gives an empty optional or, for a range, the whole data.
 */
#include <app/foundation/net/http_request_utils.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <platform/base/assert.h>
#include <platform/foundation/files.h>
#include <platform/foundation/regex.h>
#include <platform/net/url_error.h>
#include <platform/reactive/subject.h>

#include <algorithm>

using platform::reactive::Signal;

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Accepts one range with a start, such as "bytes=0-499" or "bytes=500-". A suffix range such as
// "bytes=-500" or a list of ranges does not match, and the caller then gets no range.
const platform::foundation::Regex& rangeRegex()
{
    static const platform::foundation::Regex regex = *platform::foundation::Regex::compile(R"(^\s*bytes\s*=\s*(\d+)\s*-\s*(\d+)?\s*$)");
    return regex;
}

std::optional<std::int64_t> signedNumber(const std::string& digits)
{
    // Digits beyond a signed 64-bit number overflow to a negative value, which gives no range.
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Tested before the multiplication, since signed overflow is undefined. After
        // 922337203685477580 a digit 7 still fits and gives INT64_MAX, while an 8 lowers the bound
        // to 922337203685477579 and gives nothing.
        if (value > (INT64_MAX - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::shared_ptr<QVHTTPRequestUtils> QVHTTPRequestUtils::create(std::shared_ptr<QVNetworkSession> networkSession)
{
    return std::shared_ptr<QVHTTPRequestUtils>(new QVHTTPRequestUtils(std::move(networkSession)));
}

// Both providers are called once, during this call and on its thread, headers first. File parts
// are read here as well, so a large file holds up the caller.
Signal<QVHTTPAnswer> QVHTTPRequestUtils::performHTTPRequest(unsigned method, const URL& url,
    const std::optional<platform::foundation::PropertyDictionary>& parameters,
    const std::function<std::map<std::string, std::string>()>& headersProvider,
    const std::function<std::vector<QVRequestBodyPart>()>& bodyProvider, bool sendsCSRFToken)
{
    KEVRA_ASSERT(headersProvider, "headersProvider");
    KEVRA_ASSERT(bodyProvider, "bodyProvider");
    KEVRA_ASSERT(m_networkSession, "self.networkSession");
    // Without the query: page requests carry keys and tokens there.
    LeveledLog::shared()->log(true, QVLogFlagVerbose, QVLogFlagVerbose, "HTTP request: " + qv_loggableURL(url.absoluteString()));

    auto request = QVRequest::create();
    request->baseURL = url;
    request->method = method;
    request->parameters = parameters;
    request->sslPolicy = QVRequestSSLPolicyKeep;
    request->output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::Data);
    request->sendsCSRFToken = sendsCSRFToken;
    request->headers = headersProvider();

    // The body is every part in order; a file part contributes the file's content.
    auto parts = bodyProvider();
    if (!parts.empty()) {
        std::string body;
        for (const auto& part : parts) {
            if (part.type() == QVRequestBodyPart::File) {
                // For a file part data() holds the path. An unreadable file ends the call before
                // anything is enqueued.
                auto content = platform::foundation::readFile(std::filesystem::path(part.data()));
                if (!content)
                    return Signal<QVHTTPAnswer>::error(content.error());
                body.append(content->begin(), content->end());
            } else {
                body += part.data();
            }
        }
        request->input = QVRequestInput::inputWithData(std::move(body));
    }

    // Replays what it was sent, so an answer that comes before the subscriber is not lost.
    auto subject = platform::reactive::ReplaySubject<QVHTTPAnswer>::create();
    request->onSuccess = [subject](const QVHTTPResponse& response, const QVRequestResult& result) {
        std::string bytes;
        if (const auto* data = std::get_if<platform::foundation::Data>(&result))
            bytes.assign(data->begin(), data->end());
        subject->sendNext({ response, std::move(bytes) });
        subject->sendCompleted();
    };
    std::string answeredURL = url.absoluteString();
    request->onError = [subject, answeredURL](const QVHTTPResponse&, const Error& error) {
        // The page always gets an HTTP answer when the network is away.
        if (error.code() == platform::net::URLErrorNotConnectedToInternet || error.code() == platform::net::URLErrorTimedOut) {
            platform::net::HTTPResponse timedOut;
            timedOut.statusCode = 408;
            timedOut.url = answeredURL;
            subject->sendNext({ timedOut, std::string() });
            subject->sendCompleted();
            return;
        }
        subject->sendError(error);
    };
    return m_networkSession->enqueueRequest(request).then(subject->signal());
}

// Walks from delimiter to delimiter and reads for each part the header block up to the blank line
// and the content behind it. A part without a blank line, a quoted name or an end makes the whole
// form unreadable, and the parts read so far are dropped. Of two parts with one name the later
// stays.
std::optional<std::map<std::string, QVMultipartPart>> QVHTTPRequestUtils::multipartFormPartsFromDataUsingBoundary(std::string_view body,
    const std::string& boundary)
{
    KEVRA_ASSERT(!boundary.empty(), "boundary.length > 0");
    const std::string dashBoundary = "--" + boundary;
    const std::string delimiter = dashBoundary + "\r\n";
    const std::string closing = "--" + boundary + "--";
    const std::string disposition = "Content-Disposition: form-data; name=\"";
    std::map<std::string, QVMultipartPart> fields;

    auto first = body.find(delimiter);
    if (first == std::string_view::npos) {
        // A closing line with no delimiter before it is a form without fields and gives an empty
        // map; with neither there is no form.
        if (body.find(closing) != std::string_view::npos)
            return fields;
        return std::nullopt;
    }
    std::size_t p = first + delimiter.size();
    while (p < body.size()) {
        auto headerEnd = body.find("\r\n\r\n", p);
        if (headerEnd == std::string_view::npos)
            return std::nullopt;
        std::string_view header(body.data() + p, headerEnd - p);
        auto name = header.find(disposition);
        if (name == std::string_view::npos)
            return std::nullopt;
        auto nameStart = name + disposition.size();
        auto nameEnd = header.find('"', nameStart);
        if (nameEnd == std::string_view::npos)
            return std::nullopt;
        std::string fieldName(header.substr(nameStart, nameEnd - nameStart));
        bool hasType = header.find("Content-Type: ") != std::string_view::npos;

        auto contentStart = headerEnd + 4;
        // The part ends at the next delimiter, or when none follows at the first closing line.
        // One pass finds both: a file part runs to megabytes, and scanning it twice showed.
        auto next = std::string_view::npos;
        auto close = std::string_view::npos;
        for (auto at = body.find(dashBoundary, contentStart); at != std::string_view::npos; at = body.find(dashBoundary, at + 1)) {
            // Fewer than two bytes may be left at the end of the body, hence the minimum. The
            // boundary text followed by other bytes, such as "--X" in "--Xyz", counts as content
            // and the search goes on.
            std::string_view after(body.data() + at + dashBoundary.size(), std::min<std::size_t>(2, body.size() - at - dashBoundary.size()));
            if (after == "\r\n") {
                next = at;
                break;
            }
            if (after == "--" && close == std::string_view::npos)
                close = at;
        }
        bool last = next == std::string_view::npos;
        if (last && close == std::string_view::npos)
            return std::nullopt;
        std::size_t contentEnd = last ? close : next;
        // The line break before the boundary belongs to the boundary: four bytes of "hi" and a
        // line break give "hi", and a line break alone gives an empty value. With fewer than two
        // bytes the unsigned length below would wrap around.
        if (contentEnd - contentStart < 2)
            return std::nullopt;
        fields[fieldName] = QVMultipartPart { body.substr(contentStart, contentEnd - contentStart - 2), hasType };
        if (last)
            break;
        p = next + delimiter.size();
    }
    return fields;
}

// Copies each part out of the body, as bytes when it came with a content type and as text
// otherwise.
std::optional<std::map<std::string, QVMultipartValue>> QVHTTPRequestUtils::multipartFormDictionaryFromDataUsingBoundary(
    const std::string& body, const std::string& boundary)
{
    auto parts = multipartFormPartsFromDataUsingBoundary(body, boundary);
    if (!parts)
        return std::nullopt;
    std::map<std::string, QVMultipartValue> fields;
    for (const auto& [name, part] : *parts) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.content.data());
        if (part.hasType)
            fields.emplace(name, platform::foundation::Data(bytes, bytes + part.content.size()));
        else
            fields.emplace(name, std::string(part.content));
    }
    return fields;
}

// Finds the start and length of the wanted bytes, cut to fit the data. With 1000 bytes,
// "bytes=900-1999" first gives min(1100, 1000), so 1000, and then min(1000, 100), so 100 bytes
// from 900. The header is looked up under the exact key "Range".
std::optional<QVByteRange> QVHTTPRequestUtils::partialResponseRangeFromHeadersFullSize(const std::map<std::string, std::string>& headers,
    std::uint64_t fullSize)
{
    auto header = headers.find("Range");
    if (header == headers.end())
        return std::nullopt;
    auto match = rangeRegex().firstMatch(header->second);
    if (!match)
        return std::nullopt;
    auto first = signedNumber(*match->group(1));
    if (!first)
        return std::nullopt;
    auto size = static_cast<std::int64_t>(fullSize);
    std::int64_t length;
    auto lastText = match->group(2);
    if (!lastText) {
        // Negative when the start lies past the end, but the check of the start against the size
        // returns before the length is used.
        length = size - *first;
    } else {
        auto last = signedNumber(*lastText);
        if (!last)
            return std::nullopt;
        if (*last < *first)
            return std::nullopt;
        length = std::min(*last - *first + 1, size);
    }
    if (*first >= size)
        return std::nullopt;
    length = std::min(length, size - *first);
    return QVByteRange { static_cast<std::uint64_t>(*first), static_cast<std::uint64_t>(length) };
}

// Without a usable range the whole data goes out with status 200. Content-Range counts its last
// byte in: 100 bytes from 900 of 1000 are "bytes 900-999/1000". A range that was found holds at
// least one byte, so its end never falls before its start.
QVHTTPAnswer QVHTTPRequestUtils::partialResponseForURLHeadersData(const URL& url, const std::map<std::string, std::string>& headers,
    const std::string& data)
{
    auto range = partialResponseRangeFromHeadersFullSize(headers, data.size());
    platform::net::HTTPResponse response;
    response.url = url.absoluteString();
    response.headerFields.set("Accept-Ranges", "bytes");
    response.headerFields.set("Content-Type", mimeTypeForFileName(url.lastPathComponent()));
    if (!range) {
        response.statusCode = 200;
        response.headerFields.set("Content-Length", std::to_string(data.size()));
        return { response, data };
    }
    response.statusCode = 206;
    response.headerFields.set("Content-Length", std::to_string(range->length));
    response.headerFields.set("Content-Range", "bytes " + std::to_string(range->location) + "-"
            + std::to_string(range->location + range->length - 1) + "/" + std::to_string(data.size()));
    return { response, data.substr(range->location, range->length) };
}

const std::map<std::string, std::string>& QVHTTPRequestUtils::mimeTypesForExtension()
{
    static const std::map<std::string, std::string> table {
        { "jpg", "image/jpeg" }, { "jpe", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "png", "image/png" }, { "gif", "image/gif" },
        { "svg", "image/svg+xml" }, { "bmp", "image/bmp" }, { "flv", "video/x-flv" }, { "f4v", "video/mp4" }, { "m4v", "video/mp4" },
        { "mp4", "video/mp4" }, { "mpg", "video/mpeg" }, { "mpe", "video/mpeg" }, { "mpeg", "video/mpeg" },
        { "avi", "video/x-msvideo" }, { "wmv", "video/x-ms-wmv" }, { "3gp", "video/3gpp" }, { "mp3", "audio/mpeg" },
        { "m4a", "audio/mp4a-latm" }, { "wav", "audio/wav" }, { "swf", "application/x-shockwave-flash" },
        { "xml", "application/xml" }, { "pdf", "application/pdf" }, { "ppt", "application/vnd.ms-powerpoint" },
        { "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" }, { "js", "text/javascript" },
        { "css", "text/css" }, { "html", "text/html" },
    };
    return table;
}

// The extension is what follows the last dot, in lower case: "photo.JPG" is looked up as "jpg". A
// name without a dot, one whose only dot comes first and an extension missing from the table give
// the general binary type.
std::string QVHTTPRequestUtils::mimeTypeForFileName(const std::string& fileName)
{
    auto name = std::filesystem::path(fileName).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "application/octet-stream";
    auto it = mimeTypesForExtension().find(lower(name.substr(dot + 1)));
    return it == mimeTypesForExtension().end() ? "application/octet-stream" : it->second;
}
