#pragma once

#include <platform/base/error.h>
#include <platform/foundation/date.h>
#include <platform/foundation/property_value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

class ErrorLogger;

// The two user-info keys that loggers read.
enum class KevraLogUserInfoKey : int { error = 0, additionalInfo = 1 };

// A tag is any text; these are the declared ones.
using KevraLogTag = std::string;
inline const KevraLogTag QVKevraLogTagCrashReport = "crashreport";
inline const KevraLogTag QVKevraLogTagInvestigate = "investigate";
inline const KevraLogTag QVKevraLogTagMarker = "marker";
inline const KevraLogTag QVKevraLogTagProduction = "production";
inline const KevraLogTag QVKevraLogTagNetworking = "networking";
inline const KevraLogTag QVKevraLogTagViewLifeCycle = "viewLifeCycle";
inline const KevraLogTag QVKevraLogTagNativeViewer = "nativeViewer";

// The other side's levels, numbered as Log::Level.
enum LogLevel : int { LogLevelDebug = 0, LogLevelInfo = 1, LogLevelWarning = 2, LogLevelError = 3, LogLevelFatal = 4 };

// A user-info key: one of the two declared keys, or a caller's own text key, whose entry
// no logger reads. A value is an error object or any property value (a dictionary of facts
// is a dictionary value).
using LogUserInfoKey = std::variant<KevraLogUserInfoKey, std::string>;
using LogUserInfoValue = std::variant<platform::foundation::PropertyValue, Error>;
using LogUserInfo = std::map<LogUserInfoKey, LogUserInfoValue>;

// The user info as text, every entry by name.
std::string describeLogUserInfo(const LogUserInfo& userInfo);
// An error as a dictionary: "domain", "code" and "userInfo" (nested errors as dictionaries).
platform::foundation::PropertyValue qv_errorPropertyValue(const Error& error);

// Carries developer-facing records (unexpected failures above all) to its loggers, one
// record at a time, in registration order, on the logging thread.
class Log final {
public:
    enum class Level : std::uint8_t { debug = 0, info = 1, warning = 2, error = 3, fatal = 4 };

    // One record; every logger receives its own copy.
    struct Message {
        std::string text;
        Level level = Level::debug;
        std::vector<std::string> tags;
        LogUserInfo userInfo;
        std::string threadID; // the logging thread's name; empty for a thread without one
        platform::foundation::Date timestamp;
        std::string fileName;
        std::string functionName;
        std::int64_t lineNumber = 0;

        // Every field by name ("text", "level", …), for reports.
        platform::foundation::PropertyDictionary dictionaryRepresentation() const;
        std::string description() const;
    };

    class DebugLogger {
    public:
        virtual ~DebugLogger() = default;
        // Runs on the logging thread while the log holds its lock; a logger may log again.
        virtual void didLogMessage(const Message& message) = 0;
    };

    explicit Log(bool loggingEnabled = true) : m_loggingEnabled(loggingEnabled) {}

    void addLogger(std::shared_ptr<DebugLogger> logger);
    void log(std::string message, Level level, std::vector<std::string> tags, LogUserInfo userInfo, std::string fileName,
        std::string functionName, std::int64_t lineNumber);
    bool loggingEnabled() const { return m_loggingEnabled; }

private:
    const bool m_loggingEnabled;
    std::recursive_mutex m_lock; // held while a logger is added and while a record goes out
    std::vector<std::shared_ptr<DebugLogger>> m_loggers;
};

using DebugLogger = Log::DebugLogger;

// The name the calling thread was given; empty when it has none.
std::string currentThreadName();

// The process-wide log and its one logger, the error logger, each made on first use.
class KevraLog final {
public:
    static Log& shared();
    static std::shared_ptr<ErrorLogger> errorLogger();
    // The other side's entry: an absent user info is an empty one; the level converts by
    // number (a number above 4 counts as fatal).
    static void log(std::string message, LogLevel level, std::vector<std::string> tags, const LogUserInfo* userInfo,
        std::string fileName, std::string functionName, std::int64_t lineNumber);
};

// An error report of this side at the call site (file, function and line default to the
// caller's): level error, the given tags in order.
void logError(std::string message, const std::vector<KevraLogTag>& tags, LogUserInfo userInfo = {}, const char* fileName = __builtin_FILE(),
    const char* functionName = __builtin_FUNCTION(), int lineNumber = __builtin_LINE());
// The same into a log of the caller's choosing.
void logErrorTo(Log& log, std::string message, const std::vector<KevraLogTag>& tags, LogUserInfo userInfo = {},
    const char* fileName = __builtin_FILE(), const char* functionName = __builtin_FUNCTION(), int lineNumber = __builtin_LINE());
