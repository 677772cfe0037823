#pragma once

#include <platform/system/crash_report_sink.h>

#include <mutex>

namespace platform::system {

// Keeps everything in memory, for tests of the code above the sink. The previous run's
// report is whatever the test sets; start() hands it to the delegate on the calling thread.
class FakeCrashReportSink final : public CrashReportSink {
public:
    struct RecordedError {
        Error error;
        std::optional<foundation::PropertyDictionary> additionalInfo;
    };

    void setDelegate(std::weak_ptr<CrashReportSinkDelegate> delegate) override;
    void start() override;
    void setUserID(std::string userID) override;
    void recordError(const Error& error, const std::optional<foundation::PropertyDictionary>& additionalInfo) override;
    void appendLogLine(std::string line) override;
    std::optional<CrashReport> reportOfPreviousRun() const override;
    void finishRun() override;

    void setReportOfPreviousRun(std::optional<CrashReport> report);
    bool started() const;
    bool finished() const;
    std::string userID() const;
    std::vector<RecordedError> errors() const;
    std::vector<std::string> logLines() const;
    // What the delegate answered for the previous run's report, once it did.
    std::optional<bool> previousRunAnswer() const;

private:
    mutable std::mutex m_lock;
    std::weak_ptr<CrashReportSinkDelegate> m_delegate;
    std::optional<CrashReport> m_previous;
    std::optional<bool> m_answer;
    bool m_started = false;
    bool m_finished = false;
    std::string m_userID;
    std::vector<RecordedError> m_errors;
    std::vector<std::string> m_lines;
};

} // namespace platform::system
