#include <platform/window/clipboard.h>
#include <platform/window/display.h>
#include <platform/window/input_event.h>
#include <platform/window/native_window.h>

#include <platform/base/log_sink.h>

#include "connection.h"
#include "touchpad_gestures.h"
#include "wake_channel.h"

#include <testing/support/glx_visuals.h>
#include <testing/support/virtual_display.h>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <numbers>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace platform::window;

namespace {

// The process's display: an Xvfb of the tests' own, started before SDL first looks (SDL reads
// $DISPLAY once); the surrounding display only when Xvfb cannot start.
bool useOwnDisplay()
{
    static std::unique_ptr<testing::support::VirtualDisplay> own = [] {
        auto display = std::make_unique<testing::support::VirtualDisplay>();
        if (!display->Name().empty()) {
            setenv("DISPLAY", display->Name().c_str(), 1);
            setenv("WAYLAND_DISPLAY", "", 1);
        }
        return display;
    }();
    return displayAvailable();
}

#define REQUIRE_DISPLAY()                                      \
    do {                                                       \
        if (!useOwnDisplay())                                  \
            GTEST_SKIP() << "no display and no Xvfb";          \
    } while (0)

constexpr const char* kNoDisplayMarker = "KEVRA_WINDOW_TEST_WITHOUT_DISPLAY";
constexpr const char* kLosingDisplayMarker = "KEVRA_WINDOW_TEST_LOSING_DISPLAY";
constexpr const char* kLossRecord = "KEVRA_WINDOW_TEST_LOSS_RECORD";
constexpr const char* kSkipRecord = "KEVRA_WINDOW_TEST_SKIP_RECORD";

// Why the last child of RunWithoutDisplay skipped its test, empty when it did not: a skip ends
// the child with status 0, as a pass does, so it says so in a file of the parent's.
std::string& childSkipped()
{
    static std::string reason;
    return reason;
}

// A skip in a child: noted for the parent, then the child's test skips.
#define SKIP_IN_CHILD(reason)                                                          \
    do {                                                                               \
        if (const char* record = std::getenv(kSkipRecord))                             \
            if (std::FILE* file = std::fopen(record, "w")) {                           \
                std::fputs(reason, file);                                              \
                std::fclose(file);                                                     \
            }                                                                          \
        GTEST_SKIP() << (reason);                                                      \
    } while (0)

// Runs one test of this program again in a child whose environment names no display and sets
// `marker`, and `extra` besides.
int RunWithoutDisplay(const std::string& test, const char* marker = kNoDisplayMarker, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> texts = { "/proc/self/exe", "--gtest_filter=" + test };
    childSkipped().clear();
    std::string folder = (std::filesystem::temp_directory_path() / "kevra-window-child-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return -1;
    const std::string record = folder + "/skipped";
    std::vector<std::string> environment = { std::string(marker) + "=1", std::string(kSkipRecord) + "=" + record };
    environment.insert(environment.end(), extra.begin(), extra.end());
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0)
            environment.push_back(text);
    }
    auto pointers = [](std::vector<std::string>& list) {
        std::vector<char*> result;
        for (auto& text : list)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argv = pointers(texts);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = 0;
    int status = 0;
    const bool spawned = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) == 0;
    if (spawned)
        waitpid(pid, &status, 0);
    if (std::FILE* file = std::fopen(record.c_str(), "r")) {
        char reason[256] = {};
        (void)!std::fgets(reason, sizeof reason, file);
        std::fclose(file);
        childSkipped() = reason;
    }
    std::remove(record.c_str());
    ::rmdir(folder.c_str());
    if (!spawned)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Display, WithoutDisplayNothingIsCreated)
{
    if (!std::getenv(kNoDisplayMarker)) {
        ASSERT_EQ(RunWithoutDisplay("Display.WithoutDisplayNothingIsCreated"), 0);
        return;
    }
    ASSERT_FALSE(displayAvailable());
    EXPECT_TRUE(displays().empty());
    EXPECT_EQ(NativeWindow::create({}), nullptr);
    EXPECT_FALSE(setClipboardText("x"));
    EXPECT_EQ(clipboardText(), std::nullopt);
    InputEvent event;
    EXPECT_FALSE(pollEvent(event));
}

// The display going away is seen before a call uses the connection: the handler hears of it
// once, and windows, events and the clipboard go quiet instead of ending the process in Xlib.
TEST(Display, ALostDisplayIsSeenBeforeUseAndEverythingGoesQuiet)
{
    if (!std::getenv(kLosingDisplayMarker)) {
        ASSERT_EQ(RunWithoutDisplay("Display.ALostDisplayIsSeenBeforeUseAndEverythingGoesQuiet", kLosingDisplayMarker), 0);
        if (!childSkipped().empty())
            GTEST_SKIP() << childSkipped();
        return;
    }
    auto server = std::make_unique<testing::support::VirtualDisplay>();
    if (server->Name().empty())
        SKIP_IN_CHILD("Xvfb is not available");
    setenv("DISPLAY", server->Name().c_str(), 1);
    ASSERT_TRUE(displayAvailable());
    std::vector<DisplayLoss> losses;
    setDisplayLostHandler([&](DisplayLoss loss) { losses.push_back(loss); });
    NativeWindow::Options options;
    options.width = 32;
    options.height = 16;
    options.hidden = false;
    auto window = NativeWindow::create(options);
    ASSERT_TRUE(window);
    std::vector<std::uint8_t> pixels(32 * 16 * 4, 0x80);
    window->present(pixels.data(), 32, 16, 32 * 4);
    EXPECT_FALSE(displayLost());

    server.reset();
    for (int looks = 0; looks < 1000 && !displayLost(); ++looks)
        SDL_Delay(5);
    ASSERT_TRUE(displayLost());
    EXPECT_EQ(losses, (std::vector<DisplayLoss> { DisplayLoss::BeforeUse }));
    EXPECT_FALSE(displayAvailable());
    // None of these may reach the server, which is gone.
    window->present(pixels.data(), 32, 16, 32 * 4);
    window->setTitle("gone");
    window->setSize(64, 32);
    window->show();
    InputEvent event;
    EXPECT_FALSE(pollEvent(event));
    EXPECT_FALSE(setClipboardText("x"));
    EXPECT_EQ(NativeWindow::create(options), nullptr);
    window.reset();
    EXPECT_EQ(losses.size(), 1u);
}

// A loss found inside a window-system call is not returned into: the handler hears of it on
// that thread, then the process ends with status 1 without Xlib's exit().
TEST(Display, ALostDisplayFoundInsideACallEndsTheProcessAfterTheHandler)
{
    const std::string name = "Display.ALostDisplayFoundInsideACallEndsTheProcessAfterTheHandler";
    if (!std::getenv(kLosingDisplayMarker)) {
        std::string folder = (std::filesystem::temp_directory_path() / "kevra-window-test-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(folder.data()));
        const std::string record = folder + "/loss";
        setenv(kLossRecord, record.c_str(), 1);
        EXPECT_EQ(RunWithoutDisplay(name, kLosingDisplayMarker), 1);
        setenv(kLossRecord, "", 1);
        std::FILE* file = std::fopen(record.c_str(), "r");
        char seen[32] = {};
        if (file) {
            (void)!std::fgets(seen, sizeof seen, file);
            std::fclose(file);
        }
        std::remove(record.c_str());
        ::rmdir(folder.c_str());
        if (std::string(seen) == "no Xvfb")
            GTEST_SKIP() << "Xvfb is not available";
        EXPECT_STREQ(seen, "during call");
        return;
    }
    auto note = [](const char* text) {
        if (std::FILE* file = std::fopen(std::getenv(kLossRecord), "w")) {
            std::fputs(text, file);
            std::fclose(file);
        }
    };
    auto server = std::make_unique<testing::support::VirtualDisplay>();
    if (server->Name().empty()) {
        note("no Xvfb");
        std::_Exit(1);
    }
    setenv("DISPLAY", server->Name().c_str(), 1);
    ASSERT_TRUE(displayAvailable());
    setDisplayLostHandler([note](DisplayLoss loss) { note(loss == DisplayLoss::DuringCall ? "during call" : "before use"); });
    auto window = NativeWindow::create({});
    ASSERT_TRUE(window);
    server.reset();
    // Straight to SDL, past every look at the connection: Xlib finds the loss itself.
    for (;;) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
}

TEST(Display, ReportsAtLeastOneDisplay)
{
    REQUIRE_DISPLAY();
    auto list = displays();
    ASSERT_FALSE(list.empty());
    EXPECT_GT(list[0].width, 0);
    EXPECT_GT(list[0].usableHeight, 0);
}

TEST(NativeWindow, PresentsPixelsAtItsSize)
{
    REQUIRE_DISPLAY();
    auto window = NativeWindow::create({ .title = "test", .width = 64, .height = 48 });
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    window->size(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 0xff);
    window->present(pixels.data(), 64, 48, 64 * 4);
    window->setSize(80, 60);
    window->size(w, h);
    EXPECT_EQ(w, 80);
    EXPECT_GE(window->scale(), 1.0);
}

// A window shown on the test's display, read back through a connection of the test's own:
// what the X server shows, not what the texture holds.
class ShownWindow {
public:
    static constexpr int W = 96, H = 64;

    // Empty when the window could not be made or was never mapped.
    static std::unique_ptr<ShownWindow> open(const char* title)
    {
        const char* name = std::getenv("DISPLAY");
        ::Display* x = name ? XOpenDisplay(name) : nullptr;
        if (!x)
            return nullptr;
        auto shown = std::unique_ptr<ShownWindow>(new ShownWindow(x));
        shown->window = NativeWindow::create({ .title = title, .width = W, .height = H });
        if (!shown->window)
            return nullptr;
        shown->window->show();
        shown->xid = shown->window->x11Window();
        const bool mapped = shown->xid != 0 && shown->pumpUntil([&] {
            XWindowAttributes attributes {};
            return XGetWindowAttributes(x, shown->xid, &attributes) && attributes.map_state == IsViewable;
        });
        return mapped ? std::move(shown) : nullptr;
    }
    ~ShownWindow()
    {
        window.reset();
        XCloseDisplay(m_x);
    }

    // Pumps the window's events until `done` holds, for at most five seconds.
    template <typename Done>
    bool pumpUntil(Done done)
    {
        for (int i = 0; i < 500 && !done(); ++i) {
            InputEvent event;
            while (pollEvent(event)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // What the screen shows, 0xRRGGBB row by row; empty when it cannot be read.
    std::vector<std::uint32_t> screen()
    {
        XImage* image = XGetImage(m_x, xid, 0, 0, W, H, AllPlanes, ZPixmap);
        if (!image)
            return {};
        std::vector<std::uint32_t> pixels;
        pixels.reserve(std::size_t(W) * H);
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px)
                pixels.push_back(std::uint32_t(XGetPixel(image, px, py)) & 0xffffff);
        XDestroyImage(image);
        return pixels;
    }
    // Waits until the screen shows `colour` (premultiplied opaque ARGB by position) at the points given.
    template <typename Colour>
    bool shows(Colour colour, const std::vector<std::pair<int, int>>& points)
    {
        return pumpUntil([&] {
            auto pixels = screen();
            bool same = !pixels.empty();
            for (auto [px, py] : points)
                same = same && pixels[std::size_t(py) * W + std::size_t(px)] == (colour(px, py) & 0xffffff);
            return same;
        });
    }
    void present(const std::vector<std::uint32_t>& pixels, const std::vector<NativeWindow::PixelRect>& rects)
    {
        window->present(reinterpret_cast<const std::uint8_t*>(pixels.data()), W, H, W * 4, rects);
    }
    // What a window manager sends for its close button or Alt+F4: WM_DELETE_WINDOW.
    void askToClose()
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = xid;
        event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_x, xid, False, NoEventMask, &event);
        XFlush(m_x);
    }

    std::unique_ptr<NativeWindow> window;
    ::Window xid = 0;

private:
    explicit ShownWindow(::Display* x) : m_x(x) {}
    ::Display* m_x;
};

// The window manager closing the program's only window asks that window to close and nothing
// more: the program decides what a close means, and no quit comes of it.
TEST(NativeWindow, AWindowManagersCloseOfTheOnlyWindowAsksForItsCloseAndQuitsNothing)
{
    REQUIRE_DISPLAY();
    auto shown = ShownWindow::open("close");
    ASSERT_TRUE(shown);
    std::vector<InputEvent::Type> types;
    auto take = [&] {
        InputEvent event;
        while (pollEvent(event))
            types.push_back(event.type);
    };
    for (int round = 0; round < 2; ++round) {
        types.clear();
        shown->askToClose();
        for (int i = 0; i < 500 && std::count(types.begin(), types.end(), InputEvent::Type::WindowCloseRequested) == 0; ++i) {
            take();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Whatever SDL adds to a close comes with it or right after.
        for (int i = 0; i < 10; ++i) {
            take();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(std::count(types.begin(), types.end(), InputEvent::Type::WindowCloseRequested), 1) << "round " << round;
        EXPECT_EQ(std::count(types.begin(), types.end(), InputEvent::Type::Quit), 0) << "round " << round;
    }
}

// Presenting rectangles changes the screen inside them and nowhere else.
TEST(NativeWindow, PresentingRectanglesChangesTheScreenOnlyInsideThem)
{
    REQUIRE_DISPLAY();
    constexpr int W = ShownWindow::W, H = ShownWindow::H;
    auto shown = ShownWindow::open("present");
    ASSERT_NE(shown, nullptr) << "the window was never mapped";

    // Opaque premultiplied ARGB, as the view layer hands it over: the old picture one colour,
    // the new one different at every pixel, so a rectangle taken from the wrong place shows.
    constexpr std::uint32_t Old = 0xff204080;
    auto New = [](int px, int py) { return 0xff000000u | std::uint32_t(px * 2) << 16 | std::uint32_t(py * 3) << 8 | 0x55u; };
    std::vector<std::uint32_t> pixels(std::size_t(W) * H, Old);
    shown->present(pixels, { { 0, 0, W, H } });
    ASSERT_TRUE(shown->shows([](int, int) { return Old; }, { { 0, 0 }, { W - 1, H - 1 } })) << "the whole window never showed";

    // One rectangle inside, one across the right and bottom edges, one across the top left
    // corner: only their parts inside the window may change.
    const std::vector<NativeWindow::PixelRect> rects = { { 20, 10, 17, 9 }, { W - 12, H - 7, 30, 30 }, { -6, -4, 11, 8 } };
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px)
            pixels[std::size_t(py) * W + std::size_t(px)] = New(px, py);
    shown->present(pixels, rects);
    ASSERT_TRUE(shown->shows(New, { { 20, 10 }, { W - 1, H - 1 }, { 0, 0 } })) << "the rectangles never showed";
    const auto screen = shown->screen();
    ASSERT_FALSE(screen.empty());
    int wrong = 0;
    std::string first;
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            bool inside = false;
            for (const auto& r : rects)
                inside = inside || (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height);
            const std::uint32_t want = (inside ? New(px, py) : Old) & 0xffffff;
            if (screen[std::size_t(py) * W + std::size_t(px)] != want && wrong++ == 0)
                first = "(" + std::to_string(px) + ", " + std::to_string(py) + ") " + (inside ? "inside" : "outside");
        }
    EXPECT_EQ(wrong, 0) << "pixels not as presented, the first at " << first;
}

// Readying the renderer before the first present draws nothing on screen, happens once, and
// leaves the first present to show the whole picture, whatever rectangles it names.
TEST(NativeWindow, APreparedWindowsFirstPresentShowsTheWholePicture)
{
    REQUIRE_DISPLAY();
    constexpr int W = ShownWindow::W, H = ShownWindow::H;
    auto shown = ShownWindow::open("prepared");
    ASSERT_NE(shown, nullptr) << "the window was never mapped";
    EXPECT_TRUE(shown->window->preparePresent(W, H));
    EXPECT_FALSE(shown->window->preparePresent(W, H)) << "the texture is made once";

    constexpr std::uint32_t Picture = 0xff30a050;
    std::vector<std::uint32_t> pixels(std::size_t(W) * H, Picture);
    shown->present(pixels, { { 40, 30, 4, 4 } });
    EXPECT_TRUE(shown->shows([](int, int) { return Picture; }, { { 0, 0 }, { W - 1, 0 }, { 0, H - 1 }, { W - 1, H - 1 }, { 41, 31 } }))
        << "only the rectangle named was uploaded into the new texture";

    // A window that has presented has its texture: nothing is left to ready.
    auto other = ShownWindow::open("presented");
    ASSERT_NE(other, nullptr);
    other->present(pixels, { { 0, 0, W, H } });
    EXPECT_FALSE(other->window->preparePresent(W, H));
}

TEST(NativeWindow, OpenGLContextsHaveTheSamplesTheDriverOffers)
{
    REQUIRE_DISPLAY();
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    // In this order because SDL keeps its attributes from one window to the next; 64 samples
    // are more than any driver offers, so that window is made without.
    for (int asked : { 4, 0, 64, 4 }) {
        const int offered = asked > 0 ? testing::support::glxWindowSamples(display, asked) : 0;
        auto window = NativeWindow::create({ .title = "samples", .width = 32, .height = 24, .openGL = true, .multisamples = asked });
        ASSERT_NE(window, nullptr) << asked << " samples: " << lastError();
        ASSERT_TRUE(window->makeContextCurrent());
        GLint samples = -1, buffers = -1;
        glGetIntegerv(GL_SAMPLES, &samples);
        glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        EXPECT_EQ(samples, offered) << asked << " asked for";
        EXPECT_EQ(buffers, offered > 0 ? 1 : 0) << asked << " asked for";
    }
    // Contexts made by others after a multisampled window, such as those of SDL's renderer,
    // keep SDL's default of none.
    SDL_Window* other = SDL_CreateWindow("other", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr) << lastError();
    SDL_GLContext context = SDL_GL_CreateContext(other);
    ASSERT_NE(context, nullptr) << lastError();
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(other);
}

// The system's window behind a window, as another client of the display (a window manager, a
// test driving the program) knows it.
std::optional<unsigned long> systemWindowOf(const NativeWindow& window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* raw = SDL_GetWindowFromID(window.id());
    if (!raw || !SDL_GetWindowWMInfo(raw, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return static_cast<unsigned long>(info.info.x11.window);
}

// What another client saw shown stays the window: its first pictures do not put another system
// window in its place, which would lose a close request sent to the one seen first.
TEST(NativeWindow, KeepsTheSystemWindowItWasShownWithThroughItsFirstPictures)
{
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        bool createdHidden;
    };
    for (const Case& c : { Case { "created hidden, then shown", true }, Case { "created shown", false } }) {
        SCOPED_TRACE(c.name);
        auto window = NativeWindow::create({ .title = "test", .width = 64, .height = 48, .hidden = c.createdHidden });
        ASSERT_NE(window, nullptr);
        if (c.createdHidden)
            window->show();
        const auto seen = systemWindowOf(*window);
        if (!seen)
            GTEST_SKIP() << "the display is not an X11 display";
        std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x80);
        window->present(pixels.data(), 64, 48, 64 * 4);
        window->present(pixels.data(), 64, 48, 64 * 4);
        EXPECT_EQ(systemWindowOf(*window), seen);
    }
}

// Where a window stands among the root's children, bottom first, as the server says now.
int stackingIndexOf(::Display* x, unsigned long window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == window)
                index = int(i);
        XFree(children);
    }
    return index;
}

// No window manager keeps a transient window (an alert, a sheet) above the window it belongs
// to on the tests' bare server: after the window's showing, its own raises and the changes of
// size in which SDL raises it, its shown transient stays above it, and that one's above that.
TEST(NativeWindow, OnABareServerATransientWindowStaysAboveTheWindowItBelongsTo)
{
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        void (*change)(NativeWindow& window);
    };
    const Case cases[] = {
        { "raised", [](NativeWindow& w) { w.raise(); } },
        { "activated", [](NativeWindow& w) { w.activate(); } },
        { "resized", [](NativeWindow& w) { w.setSize(300, 220); } },
        { "given a minimum size", [](NativeWindow& w) { w.setMinimumSize(120, 100); } },
        { "made resizable", [](NativeWindow& w) { w.setResizable(true); } },
        { "hidden and shown again", [](NativeWindow& w) { w.hide(); w.show(); } },
    };
    ::Display* x = XOpenDisplay(nullptr);
    if (!x)
        GTEST_SKIP() << "the display is not an X11 display";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not resizable, as the sign-in window that grows into the dashboard is not.
        auto owner = NativeWindow::create({ .title = "owner", .width = 240, .height = 180, .resizable = false, .hidden = false });
        auto sheet = NativeWindow::create({ .title = "sheet", .width = 120, .height = 60 });
        auto alert = NativeWindow::create({ .title = "alert", .width = 80, .height = 40 });
        ASSERT_TRUE(owner && sheet && alert);
        sheet->setTransientFor(owner.get());
        alert->setTransientFor(sheet.get());
        sheet->show();
        alert->show();
        c.change(*owner);
        // Every request the windows' own connection sent is done before the server is asked.
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(owner->id()), &info));
        XSync(info.info.x11.display, False);
        const int o = stackingIndexOf(x, owner->x11Window()), s = stackingIndexOf(x, sheet->x11Window()),
                  a = stackingIndexOf(x, alert->x11Window());
        const bool above = o >= 0 && s > o && a > s;
        EXPECT_TRUE(above) << "owner " << o << ", sheet " << s << ", alert " << a;
    }
    XCloseDisplay(x);
}

TEST(Clipboard, RoundTripsText)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(setClipboardText("kevra \xE2\x9C\x93"));
    EXPECT_EQ(clipboardText(), "kevra \xE2\x9C\x93");
}

// Events put on SDL's own queue, as its touch and gesture code would.
void pushFinger(std::uint32_t type, SDL_FingerID finger, float x, float y, std::uint32_t window)
{
    SDL_Event event {};
    event.type = type;
    event.tfinger.touchId = 7;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = 1;
    event.tfinger.windowID = window;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void pushGesture(float dTheta, float dDist, float x, float y)
{
    SDL_Event event {};
    event.type = SDL_MULTIGESTURE;
    event.mgesture.touchId = 7;
    event.mgesture.dTheta = dTheta;
    event.mgesture.dDist = dDist;
    event.mgesture.x = x;
    event.mgesture.y = y;
    event.mgesture.numFingers = 2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void pushTouchMouse(std::uint32_t type, std::uint32_t window)
{
    SDL_Event event {};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.which = SDL_TOUCH_MOUSEID;
        event.motion.windowID = window;
    } else {
        event.button.which = SDL_TOUCH_MOUSEID;
        event.button.windowID = window;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
    }
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

std::vector<InputEvent> drain()
{
    std::vector<InputEvent> events;
    pollEvents([&](const InputEvent& event) { events.push_back(event); });
    return events;
}

// Two fingers on a touch screen over a 200 x 100 window: a press, a second finger, a pinch
// that spreads them and turns them, and both lifted. The fingers start 0.2 apart about
// (0.5, 0.5), a mean distance of 0.1 from their centre; moved to 0.3 apart (0.15), SDL's
// step of +0.05 makes a scale of 0.15 / 0.1.
TEST(TouchEvents, FingersAndGesturesComeWithTheirPhasesInWindowPoints)
{
    REQUIRE_DISPLAY();
    auto window = NativeWindow::create({ .title = "touch", .width = 200, .height = 100 });
    ASSERT_NE(window, nullptr);
    drain();
    const std::uint32_t id = window->id();
    pushTouchMouse(SDL_MOUSEBUTTONDOWN, id);
    pushFinger(SDL_FINGERDOWN, 1, 0.4f, 0.5f, id);
    pushFinger(SDL_FINGERDOWN, 2, 0.6f, 0.5f, id);
    pushTouchMouse(SDL_MOUSEMOTION, id); // the emulated pointer does not pan under two fingers
    pushFinger(SDL_FINGERMOTION, 1, 0.35f, 0.5f, id);
    pushFinger(SDL_FINGERMOTION, 2, 0.65f, 0.5f, id);
    pushGesture(0.25f, 0.05f, 0.5f, 0.5f);
    pushFinger(SDL_FINGERUP, 2, 0.65f, 0.5f, id);
    pushFinger(SDL_FINGERUP, 1, 0.35f, 0.5f, id);
    pushTouchMouse(SDL_MOUSEBUTTONUP, id);

    using T = InputEvent::Type;
    std::vector<InputEvent> events = drain();
    std::vector<T> types;
    for (const InputEvent& event : events)
        types.push_back(event.type);
    ASSERT_EQ(types, (std::vector<T> { T::MouseDown, T::TouchDown, T::TouchDown, T::TouchMotion, T::TouchMotion, T::GestureBegin,
                         T::GestureChange, T::TouchUp, T::GestureEnd, T::TouchUp, T::MouseUp }));
    EXPECT_DOUBLE_EQ(events[1].x, 0.4f * 200.0);
    EXPECT_DOUBLE_EQ(events[1].y, 50);
    EXPECT_EQ(events[1].windowID, id);
    EXPECT_EQ(events[2].fingers, 2);
    EXPECT_EQ(events[2].fingerID, 2);
    const InputEvent& begin = events[5];
    EXPECT_DOUBLE_EQ(begin.x, 100);
    EXPECT_DOUBLE_EQ(begin.y, 50);
    EXPECT_EQ(begin.scale, 1.0);
    const InputEvent& step = events[6];
    EXPECT_NEAR(step.scale, 1.5, 1e-5);
    EXPECT_NEAR(step.rotation, 0.25, 1e-6);
    EXPECT_DOUBLE_EQ(step.x, 100);
    EXPECT_EQ(events[7].fingers, 1);
    EXPECT_EQ(events[8].touchID, 7);
    EXPECT_EQ(events[9].fingers, 0);
    EXPECT_EQ(events[10].clicks, 0) << "a press that made a gesture clicks nothing";

    // One finger alone pans and clicks through the emulated pointer, and makes no gesture.
    pushTouchMouse(SDL_MOUSEBUTTONDOWN, id);
    pushFinger(SDL_FINGERDOWN, 3, 0.5f, 0.5f, id);
    pushTouchMouse(SDL_MOUSEMOTION, id);
    pushFinger(SDL_FINGERUP, 3, 0.5f, 0.5f, id);
    pushTouchMouse(SDL_MOUSEBUTTONUP, id);
    types.clear();
    events = drain();
    for (const InputEvent& event : events)
        types.push_back(event.type);
    ASSERT_EQ(types, (std::vector<T> { T::MouseDown, T::TouchDown, T::MouseMotion, T::TouchUp, T::MouseUp }));
    EXPECT_EQ(events[4].clicks, 1);
}

} // namespace

// The X server's touchpad pinches make the events SDL's multi-finger gestures make: a begin,
// a step for each update with its scale against the step before and its turn in radians, an end.
TEST(TouchpadPinches, APinchBecomesABeginItsStepsAndAnEnd)
{
    PinchTranslator translator;
    std::deque<InputEvent> out;
    using Phase = PinchStep::Phase;
    auto pinch = [&](Phase phase, double scale, double degrees) {
        PinchStep step;
        step.phase = phase;
        step.scale = scale;
        step.angleDegrees = degrees;
        step.x = 120;
        step.y = 45;
        step.fingers = 2;
        step.device = 11;
        translator.translate(step, 5, out);
    };
    using T = InputEvent::Type;
    struct Step {
        T type;
        double scale, rotation;
    };
    auto expect = [&](const std::vector<Step>& steps) {
        ASSERT_EQ(out.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out[i].type, steps[i].type);
            EXPECT_NEAR(out[i].scale, steps[i].scale, 1e-9);
            EXPECT_NEAR(out[i].rotation, steps[i].rotation, 1e-9);
            EXPECT_EQ(out[i].windowID, 5u);
            EXPECT_EQ(out[i].x, 120);
            EXPECT_EQ(out[i].y, 45);
            EXPECT_EQ(out[i].fingers, 2);
        }
        out.clear();
    };
    const double degree = std::numbers::pi / 180;

    pinch(Phase::Begin, 1.0, 0);
    pinch(Phase::Update, 1.2, 9);
    pinch(Phase::Update, 1.5, -18);
    pinch(Phase::Update, 0.75, 0);
    pinch(Phase::End, 0.75, 0);
    pinch(Phase::End, 0.75, 0);
    expect({ { T::GestureBegin, 1, 0 }, { T::GestureChange, 1.2, 9 * degree }, { T::GestureChange, 1.25, -18 * degree },
        { T::GestureChange, 0.5, 0 }, { T::GestureEnd, 1, 0 } });

    // An update whose begin this window never saw starts the pinch; a begin in the middle of
    // a pinch ends that one first.
    pinch(Phase::Update, 2.0, 3);
    pinch(Phase::Begin, 1.0, 0);
    pinch(Phase::Update, 0.8, 0);
    expect({ { T::GestureBegin, 1, 0 }, { T::GestureChange, 2.0, 3 * degree }, { T::GestureEnd, 1, 0 }, { T::GestureBegin, 1, 0 },
        { T::GestureChange, 0.8, 0 } });
}

// A viewer window asks the server for its touchpad pinches; a server without XInput 2.4 gets
// one line said for the whole run, however many windows ask, and SDL's gestures stay.
TEST(TouchpadPinches, AWindowAsksForThemOrItIsSaidOnceWhyNot)
{
    REQUIRE_DISPLAY();
    std::vector<std::string> lines;
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view message) {
        if (message.find("touchpad pinches") != std::string_view::npos)
            lines.emplace_back(message);
    });
    NativeWindow::Options options;
    options.width = 32;
    options.height = 16;
    options.touchpadGestures = true;
    auto first = NativeWindow::create(options);
    auto second = NativeWindow::create(options);
    platform::base::setLogSink(nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->receivesTouchpadGestures(), second->receivesTouchpadGestures());
    EXPECT_EQ(lines.size(), first->receivesTouchpadGestures() ? 0u : 1u);
    InputEvent event;
    while (pollEvent(event)) {
    }
}

namespace {

constexpr const char* kFirstWaitMarker = "KEVRA_WINDOW_TEST_FIRST_WAIT";
constexpr const char* kFirstWaitDisplay = "KEVRA_WINDOW_TEST_FIRST_WAIT_DISPLAY";

bool readable(int fd)
{
    pollfd ready { fd, POLLIN, 0 };
    return ::poll(&ready, 1, 0) == 1;
}

} // namespace

// The channel a wake-up goes through is an eventfd, else a pipe: either carries a wake-up until
// it is taken, once however many came.
TEST(WakeUp, AnEventfdOrElseAPipeCarriesItUntilTaken)
{
    struct Case {
        const char* name;
        int (*makeEventfd)();
        bool pipe;
    };
    const Case cases[] = {
        { "eventfd", nullptr, false },
        { "no eventfd", [] { errno = EMFILE; return -1; }, true },
    };
    for (const auto& c : cases) {
        const WakeChannel channel = openWakeChannel(c.makeEventfd);
        ASSERT_TRUE(channel.open()) << c.name;
        EXPECT_EQ(channel.readEnd != channel.writeEnd, c.pipe) << c.name;
        EXPECT_FALSE(readable(channel.readEnd)) << c.name;
        EXPECT_FALSE(takeWake(channel)) << c.name;
        signalWake(channel);
        signalWake(channel);
        EXPECT_TRUE(readable(channel.readEnd)) << c.name;
        EXPECT_TRUE(takeWake(channel)) << c.name;
        EXPECT_FALSE(readable(channel.readEnd)) << c.name << ": the wake-up stayed after it was taken";
        ::close(channel.readEnd);
        if (channel.writeEnd != channel.readEnd)
            ::close(channel.writeEnd);
    }
}

// A wake-up signalled before the process first waits ends that first wait: off X, where SDL's own
// wait is the one to end, and on an X display.
TEST(WakeUp, OneSignalledBeforeTheFirstWaitEndsIt)
{
    const std::string name = "WakeUp.OneSignalledBeforeTheFirstWaitEndsIt";
    if (!std::getenv(kFirstWaitMarker)) {
        std::string skipped;
        for (const char* display : { "offscreen", "xvfb" }) {
            EXPECT_EQ(RunWithoutDisplay(name, kFirstWaitMarker, { std::string(kFirstWaitDisplay) + "=" + display }), 0) << display;
            if (!childSkipped().empty())
                skipped += (skipped.empty() ? "" : "; ") + childSkipped();
        }
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        return;
    }
    const std::string display = std::getenv(kFirstWaitDisplay);
    std::unique_ptr<testing::support::VirtualDisplay> server;
    if (display == "xvfb") {
        server = std::make_unique<testing::support::VirtualDisplay>();
        if (server->Name().empty())
            SKIP_IN_CHILD("Xvfb is not available");
        setenv("DISPLAY", server->Name().c_str(), 1);
    } else {
        // SDL's offscreen video: a display without an X connection.
        setenv("DISPLAY", ":kevra-offscreen", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    if (!displayAvailable())
        SKIP_IN_CHILD(("SDL's " + display + " video does not start here").c_str());
    EXPECT_EQ(displayConnection() >= 0, display == "xvfb");
    InputEvent event;
    while (pollEvent(event)) {
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    wakeEventWait();
    const auto start = std::chrono::steady_clock::now();
    waitForEvents(start + std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the first wait slept through the wake-up";
}

// A process that has no descriptor left for the channel says so, and a wake-up still ends the
// wait under way instead of being lost.
TEST(WakeUp, WithoutADescriptorForTheChannelAWakeUpIsStillNotLost)
{
    const std::string name = "WakeUp.WithoutADescriptorForTheChannelAWakeUpIsStillNotLost";
    if (!std::getenv(kFirstWaitMarker)) {
        EXPECT_EQ(RunWithoutDisplay(name, kFirstWaitMarker), 0);
        return;
    }
    std::vector<std::string> errors;
    platform::base::setLogSink([&](platform::base::LogLevel level, std::string_view line) {
        if (level >= platform::base::LogLevel::Error)
            errors.emplace_back(line);
    });
    // Every descriptor from the lowest free one on is over the limit.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = saved;
    none.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);

    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        wakeEventWait();
    });
    const auto start = std::chrono::steady_clock::now();
    waitForEvents(start + std::chrono::seconds(30));
    const auto waited = std::chrono::steady_clock::now() - start;
    waker.join();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    platform::base::setLogSink(nullptr);
    EXPECT_LT(waited, std::chrono::seconds(15)) << "the wake-up was lost";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no descriptor to wake the main loop with"), std::string::npos) << errors[0];
}
