#include "connection.h"
#include "touchpad_gestures.h"

#include <platform/window/display.h>
#include <platform/window/native_window.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>
#include <unistd.h>

namespace platform::window {

struct NativeWindow::State {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_GLContext gl = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // The texture holds no picture yet: the next present uploads it whole.
    bool textureBlank = false;
    bool touchpadGestures = false;
    WindowKind kind = WindowKind::Normal;
    // Pop-overs, menus and tooltips never take the keyboard from the window they belong to.
    bool takesFocus = true;
    // The X window this one is transient for (WM_TRANSIENT_FOR), or 0.
    unsigned long transientFor = 0;
};

namespace {
// Every window alive: a raise on a bare X server looks for the transients of the raised one.
std::vector<NativeWindow*>& liveWindows()
{
    static std::vector<NativeWindow*> windows;
    return windows;
}
} // namespace

NativeWindow::NativeWindow() : m_state(std::make_unique<State>()) { liveWindows().push_back(this); }

namespace {

// SDL keeps its OpenGL attributes between windows, so every OpenGL window sets them all, and
// the samples go back to none once it is made: SDL's renderer makes its own contexts with them.
void setGLAttributes(int multisamples)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisamples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisamples > 0 ? multisamples : 0);
}

} // namespace

namespace {
void landWhereAsked(SDL_Window* window, int x, int y);
// Shows the window and then puts it where it was asked (`landWhereAsked`).
void showAtItsPlace(SDL_Window* window)
{
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    const bool wasShown = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
    SDL_ShowWindow(window);
    if (!wasShown) {
        // The window manager names its frame before the window is mapped, but SDL hears of it
        // only in its next pump; until then it places the window by a frame of nothing, and a
        // frame given right after the show (a kept frame restored at start) stood the frame's
        // width right and its title bar lower than asked, more each start.
        SDL_PumpEvents();
        landWhereAsked(window, x, y);
    }
}
} // namespace

std::unique_ptr<NativeWindow> NativeWindow::create(const Options& options)
{
    if (!displayAvailable())
        return nullptr;
    Uint32 flags = 0;
    if (options.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.borderless)
        flags |= SDL_WINDOW_BORDERLESS;
    if (options.highDPI)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.openGL)
        flags |= SDL_WINDOW_OPENGL;
    int x = options.x < 0 ? SDL_WINDOWPOS_CENTERED : options.x;
    int y = options.y < 0 ? SDL_WINDOWPOS_CENTERED : options.y;
    // A window that presents pixels gets its renderer before it is shown: making one may
    // replace the system's window (an OpenGL renderer needs a window of its own kind), and a
    // replaced window that was already shown loses whatever was sent to the one seen first,
    // a close request among them.
    const bool shown = !options.hidden;
    if (!options.openGL && shown)
        flags = (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN;
    auto make = [&](int multisamples) -> std::unique_ptr<NativeWindow> {
        if (options.openGL)
            setGLAttributes(multisamples);
        SDL_Window* raw = SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags);
        std::unique_ptr<NativeWindow> window;
        if (raw) {
            window.reset(new NativeWindow());
            window->m_state->window = raw;
            watchConnectionOf(raw);
            if (options.openGL && !(window->m_state->gl = SDL_GL_CreateContext(raw)))
                window.reset();
        }
        if (options.openGL)
            setGLAttributes(0);
        return window;
    };
    std::unique_ptr<NativeWindow> window = make(options.openGL ? options.multisamples : 0);
    // The pixel format (X11's visual) is fixed when the window is made: a driver without
    // those samples refuses the window or its context, and then it is made without.
    if (!window && options.openGL && options.multisamples > 0)
        window = make(0);
    if (window && !options.openGL) {
        // Pixels go through a renderer whose texture is updated by the rectangles that changed.
        // SDL's window surface would send only those rectangles to the X server, but a window
        // that has one can wait for good in SDL_ShowWindow under a window manager (its MapNotify
        // never comes), so it is not used.
        window->m_state->renderer = SDL_CreateRenderer(window->m_state->window, -1, 0);
        if (shown)
            showAtItsPlace(window->m_state->window);
    } else if (window && shown) {
        int atX = 0, atY = 0;
        SDL_GetWindowPosition(window->m_state->window, &atX, &atY);
        SDL_PumpEvents(); // SDL learns of the frame, as in `showAtItsPlace`
        landWhereAsked(window->m_state->window, atX, atY);
    }
    if (window && options.touchpadGestures)
        window->m_state->touchpadGestures = selectTouchpadGestures(window->m_state->window);
    return window;
}

NativeWindow::~NativeWindow()
{
    std::erase(liveWindows(), this);
    // Taking the window down would talk to a server that is gone; the process ends soon.
    if (displayLost())
        return;
    if (m_state->texture)
        SDL_DestroyTexture(m_state->texture);
    if (m_state->renderer)
        SDL_DestroyRenderer(m_state->renderer);
    if (m_state->gl)
        SDL_GL_DeleteContext(m_state->gl);
    if (m_state->window)
        SDL_DestroyWindow(m_state->window);
}

std::uint32_t NativeWindow::id() const { return SDL_GetWindowID(m_state->window); }

bool NativeWindow::receivesTouchpadGestures() const { return m_state->touchpadGestures; }

namespace {

// Once the display is gone the window keeps its state here but tells the server nothing.
bool reachable() { return displayAvailable(); }

} // namespace

void NativeWindow::setTitle(const std::string& title)
{
    if (reachable())
        SDL_SetWindowTitle(m_state->window, title.c_str());
}
void NativeWindow::setSize(int width, int height)
{
    if (!reachable())
        return;
    SDL_SetWindowSize(m_state->window, width, height);
    // SDL raises a window it resizes, or whose size limits it changes, on X.
    raiseTransientsOnABareServer();
}
namespace {
void moveBorderless(SDL_Window* window, int x, int y);
}

void NativeWindow::setPosition(int x, int y)
{
    if (!reachable())
        return;
    SDL_SetWindowPosition(m_state->window, x, y);
    // SDL places a window by its frame as the window manager last reported it: a window that
    // just lost its frame would be placed off by the frame's width.
    if (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_BORDERLESS)
        moveBorderless(m_state->window, x, y);
}
void NativeWindow::setMinimumSize(int width, int height)
{
    if (!reachable())
        return;
    SDL_SetWindowMinimumSize(m_state->window, width, height);
    raiseTransientsOnABareServer();
}
namespace {
void offerFunctions(SDL_Window* window, WindowKind kind);
}

void NativeWindow::setResizable(bool resizable)
{
    if (!reachable())
        return;
    SDL_SetWindowResizable(m_state->window, resizable ? SDL_TRUE : SDL_FALSE);
    if (m_state->kind == WindowKind::Dialog)
        offerFunctions(m_state->window, m_state->kind);
    raiseTransientsOnABareServer();
}
namespace {
bool windowManagerRunsFor(SDL_Window* window);
}

void NativeWindow::setFullscreen(bool fullscreen)
{
    if (!reachable())
        return;
    // Full screen is a window manager's state; on a bare X server the window takes the
    // screen's place and size itself, else it would stay as it was.
    if (!windowManagerRunsFor(m_state->window)) {
        if (fullscreen) {
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_state->window)), &bounds) == 0) {
                SDL_SetWindowPosition(m_state->window, bounds.x, bounds.y);
                SDL_SetWindowSize(m_state->window, bounds.w, bounds.h);
            }
        }
        return;
    }
    SDL_SetWindowFullscreen(m_state->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}
void NativeWindow::hide()
{
    if (reachable())
        SDL_HideWindow(m_state->window);
}
void NativeWindow::raise()
{
    if (!reachable())
        return;
    SDL_RaiseWindow(m_state->window);
    raiseTransientsOnABareServer();
}

bool NativeWindow::isShown() const
{
    return (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_SHOWN) != 0;
}

bool NativeWindow::hasInputFocus() const
{
    return (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void NativeWindow::setBordered(bool bordered)
{
    if (!reachable())
        return;
    // SDL writes the Motif hints anew, with its decorations only.
    SDL_SetWindowBordered(m_state->window, bordered ? SDL_TRUE : SDL_FALSE);
    if (m_state->kind == WindowKind::Dialog)
        offerFunctions(m_state->window, m_state->kind);
}

namespace {

struct X11Handle {
    Display* display = nullptr;
    ::Window window = 0;
    explicit operator bool() const { return display && window; }
};

// The X side of a window SDL made; SDL may replace it when a renderer is made, so it is asked
// for each time.
X11Handle x11Of(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!reachable() || !window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return { info.info.x11.display, info.info.x11.window };
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

bool isMapped(const X11Handle& x)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(x.display, x.window, &attributes) && attributes.map_state != IsUnmapped;
}

// The window a window property names, or 0.
::Window windowProperty(Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    ::Window found = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success && data
        && type == XA_WINDOW && format == 32 && items == 1)
        found = *reinterpret_cast<::Window*>(data);
    if (data)
        XFree(data);
    return found;
}

// Whether a window manager that follows EWMH runs: the root names its check window, which
// names itself (a window manager that ended leaves the root's property behind).
bool windowManagerRuns(Display* display)
{
    const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    ::Window child = windowProperty(display, DefaultRootWindow(display), check);
    if (!child)
        return false;
    // The child may be gone: its error is expected, not one to end the program for.
    XSync(display, False);
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool names = windowProperty(display, child, check) == child;
    XSync(display, False);
    XSetErrorHandler(previous);
    return names;
}

void sendToRoot(const X11Handle& x, Atom message, long a, long b = 0, long c = 0, long d = 0)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x.window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = d;
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

bool windowManagerRunsFor(SDL_Window* window)
{
    auto x = x11Of(window);
    // Off X the window system is taken to manage windows.
    return !x || windowManagerRuns(x.display);
}

// _MOTIF_WM_HINTS: a dialog is moved and closed, resized only when it is resizable, and never
// maximised (openbox takes a window it may not resize to be one it may not maximise); any other
// window is offered everything. The decorations SDL wrote stay as they are.
void offerFunctions(SDL_Window* window, WindowKind kind)
{
    constexpr unsigned long FunctionsFlag = 1, DecorationsFlag = 2;
    constexpr unsigned long Resize = 2, Move = 4, Close = 32;
    auto x = x11Of(window);
    if (!x)
        return;
    const Atom hints = atom(x.display, "_MOTIF_WM_HINTS");
    unsigned long values[5] = {};
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.display, x.window, hints, 0, 5, False, hints, &type, &format, &items, &left, &data) == Success && data
        && format == 32)
        std::copy_n(reinterpret_cast<unsigned long*>(data), std::min<unsigned long>(items, 5), values);
    if (data)
        XFree(data);
    const bool dialog = kind == WindowKind::Dialog;
    if (!dialog && !(values[0] & FunctionsFlag))
        return;
    values[0] = (values[0] & DecorationsFlag) | (dialog ? FunctionsFlag : 0);
    values[1] = dialog ? Move | Close | ((SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE) ? Resize : 0) : 0;
    XChangeProperty(x.display, x.window, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 5);
    XFlush(x.display);
}

// SDL names the window's place before the window manager has framed it, and a window manager
// puts its frame's corner there: the window itself then lands right of and below it by the
// frame (20 px under openbox's title bar), and a frame saved at quit and restored at start
// crept down the screen by that much each start. Once mapped, a window that landed exactly
// that far off is moved so that it stands where it was asked, its frame around it; a window
// the window manager placed elsewhere on purpose stays there.
void landWhereAsked(SDL_Window* window, int x, int y)
{
    auto handle = x11Of(window);
    if (!handle || !windowManagerRuns(handle.display))
        return;
    int atX = 0, atY = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(handle.display, handle.window, DefaultRootWindow(handle.display), 0, 0, &atX, &atY, &child))
        return;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    long extents[4] = {};
    if (XGetWindowProperty(handle.display, handle.window, atom(handle.display, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &type,
            &format, &items, &left, &data)
            == Success
        && data && format == 32 && items == 4)
        std::copy_n(reinterpret_cast<long*>(data), 4, extents);
    if (data)
        XFree(data);
    const long frameLeft = extents[0], frameTop = extents[2];
    if ((frameLeft == 0 && frameTop == 0) || atX != x + frameLeft || atY != y + frameTop)
        return;
    XMoveWindow(handle.display, handle.window, x - static_cast<int>(frameLeft), y - static_cast<int>(frameTop));
    XFlush(handle.display);
}

void moveBorderless(SDL_Window* window, int x, int y)
{
    if (auto handle = x11Of(window)) {
        XMoveWindow(handle.display, handle.window, x, y);
        XFlush(handle.display);
    }
}

} // namespace

void NativeWindow::answerWindowManagerPings()
{
    if (!reachable())
        return;
    X11Handle x;
    for (auto* window : liveWindows())
        if ((x = x11Of(window->m_state->window)))
            break;
    if (!x)
        return;
    struct Ping {
        Atom protocols, ping;
    } wanted { atom(x.display, "WM_PROTOCOLS"), atom(x.display, "_NET_WM_PING") };
    auto isPing = [](Display*, XEvent* event, XPointer argument) -> Bool {
        const auto* ping = reinterpret_cast<const Ping*>(argument);
        return event->type == ClientMessage && event->xclient.message_type == ping->protocols && event->xclient.format == 32
            && Atom(event->xclient.data.l[0]) == ping->ping;
    };
    // Only the pings are taken off the queue (XCheckIfEvent also reads what the connection
    // holds); the answer goes back to the root window as the window manager expects it.
    XEvent event;
    const ::Window root = DefaultRootWindow(x.display);
    while (XCheckIfEvent(x.display, &event, isPing, reinterpret_cast<XPointer>(&wanted))) {
        event.xclient.window = root;
        XSendEvent(x.display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XFlush(x.display);
}

void NativeWindow::show()
{
    if (!reachable())
        return;
    // Without a window manager SDL gives the keyboard to every window it maps; a window that
    // takes none hands it straight back to the one that had it, so typing goes on there.
    ::Window focused = None;
    int revert = RevertToParent;
    auto x = m_state->takesFocus ? X11Handle {} : x11Of(m_state->window);
    const bool giveBack = x && !isShown() && !windowManagerRuns(x.display);
    if (giveBack)
        XGetInputFocus(x.display, &focused, &revert);
    showAtItsPlace(m_state->window);
    if (giveBack && focused != None && focused != PointerRoot && focused != x.window) {
        XSetInputFocus(x.display, focused, RevertToParent, CurrentTime);
        XFlush(x.display);
    }
    raiseTransientsOnABareServer();
}
void NativeWindow::activate()
{
    auto x = x11Of(m_state->window);
    if (!x) {
        raise();
        if (reachable())
            SDL_SetWindowInputFocus(m_state->window);
        return;
    }
    if (windowManagerRuns(x.display)) {
        // Source 1: an application's own request; no time stamp, the request follows the
        // user's last input to this program.
        if (isMapped(x))
            sendToRoot(x, atom(x.display, "_NET_ACTIVE_WINDOW"), 1, CurrentTime, 0);
        XRaiseWindow(x.display, x.window);
        XFlush(x.display);
        return;
    }
    // Nobody hands the focus on without a window manager: a window taken down leaves keys
    // reaching no window at all.
    SDL_RaiseWindow(m_state->window);
    if (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_SHOWN)
        SDL_SetWindowInputFocus(m_state->window);
    raiseTransientsOnABareServer();
}

void NativeWindow::setKind(WindowKind kind)
{
    auto x = x11Of(m_state->window);
    if (!x)
        return;
    const char* name = "_NET_WM_WINDOW_TYPE_NORMAL";
    switch (kind) {
    case WindowKind::Normal: break;
    case WindowKind::Dialog: name = "_NET_WM_WINDOW_TYPE_DIALOG"; break;
    case WindowKind::PopUpMenu: name = "_NET_WM_WINDOW_TYPE_POPUP_MENU"; break;
    case WindowKind::DropDownMenu: name = "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"; break;
    case WindowKind::Tooltip: name = "_NET_WM_WINDOW_TYPE_TOOLTIP"; break;
    }
    Atom type = atom(x.display, name);
    XChangeProperty(x.display, x.window, atom(x.display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&type), 1);
    m_state->kind = kind;
    // A pop-over, menu or tooltip takes no input focus (ICCCM's "no input" model: the input
    // hint false and no WM_TAKE_FOCUS), so a window manager never gives it the keyboard.
    m_state->takesFocus = kind == WindowKind::Normal || kind == WindowKind::Dialog;
    if (XWMHints* hints = XGetWMHints(x.display, x.window); hints || !m_state->takesFocus) {
        XWMHints fresh {};
        XWMHints& edited = hints ? *hints : fresh;
        edited.flags |= InputHint;
        edited.input = m_state->takesFocus ? True : False;
        XSetWMHints(x.display, x.window, &edited);
        if (hints)
            XFree(hints);
    }
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(x.display, x.window, &protocols, &count) && protocols) {
        const Atom takeFocus = atom(x.display, "WM_TAKE_FOCUS");
        std::vector<Atom> kept;
        for (int i = 0; i < count; ++i)
            if (protocols[i] != takeFocus || m_state->takesFocus)
                kept.push_back(protocols[i]);
        if (int(kept.size()) != count)
            XSetWMProtocols(x.display, x.window, kept.data(), int(kept.size()));
        XFree(protocols);
    }
    XFlush(x.display);
    offerFunctions(m_state->window, kind);
}

void NativeWindow::takeFocus()
{
    auto x = x11Of(m_state->window);
    if (!x) {
        if (reachable())
            SDL_SetWindowInputFocus(m_state->window);
        return;
    }
    if (!isMapped(x))
        return;
    XSetInputFocus(x.display, x.window, RevertToParent, CurrentTime);
    XFlush(x.display);
}

void NativeWindow::setTransientFor(const NativeWindow* parent)
{
    auto x = x11Of(m_state->window);
    if (!x)
        return;
    auto p = parent ? x11Of(parent->m_state->window) : X11Handle {};
    m_state->transientFor = p ? p.window : 0;
    if (p)
        XSetTransientForHint(x.display, x.window, p.window);
    else
        XDeleteProperty(x.display, x.window, XA_WM_TRANSIENT_FOR);
    XFlush(x.display);
}

void NativeWindow::raiseTransientsOnABareServer(int depth)
{
    // A window manager keeps a transient window above the window it belongs to; without one a
    // raised window covered its own alert or sheet, which then took the input it never showed.
    // Most windows have none shown: they cost no round trip.
    auto x = x11Of(m_state->window);
    if (!x || depth > 8)
        return;
    std::vector<NativeWindow*> transients;
    for (NativeWindow* other : liveWindows())
        if (other != this && other->m_state->transientFor == x.window && other->isShown())
            transients.push_back(other);
    if (transients.empty() || (depth == 0 && windowManagerRuns(x.display)))
        return;
    for (NativeWindow* transient : transients) {
        if (auto t = x11Of(transient->m_state->window)) {
            XRaiseWindow(t.display, t.window);
            transient->raiseTransientsOnABareServer(depth + 1);
        }
    }
    XFlush(x.display);
}

void NativeWindow::setModal(bool modal)
{
    auto x = x11Of(m_state->window);
    if (!x)
        return;
    const Atom state = atom(x.display, "_NET_WM_STATE");
    const Atom modalState = atom(x.display, "_NET_WM_STATE_MODAL");
    if (isMapped(x)) {
        // A mapped window's state belongs to the window manager: it is asked.
        sendToRoot(x, state, modal ? 1 : 0, long(modalState), 0, 1);
        XFlush(x.display);
        return;
    }
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.display, x.window, state, 0, 64, False, XA_ATOM, &type, &format, &items, &left, &data) == Success && data) {
        if (format == 32)
            for (unsigned long i = 0; i < items; ++i)
                if (Atom a = reinterpret_cast<Atom*>(data)[i]; a != modalState)
                    atoms.push_back(a);
        XFree(data);
    }
    if (modal)
        atoms.push_back(modalState);
    XChangeProperty(x.display, x.window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
    XFlush(x.display);
}

void NativeWindow::setIdentity(const std::string& instanceName, const std::string& className)
{
    auto x = x11Of(m_state->window);
    if (!x)
        return;
    std::string instance = instanceName, klass = className;
    XClassHint hint;
    hint.res_name = instance.data();
    hint.res_class = klass.data();
    XSetClassHint(x.display, x.window, &hint);
    long pid = long(::getpid());
    XChangeProperty(x.display, x.window, atom(x.display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&pid), 1);
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        char* list[] = { host };
        XTextProperty text;
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(x.display, x.window, &text);
            XFree(text.value);
        }
    }
    XFlush(x.display);
}

void NativeWindow::setIcon(const std::vector<std::uint32_t>& argb, int width, int height)
{
    if (!reachable() || width <= 0 || height <= 0 || argb.size() < std::size_t(width) * std::size_t(height))
        return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb.data()), width, height, 32, width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return;
    SDL_SetWindowIcon(m_state->window, surface);
    SDL_FreeSurface(surface);
}

unsigned long NativeWindow::x11Window() const
{
    return x11Of(m_state->window).window;
}
// SDL answers these from what it keeps, without asking the server.
void NativeWindow::size(int& width, int& height) const { SDL_GetWindowSize(m_state->window, &width, &height); }
void NativeWindow::position(int& x, int& y) const { SDL_GetWindowPosition(m_state->window, &x, &y); }

void NativeWindow::pointerPosition(int& x, int& y) const
{
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(m_state->window, &wx, &wy);
    x = gx - wx;
    y = gy - wy;
}

void NativeWindow::drawableSize(int& width, int& height) const
{
    if (m_state->gl) {
        SDL_GL_GetDrawableSize(m_state->window, &width, &height);
        return;
    }
    if (m_state->renderer && SDL_GetRendererOutputSize(m_state->renderer, &width, &height) == 0)
        return;
    SDL_GetWindowSizeInPixels(m_state->window, &width, &height);
}

double NativeWindow::scale() const
{
    int w = 0, h = 0, pw = 0, ph = 0;
    size(w, h);
    drawableSize(pw, ph);
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

void NativeWindow::present(const std::uint8_t* pixels, int width, int height, int stride)
{
    present(pixels, width, height, stride, { PixelRect { 0, 0, width, height } });
}

bool NativeWindow::ensureTexture(int width, int height)
{
    if (!m_state->renderer) {
        m_state->renderer = SDL_CreateRenderer(m_state->window, -1, 0);
        if (!m_state->renderer)
            return false;
    }
    if (!m_state->texture || m_state->textureWidth != width || m_state->textureHeight != height) {
        if (m_state->texture)
            SDL_DestroyTexture(m_state->texture);
        m_state->texture = SDL_CreateTexture(m_state->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        m_state->textureWidth = width;
        m_state->textureHeight = height;
        if (!m_state->texture)
            return false;
        m_state->textureBlank = true;
    }
    return true;
}

bool NativeWindow::preparePresent(int width, int height)
{
    if (!reachable() || m_state->gl || m_state->texture || width <= 0 || height <= 0)
        return false;
    if (!ensureTexture(width, height))
        return false;
    // Into the back buffer, which the present clears before it shows anything.
    const SDL_Rect one { 0, 0, 1, 1 };
    SDL_RenderCopy(m_state->renderer, m_state->texture, &one, &one);
    SDL_RenderFlush(m_state->renderer);
    return true;
}

void NativeWindow::present(const std::uint8_t* pixels, int width, int height, int stride, const std::vector<PixelRect>& rects)
{
    if (!reachable() || m_state->gl)
        return;
    auto clamp = [](PixelRect r, int w, int h) {
        int x0 = std::max(0, r.x), y0 = std::max(0, r.y), x1 = std::min(w, r.x + r.width), y1 = std::min(h, r.y + r.height);
        return SDL_Rect { x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0) };
    };
    if (!ensureTexture(width, height))
        return;
    if (std::exchange(m_state->textureBlank, false)) {
        SDL_UpdateTexture(m_state->texture, nullptr, pixels, stride);
    } else {
        for (const PixelRect& r : rects) {
            SDL_Rect c = clamp(r, width, height);
            if (c.w > 0 && c.h > 0)
                SDL_UpdateTexture(m_state->texture, &c, pixels + std::size_t(c.y) * std::size_t(stride) + std::size_t(c.x) * 4, stride);
        }
    }
    SDL_RenderClear(m_state->renderer);
    SDL_RenderCopy(m_state->renderer, m_state->texture, nullptr, nullptr);
    SDL_RenderPresent(m_state->renderer);
}

bool NativeWindow::makeContextCurrent()
{
    return reachable() && m_state->gl && SDL_GL_MakeCurrent(m_state->window, m_state->gl) == 0;
}

void NativeWindow::swapBuffers()
{
    if (reachable() && m_state->gl)
        SDL_GL_SwapWindow(m_state->window);
}

} // namespace platform::window
