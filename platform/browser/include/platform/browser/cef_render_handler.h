#pragma once

#include <platform/browser/cef_browser.h>

#include <vector>

namespace platform::browser {

enum cef_paint_element_type_t {
    PET_VIEW = 0,
    PET_POPUP,
};

// Where an off-screen browser draws. Main queue.
class CefRenderHandler : public virtual CefBaseRefCounted {
public:
    using RectList = std::vector<CefRect>;

    // The view's size in pixels; asked when the browser is made and on WasResized.
    virtual void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
    // A new frame of the whole view: `buffer` holds width × height pixels, 4 bytes each
    // in the order R, G, B, A (opaque), rows top to bottom with no padding. The buffer is
    // valid during the call only.
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
        const void* buffer, int width, int height) = 0;
};

} // namespace platform::browser

using platform::browser::cef_paint_element_type_t;
using platform::browser::CefRenderHandler;
using platform::browser::PET_POPUP;
using platform::browser::PET_VIEW;
