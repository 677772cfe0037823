#include <platform/system/single_instance.h>

#include <platform/base/error.h>
#include <platform/base/log_sink.h>
#include <platform/system/apple_events.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::system {

using platform::base::Error;

namespace {

constexpr const char* kForm = "kevra-instance/1";
constexpr const char* kTaken = "taken";
// Far more than any start's arguments; a longer message is no request of ours.
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr std::size_t kURLLimit = 8192;
// How long one peer may take to send its request or read the answer.
constexpr int kPeerSeconds = 5;

Error instanceError(long code, const std::string& reason)
{
    return Error(kInstanceErrorDomain, code, { { base::kLocalizedFailureReasonKey, reason } });
}

Error systemError(const std::string& what, int code)
{
    return Error(kInstanceErrorDomain, -2, { { base::kLocalizedFailureReasonKey, what + ": " + std::strerror(code) } });
}

// A socket's address in the folder; a path too long for the address goes through the folder's
// descriptor, which the address then names by its short /proc path.
class SocketAddress final {
public:
    explicit SocketAddress(const std::filesystem::path& path)
    {
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sun_family = AF_UNIX;
        std::string text = path.string();
        if (text.size() >= sizeof m_address.sun_path) {
            m_folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            text = "/proc/self/fd/" + std::to_string(m_folder) + "/" + path.filename().string();
        }
        m_usable = text.size() < sizeof m_address.sun_path;
        if (m_usable)
            std::memcpy(m_address.sun_path, text.data(), text.size());
    }
    ~SocketAddress()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    bool usable() const { return m_usable; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t length() const { return sizeof m_address; }

private:
    sockaddr_un m_address {};
    int m_folder = -1;
    bool m_usable = false;
};

bool samePeerUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

void setPeerTimeouts(int fd, std::chrono::milliseconds limit)
{
    timeval value {};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

bool sendAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything the peer sends until it ends its side; none when it sends more than `limit` or
// stops answering.
std::optional<std::string> receiveAll(int fd, std::size_t limit)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        if (text.size() + static_cast<std::size_t>(n) > limit)
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

enum class HandOver { taken, notListening, noAnswer };

HandOver handOver(const std::filesystem::path& socketPath, const std::string& message, std::chrono::milliseconds limit)
{
    SocketAddress address(socketPath);
    if (!address.usable())
        return HandOver::notListening;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return HandOver::notListening;
    if (::connect(fd, address.address(), address.length()) != 0) {
        ::close(fd);
        return HandOver::notListening;
    }
    // Only a program of this user's is told what this user opens.
    if (!samePeerUser(fd)) {
        ::close(fd);
        return HandOver::noAnswer;
    }
    setPeerTimeouts(fd, limit);
    HandOver result = HandOver::noAnswer;
    if (sendAll(fd, message) && ::shutdown(fd, SHUT_WR) == 0) {
        auto answer = receiveAll(fd, 64);
        const bool timedOut = !answer && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (answer && *answer == kTaken)
            result = HandOver::taken;
        // A program that closed the connection without an answer is quitting: its lock is
        // waited for.
        else if (!timedOut)
            result = HandOver::notListening;
    }
    ::close(fd);
    return result;
}

} // namespace

std::string encodeInstanceRequest(const InstanceRequest& request)
{
    std::string message = kForm;
    message.push_back('\0');
    auto add = [&message](char kind, const std::string& text) {
        // A text with a zero byte in it is no path or URL; it would end its record early.
        if (text.find('\0') != std::string::npos)
            return;
        message.push_back(kind);
        message.append(text);
        message.push_back('\0');
    };
    if (request.reopen)
        add('R', "");
    for (const auto& file : request.files)
        add('F', file);
    for (const auto& url : request.urls)
        add('U', url);
    return message;
}

std::optional<InstanceRequest> decodeInstanceRequest(const std::string& message)
{
    if (message.empty() || message.back() != '\0')
        return std::nullopt;
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < message.size()) {
        auto end = message.find('\0', start);
        records.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    if (records.empty() || records.front() != kForm)
        return std::nullopt;
    InstanceRequest request;
    request.reopen = false;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& record = records[i];
        if (record.empty())
            continue;
        const std::string text = record.substr(1);
        switch (record.front()) {
        case 'R':
            request.reopen = request.reopen || text.empty();
            break;
        case 'F':
            // A path only, absolute, as the sender made it: never read against this
            // program's own working folder.
            if (!text.empty() && text.front() == '/' && text.size() < PATH_MAX)
                request.files.push_back(text);
            break;
        case 'U':
            if (text.size() <= kURLLimit && AppleEventManager::beginsWithURLScheme(text))
                request.urls.push_back(text);
            break;
        default:
            break;
        }
    }
    return request;
}

struct InstanceClaimer {
    // The lock is this process's from here on, whatever becomes of the socket: without one,
    // later starts cannot hand anything over and end, but none runs beside this one.
    static std::unique_ptr<PrimaryInstance> becomePrimary(int lockFD, const std::filesystem::path& lockPath, const std::filesystem::path& socketPath)
    {
        std::unique_ptr<PrimaryInstance> primary(new PrimaryInstance());
        primary->m_lockFD = lockFD;
        primary->m_lockPath = lockPath;
        primary->m_socketPath = socketPath;
        // Whose lock it is, for whoever looks; the lock itself is the flock.
        if (::ftruncate(lockFD, 0) == 0) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            (void)::pwrite(lockFD, pid.data(), pid.size(), 0);
        }
        if (auto listening = startListening(*primary); !listening)
            base::logMessage(base::LogLevel::Error, "Later starts cannot reach this program: " + listening.error().description());
        return primary;
    }

    static Expected<void> startListening(PrimaryInstance& primary)
    {
        // A socket left by a program that died answers nobody; the lock says none runs.
        ::unlink(primary.m_socketPath.c_str());
        SocketAddress address(primary.m_socketPath);
        if (!address.usable())
            return instanceError(-2, "the socket's path is too long: " + primary.m_socketPath.string());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return systemError("socket", errno);
        if (::bind(fd, address.address(), address.length()) != 0 || ::listen(fd, 16) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(primary.m_socketPath.c_str());
            return systemError("listen on " + primary.m_socketPath.string(), code);
        }
        ::chmod(primary.m_socketPath.c_str(), S_IRUSR | S_IWUSR);
        primary.m_wakeFD = ::eventfd(0, EFD_CLOEXEC);
        if (primary.m_wakeFD < 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(primary.m_socketPath.c_str());
            return systemError("eventfd", code);
        }
        primary.m_listenFD = fd;
        return {};
    }
};

Expected<std::unique_ptr<PrimaryInstance>> claimInstanceOrHandOver(const std::filesystem::path& folder, const std::string& name,
    const InstanceRequest& request, std::chrono::milliseconds limit)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const auto lockPath = folder / (name + ".lock");
    const auto socketPath = folder / (name + ".socket");
    // Closed on exec: a program this one starts (the browser, the relaunch tool) must not hold
    // the lock after this one has ended.
    int lockFD = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (lockFD < 0)
        return systemError("open " + lockPath.string(), errno);
    const std::string message = encodeInstanceRequest(request);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(lockFD, LOCK_EX | LOCK_NB) == 0)
            return InstanceClaimer::becomePrimary(lockFD, lockPath, socketPath);
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int code = errno;
            ::close(lockFD);
            return systemError("flock " + lockPath.string(), code);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        switch (handOver(socketPath, message, std::max(remaining, std::chrono::milliseconds(1)))) {
        case HandOver::taken:
            ::close(lockFD);
            return std::unique_ptr<PrimaryInstance>();
        case HandOver::noAnswer:
            ::close(lockFD);
            return instanceError(kInstanceErrorNoAnswer, "the running program did not take the request");
        case HandOver::notListening:
            // Starting (its socket not yet there) or quitting (its socket gone, its lock
            // still held): asked again in a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
        }
    }
    ::close(lockFD);
    return instanceError(kInstanceErrorNoAnswer, "the running program did not take the request in time");
}

PrimaryInstance::~PrimaryInstance()
{
    stopServing();
    if (m_wakeFD >= 0)
        ::close(m_wakeFD);
    if (m_lockFD >= 0)
        ::close(m_lockFD);
}

void PrimaryInstance::serve(Handler handler)
{
    if (m_thread.joinable() || m_listenFD < 0)
        return;
    m_handler = std::move(handler);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "instance");
        acceptLoop();
    });
}

void PrimaryInstance::stopServing()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(m_wakeFD, &one, sizeof one);
        m_thread.join();
    }
    if (m_listenFD >= 0) {
        ::close(m_listenFD);
        m_listenFD = -1;
        ::unlink(m_socketPath.c_str());
    }
}

void PrimaryInstance::acceptLoop()
{
    for (;;) {
        pollfd ready[2] { { m_listenFD, POLLIN, 0 }, { m_wakeFD, POLLIN, 0 } };
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents)
            return;
        if (!(ready[0].revents & POLLIN))
            continue;
        int peer = ::accept4(m_listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        // Another user's process is told nothing and hands nothing over.
        if (!samePeerUser(peer)) {
            base::logMessage(base::LogLevel::Warning, "A start of another user's was refused");
            ::close(peer);
            continue;
        }
        setPeerTimeouts(peer, std::chrono::seconds(kPeerSeconds));
        auto message = receiveAll(peer, kMessageLimit);
        auto request = message ? decodeInstanceRequest(*message) : std::nullopt;
        if (request) {
            if (m_handler)
                m_handler(*request);
            sendAll(peer, kTaken);
        }
        ::close(peer);
    }
}

} // namespace platform::system
