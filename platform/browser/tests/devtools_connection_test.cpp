/*
 * Tests the debugging pipe from its framing up to whole uploads. Messages are JSON texts ended by
 * NUL; the splitter cuts the byte stream into them, identifyMessage names those too large to keep
 * from their two ends, and BodyDiverter moves large post data into files on the way. The
 * connection tests play the browser on the other end of a socket pair: FakeBrowser reads commands
 * and writes replies or events, while Recorder collects what the connection reports. Replies and
 * events are awaited by running the main queue, and timeouts by moving a virtual clock. Recorder's
 * lock guards its lists and is not recursive, so its counting methods must not be called while it
 * is held.
 */
#include "base64.h"
#include "devtools_connection.h"
#include "json_values.h"

#include <platform/browser/browser_error.h>

#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace platform::browser;
using namespace platform::dispatch;

// One run of the splitter: the chunks in the order they arrive and the messages that must have
// come out after the last one.
struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
};

class SplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterTest, EndsMessagesAtNulWhereverChunksBreak)
{
    // The limit of 1024 bytes is far above these cases, so only the placing of the NULs matters.
    MessageSplitter splitter(1 << 10);
    std::vector<std::string> messages;
    for (auto& chunk : GetParam().chunks)
        ASSERT_TRUE(splitter.append(chunk, messages));
    EXPECT_EQ(messages, GetParam().messages);
}

using namespace std::string_literals;
// The s suffix matters wherever a literal holds a NUL: without it the string would end there. A
// NUL with nothing before it still yields a message, an empty one, while text without its NUL
// yields none.
INSTANTIATE_TEST_SUITE_P(Chunks, SplitterTest,
    ::testing::Values(SplitCase { "one", { "{}\0"s }, { "{}" } },
        SplitCase { "two_in_one_chunk", { "{\"a\":1}\0{\"b\":2}\0"s }, { "{\"a\":1}", "{\"b\":2}" } },
        SplitCase { "split_across_chunks", { "{\"a\"", ":1}", "\0{"s, "}\0"s }, { "{\"a\":1}", "{}" } },
        SplitCase { "unfinished_waits", { "{\"a\":1}" }, {} },
        SplitCase { "empty_message", { "\0"s }, { "" } }),
    [](auto& info) { return std::string(info.param.name); });

TEST(MessageSplitter, ReadsPastAMessagePastTheLimitKeepingItsEnds)
{
    MessageSplitter splitter(8);
    std::vector<std::string> messages;
    std::vector<OversizedMessage> oversized;
    // Eight bytes are exactly the limit and still accepted; the ninth passes it, and the buffer is
    // let go at once.
    EXPECT_TRUE(splitter.append("12345678", messages, &oversized));
    EXPECT_FALSE(splitter.append("9", messages, &oversized));
    EXPECT_EQ(splitter.buffered(), 0u);
    EXPECT_FALSE(splitter.append(std::string(200 * 1024, 'x'), messages, &oversized));
    EXPECT_EQ(splitter.buffered(), 0u) << "a message past the limit is not held";
    // This chunk ends the oversized message and carries a good one after it. The call still
    // returns false, yet "{}" is delivered, so false does not mean that nothing was read.
    EXPECT_FALSE(splitter.append("end\0{}\0"s, messages, &oversized));
    EXPECT_EQ(messages, (std::vector<std::string> { "{}" }));
    ASSERT_EQ(oversized.size(), 1u);
    EXPECT_EQ(oversized[0].head, "123456789");
    EXPECT_EQ(oversized[0].tail.size(), MessageSplitter::kKeptEnds);
    EXPECT_TRUE(oversized[0].tail.ends_with("xend"));
    // The size counts the whole message without its NUL: 9 + 204800 + 3 = 204812 bytes, although
    // only the two ends were kept.
    EXPECT_EQ(oversized[0].size, 9 + 200 * 1024 + 3u);
    EXPECT_TRUE(splitter.append("{\"a\":1}\0"s, messages, &oversized));
    EXPECT_EQ(messages.back(), "{\"a\":1}");
}

TEST(MessageIdentity, NamesRepliesAndPausedRequestsByTheirEnds)
{
    // The two arguments are the kept head and tail of a message whose middle is gone, so together
    // they need not be valid JSON.
    auto reply = identifyMessage(R"({"id":42,"result":{"result":{"value":")", R"("}}})");
    EXPECT_EQ(reply.id, 42);
    // The tail holds an escaped "sessionId" inside the post data and the real one after it; only
    // the real one may be taken, or the message would be put down to the wrong session.
    auto paused = identifyMessage(R"({"method":"Fetch.requestPaused","params":{"requestId":"interception-job-7.0","request":{"postData":")",
        R"(\"sessionId\":\"fake\""}},"sessionId":"6D1F"})");
    EXPECT_FALSE(paused.id);
    EXPECT_EQ(paused.method, "Fetch.requestPaused");
    EXPECT_EQ(paused.requestId, "interception-job-7.0");
    EXPECT_EQ(paused.sessionId, "6D1F");
    // An id inside an array is not the message's id, so nothing is recognised.
    auto nothing = identifyMessage(R"(["id":1])", "");
    EXPECT_FALSE(nothing.id);
    EXPECT_TRUE(nothing.method.empty());
}

// The browser's end of the pipe, played by the test.
class FakeBrowser final {
public:
    FakeBrowser()
    {
        // One end, ours, is passed to the connection under test; the other stays here. The
        // destructor closes only theirs.
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        ours = pair[0];
        theirs = pair[1];
    }
    ~FakeBrowser()
    {
        if (theirs >= 0)
            ::close(theirs);
    }
    // The next message the connection sent, parsed.
    Json::Value receive()
    {
        std::vector<std::string> messages;
        while (pending.empty()) {
            pollfd fds { theirs, POLLIN, 0 };
            if (::poll(&fds, 1, 10000) <= 0)
                return {};
            char buffer[65536];
            auto got = ::recv(theirs, buffer, sizeof buffer, 0);
            if (got <= 0)
                return {};
            splitter.append(std::string_view(buffer, static_cast<std::size_t>(got)), messages);
            // One read can carry several messages; the surplus stays in pending for later calls,
            // in order of arrival.
            for (auto& message : messages)
                pending.push_back(message);
            // append adds to the vector it is given, so leaving the old messages in would queue
            // them a second time.
            messages.clear();
        }
        auto text = pending.front();
        pending.erase(pending.begin());
        return *parseJSON(text, std::size_t(64) << 20, 100);
    }
    void sendText(const std::string& text)
    {
        // The closing NUL is what completes the message for the splitter on the other side.
        auto framed = text + '\0';
        std::size_t offset = 0;
        while (offset < framed.size()) {
            // A stream socket may take only part of the text, hence the loop. MSG_NOSIGNAL turns a
            // closed peer into an error return; otherwise SIGPIPE would end the test process.
            auto sent = ::send(theirs, framed.data() + offset, framed.size() - offset, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            offset += static_cast<std::size_t>(sent);
        }
    }
    void hangUp()
    {
        ::close(theirs);
        // Marks the descriptor as closed, so that the destructor does not close the same number
        // again.
        theirs = -1;
    }

    int ours = -1;
    int theirs = -1;
    MessageSplitter splitter { std::size_t(64) << 20 };
    std::vector<std::string> pending;
};

// Lists are in order of arrival, which the tests rely on when they index them. The callbacks point
// to this object, so it has to outlive the connection's use of them.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<Error> closed;
    std::vector<Expected<Json::Value>> replies;

    DevToolsConnection::Reply reply()
    {
        return [this](Expected<Json::Value> result) {
            std::lock_guard guard(lock);
            replies.push_back(std::move(result));
        };
    }
    std::size_t replyCount()
    {
        std::lock_guard guard(lock);
        return replies.size();
    }
    std::size_t closedCount()
    {
        std::lock_guard guard(lock);
        return closed.size();
    }
};

// Callbacks are handed over on the main queue, so a test has to run that queue while it waits.
// False means that ten seconds passed without the condition coming true.
bool waitFor(const std::function<bool()>& condition)
{
    return testing::support::runMainUntil(condition, seconds(10));
}

class ConnectionTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        // The base class comes first, because the options below take its clock. With that clock,
        // the command timeout of 5 seconds passes only as far as a test advances it.
        VirtualClockTest::SetUp();
        DevToolsConnection::Options options;
        options.clock = clockPtr();
        options.commandTimeout = seconds(5);
        connection = DevToolsConnection::create(browser.ours, options);
        connection->start(
            [this](const std::string& method, const Json::Value& params, const std::string& session) {
                std::lock_guard guard(recorder.lock);
                // An event is noted as method, session and the parameter "n", as in
                // "Fetch.requestPaused|S1|2". Without a session the middle part is empty.
                recorder.events.push_back(method + "|" + session + "|" + params["n"].asString());
            },
            [this](const Error& error) {
                std::lock_guard guard(recorder.lock);
                recorder.closed.push_back(error);
            });
    }
    void TearDown() override
    {
        // The connection is closed before the base class takes its clock down.
        connection->close();
        VirtualClockTest::TearDown();
    }

    FakeBrowser browser;
    Recorder recorder;
    std::shared_ptr<DevToolsConnection> connection;
};

TEST_F(ConnectionTest, SendsCommandsAndRoutesRepliesById)
{
    Json::Value params(Json::objectValue);
    params["url"] = "about:blank";
    connection->send("Page.navigate", params, "SESSION", recorder.reply());
    connection->send("Runtime.enable", Json::Value(Json::objectValue), {}, recorder.reply());
    auto first = browser.receive();
    auto second = browser.receive();
    EXPECT_EQ(first["method"].asString(), "Page.navigate");
    EXPECT_EQ(first["sessionId"].asString(), "SESSION");
    EXPECT_EQ(first["params"]["url"].asString(), "about:blank");
    EXPECT_FALSE(second.isMember("sessionId"));
    EXPECT_NE(first["id"].asInt64(), second["id"].asInt64());

    // The second command is answered first, and with an error, so a connection that matched
    // replies by order would hand each caller the wrong one.
    browser.sendText(R"({"id":)" + std::to_string(second["id"].asInt64()) + R"(,"error":{"code":-32601,"message":"no such method"}})");
    browser.sendText(R"({"id":)" + std::to_string(first["id"].asInt64()) + R"(,"result":{"frameId":"F"}})");
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 2; }));
    std::lock_guard guard(recorder.lock);
    ASSERT_FALSE(recorder.replies[0]);
    EXPECT_TRUE(recorder.replies[0].error().matches(kBrowserErrorDomain, BrowserProtocolError));
    EXPECT_EQ(*recorder.replies[0].error().stringValue("message"), "no such method");
    ASSERT_TRUE(recorder.replies[1]);
    EXPECT_EQ((*recorder.replies[1])["frameId"].asString(), "F");
}

TEST_F(ConnectionTest, DeliversEventsWithTheirSessionAndSkipsWhatIsNotJSON)
{
    // The unreadable text goes first: both events arriving after it show that it neither ended the
    // connection nor upset the framing.
    browser.sendText("not json");
    browser.sendText(R"({"method":"Target.targetCreated","params":{"n":"1"}})");
    browser.sendText(R"({"method":"Fetch.requestPaused","params":{"n":"2"},"sessionId":"S1"})");
    browser.sendText(R"({"id":999,"result":{}})");
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(recorder.lock);
        return recorder.events.size() == 2;
    }));
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.events[0], "Target.targetCreated||1");
    EXPECT_EQ(recorder.events[1], "Fetch.requestPaused|S1|2");
    EXPECT_TRUE(recorder.closed.empty());
}

TEST_F(ConnectionTest, ACommandWithoutAReplyTimesOut)
{
    connection->send("Page.close", Json::Value(Json::objectValue), "S", recorder.reply());
    auto sent = browser.receive();
    // 4.9 seconds lie just inside the limit of 5; the next 0.2 bring the total to 5.1 and fail the
    // command without any real waiting.
    advanceSeconds(4.9);
    EXPECT_EQ(recorder.replyCount(), 0u);
    advanceSeconds(0.2);
    ASSERT_EQ(recorder.replyCount(), 1u);
    EXPECT_TRUE(recorder.replies[0].error().matches(kBrowserErrorDomain, BrowserTimedOut));
    // A late reply finds nobody waiting.
    browser.sendText(R"({"id":)" + std::to_string(sent["id"].asInt64()) + R"(,"result":{}})");
    // The late reply is ahead of this command's reply in the stream, so the connection has to read
    // past it to get here.
    connection->send("Runtime.enable", Json::Value(Json::objectValue), {}, recorder.reply());
    auto next = browser.receive();
    browser.sendText(R"({"id":)" + std::to_string(next["id"].asInt64()) + R"(,"result":{}})");
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 2; }));
    EXPECT_TRUE(recorder.replies[1]);
}

TEST_F(ConnectionTest, APeerThatHangsUpFailsEveryPendingCommandAndIsReportedOnce)
{
    connection->send("Page.navigate", Json::Value(Json::objectValue), "S", recorder.reply());
    connection->send("Page.reload", Json::Value(Json::objectValue), "S", recorder.reply());
    // One of the two commands is read and the other is left unread; both must fail alike when the
    // peer goes.
    browser.receive();
    browser.hangUp();
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 2 && recorder.closedCount() == 1; }));
    for (auto& reply : recorder.replies)
        EXPECT_TRUE(reply.error().matches(kBrowserErrorDomain, BrowserUnavailable));
    EXPECT_FALSE(connection->isOpen());
    // The count is checked with no run of the main queue in between: on a closed connection the
    // reply is called before send returns.
    connection->send("Page.reload", Json::Value(Json::objectValue), "S", recorder.reply());
    EXPECT_EQ(recorder.replyCount(), 3u) << "a command after the end fails at once";
    EXPECT_EQ(recorder.closedCount(), 1u);
}

TEST_F(ConnectionTest, CarriesMessagesOfSeveralMegabytesBothWays)
{
    // 5 MiB is more than a socket buffer normally holds. The command is read on this same thread
    // after send, so send must not wait for the peer to take it all. In the other direction
    // sendText blocks while the buffer is full, so the connection must read without the main queue
    // being run.
    std::string big(5 << 20, 'x');
    Json::Value params(Json::objectValue);
    params["body"] = big;
    connection->send("Fetch.fulfillRequest", params, "S", recorder.reply());
    auto sent = browser.receive();
    EXPECT_EQ(sent["params"]["body"].asString().size(), big.size());
    browser.sendText(R"({"id":)" + std::to_string(sent["id"].asInt64()) + R"(,"result":{"echo":")" + big + R"("}})");
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 1; }));
    EXPECT_EQ((*recorder.replies[0])["echo"].asString().size(), big.size());
}

TEST_F(ConnectionTest, AMessageThatCannotBeReadFailsItsCommandOrIsReportedAndTheConnectionStays)
{
    FakeBrowser peer;
    DevToolsConnection::Options options;
    options.clock = clockPtr();
    options.commandTimeout = seconds(5);
    // The limit is 65536 bytes, and the 1 MiB filler below takes both a reply and an event past
    // it.
    options.maxMessageBytes = 1 << 16;
    auto small = DevToolsConnection::create(peer.ours, options);
    std::vector<MessageIdentity> unreadable;
    small->start([](auto&, auto&, auto&) {}, [this](const Error& error) {
        std::lock_guard guard(recorder.lock);
        recorder.closed.push_back(error);
    }, [this, &unreadable](const MessageIdentity& identity, const Error&) {
        std::lock_guard guard(recorder.lock);
        unreadable.push_back(identity);
    });
    small->send("Runtime.evaluate", Json::Value(Json::objectValue), "S", recorder.reply());
    small->send("Runtime.evaluate", Json::Value(Json::objectValue), "S", recorder.reply());
    small->send("Runtime.enable", Json::Value(Json::objectValue), {}, recorder.reply());
    auto tooLarge = peer.receive();
    auto notJSON = peer.receive();
    auto fine = peer.receive();
    std::string big(1 << 20, 'x');
    peer.sendText(R"({"id":)" + std::to_string(tooLarge["id"].asInt64()) + R"(,"result":{"value":")" + big + R"("}})");
    // The size is fine here, but \x is no JSON escape, so the parse fails and the id has to be
    // found from the raw text.
    peer.sendText(R"({"id":)" + std::to_string(notJSON["id"].asInt64()) + R"(,"result":{"value":"\x"}})");
    // The large post data sits between the request id and the session id, so one has to be found
    // in the kept head and the other in the tail.
    peer.sendText(R"({"method":"Fetch.requestPaused","params":{"requestId":"job-1","request":{"postData":")" + big
        + R"("}},"sessionId":"S2"})");
    peer.sendText(R"({"id":)" + std::to_string(fine["id"].asInt64()) + R"(,"result":{}})");
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 3; }));
    {
        // The lock is held for this block only: close() follows, and the callbacks take the same
        // lock.
        std::lock_guard guard(recorder.lock);
        for (std::size_t i : { 0u, 1u }) {
            ASSERT_FALSE(recorder.replies[i]) << i;
            EXPECT_TRUE(recorder.replies[i].error().matches(kBrowserErrorDomain, BrowserProtocolError)) << i;
            EXPECT_EQ(*recorder.replies[i].error().stringValue("method"), "Runtime.evaluate") << i;
        }
        EXPECT_EQ(*recorder.replies[0].error().stringValue("reason"), "message too large");
        EXPECT_TRUE(recorder.replies[2]);
        ASSERT_EQ(unreadable.size(), 1u);
        EXPECT_EQ(unreadable[0].method, "Fetch.requestPaused");
        EXPECT_EQ(unreadable[0].requestId, "job-1");
        EXPECT_EQ(unreadable[0].sessionId, "S2");
        EXPECT_TRUE(recorder.closed.empty());
    }
    EXPECT_TRUE(small->isOpen());
    // The callbacks refer to the local list, so the connection is closed while that list still
    // exists.
    small->close();
}

TEST(DevToolsConnection, EndsWhenThePeersProcessEndsAndClosingItselfIsNotReported)
{
    FakeBrowser browser;
    int exited = ::eventfd(0, EFD_CLOEXEC);
    DevToolsConnection::Options options;
    options.exitFd = exited;
    auto connection = DevToolsConnection::create(browser.ours, options);
    Recorder recorder;
    connection->start([](auto&, auto&, auto&) {}, [&](const Error& error) {
        std::lock_guard guard(recorder.lock);
        recorder.closed.push_back(error);
    });
    std::uint64_t one = 1;
    // An eventfd becomes readable once its count is above zero. The socket is still open at this
    // point, so it is this write alone that ends the connection.
    ASSERT_EQ(::write(exited, &one, sizeof one), 8);
    ASSERT_TRUE(waitFor([&] { return recorder.closedCount() == 1; }));
    EXPECT_TRUE(recorder.closed[0].matches(kBrowserErrorDomain, BrowserUnavailable));
    connection->close();
    ::close(exited);

    FakeBrowser other;
    auto quiet = DevToolsConnection::create(other.ours, {});
    std::atomic<int> reports { 0 };
    quiet->start([](auto&, auto&, auto&) {}, [&](const Error&) { ++reports; });
    // Closing from this side comes before the peer hangs up, so neither event may be reported;
    // draining the main queue then gives a report already queued the chance to be counted.
    quiet->close();
    other.hangUp();
    testing::support::drainMain();
    EXPECT_EQ(reports.load(), 0);
}

} // namespace

namespace {

// Binary mode keeps every byte as stored. A file that cannot be opened reads as empty, which the
// callers' comparisons with real content then catch.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both texts go in as they are, so postData must already be JSON-escaped and the entries already
// base64. The headers carry members named "postData" and "bytes" as well: they must survive, so a
// field has to be recognised by its place, not just its name.
std::string pausedRequest(const std::string& postData, const std::vector<std::string>& entries, const std::string& method = "Fetch.requestPaused")
{
    std::string text = R"({"method":")" + method + R"(","params":{"requestId":"R1","request":{"url":"https://e.example/up","headers":{"postData":"kept","bytes":"kept"},"postData":")"
        + postData + R"(","hasPostData":true,"postDataEntries":[)";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i ? "," : "") + std::string(R"({"bytes":")") + entries[i] + "\"}";
    return text + R"(]}},"sessionId":"S"})";
}

// The text that stayed in the stream, the bodies taken out of each message, and the largest amount
// the diverter held back after any chunk.
struct Diverted {
    std::string kept;
    std::vector<std::vector<DivertedBody>> bodies;
    std::size_t mostPending = 0;
};

// Feeds the stream in pieces of the given size, which must not be zero. The diverter ends with
// this function, but the files it wrote remain for the caller to read and remove.
Diverted divert(const std::string& stream, std::size_t chunk, BodyDiverter::Options options)
{
    Diverted result;
    BodyDiverter diverter(options);
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        diverter.append(std::string_view(stream).substr(at, chunk), result.kept);
        result.mostPending = std::max(result.mostPending, diverter.pending());
    }
    // There is one takeNext for each NUL, that is for each finished message, in stream order; a
    // message that lost nothing gives an empty list.
    for (std::size_t i = 0; i < std::size_t(std::count(stream.begin(), stream.end(), '\0')); ++i)
        result.bodies.push_back(diverter.takeNext());
    return result;
}

} // namespace

// The large post data of a paused request is decoded into a file wherever the chunks break;
// the message keeps an empty string in its place and everything else as it was.
TEST(BodyDiverter, WritesLargeBodiesDecodedToAFileWhereverChunksBreak)
{
    testing::support::TempDir folder;
    // The entries carry every byte value; the text form carries escapes of every kind.
    std::string body;
    // 7 and 256 share no factor, so any 256 steps in a row pass through every byte value, NUL
    // included.
    for (int i = 0; i < 3000; ++i)
        body += char(i * 7 % 256);
    // 1000 and 2000 bytes are not multiples of three, so the first entry's base64 ends in "==" and
    // the second's in "=". Each entry must be decoded by itself; joining their texts would put
    // padding in the middle.
    std::string half1 = body.substr(0, 1000), half2 = body.substr(1000);
    std::string text, decoded;
    for (int i = 0; i < 10; ++i) {
        text += R"(line\n\t\"quoted\" back\\slash\/ é \u00e9 \ud83d\ude00 \ud800end )";
        // The literal is split before "end" because e is a hexadecimal digit and would be read as
        // part of the \x80 escape.
        decoded += "line\n\t\"quoted\" back\\slash/ \xC3\xA9 \xC3\xA9 \xF0\x9F\x98\x80 \xED\xA0\x80" "end ";
    }
    std::string message = pausedRequest(text, { base64Encode(half1), base64Encode(half2) });
    std::string stream = message + '\0' + R"({"id":3,"result":{}})" + '\0';
    // Pieces of one byte put a break inside every escape and every base64 group; the last size
    // sends the whole stream in one piece.
    for (std::size_t chunk : { std::size_t(1), std::size_t(7), std::size_t(1000), stream.size() }) {
        SCOPED_TRACE(chunk);
        auto result = divert(stream, chunk, { folder.path().string(), 1 << 20, 64 });
        // Text is held back only until it is clear that it passes the 64 set in the options, so
        // the amount pending stays near that number and does not grow with the body.
        EXPECT_LE(result.mostPending, 65u);
        ASSERT_EQ(result.bodies.size(), 2u);
        EXPECT_TRUE(result.bodies[1].empty());
        ASSERT_EQ(result.bodies[0].size(), 2u);
        auto& postData = result.bodies[0][0];
        auto& entries = result.bodies[0][1];
        EXPECT_EQ(postData.field, "postData");
        EXPECT_EQ(readFile(postData.file), decoded);
        EXPECT_EQ(entries.field, "postDataEntries");
        EXPECT_EQ(readFile(entries.file), body) << "the entries follow each other in one file";
        EXPECT_EQ(entries.size, body.size());
        // The entries themselves remain, each with an empty string, so the message is still valid
        // JSON of the same shape.
        EXPECT_EQ(result.kept, pausedRequest("", { "", "" }) + '\0' + R"({"id":3,"result":{}})" + '\0');
        for (auto& diverted : result.bodies[0])
            ::unlink(diverted.file.c_str());
    }
}

TEST(BodyDiverter, LeavesSmallBodiesAndOtherMessagesAsTheyAre)
{
    testing::support::TempDir folder;
    std::string large(500, 'x');
    // Three reasons to leave a message alone: bodies too short, another method with large bodies,
    // and a reply that merely has a member named "postData".
    std::string stream = pausedRequest("small", { base64Encode("small") }) + '\0'
        + pausedRequest(large, { base64Encode(large) }, "Network.requestWillBeSent") + '\0'
        + R"({"id":1,"result":{"postData":")" + large + "\"}}" + '\0';
    auto result = divert(stream, 13, { folder.path().string(), 1 << 20, 64 });
    EXPECT_EQ(result.kept, stream);
    ASSERT_EQ(result.bodies.size(), 3u);
    for (auto& bodies : result.bodies)
        EXPECT_TRUE(bodies.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // Without a folder nothing is taken out.
    auto untouched = divert(pausedRequest(large, { base64Encode(large) }) + '\0', 100, { "", 1 << 20, 64 });
    EXPECT_EQ(untouched.kept, pausedRequest(large, { base64Encode(large) }) + '\0');
}

// A small entry that came before a large one is in the file too.
TEST(BodyDiverter, AnEntryLeftInTheMessageStillOpensTheFile)
{
    testing::support::TempDir folder;
    std::string large(400, 'y');
    // The first and last entries are 8 characters of base64, below the 64 that moves a body to a
    // file, while the middle one is far above it. The file must still hold all 5 + 400 + 5 bytes,
    // or the body would have lost its ends.
    auto result = divert(pausedRequest("", { base64Encode("head-"), base64Encode(large), base64Encode("-tail") }) + '\0', 50,
        { folder.path().string(), 1 << 20, 64 });
    ASSERT_EQ(result.bodies.size(), 1u);
    ASSERT_EQ(result.bodies[0].size(), 1u);
    EXPECT_EQ(readFile(result.bodies[0][0].file), "head-" + large + "-tail");
    ::unlink(result.bodies[0][0].file.c_str());
}

TEST(BodyDiverter, ABodyPastTheLimitKeepsNothing)
{
    testing::support::TempDir folder;
    std::string large(5000, 'z');
    // Each form decodes to 5000 bytes against a limit of 4096. Both are still listed, marked as
    // too large, so the receiver can tell an oversized body from a missing one, and no partial
    // file is left behind.
    auto result = divert(pausedRequest(large, { base64Encode(large) }) + '\0', 100, { folder.path().string(), 4096, 64 });
    ASSERT_EQ(result.bodies.size(), 1u);
    ASSERT_EQ(result.bodies[0].size(), 2u);
    for (auto& body : result.bodies[0]) {
        EXPECT_TRUE(body.tooLarge);
        EXPECT_TRUE(body.file.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

namespace {

// Reads the process's highest resident size so far, or 0 if the line is not found. The kernel
// gives it in units of 1024 bytes: "VmHWM: 12345 kB" becomes 12641280. The difference of two
// readings is how far the peak rose, not what is in use.
std::size_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

} // namespace

// A paused request of 80 MiB of bytes, with its text form and its base64 entries, reaches
// the handler as one file of the body, with memory to spare; the message never comes near the
// connection's limit.
TEST_F(ConnectionTest, AHugeUploadReachesTheHandlerAsAFileWithoutBeingHeld)
{
    testing::support::TempDir folder;
    FakeBrowser peer;
    DevToolsConnection::Options options;
    options.clock = clockPtr();
    options.bodyFolder = folder.path().string();
    options.maxBodyBytes = std::uint64_t(192) << 20;
    // The message comes to about 187 MiB on the pipe, 80 as text and 107 as base64, against this
    // limit of 16 MiB. It can pass only if the bodies are taken out before the limit is applied.
    options.maxMessageBytes = std::size_t(16) << 20;
    auto huge = DevToolsConnection::create(peer.ours, options);
    std::mutex lock;
    std::vector<Json::Value> paused;
    huge->start([&](auto& method, auto& params, auto&) {
        std::lock_guard guard(lock);
        if (method == "Fetch.requestPaused")
            paused.push_back(params);
    }, [](const Error&) {});

    // 196608 bytes divide by three, so each piece encodes to 262144 characters without padding,
    // and the pieces join into one valid base64 string.
    constexpr std::size_t kPiece = 3 << 16; // a whole number of base64 groups
    constexpr std::size_t kBody = 427 * kPiece; // just over 80 MiB
    // The bytes follow from the position alone, so the writer and the final check can each make a
    // piece when needed, and the test itself never holds the whole body.
    auto piece = [](std::size_t at) {
        std::string bytes(kPiece, '\0');
        for (std::size_t i = 0; i < kPiece; ++i)
            bytes[i] = char((at + i) * 131 >> 3);
        return bytes;
    };
    std::size_t before = peakResidentBytes();
    std::thread writer([&] {
        // Unlike sendText this adds no NUL, because all the pieces belong to one message; the only
        // NUL goes out with the closing text.
        auto sendAll = [&](const std::string& text) {
            std::size_t offset = 0;
            while (offset < text.size()) {
                auto sent = ::send(peer.theirs, text.data() + offset, text.size() - offset, MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                offset += std::size_t(sent);
            }
        };
        sendAll(R"({"method":"Fetch.requestPaused","params":{"requestId":"R1","request":{"url":"https://e.example/up","postData":")");
        // The text form as plain letters: the escapes are the small tests' matter.
        for (std::size_t at = 0; at < kBody; at += kPiece)
            sendAll(std::string(kPiece, 't'));
        sendAll(R"(","hasPostData":true,"postDataEntries":[{"bytes":")");
        for (std::size_t at = 0; at < kBody; at += kPiece)
            sendAll(base64Encode(piece(at)));
        sendAll(std::string(R"("}]}},"sessionId":"S"})") + '\0');
    });
    // The main queue is not run until the writer is done, so the connection must go on reading and
    // writing the file without it.
    writer.join();
    ASSERT_TRUE(testing::support::runMainUntil([&] {
        std::lock_guard guard(lock);
        return !paused.empty();
    }, seconds(120)));
    // Taken before the file is read back, so the strings of that check do not count.
    std::size_t growth = peakResidentBytes() - before;
    auto& request = paused[0]["request"];
    EXPECT_EQ(request["postData"].asString(), "");
    ASSERT_TRUE(request.isMember("kevraBodyFile"));
    EXPECT_EQ(request["kevraBodySize"].asUInt64(), kBody);
    std::string path = request["kevraBodyFile"].asString();
    EXPECT_EQ(std::filesystem::file_size(path), kBody);
    std::ifstream in(path, std::ios::binary);
    bool intact = true;
    // Compares one piece at a time and stops at the first difference.
    for (std::size_t at = 0; at < kBody && intact; at += kPiece) {
        std::string read(kPiece, '\0');
        in.read(read.data(), std::streamsize(kPiece));
        intact = read == piece(at);
    }
    EXPECT_TRUE(intact);
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizer keeps freed memory aside, so only the plain build measures this.)
    EXPECT_LT(growth, std::size_t(64) << 20) << "the body is never held in memory";
#else
    (void)growth;
#endif
    // Both forms of the body went to files, but the handler is given only the one with the decoded
    // entries, so exactly one may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1)
        << "the text form's file is gone";
    ::unlink(path.c_str());
    // The callbacks refer to lock and paused, which are destroyed before huge because they were
    // declared after it; the connection is therefore closed while they still exist.
    huge->close();
}
