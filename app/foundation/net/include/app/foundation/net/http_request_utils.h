#pragma once

#include <app/foundation/net/network_session.h>
#include <app/foundation/net/request.h>

#include <platform/foundation/property_value.h>
#include <platform/reactive/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// One piece of a page request's body as the browser hands it over: bytes, or a file by path.
class QVRequestBodyPart final {
public:
    enum Type : unsigned { Bytes = 1, File = 2 };
    QVRequestBodyPart(unsigned type, std::string data) : m_type(type), m_data(std::make_shared<const std::string>(std::move(data))) {}
    // Copies only: a moved-from part would be left without bytes.
    QVRequestBodyPart(const QVRequestBodyPart&) = default;
    QVRequestBodyPart& operator=(const QVRequestBodyPart&) = default;
    unsigned type() const { return m_type; }
    // The bytes themselves, or the file's path as UTF-8 text.
    const std::string& data() const { return *m_data; }

private:
    unsigned m_type;
    // Shared and never changed: a page's upload runs to many megabytes, and the request that
    // holds it is copied on its way through the dispatcher and across queues.
    std::shared_ptr<const std::string> m_data;
};

// A page's answer: the response and its body.
using QVHTTPAnswer = std::pair<QVHTTPResponse, std::string>;
// A multipart field: text, or bytes for a part that names a content type.
using QVMultipartValue = std::variant<std::string, platform::foundation::Data>;
// A multipart field as it lies in the body, and whether its part named a content type.
struct QVMultipartPart {
    std::string_view content;
    bool hasType = false;
};

struct QVByteRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    bool operator==(const QVByteRange&) const = default;
};

// The HTTP side of answering the editor page: passing a page request on to the network,
// multipart form bodies, byte ranges over data in memory and MIME types by extension.
class QVHTTPRequestUtils final {
public:
    static std::shared_ptr<QVHTTPRequestUtils> create(std::shared_ptr<QVNetworkSession> networkSession = nullptr);

    const std::shared_ptr<QVNetworkSession>& networkSession() const { return m_networkSession; }
    void setNetworkSession(std::shared_ptr<QVNetworkSession> session) { m_networkSession = std::move(session); }

    // Sends the page's request with all of its body (a file part sends the file's content) and
    // yields one (response, bytes) pair on the main thread. Offline or timed out, the pair is a
    // made-up 408 with an empty body; other failures fail the signal.
    platform::reactive::Signal<QVHTTPAnswer> performHTTPRequest(unsigned method, const URL& url,
        const std::optional<platform::foundation::PropertyDictionary>& parameters,
        const std::function<std::map<std::string, std::string>()>& headersProvider,
        const std::function<std::vector<QVRequestBodyPart>()>& bodyProvider, bool sendsCSRFToken = false);

    // None when the body is malformed; a later field of one name replaces an earlier one.
    static std::optional<std::map<std::string, QVMultipartValue>> multipartFormDictionaryFromDataUsingBoundary(
        const std::string& body, const std::string& boundary);
    // The same fields as views into `body`, which must outlive them: a file part is used where
    // it lies instead of being copied out.
    static std::optional<std::map<std::string, QVMultipartPart>> multipartFormPartsFromDataUsingBoundary(std::string_view body,
        const std::string& boundary);
    // The one range of a "Range: bytes=first-[last]" header within `fullSize`, if usable.
    static std::optional<QVByteRange> partialResponseRangeFromHeadersFullSize(const std::map<std::string, std::string>& headers,
        std::uint64_t fullSize);
    // 206 with the range, or 200 with everything when there is no usable range.
    static QVHTTPAnswer partialResponseForURLHeadersData(const URL& url, const std::map<std::string, std::string>& headers,
        const std::string& data);
    static std::string mimeTypeForFileName(const std::string& fileName);
    static const std::map<std::string, std::string>& mimeTypesForExtension();

private:
    explicit QVHTTPRequestUtils(std::shared_ptr<QVNetworkSession> session) : m_networkSession(std::move(session)) {}
    std::shared_ptr<QVNetworkSession> m_networkSession;
};
