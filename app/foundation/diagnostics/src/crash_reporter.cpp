/*
 * Passes errors and log lines to a crash report sink after redacting their secrets, and tells that
 * sink when the run has ended cleanly. Setup has to come first, because finishRun does nothing
 * until the sink has been started. When the sink finds a crash of the previous run, the reporter
 * announces it from the main queue as a warning through a hook. A separate process-wide registry
 * hands each error to its registered loggers, one after another under a mutex.
 */
#include <app/foundation/diagnostics/crash_reporter.h>
#include <app/foundation/diagnostics/secret_redactor.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>
#include <platform/foundation/user_defaults.h>

#include <cstdlib>

namespace pf = platform::foundation;

namespace {

pf::PropertyDictionary reportDictionary(const QVCrashReportInfo& info)
{
    pf::PropertyDictionary out;
    for (const auto& [key, value] : info) {
        // The key is tested before the type of the value, so a secret key hides its whole value,
        // even an error or a log message. Under other keys the value itself is still redacted.
        if (qv_isSecretKey(key)) {
            out.emplace(key, QVRedactedText);
        } else if (auto fact = std::get_if<pf::PropertyValue>(&value)) {
            out.emplace(key, qv_redactedValue(*fact));
        } else if (auto error = std::get_if<Error>(&value)) {
            out.emplace(key, qv_errorPropertyValue(qv_redactedError(*error)));
        } else {
            out.emplace(key, qv_redactedValue(std::get<Log::Message>(value).dictionaryRepresentation()));
        }
    }
    return out;
}

std::filesystem::path crashReportFolder()
{
    auto identifier = pf::Bundle::main()->bundleIdentifier().value_or("kevra");
    return pf::userDirectory(pf::UserDirectory::Caches) / identifier / "CrashReports";
}

} // namespace

QVCrashReporter::QVCrashReporter(std::shared_ptr<platform::system::CrashReportSink> sink, std::shared_ptr<pf::UserDefaults> defaults)
    : m_sink(std::move(sink))
    , m_defaults(std::move(defaults))
{
}

std::shared_ptr<QVCrashReporter> QVCrashReporter::create(std::shared_ptr<platform::system::CrashReportSink> sink, std::shared_ptr<pf::UserDefaults> defaults)
{
    KEVRA_ASSERT(sink != nullptr, "sink");
    return std::shared_ptr<QVCrashReporter>(new QVCrashReporter(std::move(sink), std::move(defaults)));
}

std::shared_ptr<QVCrashReporter> QVCrashReporter::sharedInstance()
{
    static const auto reporter = create(platform::system::fileCrashReportSink(crashReportFolder(), true), pf::UserDefaults::standard());
    return reporter;
}

void QVCrashReporter::setupCrashManagerWithDeviceID(const std::string& deviceID)
{
    if (m_defaults)
        m_defaults->registerDefaults({ { "NSApplicationCrashOnExceptions", true } });
    // The delegate and user ID are in place before start, so the sink has both from its first
    // moment of work. The weak pointer needs an instance owned by a shared_ptr, which create
    // provides.
    m_sink->setDelegate(weak_from_this());
    m_sink->setUserID(deviceID);
    m_sink->start();
    m_started = true;
    if (this == sharedInstance().get()) {
        // A run that returns from main or calls exit ended cleanly; a crash never gets here. The
        // application's own end (std::_Exit) runs no such handler and calls finishRun itself.
        static std::once_flag registered;
        // The shared reporter was constructed by the comparison above, before this registration.
        // Exit handlers and static destructors run in reverse order, so the handler still finds
        // the reporter alive. The once flag keeps a repeated setup from registering it again.
        std::call_once(registered, [] { std::atexit([] { sharedInstance()->finishRun(); }); });
    }
}

// The exchange lets one call per start through: if the application calls this itself and the exit
// handler follows, the first sees true and the second sees false and leaves the sink alone.
void QVCrashReporter::finishRun()
{
    // Before the sink started, what it keeps is still the previous run's: a crash of that run
    // must not be taken for this one's clean end.
    if (m_started.exchange(false))
        m_sink->finishRun();
}

void QVCrashReporter::logErrorWithAdditionalInfo(const Error& error, const std::optional<QVCrashReportInfo>& additionalInfo)
{
    Error clean = qv_redactedError(error);
    if (additionalInfo)
        m_sink->recordError(clean, reportDictionary(*additionalInfo));
    else
        m_sink->recordError(clean, std::nullopt);
}

void QVCrashReporter::appendLogLine(const std::string& line)
{
    m_sink->appendLogLine(qv_redactSecrets(line));
}

void QVCrashReporter::sendTestReport()
{
    logErrorWithAdditionalInfo(Error("QVCrashReporter", 0, { { platform::base::kLocalizedDescriptionKey, std::string("Testing non-fatal error reporting.") } }),
        std::nullopt);
}

void QVCrashReporter::didEmitWarningWithReason(const std::string& reason)
{
    platform::base::HookScope hook(kDidEmitWarningHook, { reason });
}

void QVCrashReporter::crashReportSinkDidFindReportOfPreviousRun(const platform::system::CrashReport& report, std::function<void(bool)> completion)
{
    if (report.isCrash) {
        // The block runs later, so it keeps its own copy of the report rather than the reference.
        // The weak pointer doesn't prolong the reporter's life; if it is gone by then, no warning
        // is emitted.
        platform::dispatch::mainQueue()->async([weak = weak_from_this(), report] {
            auto self = weak.lock();
            if (!self)
                return;
            auto formatter = pf::DateFormatter::create("yyyy-MM-dd HH:mm:ss.SSS ZZZ", "en");
            std::string crashed = formatter ? formatter->string(report.crashDate) : std::string();
            std::string created = formatter ? formatter->string(report.creationDate) : std::string();
            self->didEmitWarningWithReason("Application crashed at " + crashed + ". Report created at " + created + ". Crash ID is " + report.identifier);
        });
    }
    // Reached for crashes and other reports alike, without waiting for the warning queued above.
    completion(true);
}

QVDiagnosticLog& QVDiagnosticLog::sharedInstance()
{
    static QVDiagnosticLog log;
    return log;
}

void QVDiagnosticLog::logErrorWithAdditionalInfo(const Error& error, const std::optional<QVCrashReportInfo>& additionalInfo)
{
    // The mutex stays held while the loggers run, so an add or remove on another thread waits
    // until the last of them has returned, and the set can't change during the loop.
    std::lock_guard guard(m_loggersMutex);
    for (const auto& logger : m_loggers)
        logger->logErrorWithAdditionalInfo(error, additionalInfo);
}

void QVDiagnosticLog::add(std::shared_ptr<QVDiagnosticLogger> logger)
{
    std::lock_guard guard(m_loggersMutex);
    m_loggers.insert(std::move(logger));
}

void QVDiagnosticLog::remove(const std::shared_ptr<QVDiagnosticLogger>& logger)
{
    std::lock_guard guard(m_loggersMutex);
    m_loggers.erase(logger);
}

std::size_t QVDiagnosticLog::loggerCount() const
{
    std::lock_guard guard(m_loggersMutex);
    return m_loggers.size();
}
