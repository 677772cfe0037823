#include "backends.h"

#include <platform/ui/application.h>
#include <platform/ui/key_text_filter.h>
#include <platform/ui/image.h>
#include <platform/ui/panel.h>
#include <platform/ui/window.h>

#include <platform/foundation/bundle.h>

#include <platform/dispatch/main_loop.h>
#include <platform/dispatch/queue.h>
#include <platform/window/clipboard.h>
#include <platform/window/display.h>
#include <platform/window/input_event.h>
#include <platform/window/native_window.h>
#include <platform/window/system_cursor.h>

#include <SDL_keycode.h>
#include <SDL_video.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <chrono>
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
    case SDLK_APPLICATION:
    case SDLK_MENU: return { KeyCode::ContextMenu, KeyCharacters::Menu };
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

double clockSeconds()
{
    return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch());
}

class SDLBackend;

// The application's name from its bundle: window titles fall back to it and the window
// manager's class is made of it.
const std::string& applicationName()
{
    static const std::string name = [] {
        if (auto value = platform::foundation::Bundle::main()->objectForInfoDictionaryKey("CFBundleName"))
            if (const auto* text = value->string(); text && !text->empty())
                return *text;
        return std::string(program_invocation_short_name);
    }();
    return name;
}

// The bundle's icon as the window manager takes it: straight (not premultiplied) ARGB.
struct IconPixels {
    std::vector<std::uint32_t> argb;
    int width = 0, height = 0;
};

const IconPixels& applicationIcon()
{
    static const IconPixels icon = [] {
        IconPixels pixels;
        auto value = platform::foundation::Bundle::main()->objectForInfoDictionaryKey("CFBundleIconFile");
        const auto* name = value ? value->string() : nullptr;
        auto image = name ? Image::named(*name) : nullptr;
        if (!image || !image->surface())
            return pixels;
        cairo_surface_t* surface = image->surface();
        cairo_surface_flush(surface);
        if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 && cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
            return pixels;
        const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
        pixels.width = cairo_image_surface_get_width(surface);
        pixels.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        pixels.argb.reserve(std::size_t(pixels.width) * std::size_t(pixels.height));
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride))[x];
                std::uint32_t a = opaque ? 255 : p >> 24;
                auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
                std::uint32_t r = straight((p >> 16) & 0xff), g = straight((p >> 8) & 0xff), b = straight(p & 0xff);
                pixels.argb.push_back(a << 24 | r << 16 | g << 8 | b);
            }
        return pixels;
    }();
    return icon;
}

class SDLPeer final : public WindowPeer {
public:
    SDLPeer(SDLBackend& backend, Window& window, std::unique_ptr<pw::NativeWindow> native);
    ~SDLPeer() override;
    void orderFront() override;
    void orderOut() override { m_native->hide(); }
    void setFrame(const Rect& content) override;
    void setTitle(const std::string& title) override
    {
        m_title = title;
        m_native->setTitle(shownTitle());
    }
    void setStyleMask(unsigned mask) override
    {
        m_native->setResizable(mask & WindowStyleMask::Resizable);
        // A window that loses its title bar (an editor window presenting) loses the window
        // manager's frame too, so that its content can fill the screen.
        const bool bordered = (mask & WindowStyleMask::Titled) != 0;
        if (bordered != m_bordered) {
            m_bordered = bordered;
            m_native->setBordered(bordered);
        }
    }
    void setFullScreen(bool fullScreen) override { m_native->setFullscreen(fullScreen); }
    // The key window takes the keyboard too. A window that has it already (the window
    // manager gave it) is left as it is.
    void makeKey() override
    {
        if (!m_native->hasInputFocus())
            m_native->activate();
    }
    void present(const Image& image, const std::vector<Rect>& pixelRects) override
    {
        cairo_surface_flush(image.surface());
        std::vector<pw::NativeWindow::PixelRect> rects;
        rects.reserve(pixelRects.size());
        for (const Rect& r : pixelRects)
            rects.push_back({ int(r.minX()), int(r.minY()), int(r.width()), int(r.height()) });
        m_native->present(cairo_image_surface_get_data(image.surface()), image.pixelWidth(), image.pixelHeight(),
            cairo_image_surface_get_stride(image.surface()), rects);
    }
    bool prepareToPresent(int pixelWidth, int pixelHeight) override { return m_native->preparePresent(pixelWidth, pixelHeight); }
    double backingScaleFactor() const override { return m_native->scale(); }
    void setMinimumContentSize(Size size) override
    {
        m_native->setMinimumSize(int(std::ceil(std::max(1.0, size.width))), int(std::ceil(std::max(1.0, size.height))));
    }
    std::uint32_t id() const { return m_native->id(); }
    pw::NativeWindow& native() { return *m_native; }

    // The window the window manager keeps this one above, or null.
    Window* ownerWindow() const;

private:
    // Its own title, else its owner's, else the application's: the window manager shows
    // every window by a name.
    std::string shownTitle() const;
    void applyHints();

    SDLBackend& m_backend;
    Window& m_window;
    std::unique_ptr<pw::NativeWindow> m_native;
    std::string m_title;
    bool m_bordered;
    std::weak_ptr<Window> m_owner;
};

SDLPeer* sdlPeerOf(const Window& window) { return static_cast<SDLPeer*>(window.peer()); }

// Whether a window is the modal window or shows over it (its sheet).
bool belongsToModal(const Window& window, const std::shared_ptr<Window>& modal)
{
    for (auto w = std::static_pointer_cast<const Window>(window.shared_from_this()); w; w = w->sheetParent())
        if (w == modal)
            return true;
    return false;
}

// The main loop's turn with the window system: SDL's events, then the windows' display pass.
// Between turns the loop sleeps in the window system's wait. Kept by the main queue, it may
// outlive the backend, which detaches it; only `wake` is called off the main thread.
class SDLLoopSource final : public platform::dispatch::MainLoopSource {
public:
    explicit SDLLoopSource(SDLBackend& backend) : m_backend(&backend) {}
    void dispatch() override;
    void wait(Deadline deadline) override;
    void wake() override { pw::wakeEventWait(); }
    void detach() { m_backend = nullptr; }

private:
    SDLBackend* m_backend;
};

class SDLBackend final : public Backend {
public:
    // Displays at most this often: changes that come faster are coalesced into one pass.
    static constexpr std::chrono::milliseconds kFrameInterval { 8 };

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
        m_source = std::make_shared<SDLLoopSource>(*this);
        platform::dispatch::mainQueue()->setSource(m_source);
    }
    ~SDLBackend() override
    {
        m_source->detach();
        auto main = platform::dispatch::mainQueue();
        if (main->source() == m_source)
            main->setSource(nullptr);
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
    // The main loop looks for windows to display at the end of each turn; only a request from
    // another thread has to wake it.
    void scheduleDisplay() override
    {
        if (!platform::dispatch::isMainThread())
            pw::wakeEventWait();
    }
    void beep() override {}
    void answerWindowManagerPings() override { pw::NativeWindow::answerWindowManagerPings(); }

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

    friend class SDLLoopSource;

    // The events that have arrived, then one display pass for the windows that need it, unless
    // the last pass was less than a frame ago.
    void pump()
    {
        auto app = Application::shared();
        pw::pollEvents([&](const pw::InputEvent& in) { handle(*app, in); });
        // Without a display nothing drawn could be shown.
        if (pw::displayLost() || !needsDisplay(*app))
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now < m_lastDisplay + kFrameInterval)
            return;
        m_lastDisplay = now;
        for (auto& window : app->windows())
            if (window->isVisible() && window->viewsNeedDisplay())
                window->display();
    }

    // When the main loop has to come back for a display pass held back a frame: none while no
    // window waits for one.
    std::optional<std::chrono::steady_clock::time_point> nextDisplay() const
    {
        if (pw::displayLost() || !needsDisplay(*Application::shared()))
            return std::nullopt;
        return m_lastDisplay + kFrameInterval;
    }

    static bool needsDisplay(Application& app)
    {
        for (auto& window : app.windows())
            if (window->isVisible() && window->viewsNeedDisplay())
                return true;
        return false;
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
            // window manager would; while a modal session runs, a click elsewhere brings the
            // modal window back to the front instead (the click itself is refused).
            if (in.type == T::MouseDown) {
                auto focused = window->attachedSheet() ? window->attachedSheet() : window;
                if (auto modal = app.modalWindow(); modal && !belongsToModal(*window, modal))
                    focused = modal->attachedSheet() ? modal->attachedSheet() : modal;
                if (focused->canBecomeKeyWindow())
                    if (auto* peer = sdlPeerOf(*focused); peer && !peer->native().hasInputFocus())
                        peer->native().activate();
            }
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
        case T::WindowMoved:
            window->backendDidMove({ in.x, m_mainHeight - in.y });
            pointerMaybeMovedIn(window);
            break;
        case T::WindowFocusGained: {
            // SDL reads the window system's events ahead of the program's turn: a window that
            // has lost the focus again since is past this event, and its loss follows in the
            // queue. Making it key now would ask the window manager for the focus and take it
            // back from wherever it went.
            if (auto* peer = sdlPeerOf(*window); peer && !peer->native().hasInputFocus())
                break;
            // A pop-over takes no keys. Given the focus all the same (a window manager that
            // does not heed the window's hints), it hands it back to the window the keys are
            // for, which stays or becomes the key window: typing goes on where it was.
            if (!window->canBecomeKeyWindow()) {
                auto* peer = sdlPeerOf(*window);
                std::shared_ptr<Window> owner = app.keyWindow();
                if (!owner && peer)
                    if (Window* kept = peer->ownerWindow())
                        owner = std::static_pointer_cast<Window>(kept->shared_from_this());
                if (owner && owner.get() != window.get() && owner->isVisible()) {
                    owner->makeKeyWindow();
                    if (auto* ownerPeer = sdlPeerOf(*owner))
                        ownerPeer->native().takeFocus();
                }
                break;
            }
            // The keyboard follows the window system's focus; while a modal session runs it
            // stays with the modal window, which is asked back to the front.
            app.activateIgnoringOtherApps(true);
            auto target = window;
            if (auto modal = app.modalWindow(); modal && !belongsToModal(*window, modal))
                target = modal;
            target->makeKeyWindow();
            if (target != window)
                if (auto key = app.keyWindow())
                    if (auto* peer = sdlPeerOf(*key))
                        peer->native().activate();
            break;
        }
        case T::WindowFocusLost:
            // Read ahead of the program's turn as the gain above: a window that has the focus
            // again (handed back by a pop-over that was given it) keeps its key status.
            if (window->isKeyWindow())
                window->resignKeyWindow();
            break;
        case T::WindowCloseRequested:
            // The window manager's close button on a sheet or a modal window answers it as
            // Escape does; closing it outright would leave its session waiting for ever.
            if (window->isSheet() || app.modalWindow() == window) {
                window->makeKeyWindow();
                app.sendEvent(Event::keyEvent(EventType::KeyDown, 0, t, window, KeyCharacters::Escape, KeyCharacters::Escape, false, KeyCode::Escape));
                app.sendEvent(Event::keyEvent(EventType::KeyUp, 0, t, window, KeyCharacters::Escape, KeyCharacters::Escape, false, KeyCode::Escape));
            } else {
                window->performClose();
            }
            break;
        case T::WindowExposed: window->setViewsNeedDisplay(true); break;
        case T::WindowEnter:
            // The pointer entering (warped in, or a tap or a remote desktop placing it) is a
            // motion there: what it lands on shows its hover without waiting for the next one.
            m_mouse = window->convertPointToScreen(location);
            app.sendEvent(Event::mouseEvent(EventType::MouseMoved, location, modifiers, t, window, 0));
            // SDL follows an entry with a motion at the crossing's place, which is stale when
            // the window moved since (the main window put where it stood, right after it
            // showed under the pointer): the window system is asked again once it has passed.
            pointerMaybeMovedIn(window);
            break;
        case T::WindowLeave:
            window->backendMouseDidLeave();
            break;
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

public:
    // The window system sends no crossing and no motion when a window moves under a resting
    // pointer (a window put back where it stood as it shows, a move by the window manager or
    // from the keyboard), and events read before a move place the pointer by where the window
    // stood: the window system is asked where the pointer is once this turn of the main queue
    // is over, and a place that differs is a motion there. A pointer off the content, or
    // holding a button of ours, is left to the events that follow.
    void pointerMaybeMovedIn(const std::shared_ptr<Window>& window)
    {
        if (!window->isPointerInside() || m_buttons != 0)
            return;
        platform::dispatch::mainQueue()->async([weak = std::weak_ptr<Window>(window)] {
            auto window = weak.lock();
            auto* peer = window ? sdlPeerOf(*window) : nullptr;
            if (!peer || !window->isPointerInside())
                return;
            int x = 0, y = 0;
            peer->native().pointerPosition(x, y);
            Size content = window->contentSize();
            const Point at { double(x), content.height - y };
            if (at.x < 0 || at.y <= 0 || at.x >= content.width || at.y > content.height || at == window->mouseLocationOutsideOfEventStream())
                return;
            window->pointerIsAt(at);
        });
    }

private:
    std::vector<ScreenInfo> m_screens;
    double m_mainHeight = 0;
    std::map<std::uint32_t, Window*> m_windows;
    std::shared_ptr<SDLLoopSource> m_source;
    std::chrono::steady_clock::time_point m_lastDisplay {};
    Point m_mouse;
    int m_buttons = 0;
    int m_lastKeyCode = -1;
    KeyTextFilter m_text;
    std::vector<std::string> m_drops;
};

void SDLLoopSource::dispatch()
{
    if (m_backend)
        m_backend->pump();
}

void SDLLoopSource::wait(Deadline deadline)
{
    if (m_backend)
        if (auto display = m_backend->nextDisplay(); display && (!deadline || *display < *deadline))
            deadline = display;
    pw::waitForEvents(deadline);
}

SDLPeer::SDLPeer(SDLBackend& backend, Window& window, std::unique_ptr<pw::NativeWindow> native)
    : m_backend(backend)
    , m_window(window)
    , m_native(std::move(native))
    , m_bordered((window.styleMask() & WindowStyleMask::Titled) != 0)
{
    m_backend.registerPeer(m_native->id(), window);
    std::string instance = applicationName();
    std::transform(instance.begin(), instance.end(), instance.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    m_native->setIdentity(instance, applicationName());
    const auto& icon = applicationIcon();
    if (!icon.argb.empty())
        m_native->setIcon(icon.argb, icon.width, icon.height);
}

Window* SDLPeer::ownerWindow() const
{
    if (auto parent = m_window.sheetParent())
        return parent.get();
    return m_owner.lock().get();
}

std::string SDLPeer::shownTitle() const
{
    if (!m_title.empty())
        return m_title;
    for (Window* owner = ownerWindow(); owner; owner = owner->sheetParent().get())
        if (!owner->title().empty())
            return owner->title();
    return applicationName();
}

void SDLPeer::applyHints()
{
    // Read by the window manager when the window is mapped.
    auto app = Application::shared();
    const bool sheet = m_window.isSheet();
    const bool modal = app->modalWindow().get() == &m_window;
    const bool panel = dynamic_cast<Panel*>(&m_window) != nullptr;
    // A window without a title bar that takes no keys is a pop-over or a menu; one that takes
    // them (an editor window opened presenting) stays a normal window.
    const bool popUp = !(m_window.styleMask() & WindowStyleMask::Titled) && !sheet && !modal && !m_window.canBecomeKeyWindow();
    m_owner.reset();
    if (!sheet && (modal || panel || popUp)) {
        // An alert or panel of the application belongs to the window the user was working in.
        std::shared_ptr<Window> owner;
        for (auto candidate : { app->keyWindow(), app->mainWindow() })
            if (!owner && candidate && candidate.get() != &m_window && candidate->isVisible())
                owner = candidate;
        if (!owner)
            for (auto& candidate : app->orderedWindows())
                if (candidate.get() != &m_window && (candidate->styleMask() & WindowStyleMask::Titled)) {
                    owner = candidate;
                    break;
                }
        m_owner = owner;
    }
    Window* owner = ownerWindow();
    auto* ownerPeer = owner ? sdlPeerOf(*owner) : nullptr;
    m_native->setKind(sheet || modal || panel ? pw::WindowKind::Dialog : popUp ? pw::WindowKind::PopUpMenu : pw::WindowKind::Normal);
    m_native->setTransientFor(ownerPeer ? &ownerPeer->native() : nullptr);
    m_native->setModal(modal);
    m_native->setTitle(shownTitle());
}

void SDLPeer::orderFront()
{
    if (!m_native->isShown())
        applyHints();
    m_native->show();
}

SDLPeer::~SDLPeer()
{
    m_backend.unregisterPeer(m_native->id());
}

void SDLPeer::setFrame(const Rect& content)
{
    int x = 0, y = 0;
    m_native->position(x, y);
    m_native->setSize(std::max(1, int(content.width())), std::max(1, int(content.height())));
    m_native->setPosition(int(content.minX()), int(m_backend.mainHeight() - content.maxY()));
    // SDL reports no move the program made itself.
    int movedX = 0, movedY = 0;
    m_native->position(movedX, movedY);
    if ((movedX != x || movedY != y) && m_native->isShown())
        if (auto window = std::static_pointer_cast<Window>(m_window.weak_from_this().lock()))
            m_backend.pointerMaybeMovedIn(window);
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
