/*
 * Replaces the core's logger with one that stores each line, for as long as a LogLines object
 * lives. The lines sit in one static list shared by all instances, so use one object at a time.
 */
#pragma once

#include <kevra/foundation/log.h>

#include <string>
#include <vector>

// Collects what the viewer core logs while it lives, then gives the console logger back.
class LogLines final {
public:
    struct Line {
        uint32_t level;
        std::string channel;
        std::string message;
        bool operator==(const Line&) const = default;
    };

    LogLines()
    {
        // The list outlives each object, so lines from an earlier test have to be dropped here.
        lines().clear();
        kevra::Log::SetLogger(&Collect);
    }
    ~LogLines() { kevra::Log::SetLogger(&kevra::ConsoleLogger); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const std::vector<Line>& Lines() const { return lines(); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (auto& line : lines())
            out.push_back(line.message);
        return out;
    }

private:
    static std::vector<Line>& lines()
    {
        static std::vector<Line> collected;
        return collected;
    }
    static void Collect(uint32_t level, const char* channel, const std::string& message)
    {
        // A null channel is stored as an empty string, since std::string cannot be built from
        // null.
        lines().push_back({ level, channel ? channel : "", message });
    }
};
