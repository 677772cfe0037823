#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace testing::support {

// A message bus of the test's own, as a desktop session has one: dbus-daemon listening on a
// socket in `folder`, with nothing on it but what the test puts there (none of the machine's
// services). Each name of `activatable` is one the bus lists as startable, by a program that
// fails at once. Not running when dbus-daemon is missing. The daemon ends with the object, and
// with the thread that made it when that ends first (the test's process killed or crashed).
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

// A program owning `name` on the bus at `address` while it lives, on a connection of its own.
// It answers nothing it is asked (its connection says of every method that there is no such
// object), as a keyring daemon that owns the name but cannot store does; or, `silent`, it takes
// every call and never answers, as a keyring daemon that hangs does.
class BusNameOwner final {
public:
    BusNameOwner(const std::string& address, const std::string& name, bool silent = false);
    ~BusNameOwner();
    BusNameOwner(const BusNameOwner&) = delete;
    BusNameOwner& operator=(const BusNameOwner&) = delete;

    bool owned() const { return m_owned; }

private:
    GDBusConnection* m_bus = nullptr;
    bool m_owned = false;
};

// A service of the test's own on the bus at `address`, served on a thread of its own: there it
// connects, runs `setUp` with the connection (to register its objects), asks for `name`, and
// answers calls until the object ends. The constructor returns once the name is owned or
// refused (or after 10 s); the destructor closes the connection and joins the thread.
class BusService final {
public:
    BusService(const std::string& address, const std::string& name, std::function<void(GDBusConnection*)> setUp);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool owned() const;

private:
    void serve(const std::string& address, const std::string& name, const std::function<void(GDBusConnection*)>& setUp);

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_started = false;
    bool m_owned = false;
    std::thread m_thread;
};

} // namespace testing::support
