/*
 * Records what the code under test sends to the sink and replays a previous run's report set by
 * the test. One lock guards the whole state, and the getters return copies, so a test can inspect
 * them while other threads go on recording. For the report to reach the delegate, both must be set
 * before start().
 */
#include <platform/system/fake_crash_report_sink.h>

namespace platform::system {

void FakeCrashReportSink::setDelegate(std::weak_ptr<CrashReportSinkDelegate> delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
}

void FakeCrashReportSink::start()
{
    std::shared_ptr<CrashReportSinkDelegate> delegate;
    std::optional<CrashReport> previous;
    {
        std::lock_guard guard(m_lock);
        m_started = true;
        // Taken as a strong reference, so the delegate cannot go away during the call below.
        delegate = m_delegate.lock();
        previous = m_previous;
    }
    // Called with the lock released, because the answer block takes the same lock: a delegate that
    // answers at once would otherwise deadlock. Without a delegate or a report,
    // previousRunAnswer() stays empty.
    if (delegate && previous) {
        delegate->crashReportSinkDidFindReportOfPreviousRun(*previous, [this](bool answer) {
            std::lock_guard guard(m_lock);
            m_answer = answer;
        });
    }
}

void FakeCrashReportSink::setUserID(std::string userID)
{
    std::lock_guard guard(m_lock);
    m_userID = std::move(userID);
}

void FakeCrashReportSink::recordError(const Error& error, const std::optional<foundation::PropertyDictionary>& additionalInfo)
{
    std::lock_guard guard(m_lock);
    m_errors.push_back({ error, additionalInfo });
}

void FakeCrashReportSink::appendLogLine(std::string line)
{
    std::lock_guard guard(m_lock);
    m_lines.push_back(std::move(line));
}

std::optional<CrashReport> FakeCrashReportSink::reportOfPreviousRun() const
{
    std::lock_guard guard(m_lock);
    return m_previous;
}

void FakeCrashReportSink::finishRun()
{
    std::lock_guard guard(m_lock);
    m_finished = true;
}

void FakeCrashReportSink::setReportOfPreviousRun(std::optional<CrashReport> report)
{
    std::lock_guard guard(m_lock);
    m_previous = std::move(report);
}

bool FakeCrashReportSink::started() const
{
    std::lock_guard guard(m_lock);
    return m_started;
}

bool FakeCrashReportSink::finished() const
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

std::string FakeCrashReportSink::userID() const
{
    std::lock_guard guard(m_lock);
    return m_userID;
}

std::vector<FakeCrashReportSink::RecordedError> FakeCrashReportSink::errors() const
{
    std::lock_guard guard(m_lock);
    return m_errors;
}

std::vector<std::string> FakeCrashReportSink::logLines() const
{
    std::lock_guard guard(m_lock);
    return m_lines;
}

std::optional<bool> FakeCrashReportSink::previousRunAnswer() const
{
    std::lock_guard guard(m_lock);
    return m_answer;
}

} // namespace platform::system
