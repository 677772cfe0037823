#pragma once

#include <platform/base/error.h>
#include <platform/foundation/date.h>
#include <platform/foundation/property_value.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

// What the sink knows of a run that did not end cleanly.
struct CrashReport {
    std::string identifier;           // the run's session identifier
    bool isCrash = true;
    foundation::Date crashDate;       // when the run ended (the crash, else its last sign of life)
    foundation::Date creationDate;    // when the report was made
    std::string reason;               // the signal or the uncaught exception, when known
    std::string userID;
};

class CrashReportSinkDelegate {
public:
    virtual ~CrashReportSinkDelegate() = default;
    // A report of the previous run was found, on a thread of the sink's choosing; the
    // delegate answers through `completion` whether the report may be kept for sending.
    virtual void crashReportSinkDidFindReportOfPreviousRun(const CrashReport& report, std::function<void(bool)> completion) = 0;
    virtual bool crashReportSinkShouldSendReportsInBackground() { return false; }
};

// How many reports the file sink keeps on disk; the oldest go first.
inline constexpr std::size_t kCrashReportsKept = 20;

// Where crash and error reports go: each report becomes one JSON file in the sink's
// folder, one per distinct record per run. The sink notices a run that ended without finishRun (a crash, an uncaught
// exception, a kill) at the next start and reports it as the previous run's crash.
class CrashReportSink {
public:
    virtual ~CrashReportSink() = default;
    virtual void setDelegate(std::weak_ptr<CrashReportSinkDelegate> delegate) = 0;
    // Starts this run: looks for the previous run's report, hands it to the delegate, and
    // from now on catches crashes and uncaught exceptions.
    virtual void start() = 0;
    // Goes with every report made from now on.
    virtual void setUserID(std::string userID) = 0;
    // A non-fatal error report, with a dictionary of facts when given. The same error with
    // the same facts is reported once a run.
    virtual void recordError(const Error& error, const std::optional<foundation::PropertyDictionary>& additionalInfo) = 0;
    // A line of the sink's log; the recent lines go with each report.
    virtual void appendLogLine(std::string line) = 0;
    virtual std::optional<CrashReport> reportOfPreviousRun() const = 0;
    // This run ended cleanly; the next start finds no crash.
    virtual void finishRun() = 0;
};

// Reports as JSON files in `folder` (made when missing). With `catchCrashes`, fatal signals
// and uncaught exceptions write a crash note before the process ends.
std::shared_ptr<CrashReportSink> fileCrashReportSink(std::filesystem::path folder, bool catchCrashes);

} // namespace platform::system
