#include <platform/system/single_instance.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <future>
#include <mutex>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ps = platform::system;

namespace {

class Folder final {
public:
    Folder()
    {
        char pattern[] = "/tmp/instance-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The requests a primary instance was handed, for the test thread to wait on.
class Received final {
public:
    ps::PrimaryInstance::Opener handler()
    {
        return [this](const ps::InstanceRequest& request) {
            std::lock_guard guard(m_lock);
            m_requests.push_back(request);
            m_changed.notify_all();
        };
    }
    std::vector<ps::InstanceRequest> requests()
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ps::InstanceRequest> m_requests;
};

// A connection to the folder's socket made by hand, as a start of another build or a stalled
// one would make it.
class Connection final {
public:
    explicit Connection(const std::filesystem::path& folder)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = (folder / "kevra.socket").string();
        std::memcpy(address.sun_path, path.data(), path.size());
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    }
    ~Connection() { close(); }
    void send(const std::string& text) { EXPECT_EQ(::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }
    void endSending() { ::shutdown(m_fd, SHUT_WR); }
    // What the program answers until it ends the connection (or sends `enough` bytes).
    std::string answer(std::size_t enough = 64)
    {
        std::string text;
        char buffer[64];
        ssize_t n = 0;
        while (text.size() < enough && (n = ::recv(m_fd, buffer, std::min(sizeof buffer, enough - text.size()), 0)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

std::chrono::system_clock::time_point inAMinute()
{
    return std::chrono::system_clock::now() + std::chrono::minutes(1);
}

std::unique_ptr<ps::PrimaryInstance> claimPrimary(const std::filesystem::path& folder)
{
    auto claimed = ps::claimInstanceOrHandOver(folder, "kevra", {});
    EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error().description());
    EXPECT_TRUE(claimed && *claimed) << "the request was handed over: something else holds the folder";
    return claimed ? std::move(*claimed) : nullptr;
}

} // namespace

TEST(InstanceRequest, ItsFormCarriesOnlyAbsolutePathsAndURLs)
{
    struct Case {
        const char* name;
        ps::InstanceRequest sent;
        ps::InstanceRequest taken;
    };
    const Case cases[] = {
        { "files, links and a reopen", { { "/home/u/a.kvb", "/home/u/b c\nd.kvb" }, { "kevra://login?x=1" }, true },
            { { "/home/u/a.kvb", "/home/u/b c\nd.kvb" }, { "kevra://login?x=1" }, true } },
        { "nothing but files", { { "/a.kvb" }, {}, false }, { { "/a.kvb" }, {}, false } },
        { "a relative path is read against nothing", { { "a.kvb", "../b.kvb", "" }, {}, true }, { {}, {}, true } },
        { "a text without a scheme is no link", { {}, { "no scheme", "/x", "1x:y" }, true }, { {}, {}, true } },
        { "a zero byte would cut its record", { { std::string("/a\0/b", 5) }, { std::string("k:a\0b", 5) }, true }, { {}, {}, true } },
        { "a link of any length is no request", { {}, { "kevra:" + std::string(9000, 'a') }, true }, { {}, {}, true } },
        { "its sender's deadline", { { "/a.kvb" }, {}, true, std::chrono::system_clock::time_point(std::chrono::milliseconds(1798761600123)) },
            { { "/a.kvb" }, {}, true, std::chrono::system_clock::time_point(std::chrono::milliseconds(1798761600123)) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = ps::decodeInstanceRequest(ps::encodeInstanceRequest(c.sent));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.taken);
    }
    for (const std::string& notOurs : { std::string(), std::string("kevra-instance/1"), std::string("other/1\0R\0", 10),
             std::string("kevra-instance/1\0F/a", 20), std::string("kevra-instance/2\0F/a\0", 21) })
        EXPECT_FALSE(ps::decodeInstanceRequest(notOurs)) << notOurs;
}

// A second start on the same folder hands its request to the first, also before the first
// takes requests, and gets no lock of its own; another folder has a program of its own.
TEST(SingleInstance, ASecondStartHandsItsRequestToTheFirstAndAnotherFolderRunsBeside)
{
    Folder folder;
    Received received;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);

    const ps::InstanceRequest request { { "/home/u/talk.kvb" }, { "kevra://open" }, true };
    auto second = std::async(std::launch::async, [&] { return ps::claimInstanceOrHandOver(folder.path(), "kevra", request); });
    first->serve({}, received.handler());
    auto handed = second.get();
    ASSERT_TRUE(handed) << handed.error().description();
    EXPECT_FALSE(*handed) << "the second start holds the folder too";
    ASSERT_EQ(received.requests().size(), 1u);
    EXPECT_EQ(received.requests()[0], request);

    Folder other;
    auto beside = claimPrimary(other.path());
    EXPECT_TRUE(beside);

    // The first gone, the folder is free for the next start, whatever socket it left.
    first.reset();
    EXPECT_TRUE(claimPrimary(folder.path()));
}

// A data folder deep enough that its socket's path does not fit a socket address is reached
// all the same.
TEST(SingleInstance, AFolderTooDeepForASocketAddressIsReachedAllTheSame)
{
    Folder folder;
    const auto deep = folder.path() / std::string(60, 'a') / std::string(60, 'b');
    ASSERT_GT((deep / "kevra.socket").string().size(), sizeof(sockaddr_un::sun_path));
    Received received;
    auto first = claimPrimary(deep);
    ASSERT_TRUE(first);
    first->serve({}, received.handler());
    auto handed = ps::claimInstanceOrHandOver(deep, "kevra", { { "/a.kvb" }, {}, true });
    ASSERT_TRUE(handed) << handed.error().description();
    EXPECT_FALSE(*handed);
    EXPECT_EQ(received.requests().size(), 1u);
}

// A program killed outright leaves its lock file and its socket; neither holds the next start.
TEST(SingleInstance, AProgramKilledOutrightHoldsNoLaterStart)
{
    Folder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto claimed = ps::claimInstanceOrHandOver(folder.path(), "kevra", {});
        const char answer = claimed && *claimed ? 'p' : 'x';
        (void)::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'p');
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "kevra.lock"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "kevra.socket"));

    Received received;
    auto next = claimPrimary(folder.path());
    ASSERT_TRUE(next);
    next->serve({}, received.handler());
    // And it is the one later starts reach.
    auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/a.kvb" }, {}, true });
    ASSERT_TRUE(handed);
    EXPECT_FALSE(*handed);
    EXPECT_EQ(received.requests().size(), 1u);
}

// A start while the program quits is not lost to a listener that is going: it waits for the
// lock and runs once the program has ended.
TEST(SingleInstance, AStartWhileTheProgramQuitsRunsOnceItHasEnded)
{
    Folder folder;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);
    first->serve({}, {});
    first->stopServing();
    auto next = std::async(std::launch::async, [&] { return ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/a.kvb" }, {}, true }); });
    first.reset();
    auto claimed = next.get();
    ASSERT_TRUE(claimed) << claimed.error().description();
    EXPECT_TRUE(*claimed) << "the request went to the program that was quitting";
}

// A quit that outlasts the start's wait is told as a quit, not as a program that did not answer.
TEST(SingleInstance, AQuitThatOutlastsTheWaitIsToldAsSuch)
{
    Folder folder;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);
    first->serve({}, {});
    first->stopServing();
    auto claimed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/a.kvb" }, {}, true }, std::chrono::milliseconds(200));
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().code(), ps::kInstanceErrorQuitting) << claimed.error().description();
}

// Only the user's own processes hand anything over, even where the socket lets others in.
TEST(SingleInstance, AnotherUsersProcessIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    Folder folder;
    Received received;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);
    first->serve({}, received.handler());
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::filesystem::permissions(folder.path() / "kevra.socket", std::filesystem::perms::all);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = (folder.path() / "kevra.socket").string();
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        const auto message = ps::encodeInstanceRequest({ { "/etc/passwd" }, {}, true });
        (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer[16];
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3: no such user; 4: could not connect";
    EXPECT_TRUE(received.requests().empty());
}

// A start that gave up on a program that did not answer (stopped, here) has said its file was
// not opened; the program, once it goes on, does not open it after all, and still takes the
// starts that come after.
TEST(SingleInstance, ARequestWhoseStartGaveUpIsNeverOpened)
{
    Folder folder;
    int ready[2];
    int opened[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(opened), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto claimed = ps::claimInstanceOrHandOver(folder.path(), "kevra", {});
        if (claimed && *claimed)
            (*claimed)->serve({}, [fd = opened[1]](const ps::InstanceRequest& request) {
                for (const auto& file : request.files)
                    (void)::write(fd, (file + "\n").data(), file.size() + 1);
            });
        const char answer = claimed && *claimed ? 'p' : 'x';
        (void)::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    // Ended however the test ends, not left stopped.
    struct Killed {
        pid_t pid;
        ~Killed()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } killed { child };
    ::close(ready[1]);
    ::close(opened[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'p');

    // Stopped for certain before the first try: the signal is only sent by the call.
    ::kill(child, SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    for (const char* file : { "/first-try.kvb", "/second-try.kvb" }) {
        auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { file }, {}, true }, std::chrono::milliseconds(300));
        ASSERT_FALSE(handed) << "a stopped program took " << file;
        EXPECT_EQ(handed.error().code(), ps::kInstanceErrorNoAnswer);
    }
    ::kill(child, SIGCONT);
    auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/after.kvb" }, {}, true });
    ASSERT_TRUE(handed) << handed.error().description();
    EXPECT_FALSE(*handed);

    // Starts are settled in the order they came: the tries that gave up, before this one.
    std::string files;
    char buffer[256];
    ssize_t n = 0;
    while (files.find("/after.kvb\n") == std::string::npos && (n = ::read(opened[0], buffer, sizeof buffer)) > 0)
        files.append(buffer, static_cast<std::size_t>(n));
    ::close(opened[0]);
    EXPECT_EQ(files, "/after.kvb\n");
}

// A start that waits no longer, however it shows it, is offered nothing and has nothing opened;
// one that still waits is offered the take and has its request opened once it says so. A start
// of the earlier form, which ends its side with the request, is taken at once.
TEST(SingleInstance, ARequestIsTakenOnlyWhileItsStartStillWaits)
{
    Folder folder;
    Received received;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);
    first->serve({}, received.handler());

    struct Case {
        const char* name;
        std::optional<std::chrono::system_clock::time_point> deadline;
        // Whether it says it still waits, once offered.
        bool says;
        const char* offered;
        std::size_t opened;
    };
    const Case cases[] = {
        { "its deadline passed", std::chrono::system_clock::now() - std::chrono::seconds(1), false, "", 0 },
        { "no deadline", std::nullopt, false, "", 0 },
        { "it goes without a word once offered", inAMinute(), false, "ready", 0 },
        { "it still waits", inAMinute(), true, "ready", 1 },
    };
    std::size_t opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection(folder.path());
        connection.send(ps::encodeInstanceRequest({ { "/a.kvb" }, {}, true, c.deadline }));
        EXPECT_EQ(connection.answer(5), c.offered);
        if (c.says) {
            connection.send("go");
            EXPECT_EQ(connection.answer(), "taken");
        }
        connection.close();
        // A start handed over after it is settled after it.
        auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/marker.kvb" }, {}, true });
        ASSERT_TRUE(handed) << handed.error().description();
        opened += c.opened + 1;
        EXPECT_EQ(received.requests().size(), opened);
    }

    Connection earlier(folder.path());
    earlier.send(std::string("kevra-instance/1\0F/earlier.kvb\0", 32));
    earlier.endSending();
    EXPECT_EQ(earlier.answer(), "taken");
    ASSERT_EQ(received.requests().size(), opened + 1);
    EXPECT_EQ(received.requests().back().files, std::vector<std::string> { "/earlier.kvb" });
}

// A start that connects and then stalls, before its request or halfway through it, holds no
// other start: they are heard side by side.
TEST(SingleInstance, AStalledStartHoldsNoOther)
{
    Folder folder;
    Received received;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);
    first->serve({}, received.handler());
    const std::string request = ps::encodeInstanceRequest({ { "/a.kvb" }, {}, true, inAMinute() });
    for (const auto& sent : { std::string(), request.substr(0, request.size() / 2) }) {
        SCOPED_TRACE(sent.size());
        Connection stalled(folder.path());
        stalled.send(sent);
        // Well within the time a stalled start is given, far more than a hand-over takes.
        auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/b.kvb" }, {}, true }, std::chrono::seconds(3));
        ASSERT_TRUE(handed) << handed.error().description();
        EXPECT_FALSE(*handed);
    }
    EXPECT_EQ(received.requests().size(), 2u);
}

// A request longer than the program takes is refused before it is sent, as too long, not as
// a program that did not answer.
TEST(SingleInstance, ARequestTooLongIsRefusedAsSuch)
{
    Folder folder;
    Received received;
    auto first = claimPrimary(folder.path());
    ASSERT_TRUE(first);
    first->serve({}, received.handler());
    ps::InstanceRequest many;
    for (int i = 0; i < 20000; ++i)
        many.files.push_back("/home/user/kevras/a folder of many kevras/kevra number " + std::to_string(i) + ".kvb");
    ASSERT_GT(ps::encodeInstanceRequest(many).size(), ps::kInstanceRequestLimit);
    auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", many);
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error().code(), ps::kInstanceErrorTooLong) << handed.error().description();
    EXPECT_TRUE(received.requests().empty());
}

// A start tells its request to no program of another user's, even one that holds the folder's
// lock and listens on its socket.
TEST(SingleInstance, AStartTellsAnotherUsersProgramNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    Folder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    int ready[2];
    int heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A listener of its own, as another user's program would be: it offers the take to
        // whatever it is sent, and tells how much that was.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int lock = ::open((folder.path() / "kevra.lock").c_str(), O_RDWR | O_CREAT, 0666);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = (folder.path() / "kevra.socket").string();
        std::memcpy(address.sun_path, path.data(), path.size());
        const bool listening = lock >= 0 && ::flock(lock, LOCK_EX) == 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(listener, 4) == 0;
        const char answer = listening ? 'l' : 'x';
        (void)::write(ready[1], &answer, 1);
        const int peer = listening ? ::accept(listener, nullptr, nullptr) : -1;
        std::size_t total = 0;
        char buffer[4096];
        ssize_t n = 0;
        while (peer >= 0 && (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0) {
            if (total == 0)
                (void)::send(peer, "ready", 5, MSG_NOSIGNAL);
            total += static_cast<std::size_t>(n);
        }
        (void)::write(heard[1], &total, sizeof total);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(heard[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'l');

    auto handed = ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/home/u/secret.kvb" }, {}, true }, std::chrono::seconds(2));
    EXPECT_FALSE(handed) << "another user's program took the request";
    std::size_t total = 1;
    EXPECT_EQ(::read(heard[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    ::close(heard[0]);
    EXPECT_EQ(total, 0u) << "the start sent its request to another user's program";
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A program that quits after it offered to take a request, but before it passed it on, leaves
// the request to the start: the start waits for the lock and runs itself, its file not lost.
TEST(SingleInstance, AProgramThatQuitsBeforePassingTheRequestOnLeavesItToTheStart)
{
    Folder folder;
    const int lock = ::open((folder.path() / "kevra.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = (folder.path() / "kevra.socket").string();
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    auto start = std::async(std::launch::async, [&] { return ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/a.kvb" }, {}, true }); });
    // The program as it quits: the offer made and the start's word read, then its socket, the
    // connection and last its lock let go.
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string received;
    char buffer[256];
    ssize_t n = 0;
    while (!received.ends_with(std::string("\0E\0", 3)) && (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(n));
    ASSERT_EQ(::send(peer, "ready", 5, MSG_NOSIGNAL), 5);
    ASSERT_EQ(::recv(peer, buffer, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(buffer, 2), "go");
    ::close(listener);
    ::unlink(path.c_str());
    ::close(peer);
    ::close(lock);

    auto claimed = start.get();
    ASSERT_TRUE(claimed) << claimed.error().description();
    EXPECT_TRUE(*claimed) << "the start took its request for taken by a program that quit without it";
}

namespace {

// The program's loop, run by the test: what is posted to it waits until the test runs it.
class HandRunLoop final {
public:
    ps::PrimaryInstance::Post post()
    {
        return [this](std::function<void()> block) {
            std::lock_guard guard(m_lock);
            m_blocks.push_back(std::move(block));
            m_changed.notify_all();
        };
    }
    bool waitForBlock()
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return !m_blocks.empty(); });
    }
    void runAll()
    {
        std::vector<std::function<void()>> blocks;
        {
            std::lock_guard guard(m_lock);
            blocks.swap(m_blocks);
        }
        for (auto& block : blocks)
            block();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_blocks;
};

} // namespace

// A later start is told its request was taken only once the program's loop has taken it. One
// the loop has not taken when serving stops (its loop has ended, as at a quit), or that the
// loop does not take (it is ending), is refused: the start waits for the program's end and
// runs itself, and the program opens nothing of it, even should the loop run once more. One the
// loop does not get to a moment before its start stops waiting is refused too: the start says
// nothing was opened, and nothing is.
TEST(SingleInstance, AStartIsToldItsRequestWasTakenOnlyOnceTheProgramsLoopHasTakenIt)
{
    enum class Loop { takesIt, hasEnded, isEnding, isHeldUp };
    struct Case {
        const char* name;
        Loop loop;
    };
    const Case cases[] = {
        { "the loop takes it", Loop::takesIt },
        { "the loop has ended", Loop::hasEnded },
        { "the loop is ending", Loop::isEnding },
        { "the loop is held up past the start's wait", Loop::isHeldUp },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        Received received;
        HandRunLoop loop;
        auto first = claimPrimary(folder.path());
        ASSERT_TRUE(first);
        std::atomic<bool> taking = c.loop != Loop::isEnding;
        first->serve(loop.post(), received.handler(), [&taking] { return taking.load(); });
        const auto limit = c.loop == Loop::isHeldUp ? std::chrono::milliseconds(2500) : std::chrono::milliseconds(20000);
        auto start = std::async(std::launch::async, [&] { return ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/a.kvb" }, {}, true }, limit); });
        ASSERT_TRUE(loop.waitForBlock()) << "the request did not reach the loop";
        switch (c.loop) {
        case Loop::takesIt: {
            loop.runAll();
            auto handed = start.get();
            ASSERT_TRUE(handed) << handed.error().description();
            EXPECT_FALSE(*handed) << "the start ran beside the program that took its request";
            EXPECT_EQ(received.requests().size(), 1u);
            continue;
        }
        case Loop::hasEnded:
            // The program's end: serving stops once its loop has ended, the lock goes with it.
            first->stopServing();
            break;
        case Loop::isEnding:
            loop.runAll();
            break;
        case Loop::isHeldUp: {
            auto handed = start.get();
            ASSERT_FALSE(handed) << "the start was told a request was taken that the loop never took";
            EXPECT_EQ(handed.error().code(), ps::kInstanceErrorNoAnswer) << handed.error().description();
            loop.runAll();
            EXPECT_TRUE(received.requests().empty()) << "the program opened what its start said was not opened";
            continue;
        }
        }
        first.reset();
        auto claimed = start.get();
        ASSERT_TRUE(claimed) << claimed.error().description();
        EXPECT_TRUE(*claimed) << "the start was told its request was taken by a program whose loop did not take it";
        loop.runAll();
        EXPECT_TRUE(received.requests().empty()) << "the program whose loop had ended opened the request after all";
    }
}
