/*
 * Serves browser requests with answers that the owner's delegate supplies as a signal.
 * ProcessRequest subscribes and returns, and the first event decides: an answer is stored and the
 * browser told to continue, anything else cancels the request. The browser then takes the status
 * and headers, and reads the stored body piece by piece. However the request ends, finish reports
 * it to the client a single time, unless Abort has already cut the link to the owner.
 */
#include <app/editor/host/resource_handler.h>

#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/regex.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

using platform::foundation::URL;

// The text is tried as it stands first, so a URL that is already escaped is not escaped again. If
// the encoded form does not parse either, the delegate receives no URL.
std::optional<URL> requestURL(const std::string& text)
{
    if (auto url = URL::parse(text))
        return *url;
    if (auto url = URL::parse(qv_encoded(text)))
        return *url;
    return std::nullopt;
}

// Computes its value on the first call and keeps it; callable from any thread.
template <typename T>
std::function<T()> memoized(std::function<T()> compute)
{
    // The state is shared, so copies of the returned function also share one computation and one
    // value.
    struct State {
        std::once_flag once;
        std::function<T()> compute;
        T value;
    };
    auto state = std::make_shared<State>();
    state->compute = std::move(compute);
    return [state] {
        std::call_once(state->once, [&] {
            state->value = state->compute();
            // Lets go of what the function captured, here the request, once the value is known.
            state->compute = nullptr;
        });
        return state->value;
    };
}

const platform::foundation::Regex& headerWordPattern()
{
    static const platform::foundation::Regex pattern = *platform::foundation::Regex::compile("(?:^|-)(\\w)(\\w*)(?=$|-)");
    return pattern;
}

std::string describeResponse(const QVHTTPResponse& response)
{
    return response ? "<response " + std::to_string(response->statusCode) + ">" : "(null)";
}

} // namespace

// --- QVCPPCallbackWrapper

std::shared_ptr<QVCPPCallbackWrapper> QVCPPCallbackWrapper::wrapperWithCallback(Callback callback)
{
    auto wrapper = std::make_shared<QVCPPCallbackWrapper>();
    wrapper->m_callback = std::move(callback);
    return wrapper;
}

void QVCPPCallbackWrapper::performCallbackWithObject(QVHTTPAnswer* object) const
{
    KEVRA_ASSERT(m_callback, "_callback");
    m_callback(object);
}

// --- kevra::cef::ResourceHandler

namespace kevra::cef {

ResourceHandler::ResourceHandler(std::weak_ptr<QVCEFClient> owner) : m_owner(std::move(owner)) { }

// Calls the client directly because finish takes a counted reference to this object, which must
// not happen during destruction. The client can thus hear of a handler that finish has already
// reported.
ResourceHandler::~ResourceHandler()
{
    if (auto owner = m_owner.lock())
        if (auto client = owner->client())
            client->ResourceHandlerDidFinish(this);
    m_subscription.dispose();
}

// Returning false declines the request when the owner or its delegate is gone. Returning true
// means that the callback will settle it, possibly before this method has returned.
bool ResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback)
{
    auto owner = m_owner.lock();
    auto delegate = owner ? owner->resourceLoadDelegate() : nullptr;
    if (!delegate)
        return false;
    auto url = requestURL(request->GetURL().utf8());
    auto method = request->GetMethod().utf8();
    // Headers and body are converted when the delegate first asks for them, so a request whose
    // body is never looked at costs no copy. Each closure holds the request until then.
    QVRequestHeadersProvider headers = memoized<std::map<std::string, std::string>>([request] { return GetHeadersFromRequest(request); });
    QVRequestBodyProvider body = memoized<std::optional<std::vector<QVRequestBodyPart>>>([request] { return GetBodyFromRequest(request); });
    auto signal = delegate->cefClientHttpURLResponseAndDataForRequestWithMethod(*owner, method, url, std::move(headers), std::move(body));

    // The handler owns the wrappers, so the plain pointer is valid whenever the success
    // wrapper can still be reached.
    m_successWrapper = QVCPPCallbackWrapper::wrapperWithCallback([this, callback](QVHTTPAnswer* answer) {
        KEVRA_ASSERT(answer != nullptr, "responseAndData");
        succeed(*answer, callback);
    });
    m_failureWrapper = QVCPPCallbackWrapper::wrapperWithCallback([this, callback](QVHTTPAnswer*) {
        callback->Cancel();
        finish();
    });
    // The signal's closures hold weak links, so an answer that arrives after the handler has gone
    // finds no wrapper and is dropped.
    std::weak_ptr<QVCPPCallbackWrapper> success = m_successWrapper;
    std::weak_ptr<QVCPPCallbackWrapper> failure = m_failureWrapper;
    // The first event wins. A signal normally sends its answer and then completes, and without
    // this flag that completion would run the failure wrapper and cancel a request already
    // answered.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The answer is this handler's alone: a signal that keeps it hands it over instead of
    // having its body copied here.
    auto subscription = std::move(signal).subscribeTaking(
        [success, answered](QVHTTPAnswer&& answer) {
            if (answered->exchange(true))
                return;
            if (auto wrapper = success.lock())
                wrapper->performCallbackWithObject(&answer);
        },
        [failure, answered](const platform::base::Error&) {
            if (answered->exchange(true))
                return;
            if (auto wrapper = failure.lock())
                wrapper->performCallbackWithObject(nullptr);
        },
        [failure, answered] {
            // A signal that ends without an answer would leave the page waiting for ever.
            if (answered->exchange(true))
                return;
            if (auto wrapper = failure.lock())
                wrapper->performCallbackWithObject(nullptr);
        });
    // The lock guards the stored subscription, which Abort reads.
    std::lock_guard guard(m_lock);
    m_subscription = subscription;
    return true;
}

// Takes the body out of the answer by moving it. An answer without a response is treated as a
// failure, even if it has data.
void ResourceHandler::succeed(QVHTTPAnswer& answer, const CefRefPtr<CefCallback>& callback)
{
    auto& [response, data] = answer;
    if (!response) {
        platform::base::logMessage(platform::base::LogLevel::Debug, "FAILED " + describeResponse(response));
        callback->Cancel();
        finish();
        return;
    }
    m_data = std::move(data);
    m_headers.clear();
    for (const auto& [name, value] : response->headerFields.all())
        m_headers[name] = value;
    m_statusCode = static_cast<int>(response->statusCode);
    m_offset = 0;
    // Comes last because the browser may ask for headers and body from here on, so every field
    // they read must be set by now.
    callback->Continue();
}

// The length given is the full body size, which is known because the body is held in memory.
void ResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, std::int64_t& response_length, CefString& redirectUrl)
{
    (void)redirectUrl;
    response_length = static_cast<std::int64_t>(m_data.size());
    response->SetStatus(m_statusCode);
    for (const auto& [name, value] : m_headers) {
        if (strcasecmp(name.c_str(), "Content-Type") != 0 || value.empty())
            continue;
        // Parameters are cut off: "text/html; charset=utf-8" gives "text/html". With no semicolon,
        // find returns npos and the whole value is kept. The header map below still carries the
        // full value.
        response->SetMimeType(value.substr(0, value.find(';')));
    }
    CefResponse::HeaderMap map;
    for (const auto& [name, value] : m_headers)
        map.emplace(name, value);
    response->SetHeaderMap(map);
}

// A body of 10 bytes read 4 at a time yields 4, 4 and 2, and that third call both returns true and
// finishes. An empty body finishes on the first call with false and 0 bytes.
bool ResourceHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback)
{
    (void)callback;
    bytes_read = 0;
    if (m_offset >= m_data.size() || bytes_to_read <= 0) {
        finish();
        return false;
    }
    // Compared in 64 bits so that a large remainder is not cut short. The result is at most
    // bytes_to_read, so it fits an int again.
    auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes_to_read), m_data.size() - m_offset);
    std::memcpy(data_out, m_data.data() + m_offset, count);
    m_offset += count;
    bytes_read = static_cast<int>(count);
    // The browser stops asking once it has the whole length, so the last byte ends it.
    if (m_offset >= m_data.size())
        finish();
    return true;
}

void ResourceHandler::Cancel()
{
    finish();
}

// The subscription is copied under the lock and disposed of outside it, so code run by the
// disposal cannot block on m_lock. Dropping the owner means that neither finish nor the destructor
// reports to the client afterwards.
void ResourceHandler::Abort()
{
    platform::reactive::Disposable subscription;
    {
        std::lock_guard guard(m_lock);
        subscription = m_subscription;
    }
    subscription.dispose();
    m_owner.reset();
}

void ResourceHandler::finish()
{
    // The exchange lets one caller through, which matters since the last read, Cancel and a
    // failure can each arrive here.
    if (m_finished.exchange(true))
        return;
    // Whoever calls holds the handler, so leaving the client's list cannot end it here.
    CefRefPtr<ResourceHandler> self(this);
    auto owner = m_owner.lock();
    auto client = owner ? owner->client() : nullptr;
    // Gives up the strong reference before the call, so this method does not keep the owner alive
    // while the client works.
    owner = nullptr;
    if (client)
        client->ResourceHandlerDidFinish(this);
}

// Capitalises each part between hyphens and lowers the rest, so "CONTENT-type" becomes
// "Content-Type". A name with any byte of 0x80 or above is returned unchanged, because match
// offsets would no longer be byte offsets.
std::string ResourceHandler::canonicalHeaderName(const std::string& name)
{
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return name;
    std::string result = name;
    // Header names are ASCII, so the pattern's UTF-16 offsets are byte offsets.
    for (const auto& match : headerWordPattern().matches(name)) {
        if (auto first = match.range(1))
            result[first->location] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[first->location])));
        if (auto rest = match.range(2))
            for (std::size_t i = rest->location; i < rest->end(); ++i)
                result[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[i])));
    }
    return result;
}

// Names that differ only in case become one key, and the last value in the map's order is kept.
std::map<std::string, std::string> ResourceHandler::GetHeadersFromRequest(CefRefPtr<CefRequest> request)
{
    CefRequest::HeaderMap map;
    request->GetHeaderMap(map);
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : map)
        headers[canonicalHeaderName(name.utf8())] = value.utf8();
    return headers;
}

// No post data gives nullopt, while post data with nothing but empty elements gives an empty list.
// Files are passed on as paths, and their contents are not read here.
std::optional<std::vector<QVRequestBodyPart>> ResourceHandler::GetBodyFromRequest(CefRefPtr<CefRequest> request)
{
    auto postData = request->GetPostData();
    if (!postData)
        return std::nullopt;
    CefPostData::ElementVector elements;
    postData->GetElements(elements);
    std::vector<QVRequestBodyPart> parts;
    for (const auto& element : elements) {
        switch (element->GetType()) {
        case platform::browser::PDE_TYPE_BYTES: {
            std::string bytes(element->GetBytesCount(), '\0');
            // Shrinks the buffer to the number of bytes actually delivered, so no zero padding is
            // left in the part.
            bytes.resize(element->GetBytes(bytes.size(), bytes.data()));
            parts.emplace_back(QVRequestBodyPart::Bytes, std::move(bytes));
            break;
        }
        case platform::browser::PDE_TYPE_FILE:
            parts.emplace_back(QVRequestBodyPart::File, element->GetFile().utf8());
            break;
        case platform::browser::PDE_TYPE_EMPTY:
            break;
        }
    }
    return parts;
}

} // namespace kevra::cef
