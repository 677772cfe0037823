#pragma once

#include "backend.h"

#include <platform/browser/cef_resource_handler.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::browser {

class BrowserContext;

// One request a client's resource handler answers: drives ProcessRequest,
// GetResponseHeaders and ReadResponse on the IO sequence, waiting for the handler's
// callbacks in between, then hands the whole answer to the backend.
class RequestJob final : public std::enable_shared_from_this<RequestJob> {
public:
    RequestJob(std::weak_ptr<BrowserContext> context, int browserId, RequestRoute route, CefRefPtr<CefRequest> request,
        CefRefPtr<CefResourceHandler> handler, std::optional<std::string> corsOrigin);

    int browserId() const { return m_browserId; }
    // IO sequence.
    void start();
    // IO sequence: the request ended on the page's side.
    void cancel();
    // IO sequence: a callback of the given step continued (true) or cancelled (false).
    void resume(int step, bool proceed);

private:
    void readHead();
    void readBody();
    void finish(const RequestAnswer& answer);
    CefRefPtr<CefCallback> callbackForStep();

    std::weak_ptr<BrowserContext> m_context;
    int m_browserId;
    RequestRoute m_route;
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefResourceHandler> m_handler;
    std::optional<std::string> m_corsOrigin;
    enum class Phase { Created, WaitingForHead, Reading, WaitingForData, Done } m_phase = Phase::Created;
    int m_step = 0;
    bool m_finished = false;
    CefRefPtr<CefResponse> m_response;
    std::int64_t m_length = -1;
    std::string m_body;
};

} // namespace platform::browser
