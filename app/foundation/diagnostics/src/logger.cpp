/*
 * Sends log lines to the file logger when log files can be created, and otherwise keeps them in
 * memory and uploads them page by page through the log manager. Before a line goes to the file,
 * any lines still in memory are offered for upload. One page is under way at a time, and
 * m_bufferLock guards the buffer and both progress flags. The structured and glassbox loggers turn
 * their input into compact redacted JSON and build a page as a JSON array instead of plain lines.
 */
#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/diagnostics/secret_redactor.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model_value.h>

#include <platform/base/assert.h>

#include <sstream>

namespace pf = platform::foundation;

namespace {

std::pair<std::shared_ptr<std::istream>, std::uint64_t> streamOf(std::string body)
{
    // The length is read before the body is moved into the stream, after which its size would no
    // longer be reliable.
    std::uint64_t length = body.size();
    return { std::make_shared<std::istringstream>(std::move(body)), length };
}

// Lines are inserted as they are, so each must already be valid JSON: {"a":1} and {"b":2} give
// [{"a":1},{"b":2}]. No lines give [].
std::pair<std::shared_ptr<std::istream>, std::uint64_t> jsonArrayStream(const std::vector<std::string>& lines)
{
    std::string body = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            body += ',';
        body += lines[i];
    }
    body += ']';
    return streamOf(std::move(body));
}

// Refuses anything but a dictionary. The raw object must convert as well as the redacted one, and
// only the redacted result is written out.
std::optional<std::string> compactObject(const pf::PropertyValue& object)
{
    if (!object.dictionary())
        return std::nullopt;
    Json::Value json;
    if (!qv_jsonFromPropertyValue(object, json, true) || !qv_jsonFromPropertyValue(qv_redactedValue(object), json, true))
        return std::nullopt;
    auto text = qv_dataWithJSONObject(json);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

} // namespace

QVLogger::QVLogger(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
    std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag)
    : m_logManager(std::move(logManager))
    , m_fileLogger(std::move(fileLogger))
    , m_reachability(std::move(reachability))
    , m_logFlag(logFlag)
{
    KEVRA_ASSERT(m_logManager && m_fileLogger && m_reachability, "a logger needs its manager, file logger and reachability");
}

void QVLogger::registerFileLogger()
{
    // A zero flag leaves the file logger unregistered; logString likewise writes nothing to the
    // file in that case.
    if (m_logFlag != 0)
        m_fileLogger->framework()->addLogger(m_fileLogger, m_logFlag);
}

std::shared_ptr<QVLogger> QVLogger::create(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
    std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag)
{
    std::shared_ptr<QVLogger> logger(new QVLogger(std::move(logManager), std::move(fileLogger), std::move(reachability), logFlag));
    logger->registerFileLogger();
    return logger;
}

void QVLogger::logString(const std::optional<std::string>& line)
{
    if (!line)
        return;
    std::optional<std::string> redacted;
    if (m_redactsLines)
        redacted = qv_redactSecrets(*line);
    const std::string& text = redacted ? *redacted : *line;
    // The first call here sets off the manager's one-time file system check, so it can cost some
    // file access.
    if (m_logManager->canCreateLogsDirectory() && m_logManager->canCreateNewLogFile()) {
        // Returns at once when the buffer is empty or a page is under way. It comes before the
        // flag test, so buffered lines are sent even when the flag is zero.
        sendLogsPageByPage();
        if (m_logFlag == 0)
            return;
        m_fileLogger->framework()->log(true, m_logFlag, m_logFlag, text);
        return;
    }
    logStringToMemory(text);
}

// Takes the line by value because the reachability callback may run after the caller has returned.
// The line is buffered whether or not the network is reachable, but it is dropped if the logger
// has gone by then.
void QVLogger::logStringToMemory(std::string line)
{
    std::weak_ptr<QVLogger> weak = weak_from_this();
    m_reachability->checkReachability([weak, line = std::move(line)](bool reachable) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        bool start = false;
        {
            std::lock_guard guard(self->m_bufferLock);
            self->m_logBuffer.push_back(std::move(line));
            // Sending starts only above the limit: with a limit of 10, the eleventh line starts
            // it. The flag keeps further lines from starting it again while sending goes on.
            if (reachable && !self->m_flushingInProgress && self->m_logBuffer.size() > self->m_maxInMemory) {
                self->m_flushingInProgress = true;
                start = true;
            }
        }
        // Done after the lock is released, because sendLogsPageByPage takes it again.
        if (start)
            self->sendLogsPageByPage();
    });
}

// Sends one page and, on success, calls itself for the next. With 25 lines and 10 per round the
// pages hold 10, 10 and 5 lines; the following call finds the buffer empty and clears
// m_flushingInProgress.
void QVLogger::sendLogsPageByPage()
{
    std::vector<std::string> page;
    {
        std::lock_guard guard(m_bufferLock);
        if (m_logBuffer.empty()) {
            m_flushingInProgress = false;
            return;
        }
        if (m_pageUnderWay)
            return;
        std::size_t count = std::min<std::size_t>(m_logBuffer.size(), m_perRound);
        // The lines are copied, not removed, so a failed upload loses nothing. m_pageUnderWay
        // stops a second call from sending the same lines meanwhile.
        page.assign(m_logBuffer.begin(), m_logBuffer.begin() + static_cast<std::ptrdiff_t>(count));
        m_pageUnderWay = true;
    }
    auto [stream, length] = inputStreamFromLogLines(page);
    // A pending upload does not keep the logger alive; a late result is then ignored.
    std::weak_ptr<QVLogger> weak = weak_from_this();
    std::size_t count = page.size();
    m_logManager->uploadLogFromStream(stream, length, [weak, count](bool success, std::optional<Error>) {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->m_bufferLock);
            self->m_pageUnderWay = false;
            if (!success) {
                // The lines stay for a later page; clearing the flag lets the next line
                // kept in memory start sending again, instead of never.
                self->m_flushingInProgress = false;
                return;
            }
            std::size_t sent = std::min(count, self->m_logBuffer.size());
            // New lines are appended at the end, so those at the front are still the ones this
            // page carried.
            self->m_logBuffer.erase(self->m_logBuffer.begin(), self->m_logBuffer.begin() + static_cast<std::ptrdiff_t>(sent));
        }
        // Runs after the guard's scope has closed, as the call locks the buffer itself.
        self->sendLogsPageByPage();
    });
}

void QVLogger::flushLogsWithCompletionBlock(std::function<void()> completion)
{
    // Only rolls the file; lines waiting in memory are not sent by this call.
    m_fileLogger->rollLogFileWithCompletionBlock(std::move(completion));
}

// Puts a newline between lines but none after the last: "a" and "b" give a body of length 3.
std::pair<std::shared_ptr<std::istream>, std::uint64_t> QVLogger::inputStreamFromLogLines(const std::vector<std::string>& lines) const
{
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            body += '\n';
        body += lines[i];
    }
    return streamOf(std::move(body));
}

// The copy includes lines of a page still under way, since they leave the buffer only once the
// upload succeeds.
std::vector<std::string> QVLogger::bufferedLines() const
{
    std::lock_guard guard(m_bufferLock);
    return std::vector<std::string>(m_logBuffer.begin(), m_logBuffer.end());
}

bool QVLogger::isFlushingInProgress() const
{
    std::lock_guard guard(m_bufferLock);
    return m_flushingInProgress;
}

// A null serializer is replaced with the default one, so log() can use it unchecked.
QVStructuredLogger::QVStructuredLogger(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
    std::shared_ptr<QVLogEntrySerializer> serializer, std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag)
    : QVLogger(std::move(logManager), std::move(fileLogger), std::move(reachability), logFlag)
    , m_serializer(serializer ? std::move(serializer) : std::make_shared<QVLogEntrySerializer>())
{
}

std::shared_ptr<QVStructuredLogger> QVStructuredLogger::create(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
    std::shared_ptr<QVLogEntrySerializer> logEntrySerializer, std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag)
{
    std::shared_ptr<QVStructuredLogger> logger(new QVStructuredLogger(std::move(logManager), std::move(fileLogger),
        std::move(logEntrySerializer), std::move(reachability), logFlag));
    logger->registerFileLogger();
    return logger;
}

void QVStructuredLogger::log(const QVLogEntry& entry)
{
    // An entry that cannot be serialised is dropped without notice to the caller.
    if (auto text = m_serializer->serialize(entry))
        logString(*text);
}

void QVStructuredLogger::logJSON(const pf::PropertyValue& object)
{
    if (auto text = compactObject(object))
        logString(*text);
}

std::pair<std::shared_ptr<std::istream>, std::uint64_t> QVStructuredLogger::inputStreamFromLogLines(const std::vector<std::string>& lines) const
{
    return jsonArrayStream(lines);
}

std::shared_ptr<QVGlassboxLogger> QVGlassboxLogger::create(std::shared_ptr<QVLogManager> logManager, std::shared_ptr<QVFileLogger> fileLogger,
    std::shared_ptr<QVLoggerNetworkReachability> reachability, std::uint32_t logFlag)
{
    std::shared_ptr<QVGlassboxLogger> logger(new QVGlassboxLogger(std::move(logManager), std::move(fileLogger), std::move(reachability), logFlag));
    logger->registerFileLogger();
    return logger;
}

void QVGlassboxLogger::logJSON(const pf::PropertyValue& object)
{
    // Anything but a dictionary, or an object that JSON cannot hold, is silently skipped.
    if (auto text = compactObject(object))
        logString(*text);
}

std::pair<std::shared_ptr<std::istream>, std::uint64_t> QVGlassboxLogger::inputStreamFromLogLines(const std::vector<std::string>& lines) const
{
    // Works because logJSON passes on complete JSON objects; a plain string given to logString
    // would make the page's array invalid.
    return jsonArrayStream(lines);
}
