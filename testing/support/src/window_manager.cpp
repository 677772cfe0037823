/*
 * Runs openbox on a given X display for a test, with a throwaway home so that the user's settings
 * play no part. The constructor starts it and then polls the root window until the manager has
 * announced itself, it has exited, or 20 seconds are over; m_running tells which. The destructor
 * ends the process before it removes the home it was using.
 */
#include <testing/support/window_manager.h>

#include <testing/support/tied_child.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace testing::support {

namespace {

// Reads the window id in `window`'s _NET_SUPPORTING_WM_CHECK, or 0 when it is missing or not a
// single 32-bit item. Xlib hands such items over as unsigned longs, hence the cast.
unsigned long checkWindowOf(Display* display, unsigned long window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0, found = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type, &format,
            &items, &left, &data)
            == Success
        && data && format == 32 && items == 1)
        found = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

WindowManager::WindowManager(const std::string& display)
{
    std::string folder = (std::filesystem::temp_directory_path() / "kevra-wm-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return;
    m_home = folder;
    std::vector<std::string> environment = { "DISPLAY=" + display, "HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/config",
        "XDG_CACHE_HOME=" + m_home + "/cache", "XDG_DATA_HOME=" + m_home + "/data" };
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("XDG_"))
            environment.push_back(text);
    }
    std::vector<std::string> arguments = { "openbox", "--sm-disable" };
    // The pointers lead into the strings of `list`, which must stay alive and unchanged until the
    // spawn.
    auto pointers = [](std::vector<std::string>& list) {
        std::vector<char*> result;
        for (auto& text : list)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    m_pid = spawnTiedToTest("openbox", argv.data(), envp.data(), true, true);
    if (!m_pid)
        return;
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return;
    // A check window may vanish between the two reads, and Xlib's default handler would end the
    // program on that error.
    auto* previous = XSetErrorHandler(ignoreErrors);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m_running && std::chrono::steady_clock::now() < end) {
        const unsigned long check = checkWindowOf(x, DefaultRootWindow(x));
        // The root's property alone may be left by a manager that is gone; a live one's check
        // window names itself as well.
        m_running = check && checkWindowOf(x, check) == check;
        if (!m_running)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // Already reaped: the destructor must not signal or wait for this number again.
            m_pid = 0;
            break;
        }
    }
    XSync(x, False);
    XSetErrorHandler(previous);
    XCloseDisplay(x);
}

WindowManager::~WindowManager()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
}

} // namespace testing::support
