#pragma once

#include <app/foundation/diagnostics/leveled_log.h>
#include <app/foundation/diagnostics/log_manager.h>

#include <platform/dispatch/clock.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// The rolling file logger of one pipeline: each line is the logged text and a line feed, in
// the manager's current file. A file is rolled (closed, marked archived, handed to the
// manager) once it reaches the maximum size and when it is as old as the rolling
// frequency. With no file open, the newest file of the pipeline is continued unless it is
// archived, full or too old, in which case it is archived and a new file is made.
class QVFileLogger final : public QVLeveledLogger, public std::enable_shared_from_this<QVFileLogger> {
public:
    static std::shared_ptr<QVFileLogger> create(std::shared_ptr<QVLogManager> manager,
        std::shared_ptr<LeveledLog> framework = LeveledLog::shared(), std::shared_ptr<platform::dispatch::Clock> clock = nullptr);
    ~QVFileLogger() override;

    std::uint64_t maximumFileSize() const { return m_maximumFileSize; }
    void setMaximumFileSize(std::uint64_t bytes) { m_maximumFileSize = bytes; }
    double rollingFrequency() const { return m_rollingFrequency; }
    void setRollingFrequency(double seconds) { m_rollingFrequency = seconds; }

    // Rolls behind every line already handed to the framework; `completion` then runs on
    // the main queue.
    void rollLogFileWithCompletionBlock(std::function<void()> completion);

    void logMessage(const QVLogMessage& message) override;
    void flush() override;

    const std::shared_ptr<QVLogManager>& logFileManager() const { return m_manager; }
    const std::shared_ptr<LeveledLog>& framework() const { return m_framework; }
    // The file being written, if any.
    std::optional<std::filesystem::path> currentLogFilePath() const;

private:
    QVFileLogger(std::shared_ptr<QVLogManager> manager, std::shared_ptr<LeveledLog> framework, std::shared_ptr<platform::dispatch::Clock> clock);
    bool openCurrentFile();
    void roll();
    void scheduleAgeRoll(double age);

    const std::shared_ptr<QVLogManager> m_manager;
    const std::shared_ptr<LeveledLog> m_framework;
    const std::shared_ptr<platform::dispatch::Clock> m_clock;
    std::atomic<std::uint64_t> m_maximumFileSize { 1024 * 1024 };
    std::atomic<double> m_rollingFrequency { 24 * 60 * 60 };
    struct State; // the open file; touched on the framework's thread only
    std::unique_ptr<State> m_state;
};
