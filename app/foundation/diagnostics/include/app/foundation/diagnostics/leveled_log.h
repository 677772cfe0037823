#pragma once

#include <platform/foundation/date.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The leveled logging framework: loggers registered for a mask of flags receive the
// messages whose flag is in their mask, on the framework's own thread, in the order the
// messages were handed over. Flags 1 to 16 are the diagnostic levels; 32 marks legacy log
// lines and 64 structured analytics lines, each reaching only its own pipeline.
enum QVLogFlag : unsigned {
    QVLogFlagError = 1,
    QVLogFlagWarning = 2,
    QVLogFlagInfo = 4,
    QVLogFlagDebug = 8,
    QVLogFlagVerbose = 16,
    QVLogFlagLegacy = 32,
    QVLogFlagStructured = 64,
};
inline constexpr unsigned QVLogLevelAll = 31; // the five diagnostic levels

// One message as loggers receive it; the texts stay valid while the logger is called.
struct QVLogMessage {
    std::string_view message;
    unsigned level = 0;
    unsigned flag = 0;
    std::string_view file;
    std::string_view function;
    int line = 0;
    platform::foundation::Date timestamp;
};

class QVLogFormatter;

// A destination of the framework's messages.
class QVLeveledLogger {
public:
    virtual ~QVLeveledLogger() = default;
    // On the framework's thread.
    virtual void logMessage(const QVLogMessage& message) = 0;
    virtual void flush() {}
    void setLogFormatter(std::shared_ptr<QVLogFormatter> formatter) { m_formatter = std::move(formatter); }
    const std::shared_ptr<QVLogFormatter>& logFormatter() const { return m_formatter; }

protected:
    // The formatter's text, or the message itself without one; none when the formatter drops it.
    std::optional<std::string> formatted(const QVLogMessage& message) const;

private:
    std::shared_ptr<QVLogFormatter> m_formatter;
};

class QVLogFormatter {
public:
    virtual ~QVLogFormatter() = default;
    virtual std::optional<std::string> formatLogMessage(const QVLogMessage& message) = 0;
};

// The message text unchanged: a log file holds exactly the logged lines.
class QVSimpleLogFormatter final : public QVLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const QVLogMessage& message) override { return std::string(message.message); }
};

// "[<letter>][<file> <function>][<line>]: <message>", the letter E, W, I, D for flags 1, 2,
// 4, 8 and V for any other.
class QVLogFormatterLine final : public QVLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const QVLogMessage& message) override;
};

class LeveledLog final {
public:
    // The process's framework, made on first use.
    static std::shared_ptr<LeveledLog> shared();
    static std::shared_ptr<LeveledLog> create();
    ~LeveledLog();
    LeveledLog(const LeveledLog&) = delete;
    LeveledLog& operator=(const LeveledLog&) = delete;

    // A logger already registered for the same mask stays as it is.
    void addLogger(std::shared_ptr<QVLeveledLogger> logger, unsigned mask);
    void removeLogger(const std::shared_ptr<QVLeveledLogger>& logger);
    bool hasLogger(const std::shared_ptr<QVLeveledLogger>& logger, unsigned mask) const;

    // Asynchronous messages return at once; synchronous ones after every logger had them.
    void log(bool asynchronous, unsigned level, unsigned flag, std::string_view message, std::string_view file = {}, std::string_view function = {},
        int line = 0);
    // Runs `block` on the framework's thread after everything handed over before it.
    void enqueue(std::function<void()> block);
    // Returns once everything handed over before has been written and the loggers flushed.
    void flush();
    bool isCurrent() const;

    // Routes the platform layer's lowest log outlet (assertions, the model base's messages)
    // into this framework with the matching flags, secrets redacted; errors synchronously,
    // so a message logged right before the program ends is not lost.
    void installAsPlatformLogSink();

private:
    LeveledLog();
    struct State;
    std::shared_ptr<State> m_state;
};
