// The SDL backend's windows on a real X server, bare and under a window manager (openbox): what
// the window manager reads is read back from the server, as any other client sees it.
#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/backend.h>
#include <platform/ui/launch.h>
#include <platform/ui/panel.h>
#include <platform/ui/popover.h>
#include <platform/ui/text_field.h>
#include <platform/ui/testing.h>
#include <platform/ui/tracking_area.h>
#include <platform/ui/view.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>

#include <testing/support/virtual_display.h>
#include <testing/support/window_manager.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui = platform::ui;

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

// One Xvfb for the process: SDL reads $DISPLAY once.
const std::string& processDisplay()
{
    static std::unique_ptr<testing::support::VirtualDisplay> own = [] {
        auto display = std::make_unique<testing::support::VirtualDisplay>(
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
        if (!display->Name().empty()) {
            setenv("DISPLAY", display->Name().c_str(), 1);
            setenv("WAYLAND_DISPLAY", "", 1);
        }
        return display;
    }();
    return own->Name();
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A client of the test's own: reads windows' properties and gives input, as a window manager,
// a pager or a user at the keyboard would.
class Onlooker {
public:
    explicit Onlooker(const std::string& name) : m_display(XOpenDisplay(name.c_str())) { XSetErrorHandler(ignoreErrors); }
    ~Onlooker()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }
    ::Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }
    std::string atomName(Atom a) const
    {
        char* name = XGetAtomName(m_display, a);
        std::string text = name ? name : "";
        if (name)
            XFree(name);
        return text;
    }

    std::vector<unsigned long> longs(::Window window, const char* property) const
    {
        std::vector<unsigned long> values;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, atom(property), 0, 1 << 20, False, AnyPropertyType, &type, &format, &items, &left, &data)
                == Success
            && data && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + items);
        if (data)
            XFree(data);
        return values;
    }
    std::vector<std::string> atomNames(::Window window, const char* property) const
    {
        std::vector<std::string> names;
        for (auto value : longs(window, property))
            names.push_back(atomName(Atom(value)));
        return names;
    }
    // The bytes of an 8-bit property, NULs kept (WM_CLASS holds two strings).
    std::string bytes(::Window window, const char* property) const
    {
        std::string text;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, atom(property), 0, 4096, False, AnyPropertyType, &type, &format, &items, &left, &data) == Success
            && data && format == 8)
            text.assign(reinterpret_cast<char*>(data), items);
        if (data)
            XFree(data);
        return text;
    }
    // WM_NORMAL_HINTS: the smallest and largest sizes asked for, each 0x0 when not asked.
    struct SizeLimits {
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };
    SizeLimits sizeLimits(::Window window) const
    {
        SizeLimits limits;
        XSizeHints hints {};
        long supplied = 0;
        if (!XGetWMNormalHints(m_display, window, &hints, &supplied))
            return limits;
        if (hints.flags & PMinSize) {
            limits.minWidth = hints.min_width;
            limits.minHeight = hints.min_height;
        }
        if (hints.flags & PMaxSize) {
            limits.maxWidth = hints.max_width;
            limits.maxHeight = hints.max_height;
        }
        return limits;
    }
    ::Window transientFor(::Window window) const
    {
        ::Window owner = 0;
        return XGetTransientForHint(m_display, window, &owner) ? owner : 0;
    }

    // The program's viewable windows that carry a title, wherever a window manager put them.
    std::vector<::Window> clients() const
    {
        std::vector<::Window> found;
        collect(root(), found);
        return found;
    }
    std::optional<::Window> clientTitled(const std::string& title) const
    {
        for (auto window : clients())
            if (bytes(window, "_NET_WM_NAME") == title)
                return window;
        return std::nullopt;
    }
    std::optional<::Window> clientTransientFor(::Window owner) const
    {
        for (auto window : clients())
            if (transientFor(window) == owner)
                return window;
        return std::nullopt;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(::Window window) const
    {
        Geometry g;
        ::Window ignored = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        if (XGetGeometry(m_display, window, &ignored, &g.x, &g.y, &w, &h, &border, &depth)) {
            g.width = int(w);
            g.height = int(h);
            XTranslateCoordinates(m_display, window, root(), 0, 0, &g.x, &g.y, &ignored);
        }
        return g;
    }
    ::Window focus() const
    {
        ::Window window = 0;
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        return window;
    }
    // Top-level windows bottom to top: the window manager's stacking list, else the root's children.
    std::vector<::Window> stacking() const
    {
        auto listed = longs(root(), "_NET_CLIENT_LIST_STACKING");
        if (!listed.empty())
            return { listed.begin(), listed.end() };
        std::vector<::Window> order;
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, root(), &r, &parent, &children, &count)) {
            order.assign(children, children + count);
            XFree(children);
        }
        return order;
    }

    void click(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }
    void press(const char* keyName)
    {
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keyName));
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XFlush(m_display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }
    void sendClientMessage(::Window to, ::Window about, Atom type, long a, long b = 0, long c = 0, long mask = NoEventMask)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = about;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = a;
        event.xclient.data.l[1] = b;
        event.xclient.data.l[2] = c;
        XSendEvent(m_display, to, False, mask, &event);
        XFlush(m_display);
    }

private:
    void collect(::Window window, std::vector<::Window>& found) const
    {
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, window, &r, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            auto pid = longs(children[i], "_NET_WM_PID");
            if (!pid.empty() && pid.front() == unsigned(::getpid()) && !bytes(children[i], "WM_NAME").empty())
                found.push_back(children[i]);
            else
                collect(children[i], found);
        }
        if (children)
            XFree(children);
    }

    Display* m_display;
};

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class WindowSystemTest : public ::testing::TestWithParam<bool> {
protected:
    bool underWindowManager() const { return GetParam(); }

    void SetUp() override
    {
        // One test a process, as ctest runs them: SDL keeps its display connection for the
        // process, and a window manager started again beside windows of an earlier test has
        // been seen to leave SDL waiting for a window to be mapped.
#if defined(__SANITIZE_ADDRESS__)
        // As platform/window's window tests, these run in the dev build only: the window
        // system's libraries (SDL, Xlib, the GL driver) keep process-wide state the leak
        // checker would report.
        GTEST_SKIP() << "the window system's tests run in the dev build";
#endif
        static int run = 0;
        if (run++ > 0)
            GTEST_SKIP() << "runs in a process of its own (ctest runs each test alone)";
        if (processDisplay().empty())
            GTEST_SKIP() << "Xvfb did not start";
        ui::testing::resetUI();
        m_x = std::make_unique<Onlooker>(processDisplay());
        ASSERT_TRUE(m_x->display());
        if (underWindowManager()) {
            m_wm = std::make_unique<testing::support::WindowManager>(processDisplay());
            ASSERT_TRUE(m_wm->running()) << "openbox did not start";
        }
        ASSERT_TRUE(ui::useSDLBackend());
    }
    void TearDown() override
    {
        for (auto& window : ui::Application::shared()->windows())
            window->close();
        pumpFor(std::chrono::milliseconds(50));
        ui::testing::resetUI();
        m_wm.reset();
        m_x.reset();
    }

    bool pumpUntil(const std::function<bool()>& ready, double seconds = 10)
    {
        return platform::dispatch::mainQueue()->runUntil(ready, platform::dispatch::seconds(seconds));
    }
    void pumpFor(std::chrono::milliseconds time)
    {
        auto end = std::chrono::steady_clock::now() + time;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    // The window system hands the keyboard to `to`: under a window manager as a pager asks
    // for it (a user's request), on a bare server by setting the focus.
    void giveKeyboardTo(::Window to)
    {
        if (underWindowManager())
            m_x->sendClientMessage(m_x->root(), to, m_x->atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0,
                SubstructureNotifyMask | SubstructureRedirectMask);
        else
            XSetInputFocus(m_x->display(), to, RevertToParent, CurrentTime);
        XFlush(m_x->display());
    }
    // A window of another program, mapped; `viewable` tells whether it is shown yet.
    ::Window mapOtherProgramsWindow(bool& viewable)
    {
        ::Window other = XCreateSimpleWindow(m_x->display(), m_x->root(), 700, 50, 200, 100, 0, 0, 0);
        XStoreName(m_x->display(), other, "Another program");
        XMapWindow(m_x->display(), other);
        XSync(m_x->display(), False);
        viewable = pumpUntil([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(m_x->display(), other, &attributes) && attributes.map_state == IsViewable;
        });
        return other;
    }
    ::Window shownClient(const std::string& title)
    {
        std::optional<::Window> found;
        EXPECT_TRUE(pumpUntil([&] { return (found = m_x->clientTitled(title)).has_value(); })) << "no window titled " << title;
        return found.value_or(0);
    }
    // The client of a window shown with the content `asked`, once it stands there: a window
    // manager's frame comes first and the move to the asked place after it, so a place read as
    // soon as the window shows can still change under a pointer put by it.
    Onlooker::Geometry placedClient(const std::string& title, ui::Rect asked)
    {
        const ::Window client = shownClient(title);
        const int left = int(asked.origin.x), top = kScreenHeight - int(asked.origin.y + asked.size.height);
        EXPECT_TRUE(pumpUntil([&] {
            const auto g = m_x->geometry(client);
            return g.x == left && g.y == top;
        })) << title << " stands at " << m_x->geometry(client).x << "," << m_x->geometry(client).y << ", asked " << left << "," << top;
        return m_x->geometry(client);
    }
    // Puts the pointer at `point` of a placed client's content (its origin at the bottom left).
    void warpPointerTo(const Onlooker::Geometry& client, ui::Point point)
    {
        Display* x = m_x->display();
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, client.x + int(point.x), client.y + client.height - int(point.y));
        XFlush(x);
    }
    // The window system's window of ours with this title, as SDL knows it.
    static std::optional<Uint32> sdlWindowTitled(const std::string& title)
    {
        for (Uint32 candidate = 1; candidate < 256; ++candidate)
            if (SDL_Window* native = SDL_GetWindowFromID(candidate); native && std::string(SDL_GetWindowTitle(native)) == title)
                return candidate;
        return std::nullopt;
    }
    ::Window shownTransientFor(::Window owner)
    {
        std::optional<::Window> found;
        EXPECT_TRUE(pumpUntil([&] { return (found = m_x->clientTransientFor(owner)).has_value(); })) << "no window transient for " << owner;
        return found.value_or(0);
    }
    std::shared_ptr<ui::Window> documentWindow(const std::string& title, ui::Rect content = { 100, 300, 600, 400 })
    {
        using namespace ui::WindowStyleMask;
        auto window = ui::Window::create(content, Titled | Closable | Resizable);
        window->setTitle(title);
        window->makeKeyAndOrderFront();
        return window;
    }

    std::unique_ptr<Onlooker> m_x;
    std::unique_ptr<testing::support::WindowManager> m_wm;
};

TEST_P(WindowSystemTest, EveryWindowTellsTheWindowManagerWhatItIs)
{
    auto main = documentWindow("Quarterly review");
    const ::Window mainX = shownClient("Quarterly review");
    ASSERT_TRUE(mainX);
    EXPECT_EQ(m_x->atomNames(mainX, "_NET_WM_WINDOW_TYPE"), std::vector<std::string> { "_NET_WM_WINDOW_TYPE_NORMAL" });
    EXPECT_EQ(m_x->bytes(mainX, "WM_NAME"), "Quarterly review");
    EXPECT_EQ(m_x->bytes(mainX, "WM_CLASS"), std::string("kevra\0Kevra\0", 12));
    EXPECT_EQ(m_x->longs(mainX, "_NET_WM_PID"), std::vector<unsigned long> { unsigned(::getpid()) });
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(m_x->bytes(mainX, "WM_CLIENT_MACHINE"), host);
    const auto icon = m_x->longs(mainX, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 3u) << "no icon";
    EXPECT_GT(icon[0], 0u);
    EXPECT_GT(icon[1], 0u);
    EXPECT_GE(icon.size(), 2 + icon[0] * icon[1]);
    EXPECT_TRUE(std::any_of(icon.begin() + 2, icon.end(), [](unsigned long p) { return (p >> 24) != 0; })) << "the icon is all transparent";
    const auto protocols = m_x->atomNames(mainX, "WM_PROTOCOLS");
    EXPECT_TRUE(contains(protocols, "WM_DELETE_WINDOW"));
    EXPECT_TRUE(contains(protocols, "_NET_WM_PING"));

    // A sheet without a title of its own: a dialog of its window, named as it.
    auto sheet = ui::Panel::create({ 0, 0, 300, 120 }, ui::WindowStyleMask::Titled);
    main->beginSheet(sheet);
    const ::Window sheetX = shownTransientFor(mainX);
    ASSERT_TRUE(sheetX);
    EXPECT_EQ(m_x->atomNames(sheetX, "_NET_WM_WINDOW_TYPE"), std::vector<std::string> { "_NET_WM_WINDOW_TYPE_DIALOG" });
    EXPECT_EQ(m_x->bytes(sheetX, "_NET_WM_NAME"), "Quarterly review");
    EXPECT_FALSE(contains(m_x->atomNames(sheetX, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
    EXPECT_EQ(m_x->bytes(sheetX, "WM_CLASS"), std::string("kevra\0Kevra\0", 12));
    main->endSheet(sheet);
    ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTransientFor(mainX); }));

    // A sheet with its own title keeps it.
    auto titled = ui::Panel::create({ 0, 0, 300, 120 }, ui::WindowStyleMask::Titled);
    titled->setTitle("Privacy & sharing");
    main->beginSheet(titled);
    EXPECT_EQ(shownTransientFor(mainX), shownClient("Privacy & sharing"));
    main->endSheet(titled);
    ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTransientFor(mainX); }));

    // An application-modal alert: a modal dialog of the window the user was in.
    std::vector<std::string> alertState, alertType;
    std::string alertName;
    auto alert = ui::Alert::create();
    alert->setMessageText("The file could not be imported");
    alert->addButtonWithTitle("OK");
    platform::dispatch::mainQueue()->async([&] {
        if (auto alertX = shownTransientFor(mainX)) {
            // openbox writes the state it keeps once it has managed the window.
            pumpUntil([&] { return contains(m_x->atomNames(alertX, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"); }, 3);
            alertState = m_x->atomNames(alertX, "_NET_WM_STATE");
            alertType = m_x->atomNames(alertX, "_NET_WM_WINDOW_TYPE");
            alertName = m_x->bytes(alertX, "_NET_WM_NAME");
        }
        ui::Application::shared()->stopModalWithCode(ui::ModalResponse::AlertFirstButton);
    });
    EXPECT_EQ(alert->runModal(), ui::ModalResponse::AlertFirstButton);
    EXPECT_TRUE(contains(alertState, "_NET_WM_STATE_MODAL"));
    EXPECT_EQ(alertType, std::vector<std::string> { "_NET_WM_WINDOW_TYPE_DIALOG" });
    EXPECT_EQ(alertName, "Quarterly review");
    ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTransientFor(mainX); }));

    // A window without a title bar (a pop-over) is one the window manager leaves undecorated.
    auto popUp = ui::Window::create({ 300, 300, 200, 100 }, ui::WindowStyleMask::Borderless);
    popUp->orderFront();
    const ::Window popUpX = shownTransientFor(mainX);
    ASSERT_TRUE(popUpX);
    EXPECT_EQ(m_x->atomNames(popUpX, "_NET_WM_WINDOW_TYPE"), std::vector<std::string> { "_NET_WM_WINDOW_TYPE_POPUP_MENU" });
    EXPECT_FALSE(m_x->bytes(popUpX, "_NET_WM_NAME").empty());
    if (underWindowManager()) {
        EXPECT_EQ(m_x->longs(popUpX, "_NET_FRAME_EXTENTS"), (std::vector<unsigned long> { 0, 0, 0, 0 })) << "openbox decorated the pop-over";
    }
}

TEST_P(WindowSystemTest, MainWindowsAnswerPingAndDelete)
{
    auto main = documentWindow("Ping target");
    const ::Window mainX = shownClient("Ping target");
    ASSERT_TRUE(mainX);
    XSelectInput(m_x->display(), m_x->root(), SubstructureNotifyMask);
    const Atom protocols = m_x->atom("WM_PROTOCOLS");
    m_x->sendClientMessage(mainX, mainX, protocols, long(m_x->atom("_NET_WM_PING")), 4242, long(mainX));
    bool answered = false;
    EXPECT_TRUE(pumpUntil([&] {
        while (XPending(m_x->display())) {
            XEvent event;
            XNextEvent(m_x->display(), &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols
                && Atom(event.xclient.data.l[0]) == m_x->atom("_NET_WM_PING") && event.xclient.data.l[1] == 4242
                && ::Window(event.xclient.data.l[2]) == mainX)
                answered = true;
        }
        return answered;
    })) << "the ping was not answered on the root window";

    // On a sheet the window manager's close button answers it as Escape does, and leaves
    // its window open.
    auto alert = ui::Alert::create();
    alert->setMessageText("Export this kevra?");
    alert->addButtonWithTitle("Export");
    alert->addButtonWithTitle("Cancel");
    std::optional<long> answer;
    alert->beginSheetModalForWindow(main, [&](long code) { answer = code; });
    const ::Window sheetX = shownTransientFor(mainX);
    ASSERT_TRUE(sheetX);
    m_x->sendClientMessage(sheetX, sheetX, protocols, long(m_x->atom("WM_DELETE_WINDOW")), CurrentTime);
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); })) << "WM_DELETE_WINDOW did not answer the sheet";
    EXPECT_EQ(answer, ui::ModalResponse::AlertSecondButton);
    EXPECT_FALSE(main->isClosed());

    m_x->sendClientMessage(mainX, mainX, protocols, long(m_x->atom("WM_DELETE_WINDOW")), CurrentTime);
    EXPECT_TRUE(pumpUntil([&] { return main->isClosed(); })) << "WM_DELETE_WINDOW did not close the window";
}

// A window the window manager closed (its close button, Alt+F4) is shown again when the
// program orders it front, as Preferences are each time they are asked for.
TEST_P(WindowSystemTest, AWindowTheWindowManagerClosedIsShownAgain)
{
    auto main = documentWindow("Dashboard stand-in");
    ASSERT_TRUE(shownClient("Dashboard stand-in"));
    auto preferences = documentWindow("General", { 200, 200, 400, 250 });
    const ::Window first = shownClient("General");
    ASSERT_TRUE(first);
    const Atom protocols = m_x->atom("WM_PROTOCOLS");
    m_x->sendClientMessage(first, first, protocols, long(m_x->atom("WM_DELETE_WINDOW")), CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return preferences->isClosed() && !m_x->clientTitled("General"); })) << "WM_DELETE_WINDOW did not close it";

    preferences->makeKeyAndOrderFront();
    EXPECT_TRUE(shownClient("General")) << "not shown again";
    EXPECT_FALSE(preferences->isClosed());
    EXPECT_TRUE(preferences->isKeyWindow());
    EXPECT_FALSE(main->isClosed());
}

// A window stands where its frame says, framed by a window manager or not; so the frame an
// earlier window had, given to the next one before it shows (as a frame kept at quit is at the
// next start), puts it where the earlier one stood, not a title bar lower each time.
TEST_P(WindowSystemTest, AWindowGivenAnEarlierOnesFrameStandsWhereItStood)
{
    using namespace ui::WindowStyleMask;
    auto first = documentWindow("First", { 100, 300, 600, 400 });
    const ::Window firstX = shownClient("First");
    ASSERT_TRUE(firstX);
    const int top = kScreenHeight - 700;
    EXPECT_TRUE(pumpUntil([&] {
        auto g = m_x->geometry(firstX);
        return g.x == 100 && g.y == top;
    })) << "the first window stands at " << m_x->geometry(firstX).x << "," << m_x->geometry(firstX).y << ", asked 100," << top;
    ASSERT_TRUE(pumpUntil([&] { return first->frame().origin == ui::Point { 100, 300 }; }));
    const ui::Rect kept = first->frame();
    first->close();
    ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTitled("First"); }));

    // Given before it shows, or right after it shows (as a kept frame is restored on a window
    // that shows at its start), before the window manager's frame has been heard of.
    const struct {
        const char* title;
        bool beforeShowing;
    } windows[] { { "Second", true }, { "Third", true }, { "Fourth", false }, { "Fifth", false } };
    for (const auto& [title, beforeShowing] : windows) {
        SCOPED_TRACE(title);
        auto next = ui::Window::create({ 0, 0, 300, 200 }, Titled | Closable | Resizable);
        next->setTitle(title);
        if (beforeShowing)
            next->setFrame(kept, false);
        next->makeKeyAndOrderFront();
        if (!beforeShowing)
            next->setFrame(kept, false);
        const ::Window nextX = shownClient(title);
        ASSERT_TRUE(nextX);
        EXPECT_TRUE(pumpUntil([&] {
            auto g = m_x->geometry(nextX);
            return g.x == 100 && g.y == top && g.width == 600 && g.height == 400;
        })) << "it stands at " << m_x->geometry(nextX).x << "," << m_x->geometry(nextX).y;
        EXPECT_TRUE(pumpUntil([&] { return next->frame() == kept; })) << "its frame is not the one it was given";
        next->close();
        ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTitled(title); }));
    }
}

TEST_P(WindowSystemTest, KeyboardFollowsTheWindowSystemFocus)
{
    auto first = documentWindow("First", { 80, 300, 400, 300 });
    auto second = documentWindow("Second", { 600, 300, 400, 300 });
    const ::Window firstX = shownClient("First");
    ASSERT_TRUE(pumpUntil([&] { return m_x->focus() == shownClient("Second"); })) << "the new key window did not get the keyboard";
    // The window system moves the keyboard (a click under a window manager, a pager's request,
    // a window manager's own focus): the key window follows.
    giveKeyboardTo(firstX);
    EXPECT_TRUE(pumpUntil([&] { return first->isKeyWindow(); })) << "FocusIn did not make the window key";
    // The keyboard leaves the program: no window of it is key.
    bool viewable = false;
    const ::Window other = mapOtherProgramsWindow(viewable);
    giveKeyboardTo(other);
    EXPECT_TRUE(pumpUntil([&] { return !ui::Application::shared()->keyWindow(); })) << "FocusOut left a key window";
    // The window manager has finished handing the keyboard on before the program asks for it
    // back, as a user's click back would come after it: a request in the middle of that hand-over
    // can lose to it.
    if (underWindowManager())
        pumpUntil([&] { return m_x->focus() == other && m_x->longs(m_x->root(), "_NET_ACTIVE_WINDOW") == std::vector<unsigned long> { other }; });
    // The program makes a window key again: it asks the window manager to activate it.
    second->makeKeyWindow();
    const ::Window secondX = shownClient("Second");
    EXPECT_TRUE(pumpUntil([&] { return m_x->focus() == secondX; })) << "the key window did not get the keyboard back";
    if (underWindowManager()) {
        EXPECT_EQ(m_x->longs(m_x->root(), "_NET_ACTIVE_WINDOW"), std::vector<unsigned long> { secondX });
    }
    XDestroyWindow(m_x->display(), other);
    XFlush(m_x->display());
}

// Without a window manager nobody hands the keyboard on: the key window that closes gives it to
// the window that takes over before it is taken down, so a key typed the moment it is gone
// reaches that window, not the screen.
TEST_P(WindowSystemTest, AClosingKeyWindowHandsTheKeyboardOnBeforeItGoes)
{
    if (underWindowManager())
        GTEST_SKIP() << "a window manager hands the keyboard on by itself, at a time of its own";
    auto main = documentWindow("Library", { 80, 300, 400, 300 });
    auto preferences = documentWindow("General", { 600, 300, 400, 300 });
    const ::Window mainX = shownClient("Library"), preferencesX = shownClient("General");
    ASSERT_TRUE(pumpUntil([&] { return m_x->focus() == preferencesX; })) << "the new key window did not get the keyboard";
    XSelectInput(m_x->display(), mainX, FocusChangeMask);
    XSelectInput(m_x->display(), preferencesX, StructureNotifyMask);
    XSync(m_x->display(), True);
    preferences->close();
    // What the window system did, in its order: the keyboard's arrival and the close's unmap.
    std::vector<std::string> seen;
    pumpUntil([&] {
        while (XPending(m_x->display())) {
            XEvent event;
            XNextEvent(m_x->display(), &event);
            if (event.type == FocusIn && event.xfocus.window == mainX && event.xfocus.mode == NotifyNormal)
                seen.push_back("keyboard to the main window");
            else if (event.type == UnmapNotify && event.xunmap.window == preferencesX)
                seen.push_back("the closed window taken down");
        }
        return seen.size() >= 2;
    }, 5);
    ASSERT_GE(seen.size(), 2u) << testing::PrintToString(seen);
    EXPECT_EQ(seen[0], "keyboard to the main window") << testing::PrintToString(seen);
    EXPECT_TRUE(main->isKeyWindow());
}

// SDL reads the window system's events ahead of the program's turn (a busy main thread, a long
// pass): by the program's turn a window may have gained the keyboard and lost it again. That
// late gain must not ask for the keyboard back from where it went. Here SDL alone reads while
// the keyboard goes to the first window and then to another program.
TEST_P(WindowSystemTest, ALateFocusGainLeavesTheKeyboardWhereItWent)
{
    auto first = documentWindow("First", { 80, 300, 400, 300 });
    auto second = documentWindow("Second", { 600, 300, 400, 300 });
    const ::Window firstX = shownClient("First");
    const ::Window secondX = shownClient("Second");
    bool viewable = false;
    const ::Window other = mapOtherProgramsWindow(viewable);
    ASSERT_TRUE(viewable);
    // SDL takes in the window system's events, and queues its own, until it believes the
    // keyboard is with the window titled `title` (none: with no window of the program).
    auto sdlReadsAlone = [&](const char* title) {
        auto believed = [&] {
            SDL_Window* focused = SDL_GetKeyboardFocus();
            return title ? focused && std::string(SDL_GetWindowTitle(focused)) == title : focused == nullptr;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!believed() && std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return believed();
    };
    // The program's windows settled, the keyboard with the second, before SDL reads alone.
    giveKeyboardTo(secondX);
    ASSERT_TRUE(pumpUntil([&] { return m_x->focus() == secondX && second->isKeyWindow(); }));
    pumpFor(std::chrono::milliseconds(500));
    ASSERT_EQ(m_x->focus(), secondX) << "the keyboard did not stay with the second window";
    giveKeyboardTo(firstX);
    ASSERT_TRUE(sdlReadsAlone("First")) << "SDL did not see the first window take the keyboard";
    giveKeyboardTo(other);
    ASSERT_TRUE(sdlReadsAlone(nullptr)) << "SDL did not see the keyboard leave the program";
    // The program's turn: the first window's gain is late.
    pumpFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(m_x->focus(), other) << "a late gain took the keyboard back";
    EXPECT_FALSE(ui::Application::shared()->keyWindow());
    EXPECT_FALSE(first->isKeyWindow());
    XDestroyWindow(m_x->display(), other);
    XFlush(m_x->display());
}

TEST_P(WindowSystemTest, ModalAlertStaysInFrontAndTakesTheKeys)
{
    auto main = documentWindow("Library");
    const ::Window mainX = shownClient("Library");
    ASSERT_TRUE(mainX);
    auto alert = ui::Alert::create();
    alert->setMessageText("The file could not be imported");
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle("Cancel");
    bool stayedInFront = false, tookKeyboard = false, stayedKey = false;
    int round = 0;
    std::function<void()> check = [&] {
        const ::Window alertX = shownTransientFor(mainX);
        if (!alertX) {
            ui::Application::shared()->abortModal();
            return;
        }
        pumpUntil([&] { return m_x->focus() == alertX; }, 5);
        // A click on the main window, outside the alert: refused, and the alert stays above.
        const auto g = m_x->geometry(mainX);
        m_x->click(g.x + 15, g.y + g.height - 15);
        pumpFor(std::chrono::milliseconds(300));
        // Or the keyboard handed to the main window by the window system.
        XSetInputFocus(m_x->display(), mainX, RevertToParent, CurrentTime);
        XFlush(m_x->display());
        pumpFor(std::chrono::milliseconds(300));
        auto order = m_x->stacking();
        auto at = [&](::Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        stayedInFront = std::find(order.begin(), order.end(), alertX) != order.end() && at(alertX) > at(mainX);
        tookKeyboard = pumpUntil([&] { return m_x->focus() == alertX; }, 5);
        stayedKey = alert->window()->isKeyWindow();
        ++round;
        // Return presses the default button.
        m_x->press("Return");
    };
    platform::dispatch::mainQueue()->async([&] { check(); });
    const long answer = alert->runModal();
    EXPECT_EQ(round, 1);
    EXPECT_TRUE(stayedInFront) << "the main window came above its modal alert";
    EXPECT_TRUE(tookKeyboard) << "the alert did not get the keyboard back";
    EXPECT_TRUE(stayedKey) << "the alert stopped being the key window";
    EXPECT_EQ(answer, ui::ModalResponse::AlertFirstButton) << "Return did not press OK";

    // Escape answers Cancel, with the keyboard given to the main window behind the alert.
    auto again = ui::Alert::create();
    again->setMessageText("Replace the file?");
    again->addButtonWithTitle("Replace");
    again->addButtonWithTitle("Cancel");
    platform::dispatch::mainQueue()->async([&] {
        const ::Window alertX = shownTransientFor(mainX);
        pumpUntil([&] { return alertX && m_x->focus() == alertX; }, 5);
        XSetInputFocus(m_x->display(), mainX, RevertToParent, CurrentTime);
        XFlush(m_x->display());
        m_x->press("Escape");
        if (!pumpUntil([] { return !ui::Application::shared()->modalWindow(); }, 5))
            ui::Application::shared()->abortModal();
    });
    EXPECT_EQ(again->runModal(), ui::ModalResponse::AlertSecondButton) << "Escape did not reach the modal alert";
}

TEST_P(WindowSystemTest, ContentFollowsEveryChangeOfFrame)
{
    using namespace ui::WindowStyleMask;
    auto window = ui::Window::create({ 100, 200, 400, 300 }, Titled | Closable | Resizable);
    window->setTitle("Editor");
    auto content = window->contentView();
    content->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
    auto page = ui::View::create(content->bounds());
    page->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
    content->addSubview(page);
    // A frame set before the window is shown.
    window->setContentSize({ 700, 500 });
    window->makeKeyAndOrderFront();
    const ::Window windowX = shownClient("Editor");
    ASSERT_TRUE(windowX);
    EXPECT_TRUE(pumpUntil([&] {
        auto g = m_x->geometry(windowX);
        return g.width == 700 && g.height == 500;
    })) << "the window was not shown at the frame set before";
    EXPECT_EQ(page->frame().size, (ui::Size { 700, 500 }));

    // A resize from outside, as a window manager's drag makes it.
    XResizeWindow(m_x->display(), windowX, 820, 460);
    XFlush(m_x->display());
    EXPECT_TRUE(pumpUntil([&] { return window->contentSize() == ui::Size { 820, 460 }; })) << "the resize was not followed";
    EXPECT_EQ(page->frame().size, (ui::Size { 820, 460 }));
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(m_x->geometry(windowX).width, 820) << "the window's size was sent back changed";

    // Present mode: no title bar, the screen's frame; the window and its page cover the screen.
    window->setStyleMask(0);
    window->setFrame({ 0, 0, double(kScreenWidth), double(kScreenHeight) }, true);
    EXPECT_TRUE(pumpUntil([&] {
        auto g = m_x->geometry(windowX);
        return g.x == 0 && g.y == 0 && g.width == kScreenWidth && g.height == kScreenHeight;
    })) << "the presenting window does not cover the screen: " << m_x->geometry(windowX).x << "," << m_x->geometry(windowX).y << " "
        << m_x->geometry(windowX).width << "x" << m_x->geometry(windowX).height;
    EXPECT_EQ(page->frame().size, (ui::Size { double(kScreenWidth), double(kScreenHeight) }));
    if (underWindowManager()) {
        EXPECT_EQ(m_x->longs(windowX, "_NET_FRAME_EXTENTS"), (std::vector<unsigned long> { 0, 0, 0, 0 }))
            << "the window manager still frames the presenting window";
    }

    // And back, decorated again, at its frame.
    window->setStyleMask(Titled | Closable | Resizable);
    window->setFrame(ui::Window::frameRectForContentRect({ 100, 200, 640, 480 }, window->styleMask()), true);
    EXPECT_TRUE(pumpUntil([&] {
        auto g = m_x->geometry(windowX);
        return g.width == 640 && g.height == 480;
    }));
    EXPECT_EQ(page->frame().size, (ui::Size { 640, 480 }));

    // Full screen.
    window->toggleFullScreen();
    EXPECT_TRUE(pumpUntil([&] {
        auto g = m_x->geometry(windowX);
        return g.width == kScreenWidth && g.height == kScreenHeight;
    })) << "full screen does not cover the screen";
    EXPECT_EQ(page->frame().size, (ui::Size { double(kScreenWidth), double(kScreenHeight) }));
}

// A dialog of a fixed size offers the window manager no way to change its size: its size
// limits stay at its size once shown, and its Motif hints allow moving and closing only, so
// the window manager allows neither maximising nor resizing it. A resizable window keeps both.
TEST_P(WindowSystemTest, FixedSizeDialogsOfferNoMaximiseOrResize)
{
    // The Motif hints' flag for functions and the functions themselves.
    constexpr unsigned long kFunctions = 1, kMove = 4, kClose = 32;
    auto main = documentWindow("Dashboard", { 100, 300, 700, 450 });
    const ::Window mainX = shownClient("Dashboard");
    ASSERT_TRUE(mainX);
    // openbox names the actions once it manages the window.
    auto allowed = [&](::Window window) {
        std::vector<std::string> actions;
        if (underWindowManager())
            pumpUntil([&] { return !(actions = m_x->atomNames(window, "_NET_WM_ALLOWED_ACTIONS")).empty(); }, 5);
        return actions;
    };
    auto expectFixed = [&](::Window window, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(window);
        const auto size = m_x->geometry(window);
        const auto limits = m_x->sizeLimits(window);
        EXPECT_EQ(limits.minWidth, size.width);
        EXPECT_EQ(limits.maxWidth, size.width);
        EXPECT_EQ(limits.minHeight, size.height);
        EXPECT_EQ(limits.maxHeight, size.height);
        const auto motif = m_x->longs(window, "_MOTIF_WM_HINTS");
        ASSERT_GE(motif.size(), 2u) << "no Motif hints";
        EXPECT_TRUE(motif[0] & kFunctions);
        EXPECT_EQ(motif[1], kMove | kClose);
        if (underWindowManager()) {
            const auto actions = allowed(window);
            EXPECT_TRUE(contains(actions, "_NET_WM_ACTION_MOVE"));
            EXPECT_TRUE(contains(actions, "_NET_WM_ACTION_CLOSE"));
            for (const char* action : { "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE" })
                EXPECT_FALSE(contains(actions, action)) << action;
        }
    };

    // The ordinary window's hints restrict no function: it stays resizable and can be maximised.
    const auto motif = m_x->longs(mainX, "_MOTIF_WM_HINTS");
    EXPECT_FALSE(motif.size() >= 2 && (motif[0] & kFunctions)) << "functions " << (motif.size() >= 2 ? motif[1] : 0);
    const auto limits = m_x->sizeLimits(mainX);
    EXPECT_FALSE(limits.maxWidth > 0 && limits.maxWidth == limits.minWidth && limits.maxHeight == limits.minHeight) << "the window's size is fixed";
    if (underWindowManager()) {
        const auto actions = allowed(mainX);
        for (const char* action : { "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE" })
            EXPECT_TRUE(contains(actions, action)) << action;
    }

    // A sheet, placed and sized over its window before it is shown.
    auto sheet = ui::Panel::create({ 0, 0, 360, 140 }, ui::WindowStyleMask::Titled);
    main->beginSheet(sheet);
    expectFixed(shownTransientFor(mainX), "sheet");
    main->endSheet(sheet);
    ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTransientFor(mainX); }));

    // A panel of its own, with a close button.
    auto panel = ui::Panel::create({ 200, 200, 320, 160 }, ui::WindowStyleMask::Titled | ui::WindowStyleMask::Closable);
    panel->setTitle("Exporting");
    panel->makeKeyAndOrderFront();
    expectFixed(shownClient("Exporting"), "panel");
    panel->close();
    ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTitled("Exporting"); }));

    // An application-modal alert, laid out to its text before it is shown.
    auto alert = ui::Alert::create();
    alert->setMessageText("The kevra could not be exported");
    alert->setInformativeText("There is not enough space on the disk.");
    alert->addButtonWithTitle("OK");
    platform::dispatch::mainQueue()->async([&] {
        expectFixed(shownTransientFor(mainX), "alert");
        ui::Application::shared()->stopModalWithCode(ui::ModalResponse::AlertFirstButton);
    });
    EXPECT_EQ(alert->runModal(), ui::ModalResponse::AlertFirstButton);
}

// A window's least size reaches the window manager, whether it was set before the window was
// shown or after, and a resize asked below it ends at it.
TEST_P(WindowSystemTest, AWindowsLeastSizeReachesTheWindowManager)
{
    using namespace ui::WindowStyleMask;
    for (bool beforeShown : { true, false }) {
        SCOPED_TRACE(beforeShown ? "set before it was shown" : "set while shown");
        const std::string title = beforeShown ? "Least size first" : "Least size later";
        auto window = ui::Window::create({ 100, 300, 700, 450 }, Titled | Closable | Resizable);
        window->setTitle(title);
        if (beforeShown)
            window->setContentMinSize({ 600, 400 });
        window->makeKeyAndOrderFront();
        const ::Window windowX = shownClient(title);
        ASSERT_TRUE(windowX);
        if (!beforeShown)
            window->setContentMinSize({ 600, 400 });
        EXPECT_TRUE(pumpUntil([&] {
            auto limits = m_x->sizeLimits(windowX);
            return limits.minWidth == 600 && limits.minHeight == 400;
        })) << "the window manager was not told the least size";
        if (underWindowManager()) {
            // As a user's drag of the frame's edge does, through the window manager.
            XResizeWindow(m_x->display(), windowX, 300, 200);
            XFlush(m_x->display());
            Onlooker::Geometry g;
            EXPECT_TRUE(pumpUntil([&] {
                g = m_x->geometry(windowX);
                return g.width != 700 || g.height != 450;
            })) << "the window manager left the size as it was";
            EXPECT_GE(g.width, 600);
            EXPECT_GE(g.height, 400);
        }
        // The program itself may make it smaller (the login window after the dashboard).
        window->setFrame(ui::Window::frameRectForContentRect({ 100, 300, 330, 300 }, window->styleMask()), true);
        EXPECT_TRUE(pumpUntil([&] {
            auto g = m_x->geometry(windowX);
            return g.width == 330 && g.height == 300;
        })) << "the least size held back the program's own frame";
        window->close();
        ASSERT_TRUE(pumpUntil([&] { return !m_x->clientTitled(title); }));
    }
}

// A view that counts the pointer's arrivals and departures over all of it.
class HoverCountingView final : public ui::View {
public:
    using ui::View::View;
    void updateTrackingAreas() override
    {
        if (m_area)
            removeTrackingArea(m_area);
        m_area = ui::TrackingArea::create(bounds(),
            ui::TrackingAreaOptions::MouseEnteredAndExited | ui::TrackingAreaOptions::MouseMoved | ui::TrackingAreaOptions::ActiveAlways,
            sharedAs<ui::Responder>());
        addTrackingArea(m_area);
    }
    void mouseEntered(const ui::Event&) override { ++entered; }
    void mouseExited(const ui::Event&) override { ++exited; }
    void mouseMoved(const ui::Event&) override { ++moved; }
    int entered = 0, exited = 0, moved = 0;

private:
    std::shared_ptr<ui::TrackingArea> m_area;
};

// The pointer goes over a window and away from it again: the view it was over hears it leave,
// and the window no longer places the pointer in its content.
TEST_P(WindowSystemTest, ThePointerLeavingAWindowLeavesTheViewItWasOver)
{
    auto window = documentWindow("Hover", { 100, 300, 500, 300 });
    auto view = std::make_shared<HoverCountingView>(window->contentView()->bounds());
    window->contentView()->addSubview(view);
    const auto client = placedClient("Hover", { 100, 300, 500, 300 });
    XTestFakeMotionEvent(m_x->display(), -1, client.x + client.width / 2, client.y + client.height / 2, CurrentTime);
    XFlush(m_x->display());
    ASSERT_TRUE(pumpUntil([&] { return view->entered > 0; })) << "the pointer never reached the view";
    // Away to the right, past the window's edge: no motion comes from there, only the leave.
    XTestFakeMotionEvent(m_x->display(), -1, std::min(client.x + client.width + 150, kScreenWidth - 1),
        client.y + client.height / 2, CurrentTime);
    XFlush(m_x->display());
    EXPECT_TRUE(pumpUntil([&] { return view->exited > 0; })) << "the view never heard the pointer leave";
    EXPECT_FALSE(window->contentView()->bounds().contains(window->mouseLocationOutsideOfEventStream()));
}

// The pointer is warped from outside a window straight onto a view in it, and rests there: the
// view hears of it as of a motion there, without waiting for a motion after the entry.
TEST_P(WindowSystemTest, ThePointerWarpedIntoAWindowIsAMotionWhereItLands)
{
    auto window = documentWindow("Warp", { 100, 300, 500, 300 });
    auto view = std::make_shared<HoverCountingView>(window->contentView()->bounds());
    window->contentView()->addSubview(view);
    const auto client = placedClient("Warp", { 100, 300, 500, 300 });
    XWarpPointer(m_x->display(), None, DefaultRootWindow(m_x->display()), 0, 0, 0, 0,
        std::min(client.x + client.width + 150, kScreenWidth - 1), client.y + client.height / 2);
    XFlush(m_x->display());
    pumpFor(std::chrono::milliseconds(300));
    const int movedBefore = view->moved;
    const ui::Point landing { 120, 90 };
    warpPointerTo(client, landing);
    EXPECT_TRUE(pumpUntil([&] { return view->moved > movedBefore; }, 3)) << "the view never heard the pointer arrive";
    EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), landing);
}

// The pointer rests on a view of ours, goes out of the window and comes back in without a motion:
// the window system tells of an entry alone, as it does for a pointer placed there by a tablet
// or a remote desktop (this server's own crossings come with a motion, so the leave and the
// entry are given to the window system's queue here, while the pointer rests where it is). The
// entry is a motion where the window system says the pointer is.
TEST_P(WindowSystemTest, AnEntryWithoutAMotionIsAMotionWhereThePointerRests)
{
    auto window = documentWindow("Entry", { 100, 300, 500, 300 });
    // Away from the content's corners: a motion placed nowhere lands on none of it.
    auto view = std::make_shared<HoverCountingView>(ui::Rect { 100, 60, 300, 180 });
    window->contentView()->addSubview(view);
    const auto client = placedClient("Entry", { 100, 300, 500, 300 });
    const auto id = sdlWindowTitled("Entry");
    ASSERT_TRUE(id);
    const ui::Point rest { 240, 130 };
    warpPointerTo(client, rest);
    ASSERT_TRUE(pumpUntil([&] { return view->moved > 0 && window->mouseLocationOutsideOfEventStream() == rest; }))
        << "the pointer never reached the view";
    auto crossing = [&](Uint8 what) {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = *id;
        event.window.event = what;
        event.window.timestamp = SDL_GetTicks();
        SDL_PushEvent(&event);
    };
    crossing(SDL_WINDOWEVENT_LEAVE);
    ASSERT_TRUE(pumpUntil([&] { return view->exited > 0; })) << "the view never heard the pointer go";
    ASSERT_NE(window->mouseLocationOutsideOfEventStream(), rest);
    const int movedBefore = view->moved, enteredBefore = view->entered;
    crossing(SDL_WINDOWEVENT_ENTER);
    EXPECT_TRUE(pumpUntil([&] { return view->moved > movedBefore; }, 3)) << "the view never heard of the pointer back over it";
    EXPECT_GT(view->entered, enteredBefore);
    EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), rest);
}

// SDL follows an entry with a motion at the place the crossing gave, relative to where the
// window stood then: for a window moved since (the main window put back where it stood, right
// after it showed under the pointer) that place is stale. The window ends at the place the
// window system gives, not at the stale one.
TEST_P(WindowSystemTest, AMotionPlacedBeforeTheWindowMovedGivesWayToWhereThePointerIs)
{
    auto window = documentWindow("Stale", { 100, 300, 500, 300 });
    auto view = std::make_shared<HoverCountingView>(ui::Rect { 100, 60, 300, 180 });
    window->contentView()->addSubview(view);
    const auto client = placedClient("Stale", { 100, 300, 500, 300 });
    const auto id = sdlWindowTitled("Stale");
    ASSERT_TRUE(id);
    const ui::Point rest { 240, 130 };
    warpPointerTo(client, rest);
    ASSERT_TRUE(pumpUntil([&] { return window->mouseLocationOutsideOfEventStream() == rest; })) << "the pointer never reached the view";
    auto push = [&](SDL_Event event) {
        event.window.timestamp = SDL_GetTicks();
        SDL_PushEvent(&event);
    };
    SDL_Event leave {};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = *id;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    push(leave);
    ASSERT_TRUE(pumpUntil([&] { return view->exited > 0; })) << "the view never heard the pointer go";
    SDL_Event enter = leave;
    enter.window.event = SDL_WINDOWEVENT_ENTER;
    SDL_Event stale {};
    stale.type = SDL_MOUSEMOTION;
    stale.motion.windowID = *id;
    stale.motion.x = 20; // over none of the view, 220 points left of the pointer
    stale.motion.y = client.height - int(rest.y);
    push(enter);
    push(stale);
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), rest);
    EXPECT_GT(view->entered, 1) << "the view under the pointer did not hear it back";
}

// The pointer rests in a window that then moves under it (the program puts it back where it
// stood, as the main window is after it shows): the window system tells of no motion, yet the
// pointer now lies over another place of the window, and the view there hears it arrive.
TEST_P(WindowSystemTest, AWindowMovedUnderTheRestingPointerHearsWhereItNowLies)
{
    auto window = documentWindow("Moved", { 100, 300, 500, 300 });
    auto left = std::make_shared<HoverCountingView>(ui::Rect { 0, 0, 200, 300 });
    auto right = std::make_shared<HoverCountingView>(ui::Rect { 300, 0, 200, 300 });
    window->contentView()->addSubview(left);
    window->contentView()->addSubview(right);
    const auto client = placedClient("Moved", { 100, 300, 500, 300 });
    warpPointerTo(client, { 400, 150 });
    ASSERT_TRUE(pumpUntil([&] { return right->entered > 0 && window->mouseLocationOutsideOfEventStream() == ui::Point { 400, 150 }; }))
        << "the pointer never reached the right view";
    // 300 points to the right: the resting pointer now lies over the left view.
    window->setFrame(ui::Window::frameRectForContentRect({ 400, 300, 500, 300 }, window->styleMask()), true);
    placedClient("Moved", { 400, 300, 500, 300 });
    EXPECT_TRUE(pumpUntil([&] { return left->entered > 0 && right->exited > 0; }, 3))
        << "the views never heard the pointer's new place (left entered " << left->entered << ", right exited " << right->exited << ")";
    EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), (ui::Point { 100, 150 }));
}

class DrawCountingView final : public ui::View {
public:
    using ui::View::View;
    void drawRect(ui::GraphicsContext&, const ui::Rect&) override { ++drawn; }
    int drawn = 0;
};

// A window's first display pass readies what its first present needs and draws nothing; the
// next pass draws and presents. So the two costs fall in different turns of the main loop.
TEST_P(WindowSystemTest, AWindowDrawsItsFirstPictureAPassAfterReadyingItsPresent)
{
    auto window = documentWindow("First picture", { 100, 300, 300, 200 });
    auto view = std::make_shared<DrawCountingView>(window->contentView()->bounds());
    window->contentView()->addSubview(view);
    ASSERT_TRUE(window->viewsNeedDisplay());
    window->display();
    EXPECT_EQ(view->drawn, 0);
    EXPECT_TRUE(window->viewsNeedDisplay()) << "the first picture was given up";
    window->display();
    EXPECT_EQ(view->drawn, 1);
    EXPECT_FALSE(window->viewsNeedDisplay());
    // From then on a pass draws at once.
    view->setNeedsDisplay(true);
    window->display();
    EXPECT_EQ(view->drawn, 2);
}

// The window manager's pings to a window shown before the main loop runs, each sent at a moment
// of the launch and taken in by Xlib (sent, and read off SDL's connection) before the main
// thread goes on: whether an answer came back before the main loop ran.
class PingedWhileLaunching final : public ui::ApplicationDelegate {
public:
    PingedWhileLaunching(Onlooker& x, ::Window window, Display* programs) : m_x(x), m_window(window), m_programs(programs)
    {
        XSelectInput(m_x.display(), m_x.root(), SubstructureNotifyMask);
        XSync(m_x.display(), False);
    }
    void applicationWillFinishLaunching(const ui::Notification&) override { ping(1); }
    void applicationDidFinishLaunching(const ui::Notification&) override
    {
        // The main thread is held here: only what the launch did between its steps answered it.
        answeredBetweenSteps = answered(1, std::chrono::seconds(10));
        ping(2);
        {
            std::lock_guard guard(m_lock);
            m_didFinish = true;
        }
        m_finished.notify_all();
    }
    // Whether the launch finished within `limit`.
    bool finishesWithin(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_lock);
        return m_finished.wait_for(lock, limit, [this] { return m_didFinish; });
    }

    void ping(long sequence)
    {
        m_x.sendClientMessage(m_window, m_window, m_x.atom("WM_PROTOCOLS"), long(m_x.atom("_NET_WM_PING")), sequence, long(m_window));
        XSync(m_x.display(), False);
        XSync(m_programs, False);
    }
    // Whether the program's answer to the ping `sequence` came to the root window within `limit`.
    bool answered(long sequence, std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(m_x.display()) > 0) {
                XEvent event;
                XNextEvent(m_x.display(), &event);
                if (event.type == ClientMessage && event.xclient.window == m_x.root()
                    && Atom(event.xclient.data.l[0]) == m_x.atom("_NET_WM_PING") && event.xclient.data.l[1] == sequence)
                    return true;
            }
            pollfd wait { ConnectionNumber(m_x.display()), POLLIN, 0 };
            ::poll(&wait, 1, 50);
        }
        return false;
    }

    bool answeredBetweenSteps = false;

private:
    std::mutex m_lock;
    std::condition_variable m_finished;
    bool m_didFinish = false;
    Onlooker& m_x;
    ::Window m_window;
    Display* m_programs;
};

// A window shown before the launch (the main menu's window) answers the window manager between
// the launch's steps and while the launch waits for a start on another thread, the main loop
// not running yet; the launch itself does not wait for that start.
TEST_P(WindowSystemTest, AWindowShownBeforeTheLaunchAnswersPingsUntilTheMainLoopRuns)
{
    auto window = documentWindow("Launching");
    const ::Window client = shownClient("Launching");
    ASSERT_TRUE(client);
    const auto id = sdlWindowTitled("Launching");
    ASSERT_TRUE(id);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(*id), &info));
    auto delegate = std::make_shared<PingedWhileLaunching>(*m_x, client, info.info.x11.display);
    auto application = ui::Application::shared();
    application->setDelegate(delegate);

    // The start ends only once the ping sent as the launch finished is answered, or in the end
    // without it.
    std::promise<bool> started;
    auto start = started.get_future();
    bool answeredWhileWaiting = false;
    std::thread starting([&] {
        answeredWhileWaiting = delegate->finishesWithin(std::chrono::seconds(10)) && delegate->answered(2, std::chrono::seconds(10));
        started.set_value(true);
    });
    const bool outcome = ui::finishLaunchingBeside(*application, start);
    starting.join();
    application->setDelegate(nullptr);

    EXPECT_TRUE(outcome);
    EXPECT_TRUE(delegate->answeredBetweenSteps) << "the window left the ping sent as the launch began unanswered";
    EXPECT_TRUE(answeredWhileWaiting) << "the launch finished only after the start, or left the ping sent meanwhile unanswered";
}

// A pop-over (the suggestions under a field) shown while the user types takes none of the keys:
// a bare server's SDL gives every window it maps the keyboard, and a window manager gives it
// to a window that says it takes input. Every key typed before, while and after it shows lands
// in the field, and the window that shows it stays the key window with the keyboard.
TEST_P(WindowSystemTest, APopoverShownWhileTypingTakesNoKeys)
{
    auto main = documentWindow("Invite", { 200, 300, 500, 300 });
    auto field = std::make_shared<ui::TextField>(ui::Rect { 40, 200, 300, 22 });
    field->setEditable(true);
    main->contentView()->addSubview(field);
    const ::Window mainX = shownClient("Invite");
    ASSERT_TRUE(pumpUntil([&] { return m_x->focus() == mainX && main->isKeyWindow(); }));
    main->makeFirstResponder(field);
    ASSERT_TRUE(field->currentEditor());

    auto content = std::make_shared<ui::View>(ui::Rect { 0, 0, 306, 54 });
    auto controller = std::make_shared<ui::ViewController>();
    controller->setView(content);
    auto popover = ui::Popover::create();
    popover->setContentViewController(controller);
    popover->setContentSize({ 306, 54 });
    popover->setBehavior(ui::PopoverBehavior::Transient);
    popover->setAnimates(false);

    m_x->press("a");
    m_x->press("b");
    ASSERT_TRUE(pumpUntil([&] { return field->currentEditor() && field->currentEditor()->string() == "ab"; }));
    popover->showRelativeToRect(field->bounds(), field, ui::RectEdge::MinY);
    // Typed at once, before the program has had its turn with the pop-over's window.
    for (const char* key : { "c", "d", "e" })
        m_x->press(key);
    pumpFor(std::chrono::milliseconds(500));
    for (const char* key : { "f", "g" })
        m_x->press(key);
    EXPECT_TRUE(pumpUntil([&] { return field->currentEditor() && field->currentEditor()->string() == "abcdefg"; }, 5))
        << "the field holds \"" << (field->currentEditor() ? field->currentEditor()->string() : std::string()) << "\"";
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(main->isKeyWindow()) << "the window that shows the pop-over lost the key status";
    EXPECT_EQ(m_x->focus(), mainX) << "the keyboard went elsewhere";
    popover->close();
}

INSTANTIATE_TEST_SUITE_P(, WindowSystemTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
