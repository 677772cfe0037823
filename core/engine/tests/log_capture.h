/*
 * Points the process-wide logger at a static list for the lifetime of a LogCapture, so tests can
 * search what was logged. The list and its mutex are shared by all instances, so captures must not
 * overlap: a second one empties the list, and its end stops the first one's collecting too.
 */
#pragma once

#include <kevra/foundation/log.h>

#include <mutex>
#include <string>
#include <vector>

// Collects what the viewer core logs while it lives (from any thread), then gives the
// console logger back.
struct LoggedLine {
    uint32_t level;
    std::string channel;
    std::string message;
};

class LogCapture final {
public:
    LogCapture()
    {
        std::lock_guard guard(lock());
        // Removes what an earlier capture left, before new lines can arrive.
        lines().clear();
        kevra::Log::SetLogger(&Collect);
    }
    ~LogCapture() { kevra::Log::SetLogger(&kevra::ConsoleLogger); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy, so callers can walk it while other threads go on logging.
    std::vector<LoggedLine> Lines() const
    {
        std::lock_guard guard(lock());
        return lines();
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (auto& line : Lines())
            out.push_back(line.message);
        return out;
    }
    // The level of the first line holding `text`, or -1.
    int LevelOf(const std::string& text) const
    {
        for (auto& line : Lines()) {
            if (line.message.find(text) != std::string::npos)
                return static_cast<int>(line.level);
        }
        return -1;
    }
    bool Contains(const std::string& text) const { return LevelOf(text) != -1; }
    void Clear()
    {
        std::lock_guard guard(lock());
        lines().clear();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<LoggedLine>& lines()
    {
        static std::vector<LoggedLine> collected;
        return collected;
    }
    static void Collect(uint32_t level, const char* channel, const std::string& message)
    {
        std::lock_guard guard(lock());
        // A null channel is stored as empty text, because a std::string cannot be built from null.
        lines().push_back({ level, channel ? channel : "", message });
    }
};
