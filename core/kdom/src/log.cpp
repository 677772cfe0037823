/*
 * Sends each log line to the sink set by SetLogSink or, while that is null, to the platform log.
 * The sink pointer is atomic, so it may be replaced while other threads are logging.
 */
#include "log.h"

#include <core/kdom/log_sink.h>
#include <platform/base/log_sink.h>

#include <atomic>
#include <string>

namespace tinykdom2 {

namespace {

std::atomic<LogSink> g_sink { nullptr };

void PlatformLog(int level, std::string_view message)
{
    using platform::base::LogLevel;
    LogLevel mapped = level >= 4 ? LogLevel::Error : level == 3 ? LogLevel::Warning : level == 2 ? LogLevel::Info : LogLevel::Debug;
    std::string line = "kevra_log:default: ";
    line += message;
    platform::base::logMessage(mapped, line);
}

} // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink); }

namespace detail {

void Log(int level, std::string_view message)
{
    // Loaded once, so the null test and the call use the same pointer even if the sink is replaced
    // in between.
    LogSink sink = g_sink.load();
    (sink ? sink : &PlatformLog)(level, message);
}

} // namespace detail

} // namespace tinykdom2
