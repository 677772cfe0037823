#pragma once

#include <mutex>

namespace platform::dispatch {

// The lock objects of the few classes designed to take locks (cookie store, CSRF token,
// progress registry, disk cache, user defaults); everything else serialises on a queue.
template <typename Mutex>
class BasicLock final {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }

    template <typename F>
    decltype(auto) withLock(F&& f)
    {
        std::lock_guard guard(m_mutex);
        return f();
    }

private:
    Mutex m_mutex;
};

using Lock = BasicLock<std::mutex>;
using RecursiveLock = BasicLock<std::recursive_mutex>;

using OnceFlag = std::once_flag;
template <typename F>
void callOnce(OnceFlag& flag, F&& f)
{
    std::call_once(flag, std::forward<F>(f));
}

} // namespace platform::dispatch
