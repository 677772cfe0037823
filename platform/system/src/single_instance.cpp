#include <platform/system/single_instance.h>

#include <platform/base/error.h>
#include <platform/base/log_sink.h>
#include <platform/system/apple_events.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// The form whose sender keeps its connection open for a second word; the earlier one's sender
// ended its side with the message and took the first answer for done.
constexpr const char* kForm = "kevra-instance/2";
constexpr const char* kEarlierForm = "kevra-instance/1";
// The receiver's word that it would take the request, the sender's that it still waits, and
// the receiver's that it has passed the request on (the earlier form's one answer).
constexpr const char* kReady = "ready";
constexpr const char* kGo = "go";
constexpr const char* kTaken = "taken";
constexpr std::size_t kURLLimit = 8192;
// How long one peer may take to send its request or its second word.
constexpr int kPeerSeconds = 5;
// Starts heard at once; more wait in the backlog until one is done.
constexpr std::size_t kPeerLimit = 16;
// A start takes silence after its word that it waits for a take once its deadline passes: a
// refusal leaves this long before then, so that it arrives in time.
constexpr std::chrono::milliseconds kRefusalLead { 1000 };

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

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// `refused`: a program that listens declined the request (its loop is ending, or did not get to
// it in time); unlike one not listening at all, it is not taken for a quit.
enum class HandOver { taken, notListening, refused, noAnswer };

// The peer's next word of `size` bytes, or what it sent before it ended the connection; none
// when it said nothing more by `deadline`.
std::optional<std::string> awaitWord(int fd, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    std::string word;
    while (word.size() < size) {
        pollfd ready { fd, POLLIN, 0 };
        const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - word.size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        word.append(buffer, static_cast<std::size_t>(n));
    }
    return word;
}

// The request handed over on one connection: it counts as taken only once the receiver has
// offered to take it and been told this start still waits. A start that gives up closes its
// connection, which tells the receiver to drop the request.
HandOver handOver(const std::filesystem::path& socketPath, const std::string& message, std::chrono::steady_clock::time_point deadline)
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
    const int sendLimit = std::max(millisecondsUntil(deadline), 1);
    timeval value { sendLimit / 1000, (sendLimit % 1000) * 1000 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
    if (!sendAll(fd, message)) {
        const bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
        ::close(fd);
        // A program that closed the connection before the whole request was in is quitting:
        // its lock is waited for.
        return timedOut ? HandOver::noAnswer : HandOver::notListening;
    }
    const auto offer = awaitWord(fd, std::strlen(kReady), deadline);
    if (!offer) {
        ::close(fd);
        return HandOver::noAnswer;
    }
    if (*offer != kReady || !sendAll(fd, kGo)) {
        ::close(fd);
        return HandOver::refused;
    }
    // The program has the request from here on, whenever it reads the word: past the deadline
    // it is still taken. A program that ends the connection without passing it on declined it
    // (its loop is ending, or did not take it in time), and its lock is waited for.
    const auto done = awaitWord(fd, std::strlen(kTaken), deadline);
    ::close(fd);
    return !done || *done == kTaken ? HandOver::taken : HandOver::refused;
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
    if (request.deadline)
        add('D', std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline->time_since_epoch()).count()));
    add('E', "");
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
    if (records.empty() || (records.front() != kForm && records.front() != kEarlierForm))
        return std::nullopt;
    // The message ends with its end record, and nothing comes after it.
    const bool earlier = records.front() == kEarlierForm;
    if (!earlier && (records.size() < 2 || records.back() != "E"))
        return std::nullopt;
    InstanceRequest request;
    request.reopen = false;
    for (std::size_t i = 1; i < records.size() - (earlier ? 0 : 1); ++i) {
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
        case 'D': {
            // A deadline that cannot be read is one that has passed: nothing tells that the
            // sender still waits.
            long long milliseconds = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
            if (error != std::errc() || end != text.data() + text.size())
                milliseconds = 0;
            request.deadline = std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
            break;
        }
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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The receiver's clock is not this one's; the system clock is both processes'.
    InstanceRequest sent = request;
    sent.deadline = std::chrono::system_clock::now() + limit;
    const std::string message = encodeInstanceRequest(sent);
    // Whether the program was found not listening: quitting (or just starting) all the wait.
    bool takesNoRequests = false;
    for (;;) {
        if (::flock(lockFD, LOCK_EX | LOCK_NB) == 0)
            return InstanceClaimer::becomePrimary(lockFD, lockPath, socketPath);
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int code = errno;
            ::close(lockFD);
            return systemError("flock " + lockPath.string(), code);
        }
        // Told before it is sent: the running program would only close the connection on it.
        if (message.size() > kInstanceRequestLimit) {
            ::close(lockFD);
            return instanceError(kInstanceErrorTooLong,
                "the request is too long to hand over (" + std::to_string(message.size()) + " bytes, at most " + std::to_string(kInstanceRequestLimit) + ")");
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        switch (handOver(socketPath, message, deadline)) {
        case HandOver::taken:
            ::close(lockFD);
            return std::unique_ptr<PrimaryInstance>();
        case HandOver::noAnswer:
            ::close(lockFD);
            return instanceError(kInstanceErrorNoAnswer, "the running program did not take the request");
        case HandOver::notListening:
            // Starting (its socket not yet there) or quitting (its socket gone, its lock
            // still held): asked again in a moment.
            takesNoRequests = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
        case HandOver::refused:
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
        }
    }
    ::close(lockFD);
    if (!takesNoRequests)
        return instanceError(kInstanceErrorNoAnswer, "the running program did not take the request in time");
    return instanceError(kInstanceErrorQuitting,
        "the running program takes no requests and had not ended within " + std::to_string(limit.count()) + " ms");
}

// The requests on their way to the loop.
struct PrimaryInstance::Loop {
    enum class State { waiting, taken, refused };
    struct Pending {
        State state = State::waiting;
    };
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
};

PrimaryInstance::~PrimaryInstance()
{
    stopServing();
    if (m_wakeFD >= 0)
        ::close(m_wakeFD);
    if (m_lockFD >= 0)
        ::close(m_lockFD);
}

void PrimaryInstance::serve(Post post, Opener open, Taking taking)
{
    if (m_thread.joinable() || m_listenFD < 0)
        return;
    m_post = std::move(post);
    m_open = std::move(open);
    m_taking = std::move(taking);
    m_loop = std::make_shared<Loop>();
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "instance");
        acceptLoop();
    });
}

void PrimaryInstance::stopServing()
{
    if (m_loop) {
        // A request on its way to a loop that has ended would never be opened.
        std::lock_guard guard(m_loop->lock);
        m_loop->stopped = true;
        m_loop->changed.notify_all();
    }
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

namespace {

// One later start being heard: what it has sent so far, and whether it was offered the take.
struct Peer {
    int fd = -1;
    std::string received;
    std::optional<InstanceRequest> request;
    std::chrono::steady_clock::time_point idleUntil;
    // Until when the sender waits for the take, on the system clock; none for the earlier form.
    std::optional<std::chrono::system_clock::time_point> deadline;
};

// Passes a request on, with its sender's deadline; answers whether it was taken.
using PassOn = std::function<bool(const InstanceRequest&, std::optional<std::chrono::system_clock::time_point>)>;

// Reads what the peer has sent without waiting; false when the peer has ended its side or
// sent more than a request may hold.
bool readAvailable(Peer& peer, std::size_t limit)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return false;
        if (peer.received.size() + static_cast<std::size_t>(n) > limit)
            return false;
        peer.received.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ends(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool hungUp(int fd)
{
    pollfd state { fd, POLLIN, 0 };
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR));
}

// Answers whether the peer is still to be heard; its request is passed on once its sender,
// offered the take, says it still waits.
bool hear(Peer& peer, const PassOn& passOn)
{
    const bool open = readAvailable(peer, peer.request ? 16 : kInstanceRequestLimit);
    if (peer.request) {
        // Offered the take: it is the sender's word that it still waits that passes it on, and
        // the loop's take that makes it taken. A refusal ends the connection without a word.
        if (peer.received.starts_with(kGo)) {
            if (passOn(*peer.request, peer.deadline))
                sendAll(peer.fd, kTaken);
            return false;
        }
        return open && peer.received.size() < std::strlen(kGo);
    }
    const std::string earlierForm = std::string(kEarlierForm) + '\0';
    if (peer.received.starts_with(earlierForm)) {
        // A start of the earlier form ends its side with the request and waits for one answer.
        if (open)
            return true;
        auto request = decodeInstanceRequest(peer.received);
        if (request && !hungUp(peer.fd) && passOn(*request, std::nullopt))
            sendAll(peer.fd, kTaken);
        return false;
    }
    if (!ends(peer.received, std::string("\0E\0", 3)))
        return open;
    auto request = decodeInstanceRequest(peer.received);
    if (!request)
        return false;
    // A start that has given up has already said its request was not taken: the request is
    // dropped, however long it waited in the backlog.
    if (!open || hungUp(peer.fd) || !request->deadline || std::chrono::system_clock::now() >= *request->deadline) {
        base::logMessage(base::LogLevel::Warning, "A later start's request came after the start had given up; it is dropped unopened");
        return false;
    }
    // Too close to its deadline for the loop's take, or a refusal, to reach it in time: the start
    // is about to give up, and it is left to say so.
    if (std::chrono::system_clock::now() >= *request->deadline - kRefusalLead)
        return false;
    if (!sendAll(peer.fd, kReady))
        return false;
    // The deadline is the hand-over's own; what was asked goes on without it.
    peer.deadline = request->deadline;
    request->deadline.reset();
    peer.request = std::move(request);
    peer.received.clear();
    peer.idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kPeerSeconds);
    return true;
}

} // namespace

bool PrimaryInstance::passOn(const InstanceRequest& request, std::optional<std::chrono::system_clock::time_point> senderDeadline)
{
    using State = Loop::State;
    const auto loop = m_loop;
    {
        std::lock_guard guard(loop->lock);
        if (loop->stopped)
            return false;
    }
    if (!m_post) {
        if (m_open)
            m_open(request);
        return true;
    }
    auto pending = std::make_shared<Loop::Pending>();
    m_post([loop, pending, request, open = m_open, taking = m_taking] {
        {
            std::lock_guard guard(loop->lock);
            if (pending->state != State::waiting)
                return; // refused meanwhile: its start has been told
            pending->state = loop->stopped || (taking && !taking()) ? State::refused : State::taken;
            loop->changed.notify_all();
            if (pending->state != State::taken)
                return;
        }
        if (open)
            open(request);
    });
    // The loop's take is waited for until a moment before the sender stops waiting, so that a
    // refusal still reaches it in time; a start of the earlier form is given a peer's time.
    const auto systemNow = std::chrono::system_clock::now();
    const auto answerBy = senderDeadline
        ? std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*senderDeadline - kRefusalLead - systemNow)
        : std::chrono::steady_clock::now() + std::chrono::seconds(kPeerSeconds);
    std::unique_lock guard(loop->lock);
    loop->changed.wait_until(guard, answerBy, [&] { return pending->state != State::waiting || loop->stopped; });
    if (pending->state != State::waiting)
        return pending->state == State::taken;
    // This program was held (stopped) until its sender had taken the silence for a take: the
    // request stays on its way to the loop, as the sender said.
    if (!loop->stopped && senderDeadline && std::chrono::system_clock::now() >= *senderDeadline - kRefusalLead / 2)
        return true;
    pending->state = State::refused;
    return false;
}

void PrimaryInstance::acceptLoop()
{
    const PassOn passOn = [this](const InstanceRequest& request, std::optional<std::chrono::system_clock::time_point> deadline) {
        return this->passOn(request, deadline);
    };
    std::vector<Peer> peers;
    auto closeAll = [&peers] {
        for (auto& peer : peers)
            ::close(peer.fd);
    };
    for (;;) {
        std::vector<pollfd> ready { { m_wakeFD, POLLIN, 0 } };
        // A full table leaves later starts in the backlog until a peer is done.
        ready.push_back({ peers.size() < kPeerLimit ? m_listenFD : -1, POLLIN, 0 });
        auto wake = std::chrono::steady_clock::time_point::max();
        for (const auto& peer : peers) {
            ready.push_back({ peer.fd, POLLIN, 0 });
            wake = std::min(wake, peer.idleUntil);
        }
        const int waited = ::poll(ready.data(), ready.size(), peers.empty() ? -1 : millisecondsUntil(wake));
        if (waited < 0) {
            if (errno == EINTR)
                continue;
            closeAll();
            return;
        }
        if (ready[0].revents) {
            closeAll();
            return;
        }
        std::vector<Peer> kept;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            auto& peer = peers[i];
            const bool heard = ready[i + 2].revents ? hear(peer, passOn) : now < peer.idleUntil;
            if (heard)
                kept.push_back(std::move(peer));
            else
                ::close(peer.fd);
        }
        peers = std::move(kept);
        if (!(ready[1].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Another user's process is told nothing and hands nothing over.
        if (!samePeerUser(fd)) {
            base::logMessage(base::LogLevel::Warning, "A start of another user's was refused");
            ::close(fd);
            continue;
        }
        Peer peer { fd, {}, std::nullopt, std::chrono::steady_clock::now() + std::chrono::seconds(kPeerSeconds), std::nullopt };
        // Heard at once: what waited in the backlog is settled in the order the starts came.
        if (hear(peer, passOn))
            peers.push_back(std::move(peer));
        else
            ::close(fd);
    }
}

} // namespace platform::system
