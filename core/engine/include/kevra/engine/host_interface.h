#pragma once

#include <kevra/engine/media_player.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/http_request.h>
#include <kevra/foundation/variant.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kevra {

// A value of an analytics record: alternative 0 text, 1 bool, 2 int, 3 double.
using TelemetryValue = Variant<std::string, bool, int32_t, double>;
// Key and value pairs of an analytics record, in order.
using LogData = std::vector<std::pair<std::string, TelemetryValue>>;

// The status a request completes with when no answer came back at all (no connection,
// refused certificate, no host): no server said anything, so it is no HTTP status.
inline constexpr HTTPResponseCode kHTTPNetworkFailure = 0;
// The status of a request that got an answer whose body could not be received or stored.
inline constexpr HTTPResponseCode kHTTPTransferFailure = 500;

// Everything the viewer core needs of its host beyond files and drawing. The platform
// registers one (platform::Init); the engine refuses to run without it.
class HostInterface : public Service<HostInterface, false> {
public:
    ~HostInterface() override = default;

    virtual void SendLog(const std::string& action, const std::string& trigger, const LogData& data) = 0;
    // The request's callback runs on the host's request thread, never on the caller's.
    virtual void Request(const HTTPRequest& request) = 0;
    virtual void AbortRequest(uint32_t requestNumber);
    virtual void OpenURL(const std::string& url) = 0;
    virtual void SetCookieFile(const std::string& path);
    virtual float GetBatteryLevel() = 0;
    virtual std::string GetDeviceId() = 0;
    virtual std::unique_ptr<MediaPlayer> CreateMediaPlayer(MediaPlayer::Type type) = 0;
    virtual void SetClipboardData(const std::string& text) = 0;
    virtual std::string GetClipboardData() = 0;
    virtual bool HasClipboardData() = 0;
};

} // namespace kevra
