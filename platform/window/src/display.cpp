#include "connection.h"
#include "wake_channel.h"

#include <platform/window/display.h>

#include <platform/base/log_sink.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace platform::window {

namespace {

constexpr const char* kLostLine = "the connection to the display was lost";

struct Connection {
    std::atomic<int> fd { -1 };
    std::atomic<bool> lost { false };
    std::atomic<bool> announced { false };
    std::atomic<bool> ending { false };
    std::atomic<std::thread::id> endingThread {};
    std::atomic<bool> handled { false };
    std::mutex lock;
    std::function<void(DisplayLoss)> handler;
};

Connection& connection()
{
    // Never destroyed: the handler may run while the process ends.
    static auto* state = new Connection();
    return *state;
}

void announceLoss(DisplayLoss loss)
{
    auto& c = connection();
    if (!c.announced.exchange(true))
        platform::base::logMessage(platform::base::LogLevel::Error, kLostLine);
    std::function<void(DisplayLoss)> handler;
    {
        std::lock_guard guard(c.lock);
        handler = c.handler;
    }
    if (handler)
        handler(loss);
}

// Xlib ends the process with exit() from inside whichever call finds the connection gone, while
// other threads still run: exit's handlers would tear down what they use. And the call cannot
// be returned to (Xlib and the GL driver go on writing to a broken connection and crash), so the
// handler ends the process from here, and if it returns the process ends at once.
int onBrokenConnection(Display*)
{
    auto& c = connection();
    if (c.ending.exchange(true)) {
        // The thread already ending the process found it again: nothing more can be done.
        if (c.endingThread == std::this_thread::get_id()) {
            std::fflush(nullptr);
            std::_Exit(1);
        }
        // Any other thread waits for the one ending the process.
        for (;;)
            ::pause();
    }
    c.endingThread = std::this_thread::get_id();
    c.lost = true;
    announceLoss(DisplayLoss::DuringCall);
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

void watchConnectionOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && connection().fd < 0 && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        connection().fd = ConnectionNumber(info.info.x11.display);
}

int displayConnection()
{
    return connection().fd;
}

bool displayLost()
{
    auto& c = connection();
    if (c.lost)
        return true;
    int fd = c.fd;
    // A program that says nothing about a loss keeps Xlib's way of finding it.
    if (fd < 0 || !c.handled)
        return false;
    // The server's end closed: what is left to read is the end of the stream.
    pollfd ready { fd, POLLRDHUP, 0 };
    if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
        return false;
    if (!c.lost.exchange(true))
        announceLoss(DisplayLoss::BeforeUse);
    return true;
}

void setDisplayLostHandler(std::function<void(DisplayLoss)> handler)
{
    std::lock_guard guard(connection().lock);
    connection().handled = handler != nullptr;
    connection().handler = std::move(handler);
}

bool displayAvailable()
{
    static bool available = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            return false;
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // A window manager's close of the last window is that window's close request alone:
        // SDL would add a quit of its own, and whether the program ends would depend on how
        // many windows (pop-up menus, tool tips kept hidden) SDL happens to hold.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        registerWakeEvent();
        // The process's one Xlib holds SDL's connections; off X the handler is never called.
        XSetIOErrorHandler(onBrokenConnection);
        // A thread that writes to the display while another waits for its events sends without
        // reading first: once the server has gone, that write would end the process by SIGPIPE
        // before the handler above could say why. Ignored, the write fails and the handler runs.
        // A disposition the program chose itself is kept; children get the default back.
        struct sigaction pipe {};
        if (::sigaction(SIGPIPE, nullptr, &pipe) == 0 && !(pipe.sa_flags & SA_SIGINFO) && pipe.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        // SDL tells its connection only through a window: a hidden one made for the purpose
        // lets the loss be seen before the program's first window is up.
        if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN)) {
            watchConnectionOf(probe);
            SDL_DestroyWindow(probe);
        }
        return true;
    }();
    return available && !displayLost();
}

std::vector<DisplayInfo> displays()
{
    std::vector<DisplayInfo> result;
    if (!displayAvailable())
        return result;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        DisplayInfo info;
        info.index = i;
        if (const char* name = SDL_GetDisplayName(i))
            info.name = name;
        SDL_Rect bounds {};
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            info.x = bounds.x;
            info.y = bounds.y;
            info.width = bounds.w;
            info.height = bounds.h;
        }
        SDL_Rect usable = bounds;
        SDL_GetDisplayUsableBounds(i, &usable);
        info.usableX = usable.x;
        info.usableY = usable.y;
        info.usableWidth = usable.w;
        info.usableHeight = usable.h;
        float ddpi = 0;
        if (SDL_GetDisplayDPI(i, &ddpi, nullptr, nullptr) == 0 && ddpi > 144.0f)
            info.scale = 2.0;
        result.push_back(info);
    }
    return result;
}

std::string lastError()
{
    const char* error = SDL_GetError();
    return error ? error : "";
}

} // namespace platform::window
