/*
 * Writes diagnostic messages to rolling files, syslog and stderr through spdlog. Each logMessage
 * formats the message, drops it when formatting yields nothing, strips URL query strings, redacts
 * secrets and passes the text on at a level mapped from the message's flag. The file logger opens
 * its spdlog logger on first use under m_lock; changing a limit or failing to open the file
 * discards it, so a later line opens it again. The syslog and stderr loggers are shared instances
 * built on first use.
 */
#include <app/foundation/diagnostics/leveled_sinks.h>

#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/diagnostics/secret_redactor.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/syslog_sink.h>

#include <syslog.h>
#include <unistd.h>

namespace {

// Matches whole flag values, so a combination of bits or an unknown flag becomes trace. The
// loggers built here are set to trace level, so such lines still come out.
spdlog::level::level_enum levelOf(unsigned flag)
{
    switch (flag) {
    case QVLogFlagError:
        return spdlog::level::err;
    case QVLogFlagWarning:
        return spdlog::level::warn;
    case QVLogFlagInfo:
        return spdlog::level::info;
    case QVLogFlagDebug:
        return spdlog::level::debug;
    default:
        return spdlog::level::trace;
    }
}

// Closing brackets and quotes count as the end, so a URL written inside them loses its query but
// keeps the closing mark.
bool endsURL(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' || c == ']';
}

// Drops everything from "?" to the URL's end in each "scheme://…" of the text.
std::string withoutQueryStrings(std::string text)
{
    std::size_t from = 0;
    while ((from = text.find("://", from)) != std::string::npos) {
        std::size_t end = from + 3;
        while (end < text.size() && !endsURL(text[end]))
            ++end;
        // The search runs to the end of the text, so the check against end keeps a question mark
        // in later prose from being taken for this URL's query.
        auto query = text.find('?', from + 3);
        if (query != std::string::npos && query < end) {
            text.erase(query, end - query);
            // The text has just become shorter; continuing from the old end could jump over a
            // following URL.
            end = query;
        }
        from = end;
    }
    return text;
}

std::shared_ptr<spdlog::logger> plainLogger(const std::string& name, spdlog::sink_ptr sink)
{
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    // Emits the message alone, where spdlog's default pattern would add time, logger name and
    // level. The default level, info, would also drop debug and trace lines.
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::trace);
    return logger;
}

} // namespace

std::string qv_diagnosticText(std::string_view text)
{
    // Query strings first: the redaction marks would end a URL early.
    return qv_redactSecrets(withoutQueryStrings(std::string(text)));
}

// --- rolling file

std::shared_ptr<QVRollingFileLogger> QVRollingFileLogger::create(std::filesystem::path folder, std::string baseName)
{
    if (folder.empty())
        folder = QVLogManager::defaultLogsDirectory();
    if (baseName.empty()) {
        // readlink does not terminate its result, so the returned length sets the name's bounds; a
        // failure returns -1 and selects the fixed name.
        char name[256] = {};
        auto length = readlink("/proc/self/exe", name, sizeof name - 1);
        baseName = length > 0 ? std::filesystem::path(std::string(name, static_cast<std::size_t>(length))).filename().string() : "kevra";
    }
    return std::shared_ptr<QVRollingFileLogger>(new QVRollingFileLogger(std::move(folder), std::move(baseName)));
}

QVRollingFileLogger::QVRollingFileLogger(std::filesystem::path folder, std::string baseName)
    : m_path(std::move(folder) / (std::move(baseName) + ".log"))
{
}

QVRollingFileLogger::~QVRollingFileLogger()
{
    flush();
}

void QVRollingFileLogger::setMaximumFileSize(std::uint64_t bytes)
{
    std::lock_guard guard(m_lock);
    m_maximumFileSize = bytes;
    m_logger.reset(); // the next line opens the file under the new limits
}

void QVRollingFileLogger::setMaximumNumberOfLogFiles(std::size_t count)
{
    std::lock_guard guard(m_lock);
    // Zero is raised to one because open() subtracts one from this unsigned count, which would
    // otherwise wrap to a huge number of archives.
    m_maximumNumberOfLogFiles = count == 0 ? 1 : count;
    m_logger.reset();
}

std::uint64_t QVRollingFileLogger::maximumFileSize() const
{
    std::lock_guard guard(m_lock);
    return m_maximumFileSize;
}

std::size_t QVRollingFileLogger::maximumNumberOfLogFiles() const
{
    std::lock_guard guard(m_lock);
    return m_maximumNumberOfLogFiles;
}

std::filesystem::path QVRollingFileLogger::currentLogFilePath() const
{
    return m_path;
}

// Call with m_lock held, since it reads both limits. A limit of 3 gives the current file plus two
// archives. A failure to create the folder is ignored here because the sink then throws spdlog_ex
// when it cannot open its file, and both callers catch that.
std::shared_ptr<spdlog::logger> QVRollingFileLogger::open(bool rollFirst)
{
    std::error_code ignored;
    std::filesystem::create_directories(m_path.parent_path(), ignored);
    // The sink counts its archived files apart from the current one.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(m_path.string(), static_cast<std::size_t>(m_maximumFileSize),
        m_maximumNumberOfLogFiles - 1, rollFirst);
    return plainLogger("kevra.diagnostics.file", std::move(sink));
}

void QVRollingFileLogger::rollLogFile()
{
    std::lock_guard guard(m_lock);
    // The old logger still has the file open while the new sink rotates it, so its buffered lines
    // are written out first.
    if (m_logger)
        m_logger->flush();
    try {
        m_logger = open(true);
    } catch (const spdlog::spdlog_ex&) {
        m_logger.reset(); // a folder that cannot be written: lines are tried again later
    }
}

void QVRollingFileLogger::logMessage(const QVLogMessage& message)
{
    // Formatting happens before the lock is taken, so a slow formatter does not hold up other
    // threads that write or flush.
    auto text = formatted(message);
    if (!text)
        return;
    std::lock_guard guard(m_lock);
    try {
        if (!m_logger)
            m_logger = open(false);
        m_logger->log(levelOf(message.flag), qv_diagnosticText(*text));
    } catch (const spdlog::spdlog_ex&) {
        // After a failed open this line is lost, and the next message tries again.
        m_logger.reset();
    }
}

void QVRollingFileLogger::flush()
{
    std::lock_guard guard(m_lock);
    if (m_logger)
        m_logger->flush();
}

// --- system log

std::shared_ptr<QVSystemLogLogger> QVSystemLogLogger::sharedInstance()
{
    static const std::shared_ptr<QVSystemLogLogger> shared(new QVSystemLogLogger());
    return shared;
}

// LOG_PID adds the process id to each record. The last argument turns on the sink's own
// formatting, which makes the "%v" pattern apply; the sink derives the syslog priority from the
// spdlog level.
QVSystemLogLogger::QVSystemLogLogger()
    : m_logger(plainLogger("kevra.diagnostics.syslog", std::make_shared<spdlog::sinks::syslog_sink_mt>("kevra", LOG_PID, LOG_USER, true)))
{
}

void QVSystemLogLogger::logMessage(const QVLogMessage& message)
{
    if (auto text = formatted(message))
        m_logger->log(levelOf(message.flag), qv_diagnosticText(*text));
}

void QVSystemLogLogger::flush()
{
    m_logger->flush();
}

// --- console

std::shared_ptr<QVTTYLogger> QVTTYLogger::sharedInstance()
{
    static const std::shared_ptr<QVTTYLogger> shared(new QVTTYLogger());
    return shared;
}

QVTTYLogger::QVTTYLogger()
{
    // Colour stays off until setColorsEnabled(true) is called.
    auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::never);
    m_logger = std::make_shared<spdlog::logger>("kevra.diagnostics.tty", sink);
    // The colour covers the whole line.
    m_logger->set_pattern("%^%v%$");
    m_logger->set_level(spdlog::level::trace);
}

void QVTTYLogger::setColorsEnabled(bool enabled)
{
    m_colorsEnabled = enabled;
    for (auto& sink : m_logger->sinks()) {
        // Automatic mode still leaves out escape codes when stderr is not a colour terminal, so
        // redirected output stays plain.
        if (auto colored = std::dynamic_pointer_cast<spdlog::sinks::ansicolor_stderr_sink_mt>(sink))
            colored->set_color_mode(enabled ? spdlog::color_mode::automatic : spdlog::color_mode::never);
    }
}

void QVTTYLogger::logMessage(const QVLogMessage& message)
{
    if (auto text = formatted(message))
        m_logger->log(levelOf(message.flag), qv_diagnosticText(*text));
}

void QVTTYLogger::flush()
{
    m_logger->flush();
}
