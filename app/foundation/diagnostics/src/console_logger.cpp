/*
 * Filters log messages by tag, renders each one that passes as text and hands it to an output
 * callable. A message enters through didLogMessage, and logToConsole asks passes before it calls
 * line, so a dropped message is never formatted. Separately, a message with the investigation tag
 * is raised as an exception and caught within the same call, so its caller carries on.
 */
#include <app/foundation/diagnostics/console_logger.h>

#include <platform/foundation/date_formatter.h>

#include <algorithm>
#include <cstdio>

namespace {

// The labels are all seven characters wide, so the timestamps after them line up. A level outside
// the enumerators falls through to the last return and reads as fatal.
const char* label(Log::Level level)
{
    switch (level) {
    case Log::Level::debug: return "DEBUG  ";
    case Log::Level::info: return "INFO   ";
    case Log::Level::warning: return "WARNING";
    case Log::Level::error: return "ERROR  ";
    case Log::Level::fatal: return "FATAL  ";
    }
    return "FATAL  ";
}

bool containsAny(const std::vector<std::string>& tags, const std::vector<KevraLogTag>& wanted)
{
    return std::any_of(tags.begin(), tags.end(), [&](const auto& tag) { return std::find(wanted.begin(), wanted.end(), tag) != wanted.end(); });
}

} // namespace

ConsoleLogger::ConsoleLogger(bool showExtendedLogInfo, std::vector<KevraLogTag> includedTags, std::vector<KevraLogTag> excludedTags, Output output)
    : m_showExtendedLogInfo(showExtendedLogInfo)
    , m_includedTags(std::move(includedTags))
    , m_excludedTags(std::move(excludedTags))
    , m_output(std::move(output))
{
    // An empty callable is replaced here, so logToConsole can call m_output without a check.
    if (!m_output) {
        m_output = [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
    }
}

void ConsoleLogger::didLogMessage(const Log::Message& message)
{
    logToConsole(message);
}

bool ConsoleLogger::passes(const Log::Message& message) const
{
    // Exclusion wins over inclusion: with a included and b excluded, a message tagged both a and b
    // is dropped.
    if (!m_excludedTags.empty() && containsAny(message.tags, m_excludedTags))
        return false;
    if (m_includedTags.empty())
        return true; // every record that is not excluded, untagged ones too
    return containsAny(message.tags, m_includedTags);
}

std::string ConsoleLogger::line(const Log::Message& message) const
{
    auto formatter = platform::foundation::DateFormatter::create("yyyy-MM-dd HH:mm:ss");
    std::string text = std::string(label(message.level)) + " " + (formatter ? formatter->string(message.timestamp) : std::string()) + " " + message.text;
    if (m_showExtendedLogInfo) {
        std::string tags;
        for (const auto& tag : message.tags)
            tags += (tags.empty() ? "" : ", ") + tag;
        text += " (TAGS:[" + tags + "] USERINFO:" + describeLogUserInfo(message.userInfo) + " THREADID:" + message.threadID
            + " FILE:" + message.fileName + " FUNCTION:" + message.functionName + " LINE:" + std::to_string(message.lineNumber) + ")";
    }
    return text;
}

void ConsoleLogger::logToConsole(const Log::Message& message)
{
    if (passes(message))
        m_output(line(message));
}

void InvestigationLogger::didLogMessage(const Log::Message& message)
{
    if (std::find(message.tags.begin(), message.tags.end(), QVKevraLogTagInvestigate) != message.tags.end())
        throwException(message);
}

void InvestigationLogger::throwException(const Log::Message& message)
{
    Error dropped;
    ++m_raised;
    (void)QVExceptionTrap::catchException([&] { throw QVInvestigationException(message); }, dropped);
}

QVInvestigationException::QVInvestigationException(Log::Message message)
    : platform::base::Exception("investigate", "", { { "message", message.description() } })
    , m_message(std::move(message))
{
}

// Returns true and leaves error untouched when the block finishes. Only platform exceptions are
// turned into an error, with code 0; others pass on to the caller.
bool QVExceptionTrap::catchException(const std::function<void()>& block, Error& error)
{
    try {
        block();
    } catch (const platform::base::Exception& e) {
        error = Error(e.name(), 0, e.userInfo());
        return false;
    }
    return true;
}
