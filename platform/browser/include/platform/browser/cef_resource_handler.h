#pragma once

#include <platform/browser/cef_base.h>
#include <platform/browser/cef_callback.h>
#include <platform/browser/cef_request.h>
#include <platform/browser/cef_response.h>

#include <cstdint>

namespace platform::browser {

// Answers one request in process. Every call comes on the browser's IO sequence:
// ProcessRequest once; after its callback continues, GetResponseHeaders once; then
// ReadResponse until it returns false (or, with a known length, until that many bytes).
class CefResourceHandler : public virtual CefBaseRefCounted {
public:
    // True takes the request: continue the callback when the head is ready, or cancel it
    // to fail the request. False fails the request at once.
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    // `response_length` starts at -1 (unknown: read until ReadResponse returns false). A
    // non-empty `redirectUrl` answers with a redirect instead of a body.
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, std::int64_t& response_length, CefString& redirectUrl) = 0;
    // Copies up to `bytes_to_read` bytes into `data_out` and returns true; or sets
    // `bytes_read` to 0, returns true and continues `callback` once more data is ready;
    // or returns false when the body is complete.
    virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) = 0;
    // The request ended before its answer was complete (the page went away, the browser
    // closed or crashed).
    virtual void Cancel() = 0;
};

} // namespace platform::browser

using platform::browser::CefResourceHandler;
