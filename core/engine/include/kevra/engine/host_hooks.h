#pragma once

#include <kevra/engine/host_interface.h>

#include <map>
#include <memory>
#include <string>

// Hooks through which an embedding application receives the viewer core's analytics
// records, URLs, media players and log lines. Each hook is held weakly: an object that
// goes away reads as none, and without one the call has no effect.

using QVLogDictionary = std::map<std::string, kevra::TelemetryValue>;

class QVHostLogDelegate {
public:
    virtual ~QVHostLogDelegate() = default;
    virtual void sendLogWithActionTriggerData(const std::string& action, const std::string& trigger, const QVLogDictionary& data) = 0;
};

class QVURLHandler {
public:
    virtual ~QVURLHandler() = default;
    virtual void openURL(const std::string& url) = 0;
};

class QVMediaPlayerFactory {
public:
    virtual ~QVMediaPlayerFactory() = default;
    virtual std::shared_ptr<QVPlatformMediaPlayer> createMediaPlayerWithType(int type) = 0;
};

class QVCoreEngineHostLogger final {
public:
    static std::shared_ptr<QVHostLogDelegate> hostLogDelegate();
    static void setHostLogDelegate(std::weak_ptr<QVHostLogDelegate> delegate);
};

class QVCoreEngineURLHandler final {
public:
    static std::shared_ptr<QVURLHandler> urlHandler();
    static void setURLHandler(std::weak_ptr<QVURLHandler> handler);
};

class QVCoreEngineMediaPlayer final {
public:
    static std::shared_ptr<QVMediaPlayerFactory> mediaPlayerFactory();
    static void setMediaPlayerFactory(std::weak_ptr<QVMediaPlayerFactory> factory);
};

// Routes the core's log lines to a function of the embedding application, one call per
// line: "<LEVEL>\t<channel>\t<message>\n". Installing it replaces the core's loggers.
class QVPlatformLogger final {
public:
    using Function = void (*)(const char* line);
    static void setLogger(Function function);
};

class QVPlatform final {
public:
    static std::string iOS();
    static std::string android();
    static std::string windows();
    static std::string linux();
    static std::string unknown();
};

namespace kevra {

// Hands an analytics record to the delegate with its "table" entry prefixed.
void SendLogWithLogDelegate(const std::shared_ptr<QVHostLogDelegate>& delegate, const std::string& prefix,
    const std::string& action, const std::string& trigger, const LogData& data);

} // namespace kevra
