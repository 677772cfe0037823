/*
 * Builds a record from each log call, hands it to the registered loggers in turn, and renders
 * records as text or as property dictionaries. Calls through KevraLog::log and logError end in
 * Log::log on one shared log, whose first logger is the shared ErrorLogger, while logErrorTo
 * writes to whichever log it is given. Rendering is recursive: property arrays and dictionaries go
 * through describeProperty, chained errors through qv_errorPropertyValue.
 */
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/diagnostics/error_logger.h>

#include <platform/base/error.h>

#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace pf = platform::foundation;

namespace {

const char* levelName(Log::Level level)
{
    switch (level) {
    case Log::Level::debug: return "debug";
    case Log::Level::info: return "info";
    case Log::Level::warning: return "warning";
    case Log::Level::error: return "error";
    case Log::Level::fatal: return "fatal";
    }
    // Reached only when the value matches no enumerator, for instance after a cast from an
    // arbitrary integer; such a level is then named fatal.
    return "fatal";
}

// The kernel ends the name with a line feed, which is stripped so that the result can be compared
// with a pthread name. If the file cannot be opened or read, the result is empty.
std::string processName()
{
    char name[64] = {};
    FILE* file = std::fopen("/proc/self/comm", "r");
    if (file) {
        if (std::fgets(name, sizeof name, file)) {
            auto length = std::strlen(name);
            if (length && name[length - 1] == '\n')
                name[length - 1] = 0;
        }
        std::fclose(file);
    }
    return name;
}

// Declared ahead because dictionaries and values describe each other recursively.
std::string describeProperty(const pf::PropertyValue& value);

std::string describeDictionary(const pf::PropertyDictionary& dictionary)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, element] : dictionary) {
        out += first ? "" : ", ";
        first = false;
        out += key + ": " + describeProperty(element);
    }
    return out + "}";
}

// Strings are quoted but not escaped, reals get the six decimals of std::to_string (0.5 gives
// 0.500000), and data shows only its length, so 2048 bytes of content become "<2048 bytes>".
std::string describeProperty(const pf::PropertyValue& value)
{
    switch (value.kind()) {
    case pf::PropertyValue::Kind::Null: return "null";
    case pf::PropertyValue::Kind::Boolean: return *value.boolean() ? "true" : "false";
    case pf::PropertyValue::Kind::Integer: return std::to_string(*value.integer());
    case pf::PropertyValue::Kind::Real: return std::to_string(*value.real());
    case pf::PropertyValue::Kind::String: return "\"" + *value.string() + "\"";
    case pf::PropertyValue::Kind::Data: return "<" + std::to_string(value.data()->size()) + " bytes>";
    case pf::PropertyValue::Kind::Date: return "<date " + std::to_string(value.date()->timeIntervalSince1970()) + ">";
    case pf::PropertyValue::Kind::Array: {
        std::string out = "[";
        bool first = true;
        for (const auto& element : *value.array()) {
            out += first ? "" : ", ";
            first = false;
            out += describeProperty(element);
        }
        return out + "]";
    }
    case pf::PropertyValue::Kind::Dictionary: return describeDictionary(*value.dictionary());
    }
    return "";
}

// A key is either a declared enumerator or a free string. Any declared key other than error comes
// out as additionalInfo, so a new enumerator needs its own case here.
std::string keyName(const LogUserInfoKey& key)
{
    if (auto declared = std::get_if<KevraLogUserInfoKey>(&key))
        return *declared == KevraLogUserInfoKey::error ? "error" : "additionalInfo";
    return std::get<std::string>(key);
}

} // namespace

std::string describeLogUserInfo(const LogUserInfo& userInfo)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : userInfo) {
        out += first ? "" : ", ";
        first = false;
        out += keyName(key) + ": ";
        if (auto error = std::get_if<Error>(&value))
            out += error->description();
        else
            out += describeProperty(std::get<pf::PropertyValue>(value));
    }
    return out + "}";
}

// A nested error becomes a nested dictionary, so a chain of causes keeps its structure. A null
// nested pointer fails the second half of the test and is described like a plain value.
pf::PropertyValue qv_errorPropertyValue(const Error& error)
{
    pf::PropertyDictionary info;
    for (const auto& [key, value] : error.userInfo()) {
        if (auto nested = std::get_if<std::shared_ptr<const Error>>(&value); nested && *nested)
            info.emplace(key, qv_errorPropertyValue(**nested));
        else
            info.emplace(key, platform::base::describeErrorValue(value));
    }
    return pf::PropertyDictionary { { "domain", error.domain() }, { "code", static_cast<std::int64_t>(error.code()) }, { "userInfo", info } };
}

// Unlike description(), this keeps property values typed and expands an error into its domain,
// code and userInfo instead of a line of text.
pf::PropertyDictionary Log::Message::dictionaryRepresentation() const
{
    pf::PropertyArray tagValues(tags.begin(), tags.end());
    pf::PropertyDictionary info;
    for (const auto& [key, value] : userInfo) {
        if (auto error = std::get_if<Error>(&value))
            info.emplace(keyName(key), qv_errorPropertyValue(*error));
        else
            info.emplace(keyName(key), std::get<pf::PropertyValue>(value));
    }
    return {
        { "text", text },
        { "level", levelName(level) },
        { "tags", tagValues },
        { "userInfo", info },
        { "threadID", threadID },
        { "timestamp", timestamp },
        { "fileName", fileName },
        { "functionName", functionName },
        { "lineNumber", lineNumber },
    };
}

std::string Log::Message::description() const
{
    std::string tagText;
    for (const auto& tag : tags)
        tagText += (tagText.empty() ? "" : ", ") + tag;
    return "Message(text: \"" + text + "\", level: " + levelName(level) + ", tags: [" + tagText + "], userInfo: "
        + describeLogUserInfo(userInfo) + ", threadID: \"" + threadID + "\", timestamp: "
        + std::to_string(timestamp.timeIntervalSince1970()) + ", fileName: \"" + fileName + "\", functionName: \"" + functionName
        + "\", lineNumber: " + std::to_string(lineNumber) + ")";
}

// Empty when the name cannot be read or the thread has none of its own. The process name is read
// once and kept, so a later rename of the process is not noticed here.
std::string currentThreadName()
{
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return {};
    // A thread nobody named carries the process's name.
    static const std::string process = processName();
    return name == process ? std::string() : std::string(name);
}

void Log::addLogger(std::shared_ptr<DebugLogger> logger)
{
    std::lock_guard guard(m_lock);
    m_loggers.push_back(std::move(logger));
}

void Log::log(std::string message, Level level, std::vector<std::string> tags, LogUserInfo userInfo, std::string fileName,
    std::string functionName, std::int64_t lineNumber)
{
    // Tested before the record is built, so a disabled log spends nothing on the thread name or
    // the time.
    if (!m_loggingEnabled)
        return;
    // Thread name and time are taken on the calling thread before the lock, so they describe the
    // call and not the delivery. When several threads log at once, delivery order can therefore
    // differ from timestamp order.
    Message record { std::move(message), level, std::move(tags), std::move(userInfo), currentThreadName(), pf::Date::now(),
        std::move(fileName), std::move(functionName), lineNumber };
    std::lock_guard guard(m_lock);
    // Indexes, not iterators: a logger may log again, and the list is only ever appended to.
    for (std::size_t i = 0; i < m_loggers.size(); ++i) {
        // This local pointer keeps the logger reachable even if an append during the call moves
        // the vector's storage.
        auto logger = m_loggers[i];
        Message copy = record;
        logger->didLogMessage(copy);
    }
}

std::shared_ptr<ErrorLogger> KevraLog::errorLogger()
{
    static const auto logger = std::make_shared<ErrorLogger>();
    return logger;
}

Log& KevraLog::shared()
{
    // The logger is attached inside the static's initialiser, which runs once even when first
    // calls race, so no caller gets the log before its ErrorLogger is in place.
    static Log* const log = [] {
        static Log made(true);
        made.addLogger(errorLogger());
        return &made;
    }();
    return *log;
}

void KevraLog::log(std::string message, LogLevel level, std::vector<std::string> tags, const LogUserInfo* userInfo,
    std::string fileName, std::string functionName, std::int64_t lineNumber)
{
    int number = static_cast<int>(level);
    // Numbers outside 0 to 4 are clamped before the cast: -1 becomes 0 and 7 becomes 4.
    auto converted = static_cast<Log::Level>(number < 0 ? 0 : number > 4 ? 4 : number);
    shared().log(std::move(message), converted, std::move(tags), userInfo ? *userInfo : LogUserInfo {}, std::move(fileName),
        std::move(functionName), lineNumber);
}

// Both names are turned into std::string on the way to Log::log, so neither pointer may be null.
void logErrorTo(Log& log, std::string message, const std::vector<KevraLogTag>& tags, LogUserInfo userInfo, const char* fileName,
    const char* functionName, int lineNumber)
{
    log.log(std::move(message), Log::Level::error, std::vector<std::string>(tags.begin(), tags.end()), std::move(userInfo), fileName,
        functionName, lineNumber);
}

void logError(std::string message, const std::vector<KevraLogTag>& tags, LogUserInfo userInfo, const char* fileName, const char* functionName,
    int lineNumber)
{
    logErrorTo(KevraLog::shared(), std::move(message), tags, std::move(userInfo), fileName, functionName, lineNumber);
}
