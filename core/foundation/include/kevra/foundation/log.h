#pragma once

#include <fmt/printf.h>

#include <cstdint>
#include <string>

namespace kevra {

// Levels handed to loggers; names are "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
enum : uint32_t { LOG_TRACE = 0, LOG_DEBUG = 1, LOG_INFO = 2, LOG_WARN = 3, LOG_ERROR = 4 };

// The one channel every part of the viewer core logs on.
inline constexpr const char* DEFAULT_LOG_CHANNEL = "kevra_log:default";

using LoggerFunction = void (*)(uint32_t level, const char* channel, const std::string& message);

// The process-wide ordered list of loggers. It starts with the console logger; Append
// may run on any thread, SetLogger and AddLogger only while nobody appends.
class Log final {
public:
    static void SetLogger(LoggerFunction fn);
    static void AddLogger(LoggerFunction fn);
    static void Append(uint32_t level, const char* channel, const std::string& message);

    // The level's name, or null for a level outside 0 to 4.
    static const char* LevelName(uint32_t level);
};

// Writes "<LEVEL>\t<channel>\t<message>\n" to standard output and flushes it.
void ConsoleLogger(uint32_t level, const char* channel, const std::string& message);

namespace detail {
// printf-style formatting that never throws: a format the arguments do not fit is passed on as it is.
template <typename... Args>
std::string FormatLogMessage(const char* format, const Args&... args)
{
    try {
        return fmt::sprintf(format, args...);
    } catch (const std::exception&) {
        return format;
    }
}
} // namespace detail

// A level and a channel that format a message and append it to the log.
struct LogAppender final {
    uint32_t level;
    const char* channel;

    void operator()(const char* text) const { Log::Append(level, channel, text ? text : ""); }
    void operator()(const std::string& text) const { Log::Append(level, channel, text); }
    template <typename... Args>
    void operator()(const char* format, const Args&... args) const
    {
        Log::Append(level, channel, detail::FormatLogMessage(format, args...));
    }
};

// Shorthands for the default channel, printf-style.
template <typename... Args>
void LogError(const char* format, const Args&... args) { LogAppender { LOG_ERROR, DEFAULT_LOG_CHANNEL }(format, args...); }
template <typename... Args>
void LogWarn(const char* format, const Args&... args) { LogAppender { LOG_WARN, DEFAULT_LOG_CHANNEL }(format, args...); }
template <typename... Args>
void LogInfo(const char* format, const Args&... args) { LogAppender { LOG_INFO, DEFAULT_LOG_CHANNEL }(format, args...); }
template <typename... Args>
void LogDebug(const char* format, const Args&... args) { LogAppender { LOG_DEBUG, DEFAULT_LOG_CHANNEL }(format, args...); }

} // namespace kevra
