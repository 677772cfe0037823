#include <app/application/run_end.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

bool qv_flushLogsThenMarkRunClean(const std::function<void()>& flush, const std::function<void()>& markClean,
    std::chrono::milliseconds limit, std::FILE* report)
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
            std::fprintf(report, "kevra: the last flush of the logs did not end within %lld ms; the run is not marked clean\n",
                static_cast<long long>(limit.count()));
            std::fflush(report);
            return false;
        }
    }
    markClean();
    return true;
}
