#pragma once

#include <app/foundation/diagnostics/file_logger.h>
#include <app/foundation/diagnostics/log_entry.h>
#include <app/foundation/diagnostics/log_manager.h>

#include <platform/foundation/property_value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Answers whether the service is reachable: calls back once, later, on another thread.
class QVLoggerNetworkReachability {
public:
    virtual ~QVLoggerNetworkReachability() = default;
    virtual void checkReachability(std::function<void(bool reachable)> callback) = 0;
};

// One log pipeline's entry: lines go to the pipeline's rolling files through the
// framework, on the pipeline's own flag. When no log file can be made they wait in memory
// and are sent page by page once more than `maximumNumberOfLogEntriesStoredInMemory` are
// waiting and the service is reachable.
class QVLogger : public std::enable_shared_from_this<QVLogger> {
public:
    // Registers the file logger with the framework for exactly `logFlag`; 0 writes nothing
    // to files.
    static std::shared_ptr<QVLogger> create(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
        std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag);
    virtual ~QVLogger() = default;

    void logString(const std::optional<std::string>& line);
    // Rolls the current file behind every line logged before; `completion` runs on the main
    // queue afterwards.
    void flushLogsWithCompletionBlock(std::function<void()> completion);
    // The page body from memory and its length in bytes: the lines joined with line feeds.
    virtual std::pair<std::shared_ptr<std::istream>, std::uint64_t> inputStreamFromLogLines(const std::vector<std::string>& lines) const;

    const std::shared_ptr<QVLogManager>& logManager() const { return m_logManager; }
    const std::shared_ptr<QVFileLogger>& fileLogger() const { return m_fileLogger; }
    std::uint32_t logFlag() const { return m_logFlag; }

    std::uint64_t maximumNumberOfLogEntriesStoredInMemory() const { return m_maxInMemory; }
    void setMaximumNumberOfLogEntriesStoredInMemory(std::uint64_t count) { m_maxInMemory = count; }
    std::uint64_t maximumNumberOfEntriesSentInOneRound() const { return m_perRound; }
    void setMaximumNumberOfEntriesSentInOneRound(std::uint64_t count) { m_perRound = count ? count : 1; }
    std::uint64_t maximumFileSize() const { return m_fileLogger->maximumFileSize(); }
    void setMaximumFileSize(std::uint64_t bytes) { m_fileLogger->setMaximumFileSize(bytes); }
    double rollingInterval() const { return m_fileLogger->rollingFrequency(); }
    void setRollingInterval(double seconds) { m_fileLogger->setRollingFrequency(seconds); }
    std::uint64_t maximumNumberOfLogFiles() const { return m_logManager->maximumNumberOfLogFiles(); }
    void setMaximumNumberOfLogFiles(std::uint64_t count) { m_logManager->setMaximumNumberOfLogFiles(count); }
    // Lines whose secrets are redacted before they are written or kept (lines from outside
    // the application, such as the editor's); off for lines the application makes itself.
    void setRedactsLines(bool redacts) { m_redactsLines = redacts; }

    std::vector<std::string> bufferedLines() const;
    bool isFlushingInProgress() const;

protected:
    QVLogger(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
        std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag);
    void registerFileLogger();

private:
    void logStringToMemory(std::string line);
    void sendLogsPageByPage();

    const std::shared_ptr<QVLogManager> m_logManager;
    const std::shared_ptr<QVFileLogger> m_fileLogger;
    const std::shared_ptr<QVLoggerNetworkReachability> m_reachability;
    const std::uint32_t m_logFlag;
    std::atomic<std::uint64_t> m_maxInMemory { 100 };
    std::atomic<std::uint64_t> m_perRound { 50 };
    std::atomic<bool> m_redactsLines { false };

    mutable std::mutex m_bufferLock; // guards the buffer and the two flags below
    std::deque<std::string> m_logBuffer;
    bool m_flushingInProgress = false;
    bool m_pageUnderWay = false;
};

// The analytics pipeline: entries and JSON objects, one compact JSON object per line; a
// memory page is a JSON array of the lines.
class QVStructuredLogger final : public QVLogger {
public:
    static std::shared_ptr<QVStructuredLogger> create(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
        std::shared_ptr<QVLogEntrySerializer> logEntrySerializer, std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag);

    // An entry that cannot be written as JSON is not logged.
    void log(const QVLogEntry& entry);
    // Only a JSON object is logged (a dictionary holding a date, say, is not).
    void logJSON(const platform::foundation::PropertyValue& object);
    std::pair<std::shared_ptr<std::istream>, std::uint64_t> inputStreamFromLogLines(const std::vector<std::string>& lines) const override;

private:
    QVStructuredLogger(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
        std::shared_ptr<QVLogEntrySerializer> serializer, std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag);
    std::shared_ptr<QVLogEntrySerializer> m_serializer;
};

class QVGlassboxLogger final : public QVLogger {
public:
    static std::shared_ptr<QVGlassboxLogger> create(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
        std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag);
    void logJSON(const platform::foundation::PropertyValue& object);
    std::pair<std::shared_ptr<std::istream>, std::uint64_t> inputStreamFromLogLines(const std::vector<std::string>& lines) const override;

private:
    using QVLogger::QVLogger;
};
