#include "walk_fixture.h"

#include <testing/support/temp_dir.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

namespace {

// A resolver of the test's own on 127.0.0.1:53 of the network namespace it is made in: it
// keeps every name it is asked for and answers that none exists.
class LoggingResolver final {
public:
    LoggingResolver()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            m_failure = std::string("cannot listen on 127.0.0.1:53: ") + std::strerror(errno);
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~LoggingResolver()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    LoggingResolver(const LoggingResolver&) = delete;
    LoggingResolver& operator=(const LoggingResolver&) = delete;

    const std::string& failure() const { return m_failure; }

    // The names asked so far, each with the seconds since the resolver started at its first ask.
    std::map<std::string, double> names() const
    {
        std::lock_guard guard(m_lock);
        return m_names;
    }

private:
    void serve()
    {
        const auto start = std::chrono::steady_clock::now();
        unsigned char query[1500];
        while (!m_stopping) {
            pollfd ready { m_socket, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t length = ::recvfrom(m_socket, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length < 12)
                continue;
            // The question's name: length-prefixed labels after the 12-byte header.
            std::string name;
            ssize_t at = 12;
            while (at < length && query[at] != 0 && at + 1 + query[at] <= length) {
                if (!name.empty())
                    name += '.';
                name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
                at += 1 + query[at];
            }
            const ssize_t questionEnd = at + 5; // the root label, type and class
            if (questionEnd > length)
                continue;
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            {
                std::lock_guard guard(m_lock);
                m_names.try_emplace(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            // The answer: the question back, "no such name", recursion as asked.
            std::vector<unsigned char> answer(query, query + questionEnd);
            answer[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x01));
            answer[3] = 0x83;
            for (int i = 4; i < 12; ++i)
                answer[i] = 0;
            answer[5] = 1;
            ::sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    int m_socket = -1;
    std::string m_failure;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::map<std::string, double> m_names;
};

// The steps of the walk's private network, in the order it takes them: a network and mount
// namespace of its own with its mounts kept private, its loopback up, 127.0.0.1:53 bound and a
// file mounted over /etc/resolv.conf. Returns the number of the first that fails, with errno
// telling why, or 0. System calls only: it runs in a child of a process with other threads.
int takePrivateNetworkSteps()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return 1;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 2;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback {};
    std::memcpy(loopback.ifr_name, "lo", 3);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        return 3;
    loopback.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return 3;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int resolver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (resolver < 0 || ::bind(resolver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 4;
    if (::mount("/etc/resolv.conf", "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return 5;
    return 0;
}

// Whether this process may make the private network the walk runs in, found by taking its
// steps in a child that ends at once (root alone does not tell: a container's root may lack
// the capabilities). Empty when it may; else the step that failed and why.
std::string privateNetworkRefusal()
{
    static const char* const steps[] = { "", "unshare", "making the mounts private", "bringing the loopback up", "binding 127.0.0.1:53",
        "mounting over /etc/resolv.conf" };
    struct Outcome {
        int step = 0;
        int error = 0;
    };
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return std::string("fork: ") + std::strerror(error);
    }
    if (child == 0) {
        const Outcome outcome { takePrivateNetworkSteps(), errno };
        (void)!::write(channel[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(channel[1]);
    Outcome outcome;
    const bool told = ::read(channel[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!told)
        return "the trial process ended without an answer";
    if (outcome.step <= 0 || outcome.step >= static_cast<int>(std::size(steps)))
        return {};
    return std::string(steps[outcome.step]) + ": " + std::strerror(outcome.error);
}

// The application, its browser and the service run in a network namespace of their own
// (loopback only) whose resolver is the test's: whatever name anything there looks up, the
// test sees. A user signs in, opens a kevra in the editor, types, closes it with Ctrl+W and
// quits with Ctrl+Q. Nothing may have been looked up but the service's host: the browser
// serves the editor page and the requests the page makes, and contacts nobody by itself.
class Privacy : public Walk {
protected:
    Privacy() { m_output = kOutputs / "privacy"; }

    void SetUp() override
    {
        if (const std::string refusal = privateNetworkRefusal(); !refusal.empty())
            GTEST_SKIP() << "this process may not make a private network of its own (" << refusal << ")";
        // Namespaces are a thread's: this one enters them and starts the run there, so that
        // the run's processes are inside, and the test's display server (started before,
        // outside) is reached through its socket in /tmp/.X11-unix.
        std::thread([this] {
            ASSERT_NO_FATAL_FAILURE(enterPrivateNetwork());
            Walk::SetUp();
        }).join();
    }

    void enterPrivateNetwork()
    {
        ASSERT_EQ(::unshare(CLONE_NEWNET | CLONE_NEWNS), 0) << "unshare: " << std::strerror(errno);
        // Our mounts stay ours; the system's resolver configuration is untouched outside.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << "mount: " << std::strerror(errno);
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(control, 0);
        ifreq loopback {};
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        const bool up = ::ioctl(control, SIOCGIFFLAGS, &loopback) == 0 && (loopback.ifr_flags |= IFF_UP | IFF_RUNNING, true)
            && ::ioctl(control, SIOCSIFFLAGS, &loopback) == 0;
        ::close(control);
        ASSERT_TRUE(up) << "cannot bring the loopback up: " << std::strerror(errno);
        m_resolver = std::make_unique<LoggingResolver>();
        ASSERT_TRUE(m_resolver->failure().empty()) << m_resolver->failure();
        std::ofstream(m_folder / "resolv.conf") << "nameserver 127.0.0.1\noptions attempts:1 timeout:1\n";
        ASSERT_EQ(::mount((m_folder / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0)
            << "cannot put our resolver in /etc/resolv.conf: " << std::strerror(errno);
    }

    // The browser processes of this run: "chromium" with the run's home in its environment.
    // The browser's processes of this run: those descending from a process of the run's home.
    // A browser's own environment is no guide: its helpers write their titles over it.
    std::vector<pid_t> browserProcesses() const
    {
        const std::string home = "HOME=" + m_run->home().string();
        const auto ofTheRun = [&](pid_t pid) {
            const std::string environment = readAll(fs::path("/proc") / std::to_string(pid) / "environ");
            return environment.starts_with(home + '\0') || environment.find('\0' + home + '\0') != std::string::npos;
        };
        const auto parentOf = [](pid_t pid) {
            // "pid (comm) state ppid …", where comm may hold spaces and parentheses.
            const std::string stat = readAll(fs::path("/proc") / std::to_string(pid) / "stat");
            const auto close = stat.rfind(')');
            pid_t parent = 0;
            if (close != std::string::npos)
                std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent);
            return parent;
        };
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                continue;
            if (readAll(entry.path() / "comm") != "chromium\n")
                continue;
            for (pid_t pid = static_cast<pid_t>(std::stoi(name)); pid > 1; pid = parentOf(pid))
                if (ofTheRun(pid)) {
                    found.push_back(static_cast<pid_t>(std::stoi(name)));
                    break;
                }
        }
        return found;
    }

    // The names looked up but the service's own host, with when they were first asked.
    std::string foreignNames() const
    {
        std::string service = m_run->serviceURL();
        service = service.substr(service.find("://") + 3);
        service = service.substr(0, service.find_first_of(":/"));
        std::string list;
        for (const auto& [name, seconds] : m_resolver->names())
            if (name != service) {
                char when[32];
                std::snprintf(when, sizeof when, " (at %.1f s)", seconds);
                list += "\n  " + name + when;
            }
        return list;
    }

    testing::support::TempDir m_folder;
    std::unique_ptr<LoggingResolver> m_resolver;
    // When the browser was first seen running (it starts with the application).
    std::chrono::steady_clock::time_point m_browserSeen = std::chrono::steady_clock::now();
};

TEST_P(Privacy, TheBrowserLooksUpNoNameButTheServices)
{
    step("sign in and reach the home screen", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return drawnCards().size() == 3; }, kAnswer)) << "no home screen with the demo account's cards";
    });

    step("the browser holds no Google API key or client", [&] {
        std::vector<pid_t> browsers;
        ASSERT_TRUE(waitFor([&] { return !(browsers = browserProcesses()).empty(); }, kAnswer)) << "no browser process of this run";
        m_browserSeen = std::chrono::steady_clock::now();
        for (const pid_t pid : browsers) {
            const std::string environment = readAll(fs::path("/proc") / std::to_string(pid) / "environ");
            for (const char* variable : { "GOOGLE_API_KEY=", "GOOGLE_DEFAULT_CLIENT_ID=", "GOOGLE_DEFAULT_CLIENT_SECRET=" })
                EXPECT_TRUE(!environment.starts_with(variable) && environment.find(std::string(1, '\0') + variable) == std::string::npos)
                    << "browser process " << pid << " has " << variable << "… in its environment";
        }
    });

    step("open a kevra in the editor, type and close it with Ctrl+W", [&] {
        const auto cards = drawnCards();
        ASSERT_FALSE(cards.empty());
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        const Rect thumbnail = thumbnailOf(*first);
        m_x->doubleClick(thumbnail.x + 60, thumbnail.y + 40);
        std::optional<TopWindow> editor;
        ASSERT_TRUE(waitFor([&] { return (editor = windowWhere([](const TopWindow& w) { return w.title == "Welcome to Kevra"; })).has_value(); }, kStart))
            << "double-clicking the card opened no editor window (" << layoutSeen() << ")";
        const Rect page = editor->frame;
        ASSERT_TRUE(waitFor([&] { return showsEditorPage(page); }, kStart)) << "the editor window shows no editor page";
        pauseUntilStill(page);
        const Picture loaded = m_x->shot(page);
        m_x->click(page.midX(), page.y + page.height * 2 / 3);
        m_x->type(" Typed in private");
        ASSERT_TRUE(waitFor([&] { return m_x->shot(page).differingShare(loaded, page) > 0.0005; }, kAnswer))
            << "typing into the editor page changed nothing on it";
        pauseUntilStill(page);
        m_x->press("w", { "ctrl" });
        ASSERT_TRUE(waitFor([&] { return !windowWhere([](const TopWindow& w) { return w.title == "Welcome to Kevra"; }); }, kStart))
            << "Ctrl+W did not close the editor window";
    });

    // The browser's own services start fetching within seconds of its start, the slowest
    // (optimisation models) after about ten: the run lasts at least that long before it quits.
    const auto ran = std::chrono::steady_clock::now() - m_browserSeen;
    if (ran < 15s)
        testing::e2e::pauseFor(std::chrono::duration_cast<std::chrono::milliseconds>(15s - ran));
    m_x->press("q", { "ctrl" });
    EXPECT_TRUE(waitFor([&] { return !m_run->running(); }, kStart)) << "Ctrl+Q did not quit the application";

    const std::string foreign = foreignNames();
    EXPECT_TRUE(foreign.empty()) << "names looked up besides the service's host:" << foreign;
}

// On a bare display server only: what is looked up does not depend on a window manager.
INSTANTIATE_TEST_SUITE_P(, Privacy, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
