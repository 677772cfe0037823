#include <platform/system/single_instance.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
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
    ps::PrimaryInstance::Handler handler()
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = ps::decodeInstanceRequest(ps::encodeInstanceRequest(c.sent));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.taken);
    }
    for (const std::string& notOurs : { std::string(), std::string("kevra-instance/1"), std::string("other/1\0R\0", 10),
             std::string("kevra-instance/1\0F/a", 20) })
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
    first->serve(received.handler());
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
    first->serve(received.handler());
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
    next->serve(received.handler());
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
    first->serve(nullptr);
    first->stopServing();
    auto next = std::async(std::launch::async, [&] { return ps::claimInstanceOrHandOver(folder.path(), "kevra", { { "/a.kvb" }, {}, true }); });
    first.reset();
    auto claimed = next.get();
    ASSERT_TRUE(claimed) << claimed.error().description();
    EXPECT_TRUE(*claimed) << "the request went to the program that was quitting";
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
    first->serve(received.handler());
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
