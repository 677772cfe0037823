#pragma once

#include <kevra/engine/host_interface.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::dispatch {
class OperationQueue;
}

namespace kevra {

// The host on Linux: HTTP over libcurl on a request queue of at most 16 transfers at a
// time (certificates always verified, http and https only), the desktop's clipboard (one
// inside the process when there is no display), and URLs opened with the desktop's handler.
class LinuxHostInterfaceBase : public HostInterface {
public:
    // Starts a program from an argument vector, never through a shell; true when it started.
    using Launcher = std::function<bool(const std::vector<std::string>& arguments)>;
    static constexpr int kMaxConcurrentRequests = 16;

    LinuxHostInterfaceBase();
    ~LinuxHostInterfaceBase() override;

    void SendLog(const std::string& action, const std::string& trigger, const LogData& data) override;
    void Request(const HTTPRequest& request) override;
    // Opens http and https addresses only, as one argument of "xdg-open".
    void OpenURL(const std::string& url) override;
    float GetBatteryLevel() override { return 1.0f; }
    std::string GetDeviceId() override;
    std::unique_ptr<MediaPlayer> CreateMediaPlayer(MediaPlayer::Type type) override;
    void SetClipboardData(const std::string& text) override;
    std::string GetClipboardData() override;
    bool HasClipboardData() override;

    // Drops the requests still queued (their callbacks never run) and waits for the running ones.
    void Reset();
    // Replaces how programs are started; the default spawns them.
    void SetLauncher(Launcher launcher);

    // The address actually sent for a request: a GET carries its parameters in the query.
    static std::string BuildRequestURL(const HTTPRequest& request);

protected:
    bool Launch(const std::vector<std::string>& arguments);

private:
    std::shared_ptr<::platform::dispatch::OperationQueue> m_requests;
    std::mutex m_lock;
    std::string m_clipboard;
    Launcher m_launcher;
};

class LinuxHost final : public LinuxHostInterfaceBase {
public:
    // Hands valid http and https addresses to the registered URL handler.
    void OpenURL(const std::string& url) override;
    std::string GetDeviceId() override { return "linux"; }
    std::unique_ptr<MediaPlayer> CreateMediaPlayer(MediaPlayer::Type type) override;
};

// True for an http or https address with a host and only characters an address may hold.
bool IsOpenableURL(const std::string& url);

} // namespace kevra
