#pragma once

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/system/crash_report_sink.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace platform::foundation {
class UserDefaults;
}

// A value of a report's additional info: a fact, an error object or a whole record.
using QVCrashReportValue = std::variant<platform::foundation::PropertyValue, Error, Log::Message>;
using QVCrashReportInfo = std::map<std::string, QVCrashReportValue>;

// An error-report sink.
class QVDiagnosticLogger {
public:
    virtual ~QVDiagnosticLogger() = default;
    virtual void logErrorWithAdditionalInfo(const Error& error, const std::optional<QVCrashReportInfo>& additionalInfo) = 0;
};

// The process's crash reporter: starts crash reporting with the device identifier, records
// non-fatal errors and log lines in the crash-report sink, and turns the sink's notice of
// a crash of the previous run into a warning on the main queue. Everything it hands the
// sink is cleared of secrets first.
class QVCrashReporter final : public QVDiagnosticLogger,
                              public platform::system::CrashReportSinkDelegate,
                              public std::enable_shared_from_this<QVCrashReporter> {
public:
    // Fired around didEmitWarningWithReason with the reason (a std::string); analytics
    // reports it as a warning event.
    static constexpr const char* kDidEmitWarningHook = "QVCrashReporter.didEmitWarningWithReason";

    // Over a sink that keeps its reports in the application cache folder.
    static std::shared_ptr<QVCrashReporter> sharedInstance();
    static std::shared_ptr<QVCrashReporter> create(std::shared_ptr<platform::system::CrashReportSink> sink,
        std::shared_ptr<platform::foundation::UserDefaults> defaults);

    // Once per run: crashes on uncaught exceptions from now on, starts the sink with this
    // object as its delegate, and makes the device identifier the reports' user.
    void setupCrashManagerWithDeviceID(const std::string& deviceID);
    // The run ends cleanly: the next start reports no crash of it. Called on every way out that
    // is no crash (a quit, the termination signal, the display gone); does nothing before
    // setup, and once done, nothing more.
    void finishRun();
    void logErrorWithAdditionalInfo(const Error& error, const std::optional<QVCrashReportInfo>& additionalInfo) override;
    void appendLogLine(const std::string& line);
    void sendTestReport();
    // Does nothing itself: the hook point around it is what analytics observes.
    void didEmitWarningWithReason(const std::string& reason);

    void crashReportSinkDidFindReportOfPreviousRun(const platform::system::CrashReport& report, std::function<void(bool)> completion) override;
    bool crashReportSinkShouldSendReportsInBackground() override { return false; }

    const std::shared_ptr<platform::system::CrashReportSink>& sink() const { return m_sink; }

private:
    QVCrashReporter(std::shared_ptr<platform::system::CrashReportSink> sink, std::shared_ptr<platform::foundation::UserDefaults> defaults);
    std::shared_ptr<platform::system::CrashReportSink> m_sink;
    std::shared_ptr<platform::foundation::UserDefaults> m_defaults;
    std::atomic<bool> m_started { false };
};

// A process-wide registry of error-report sinks, each held once; a report fans out to all
// of them, one after another, under the registry's lock. The class-level forms act on the
// shared instance.
class QVDiagnosticLog final {
public:
    static QVDiagnosticLog& sharedInstance();

    static void logError(const Error& error) { sharedInstance().logErrorWithAdditionalInfo(error, std::nullopt); }
    static void addLogger(std::shared_ptr<QVDiagnosticLogger> logger) { sharedInstance().add(std::move(logger)); }
    static void removeLogger(const std::shared_ptr<QVDiagnosticLogger>& logger) { sharedInstance().remove(logger); }

    void logErrorWithAdditionalInfo(const Error& error, const std::optional<QVCrashReportInfo>& additionalInfo);
    void add(std::shared_ptr<QVDiagnosticLogger> logger);
    void remove(const std::shared_ptr<QVDiagnosticLogger>& logger);
    std::size_t loggerCount() const;

private:
    mutable std::recursive_mutex m_loggersMutex;
    std::set<std::shared_ptr<QVDiagnosticLogger>> m_loggers;
};
