#pragma once

#include <platform/browser/cef_binding_handler.h>
#include <platform/browser/cef_context_menu_handler.h>
#include <platform/browser/cef_display_handler.h>
#include <platform/browser/cef_keyboard_handler.h>
#include <platform/browser/cef_life_span_handler.h>
#include <platform/browser/cef_render_handler.h>
#include <platform/browser/cef_request_handler.h>

namespace platform::browser {

// A browser's client: the handlers the browser layer calls. Each getter is asked when
// the handler is needed, so it may return a new object every time.
class CefClient : public virtual CefBaseRefCounted {
public:
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    // Used for windowless browsers (CefWindowInfo::windowless_rendering_enabled).
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
    // Asked on the IO sequence.
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    virtual CefRefPtr<CefBindingHandler> GetBindingHandler() { return nullptr; }
};

} // namespace platform::browser

using platform::browser::CefClient;
