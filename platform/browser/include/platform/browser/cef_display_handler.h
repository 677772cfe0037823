#pragma once

#include <platform/browser/cef_browser.h>

namespace platform::browser {

enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT = 0,
    LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO,
    LOGSEVERITY_WARNING,
    LOGSEVERITY_ERROR,
};

// What the page shows about itself. Main queue.
class CefDisplayHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url)
    {
        (void)browser;
        (void)frame;
        (void)url;
    }
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title)
    {
        (void)browser;
        (void)title;
    }
    // The page entered or left full screen (its document's fullscreenElement).
    virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen)
    {
        (void)browser;
        (void)fullscreen;
    }
    // A console message or an uncaught exception of the page. True stops it from being logged.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
        const CefString& source, int line)
    {
        (void)browser;
        (void)level;
        (void)message;
        (void)source;
        (void)line;
        return false;
    }
};

} // namespace platform::browser

using platform::browser::cef_log_severity_t;
using platform::browser::CefDisplayHandler;
using platform::browser::LOGSEVERITY_DEFAULT;
using platform::browser::LOGSEVERITY_ERROR;
using platform::browser::LOGSEVERITY_INFO;
using platform::browser::LOGSEVERITY_VERBOSE;
using platform::browser::LOGSEVERITY_WARNING;
