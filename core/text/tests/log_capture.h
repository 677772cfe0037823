/*
 * Gathers log messages so that a test can search them by level and text. The list is static and
 * shared by all instances, so keep one capture alive at a time.
 */
#pragma once

#include <kevra/foundation/log.h>

#include <string>
#include <vector>

// Collects what the text library logs while it lives, then gives the console logger back.
class LogCapture final {
public:
    struct Line {
        uint32_t level;
        std::string message;
    };

    LogCapture()
    {
        // The static list outlives the object, so lines from an earlier capture must go first.
        lines().clear();
        kevra::Log::SetLogger(&Collect);
    }
    ~LogCapture() { kevra::Log::SetLogger(&kevra::ConsoleLogger); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(uint32_t level, const std::string& text) const
    {
        for (const auto& line : lines()) {
            if (line.level == level && line.message.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    // Counts messages that contain the text, not occurrences: a message holding it twice adds one.
    std::size_t Count(const std::string& text) const
    {
        std::size_t count = 0;
        for (const auto& line : lines())
            count += line.message.find(text) != std::string::npos;
        return count;
    }

private:
    static std::vector<Line>& lines()
    {
        static std::vector<Line> collected;
        return collected;
    }
    // Static because the logger is installed as a plain function, with no object to collect into.
    static void Collect(uint32_t level, const char*, const std::string& message) { lines().push_back({ level, message }); }
};
