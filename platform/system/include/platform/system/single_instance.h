#pragma once

#include <platform/base/expected.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::system {

// What a later start of the program hands the one that runs: the files and links it was
// started with, and that the user asked for the program (its window brought forward).
struct InstanceRequest {
    // Absolute file paths, as they were given; never anything else.
    std::vector<std::string> files;
    // Texts that begin with a URL scheme.
    std::vector<std::string> urls;
    bool reopen = true;
    // Until when its sender waits for the answer, on the clock both processes share; a request
    // read later is dropped unopened, since its sender has already said it was not taken.
    std::optional<std::chrono::system_clock::time_point> deadline;

    bool operator==(const InstanceRequest&) const = default;
};

inline constexpr const char* kInstanceErrorDomain = "InstanceErrorDomain";
// The running program did not take the request in time.
inline constexpr long kInstanceErrorNoAnswer = -1;
// The request is longer than the running program takes (too many files at once).
inline constexpr long kInstanceErrorTooLong = -3;
// The running program holds the lock but takes no requests (it is quitting), and has not ended
// within the wait.
inline constexpr long kInstanceErrorQuitting = -4;
// The longest request the running program takes.
inline constexpr std::size_t kInstanceRequestLimit = 1 << 20;

// The one running program of a data folder: it holds the lock "<name>.lock" there (an flock,
// which the kernel lets go when the process ends however it ends, so a program that died holds
// no later start) and listens on the socket "<name>.socket" beside it for the requests of later
// starts. Requests are taken only from processes of the same user, and only in their safe form:
// absolute paths, texts with a URL scheme.
class PrimaryInstance final {
public:
    // Runs a block on the loop that opens what later starts ask (the program's main loop).
    using Post = std::function<void(std::function<void()>)>;
    // Opens a request the loop took, on the loop.
    using Opener = std::function<void(const InstanceRequest&)>;
    // Asked on the loop before it takes a request: whether it still takes any (a loop that is
    // ending takes none).
    using Taking = std::function<bool()>;

    ~PrimaryInstance();
    PrimaryInstance(const PrimaryInstance&) = delete;
    PrimaryInstance& operator=(const PrimaryInstance&) = delete;

    // Starts taking requests; those that came before wait until then. Starts are heard side by
    // side, so one that stalls holds no other. A request is passed on only once its sender,
    // offered the take, has said it still waits: one whose sender has gone or whose deadline
    // has passed is dropped unopened. It is passed on through `post` to the loop, which takes
    // it and opens it with `open`; its sender is told it was taken only once the loop has
    // taken it. One the loop does not take (`taking` says no), has not taken a moment before
    // its sender would stop waiting, or has not taken when serving stops, is refused: the
    // sender then waits for this program's end and runs itself, or says nothing was opened.
    // Without `post`, requests are opened on the instance's own thread.
    void serve(Post post, Opener open, Taking taking = {});
    // Takes no more requests, refuses those on their way to the loop, and removes the socket;
    // the lock is kept until the instance goes (a start now waits for the lock and runs once
    // this program has ended). A program calls it as soon as its loop has ended, before any
    // other work of its end.
    void stopServing();

    const std::filesystem::path& lockPath() const { return m_lockPath; }

private:
    friend struct InstanceClaimer;
    PrimaryInstance() = default;
    void acceptLoop();
    // Hands a request to the loop and answers whether the loop took it.
    bool passOn(const InstanceRequest& request, std::optional<std::chrono::system_clock::time_point> senderDeadline);
    struct Loop;

    std::filesystem::path m_lockPath;
    std::filesystem::path m_socketPath;
    int m_lockFD = -1;
    int m_listenFD = -1;
    int m_wakeFD = -1;
    Post m_post;
    Opener m_open;
    Taking m_taking;
    std::shared_ptr<Loop> m_loop;
    std::thread m_thread;
};

// Makes this process the running program of `folder` (made when missing), or hands `request`
// to the program that runs there. Answers the primary instance when this process is it; none
// when the request was handed over and taken; an error when a program runs there and did not
// take it within `limit` (then it never opens it), when the request is longer than a running
// program takes, or when the folder cannot hold the lock (then nothing knows whether another
// runs). A program that is quitting takes no requests; its lock is waited for within
// `limit`, so that a start while it quits runs once it has ended (`kInstanceErrorQuitting` when
// it has not by then).
Expected<std::unique_ptr<PrimaryInstance>> claimInstanceOrHandOver(const std::filesystem::path& folder, const std::string& name,
    const InstanceRequest& request, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The request as it travels, and back: records of a kind letter and text, each ended by a zero
// byte, after a first record that names the form and before a last one that ends the message
// (the connection stays open for the answer). Reading drops what is not in the safe form and
// answers none for a text that is not such a message at all. The earlier form, ended by the
// sender's end of its side and answered without a second word, is still read.
std::string encodeInstanceRequest(const InstanceRequest& request);
std::optional<InstanceRequest> decodeInstanceRequest(const std::string& message);

} // namespace platform::system
