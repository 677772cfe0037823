/*
 * Logs update checks, the answers to update alerts and the steps of an update run. The start of a
 * run stores a fresh id in the logger's state table; the download, extraction and restart lines
 * read it back, and the finish, failure or cancellation of the run writes its line and then clears
 * the id. Lines about checks and alerts carry no id and may come at any time. A step that fails
 * does not end the run: only the three closing calls do.
 */
#include <app/analytics/osx_event_logger.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/foundation/uuid.h>

#include <eventry/log_line_update.h>

// One update run is one funnel: every line from its start to its end carries the process id
// kept in the state table.

namespace Update = eventry::LogLine::Update;
using eventry::LogField::UpdateAlertTypeValue;
using eventry::LogField::UpdateNotificationTypeValue;

namespace {

// Storing, reading and clearing the id must all use this pair of domain and key, or a run would
// not find its own id.
const std::string kUpdaterDomain = "updater";
const std::string kProcessIDKey = "processID";

UpdateNotificationTypeValue notificationType(bool isCritical)
{
    // A false flag is logged as `timeout`, not as a missing type.
    return isCritical ? UpdateNotificationTypeValue::critical : UpdateNotificationTypeValue::timeout;
}

std::optional<std::string> storedProcessID(const QVOSXEventLogger& logger)
{
    auto value = logger.stateValue(kUpdaterDomain, kProcessIDKey);
    if (!value)
        return std::nullopt;
    // The pointer form of `any_cast` gives null for another type instead of throwing. The match is
    // exact, so the id has to be stored as a `std::string`; a `const char*` would count as no id.
    if (const auto* text = std::any_cast<std::string>(&*value))
        return *text;
    return std::nullopt;
}

// A line outside a run still goes out, marked so the service can tell.
std::string processID(const QVOSXEventLogger& logger)
{
    if (auto stored = storedProcessID(logger))
        return *stored;
    // Reported once per line, not once per run: a download that starts and finishes outside a run
    // logs this error twice.
    logError("Unknown updateProcessID", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate });
    return "unknown";
}

void leaveFunnel(QVOSXEventLogger& logger)
{
    // After this, `storedProcessID` finds no id until the next start.
    logger.setStateValue(std::nullopt, kUpdaterDomain, kProcessIDKey);
}

} // namespace

void QVOSXEventLogger::updateManagerDidStartManualCheckForUpdates(const void*)
{
    write(Update::UserChecksForUpdateManually(*this));
}

void QVOSXEventLogger::updateManagerDidStartAutomaticCheckForUpdates(const void*)
{
    write(Update::AppChecksForUpdate(*this));
}

void QVOSXEventLogger::updateManagerDidShowUpToDateAlert(const void*)
{
    write(Update::NoUpdateAvailableAlertShown(*this));
}

void QVOSXEventLogger::updateManagerDidShowUpdateAlertForVersion(const void*, const std::string& version)
{
    write(Update::UserGetsANotificationAboutAnUpdate(version, *this));
}

void QVOSXEventLogger::updateManagerDidDismissUpdateAlertForVersionWithResult(const void*, const std::string& version,
    UpdateAlertResult result)
{
    // Any result other than later or install is logged as skipping the version.
    switch (result) {
    case UpdateAlertResultLater:
        return write(Update::UserClicksOnRemindMeLaterInUpdateNotification(version, *this));
    case UpdateAlertResultInstall:
        return write(Update::UserClicksOnInstallInUpdateNotification(version, *this));
    default:
        return write(Update::UserClicksOnSkipThisVersionInUpdateNotification(version, *this));
    }
}

void QVOSXEventLogger::updateManagerDidShowAutoupdateAlertForVersionIsCritical(const void*, const std::string& version, bool isCritical)
{
    write(Update::UserGetsANotificationAboutAnAutomaticUpdate(notificationType(isCritical), version, *this));
}

void QVOSXEventLogger::updateManagerDidDismissAutoupdateAlertForVersionIsCriticalWithResult(const void*, const std::string& version,
    bool isCritical, UpdateAlertResult result)
{
    auto type = notificationType(isCritical);
    // The same results mean other things in this alert: later stands for installing on quit,
    // install for installing and relaunching at once, and the rest for not installing. The cases
    // therefore cannot be shared with the manual alert.
    switch (result) {
    case UpdateAlertResultLater:
        return write(Update::UserClicksOnInstallOnQuitInAutomaticUpdateNotification(type, version, *this));
    case UpdateAlertResultInstall:
        return write(Update::UserClicksOnInstallAndRelaunchInAutomaticUpdateNotification(type, version, *this));
    default:
        return write(Update::UserClicksOnDonTInstallInAutomaticUpdateNotification(type, version, *this));
    }
}

void QVOSXEventLogger::updateManagerDidSetAutoupdateInAlertOfKindForVersion(const void*, bool enabled, UpdateAlertKind kind,
    const std::string& version)
{
    // Every kind other than `UpdateAlertKindAutoupdate` is logged as manual.
    auto type = kind == UpdateAlertKindAutoupdate ? UpdateAlertTypeValue::autoupdate : UpdateAlertTypeValue::manual;
    if (enabled)
        write(Update::UserEnablesAutoupdateInUpdateNotificationDialog(type, version, *this));
    else
        write(Update::UserDisablesAutoupdateInUpdateNotificationDialog(type, version, *this));
}

void QVOSXEventLogger::updateManagerDidStartUpdateProcessForVersion(const void*, const std::string& version)
{
    // Read and replace under one lock, so two starts cannot both find the funnel empty.
    m_stateMutex.withLock([&] {
        // An id still present means the previous run never reached a closing call. That is
        // reported with the old id but does not stop the new run.
        if (auto old = storedProcessID(*this)) {
            logError("Already in progress or log process has not ended properly", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate },
                { { std::string("oldProcessID"), platform::foundation::PropertyValue(*old) } });
        }
        // Overwrites any old id. If run A never closed and run B starts, all later lines carry B's
        // id, even one that belongs to A.
        setStateValue(std::any(platform::foundation::uuidString()), kUpdaterDomain, kProcessIDKey);
    });
    // Must follow the block above, since `processID` reads the id just stored; written earlier,
    // the line would carry the old id or "unknown".
    write(Update::UpdateFunnelAppUpdateProcessStarted(processID(*this), version, *this));
}

void QVOSXEventLogger::updateManagerDidStartDownloadingUpdateWithVersionIsDelta(const void*, const std::string& version, bool)
{
    // The delta flag is not logged, so full and delta downloads look the same here.
    write(Update::UpdateFunnelStep1UpdaterDownloadsTheUpdateStarted(processID(*this), version, *this));
}

void QVOSXEventLogger::updateManagerDidFinishDownloadingUpdateWithVersion(const void*, const std::string& version)
{
    write(Update::UpdateFunnelStep1UpdaterDownloadsTheUpdateSuccessful(processID(*this), version, *this));
}

void QVOSXEventLogger::updateManagerDidFailToDownloadUpdateWithVersionError(const void*, const std::string& version, const Error& error)
{
    // The id is kept, so the line that closes the run can still carry it.
    write(Update::UpdateFunnelStep1UpdaterDownloadsTheUpdateFailed(processID(*this), version, errorCodeText(error), *this));
}

void QVOSXEventLogger::updateManagerDidStartExtractingUpdateWithVersion(const void*, const std::string& version)
{
    write(Update::UpdateFunnelStep2UpdaterExtractsTheUpdateStarted(processID(*this), version, *this));
}

void QVOSXEventLogger::updateManagerDidFinishExtractingUpdateWithVersion(const void*, const std::string& version)
{
    write(Update::UpdateFunnelStep2UpdaterExtractsTheUpdateSuccessful(processID(*this), version, *this));
}

void QVOSXEventLogger::updateManagerDidFailToExtractUpdateWithVersionError(const void*, const std::string& version, const Error& error)
{
    write(Update::UpdateFunnelStep2UpdaterExtractsTheUpdateFailed(processID(*this), version, errorCodeText(error), *this));
}

void QVOSXEventLogger::updateManagerWillApplyUpdateWithVersion(const void*, const std::string& version)
{
    write(Update::UpdateFunnelStep3UpdaterRestartsTheApplicationStarted(processID(*this), version, *this));
}

void QVOSXEventLogger::updateManagerDidFailToApplyUpdateWithVersionError(const void*, const std::string& version, const Error& error)
{
    write(Update::UpdateFunnelStep3UpdaterRestartsTheApplicationFailed(processID(*this), version, errorCodeText(error), *this));
}

void QVOSXEventLogger::updateManagerDidFinishUpdateProcessForVersion(const void*, const std::string& version)
{
    // The line comes before the clearing because it reads the id; in the other order it would say
    // "unknown" and log an error.
    write(Update::UpdateFunnelAppUpdateProcessSuccessful(processID(*this), version, *this));
    leaveFunnel(*this);
}

void QVOSXEventLogger::updateManagerDidFailUpdateProcessForVersionWithError(const void*, const std::string& version, const Error& error)
{
    write(Update::UpdateFunnelAppUpdateProcessFailed(processID(*this), version, errorCodeText(error), *this));
    leaveFunnel(*this);
}

void QVOSXEventLogger::updateManagerDidCancelUpdateProcessForVersion(const void*, const std::string& version)
{
    // Cancelling closes the run like success or failure, so the next start finds no leftover id.
    write(Update::UpdateFunnelAppUpdateProcessCancelled(processID(*this), version, *this));
    leaveFunnel(*this);
}
