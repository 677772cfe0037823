#include <kevra/foundation/log.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace kevra {

namespace {
using LoggerList = std::vector<LoggerFunction>;

// Appenders take a snapshot, so a logger may itself log or change the list without deadlock.
struct LoggerState {
    std::mutex lock;
    std::shared_ptr<const LoggerList> loggers = std::make_shared<const LoggerList>(LoggerList { ConsoleLogger });
};

LoggerState& state()
{
    static LoggerState s;
    return s;
}

const char* const LEVEL_NAMES[] = { "TRACE", "DEBUG", "INFO", "WARN", "ERROR" };
} // namespace

void Log::SetLogger(LoggerFunction fn)
{
    auto list = std::make_shared<const LoggerList>(LoggerList { fn });
    std::lock_guard guard(state().lock);
    state().loggers = std::move(list);
}

void Log::AddLogger(LoggerFunction fn)
{
    std::lock_guard guard(state().lock);
    auto list = std::make_shared<LoggerList>(*state().loggers);
    list->push_back(fn);
    state().loggers = std::move(list);
}

void Log::Append(uint32_t level, const char* channel, const std::string& message)
{
    std::shared_ptr<const LoggerList> loggers;
    {
        std::lock_guard guard(state().lock);
        loggers = state().loggers;
    }
    for (LoggerFunction fn : *loggers) {
        if (fn)
            fn(level, channel, message);
    }
}

const char* Log::LevelName(uint32_t level)
{
    return level < std::size(LEVEL_NAMES) ? LEVEL_NAMES[level] : nullptr;
}

void ConsoleLogger(uint32_t level, const char* channel, const std::string& message)
{
    const char* name = Log::LevelName(level);
    std::fprintf(stdout, "%s\t%s\t%s\n", name ? name : "", channel ? channel : "", message.c_str());
    std::fflush(stdout);
}

} // namespace kevra
