#pragma once

#include <platform/browser/cef_browser.h>
#include <platform/browser/cef_request.h>
#include <platform/browser/cef_resource_handler.h>

namespace platform::browser {

enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION = 0,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
    TS_PROCESS_OOM,
};

class CefRequestHandler : public virtual CefBaseRefCounted {
public:
    // Main queue, before the main frame navigates to a page of the page's own origin (or
    // to one the application loaded itself). True cancels the navigation. Navigation of
    // the main frame away from that origin is refused before it gets here.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
        bool user_gesture, bool is_redirect)
    {
        (void)browser;
        (void)frame;
        (void)request;
        (void)user_gesture;
        (void)is_redirect;
        return false;
    }
    // IO sequence, for every request of the page: a handler answers it in process, none
    // lets the browser load it from the network.
    virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
        CefRefPtr<CefRequest> request)
    {
        (void)browser;
        (void)frame;
        (void)request;
        return nullptr;
    }
    // Main queue: the page's renderer ended, or the whole browser process did (then every
    // browser is told, and none of them comes back).
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status)
    {
        (void)browser;
        (void)status;
    }
};

} // namespace platform::browser

using platform::browser::cef_termination_status_t;
using platform::browser::CefRequestHandler;
using platform::browser::TS_ABNORMAL_TERMINATION;
using platform::browser::TS_PROCESS_CRASHED;
using platform::browser::TS_PROCESS_OOM;
using platform::browser::TS_PROCESS_WAS_KILLED;
