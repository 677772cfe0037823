#pragma once

#include <platform/base/expected.h>
#include <platform/browser/cef_command_line.h>
#include <platform/browser/page_input.h>

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform::browser {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct PostElement {
    enum class Kind { Bytes, File };
    Kind kind = Kind::Bytes;
    std::string bytes;
    std::string file;
};

// Where an answer goes back to: the backend's own names for the request.
struct RequestRoute {
    std::string session;
    std::string request;
    std::string network;
};

// A request the page made, paused until the browser layer answers it.
struct InterceptedRequest {
    RequestRoute route;
    std::string method;
    std::string url;
    Headers headers;
    std::optional<std::vector<PostElement>> body;
    std::string resourceType;
    bool mainFrameNavigation = false;
};

enum class FailReason { Failed, Aborted, BlockedByClient };

struct RequestAnswer {
    enum class Kind { Fulfill, Continue, Fail };
    Kind kind = Kind::Fail;
    int status = 200;
    std::string statusText;
    Headers headers;
    std::string body;
    FailReason reason = FailReason::Failed;

    static RequestAnswer fulfill(int status, Headers headers, std::string body, std::string statusText = {})
    {
        RequestAnswer answer;
        answer.kind = Kind::Fulfill;
        answer.status = status;
        answer.statusText = std::move(statusText);
        answer.headers = std::move(headers);
        answer.body = std::move(body);
        return answer;
    }
    static RequestAnswer passThrough()
    {
        RequestAnswer answer;
        answer.kind = Kind::Continue;
        return answer;
    }
    static RequestAnswer fail(FailReason reason)
    {
        RequestAnswer answer;
        answer.kind = Kind::Fail;
        answer.reason = reason;
        return answer;
    }
};

struct ConsoleEntry {
    enum class Level { Verbose, Info, Warning, Error };
    Level level = Level::Info;
    std::string message;
    std::string source;
    int line = 0;
};

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// What a backend starts from: the processed command line and the settings.
struct StartInfo {
    CefRefPtr<CefCommandLine> commandLine;
    std::string browserPath;
    std::string cacheRoot;
    // Shown the browser process's own command line before it is started.
    std::function<void(CefRefPtr<CefCommandLine>)> beforeLaunch;
};

// What a backend reports. Every call comes on the main queue, except `backendRequest`,
// which may come on any thread.
class BackendDelegate {
public:
    virtual ~BackendDelegate() = default;
    virtual void backendOpened(int browserId, bool ok) = 0;
    virtual void backendRequest(int browserId, InterceptedRequest request) = 0;
    virtual void backendBinding(int browserId, const std::string& payload, const std::string& origin) = 0;
    virtual void backendAddress(int browserId, const std::string& url) = 0;
    virtual void backendTitle(int browserId, const std::string& title) = 0;
    virtual void backendConsole(int browserId, const ConsoleEntry& entry) = 0;
    virtual void backendFullscreen(int browserId, bool fullscreen) = 0;
    virtual void backendPopup(int openerId, const std::string& url, const std::string& token) = 0;
    virtual void backendFrame(int browserId, const Frame& frame) = 0;
    virtual void backendRendererCrashed(int browserId) = 0;
    virtual void backendClosed(int browserId) = 0;
    virtual void backendDied(const Error& error) = 0;
};

using EvaluateDone = std::function<void(Expected<Json::Value>)>;

// A browser engine the CEF-shaped layer drives: Chromium over the DevTools pipe, or the
// scripted pages of the tests. Calls come on the main queue unless noted.
class Backend {
public:
    virtual ~Backend() = default;

    virtual Expected<void> start(const StartInfo& info, std::weak_ptr<BackendDelegate> delegate) = 0;
    // Ends the engine; returns within a bounded time whatever the engine does.
    virtual void stop() = 0;
    virtual std::optional<pid_t> processId() const = 0;

    // Makes a blank page of the given size; reported through backendOpened.
    virtual void open(int browserId, int width, int height) = 0;
    virtual void navigate(int browserId, const std::string& url) = 0;
    virtual void reload(int browserId, bool ignoreCache) = 0;
    // `done` runs on the main queue. With `wantValue`, a promise is awaited and the value
    // comes back as JSON; without, the value is dropped and only a thrown error is reported.
    virtual void evaluate(int browserId, const std::string& code, bool wantValue, EvaluateDone done) = 0;
    // Any thread.
    virtual void answer(int browserId, const RequestRoute& route, const RequestAnswer& answer) = 0;
    virtual void key(int browserId, const KeyInput& input) = 0;
    virtual void mouse(int browserId, const MouseInput& input) = 0;
    virtual void editCommand(int browserId, const std::string& command) = 0;
    virtual void resize(int browserId, int width, int height) = 0;
    virtual void setFocus(int browserId, bool focus) = 0;
    virtual void setFramesEnabled(int browserId, bool enabled) = 0;
    // Closes the page (running its unload handlers first when asked); backendClosed follows.
    virtual void close(int browserId, bool runUnload) = 0;
    // A popup the page opened: adopted as `browserId` (backendOpened follows) or refused.
    virtual void resolvePopup(const std::string& token, std::optional<int> browserId, int width, int height) = 0;
};

} // namespace platform::browser
