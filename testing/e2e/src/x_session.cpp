/*
 * Drives and watches an X display as a user at its keyboard and mouse would. Input goes through
 * the XTest extension: click, wheel, press and type are built from moveTo, button and key, with
 * pauses between the steps, and flush waits until the server has taken each request. Watching
 * starts at the root window: shot reads its pixels, and windows walks its children, with clientOf
 * finding a program's window inside a window manager's frame. All of this shares the connection
 * m_display, which is null after a failed constructor; the input and watching methods need it
 * open.
 */
#include <testing/e2e/x_session.h>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testing::e2e {

void pauseBriefly()
{
    pauseFor(std::chrono::milliseconds(100));
}

void pauseFor(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

namespace {

// A press and its release a moment apart, as fingers make them; the gap between the two
// clicks of a double click stays well inside any double-click interval.
constexpr auto kHold = std::chrono::milliseconds(30);
constexpr auto kBetweenKeys = std::chrono::milliseconds(40);

} // namespace

namespace {

// An onlooker's requests race the windows it looks at: a window listed a moment ago may be gone
// when its attributes or title are asked for. Such a window is skipped (its request answers
// nothing), not a reason to end the test, as Xlib's default handler would.
int ignoreVanishedWindows(Display*, XErrorEvent* error)
{
    // These three are what a request on a vanished window or drawable, or on one in an unfitting
    // state, brings. Other errors are printed below, and the test goes on after them as well.
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
        return 0;
    char text[256] = {};
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, int(error->request_code));
    return 0;
}

} // namespace

XSession::XSession(const std::string& display)
{
    // Xlib keeps one error handler for the whole process, so this also covers connections opened
    // elsewhere in it.
    XSetErrorHandler(ignoreVanishedWindows);
    m_display = XOpenDisplay(display.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    // Without XTest no input could be sent, so such a display is treated like one that didn't
    // open.
    if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    // A press is held for a moment, as a hand holds it; on a machine so loaded that the release
    // comes later than the server's repeat delay, the server would repeat the key, and one press
    // of Left would step twice. The sessions' displays are the tests' own.
    if (m_display) {
        XAutoRepeatOff(m_display);
        XSync(m_display, False);
    }
}

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

Rect XSession::screen() const
{
    const int number = DefaultScreen(m_display);
    return { 0, 0, DisplayWidth(m_display, number), DisplayHeight(m_display, number) };
}

Picture XSession::shot() const
{
    return shot(screen());
}

Picture XSession::shot(const Rect& region) const
{
    // XGetImage fails with BadMatch if the rectangle reaches outside the root window, so the
    // region is cut to the screen first. A region 100 wide starting at x = -10 is read as the 90
    // columns from 0. The picture carries the cut rectangle, not the one asked for.
    const Rect inside = region.intersected(screen());
    if (inside.empty())
        return {};
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), inside.x, inside.y, unsigned(inside.width),
        unsigned(inside.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<Colour> pixels;
    pixels.reserve(std::size_t(inside.width) * std::size_t(inside.height));
    for (int y = 0; y < inside.height; ++y)
        for (int x = 0; x < inside.width; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            // Expects 8 bits a channel with red highest, as in the common 24-bit visuals: with
            // masks ff0000, ff00 and ff, a pixel 336699 becomes 33, 66, 99.
            pixels.push_back({ std::uint8_t((value & image->red_mask) >> 16), std::uint8_t((value & image->green_mask) >> 8),
                std::uint8_t(value & image->blue_mask) });
        }
    XDestroyImage(image);
    return Picture(inside, std::move(pixels));
}

// Reads a property of 8-bit items, such as a title. A missing property, another type than the one
// asked for or another format gives an empty string. The length is counted in 32-bit units, so at
// most 16384 bytes are read; a longer text is cut there.
std::string XSession::textProperty(unsigned long window, const char* name, const char* type) const
{
    Atom property = XInternAtom(m_display, name, False);
    Atom wanted = type ? XInternAtom(m_display, type, False) : AnyPropertyType;
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(m_display, window, property, 0, 4096, False, wanted, &actual, &format, &items, &left, &data) == Success && data) {
        if (format == 8)
            text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return text;
}

// Reads up to 1024 values of a 32-bit property, or none if it is missing or has another format.
// Xlib hands format 32 items over as C longs, 8 bytes each on 64-bit Linux, which is why the data
// is cast to unsigned long and not to a 32-bit type.
std::vector<unsigned long> XSession::longProperty(unsigned long window, const char* name) const
{
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 1024, False, AnyPropertyType, &actual, &format, &items,
            &left, &data)
            == Success
        && data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + items);
    if (data)
        XFree(data);
    return values;
}

// Searches the window and its descendants breadth first for the one carrying WM_STATE, which a
// window manager puts on the program windows it manages. The nearest level wins; 0 means there is
// none.
unsigned long XSession::clientOf(unsigned long window) const
{
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    std::vector<unsigned long> pending { window };
    while (!pending.empty()) {
        const unsigned long next = pending.front();
        pending.erase(pending.begin());
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // A read of length 0 fetches no data but still reports the type, which is None when the
        // property doesn't exist.
        const bool has = XGetWindowProperty(m_display, next, wmState, 0, 0, False, AnyPropertyType, &actual, &format, &items, &left, &data) == Success
            && actual != None;
        if (data)
            XFree(data);
        if (has)
            return next;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, next, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children)
                XFree(children);
        }
    }
    return 0;
}

// A running window manager names a window on the root, and that window names itself in the same
// property. The second read matters because the root's property can outlive its manager: the
// window named is then gone, the read comes back empty, and the comparison fails.
bool XSession::windowManagerRuns() const
{
    const auto check = longProperty(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK");
    return !check.empty() && longProperty(check.front(), "_NET_SUPPORTING_WM_CHECK") == check;
}

// Lists the visible program windows in the order XQueryTree gives, bottom of the stack first, so a
// later entry lies above an earlier one. Windows that vanish during the walk are left out.
std::vector<TopWindow> XSession::windows() const
{
    std::vector<TopWindow> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return found;
    const Atom fullScreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom modal = XInternAtom(m_display, "_NET_WM_STATE_MODAL", False);
    // A window manager's own windows (its menus, its pop-ups) hold no program's window.
    const bool managed = windowManagerRuns();
    for (unsigned i = 0; i < count; ++i) {
        // Unmapped windows and input-only ones show nothing on the screen.
        XWindowAttributes frame;
        if (!XGetWindowAttributes(m_display, children[i], &frame) || frame.map_state != IsViewable || frame.c_class != InputOutput)
            continue;
        Window client = clientOf(children[i]);
        if (!client && managed)
            continue;
        // With no window manager nobody sets WM_STATE or adds frames, so the root's child is
        // itself the program's window.
        if (!client)
            client = children[i];
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, client, &attributes))
            continue;
        TopWindow window;
        window.id = client;
        window.title = textProperty(client, "_NET_WM_NAME", "UTF8_STRING");
        // Programs that don't set the UTF-8 title may still have the older WM_NAME, which is read
        // in whatever type it has.
        if (window.title.empty())
            window.title = textProperty(client, "WM_NAME", nullptr);
        int x = 0, y = 0;
        Window child = 0;
        // A client's own x and y are relative to its frame, so its origin is translated to the
        // root instead. A client at 4, 24 inside a borderless-edged frame at 100, 50 gives 104,
        // 74. The size is the client's, without the frame's decoration.
        XTranslateCoordinates(m_display, client, root, 0, 0, &x, &y, &child);
        window.frame = { x, y, attributes.width, attributes.height };
        for (auto atom : longProperty(client, "_NET_WM_STATE")) {
            window.fullScreen = window.fullScreen || atom == fullScreen;
            window.modal = window.modal || atom == modal;
        }
        // A window may list several types in order of preference, and the first one is taken:
        // _NET_WM_WINDOW_TYPE_DIALOG is stored as DIALOG.
        if (const auto types = longProperty(client, "_NET_WM_WINDOW_TYPE"); !types.empty())
            if (char* name = XGetAtomName(m_display, Atom(types.front()))) {
                std::string text = name;
                XFree(name);
                const std::string prefix = "_NET_WM_WINDOW_TYPE_";
                window.type = text.starts_with(prefix) ? text.substr(prefix.size()) : text;
            }
        Window owner = 0;
        if (XGetTransientForHint(m_display, client, &owner))
            window.transientFor = owner;
        found.push_back(std::move(window));
    }
    if (children)
        XFree(children);
    return found;
}

// Waits for a round trip, so the server has handled the requests sent before it and any errors
// have reached the handler. It doesn't mean that the program under test has reacted yet.
void XSession::flush()
{
    XSync(m_display, False);
}

void XSession::moveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    flush();
    // Leaves the program a moment to take in the pointer's new place before a press follows.
    pauseFor(kBetweenKeys);
}

void XSession::button(int number, bool down)
{
    XTestFakeButtonEvent(m_display, unsigned(number), down ? True : False, CurrentTime);
    flush();
}

void XSession::click(int x, int y, int number)
{
    moveTo(x, y);
    button(number, true);
    pauseFor(kHold);
    button(number, false);
    pauseFor(kBetweenKeys);
}

// The second press comes about 60 ms after the first: 30 held and 30 released.
void XSession::doubleClick(int x, int y)
{
    moveTo(x, y);
    for (int i = 0; i < 2; ++i) {
        button(1, true);
        pauseFor(kHold);
        button(1, false);
        pauseFor(kHold);
    }
    pauseFor(kBetweenKeys);
}

// Sends the clicks with no pauses between them, so they can pile up in the program's queue faster
// than it handles them.
void XSession::clicksAtOnce(int x, int y, int count)
{
    moveTo(x, y);
    for (int i = 0; i < count; ++i) {
        button(1, true);
        button(1, false);
    }
    flush();
    pauseFor(kBetweenKeys);
}

void XSession::wheel(int x, int y, int clicks, std::chrono::milliseconds between)
{
    moveTo(x, y);
    // X reports the wheel as buttons 4 (up) and 5 (down), a press and release each step.
    const int number = clicks < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(clicks); ++i) {
        button(number, true);
        button(number, false);
        pauseFor(between);
    }
}

void XSession::key(unsigned keycode, bool down)
{
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
    flush();
}

void XSession::press(const std::string& name, const std::vector<std::string>& modifiers) { press(name, modifiers, kHold, kBetweenKeys); }

// Holds the modifiers, presses the key for the time of hold, lets everything go and waits for the
// time of after. Modifiers other than ctrl, shift and alt are passed over. A key name that is
// unknown, or that no key of the layout gives, returns before anything is pressed, so no modifier
// is left down.
void XSession::press(const std::string& name, const std::vector<std::string>& modifiers, std::chrono::milliseconds hold, std::chrono::milliseconds after)
{
    std::vector<unsigned> held;
    for (const auto& modifier : modifiers) {
        const char* keyName = modifier == "ctrl" ? "Control_L" : modifier == "shift" ? "Shift_L" : modifier == "alt" ? "Alt_L" : nullptr;
        if (!keyName)
            continue;
        held.push_back(XKeysymToKeycode(m_display, XStringToKeysym(keyName)));
    }
    const KeySym symbol = XStringToKeysym(name.c_str());
    const unsigned code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_display, symbol);
    if (!code)
        return;
    // A symbol the key gives only with Shift needs Shift held, as a typist would.
    if (XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0) != symbol && XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 1) == symbol)
        held.push_back(XKeysymToKeycode(m_display, XStringToKeysym("Shift_L")));
    for (auto modifier : held)
        key(modifier, true);
    key(code, true);
    pauseFor(hold);
    key(code, false);
    // Let go in reverse, as nested holds: ctrl then shift down, shift then ctrl up.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        key(*it, false);
    pauseFor(after);
}

void XSession::type(const std::string& text) { type(text, kHold + kBetweenKeys); }

// Types one character after another, about perKey for each: a third held, the rest as the pause
// after it. For 70 ms the whole-number division gives 23 held and 47 after.
void XSession::type(const std::string& text, std::chrono::milliseconds perKey)
{
    const auto hold = perKey / 3;
    for (char c : text) {
        // Printable ASCII characters are their own key symbols.
        const KeySym symbol = c == ' ' ? XStringToKeysym("space") : KeySym(static_cast<unsigned char>(c));
        // The symbol goes to press by name, which finds the key again and adds Shift for capitals
        // and the like. Characters without a symbol name are skipped.
        if (const char* name = XKeysymToString(symbol))
            press(name, {}, hold, perKey - hold);
    }
}

// Focusing a window that isn't viewable brings BadMatch, which the error handler passes over, so
// the focus may stay where it was without a sign.
void XSession::focus(unsigned long window)
{
    XRaiseWindow(m_display, window);
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    flush();
}

// Asks the program to close the window, as a title bar's close button does, rather than destroying
// it. The program decides what follows and may show a question first, so the window can still be
// there on return.
void XSession::close(unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    flush();
}

} // namespace testing::e2e
