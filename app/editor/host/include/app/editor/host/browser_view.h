#pragma once

#include <platform/browser/browser_view_factory.h>
#include <platform/browser/cef_browser.h>
#include <platform/ui/image.h>
#include <platform/ui/view.h>

#include <memory>

// The view a windowed browser lives in: it paints the frames the browser renders off
// screen and sends its mouse, wheel and key events to the browser's host. Main thread only.
class QVCEFBrowserView final : public platform::ui::View {
public:
    explicit QVCEFBrowserView(platform::ui::Rect frame);
    static std::shared_ptr<QVCEFBrowserView> create(platform::ui::Rect frame);

    // What the browser layer installs: each windowed browser gets a view inside the
    // window information's parent view (a ui View), sized as asked.
    static platform::browser::BrowserViewFactory factory();

    CefRefPtr<CefBrowser> browser() const { return m_browser; }
    // The last frame the browser drew; none before the first.
    std::shared_ptr<platform::ui::Image> frameImage() const { return m_frame; }

    // Sends the key to the page; the key equivalents of the window that go to the page
    // come here.
    bool performKeyEquivalent(const platform::ui::Event& event) override;

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    void drawRect(platform::ui::GraphicsContext& context, const platform::ui::Rect& dirtyRect) override;
    // Every change of size reaches the browser, a resize that follows the window among them.
    void setFrame(const platform::ui::Rect& frame) override;

    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void mouseDragged(const platform::ui::Event& event) override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    void rightMouseDown(const platform::ui::Event& event) override;
    void rightMouseUp(const platform::ui::Event& event) override;
    void scrollWheel(const platform::ui::Event& event) override;
    void keyDown(const platform::ui::Event& event) override;
    void keyUp(const platform::ui::Event& event) override;

    // The browser's key event for a view event: modifiers, characters and key code.
    static CefKeyEvent keyEventFor(const platform::ui::Event& event, cef_key_event_type_t type);
    static std::uint32_t modifiersFor(std::uint64_t flags);

private:
    class RenderHandler;
    friend class RenderHandler;

    CefMouseEvent mouseEventFor(const platform::ui::Event& event) const;
    void sendKey(const platform::ui::Event& event, cef_key_event_type_t type);
    CefRefPtr<CefBrowserHost> host() const;

    // Dropped when the browser drops its render handler, which breaks the cycle of view
    // and browser.
    CefRefPtr<CefBrowser> m_browser;
    std::shared_ptr<platform::ui::Image> m_frame;
};
