/*
 * Helpers for media tests: a silent sound driver, a collector for log lines, and a wait with a
 * time limit. The collector is shared by the whole process behind a mutex, so a test can poll
 * Contains through WaitFor while player threads are still logging.
 */
#pragma once

#include <kevra/foundation/log.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mediatest {

// No test plays through a real sound device; the dummy driver keeps the same time.
inline bool UseDummyAudio() { return setenv("SDL_AUDIODRIVER", "dummy", 1) == 0; }

// The core's log lines while it lives; players log from their own threads.
class Log final {
public:
    // The lines are static and are cleared here, so use one Log at a time: a second one would
    // empty the first one's lines.
    Log() { kevra::Log::SetLogger(&Collect); Lines().clear(); }
    // Puts back the console logger, not whichever logger was set before.
    ~Log() { kevra::Log::SetLogger(&kevra::ConsoleLogger); }
    bool Contains(uint32_t level, const std::string& text) const
    {
        std::lock_guard guard(Lock());
        for (const auto& [lineLevel, line] : Lines())
            if (lineLevel == level && line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::pair<uint32_t, std::string>>& Lines()
    {
        static std::vector<std::pair<uint32_t, std::string>> lines;
        return lines;
    }
    // Static because the logger is set as a plain function, which is also why the lock and the
    // lines are static.
    static void Collect(uint32_t level, const char*, const std::string& message)
    {
        std::lock_guard guard(Lock());
        Lines().emplace_back(level, message);
    }
};

// Checks the condition before the clock, so it runs at least once, and a condition that already
// holds returns without sleeping.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace mediatest
