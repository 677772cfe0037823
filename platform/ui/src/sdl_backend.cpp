#include "backends.h"

#include <platform/ui/application.h>
#include <platform/ui/key_text_filter.h>
#include <platform/ui/image.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>
#include <platform/window/clipboard.h>
#include <platform/window/display.h>
#include <platform/window/input_event.h>
#include <platform/window/native_window.h>
#include <platform/window/system_cursor.h>

#include <SDL_keycode.h>
#include <SDL_video.h>

#include <cairo.h>

#include <map>
#include <optional>

namespace platform::ui {

namespace pw = platform::window;

KeyTranslation translateSDLKey(std::int32_t k)
{
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return { KeyCode::Return, KeyCharacters::Return };
    case SDLK_ESCAPE: return { KeyCode::Escape, KeyCharacters::Escape };
    case SDLK_TAB: return { KeyCode::Tab, KeyCharacters::Tab };
    case SDLK_BACKSPACE: return { KeyCode::Delete, KeyCharacters::Backspace };
    case SDLK_DELETE: return { KeyCode::ForwardDelete, KeyCharacters::ForwardDelete };
    case SDLK_LEFT: return { KeyCode::LeftArrow, KeyCharacters::LeftArrow };
    case SDLK_RIGHT: return { KeyCode::RightArrow, KeyCharacters::RightArrow };
    case SDLK_UP: return { KeyCode::UpArrow, KeyCharacters::UpArrow };
    case SDLK_DOWN: return { KeyCode::DownArrow, KeyCharacters::DownArrow };
    case SDLK_HOME: return { KeyCode::Home, KeyCharacters::Home };
    case SDLK_END: return { KeyCode::End, KeyCharacters::End };
    case SDLK_PAGEUP: return { KeyCode::PageUp, KeyCharacters::PageUp };
    case SDLK_PAGEDOWN: return { KeyCode::PageDown, KeyCharacters::PageDown };
    case SDLK_SPACE: return { KeyCode::Space, "" };
    case SDLK_F10: return { KeyCode::F10, KeyCharacters::F10 };
    default: break;
    }
    static const std::map<char, int> letters = { { 'a', KeyCode::A }, { 'b', KeyCode::B }, { 'c', KeyCode::C }, { 'd', KeyCode::D },
        { 'e', KeyCode::E }, { 'f', KeyCode::F }, { 'g', KeyCode::G }, { 'h', KeyCode::H }, { 'i', KeyCode::I }, { 'j', KeyCode::J },
        { 'k', KeyCode::K }, { 'l', KeyCode::L }, { 'm', KeyCode::M }, { 'n', KeyCode::N }, { 'o', KeyCode::O }, { 'p', KeyCode::P },
        { 'q', KeyCode::Q }, { 'r', KeyCode::R }, { 's', KeyCode::S }, { 't', KeyCode::T }, { 'u', KeyCode::U }, { 'v', KeyCode::V },
        { 'w', KeyCode::W }, { 'x', KeyCode::X }, { 'y', KeyCode::Y }, { 'z', KeyCode::Z }, { '0', KeyCode::Zero }, { '1', KeyCode::One },
        { '2', KeyCode::Two }, { '3', KeyCode::Three }, { '4', KeyCode::Four }, { '5', KeyCode::Five }, { '6', KeyCode::Six },
        { '7', KeyCode::Seven }, { '8', KeyCode::Eight }, { '9', KeyCode::Nine } };
    if (k > 0 && k < 128)
        if (auto it = letters.find(static_cast<char>(k)); it != letters.end())
            return { it->second, "" };
    return {};
}

namespace {

std::uint64_t modifiersFrom(std::uint16_t mod)
{
    std::uint64_t flags = 0;
    if (mod & pw::keymod::Shift)
        flags |= ModifierFlags::Shift;
    // Ctrl is the key-equivalent key on Linux; the Super key stands in for Control.
    if (mod & pw::keymod::Ctrl)
        flags |= ModifierFlags::Command;
    if (mod & pw::keymod::Gui)
        flags |= ModifierFlags::Control;
    if (mod & pw::keymod::Alt)
        flags |= ModifierFlags::Option;
    if (mod & pw::keymod::Caps)
        flags |= ModifierFlags::CapsLock;
    return flags;
}

void takeInputFocus(std::uint32_t id)
{
    if (!pw::displayAvailable())
        return;
    if (auto* native = SDL_GetWindowFromID(id); native && (SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN))
        SDL_SetWindowInputFocus(native);
}

double clockSeconds()
{
    return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch());
}

class SDLBackend;

class SDLPeer final : public WindowPeer {
public:
    SDLPeer(SDLBackend& backend, Window& window, std::unique_ptr<pw::NativeWindow> native);
    ~SDLPeer() override;
    void orderFront() override { m_native->show(); }
    void orderOut() override { m_native->hide(); }
    void setFrame(const Rect& content) override;
    void setTitle(const std::string& title) override { m_native->setTitle(title); }
    void setStyleMask(unsigned mask) override { m_native->setResizable(mask & WindowStyleMask::Resizable); }
    void setFullScreen(bool fullScreen) override { m_native->setFullscreen(fullScreen); }
    // The key window takes the keyboard too: without a window manager nobody hands the focus
    // back when a sheet's window goes, and keys would reach no window at all.
    void makeKey() override
    {
        m_native->raise();
        takeInputFocus(m_native->id());
    }
    void present(const Image& image) override
    {
        cairo_surface_flush(image.surface());
        m_native->present(cairo_image_surface_get_data(image.surface()), image.pixelWidth(), image.pixelHeight(),
            cairo_image_surface_get_stride(image.surface()));
    }
    double backingScaleFactor() const override { return m_native->scale(); }
    std::uint32_t id() const { return m_native->id(); }

private:
    SDLBackend& m_backend;
    std::unique_ptr<pw::NativeWindow> m_native;
};

class SDLBackend final : public Backend {
public:
    SDLBackend()
    {
        auto list = pw::displays();
        for (auto& d : list) {
            if (m_mainHeight == 0)
                m_mainHeight = d.height;
            ScreenInfo info;
            info.frame = { double(d.x), double(m_mainHeight - d.y - d.height), double(d.width), double(d.height) };
            info.visibleFrame = { double(d.usableX), double(m_mainHeight - d.usableY - d.usableHeight), double(d.usableWidth), double(d.usableHeight) };
            info.scale = d.scale;
            m_screens.push_back(info);
        }
        if (!m_screens.empty())
            Image::setDefaultScale(m_screens.front().scale);
        m_pump = platform::dispatch::Timer::scheduled(platform::dispatch::mainQueue(), platform::dispatch::seconds(0.008), true,
            [this] { pump(); }, platform::dispatch::Clock::system());
    }
    ~SDLBackend() override
    {
        if (m_pump)
            m_pump->invalidate();
    }

    std::string name() const override { return "sdl"; }
    std::vector<ScreenInfo> screens() const override { return m_screens; }
    std::unique_ptr<WindowPeer> createPeer(Window& window) override
    {
        Rect content = window.contentRectForFrameRect(window.frame());
        pw::NativeWindow::Options options;
        options.title = window.title();
        options.width = std::max(1, int(content.width()));
        options.height = std::max(1, int(content.height()));
        options.x = int(content.minX());
        options.y = int(m_mainHeight - content.maxY());
        options.resizable = window.isResizable();
        options.borderless = !(window.styleMask() & WindowStyleMask::Titled);
        auto native = pw::NativeWindow::create(options);
        if (!native)
            return nullptr;
        return std::make_unique<SDLPeer>(*this, window, std::move(native));
    }
    void setCursor(Cursor::Kind kind) override
    {
        using K = Cursor::Kind;
        pw::SystemCursor c = pw::SystemCursor::Arrow;
        switch (kind) {
        case K::PointingHand: c = pw::SystemCursor::Hand; break;
        case K::IBeam: c = pw::SystemCursor::IBeam; break;
        case K::Crosshair: c = pw::SystemCursor::Crosshair; break;
        case K::ResizeLeftRight: c = pw::SystemCursor::SizeWE; break;
        case K::ResizeUpDown: c = pw::SystemCursor::SizeNS; break;
        case K::OpenHand:
        case K::ClosedHand: c = pw::SystemCursor::SizeAll; break;
        case K::OperationNotAllowed: c = pw::SystemCursor::No; break;
        case K::Wait: c = pw::SystemCursor::Wait; break;
        case K::Arrow: break;
        }
        pw::setSystemCursor(c);
    }
    std::optional<std::string> clipboardText() const override { return pw::clipboardText(); }
    bool setClipboardText(const std::string& text) override { return pw::setClipboardText(text); }
    bool hasSystemClipboard() const override { return true; }
    Point mouseLocation() const override { return m_mouse; }
    void setMouseLocation(Point location) override { m_mouse = location; }
    std::uint64_t modifierFlags() const override { return modifiersFrom(pw::currentKeyModifiers()); }
    void setModifierFlags(std::uint64_t) override {}
    void scheduleDisplay() override {}
    void beep() override {}

    void registerPeer(std::uint32_t id, Window& window) { m_windows[id] = &window; }
    std::optional<std::uint32_t> idOf(const Window& window) const
    {
        for (const auto& [id, shown] : m_windows)
            if (shown == &window)
                return id;
        return std::nullopt;
    }
    void unregisterPeer(std::uint32_t id) { m_windows.erase(id); }
    double mainHeight() const { return m_mainHeight; }

private:
    std::shared_ptr<Window> windowFor(std::uint32_t id)
    {
        auto it = m_windows.find(id);
        if (it == m_windows.end())
            return nullptr;
        return std::static_pointer_cast<Window>(it->second->shared_from_this());
    }

    void pump()
    {
        auto app = Application::shared();
        pw::pollEvents([&](const pw::InputEvent& in) { handle(*app, in); });
        // Without a display nothing drawn could be shown.
        if (pw::displayLost())
            return;
        for (auto& window : app->windows())
            if (window->isVisible() && window->viewsNeedDisplay())
                window->display();
    }

    void handle(Application& app, const pw::InputEvent& in)
    {
        using T = pw::InputEvent::Type;
        auto window = windowFor(in.windowID);
        if (in.type == T::Quit) {
            app.terminate();
            return;
        }
        if (!window)
            return;
        Size content = window->contentSize();
        Point location { in.x, content.height - in.y };
        std::uint64_t modifiers = modifiersFrom(in.keyModifiers);
        double t = clockSeconds();
        switch (in.type) {
        case T::MouseDown:
        case T::MouseUp: {
            m_buttons = in.type == T::MouseDown ? in.button : 0;
            // A click gives the keyboard to the window clicked, or to the sheet it shows, as a
            // window manager would.
            if (in.type == T::MouseDown)
                if (auto focused = window->attachedSheet() ? window->attachedSheet() : window; focused->canBecomeKeyWindow())
                    takeInputFocus(idOf(*focused).value_or(in.windowID));
            EventType type = in.button == 1 ? (in.type == T::MouseDown ? EventType::LeftMouseDown : EventType::LeftMouseUp)
                : in.button == 3            ? (in.type == T::MouseDown ? EventType::RightMouseDown : EventType::RightMouseUp)
                                            : (in.type == T::MouseDown ? EventType::OtherMouseDown : EventType::OtherMouseUp);
            m_mouse = window->convertPointToScreen(location);
            app.sendEvent(Event::mouseEvent(type, location, modifiers, t, window, in.clicks));
            break;
        }
        case T::MouseMotion: {
            m_mouse = window->convertPointToScreen(location);
            EventType type = in.button == 1 ? EventType::LeftMouseDragged
                : in.button == 3            ? EventType::RightMouseDragged
                : in.button != 0            ? EventType::OtherMouseDragged
                                            : EventType::MouseMoved;
            app.sendEvent(Event::mouseEvent(type, location, modifiers, t, window, 0));
            break;
        }
        case T::MouseWheel:
            app.sendEvent(Event::scrollEvent(location, modifiers, t, window, in.wheelX * 10, in.wheelY * 10, false));
            break;
        case T::KeyDown: {
            auto key = translateSDLKey(in.keycode);
            m_lastKeyCode = key.keyCode;
            bool equivalent = (modifiers & (ModifierFlags::Command | ModifierFlags::Control)) && key.keyCode >= 0;
            m_text.keyDown(equivalent);
            if (!key.characters.empty() || equivalent) {
                std::string chars = key.characters;
                if (chars.empty() && in.keycode > 0 && in.keycode < 128)
                    chars = std::string(1, static_cast<char>(in.keycode));
                app.sendEvent(Event::keyEvent(EventType::KeyDown, modifiers, t, window, chars, chars, in.repeat, key.keyCode));
            }
            break;
        }
        case T::TextInput:
            if (!m_text.passesText())
                break;
            app.sendEvent(Event::keyEvent(EventType::KeyDown, modifiers, t, window, in.text, in.text, false, std::max(0, m_lastKeyCode)));
            break;
        case T::KeyUp: {
            auto key = translateSDLKey(in.keycode);
            app.sendEvent(Event::keyEvent(EventType::KeyUp, modifiers, t, window, key.characters, key.characters, false, std::max(0, key.keyCode)));
            break;
        }
        case T::WindowResized: window->backendDidResize({ in.x, in.y }); break;
        case T::WindowMoved: window->backendDidMove({ in.x, m_mainHeight - in.y }); break;
        case T::WindowFocusGained:
            app.activateIgnoringOtherApps(true);
            window->makeKeyWindow();
            break;
        case T::WindowCloseRequested: window->performClose(); break;
        case T::WindowExposed: window->setViewsNeedDisplay(true); break;
        case T::DropBegin: m_drops.clear(); break;
        case T::DropFile: m_drops.push_back(in.text); break;
        case T::DropComplete: {
            auto paths = std::move(m_drops);
            m_drops.clear();
            if (!paths.empty())
                window->dropFiles(paths, window->convertPointFromScreen(m_mouse));
            break;
        }
        default: break;
        }
    }

    std::vector<ScreenInfo> m_screens;
    double m_mainHeight = 0;
    std::map<std::uint32_t, Window*> m_windows;
    std::shared_ptr<platform::dispatch::Timer> m_pump;
    Point m_mouse;
    int m_buttons = 0;
    int m_lastKeyCode = -1;
    KeyTextFilter m_text;
    std::vector<std::string> m_drops;
};

SDLPeer::SDLPeer(SDLBackend& backend, Window& window, std::unique_ptr<pw::NativeWindow> native)
    : m_backend(backend)
    , m_native(std::move(native))
{
    m_backend.registerPeer(m_native->id(), window);
}

SDLPeer::~SDLPeer()
{
    m_backend.unregisterPeer(m_native->id());
}

void SDLPeer::setFrame(const Rect& content)
{
    m_native->setSize(std::max(1, int(content.width())), std::max(1, int(content.height())));
    m_native->setPosition(int(content.minX()), int(m_backend.mainHeight() - content.maxY()));
}

} // namespace

std::unique_ptr<Backend> createSDLBackend()
{
    if (!pw::displayAvailable())
        return nullptr;
    return std::make_unique<SDLBackend>();
}

std::optional<std::uint32_t> sdlWindowIdOf(const Window& window)
{
    if (auto* peer = dynamic_cast<const SDLPeer*>(window.peer()))
        return peer->id();
    return std::nullopt;
}

} // namespace platform::ui
