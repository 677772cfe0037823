#pragma once

#include <string>
#include <sys/types.h>

namespace testing::support {

// A display server of the test's own: Xvfb on a display number it picks itself, reachable
// through its local socket only, stopped when the object goes away.
class VirtualDisplay final {
public:
    // `screen` is Xvfb's screen geometry, "<width>x<height>x<depth>".
    explicit VirtualDisplay(const std::string& screen = "640x480x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":<n>", or empty when Xvfb could not start.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = 0;
    std::string m_name;
};

} // namespace testing::support
