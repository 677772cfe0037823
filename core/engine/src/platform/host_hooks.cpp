/*
 * Holds the process-wide hooks through which an embedding program receives log records, URLs,
 * media player requests and log lines. The object hooks store weak pointers behind a lock, and the
 * line logger is an atomic function pointer, so setters and readers may run on different threads.
 * SendLogWithLogDelegate turns a record into the dictionary that the delegate receives.
 */
#include <kevra/engine/host_hooks.h>

#include <kevra/foundation/log.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace {

// A slot that does not keep its object alive. Get returns a shared pointer that holds the object
// for as long as the caller uses it, or null once the object is gone or was never set. The lock is
// needed because one weak_ptr must not be assigned and read at the same time.
template <typename T>
class WeakHook final {
public:
    std::shared_ptr<T> Get()
    {
        std::lock_guard guard(m_lock);
        return m_object.lock();
    }
    void Set(std::weak_ptr<T> object)
    {
        std::lock_guard guard(m_lock);
        m_object = std::move(object);
    }

private:
    std::mutex m_lock;
    std::weak_ptr<T> m_object;
};

WeakHook<QVHostLogDelegate>& LogDelegateHook()
{
    static WeakHook<QVHostLogDelegate> hook;
    return hook;
}

WeakHook<QVURLHandler>& URLHandlerHook()
{
    static WeakHook<QVURLHandler> hook;
    return hook;
}

WeakHook<QVMediaPlayerFactory>& MediaPlayerFactoryHook()
{
    static WeakHook<QVMediaPlayerFactory> hook;
    return hook;
}

std::atomic<QVPlatformLogger::Function>& PlatformLoggerFunction()
{
    static std::atomic<QVPlatformLogger::Function> function { nullptr };
    return function;
}

void PlatformLoggerProxy(uint32_t level, const char* channel, const std::string& message)
{
    // Loaded once, so the null check and the call see the same pointer even if setLogger runs in
    // between.
    QVPlatformLogger::Function function = PlatformLoggerFunction().load();
    const char* name = kevra::Log::LevelName(level);
    if (!function || !name)
        return;
    // One line is level name, channel and message, parted by tabs and ended by a newline. A null
    // channel leaves its field empty, so the message stays in the third field.
    std::string line = std::string(name) + "\t" + (channel ? channel : "") + "\t" + message + "\n";
    function(line.c_str());
}

// The text a value of a record reads as where a text is expected.
std::string DescribeValue(const kevra::TelemetryValue& value)
{
    struct Describe {
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(bool flag) const { return flag ? "1" : "0"; }
        std::string operator()(int32_t number) const { return std::to_string(number); }
        // fmt gives the shortest text that reads back as the same number: 0.5 becomes "0.5", where
        // std::to_string would give "0.500000".
        std::string operator()(double number) const { return fmt::format("{}", number); }
    };
    std::string text;
    value.Visit([&](const auto& held) { text = Describe {}(held); });
    return text;
}

} // namespace

std::shared_ptr<QVHostLogDelegate> QVCoreEngineHostLogger::hostLogDelegate()
{
    return LogDelegateHook().Get();
}

void QVCoreEngineHostLogger::setHostLogDelegate(std::weak_ptr<QVHostLogDelegate> delegate)
{
    LogDelegateHook().Set(std::move(delegate));
}

std::shared_ptr<QVURLHandler> QVCoreEngineURLHandler::urlHandler()
{
    return URLHandlerHook().Get();
}

void QVCoreEngineURLHandler::setURLHandler(std::weak_ptr<QVURLHandler> handler)
{
    URLHandlerHook().Set(std::move(handler));
}

std::shared_ptr<QVMediaPlayerFactory> QVCoreEngineMediaPlayer::mediaPlayerFactory()
{
    return MediaPlayerFactoryHook().Get();
}

void QVCoreEngineMediaPlayer::setMediaPlayerFactory(std::weak_ptr<QVMediaPlayerFactory> factory)
{
    MediaPlayerFactoryHook().Set(std::move(factory));
}

void QVPlatformLogger::setLogger(Function function)
{
    // Stored before the proxy is installed, so the first line through the proxy finds the new
    // function. With null the proxy stays installed and drops each line.
    PlatformLoggerFunction().store(function);
    kevra::Log::SetLogger(&PlatformLoggerProxy);
}

std::string QVPlatform::iOS() { return "iOS"; }
std::string QVPlatform::android() { return "Android"; }
std::string QVPlatform::windows() { return "Windows"; }
std::string QVPlatform::linux() { return "Linux"; }
std::string QVPlatform::unknown() { return "Unknown"; }

namespace kevra {

void SendLogWithLogDelegate(const std::shared_ptr<QVHostLogDelegate>& delegate, const std::string& prefix,
    const std::string& action, const std::string& trigger, const LogData& data)
{
    if (!delegate)
        return;
    QVLogDictionary dictionary;
    for (const auto& [key, value] : data)
        dictionary[key] = value; // a later pair wins
    // The prefix goes in front of the record's own table: "mac_" and "views" give "mac_views", and
    // a record without one gives "mac_(null)".
    auto table = dictionary.find("table");
    // A record without a table still names one, as the delegate's side has always seen it.
    dictionary["table"] = prefix + (table == dictionary.end() ? std::string("(null)") : DescribeValue(table->second));
    delegate->sendLogWithActionTriggerData(action, trigger, dictionary);
}

} // namespace kevra
