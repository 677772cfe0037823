#pragma once

#include <app/foundation/diagnostics/leveled_log.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

// The diagnostic outlets of the leveled log: a rolling file, the system log and the console.
// Each writes a message's text with its secrets redacted and the query strings of its URLs
// dropped, since a diagnostic line may end up in a bug report.
std::string qv_diagnosticText(std::string_view text);

// Lines in "<folder>/<base name>.log", rolled over to a fresh file when one is full; at most
// the given number of files (the current one included) is kept.
class QVRollingFileLogger final : public QVLeveledLogger {
public:
    // The log manager's default logs folder and the process's name unless given.
    static std::shared_ptr<QVRollingFileLogger> create(std::filesystem::path folder = {}, std::string baseName = {});
    ~QVRollingFileLogger() override;

    void setMaximumFileSize(std::uint64_t bytes);
    void setMaximumNumberOfLogFiles(std::size_t count);
    std::uint64_t maximumFileSize() const;
    std::size_t maximumNumberOfLogFiles() const;
    // Starts a fresh current file; the old one becomes the first archived file (or goes,
    // with one file kept).
    void rollLogFile();
    std::filesystem::path currentLogFilePath() const;

    void logMessage(const QVLogMessage& message) override;
    void flush() override;

private:
    QVRollingFileLogger(std::filesystem::path folder, std::string baseName);
    std::shared_ptr<spdlog::logger> open(bool rollFirst);

    const std::filesystem::path m_path;
    mutable std::mutex m_lock;
    std::uint64_t m_maximumFileSize = 1024 * 1024;
    std::size_t m_maximumNumberOfLogFiles = 5;
    std::shared_ptr<spdlog::logger> m_logger;
};

// The system log (syslog), one for the process.
class QVSystemLogLogger final : public QVLeveledLogger {
public:
    static std::shared_ptr<QVSystemLogLogger> sharedInstance();
    void logMessage(const QVLogMessage& message) override;
    void flush() override;

private:
    QVSystemLogLogger();
    std::shared_ptr<spdlog::logger> m_logger;
};

// Standard error, one for the process; with colours, a line's colour tells its level.
class QVTTYLogger final : public QVLeveledLogger {
public:
    static std::shared_ptr<QVTTYLogger> sharedInstance();
    void setColorsEnabled(bool enabled);
    bool colorsEnabled() const { return m_colorsEnabled; }
    void logMessage(const QVLogMessage& message) override;
    void flush() override;

private:
    QVTTYLogger();
    std::shared_ptr<spdlog::logger> m_logger;
    bool m_colorsEnabled = false;
};
