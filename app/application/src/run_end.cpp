#include <app/application/run_end.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One write of `text` to `fd` that never waits: what a blocked descriptor does not take at
// once is dropped. The descriptor's flags come back as they were, since its open file is
// shared with whatever started the process.
void writeWithoutWaiting(int fd, const std::string& text)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return;
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags);
}

} // namespace

bool qv_flushLogsThenMarkRunClean(const std::function<void()>& flush, const std::function<void()>& markClean,
    std::chrono::milliseconds limit, int report)
{
    // The flush runs on a thread of its own that may outlive this call: a hung flush is left
    // behind as the process ends.
    struct Done {
        std::mutex lock;
        std::condition_variable ended;
        bool flushed = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([done, flush] {
        flush();
        std::lock_guard guard(done->lock);
        done->flushed = true;
        done->ended.notify_all();
    }).detach();
    {
        std::unique_lock guard(done->lock);
        if (!done->ended.wait_for(guard, limit, [&] { return done->flushed; })) {
            writeWithoutWaiting(report,
                "kevra: the last flush of the logs did not end within " + std::to_string(limit.count())
                    + " ms; the run is not marked clean\n");
            return false;
        }
    }
    markClean();
    std::fflush(nullptr);
    return true;
}
