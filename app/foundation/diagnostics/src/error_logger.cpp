/*
 * Passes log messages that carry the crash-report tag on to the crash reporter and ignores the
 * rest. Error and fatal messages become full reports with a dictionary of facts, while lower
 * levels only add a line to the reporter's log.
 */
#include <app/foundation/diagnostics/error_logger.h>

ErrorLogger::ErrorLogger() : ErrorLogger("Error Description", "Message", "Error", nullptr) {}

ErrorLogger::ErrorLogger(std::string errorDescriptionKey, std::string messageKey, std::string errorKey, std::shared_ptr<QVCrashReporter> reporter)
    : m_errorDescriptionKey(std::move(errorDescriptionKey))
    , m_messageKey(std::move(messageKey))
    , m_errorKey(std::move(errorKey))
    , m_reporter(std::move(reporter))
{
}

// Looks up the shared reporter on first use if none was injected. The lock covers only this
// choice; callers use the returned pointer after it is released.
std::shared_ptr<QVCrashReporter> ErrorLogger::reporter()
{
    std::lock_guard guard(m_lock);
    if (!m_reporter)
        m_reporter = QVCrashReporter::sharedInstance();
    return m_reporter;
}

void ErrorLogger::didLogMessage(const Log::Message& message)
{
    if (std::find(message.tags.begin(), message.tags.end(), QVKevraLogTagCrashReport) != message.tags.end())
        sendToCrashReporter(message);
}

void ErrorLogger::sendToCrashReporter(const Log::Message& message)
{
    if (message.level == Log::Level::error || message.level == Log::Level::fatal) {
        // Points into message.userInfo, so it is valid only as long as the message is.
        const Error* error = nullptr;
        if (auto it = message.userInfo.find(KevraLogUserInfoKey::error); it != message.userInfo.end())
            error = std::get_if<Error>(&it->second);
        QVCrashReportInfo info;
        if (auto it = message.userInfo.find(KevraLogUserInfoKey::additionalInfo); it != message.userInfo.end()) {
            if (auto value = std::get_if<platform::foundation::PropertyValue>(&it->second)) {
                if (auto facts = value->dictionary()) {
                    for (const auto& [key, fact] : *facts)
                        info.emplace(key, fact);
                }
            }
        }
        // The logger's own keys win over the caller's facts: a fact stored under the error key is
        // replaced, or removed when there is no error, so that key never holds anything but a real
        // Error.
        if (error)
            info.insert_or_assign(m_errorKey, *error);
        else
            info.erase(m_errorKey);
        info.insert_or_assign(m_messageKey, message);
        // The source file name serves as the error's domain, with code 0.
        Error report(message.fileName, 0, { { m_errorDescriptionKey, message.text } });
        reporter()->logErrorWithAdditionalInfo(report, info);
        return;
    }
    reporter()->appendLogLine(message.text + " - " + message.fileName + " " + std::to_string(message.lineNumber) + " "
        + message.functionName + " - " + describeLogUserInfo(message.userInfo));
}
