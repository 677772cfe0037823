/*
 * Sends each message to the installed sink, or to stderr when there is none.
 */
#include <platform/base/log_sink.h>

#include <cstdio>
#include <mutex>

namespace platform::base {

namespace {
struct SinkState {
    std::mutex lock;
    LogSink sink;
};

SinkState& state()
{
    static SinkState s;
    return s;
}
} // namespace

void setLogSink(LogSink sink)
{
    std::lock_guard guard(state().lock);
    state().sink = std::move(sink);
}

void logMessage(LogLevel level, std::string_view message)
{
    LogSink sink;
    {
        std::lock_guard guard(state().lock);
        // Copied so the sink runs without the lock and may itself log or call setLogSink().
        sink = state().sink;
    }
    if (sink) {
        sink(level, message);
        return;
    }
    // Indexed by LogLevel, so the order must match the enum.
    static const char* names[] = { "debug", "info", "warning", "error" };
    std::fprintf(stderr, "[%s] %.*s\n", names[static_cast<int>(level)], static_cast<int>(message.size()), message.data());
}

} // namespace platform::base
