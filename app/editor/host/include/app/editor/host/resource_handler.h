#pragma once

#include <app/editor/host/cef_client.h>

#include <platform/browser/cef_resource_handler.h>
#include <platform/foundation/regex.h>
#include <platform/reactive/disposable.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Lets an answer that may come on any thread reach its handler only while the handler
// keeps the wrapper: the signal's closures hold it weakly.
class QVCPPCallbackWrapper final {
public:
    // The answer, the callback's to keep (it may move from it), or null for a failure; passed
    // by pointer so a large body is not copied.
    using Callback = std::function<void(QVHTTPAnswer*)>;

    static std::shared_ptr<QVCPPCallbackWrapper> wrapperWithCallback(Callback callback);

    void performCallbackWithObject(QVHTTPAnswer* object) const;
    Callback callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

private:
    Callback m_callback;
};

namespace kevra::cef {

// Answers one page request in process: hands method, URL, headers and body to the
// resource-load delegate and gives the browser the one answer its signal delivers, from
// memory.
class ResourceHandler final : public CefResourceHandler, public platform::browser::CefRefCounting {
public:
    explicit ResourceHandler(std::weak_ptr<QVCEFClient> owner);
    ~ResourceHandler() override;

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, std::int64_t& response_length, CefString& redirectUrl) override;
    bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override;
    // The request ended in the browser: the handler is finished.
    void Cancel() override;
    // Stops the pending answer and lets go of the owner; the client calls it when it goes.
    void Abort();

    // Header names in the form "Content-Type", whatever their case; a later field of one
    // name replaces an earlier one.
    static std::map<std::string, std::string> GetHeadersFromRequest(CefRefPtr<CefRequest> request);
    // None without post data; bytes elements give parts of type 1, file elements type 2.
    static std::optional<std::vector<QVRequestBodyPart>> GetBodyFromRequest(CefRefPtr<CefRequest> request);
    // "content-TYPE" → "Content-Type".
    static std::string canonicalHeaderName(const std::string& name);

private:
    // Keeps the answer's body, moved from it.
    void succeed(QVHTTPAnswer& answer, const CefRefPtr<CefCallback>& callback);
    // Tells the client, once, that it may let go of this handler; the browser layer still
    // holds its own reference while it calls.
    void finish();

    std::weak_ptr<QVCEFClient> m_owner;
    std::string m_data;
    std::uint64_t m_offset = 0;
    int m_statusCode = 0;
    std::map<std::string, std::string> m_headers;
    std::shared_ptr<QVCPPCallbackWrapper> m_successWrapper;
    std::shared_ptr<QVCPPCallbackWrapper> m_failureWrapper;
    platform::reactive::Disposable m_subscription;
    std::mutex m_lock;
    std::atomic<bool> m_finished { false };
};

} // namespace kevra::cef
