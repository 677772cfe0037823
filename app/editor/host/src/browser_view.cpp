/*
 * Shows an off-screen browser inside an ordinary view and feeds it that view's input. The factory
 * builds the view, its render handler and a close callback together; the handler then brings the
 * view both its browser and its pixels. Each accepted paint is converted into a Cairo-backed
 * image, kept as the current frame and drawn by the next drawRect. In the other direction, key,
 * mouse and scroll events are translated into the browser's structures and sent through host().
 * Until the handler has been called with a browser, host() is null and input is dropped.
 */
#include <app/editor/host/browser_view.h>

#include <platform/ui/event.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/window.h>

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace ui = platform::ui;

// Holds the view weakly, so a handler that the browser keeps alive doesn't keep the view alive;
// every callback locks the view first and does nothing once it has gone.
class QVCEFBrowserView::RenderHandler final : public CefRenderHandler, public platform::browser::CefRefCounting {
public:
    explicit RenderHandler(std::weak_ptr<QVCEFBrowserView> view) : m_view(std::move(view)) { }
    ~RenderHandler() override
    {
        // Dropping the browser here makes host() return null, so events that still reach the view
        // go nowhere.
        if (auto view = m_view.lock())
            view->m_browser = nullptr;
    }

    void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override
    {
        auto view = m_view.lock();
        if (!view)
            return;
        // The browser is picked up from whichever callback comes first, this one or OnPaint,
        // because the factory has none to give the view.
        if (browser)
            view->m_browser = browser;
        // The browser lays its page out to this size. The origin stays 0,0 because the page is
        // addressed in the view's own coordinates; a fractional size is cut, so 800.6 becomes 800.
        auto size = view->bounds().size;
        rect = { 0, 0, static_cast<int>(size.width), static_cast<int>(size.height) };
    }

    void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects, const void* buffer,
        int width, int height) override
    {
        (void)dirtyRects;
        auto view = m_view.lock();
        // A popup's buffer has its own size and would replace the whole page image, so only paints
        // of the main view are taken.
        if (!view || type != PET_VIEW || width <= 0 || height <= 0)
            return;
        if (browser)
            view->m_browser = browser;
        // Cairo keeps native-endian ARGB words; the browser's pixels are opaque R, G, B, A.
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_surface_flush(surface);
        auto* target = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const auto* source = static_cast<const unsigned char*>(buffer);
        for (int y = 0; y < height; ++y) {
            // Rows are located separately on each side: the source is packed at width * 4 bytes,
            // while Cairo chooses its own stride, which may be larger.
            auto* row = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * stride);
            const auto* in = source + static_cast<std::ptrdiff_t>(y) * width * 4;
            // The alpha byte is forced to 0xff and the fourth source byte is ignored, so no pixel
            // of the frame is translucent.
            for (int x = 0; x < width; ++x, in += 4)
                row[x] = 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | std::uint32_t(in[2]);
        }
        // Cairo must be told that the pixels were written behind its back, just as the flush above
        // had to come before touching them.
        cairo_surface_mark_dirty(surface);
        view->m_frame = ui::Image::fromSurface(surface, 1);
        view->setNeedsDisplay(true);
    }

private:
    std::weak_ptr<QVCEFBrowserView> m_view;
};

QVCEFBrowserView::QVCEFBrowserView(ui::Rect frame) : ui::View(frame) { }

std::shared_ptr<QVCEFBrowserView> QVCEFBrowserView::create(ui::Rect frame)
{
    return std::make_shared<QVCEFBrowserView>(frame);
}

platform::browser::BrowserViewFactory QVCEFBrowserView::factory()
{
    // Runs once per browser. The returned handle shares ownership of the view, while the handler
    // and the close callback refer to it weakly, so neither forms a cycle with it.
    return [](const CefWindowInfo& info) {
        auto view = create({ double(info.x), double(info.y), double(std::max(info.width, 0)), double(std::max(info.height, 0)) });
        // The editor's windows pass their content view; the browser layer knows no other parent.
        if (auto parent = std::static_pointer_cast<ui::View>(info.parent_view))
            parent->addSubview(view);
        // Without a parent in the window info the view stays unattached, and the handle is what
        // keeps it alive.
        view->setHidden(info.hidden != 0);
        platform::browser::BrowserView browserView;
        browserView.handle = std::static_pointer_cast<void>(view);
        browserView.renderHandler = new RenderHandler(view);
        std::weak_ptr<QVCEFBrowserView> weak = view;
        // The browser's own close asks the window to close as a user would, so that the
        // window controller and the document's close test agree this time and the document's
        // pending action (a quit, a sign-out) goes on.
        browserView.closeWindow = [weak] {
            if (auto view = weak.lock())
                if (auto window = view->window())
                    window->performClose(nullptr);
        };
        return browserView;
    };
}

CefRefPtr<CefBrowserHost> QVCEFBrowserView::host() const
{
    // A browser can be closed while the view still holds it, so its validity is asked on each
    // call; callers must test the result for null.
    if (!m_browser || !m_browser->IsValid())
        return nullptr;
    return m_browser->GetHost();
}

void QVCEFBrowserView::drawRect(ui::GraphicsContext& context, const ui::Rect& dirtyRect)
{
    (void)dirtyRect;
    // Drawn at the frame's own size, not the view's: after a resize the previous image stays
    // unscaled until the browser paints again.
    if (m_frame)
        m_frame->draw(context, { 0, 0, m_frame->size().width, m_frame->size().height });
}

void QVCEFBrowserView::setFrame(const ui::Rect& rect)
{
    // The old size has to be read before the base class changes it. The base call in turn comes
    // before WasResized, since the browser answers that by asking GetViewRect, which must already
    // see the new bounds. A mere move sends nothing.
    auto old = frame().size;
    ui::View::setFrame(rect);
    if (old.width != rect.size.width || old.height != rect.size.height)
        if (auto browserHost = host())
            browserHost->WasResized();
}

std::uint32_t QVCEFBrowserView::modifiersFor(std::uint64_t flags)
{
    std::uint32_t modifiers = EVENTFLAG_NONE;
    if (flags & ui::ModifierFlags::Shift)
        modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (flags & ui::ModifierFlags::Control)
        modifiers |= EVENTFLAG_CONTROL_DOWN;
    if (flags & ui::ModifierFlags::Option)
        modifiers |= EVENTFLAG_ALT_DOWN;
    if (flags & ui::ModifierFlags::Command)
        modifiers |= EVENTFLAG_COMMAND_DOWN;
    return modifiers;
}

namespace {

// The first character of UTF-8 text as one UTF-16 unit; 0 outside the basic plane.
char16_t firstUnit(const std::string& text)
{
    if (text.empty())
        return 0;
    // The lead byte tells the length. For "é", C3 A9, the two-byte case gives (0x03 << 6) | 0x29 =
    // 0xE9; for "€", E2 82 AC, the three-byte case gives 0x2000 | 0x80 | 0x2C = 0x20AC. Text cut
    // short of its length falls through to 0.
    auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80)
        return c;
    if ((c & 0xE0) == 0xC0 && text.size() >= 2)
        return char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[1]) & 0x3F));
    if ((c & 0xF0) == 0xE0 && text.size() >= 3)
        return char16_t(((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[1]) & 0x3F) << 6)
            | (static_cast<unsigned char>(text[2]) & 0x3F));
    return 0;
}

// The browser's key codes of the keys that are not text.
int windowsKeyCode(int keyCode)
{
    switch (keyCode) {
    case ui::KeyCode::Delete: return 8;
    case ui::KeyCode::Tab: return 9;
    case ui::KeyCode::Return: return 13;
    case ui::KeyCode::Escape: return 27;
    case ui::KeyCode::Space: return 32;
    case ui::KeyCode::PageUp: return 33;
    case ui::KeyCode::PageDown: return 34;
    case ui::KeyCode::End: return 35;
    case ui::KeyCode::Home: return 36;
    case ui::KeyCode::LeftArrow: return 37;
    case ui::KeyCode::UpArrow: return 38;
    case ui::KeyCode::RightArrow: return 39;
    case ui::KeyCode::DownArrow: return 40;
    case ui::KeyCode::ForwardDelete: return 46;
    // 0 marks a key as text, and keyEventFor then fills in the characters.
    default: return 0;
    }
}

} // namespace

CefKeyEvent QVCEFBrowserView::keyEventFor(const ui::Event& event, cef_key_event_type_t type)
{
    CefKeyEvent key;
    key.type = type;
    key.modifiers = modifiersFor(event.modifierFlags());
    key.windows_key_code = windowsKeyCode(event.keyCode());
    key.native_key_code = event.keyCode();
    // Keys with a code of their own, such as Return or the arrows, carry no character; for the
    // rest the character is what identifies the key.
    if (key.windows_key_code == 0) {
        key.character = firstUnit(event.characters());
        key.unmodified_character = firstUnit(event.charactersIgnoringModifiers());
        // With no usable unmodified text, the modified character stands in.
        if (key.unmodified_character == 0)
            key.unmodified_character = key.character;
    }
    // Only borrowed: the key event must not be used after the view's event has gone, which holds
    // here because it is built inside the SendKeyEvent call.
    key.os_event = &event;
    return key;
}

void QVCEFBrowserView::sendKey(const ui::Event& event, cef_key_event_type_t type)
{
    if (auto browserHost = host())
        browserHost->SendKeyEvent(keyEventFor(event, type));
}

// Claims every key-down offered as an equivalent while there is a browser, whatever the page does
// with it. Down and up are sent as a pair, so the page sees a complete key press.
bool QVCEFBrowserView::performKeyEquivalent(const ui::Event& event)
{
    auto browserHost = host();
    if (!browserHost || event.type() != ui::EventType::KeyDown)
        return false;
    browserHost->SendKeyEvent(keyEventFor(event, KEYEVENT_RAWKEYDOWN));
    browserHost->SendKeyEvent(keyEventFor(event, KEYEVENT_KEYUP));
    return true;
}

void QVCEFBrowserView::keyDown(const ui::Event& event)
{
    sendKey(event, KEYEVENT_RAWKEYDOWN);
}

void QVCEFBrowserView::keyUp(const ui::Event& event)
{
    sendKey(event, KEYEVENT_KEYUP);
}

CefMouseEvent QVCEFBrowserView::mouseEventFor(const ui::Event& event) const
{
    // A null source view means window coordinates, which is what the event carries.
    auto point = convertPointFromView(event.locationInWindow(), nullptr);
    CefMouseEvent mouse;
    // Floor, not a plain cast, keeps points just outside the view outside: -0.5 becomes -1, where
    // a cast would give 0 and land on the edge.
    mouse.x = static_cast<int>(std::floor(point.x));
    mouse.y = static_cast<int>(std::floor(point.y));
    mouse.modifiers = modifiersFor(event.modifierFlags());
    return mouse;
}

void QVCEFBrowserView::mouseDown(const ui::Event& event)
{
    // Focus is taken before the click is sent, so that the typing which follows reaches this view.
    if (auto w = window())
        w->makeFirstResponder(std::static_pointer_cast<ui::Responder>(shared_from_this()));
    if (auto browserHost = host())
        browserHost->SendMouseClickEvent(mouseEventFor(event), MBT_LEFT, false, event.clickCount());
}

void QVCEFBrowserView::mouseUp(const ui::Event& event)
{
    if (auto browserHost = host())
        browserHost->SendMouseClickEvent(mouseEventFor(event), MBT_LEFT, true, event.clickCount());
}

void QVCEFBrowserView::mouseDragged(const ui::Event& event)
{
    if (auto browserHost = host()) {
        auto mouse = mouseEventFor(event);
        // modifiersFor translates keyboard flags only, so the held button has to be added for the
        // page to see a drag and not a plain move.
        mouse.modifiers |= EVENTFLAG_LEFT_MOUSE_BUTTON;
        browserHost->SendMouseMoveEvent(mouse, false);
    }
}

void QVCEFBrowserView::mouseMoved(const ui::Event& event)
{
    if (auto browserHost = host())
        browserHost->SendMouseMoveEvent(mouseEventFor(event), false);
}

void QVCEFBrowserView::mouseExited(const ui::Event& event)
{
    // The last argument says that the pointer has left, which lets the page end its hover state.
    if (auto browserHost = host())
        browserHost->SendMouseMoveEvent(mouseEventFor(event), true);
}

void QVCEFBrowserView::rightMouseDown(const ui::Event& event)
{
    if (auto browserHost = host())
        browserHost->SendMouseClickEvent(mouseEventFor(event), MBT_RIGHT, false, event.clickCount());
}

void QVCEFBrowserView::rightMouseUp(const ui::Event& event)
{
    if (auto browserHost = host())
        browserHost->SendMouseClickEvent(mouseEventFor(event), MBT_RIGHT, true, event.clickCount());
}

void QVCEFBrowserView::scrollWheel(const ui::Event& event)
{
    // The browser takes whole steps: a delta of 2.6 is sent as 3, and one below 0.5 as 0.
    if (auto browserHost = host())
        browserHost->SendMouseWheelEvent(mouseEventFor(event), static_cast<int>(std::lround(event.scrollingDeltaX())),
            static_cast<int>(std::lround(event.scrollingDeltaY())));
}
