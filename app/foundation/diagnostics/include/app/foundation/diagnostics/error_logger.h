#pragma once

#include <app/foundation/diagnostics/crash_reporter.h>
#include <app/foundation/diagnostics/diagnostic_log.h>

#include <memory>
#include <string>

// The diagnostic log's one logger: a record with the crash-report tag becomes an error
// report of the crash reporter (levels error and fatal) or a line of its log (the others).
class ErrorLogger final : public Log::DebugLogger {
public:
    // "Error Description", "Message" and "Error", over the process's crash reporter.
    ErrorLogger();
    ErrorLogger(std::string errorDescriptionKey, std::string messageKey, std::string errorKey, std::shared_ptr<QVCrashReporter> reporter);

    void didLogMessage(const Log::Message& message) override;

    const std::string& errorDescriptionKey() const { return m_errorDescriptionKey; }
    const std::string& messageKey() const { return m_messageKey; }
    const std::string& errorKey() const { return m_errorKey; }

private:
    void sendToCrashReporter(const Log::Message& message);
    std::shared_ptr<QVCrashReporter> reporter();

    const std::string m_errorDescriptionKey;
    const std::string m_messageKey;
    const std::string m_errorKey;
    std::shared_ptr<QVCrashReporter> m_reporter; // the shared one, made on first report, when none was given
    std::mutex m_lock;
};
