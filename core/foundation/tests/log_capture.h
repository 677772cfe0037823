/*
 * Makes a static function the sole logger, and since a plain function pointer carries no object,
 * the lines go into one static vector. Captures alive at the same time therefore share their
 * lines: a new one empties them, and the first to be destroyed ends the capture for both.
 */
#pragma once

#include <kevra/foundation/log.h>

#include <string>
#include <vector>

// Collects what the viewer core logs while it lives, then gives the console logger back.
struct LoggedLine {
    uint32_t level;
    std::string channel;
    std::string message;
};

class LogCapture final {
public:
    LogCapture()
    {
        lines().clear();
        kevra::Log::SetLogger(&Collect);
    }
    ~LogCapture() { kevra::Log::SetLogger(&kevra::ConsoleLogger); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LoggedLine>& Lines() const { return lines(); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (auto& line : lines())
            out.push_back(line.message);
        return out;
    }
    bool Contains(const std::string& text) const
    {
        for (auto& line : lines()) {
            if (line.message.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    static std::vector<LoggedLine>& lines()
    {
        static std::vector<LoggedLine> collected;
        return collected;
    }
    static void Collect(uint32_t level, const char* channel, const std::string& message)
    {
        // A null channel is stored as empty text, because a std::string must not be built from
        // null.
        lines().push_back({ level, channel ? channel : "", message });
    }
};
