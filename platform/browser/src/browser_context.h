#pragma once

#include "backend.h"

#include <platform/browser/browser_view_factory.h>
#include <platform/browser/cef_app.h>
#include <platform/browser/cef_client.h>
#include <platform/dispatch/queue.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform::browser {

class BrowserContext;
class RequestJob;

// One browser: its CefBrowser and CefBrowserHost sides. Lives on the main queue; the few
// fields the IO sequence reads (client, navigation policy) sit behind its lock.
class BrowserImpl final : public CefBrowser, public CefBrowserHost, public CefRefCounting {
public:
    enum class State { Opening, Open, Closing, Closed };

    BrowserImpl(std::weak_ptr<BrowserContext> context, int id, bool popup, CefRefPtr<CefClient> client, BrowserView view,
        bool windowless);

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return m_popup; }
    bool IsValid() override;
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    void Reload() override;
    void ReloadIgnoreCache() override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    CefRefPtr<CefClient> GetClient() override;
    void CloseBrowser(bool force_close) override;
    void SetFocus(bool focus) override;
    CefWindowHandle GetWindowHandle() override { return m_view.handle; }
    void WasResized() override;
    void SendKeyEvent(const CefKeyEvent& event) override;
    void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp, int clickCount) override;
    void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override;
    void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override;

    // For the frame.
    std::string url() const;
    void editCommand(const char* command);
    void loadURL(const std::string& url);
    void loadString(const std::string& html, const std::string& url);
    void executeJavaScript(const std::string& code, const std::string& scriptURL, int startLine);
    void evaluateJavaScript(const std::string& code, CefFrame::JavaScriptResult done);

    // From the context, on the main queue.
    int id() const { return m_id; }
    State state() const { return m_state.load(); }
    CefRect viewRect();
    void opened();
    void openFailed();
    void address(const std::string& url);
    void title(const std::string& title);
    void console(const ConsoleEntry& entry);
    void fullscreen(bool fullscreen);
    void binding(const std::string& payload, const std::string& origin);
    void frame(const Frame& frame);
    void rendererCrashed();
    void processDied();
    void pageClosed();
    // The context is shutting down: drop everything without calling the client.
    void abandon();
    // The page navigates to `url` because the application asked for it.
    void approveNavigation(const std::string& url);
    void setWindowRect(const CefRect& rect) { m_windowRect = rect; }
    void setInitialURL(const std::string& url);

    // IO sequence (or any thread): what to do with a navigation of the main frame.
    enum class Verdict { HostContent, Allowed, Refused };
    Verdict judgeNavigation(const std::string& url, std::string& html);
    CefRefPtr<CefClient> clientForIO();

private:
    ~BrowserImpl() override = default;
    std::shared_ptr<Backend> backend() const;
    std::shared_ptr<BrowserContext> context() const { return m_context.lock(); }
    bool usable() const { return m_state.load() == State::Open && !m_dead; }
    CefRefPtr<CefRenderHandler> renderHandler();
    // DoClose and OnBeforeClose, once.
    void finishClose();
    void setState(State state) { m_state.store(state); }

    std::weak_ptr<BrowserContext> m_context;
    int m_id;
    bool m_popup;
    BrowserView m_view;
    bool m_windowless;
    std::atomic<State> m_state { State::Opening };
    CefRect m_windowRect;
    std::string m_initialURL;
    bool m_finishing = false;
    bool m_closeRequested = false;
    bool m_forceRequested = false;
    bool m_dead = false;
    std::string m_title;
    std::string m_displayedURL;
    bool m_fullscreen = false;

    mutable std::mutex m_lock;
    CefRefPtr<CefClient> m_client;
    std::string m_currentURL;
    std::string m_origin;
    std::set<std::string> m_approved;
    std::map<std::string, std::string> m_strings;
};

// The browser process of the application and every browser in it: what CefInitialize
// starts and CefShutdown ends.
class BrowserContext final : public BackendDelegate, public std::enable_shared_from_this<BrowserContext> {
public:
    static Expected<std::shared_ptr<BrowserContext>> start(const CefMainArgs& args, const CefSettings& settings,
        CefRefPtr<CefApp> application);
    ~BrowserContext() override;

    void shutdown();
    bool isRunning() const { return !m_died.load() && !m_stopped.load(); }
    CefRefPtr<CefCommandLine> commandLine() const { return m_commandLine; }
    std::shared_ptr<Backend> backend() const { return m_backend; }
    std::shared_ptr<platform::dispatch::SerialQueue> ioQueue() const
    {
        std::lock_guard guard(m_ioLock);
        return m_io;
    }

    bool createBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const std::string& url);
    void forget(int browserId);
    // IO sequence: ends the pending requests of a browser that went away.
    void cancelRequests(int browserId);
    void requestFinished(const std::shared_ptr<RequestJob>& job);

    // BackendDelegate
    void backendOpened(int browserId, bool ok) override;
    void backendRequest(int browserId, InterceptedRequest request) override;
    void backendBinding(int browserId, const std::string& payload, const std::string& origin) override;
    void backendAddress(int browserId, const std::string& url) override;
    void backendTitle(int browserId, const std::string& title) override;
    void backendConsole(int browserId, const ConsoleEntry& entry) override;
    void backendFullscreen(int browserId, bool fullscreen) override;
    void backendPopup(int openerId, const std::string& url, const std::string& token) override;
    void backendFrame(int browserId, const Frame& frame) override;
    void backendRendererCrashed(int browserId) override;
    void backendClosed(int browserId) override;
    void backendDied(const Error& error) override;

private:
    BrowserContext() = default;
    CefRefPtr<BrowserImpl> browser(int browserId) const;
    CefRefPtr<BrowserImpl> browserForIO(int browserId) const;
    void handleRequest(int browserId, InterceptedRequest request);
    void serveRequest(CefRefPtr<BrowserImpl> browser, InterceptedRequest request, CefRefPtr<CefRequest> cefRequest);
    void answer(int browserId, const RequestRoute& route, const RequestAnswer& answer);

    CefRefPtr<CefApp> m_app;
    CefRefPtr<CefCommandLine> m_commandLine;
    std::shared_ptr<Backend> m_backend;
    std::shared_ptr<platform::dispatch::SerialQueue> m_io; // behind m_ioLock: the reader thread posts to it
    std::atomic<bool> m_died { false };
    std::atomic<bool> m_stopped { false };
    std::atomic<int> m_nextId { 1 };

    std::map<int, CefRefPtr<BrowserImpl>> m_browsers; // main queue
    mutable std::mutex m_ioLock;
    std::map<int, CefRefPtr<BrowserImpl>> m_ioBrowsers;
    std::map<int, std::set<std::shared_ptr<RequestJob>>> m_jobs; // IO sequence
};

// The running context, or null outside CefInitialize … CefShutdown.
std::shared_ptr<BrowserContext> currentContext();
void setCurrentContext(std::shared_ptr<BrowserContext> context);

// The backend the next CefInitialize uses instead of Chromium (tests install one).
std::shared_ptr<Backend> takeInstalledBackend();
void installBackend(std::shared_ptr<Backend> backend);

BrowserViewFactory currentViewFactory();

} // namespace platform::browser
