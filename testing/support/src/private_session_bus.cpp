/*
 * Runs a dbus-daemon of the test's own on a socket in a given folder and makes connections that
 * own a name on such a bus. PrivateSessionBus writes the configuration, forks the daemon and waits
 * until it takes connections. BusNameOwner just holds a name, while BusService also serves objects
 * from a thread with its own main loop. A missing daemon or a refused name does not throw; it
 * leaves the object without an address or without the name.
 */
#include <testing/support/private_session_bus.h>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing::support {

namespace {

// Swallows incoming calls, so their callers get no reply. The filter owns the message and must
// release it when it returns null. Replies pass, and RequestName needs that.
GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// The program `name` as the shell would find it on PATH; empty when there is none.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        // The last folder has no colon after it, so the end is clipped to the length. "/a::/b"
        // gives "/a", an empty entry that is skipped, and "/b"; then start is 7, past the length
        // of 6.
        const auto end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

bool acceptsConnections(const std::string& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Leaves room for the closing zero, which the zeroed address already holds.
    if (socket.size() >= sizeof(address.sun_path))
        return false;
    socket.copy(address.sun_path, socket.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// The message bus flag makes GDBus say Hello, without which the daemon takes no other calls. Gives
// null on failure; otherwise the caller owns the connection.
GDBusConnection* connectTo(const std::string& address)
{
    return g_dbus_connection_new_for_address_sync(address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr,
        nullptr);
}

// Whether `bus` now owns `name`: 4, do not queue for the name; 1 in the reply, this connection owns it.
bool requestName(GDBusConnection* bus, const std::string& name)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
}

void closeConnection(GDBusConnection* bus)
{
    // Closed outright, as an unref alone would leave the connection and its names alive while
    // anything else holds a reference.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder, const std::vector<std::string>& activatable)
{
    const auto socket = folder / "bus";
    const auto services = folder / "services";
    std::filesystem::create_directories(services);
    // These names look activatable to clients, but starting one runs /bin/false, so the activation
    // fails.
    for (const auto& name : activatable)
        std::ofstream(services / (name + ".service")) << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\n";
    const auto config = folder / "bus.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                          << socket.string() << "</listen>\n  <auth>EXTERNAL</auth>\n  <servicedir>" << services.string()
                          << "</servicedir>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";

    std::string configFile = "--config-file=" + config.string(), nofork = "--nofork", nopid = "--nopidfile";
    const std::string program = onPath("dbus-daemon");
    if (program.empty())
        return;
    char* argv[] = { const_cast<char*>(program.c_str()), configFile.data(), nofork.data(), nopid.data(), nullptr };
    // Taken before the fork: if the parent dies before prctl takes effect, the child sees another
    // parent and exits.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Ends with the test's process however that ends (a failed assertion, a crash, its
        // timeout's kill), not only through the destructor. Only what is safe after a fork
        // until the exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        // Its complaints (a descriptor limit it may not raise) are not the test's.
        const int quiet = ::open("/dev/null", O_WRONLY);
        // If descriptor 2 was closed, open may return 2 itself; it is then already in place and
        // must not be closed.
        if (quiet >= 0 && quiet != 2) {
            ::dup2(quiet, 2);
            ::close(quiet);
        }
        ::execve(program.c_str(), argv, environ);
        ::_exit(127);
    }
    if (m_pid < 0) {
        m_pid = 0;
        return;
    }
    // The socket's file is there from its bind, before the daemon listens on it: ready is
    // when a connection is taken.
    for (int i = 0; i < 200; ++i) {
        // Tried up to 200 times, 50 ms apart, so about 10 seconds. The address is set only on
        // success.
        if (acceptsConnections(socket.string())) {
            m_address = "unix:path=" + socket.string();
            return;
        }
        // The daemon has exited and is reaped here. Clearing m_pid keeps the destructor from
        // signalling a number that may belong to another process by then.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The check matters: kill with 0 would signal the test's whole process group.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

BusNameOwner::BusNameOwner(const std::string& address, const std::string& name, bool silent)
{
    m_bus = connectTo(address);
    if (!m_bus)
        return;
    // Added before the name is requested, so no call sent to the name gets past the filter.
    if (silent)
        g_dbus_connection_add_filter(m_bus, dropCalls, nullptr, nullptr);
    m_owned = requestName(m_bus, name);
}

BusNameOwner::~BusNameOwner()
{
    if (m_bus)
        closeConnection(m_bus);
}

BusService::BusService(const std::string& address, const std::string& name, std::function<void(GDBusConnection*)> setUp)
{
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this, address, name, setUp = std::move(setUp)] { serve(address, name, setUp); });
    std::unique_lock guard(m_lock);
    // m_started is set on failure too, so a bus that cannot be reached does not cost the full 10
    // seconds.
    m_ready.wait_for(guard, std::chrono::seconds(10), [&] { return m_started; });
}

BusService::~BusService()
{
    // The loop is quit on its own thread, through its context.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    // Waits in the context even if the loop is not running yet, where a direct quit before
    // g_main_loop_run would be lost. If the loop does not run at all, the source goes with the
    // context.
    g_source_attach(source, m_context);
    g_source_unref(source);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

bool BusService::owned() const
{
    std::lock_guard guard(m_lock);
    return m_owned;
}

void BusService::serve(const std::string& address, const std::string& name, const std::function<void(GDBusConnection*)>& setUp)
{
    // Comes before the connection and setUp, so that the objects registered there are served by
    // this thread's loop.
    g_main_context_push_thread_default(m_context);
    GDBusConnection* bus = connectTo(address);
    bool owned = false;
    if (bus) {
        // Objects are registered before the name is asked for, so a client that sees the name
        // finds them there.
        setUp(bus);
        owned = requestName(bus, name);
    }
    {
        std::lock_guard guard(m_lock);
        m_owned = owned;
        m_started = true;
    }
    m_ready.notify_all();
    if (bus) {
        g_main_loop_run(m_loop);
        closeConnection(bus);
    }
    g_main_context_pop_thread_default(m_context);
}

} // namespace testing::support
