#include "devtools_connection.h"
#include "json_values.h"

#include <platform/browser/browser_error.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace platform::browser;
using namespace platform::dispatch;

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
};

class SplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterTest, EndsMessagesAtNulWhereverChunksBreak)
{
    MessageSplitter splitter(1 << 10);
    std::vector<std::string> messages;
    for (auto& chunk : GetParam().chunks)
        ASSERT_TRUE(splitter.append(chunk, messages));
    EXPECT_EQ(messages, GetParam().messages);
}

using namespace std::string_literals;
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
    EXPECT_TRUE(splitter.append("12345678", messages, &oversized));
    EXPECT_FALSE(splitter.append("9", messages, &oversized));
    EXPECT_EQ(splitter.buffered(), 0u);
    EXPECT_FALSE(splitter.append(std::string(200 * 1024, 'x'), messages, &oversized));
    EXPECT_EQ(splitter.buffered(), 0u) << "a message past the limit is not held";
    EXPECT_FALSE(splitter.append("end\0{}\0"s, messages, &oversized));
    EXPECT_EQ(messages, (std::vector<std::string> { "{}" }));
    ASSERT_EQ(oversized.size(), 1u);
    EXPECT_EQ(oversized[0].head, "123456789");
    EXPECT_EQ(oversized[0].tail.size(), MessageSplitter::kKeptEnds);
    EXPECT_TRUE(oversized[0].tail.ends_with("xend"));
    EXPECT_EQ(oversized[0].size, 9 + 200 * 1024 + 3u);
    EXPECT_TRUE(splitter.append("{\"a\":1}\0"s, messages, &oversized));
    EXPECT_EQ(messages.back(), "{\"a\":1}");
}

TEST(MessageIdentity, NamesRepliesAndPausedRequestsByTheirEnds)
{
    auto reply = identifyMessage(R"({"id":42,"result":{"result":{"value":")", R"("}}})");
    EXPECT_EQ(reply.id, 42);
    auto paused = identifyMessage(R"({"method":"Fetch.requestPaused","params":{"requestId":"interception-job-7.0","request":{"postData":")",
        R"(\"sessionId\":\"fake\""}},"sessionId":"6D1F"})");
    EXPECT_FALSE(paused.id);
    EXPECT_EQ(paused.method, "Fetch.requestPaused");
    EXPECT_EQ(paused.requestId, "interception-job-7.0");
    EXPECT_EQ(paused.sessionId, "6D1F");
    auto nothing = identifyMessage(R"(["id":1])", "");
    EXPECT_FALSE(nothing.id);
    EXPECT_TRUE(nothing.method.empty());
}

// The browser's end of the pipe, played by the test.
class FakeBrowser final {
public:
    FakeBrowser()
    {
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
            for (auto& message : messages)
                pending.push_back(message);
            messages.clear();
        }
        auto text = pending.front();
        pending.erase(pending.begin());
        return *parseJSON(text, std::size_t(64) << 20, 100);
    }
    void sendText(const std::string& text)
    {
        auto framed = text + '\0';
        std::size_t offset = 0;
        while (offset < framed.size()) {
            auto sent = ::send(theirs, framed.data() + offset, framed.size() - offset, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            offset += static_cast<std::size_t>(sent);
        }
    }
    void hangUp()
    {
        ::close(theirs);
        theirs = -1;
    }

    int ours = -1;
    int theirs = -1;
    MessageSplitter splitter { std::size_t(64) << 20 };
    std::vector<std::string> pending;
};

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

bool waitFor(const std::function<bool()>& condition)
{
    return testing::support::runMainUntil(condition, seconds(10));
}

class ConnectionTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        DevToolsConnection::Options options;
        options.clock = clockPtr();
        options.commandTimeout = seconds(5);
        connection = DevToolsConnection::create(browser.ours, options);
        connection->start(
            [this](const std::string& method, const Json::Value& params, const std::string& session) {
                std::lock_guard guard(recorder.lock);
                recorder.events.push_back(method + "|" + session + "|" + params["n"].asString());
            },
            [this](const Error& error) {
                std::lock_guard guard(recorder.lock);
                recorder.closed.push_back(error);
            });
    }
    void TearDown() override
    {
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
    advanceSeconds(4.9);
    EXPECT_EQ(recorder.replyCount(), 0u);
    advanceSeconds(0.2);
    ASSERT_EQ(recorder.replyCount(), 1u);
    EXPECT_TRUE(recorder.replies[0].error().matches(kBrowserErrorDomain, BrowserTimedOut));
    // A late reply finds nobody waiting.
    browser.sendText(R"({"id":)" + std::to_string(sent["id"].asInt64()) + R"(,"result":{}})");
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
    browser.receive();
    browser.hangUp();
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 2 && recorder.closedCount() == 1; }));
    for (auto& reply : recorder.replies)
        EXPECT_TRUE(reply.error().matches(kBrowserErrorDomain, BrowserUnavailable));
    EXPECT_FALSE(connection->isOpen());
    connection->send("Page.reload", Json::Value(Json::objectValue), "S", recorder.reply());
    EXPECT_EQ(recorder.replyCount(), 3u) << "a command after the end fails at once";
    EXPECT_EQ(recorder.closedCount(), 1u);
}

TEST_F(ConnectionTest, CarriesMessagesOfSeveralMegabytesBothWays)
{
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
    peer.sendText(R"({"id":)" + std::to_string(notJSON["id"].asInt64()) + R"(,"result":{"value":"\x"}})");
    peer.sendText(R"({"method":"Fetch.requestPaused","params":{"requestId":"job-1","request":{"postData":")" + big
        + R"("}},"sessionId":"S2"})");
    peer.sendText(R"({"id":)" + std::to_string(fine["id"].asInt64()) + R"(,"result":{}})");
    ASSERT_TRUE(waitFor([&] { return recorder.replyCount() == 3; }));
    {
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
    ASSERT_EQ(::write(exited, &one, sizeof one), 8);
    ASSERT_TRUE(waitFor([&] { return recorder.closedCount() == 1; }));
    EXPECT_TRUE(recorder.closed[0].matches(kBrowserErrorDomain, BrowserUnavailable));
    connection->close();
    ::close(exited);

    FakeBrowser other;
    auto quiet = DevToolsConnection::create(other.ours, {});
    std::atomic<int> reports { 0 };
    quiet->start([](auto&, auto&, auto&) {}, [&](const Error&) { ++reports; });
    quiet->close();
    other.hangUp();
    testing::support::drainMain();
    EXPECT_EQ(reports.load(), 0);
}

} // namespace
