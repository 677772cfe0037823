#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing::support {

// A message bus of the test's own, as a desktop session has one: dbus-daemon listening on a
// socket in `folder`, with nothing on it but what the test puts there (none of the machine's
// services). Each name of `activatable` is one the bus lists as startable, by a program that
// fails at once. Not running when dbus-daemon is missing.
class PrivateSessionBus final {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder, const std::vector<std::string>& activatable = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !m_address.empty(); }
    // The address a client connects to, as DBUS_SESSION_BUS_ADDRESS names it.
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = 0;
    std::string m_address;
};

} // namespace testing::support
