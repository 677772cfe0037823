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

bool MessageSplitter::append(std::string_view bytes, std::vector<std::string>& messages)
{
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
    return m_buffer.size() <= m_max;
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

void DevToolsConnection::start(EventHandler onEvent, ClosedHandler onClosed)
{
    auto state = m_state;
    state->onEvent = std::move(onEvent);
    state->onClosed = std::move(onClosed);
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
        bool withinLimit = splitter.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)), messages);
        for (auto& message : messages) {
            if (hasEnded())
                return;
            dispatch(message);
        }
        if (!withinLimit) {
            end(Error(kBrowserErrorDomain, BrowserProtocolError, { { "reason", std::string("message too large") } }), true);
            return;
        }
    }
}

void DevToolsConnection::State::dispatch(const std::string& text)
{
    auto parsed = parseJSON(text, options.maxMessageBytes, 1000);
    if (!parsed || !parsed->isObject()) {
        base::logMessage(base::LogLevel::Warning, "browser: a message from the browser is not JSON; dropped");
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
