#pragma once

#include <platform/base/error.h>
#include <platform/dispatch/queue.h>
#include <platform/net/http_types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

class Session;

// One transfer. Created suspended; `resume` starts it; it completes exactly once, through
// its completion on the session's delegate queue, also when cancelled (URLErrorCancelled).
class Task final : public std::enable_shared_from_this<Task> {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    std::uint64_t taskIdentifier() const { return m_identifier; }
    std::string taskDescription() const;
    void setTaskDescription(std::string description);
    float priority() const { return m_priority; }
    void setPriority(float priority) { m_priority = priority; }
    State state() const { return m_state.load(); }
    const URLRequest& originalRequest() const { return m_request; }

    void resume();
    void cancel();

    ~Task();

    struct Transfer; // the transport's state of this task, private to the session

private:
    friend class Session;
    Task(std::weak_ptr<Session> session, std::uint64_t identifier, URLRequest request);

    std::weak_ptr<Session> m_session;
    std::uint64_t m_identifier;
    URLRequest m_request;
    mutable std::mutex m_lock;
    std::string m_description;
    std::atomic<float> m_priority { 0 };
    std::atomic<State> m_state { State::Suspended };
    std::shared_ptr<Transfer> m_transfer;
};

using DataCompletion = std::function<void(const std::optional<HTTPResponse>&, std::string body, const std::optional<Error>&)>;
using DownloadCompletion = std::function<void(const std::optional<HTTPResponse>&, const std::filesystem::path& file,
    const std::optional<Error>&)>;
using ProgressCallback = std::function<void(const Progress&)>;
// Told of every redirect answer before it is followed, on the transport's thread; it may
// change the next request. Returning false stops there and completes with the redirect answer.
using RedirectHook = std::function<bool(const HTTPResponse& redirect, URLRequest& next)>;

// An HTTP client session over libcurl: one multi handle driven on a worker thread of its
// own. Certificates are always verified, TLS 1.2 at least, and curl's own cookie engine
// is off (the application's cookie jar is the only cookie store). Completions are
// delivered on the delegate queue (the main queue unless configured); progress and the
// redirect hook run on the worker thread.
class Session final : public std::enable_shared_from_this<Session> {
public:
    struct Configuration {
        long maxConnectionsPerHost = 6;
        double timeoutInterval = 60;
        // A CA bundle to trust instead of the system's (tests trust their own certificate only).
        std::string caFile;
        // A PEM file of one more root to trust beside the roots in use (the system's, or
        // caFile's), never in their place; read when the session is made.
        std::string extraTrustedRootFile;
        std::shared_ptr<dispatch::Queue> delegateQueue;
        // Completions run on the session's own worker thread, as blocks of `workerQueue()`,
        // and `delegateQueue` is not used.
        bool deliversOnWorker = false;
        int maxRedirects = 10;
    };

    static std::shared_ptr<Session> create(Configuration configuration);
    ~Session();

    const Configuration& configuration() const { return m_configuration; }

    std::shared_ptr<Task> dataTask(URLRequest request, DataCompletion completion, ProgressCallback uploadProgress = {},
        ProgressCallback downloadProgress = {});
    // The answer streams into a temporary file beside `destination`, which replaces the
    // destination only when the status is 200 to 299; otherwise nothing lands there.
    std::shared_ptr<Task> downloadTask(URLRequest request, std::filesystem::path destination, DownloadCompletion completion,
        ProgressCallback downloadProgress = {});

    // A serial queue and a clock kept by the session's worker thread, whose blocks and
    // deadlines run there between its transfers. Work that only starts this session's
    // requests and reads their answers (a periodic probe with `deliversOnWorker`) then wakes
    // no other thread: on this machine a wake-up between threads costs about as much as a
    // small request. A block must not wait for the session's own transfers, and once the
    // session has ended the queue runs nothing more.
    std::shared_ptr<dispatch::Queue> workerQueue() const;
    std::shared_ptr<dispatch::Clock> workerClock() const;

    void setRedirectHook(RedirectHook hook);
    std::vector<std::shared_ptr<Task>> tasks() const;
    void cancelTasksWithDescription(const std::string& description);
    // Cancels every task; the session accepts no new ones afterwards.
    void invalidateAndCancel();
    bool isInvalidated() const { return m_invalidated.load(); }

    // Removes the files of every session's downloads that have landed but whose completions
    // have not run, for a process that ends before its delegate queues run them: nobody was
    // told of those files, and nobody would remove them.
    static void discardUndeliveredDownloads();

    // "libcurl/7.88.1"
    static std::string libraryVersion();

private:
    explicit Session(Configuration configuration);
    friend class Task;
    std::shared_ptr<Task> makeTask(URLRequest request);
    void start(const std::shared_ptr<Task>& task);
    void cancel(const std::shared_ptr<Task>& task);
    void forget(const Task* task);

    Configuration m_configuration;
    std::atomic<bool> m_invalidated { false };
    struct Engine;
    class WorkerQueue;
    class WorkerClock;
    std::shared_ptr<Engine> m_engine;
    std::shared_ptr<WorkerQueue> m_workerQueue;
    std::shared_ptr<WorkerClock> m_workerClock;
};

} // namespace platform::net
