#pragma once

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/base/exception.h>

#include <functional>
#include <string>
#include <vector>

// Prints each record that passes its tag filter as one line: the level label padded to 7
// characters, the date ("yyyy-MM-dd HH:mm:ss", the user's locale and zone), the text, and
// with `showExtendedLogInfo` the tags, user info, thread, file, function and line.
class ConsoleLogger final : public Log::DebugLogger {
public:
    using Output = std::function<void(const std::string& line)>;

    // Standard output unless another output is given.
    ConsoleLogger(bool showExtendedLogInfo = false, std::vector<KevraLogTag> includedTags = {}, std::vector<KevraLogTag> excludedTags = {},
        Output output = {});

    void didLogMessage(const Log::Message& message) override;

    // Whether the record passes the filter: no excluded tag, and an included tag (or no
    // tags at all when nothing is included).
    bool passes(const Log::Message& message) const;
    // The line without its line feed.
    std::string line(const Log::Message& message) const;

private:
    void logToConsole(const Log::Message& message);
    const bool m_showExtendedLogInfo;
    const std::vector<KevraLogTag> m_includedTags;
    const std::vector<KevraLogTag> m_excludedTags;
    Output m_output;
};

// Raised and caught at once for every record tagged "investigate": a debugger that stops
// where exceptions are thrown stops at each such report; a run without one goes on.
class QVInvestigationException final : public platform::base::Exception {
public:
    explicit QVInvestigationException(Log::Message message);
    const Log::Message& message() const { return m_message; }

private:
    Log::Message m_message;
};

class InvestigationLogger final : public Log::DebugLogger {
public:
    void didLogMessage(const Log::Message& message) override;
    // How many exceptions it raised (and caught), for tests.
    std::size_t raisedCount() const { return m_raised; }

private:
    void throwException(const Log::Message& message);
    std::size_t m_raised = 0;
};

class QVExceptionTrap final {
public:
    QVExceptionTrap() = delete;
    // Runs a block; when it raises one of the application's exceptions, answers false with
    // an error made from it (domain its name, code 0, its user info); otherwise true and
    // `error` untouched. Anything else passes through: a failed precondition still ends the
    // program.
    static bool catchException(const std::function<void()>& block, Error& error);
};
