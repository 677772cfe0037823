#pragma once

#include <platform/base/expected.h>
#include <platform/dispatch/clock.h>

#include <json/value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::browser {

// A message past the size limit, read past: only its first and last bytes are kept, which
// is where the browser writes what names it (an "id" or "method" first, "sessionId" last).
struct OversizedMessage {
    std::string head;
    std::string tail;
    std::size_t size = 0;
};

// Splits a byte stream into the NUL-ended messages of the DevTools pipe.
class MessageSplitter final {
public:
    static constexpr std::size_t kKeptEnds = 64 * 1024;

    explicit MessageSplitter(std::size_t maxMessageBytes) : m_max(maxMessageBytes) { }
    // Appends bytes and returns the messages they completed. A message that grows past the
    // limit is not held: it is read past to its end and comes back in `oversized` (when
    // given); the result is false while one is being read past or when one ended.
    bool append(std::string_view bytes, std::vector<std::string>& messages, std::vector<OversizedMessage>* oversized = nullptr);
    std::size_t buffered() const { return m_buffer.size(); }

private:
    void keepTail(std::string_view bytes);

    std::size_t m_max;
    std::string m_buffer;
    std::size_t m_scanned = 0;
    bool m_skipping = false;
    OversizedMessage m_skipped;
};

// A request body that was taken out of its message while the message was read: the large
// post data of a paused request goes, decoded, straight into a file of its own, and the
// message keeps an empty string in its place. The file is the caller's to remove.
struct DivertedBody {
    std::string field; // "postData" (the text form) or "postDataEntries" (the bytes)
    std::string file;
    std::uint64_t size = 0;
    bool tooLarge = false; // past the limit: nothing of it was kept, the file is gone
};

// Takes the large bodies of paused requests out of the DevTools byte stream as it arrives,
// so that an upload costs disk, not memory, and never makes its message too large to read.
// The stream is followed as JSON only as far as needed to find the post data of
// "Fetch.requestPaused" (params.request.postData and params.request.postDataEntries[].bytes).
class BodyDiverter final {
public:
    struct Options {
        std::string folder;
        std::uint64_t maxBodyBytes = std::uint64_t(192) << 20;
        // A string value of the post data up to this many bytes stays in its message.
        std::size_t keptBytes = std::size_t(1) << 20;
    };

    explicit BodyDiverter(Options options);
    ~BodyDiverter();
    BodyDiverter(const BodyDiverter&) = delete;
    BodyDiverter& operator=(const BodyDiverter&) = delete;

    // Appends to `kept` what of `bytes` stays in the messages.
    void append(std::string_view bytes, std::string& kept);
    // The bodies of the next message that the kept stream ended, in stream order.
    std::vector<DivertedBody> takeNext();
    // Bytes held back while deciding whether a value is large.
    std::size_t pending() const { return m_pending.size(); }

private:
    struct Frame {
        bool object;
        bool expectKey;
        std::string key;
    };
    enum class Role { None, Key, Method, Value, Candidate, Diverted };

    void openString(std::string& kept);
    void closeString(std::string& kept);
    void spill();
    void decode(char c);
    void write(const char* data, std::size_t size);
    void writeCodePoint(std::uint32_t code);
    void flush();
    void finishBody();
    void dropFile();
    void endMessage();

    Options m_options;
    std::vector<Frame> m_frames;
    bool m_inString = false;
    bool m_escape = false;
    Role m_role = Role::None;
    std::string m_collected; // a key or the method, as it arrives
    std::string m_method;
    int m_kind = 0;          // 1: the text form, 2: base64 bytes
    std::string m_pending;   // a candidate value's raw bytes so far
    // The body being written.
    int m_fd = -1;
    std::string m_buffer;
    int m_body = -1; // its index in m_current
    std::string m_unicode; // the hex digits of a \u escape so far
    bool m_inEscape = false;
    std::uint32_t m_highSurrogate = 0;
    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
    std::vector<std::string> m_keptEntries; // raw entries left in the message so far
    std::vector<DivertedBody> m_current;
    std::deque<std::vector<DivertedBody>> m_ended;
};

// What names a message that cannot be read whole: the reply's id, or the event's method
// with the paused request or other id and the session it came from.
struct MessageIdentity {
    std::optional<std::int64_t> id;
    std::string method;
    std::string requestId;
    std::string sessionId;
};
MessageIdentity identifyMessage(std::string_view head, std::string_view tail);

// One DevTools protocol connection over a socket: commands with replies and time-outs,
// events, and the end of the connection. A reader and a writer thread of its own do the
// I/O, so a large message never blocks the caller.
class DevToolsConnection final {
public:
    using Reply = std::function<void(Expected<Json::Value>)>;
    // A paused request whose body was taken out carries it in params.request as "kevraBodyFile"
    // (the path, the handler's to remove) with "kevraBodySize", or "kevraBodyTooLarge".
    using EventHandler = std::function<void(const std::string& method, const Json::Value& params, const std::string& sessionId)>;
    using ClosedHandler = std::function<void(const Error& error)>;
    // An event that could not be read (past the size limit, or not JSON), by what names it.
    using UnreadableHandler = std::function<void(const MessageIdentity& identity, const Error& error)>;

    struct Options {
        platform::dispatch::Duration commandTimeout = platform::dispatch::seconds(15);
        std::shared_ptr<platform::dispatch::Clock> clock;
        std::size_t maxMessageBytes = std::size_t(256) << 20;
        // Readable once the peer's process has ended (a pidfd), or -1.
        int exitFd = -1;
        // Where the large bodies of paused requests are written; empty: none are taken out.
        std::string bodyFolder;
        std::uint64_t maxBodyBytes = std::uint64_t(192) << 20;
    };

    // Takes ownership of `fd`.
    static std::shared_ptr<DevToolsConnection> create(int fd, Options options);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // Handlers run on the reader thread; `onClosed` runs once if the peer goes away or
    // breaks the protocol, never after close().
    // A reply that cannot be read fails its command; an event that cannot be read goes to
    // `onUnreadable`. Either way the connection stays up.
    void start(EventHandler onEvent, ClosedHandler onClosed, UnreadableHandler onUnreadable = {});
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
