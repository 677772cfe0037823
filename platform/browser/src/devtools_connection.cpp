#include "devtools_connection.h"

#include "json_values.h"

#include <platform/base/log_sink.h>
#include <platform/browser/browser_error.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform::browser {

using namespace platform::dispatch;

void MessageSplitter::keepTail(std::string_view bytes)
{
    auto& tail = m_skipped.tail;
    if (bytes.size() >= kKeptEnds) {
        tail.assign(bytes.substr(bytes.size() - kKeptEnds));
        return;
    }
    tail.append(bytes);
    if (tail.size() > kKeptEnds)
        tail.erase(0, tail.size() - kKeptEnds);
}

bool MessageSplitter::append(std::string_view bytes, std::vector<std::string>& messages, std::vector<OversizedMessage>* oversized)
{
    bool withinLimit = true;
    if (m_skipping) {
        withinLimit = false;
        auto end = bytes.find('\0');
        keepTail(bytes.substr(0, end));
        m_skipped.size += std::min(end, bytes.size());
        if (end == std::string_view::npos)
            return false;
        if (oversized)
            oversized->push_back(std::move(m_skipped));
        m_skipped = {};
        m_skipping = false;
        bytes.remove_prefix(end + 1);
    }
    m_buffer.append(bytes);
    std::size_t start = 0;
    for (;;) {
        auto end = m_buffer.find('\0', std::max(start, m_scanned));
        if (end == std::string::npos)
            break;
        messages.emplace_back(m_buffer, start, end - start);
        start = end + 1;
        m_scanned = start;
    }
    if (start > 0) {
        m_buffer.erase(0, start);
        m_scanned = 0;
    }
    m_scanned = m_buffer.size();
    if (m_buffer.size() <= m_max)
        return withinLimit;
    // Past the limit and not ended: keep its ends, let go of the rest.
    m_skipping = true;
    m_skipped.head = m_buffer.substr(0, kKeptEnds);
    m_skipped.tail.clear();
    keepTail(m_buffer);
    m_skipped.size = m_buffer.size();
    std::string().swap(m_buffer);
    m_scanned = 0;
    return false;
}

namespace {

// The plain string value of `"key":"` at `at`, up to its closing quote; empty when it holds
// escapes (no name of a request or session does).
std::string stringAfter(std::string_view text, std::size_t at)
{
    auto close = text.find('"', at);
    if (close == std::string_view::npos)
        return {};
    auto value = text.substr(at, close - at);
    return value.find('\\') == std::string_view::npos ? std::string(value) : std::string();
}

} // namespace

MessageIdentity identifyMessage(std::string_view head, std::string_view tail)
{
    MessageIdentity identity;
    // The browser writes a reply as {"id":N,... and an event as {"method":"…","params":{…
    // with the paused request's id first; structural quotes cannot occur inside strings.
    constexpr std::string_view idKey = "{\"id\":";
    constexpr std::string_view methodKey = "{\"method\":\"";
    constexpr std::string_view requestKey = "\"requestId\":\"";
    constexpr std::string_view sessionKey = "\"sessionId\":\"";
    if (head.starts_with(idKey)) {
        std::int64_t id = 0;
        std::size_t at = idKey.size();
        bool digits = false;
        for (; at < head.size() && head[at] >= '0' && head[at] <= '9' && id < (std::int64_t(1) << 53); ++at) {
            id = id * 10 + (head[at] - '0');
            digits = true;
        }
        if (digits)
            identity.id = id;
    } else if (head.starts_with(methodKey)) {
        identity.method = stringAfter(head, methodKey.size());
        if (auto at = head.find(requestKey); at != std::string_view::npos)
            identity.requestId = stringAfter(head, at + requestKey.size());
    }
    if (auto at = tail.rfind(sessionKey); at != std::string_view::npos)
        identity.sessionId = stringAfter(tail, at + sessionKey.size());
    return identity;
}

namespace {
Error unavailable(const std::string& reason)
{
    return Error(kBrowserErrorDomain, BrowserUnavailable, { { "reason", reason } });
}
} // namespace

struct DevToolsConnection::State : std::enable_shared_from_this<DevToolsConnection::State> {
    struct Pending {
        Reply reply;
        std::string method;
    };

    int fd = -1;
    int stopFd = -1;
    Options options;
    EventHandler onEvent;
    ClosedHandler onClosed;
    UnreadableHandler onUnreadable;

    mutable std::mutex lock;
    std::condition_variable writable;
    std::deque<std::string> outbox;
    std::map<std::int64_t, Pending> pending;
    std::int64_t nextId = 1;
    bool ended = false;
    bool closedByUs = false;
    std::thread reader;
    std::thread writer;

    void readLoop();
    void writeLoop();
    void dispatch(const std::string& text);
    // Answers a message that cannot be read: its command fails, or its event is reported.
    void dispatchUnreadable(const MessageIdentity& identity, const Error& error);
    // Ends the connection once: fails every pending command and tells the owner unless it asked.
    void end(const Error& error, bool tellOwner);
};

std::shared_ptr<DevToolsConnection> DevToolsConnection::create(int fd, Options options)
{
    std::shared_ptr<DevToolsConnection> connection(new DevToolsConnection());
    connection->m_state = std::make_shared<State>();
    auto& state = *connection->m_state;
    state.fd = fd;
    state.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!options.clock)
        options.clock = Clock::current();
    state.options = std::move(options);
    return connection;
}

DevToolsConnection::~DevToolsConnection()
{
    close();
}

void DevToolsConnection::start(EventHandler onEvent, ClosedHandler onClosed, UnreadableHandler onUnreadable)
{
    auto state = m_state;
    state->onEvent = std::move(onEvent);
    state->onClosed = std::move(onClosed);
    state->onUnreadable = std::move(onUnreadable);
    state->reader = std::thread([state] { state->readLoop(); });
    state->writer = std::thread([state] { state->writeLoop(); });
}

bool DevToolsConnection::isOpen() const
{
    std::lock_guard guard(m_state->lock);
    return !m_state->ended;
}

void DevToolsConnection::send(const std::string& method, Json::Value params, const std::string& sessionId, Reply reply)
{
    auto state = m_state;
    Json::Value message(Json::objectValue);
    std::int64_t id;
    {
        std::unique_lock guard(state->lock);
        if (state->ended) {
            guard.unlock();
            if (reply)
                reply(unavailable("the connection to the browser has ended"));
            return;
        }
        id = state->nextId++;
        if (reply) {
            auto& entry = state->pending[id];
            entry.reply = std::move(reply);
            entry.method = method;
        }
    }
    message["id"] = Json::Int64(id);
    message["method"] = method;
    message["params"] = std::move(params);
    if (!sessionId.empty())
        message["sessionId"] = sessionId;
    auto text = writeJSON(message);
    text.push_back('\0');

    std::weak_ptr<State> weak = state;
    bool expects;
    {
        std::lock_guard guard(state->lock);
        expects = state->pending.count(id) > 0;
    }
    if (expects)
        state->options.clock->scheduleAfter(state->options.commandTimeout, [weak, id] {
            auto state = weak.lock();
            if (!state)
                return;
            Reply reply;
            std::string method;
            {
                std::lock_guard guard(state->lock);
                auto it = state->pending.find(id);
                if (it == state->pending.end())
                    return;
                reply = std::move(it->second.reply);
                method = it->second.method;
                state->pending.erase(it);
            }
            reply(Error(kBrowserErrorDomain, BrowserTimedOut, { { "method", method } }));
        });
    {
        std::lock_guard guard(state->lock);
        if (!state->ended)
            state->outbox.push_back(std::move(text));
    }
    state->writable.notify_one();
}

void DevToolsConnection::close()
{
    auto state = m_state;
    if (!state)
        return;
    {
        std::lock_guard guard(state->lock);
        state->closedByUs = true;
    }
    state->end(unavailable("the connection to the browser was closed"), false);
    auto self = std::this_thread::get_id();
    for (auto* thread : { &state->reader, &state->writer }) {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == self)
            thread->detach();
        else
            thread->join();
    }
    std::lock_guard guard(state->lock);
    if (state->fd >= 0) {
        ::close(state->fd);
        state->fd = -1;
    }
    if (state->stopFd >= 0) {
        ::close(state->stopFd);
        state->stopFd = -1;
    }
}

void DevToolsConnection::State::end(const Error& error, bool tellOwner)
{
    std::map<std::int64_t, Pending> failed;
    {
        std::lock_guard guard(lock);
        if (ended)
            return;
        ended = true;
        failed.swap(pending);
        outbox.clear();
        tellOwner = tellOwner && !closedByUs;
    }
    std::uint64_t one = 1;
    if (stopFd >= 0 && ::write(stopFd, &one, sizeof one) < 0) {
        // The threads also notice the end on their next wake-up.
    }
    writable.notify_all();
    for (auto& [id, entry] : failed) {
        if (entry.reply)
            entry.reply(error);
    }
    if (tellOwner && onClosed)
        onClosed(error);
}

void DevToolsConnection::State::readLoop()
{
    MessageSplitter splitter(options.maxMessageBytes);
    std::vector<char> chunk(1 << 18);
    bool processEnded = false;
    auto hasEnded = [this] {
        std::lock_guard guard(lock);
        return ended;
    };
    for (;;) {
        if (hasEnded())
            return;
        pollfd fds[3] = { { fd, POLLIN, 0 }, { stopFd, POLLIN, 0 }, { options.exitFd, POLLIN, 0 } };
        int count = options.exitFd >= 0 && !processEnded ? 3 : 2;
        // Once the process has ended, only what it already wrote is read.
        int ready = ::poll(fds, count, processEnded ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            end(unavailable(std::string("poll failed: ") + std::strerror(errno)), true);
            return;
        }
        if (fds[1].revents)
            return;
        if (count == 3 && fds[2].revents) {
            processEnded = true;
            continue;
        }
        if (ready == 0 && processEnded) {
            end(unavailable("the browser process ended"), true);
            return;
        }
        if (!fds[0].revents)
            continue;
        auto got = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            end(unavailable(std::string("reading from the browser failed: ") + std::strerror(errno)), true);
            return;
        }
        if (got == 0) {
            end(unavailable(processEnded ? "the browser process ended" : "the browser closed its pipe"), true);
            return;
        }
        std::vector<std::string> messages;
        std::vector<OversizedMessage> oversized;
        splitter.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)), messages, &oversized);
        // A message read past ends before any that the same bytes completed.
        for (auto& message : oversized) {
            if (hasEnded())
                return;
            base::logMessage(base::LogLevel::Warning,
                "browser: a message of " + std::to_string(message.size) + " bytes from the browser is past the limit; read past");
            dispatchUnreadable(identifyMessage(message.head, message.tail),
                Error(kBrowserErrorDomain, BrowserProtocolError,
                    { { "reason", std::string("message too large") }, { "size", std::int64_t(message.size) } }));
        }
        for (auto& message : messages) {
            if (hasEnded())
                return;
            dispatch(message);
        }
    }
}

void DevToolsConnection::State::dispatch(const std::string& text)
{
    auto parsed = parseJSON(text, options.maxMessageBytes, 1000);
    if (!parsed || !parsed->isObject()) {
        base::logMessage(base::LogLevel::Warning, "browser: a message from the browser is not JSON");
        std::string_view whole(text);
        auto ends = std::min(whole.size(), MessageSplitter::kKeptEnds);
        dispatchUnreadable(identifyMessage(whole.substr(0, ends), whole.substr(whole.size() - ends)),
            Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", std::string("message is not JSON") } }));
        return;
    }
    auto& message = *parsed;
    if (message.isMember("id") && message["id"].isIntegral()) {
        Pending entry;
        {
            std::lock_guard guard(lock);
            auto it = pending.find(message["id"].asInt64());
            if (it == pending.end())
                return;
            entry = std::move(it->second);
            pending.erase(it);
        }
        // The time-out is left to fire and find nothing: cancelling the clock's earliest
        // deadline while its thread waits on it is not safe with the system clock.
        if (!entry.reply)
            return;
        if (message.isMember("error")) {
            auto& error = message["error"];
            entry.reply(Error(kBrowserErrorDomain, BrowserProtocolError,
                { { "method", entry.method }, { "message", error["message"].asString() },
                    { "code", std::int64_t(error["code"].asInt64()) } }));
        } else {
            entry.reply(message["result"]);
        }
        return;
    }
    if (onEvent && message["method"].isString())
        onEvent(message["method"].asString(), message["params"], message["sessionId"].asString());
}

void DevToolsConnection::State::dispatchUnreadable(const MessageIdentity& identity, const Error& error)
{
    if (identity.id) {
        Pending entry;
        {
            std::lock_guard guard(lock);
            auto it = pending.find(*identity.id);
            if (it == pending.end())
                return;
            entry = std::move(it->second);
            pending.erase(it);
        }
        if (entry.reply)
            entry.reply(error.withValue("method", entry.method));
        return;
    }
    if (!identity.method.empty() && onUnreadable)
        onUnreadable(identity, error);
}

void DevToolsConnection::State::writeLoop()
{
    for (;;) {
        std::string text;
        {
            std::unique_lock guard(lock);
            writable.wait(guard, [&] { return ended || !outbox.empty(); });
            if (ended)
                return;
            text = std::move(outbox.front());
            outbox.pop_front();
        }
        std::size_t offset = 0;
        while (offset < text.size()) {
            auto sent = ::send(fd, text.data() + offset, text.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                offset += static_cast<std::size_t>(sent);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd fds[2] = { { fd, POLLOUT, 0 }, { stopFd, POLLIN, 0 } };
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                    end(unavailable("poll failed"), true);
                    return;
                }
                if (fds[1].revents)
                    return;
                continue;
            }
            end(unavailable(std::string("writing to the browser failed: ") + std::strerror(errno)), true);
            return;
        }
    }
}

} // namespace platform::browser
