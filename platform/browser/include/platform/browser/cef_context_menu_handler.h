#pragma once

#include <platform/browser/cef_browser.h>

#include <vector>

namespace platform::browser {

// The page's context menu. The browser renders off screen and never shows a menu of
// its own, so the model starts empty.
class CefMenuModel final : public CefRefCounting {
public:
    static CefRefPtr<CefMenuModel> Create() { return new CefMenuModel(); }
    bool Clear()
    {
        m_items.clear();
        return true;
    }
    std::size_t GetCount() const { return m_items.size(); }

private:
    CefMenuModel() = default;
    std::vector<CefString> m_items;
};

class CefContextMenuParams final : public CefRefCounting {
public:
    static CefRefPtr<CefContextMenuParams> Create(int x, int y) { return new CefContextMenuParams(x, y); }
    int GetXCoord() const { return m_x; }
    int GetYCoord() const { return m_y; }

private:
    CefContextMenuParams(int x, int y) : m_x(x), m_y(y) { }
    int m_x;
    int m_y;
};

// Main queue, when a right click is released over the page.
class CefContextMenuHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)
    {
        (void)browser;
        (void)frame;
        (void)params;
        (void)model;
    }
};

} // namespace platform::browser

using platform::browser::CefContextMenuHandler;
using platform::browser::CefContextMenuParams;
using platform::browser::CefMenuModel;
