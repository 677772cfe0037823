#pragma once

#include <platform/base/expected.h>
#include <platform/dispatch/clock.h>

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::browser {

// Splits a byte stream into the NUL-ended messages of the DevTools pipe.
class MessageSplitter final {
public:
    explicit MessageSplitter(std::size_t maxMessageBytes) : m_max(maxMessageBytes) { }
    // Appends bytes and returns the messages they completed; false when a message grew past the limit.
    bool append(std::string_view bytes, std::vector<std::string>& messages);
    std::size_t buffered() const { return m_buffer.size(); }

private:
    std::size_t m_max;
    std::string m_buffer;
    std::size_t m_scanned = 0;
};

// One DevTools protocol connection over a socket: commands with replies and time-outs,
// events, and the end of the connection. A reader and a writer thread of its own do the
// I/O, so a large message never blocks the caller.
class DevToolsConnection final {
public:
    using Reply = std::function<void(Expected<Json::Value>)>;
    using EventHandler = std::function<void(const std::string& method, const Json::Value& params, const std::string& sessionId)>;
    using ClosedHandler = std::function<void(const Error& error)>;

    struct Options {
        platform::dispatch::Duration commandTimeout = platform::dispatch::seconds(15);
        std::shared_ptr<platform::dispatch::Clock> clock;
        std::size_t maxMessageBytes = std::size_t(256) << 20;
        // Readable once the peer's process has ended (a pidfd), or -1.
        int exitFd = -1;
    };

    // Takes ownership of `fd`.
    static std::shared_ptr<DevToolsConnection> create(int fd, Options options);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // Handlers run on the reader thread; `onClosed` runs once if the peer goes away or
    // breaks the protocol, never after close().
    void start(EventHandler onEvent, ClosedHandler onClosed);
    // The reply runs on the reader thread, or on the clock's thread after the time-out;
    // at once with BrowserUnavailable when the connection has ended.
    void send(const std::string& method, Json::Value params = Json::Value(Json::objectValue),
        const std::string& sessionId = {}, Reply reply = {});
    // Ends the connection; pending commands fail with BrowserUnavailable.
    void close();
    bool isOpen() const;

private:
    DevToolsConnection() = default;
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform::browser
