/*
 * Runs the browser's DevTools pipe, where each message is JSON text ended by a NUL byte. A reader
 * thread passes received bytes first through BodyDiverter, which moves large request bodies into
 * files, then through MessageSplitter, which cuts the stream into messages, and then to dispatch.
 * dispatch settles the pending command with the same id or calls the event handler, while a writer
 * thread drains the outbox that send fills. Both threads share one State, whose lock guards the
 * pending commands, the outbox and the ended flag. Call start once after create; close, also run
 * by the destructor, ends the connection and joins the threads.
 */
#include "devtools_connection.h"

#include "json_values.h"

#include <platform/base/log_sink.h>
#include <platform/browser/browser_error.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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
#include <pthread.h>

namespace platform::browser {

using namespace platform::dispatch;

// Keeps just the last kKeptEnds bytes of the message being read past, however many calls deliver
// it. A piece at least that long replaces the tail outright; a shorter one is appended and the
// excess cut from the front. With kKeptEnds at 4, tail "abcd" followed by "ef" becomes "cdef".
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

// Adds received bytes and moves out each message whose NUL has arrived; an unfinished rest waits
// in m_buffer for the next call. Once that rest grows past m_max the splitter drops it and reads
// on to the message's NUL, reporting only size and both ends. Returns false when the call touched
// such a message. The limit is tested on the unfinished rest alone, so a message completed by this
// call is delivered whole.
bool MessageSplitter::append(std::string_view bytes, std::vector<std::string>& messages, std::vector<OversizedMessage>* oversized)
{
    bool withinLimit = true;
    if (m_skipping) {
        withinLimit = false;
        auto end = bytes.find('\0');
        keepTail(bytes.substr(0, end));
        // Without a NUL, end is npos, so the minimum counts the whole piece; with one, the NUL
        // itself is not counted.
        m_skipped.size += std::min(end, bytes.size());
        if (end == std::string_view::npos)
            return false;
        if (oversized)
            oversized->push_back(std::move(m_skipped));
        m_skipped = {};
        m_skipping = false;
        // m_buffer was emptied when skipping began, so what follows the NUL starts a fresh
        // message.
        bytes.remove_prefix(end + 1);
    }
    m_buffer.append(bytes);
    std::size_t start = 0;
    for (;;) {
        // The search resumes at m_scanned, so a long message arriving in many pieces is not
        // searched again from its beginning each time.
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
    // Head and tail both come from the same buffer and overlap when it is shorter than twice
    // kKeptEnds. The tail keeps moving as more bytes are skipped; the head is final here.
    m_skipped.head = m_buffer.substr(0, kKeptEnds);
    m_skipped.tail.clear();
    keepTail(m_buffer);
    m_skipped.size = m_buffer.size();
    // Swapping with an empty string gives the memory back, whereas clear() would usually keep the
    // capacity of the large buffer.
    std::string().swap(m_buffer);
    m_scanned = 0;
    return false;
}

BodyDiverter::BodyDiverter(Options options) : m_options(std::move(options)) { }

// Deletes the files nobody took: those of the message in progress and those of ended messages not
// yet fetched with takeNext.
BodyDiverter::~BodyDiverter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    auto remove = [](const std::vector<DivertedBody>& bodies) {
        for (auto& body : bodies)
            if (!body.file.empty())
                ::unlink(body.file.c_str());
    };
    remove(m_current);
    for (auto& bodies : m_ended)
        remove(bodies);
}

// Hands over the bodies of the oldest ended message, and with them the duty to delete their files.
// Call it once per ended message, in order, or the lists shift against the messages; a message
// without bodies has an empty list.
std::vector<DivertedBody> BodyDiverter::takeNext()
{
    if (m_ended.empty())
        return {};
    auto bodies = std::move(m_ended.front());
    m_ended.pop_front();
    return bodies;
}

// Walks the JSON byte by byte, with all state in members so that a message may be split anywhere
// between calls. Everything is copied to `kept` except the contents of a diverted string, whose
// quotes stay, so the message remains valid JSON with "" in that place.
void BodyDiverter::append(std::string_view bytes, std::string& kept)
{
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        char c = bytes[at];
        if (m_inString) {
            // A quote ends the string only when no backslash is open. In \\" the second backslash
            // closes the escape the first one opened, so the quote after it does end the string.
            bool ends = !m_escape && c == '"';
            m_escape = !m_escape && c == '\\';
            if (ends) {
                closeString(kept);
                continue;
            }
            switch (m_role) {
            case Role::Diverted:
                decode(c);
                break;
            case Role::Candidate:
                // The text is held back, still escaped, until its size decides: up to keptBytes it
                // returns to the message in closeString, and one character more sends it to a
                // file.
                m_pending.push_back(c);
                if (m_pending.size() > m_options.keptBytes)
                    spill();
                break;
            case Role::Key:
            case Role::Method:
                // Names are cut at 64 characters, which bounds memory; the names compared with
                // here are all shorter, so a cut name cannot match one of them.
                if (m_collected.size() < 64)
                    m_collected.push_back(c);
                kept.push_back(c);
                break;
            default:
                kept.push_back(c);
                break;
            }
            // A run of plain characters of a body being written goes in one step.
            if (m_role == Role::Diverted && !m_escape && !m_inEscape && !m_highSurrogate && m_kind == 1) {
                std::size_t end = at + 1;
                while (end < bytes.size() && bytes[end] != '"' && bytes[end] != '\\')
                    ++end;
                if (end > at + 1) {
                    write(bytes.data() + at + 1, end - at - 1);
                    // The loop's own increment then lands on the quote or backslash at `end`, or
                    // on the end of the bytes.
                    at = end - 1;
                }
            }
            continue;
        }
        kept.push_back(c);
        switch (c) {
        case '"':
            openString(kept);
            break;
        case '{':
            // An object starts by expecting a key; a colon switches to the value and a comma back
            // to a key. Arrays do not expect keys, so their strings are values.
            m_frames.push_back({ true, true, {} });
            break;
        case '[':
            m_frames.push_back({ false, false, {} });
            break;
        case '}':
        case ']':
            if (!m_frames.empty())
                m_frames.pop_back();
            break;
        case ':':
            if (!m_frames.empty())
                m_frames.back().expectKey = false;
            break;
        case ',':
            if (!m_frames.empty() && m_frames.back().object)
                m_frames.back().expectKey = true;
            break;
        case '\0':
            endMessage();
            break;
        default:
            break;
        }
    }
}

// Decides from the position in the JSON what the opening string is, and so where its characters
// go. The method must already have been read when the body comes; if "params" preceded "method",
// the body would stay in the message.
void BodyDiverter::openString(std::string&)
{
    m_inString = true;
    m_escape = false;
    m_collected.clear();
    if (!m_frames.empty() && m_frames.back().object && m_frames.back().expectKey) {
        m_role = Role::Key;
        return;
    }
    auto keyAt = [&](std::size_t depth, const char* key) { return m_frames[depth].object && m_frames[depth].key == key; };
    if (m_frames.size() == 1 && keyAt(0, "method")) {
        m_role = Role::Method;
        return;
    }
    m_kind = 0;
    // Depth 3 is params, request, postData: the body as JSON text (kind 1). Depth 5 is params,
    // request, postDataEntries, an array, and an entry's "bytes": base64 (kind 2).
    if (!m_options.folder.empty() && m_method == "Fetch.requestPaused" && m_frames.size() >= 3 && keyAt(0, "params") && keyAt(1, "request")) {
        if (m_frames.size() == 3 && keyAt(2, "postData"))
            m_kind = 1;
        else if (m_frames.size() == 5 && keyAt(2, "postDataEntries") && !m_frames[3].object && keyAt(4, "bytes"))
            m_kind = 2;
    }
    m_role = m_kind ? Role::Candidate : Role::Value;
    // Once the entries go to a file, every later entry of the request follows them there.
    if (m_kind == 2) {
        for (auto& body : m_current)
            if (body.field == "postDataEntries")
                spill();
    }
}

// Settles the string by its role. A small base64 entry is both returned to the message and
// remembered in m_keptEntries, because a later, larger entry may move the whole body to a file and
// the file must then begin with it.
void BodyDiverter::closeString(std::string& kept)
{
    switch (m_role) {
    case Role::Key:
        m_frames.back().key = m_collected;
        break;
    case Role::Method:
        m_method = m_collected;
        break;
    case Role::Candidate:
        if (m_kind == 2)
            m_keptEntries.push_back(m_pending);
        kept.append(m_pending);
        m_pending.clear();
        break;
    case Role::Diverted:
        // One body for each form: the entries of a request follow each other in its file.
        if (m_kind == 1)
            finishBody();
        else
            flush();
        break;
    default:
        break;
    }
    kept.push_back('"');
    m_inString = false;
    m_role = Role::None;
}

// Turns the current candidate into a diverted string: finds or creates the body for its form, then
// replays what was held back through decode. Each form has one body per message, so later entries
// append to the file of the earlier ones.
void BodyDiverter::spill()
{
    std::string field = m_kind == 1 ? "postData" : "postDataEntries";
    // Only one body is open at a time, so that of the other form is flushed and closed first. It
    // can be reopened for appending below.
    if (m_body >= 0 && m_current[std::size_t(m_body)].field != field)
        finishBody();
    if (m_body < 0) {
        for (std::size_t i = 0; i < m_current.size(); ++i)
            if (m_current[i].field == field)
                m_body = int(i);
        if (m_body >= 0 && !m_current[std::size_t(m_body)].file.empty())
            m_fd = ::open(m_current[std::size_t(m_body)].file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (m_body < 0) {
        m_current.push_back({ field, {}, 0, false });
        m_body = int(m_current.size() - 1);
        std::string path = m_options.folder + "/body-XXXXXX";
        m_fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (m_fd < 0) {
            base::logMessage(base::LogLevel::Warning, "browser: no file for a request body in " + m_options.folder + ": " + std::strerror(errno));
            // tooLarge also stands for a file that could not be made or written. From then on
            // write drops the bytes, and dispatch flags the body instead of naming a file.
            m_current.back().tooLarge = true;
        } else {
            m_current.back().file = path;
        }
        // Entries that were small enough to stay in the message come first in the file too.
        if (m_kind == 2) {
            for (auto& entry : m_keptEntries) {
                // Each entry is base64 of its own, so bits left over from one must not run into
                // the next.
                m_bits = 0;
                m_bitCount = 0;
                for (char c : entry)
                    decode(c);
            }
        }
    }
    m_bits = 0;
    m_bitCount = 0;
    m_role = Role::Diverted;
    std::string pending;
    // The held text may stop in the middle of an escape. decode keeps its own escape state, so
    // after a final backslash it takes the next character from append as the escaped one.
    pending.swap(m_pending);
    m_inEscape = false;
    m_unicode.clear();
    m_highSurrogate = 0;
    for (char c : pending)
        decode(c);
}

// Takes one raw character of the JSON string and writes the bytes it stands for: base64 for kind
// 2, JSON escapes for kind 1. State is kept between calls, since escapes, surrogate pairs and
// base64 groups may be split between reads.
void BodyDiverter::decode(char c)
{
    if (m_kind == 2) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return; // padding, and the escaped slash's backslash
        // Six bits come in per character and a byte goes out once eight are there. For "TWFu", T
        // (19) and W (22) give 1238 with 12 bits; shifted right by 4 that is 77, "M", and 4 bits
        // stay for the next character.
        m_bits = m_bits << 6 | std::uint32_t(value);
        m_bitCount += 6;
        if (m_bitCount >= 8) {
            m_bitCount -= 8;
            char byte = char((m_bits >> m_bitCount) & 0xFF);
            write(&byte, 1);
        }
        return;
    }
    if (!m_inEscape) {
        if (c == '\\') {
            m_inEscape = true;
            return;
        }
        // A high surrogate waits for its partner. A plain character shows that none is coming, so
        // it is written alone first, which keeps the order.
        if (m_highSurrogate) {
            writeCodePoint(m_highSurrogate);
            m_highSurrogate = 0;
        }
        write(&c, 1);
        return;
    }
    // m_unicode gathers the "u" and four hex digits, five characters in all; until then nothing is
    // written.
    if (!m_unicode.empty() || c == 'u') {
        if (c != 'u' || !m_unicode.empty())
            m_unicode.push_back(c);
        else
            m_unicode.push_back('u');
        if (m_unicode.size() < 5)
            return;
        auto code = std::uint32_t(std::strtoul(m_unicode.c_str() + 1, nullptr, 16));
        m_unicode.clear();
        m_inEscape = false;
        if (m_highSurrogate && code >= 0xDC00 && code <= 0xDFFF) {
            // Joins the pair into one code point: D83D and DE00 give 10000 + (3D << 10) + 200 =
            // 1F600 in hex.
            writeCodePoint(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (code - 0xDC00));
            m_highSurrogate = 0;
            return;
        }
        if (m_highSurrogate) {
            writeCodePoint(m_highSurrogate);
            m_highSurrogate = 0;
        }
        if (code >= 0xD800 && code <= 0xDBFF)
            m_highSurrogate = code;
        else
            writeCodePoint(code);
        return;
    }
    m_inEscape = false;
    if (m_highSurrogate) {
        writeCodePoint(m_highSurrogate);
        m_highSurrogate = 0;
    }
    char plain = c;
    switch (c) {
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    default: break; // '"', '\\' and '/' stand for themselves
    }
    write(&plain, 1);
}

// A code point in UTF-8; a lone surrogate keeps its three-byte form, as the page sent it.
void BodyDiverter::writeCodePoint(std::uint32_t code)
{
    // The leading byte tells the length and each following byte carries six bits: E9 becomes C3
    // A9, and 1F600 becomes F0 9F 98 80.
    char out[4];
    std::size_t size;
    if (code < 0x80) {
        out[0] = char(code);
        size = 1;
    } else if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        size = 2;
    } else if (code < 0x10000) {
        out[0] = char(0xE0 | code >> 12);
        out[1] = char(0x80 | (code >> 6 & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        size = 3;
    } else {
        out[0] = char(0xF0 | code >> 18);
        out[1] = char(0x80 | (code >> 12 & 0x3F));
        out[2] = char(0x80 | (code >> 6 & 0x3F));
        out[3] = char(0x80 | (code & 0x3F));
        size = 4;
    }
    write(out, size);
}

// Counts decoded bytes against maxBodyBytes and gathers them in m_buffer, so the file is written
// in blocks of about 64 KiB. A body of exactly the limit is kept; one byte more drops it. After
// that its bytes are ignored, while append still takes them out of the message.
void BodyDiverter::write(const char* data, std::size_t size)
{
    if (m_body < 0)
        return;
    DivertedBody& body = m_current[std::size_t(m_body)];
    if (body.tooLarge)
        return;
    body.size += size;
    if (body.size > m_options.maxBodyBytes) {
        // Past the limit nothing more is kept: the file goes at once.
        body.tooLarge = true;
        m_buffer.clear();
        dropFile();
        return;
    }
    m_buffer.append(data, size);
    if (m_buffer.size() >= (std::size_t(1) << 16))
        flush();
}

// Closes and deletes the current body's file and clears its name, so nothing later tries to open
// or delete it. m_body must name a body.
void BodyDiverter::dropFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    DivertedBody& body = m_current[std::size_t(m_body)];
    if (!body.file.empty())
        ::unlink(body.file.c_str());
    body.file.clear();
}

// Writes out m_buffer, going on after partial writes and interrupted calls. A failure gives up the
// whole body, since a file with a gap would pass for the real one. The buffer ends up empty in
// either case.
void BodyDiverter::flush()
{
    std::size_t offset = 0;
    while (m_fd >= 0 && offset < m_buffer.size()) {
        auto written = ::write(m_fd, m_buffer.data() + offset, m_buffer.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            base::logMessage(base::LogLevel::Warning, std::string("browser: writing a request body failed: ") + std::strerror(errno));
            m_current[std::size_t(m_body)].tooLarge = true;
            dropFile();
            break;
        }
        offset += std::size_t(written);
    }
    m_buffer.clear();
}

// Completes the open body; without one it does nothing, so endMessage can call it unconditionally.
// A high surrogate still waiting at the end of the text has to be written before the flush.
void BodyDiverter::finishBody()
{
    if (m_body < 0)
        return;
    if (m_kind == 1 && m_highSurrogate) {
        writeCodePoint(m_highSurrogate);
        m_highSurrogate = 0;
    }
    flush();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_body = -1;
}

void BodyDiverter::endMessage()
{
    finishBody();
    // A list is queued even when it is empty: readLoop matches lists to messages purely by order.
    m_ended.push_back(std::move(m_current));
    m_current.clear();
    m_keptEntries.clear();
    m_frames.clear();
    m_method.clear();
    m_inString = false;
    m_role = Role::None;
}

namespace {

// The plain string value of `"key":"` at `at`, up to its closing quote; empty when it holds
// escapes (no name of a request or session does).
std::string stringAfter(std::string_view text, std::size_t at)
{
    // A value cut off by the end of the kept piece has no closing quote and counts as unknown,
    // rather than being taken in part.
    auto close = text.find('"', at);
    if (close == std::string_view::npos)
        return {};
    auto value = text.substr(at, close - at);
    return value.find('\\') == std::string_view::npos ? std::string(value) : std::string();
}

} // namespace

// Recognises a message from its two ends without parsing it, for messages that were too large or
// are not JSON. Fields that are not found stay unset or empty. The session is sought in the tail,
// where the last match is taken, since the params before it may be huge.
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
        // Stopping once the value reaches 2^53 keeps the multiplication by ten well inside 64
        // bits, however many digits follow.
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
void removeBodies(const std::vector<DivertedBody>& bodies)
{
    for (auto& body : bodies)
        if (!body.file.empty())
            ::unlink(body.file.c_str());
}

Error unavailable(const std::string& reason)
{
    return Error(kBrowserErrorDomain, BrowserUnavailable, { { "reason", reason } });
}
} // namespace

// What the threads, the timers and the owner share. The threads hold it by shared_ptr and the
// timers weakly, so it outlives the connection object as long as a thread still runs. Whoever
// removes an entry from `pending` under the lock is the one to call its reply, so a command is
// answered once at most.
struct DevToolsConnection::State : std::enable_shared_from_this<DevToolsConnection::State> {
    struct Pending {
        Reply reply;
        std::string method;
    };

    int fd = -1;
    // An eventfd that end writes to and nobody reads, so it stays readable and wakes both threads
    // out of poll.
    int stopFd = -1;
    Options options;
    EventHandler onEvent;
    ClosedHandler onClosed;
    UnreadableHandler onUnreadable;

    // Guards outbox, pending, nextId, ended and closedByUs. Replies and handlers are called with
    // it released, so they may call send or close.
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
    void dispatch(const std::string& text, std::vector<DivertedBody> bodies = {});
    // Answers a message that cannot be read: its command fails, or its event is reported.
    void dispatchUnreadable(const MessageIdentity& identity, const Error& error);
    // Ends the connection once: fails every pending command and tells the owner unless it asked.
    void end(const Error& error, bool tellOwner);
};

// Takes over `fd`, which close will close; it has to be a socket, as the threads use recv and send
// on it. No thread runs before start, but messages sent earlier wait in the outbox.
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

// The handlers are stored before the threads exist, so reading them needs no lock. Call it once:
// assigning to a std::thread that is still joinable terminates the program.
void DevToolsConnection::start(EventHandler onEvent, ClosedHandler onClosed, UnreadableHandler onUnreadable)
{
    auto state = m_state;
    state->onEvent = std::move(onEvent);
    state->onClosed = std::move(onClosed);
    state->onUnreadable = std::move(onUnreadable);
    state->reader = std::thread([state] {
        pthread_setname_np(pthread_self(), "devtools-read");
        state->readLoop();
    });
    state->writer = std::thread([state] {
        pthread_setname_np(pthread_self(), "devtools-write");
        state->writeLoop();
    });
}

bool DevToolsConnection::isOpen() const
{
    std::lock_guard guard(m_state->lock);
    return !m_state->ended;
}

// Queues a command and returns without waiting. The reply comes later from the reader thread, the
// clock or whoever ends the connection, or at once on the calling thread if the connection has
// already ended. Without a reply no entry is made, and the browser's answer is dropped.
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
        // The entry is registered before the text is queued, so an answer cannot arrive ahead of
        // it. Concurrent senders may queue in another order than their ids, which is harmless
        // because answers are matched by id.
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

    // The timer must not keep the state alive for the whole time-out after the connection is gone.
    std::weak_ptr<State> weak = state;
    bool expects;
    {
        std::lock_guard guard(state->lock);
        // The connection may have ended since the entry was made; its reply was then already
        // called and needs no timer.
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
                // Finding the entry means that nobody has answered yet. Ids are not reused, so a
                // late timer cannot hit another command, and an answer after the time-out finds
                // nothing in dispatch.
                reply = std::move(it->second.reply);
                method = it->second.method;
                state->pending.erase(it);
            }
            reply(Error(kBrowserErrorDomain, BrowserTimedOut, { { "method", method } }));
        });
    {
        std::lock_guard guard(state->lock);
        // end has emptied the outbox for good; nothing may be added to it afterwards.
        if (!state->ended)
            state->outbox.push_back(std::move(text));
    }
    state->writable.notify_one();
}

// Ends the connection, waits for the threads and then closes the descriptors. A second call finds
// the threads no longer joinable and the descriptors at -1. Pending replies are called with an
// error on the calling thread before it returns, unless another end came first.
void DevToolsConnection::close()
{
    auto state = m_state;
    if (!state)
        return;
    {
        std::lock_guard guard(state->lock);
        // Set before end, so that a thread reporting a failure from now on does not call onClosed.
        state->closedByUs = true;
    }
    state->end(unavailable("the connection to the browser was closed"), false);
    auto self = std::this_thread::get_id();
    for (auto* thread : { &state->reader, &state->writer }) {
        if (!thread->joinable())
            continue;
        // A handler may close the connection from the reader thread itself, and a thread cannot
        // join itself. It is detached and returns once it sees the ended flag, its own shared_ptr
        // keeping the state valid.
        if (thread->get_id() == self)
            thread->detach();
        else
            thread->join();
    }
    // The descriptors are closed only after the joins, because their numbers could be given to
    // other files while a thread still polls them.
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

// Whichever caller comes first does the work; the others return at once. The pending commands are
// swapped out under the lock and failed outside it, and onClosed comes last, so by then the
// owner's outstanding replies have been called.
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

// Reads until the connection ends. It waits on the socket, the stop descriptor and, where there is
// one, the descriptor that becomes readable when the process exits.
void DevToolsConnection::State::readLoop()
{
    MessageSplitter splitter(options.maxMessageBytes);
    std::unique_ptr<BodyDiverter> diverter;
    if (!options.bodyFolder.empty()) {
        BodyDiverter::Options limits;
        limits.folder = options.bodyFolder;
        limits.maxBodyBytes = options.maxBodyBytes;
        diverter = std::make_unique<BodyDiverter>(limits);
    }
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
        // An ended process leaves its descriptor readable, so it is left out from then on;
        // otherwise poll would return for it each time and the loop would not get to the data.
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
        // The exit alone does not end the connection. The next rounds poll with time-out 0 and
        // read what is still in the socket, and the first round that finds nothing ends it.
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
        // MSG_DONTWAIT keeps a false readiness report from blocking here, where the stop
        // descriptor would go unnoticed.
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
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        std::string kept;
        if (diverter) {
            // Diverting comes before splitting, so that a large body in a file does not count
            // towards the message limit. `bytes` then points into `kept`, which lives until the
            // end of this round.
            diverter->append(bytes, kept);
            bytes = kept;
        }
        splitter.append(bytes, messages, &oversized);
        // The bodies taken out of each message, in the order the messages ended.
        std::deque<std::vector<DivertedBody>> bodies;
        // Both classes count messages by the same NUL bytes, so one list is due for each message
        // ended in this round, the one read past first.
        for (std::size_t i = 0; diverter && i < oversized.size() + messages.size(); ++i)
            bodies.push_back(diverter->takeNext());
        auto nextBodies = [&bodies] {
            std::vector<DivertedBody> next;
            if (!bodies.empty()) {
                next = std::move(bodies.front());
                bodies.pop_front();
            }
            return next;
        };
        // Deletes the files of lists not yet handed out when the loop body is left early, for
        // instance because a handler closed the connection.
        struct Leftovers {
            std::deque<std::vector<DivertedBody>>& bodies;
            ~Leftovers()
            {
                for (auto& list : bodies)
                    removeBodies(list);
            }
        } leftovers { bodies };
        // A message read past ends before any that the same bytes completed.
        for (auto& message : oversized) {
            // A message read past is reported by its identity alone, so nobody could receive its
            // files.
            removeBodies(nextBodies());
            if (hasEnded())
                return;
            base::logMessage(base::LogLevel::Warning,
                "browser: a message of " + std::to_string(message.size) + " bytes from the browser is past the limit; read past");
            dispatchUnreadable(identifyMessage(message.head, message.tail),
                Error(kBrowserErrorDomain, BrowserProtocolError,
                    { { "reason", std::string("message too large") }, { "size", std::int64_t(message.size) } }));
        }
        for (auto& message : messages) {
            auto taken = nextBodies();
            if (hasEnded()) {
                removeBodies(taken);
                return;
            }
            dispatch(message, std::move(taken));
        }
    }
}

// Routes one message: with an integral id it answers a pending command, otherwise it is an event.
// It owns the files in `bodies` and must delete them or pass them on with the event.
void DevToolsConnection::State::dispatch(const std::string& text, std::vector<DivertedBody> bodies)
{
    auto parsed = parseJSON(text, options.maxMessageBytes, 1000);
    // The paused request a body was taken from, if the message is one.
    auto requestOf = [](Json::Value& message) -> Json::Value* {
        if (!message.isObject() || !message.isMember("params") || !message["params"].isObject() || !message["params"].isMember("request"))
            return nullptr;
        auto& request = message["params"]["request"];
        return request.isObject() ? &request : nullptr;
    };
    Json::Value* pausedRequest = parsed ? requestOf(*parsed) : nullptr;
    // The files are passed on only with a paused request that a handler will receive.
    // pausedRequest being set implies that parsing succeeded, so the last test may use `parsed`.
    if (!pausedRequest || !onEvent || !(*parsed)["method"].isString()) {
        removeBodies(bodies);
        bodies.clear();
    }
    if (!parsed || !parsed->isObject()) {
        base::logMessage(base::LogLevel::Warning, "browser: a message from the browser is not JSON");
        std::string_view whole(text);
        // For a text shorter than kKeptEnds both pieces are the whole text, and the subtraction
        // below cannot wrap around.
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
            // No entry means that the command timed out or was sent without a reply.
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
    if (!bodies.empty()) {
        // The bytes of the entries are the body as sent; the text form only stands in for them.
        auto& request = *pausedRequest;
        // Takes the first body unless one of the entries exists, in whichever order they came:
        // postData then postDataEntries, or the reverse, both choose postDataEntries. The file of
        // the other is deleted.
        const DivertedBody* chosen = nullptr;
        for (auto& body : bodies)
            if (!chosen || body.field == "postDataEntries")
                chosen = &body;
        for (auto& body : bodies)
            if (&body != chosen && !body.file.empty())
                ::unlink(body.file.c_str());
        if (chosen->tooLarge) {
            request["kevraBodyTooLarge"] = true;
        } else {
            // From here the file belongs to the event handler; nothing in this class deletes it
            // afterwards.
            request["kevraBodyFile"] = chosen->file;
            request["kevraBodySize"] = Json::UInt64(chosen->size);
        }
    }
    // Indexing a member that is absent gives a null value, so an event without params passes null
    // and one without a session passes an empty string.
    if (onEvent && message["method"].isString())
        onEvent(message["method"].asString(), message["params"], message["sessionId"].asString());
}

// Lets a command fail at once instead of waiting for its time-out. An event needs at least its
// method to be reported; with neither id nor method the message is dropped.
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

// Sends the outbox in order, and being the only sender it keeps messages from mixing on the pipe.
// Each text already carries its final NUL.
void DevToolsConnection::State::writeLoop()
{
    for (;;) {
        std::string text;
        {
            std::unique_lock guard(lock);
            // The end takes precedence over queued text, so what has not been sent by then is
            // given up.
            writable.wait(guard, [&] { return ended || !outbox.empty(); });
            if (ended)
                return;
            text = std::move(outbox.front());
            outbox.pop_front();
        }
        std::size_t offset = 0;
        while (offset < text.size()) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could
            // kill the program. MSG_DONTWAIT moves the waiting into the poll below, which the stop
            // descriptor can interrupt.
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
