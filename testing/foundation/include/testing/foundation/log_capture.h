#pragma once

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/diagnostics/leveled_log.h>

#include <platform/foundation/bundle.h>

#include <testing/support/temp_dir.h>

#include <filesystem>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Lines the process's logging framework carries while one of these lives.
class LeveledLogCapture final {
public:
    struct Line {
        std::string text;
        unsigned flag;
        std::string file;
        std::string function;
        int line;
    };

    LeveledLogCapture() { LeveledLog::shared()->addLogger(m_logger, QVLogLevelAll); }
    ~LeveledLogCapture() { LeveledLog::shared()->removeLogger(m_logger); }
    LeveledLogCapture(const LeveledLogCapture&) = delete;
    LeveledLogCapture& operator=(const LeveledLogCapture&) = delete;

    // Everything handed over so far, once the framework has written it.
    std::vector<Line> lines()
    {
        LeveledLog::shared()->flush();
        std::lock_guard guard(m_logger->lock);
        return m_logger->lines;
    }

private:
    struct Logger final : QVLeveledLogger {
        void logMessage(const QVLogMessage& message) override
        {
            std::lock_guard guard(lock);
            lines.push_back({ std::string(message.message), message.flag, std::string(message.file), std::string(message.function), message.line });
        }
        std::mutex lock;
        std::vector<Line> lines;
    };
    std::shared_ptr<Logger> m_logger = std::make_shared<Logger>();
};

// Crash reports that tests cause go to a folder of the test run's own instead of the user's
// cache: set before main, so before anything makes the process's crash reporter.
inline const std::filesystem::path& testCachesFolder()
{
    static ::testing::support::TempDir caches;
    return caches.path();
}

inline const bool kTestCachesRedirected = [] {
    ::setenv("XDG_CACHE_HOME", testCachesFolder().c_str(), 1);
    // The folder the crash reporter writes into, as a started run would have made it.
    auto identifier = platform::foundation::Bundle::main()->bundleIdentifier().value_or("kevra");
    std::filesystem::create_directories(testCachesFolder() / identifier / "CrashReports");
    return true;
}();

// Records of the process's diagnostic log while recording. It stays registered: the log keeps
// its loggers for the process.
class DiagnosticLogRecorder final : public Log::DebugLogger {
public:
    static DiagnosticLogRecorder& shared()
    {
        static auto recorder = [] {
            auto made = std::make_shared<DiagnosticLogRecorder>();
            KevraLog::shared().addLogger(made);
            return made;
        }();
        return *recorder;
    }

    void start()
    {
        std::lock_guard guard(m_lock);
        m_messages.clear();
        m_recording = true;
    }
    std::vector<Log::Message> stop()
    {
        std::lock_guard guard(m_lock);
        m_recording = false;
        return std::move(m_messages);
    }
    std::vector<Log::Message> messages()
    {
        std::lock_guard guard(m_lock);
        return m_messages;
    }

    void didLogMessage(const Log::Message& message) override
    {
        std::lock_guard guard(m_lock);
        if (m_recording)
            m_messages.push_back(message);
    }

private:
    std::mutex m_lock;
    bool m_recording = false;
    std::vector<Log::Message> m_messages;
};
