#pragma once

#include <platform/browser/cef_browser.h>
#include <platform/browser/cef_values.h>

#include <vector>

namespace platform::browser {

// The page's one way to call the application: window.kevraHost(text), where text is the
// JSON object {"message": <name>, "arguments": [ … ]} ("arguments" may be left out).
inline constexpr const char* kBindingFunctionName = "kevraHost";

// Receives the page's binding calls. The page is untrusted: a call reaches
// OnBindingMessage only when it comes from the origin the application loaded, is well
// formed and names one of GetMessageNames(); anything else is dropped and logged.
class CefBindingHandler : public virtual CefBaseRefCounted {
public:
    virtual std::vector<CefString> GetMessageNames() = 0;
    // Main queue.
    virtual void OnBindingMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& message,
        CefRefPtr<CefListValue> arguments) = 0;
};

} // namespace platform::browser

using platform::browser::CefBindingHandler;
