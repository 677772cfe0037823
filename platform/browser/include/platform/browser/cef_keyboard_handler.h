#pragma once

#include <platform/browser/cef_browser.h>

namespace platform::browser {

// Sees every key sent to a browser. Main queue.
class CefKeyboardHandler : public virtual CefBaseRefCounted {
public:
    // Before the page gets the key. True keeps it from the page. Setting
    // `*is_keyboard_shortcut` tells the caller the key is one of its shortcuts.
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
        bool* is_keyboard_shortcut)
    {
        (void)browser;
        (void)event;
        (void)os_event;
        (void)is_keyboard_shortcut;
        return false;
    }
    // After the page has had the key.
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event)
    {
        (void)browser;
        (void)event;
        (void)os_event;
        return false;
    }
};

} // namespace platform::browser

using platform::browser::CefKeyboardHandler;
