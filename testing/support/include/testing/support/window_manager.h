#pragma once

#include <string>
#include <sys/types.h>

namespace testing::support {

// openbox, the window manager of a Debian desktop, on a display for as long as the object
// lives, with its own configuration folders under a temporary folder.
class WindowManager final {
public:
    // `display` is ":<n>"; the constructor returns once the window manager has taken the
    // display (its check window names itself), or has given up.
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return m_running; }

private:
    pid_t m_pid = 0;
    bool m_running = false;
    std::string m_home;
};

} // namespace testing::support
