#pragma once

#include <platform/browser/cef_browser.h>
#include <platform/browser/cef_render_handler.h>

#include <functional>

namespace platform::browser {

// The view a windowed browser lives in. The browser renders off screen into
// `renderHandler` (frames, size) and takes its input through CefBrowserHost, which the
// view reaches through the browser it is given in GetViewRect. `closeWindow` closes the
// view's window when the client lets the browser layer finish a close (DoClose false).
struct BrowserView {
    CefWindowHandle handle;
    CefRefPtr<CefRenderHandler> renderHandler;
    std::function<void()> closeWindow;
};

// Makes the view inside `info.parent_view`. Installed by the ui layer at start; without
// one, windowed browsers get a handle of their own and are not drawn anywhere.
using BrowserViewFactory = std::function<BrowserView(const CefWindowInfo& info)>;
void setBrowserViewFactory(BrowserViewFactory factory);

} // namespace platform::browser
