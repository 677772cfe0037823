#pragma once

#include <platform/browser/cef_browser.h>

namespace platform::browser {

// A browser's life: created, asked to open a popup, closing, closed. Main queue.
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
public:
    // The page asks to open a window at `target_url`. True cancels it. The page is
    // untrusted, so a handler that does not answer refuses every popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
        const CefString& target_frame_name, bool user_gesture)
    {
        (void)browser;
        (void)frame;
        (void)target_url;
        (void)target_frame_name;
        (void)user_gesture;
        return true;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    // The page has been closed. False lets the browser layer go on with its own close,
    // which asks the browser's view to close its window; true leaves that to the client.
    // OnBeforeClose follows either way.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser)
    {
        (void)browser;
        return false;
    }
    // The last call about `browser`; afterwards it is no longer valid.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

} // namespace platform::browser

using platform::browser::CefLifeSpanHandler;
