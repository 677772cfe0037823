#pragma once

#include <platform/browser/cef_command_line.h>
#include <platform/browser/page_input.h>
#include <platform/dispatch/clock.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::browser {

class ScriptedEngine;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request a scripted page makes.
struct ScriptedRequest {
    struct Part {
        std::string bytes;
        // A file element when not empty (the path the page names).
        std::string file;
    };
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    // None: a request without a body.
    std::optional<std::vector<Part>> body;
    std::string resourceType = "XHR";
    // A navigation of the page's main frame (what following a link does).
    bool mainFrameNavigation = false;
};

struct ScriptedAnswer {
    enum class Outcome { Pending, Fulfilled, PassedThrough, Failed };
    Outcome outcome = Outcome::Pending;
    int status = 0;
    std::string statusText;
    HeaderList headers;
    std::string body;
    // "Failed", "Aborted" or "BlockedByClient".
    std::string failReason;

    const std::string* header(std::string_view name) const;
};

// One request of a scripted page and the answer the browser layer gave it.
class ScriptedExchange final {
public:
    explicit ScriptedExchange(ScriptedRequest request) : m_request(std::move(request)) { }
    const ScriptedRequest& request() const { return m_request; }
    bool answered() const;
    ScriptedAnswer answer() const;
    // Pumps the main queue until the answer is there; false after `timeout`.
    bool waitForAnswer(platform::dispatch::Duration timeout = platform::dispatch::seconds(10)) const;

    void record(ScriptedAnswer answer);

private:
    ScriptedRequest m_request;
    mutable std::mutex m_lock;
    ScriptedAnswer m_answer;
};

// The page of one browser of the scripted backend: it makes the requests and calls a
// test scripts, and keeps what the browser layer did to it. Main queue only.
class ScriptedPage final {
public:
    // The JSON text a script evaluates to, or none when the script throws.
    using ScriptResponder = std::function<std::optional<std::string>(const std::string& code)>;

    int browserId() const;
    std::string url() const;
    int width() const;
    int height() const;

    // What the page does.
    std::shared_ptr<ScriptedExchange> request(ScriptedRequest request);
    void callBinding(const std::string& payload);
    void callBindingFrom(const std::string& origin, const std::string& payload);
    void setTitle(const std::string& title);
    void log(const std::string& message);
    void setFullscreen(bool fullscreen);
    // The page opens a window; the token names it in ScriptedBackend::popupOutcome.
    std::string openPopup(const std::string& url);
    void crashRenderer();
    // The page closes its own window.
    void closeItself();
    // Requests the page makes from its unload handler when it is closed politely.
    void setUnloadRequests(std::vector<ScriptedRequest> requests);
    void setScriptResponder(ScriptResponder responder);
    void paint(int width, int height, std::vector<unsigned char> rgba);

    // What the browser layer did.
    std::vector<std::shared_ptr<ScriptedExchange>> exchanges() const;
    std::vector<std::string> navigations() const;
    std::vector<std::string> scripts() const;
    std::vector<KeyInput> keys() const;
    std::vector<MouseInput> mice() const;
    std::vector<std::string> editCommands() const;
    std::optional<bool> focus() const;
    bool framesEnabled() const;
    bool unloadRan() const;
    bool closed() const;

private:
    friend class ScriptedEngine;
    ScriptedPage(std::weak_ptr<ScriptedEngine> engine, int browserId, int width, int height);
    struct State;
    std::shared_ptr<State> m_state;
};

// The in-process browser for unit tests: installed before CefInitialize, it stands in for
// Chromium until CefShutdown. Every browser gets a ScriptedPage, which loads the
// browser's URL as a main-frame request when asked to navigate.
class ScriptedBackend final {
public:
    static std::shared_ptr<ScriptedBackend> install();

    std::shared_ptr<ScriptedPage> page(int browserId) const;
    std::shared_ptr<ScriptedPage> lastPage() const;
    std::vector<std::shared_ptr<ScriptedPage>> pages() const;
    // None while undecided; then the id of the browser the popup became, or 0 when refused.
    std::optional<int> popupOutcome(const std::string& token) const;
    // The whole browser process ends.
    void crashProcess();
    // The next start fails, as if no browser could be started.
    void failNextStart();
    // The command line the browser layer started with; null before.
    CefRefPtr<CefCommandLine> startCommandLine() const;
    bool stopped() const;

private:
    ScriptedBackend() = default;
    std::shared_ptr<ScriptedEngine> m_engine;
};

} // namespace platform::browser
