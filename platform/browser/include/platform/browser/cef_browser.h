#pragma once

#include <platform/base/expected.h>
#include <platform/browser/cef_base.h>
#include <platform/browser/cef_values.h>

#include <cstdint>
#include <functional>

namespace platform::browser {

class CefBrowser;
class CefBrowserHost;
class CefClient;

enum cef_state_t {
    STATE_DEFAULT = 0,
    STATE_ENABLED,
    STATE_DISABLED,
};

enum cef_event_flags_t : std::uint32_t {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
    EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
    EVENTFLAG_COMMAND_DOWN = 1 << 7,
    EVENTFLAG_NUM_LOCK_ON = 1 << 8,
    EVENTFLAG_IS_KEY_PAD = 1 << 9,
};

enum cef_key_event_type_t {
    KEYEVENT_RAWKEYDOWN = 0,
    KEYEVENT_KEYDOWN,
    KEYEVENT_KEYUP,
    KEYEVENT_CHAR,
};

enum cef_mouse_button_type_t {
    MBT_LEFT = 0,
    MBT_MIDDLE,
    MBT_RIGHT,
};

struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    std::uint32_t modifiers = EVENTFLAG_NONE;
    // Windows virtual-key code ('A'..'Z', '0'..'9', 13 Return, 37..40 arrows …); 0 lets
    // the browser layer derive it from `unmodified_character`.
    int windows_key_code = 0;
    int native_key_code = 0;
    int is_system_key = 0;
    char16_t character = 0;
    char16_t unmodified_character = 0;
    int focus_on_editable_field = 0;
    // The view's own event, passed on to the keyboard handler.
    CefEventHandle os_event = nullptr;
};

struct CefMouseEvent {
    int x = 0;
    int y = 0;
    std::uint32_t modifiers = EVENTFLAG_NONE;
};

// Where and how a browser is shown. Every browser renders off screen: a windowless one
// into its client's render handler, a windowed one into the view the ui layer makes
// inside `parent_view` (see browser_view_factory.h).
struct CefWindowInfo {
    CefWindowHandle parent_view;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int hidden = 0;
    int windowless_rendering_enabled = 0;
    int transparent_painting_enabled = 0;

    void SetAsChild(CefWindowHandle parent, int left, int top, int w, int h)
    {
        parent_view = std::move(parent);
        x = left;
        y = top;
        width = w;
        height = h;
    }
    void SetAsWindowless(CefWindowHandle parent, bool transparent)
    {
        parent_view = std::move(parent);
        windowless_rendering_enabled = 1;
        transparent_painting_enabled = transparent ? 1 : 0;
    }
};

struct CefBrowserSettings {
    cef_state_t javascript_access_clipboard = STATE_DEFAULT;
    cef_state_t javascript_dom_paste = STATE_DEFAULT;
    cef_state_t plugins = STATE_DEFAULT;
};

// The global request context is the only one; the type exists so callers can say so.
class CefRequestContext : public virtual CefBaseRefCounted {
};

// A frame of a browser. The browser layer addresses the main frame (the focused frame is
// the main frame too); calls on a frame whose browser has closed do nothing.
class CefFrame : public virtual CefBaseRefCounted {
public:
    using JavaScriptResult = std::function<void(platform::base::Expected<CefRefPtr<CefValue>>)>;

    virtual bool IsValid() = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;

    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    virtual void Delete() = 0;
    virtual void SelectAll() = 0;

    virtual void LoadURL(const CefString& url) = 0;
    // Shows `string_val` as the document at `url` (its requests resolve against it); an
    // empty URL shows it as a document of its own with no origin.
    virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
    // Runs `code` in the page; the result is dropped, a thrown exception is logged.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
    // Runs `code` and delivers its value on the main queue (JSON-like values only), or an
    // Error of CefBrowserErrorDomain: the page threw, the browser is gone, or it timed out.
    virtual void EvaluateJavaScript(const CefString& code, JavaScriptResult done) = 0;
};

class CefBrowser : public virtual CefBaseRefCounted {
public:
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    // False once the browser has closed or its browser process has died.
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
    virtual void Reload() = 0;
    virtual void ReloadIgnoreCache() = 0;
};

// The application's side of a browser: creation, closing, focus, size and input.
// Main queue only.
class CefBrowserHost : public virtual CefBaseRefCounted {
public:
    // Starts making a browser; the client's OnAfterCreated reports it, and then `url`
    // loads. False when the browser process is not running.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
        const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> request_context);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    // Without forcing, the page's beforeunload and unload handlers run first. Then the
    // life-span handler's DoClose and OnBeforeClose follow.
    virtual void CloseBrowser(bool force_close) = 0;
    virtual void SetFocus(bool focus) = 0;
    virtual CefWindowHandle GetWindowHandle() = 0;
    // The view's size changed: the render handler's GetViewRect gives the new one.
    virtual void WasResized() = 0;

    // The keyboard handler sees every key first (OnPreKeyEvent) and after (OnKeyEvent).
    virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
    // A right button released asks the context-menu handler.
    virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp, int clickCount) = 0;
    virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) = 0;
    // Positive deltas scroll the content up and to the left, in pixels.
    virtual void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) = 0;
};

} // namespace platform::browser

using platform::browser::cef_event_flags_t;
using platform::browser::cef_key_event_type_t;
using platform::browser::cef_mouse_button_type_t;
using platform::browser::cef_state_t;
using platform::browser::CefBrowser;
using platform::browser::CefBrowserHost;
using platform::browser::CefBrowserSettings;
using platform::browser::CefFrame;
using platform::browser::CefKeyEvent;
using platform::browser::CefMouseEvent;
using platform::browser::CefRequestContext;
using platform::browser::CefWindowInfo;
using platform::browser::EVENTFLAG_ALT_DOWN;
using platform::browser::EVENTFLAG_CAPS_LOCK_ON;
using platform::browser::EVENTFLAG_COMMAND_DOWN;
using platform::browser::EVENTFLAG_CONTROL_DOWN;
using platform::browser::EVENTFLAG_IS_KEY_PAD;
using platform::browser::EVENTFLAG_LEFT_MOUSE_BUTTON;
using platform::browser::EVENTFLAG_MIDDLE_MOUSE_BUTTON;
using platform::browser::EVENTFLAG_NONE;
using platform::browser::EVENTFLAG_NUM_LOCK_ON;
using platform::browser::EVENTFLAG_RIGHT_MOUSE_BUTTON;
using platform::browser::EVENTFLAG_SHIFT_DOWN;
using platform::browser::KEYEVENT_CHAR;
using platform::browser::KEYEVENT_KEYDOWN;
using platform::browser::KEYEVENT_KEYUP;
using platform::browser::KEYEVENT_RAWKEYDOWN;
using platform::browser::MBT_LEFT;
using platform::browser::MBT_MIDDLE;
using platform::browser::MBT_RIGHT;
using platform::browser::STATE_DEFAULT;
using platform::browser::STATE_DISABLED;
using platform::browser::STATE_ENABLED;
