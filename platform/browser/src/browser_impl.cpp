/*
 * Takes one browser through Opening, Open, Closing and Closed, passing the application's calls
 * down to the backend and the backend's reports up to the client's handlers. Input, load and
 * script calls go out only while the browser is Open and its process lives, whereas page reports
 * are still delivered while it is Closing. The client, origin, approved addresses and host strings
 * sit behind m_lock because the IO sequence uses them too. The lock is not held while a handler
 * runs, since a handler may call back into the browser.
 */
#include "browser_context.h"

#include "base64.h"
#include "binding_message.h"
#include "input_mapping.h"
#include "json_values.h"
#include "origin_policy.h"

#include <platform/base/log_sink.h>
#include <platform/browser/browser_error.h>

#include <algorithm>

namespace platform::browser {

using namespace platform::dispatch;
using base::LogLevel;
using base::logMessage;

namespace {
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

// The main frame of a browser; the browser layer addresses no other frame.
class FrameImpl final : public CefFrame, public CefRefCounting {
public:
    // The frame holds a strong reference to its browser. That makes no cycle, because GetMainFrame
    // builds a new frame on each call and the browser does not store it.
    explicit FrameImpl(CefRefPtr<BrowserImpl> browser) : m_browser(std::move(browser)) { }

    bool IsValid() override { return m_browser->IsValid(); }
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    CefString GetURL() override { return m_browser->url(); }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_browser; }

    void Undo() override { m_browser->editCommand("undo"); }
    void Redo() override { m_browser->editCommand("redo"); }
    void Cut() override { m_browser->editCommand("cut"); }
    void Copy() override { m_browser->editCommand("copy"); }
    void Paste() override { m_browser->editCommand("paste"); }
    void Delete() override { m_browser->editCommand("delete"); }
    void SelectAll() override { m_browser->editCommand("selectAll"); }

    void LoadURL(const CefString& url) override { m_browser->loadURL(url); }
    void LoadString(const CefString& string_val, const CefString& url) override { m_browser->loadString(string_val, url); }
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override
    {
        m_browser->executeJavaScript(code, script_url, start_line);
    }
    void EvaluateJavaScript(const CefString& code, JavaScriptResult done) override
    {
        m_browser->evaluateJavaScript(code, std::move(done));
    }

private:
    CefRefPtr<BrowserImpl> m_browser;
};

cef_log_severity_t severity(ConsoleEntry::Level level)
{
    switch (level) {
    case ConsoleEntry::Level::Verbose:
        return LOGSEVERITY_VERBOSE;
    case ConsoleEntry::Level::Info:
        return LOGSEVERITY_INFO;
    case ConsoleEntry::Level::Warning:
        return LOGSEVERITY_WARNING;
    case ConsoleEntry::Level::Error:
        return LOGSEVERITY_ERROR;
    }
    // Reached only by a value outside the enumeration.
    return LOGSEVERITY_DEFAULT;
}
} // namespace

BrowserImpl::BrowserImpl(std::weak_ptr<BrowserContext> context, int id, bool popup, CefRefPtr<CefClient> client,
    BrowserView view, bool windowless)
    : m_context(std::move(context))
    , m_id(id)
    , m_popup(popup)
    , m_view(std::move(view))
    , m_windowless(windowless)
    , m_client(std::move(client))
{
}

std::shared_ptr<Backend> BrowserImpl::backend() const
{
    // Null once the context is gone. A browser that the client still holds can outlive it, so
    // callers test the result.
    auto context = m_context.lock();
    return context ? context->backend() : nullptr;
}

bool BrowserImpl::IsValid()
{
    auto state = m_state.load();
    // Wider than usable(): a Closing browser is still valid and gets its reports, but takes no
    // more input or loads.
    return !m_dead && (state == State::Open || state == State::Closing);
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame()
{
    if (m_state.load() == State::Closed)
        return nullptr;
    return new FrameImpl(this);
}

CefRefPtr<CefClient> BrowserImpl::GetClient()
{
    // Returns a counted copy, so a handler can be called without the lock and the client survives
    // the call even if the browser closes meanwhile. The result is null after closing.
    std::lock_guard guard(m_lock);
    return m_client;
}

CefRefPtr<CefClient> BrowserImpl::clientForIO()
{
    return GetClient();
}

CefRefPtr<CefRenderHandler> BrowserImpl::renderHandler()
{
    // A windowed browser paints through the handler that came with its view, a windowless one
    // through the client's.
    if (!m_windowless)
        return m_view.renderHandler;
    auto client = GetClient();
    return client ? client->GetRenderHandler() : nullptr;
}

CefRect BrowserImpl::viewRect()
{
    // The window rectangle is the starting value, which the handler may overwrite.
    CefRect rect = m_windowRect;
    if (auto handler = renderHandler())
        handler->GetViewRect(this, rect);
    // One side that is not positive replaces both: 1024 by 0 becomes 800 by 600, with x and y
    // unchanged.
    if (rect.width <= 0 || rect.height <= 0) {
        rect.width = kDefaultWidth;
        rect.height = kDefaultHeight;
    }
    return rect;
}

std::string BrowserImpl::url() const
{
    std::lock_guard guard(m_lock);
    return m_currentURL;
}

void BrowserImpl::setInitialURL(const std::string& url)
{
    m_initialURL = url;
    // Approved already here, although the navigation itself waits for opened().
    if (!url.empty())
        approveNavigation(url);
}

void BrowserImpl::approveNavigation(const std::string& url)
{
    std::lock_guard guard(m_lock);
    // The fragment is dropped here and in judgeNavigation so that both use the same key. Approving
    // one address twice before it loads still leaves a single entry.
    m_approved.insert(withoutFragment(url));
}

// Host strings come first, then one-time approvals, then the current origin. Say the page is on
// origin A and the application approves a page on B: that navigation passes, uses up the approval
// and makes B the origin. The page may then move within B by itself, but a move back to A is
// refused until the application asks for it.
BrowserImpl::Verdict BrowserImpl::judgeNavigation(const std::string& url, std::string& html)
{
    std::lock_guard guard(m_lock);
    auto key = withoutFragment(url);
    auto content = m_strings.find(key);
    // The entry stays in the map, so a reload gets the same html again until the next loadURL or
    // loadString clears it.
    if (content != m_strings.end()) {
        html = content->second;
        m_origin = originOf(url);
        return Verdict::HostContent;
    }
    if (m_approved.erase(key) > 0) {
        m_origin = originOf(url);
        return Verdict::Allowed;
    }
    // An empty origin matches nothing, so a page without one cannot navigate on its own strength.
    if (!m_origin.empty() && originOf(url) == m_origin)
        return Verdict::Allowed;
    return Verdict::Refused;
}

// --- life

void BrowserImpl::opened()
{
    // A repeated report, or one that comes after the browser was abandoned, is ignored.
    if (m_state.load() != State::Opening)
        return;
    setState(State::Open);
    auto client = GetClient();
    if (auto lifeSpan = client ? client->GetLifeSpanHandler() : nullptr)
        lifeSpan->OnAfterCreated(this);
    // OnAfterCreated is client code and may have closed the browser, in which case nothing more
    // may be started.
    if (m_state.load() != State::Open)
        return;
    // Frames are asked for only when there is a handler to paint them.
    if (renderHandler())
        if (auto engine = backend())
            engine->setFramesEnabled(m_id, true);
    // A close requested while Opening was only noted. It is carried out now, after OnAfterCreated,
    // and in place of the first navigation.
    if (m_closeRequested) {
        CloseBrowser(m_forceRequested);
        return;
    }
    if (!m_popup && !m_initialURL.empty())
        if (auto engine = backend())
            engine->navigate(m_id, m_initialURL);
}

// The client hears nothing, as OnAfterCreated was not called either. The caller must hold a
// reference, because forget() drops those in the context's maps.
void BrowserImpl::openFailed()
{
    setState(State::Closed);
    if (auto context = m_context.lock())
        context->forget(m_id);
    std::lock_guard guard(m_lock);
    m_client = nullptr;
}

// What happens depends on the state. While Opening the request is noted for opened(), and several
// requests combine so that one forced request makes the close forced. While Open it starts the
// close, and finishClose() follows when the backend reports the page closed. Once Closed it does
// nothing.
void BrowserImpl::CloseBrowser(bool force_close)
{
    switch (m_state.load()) {
    case State::Opening:
        m_closeRequested = true;
        m_forceRequested = m_forceRequested || force_close;
        return;
    case State::Open:
        setState(State::Closing);
        m_forceRequested = force_close;
        // With the process dead no report of a closed page will come, so the end is posted here.
        // Posting lets CloseBrowser return before the client hears DoClose.
        if (m_dead) {
            CefRefPtr<BrowserImpl> self = this;
            mainQueue()->async([self] { self->finishClose(); });
            return;
        }
        if (auto engine = backend())
            engine->close(m_id, !force_close);
        return;
    case State::Closing:
        // A forced request may overtake an unforced one that is still pending, but just once;
        // further calls change nothing.
        if (force_close && !m_forceRequested && !m_dead) {
            m_forceRequested = true;
            if (auto engine = backend())
                engine->close(m_id, false);
        }
        return;
    case State::Closed:
        return;
    }
}

void BrowserImpl::pageClosed()
{
    finishClose();
}

// Closing always tells the client in this order: DoClose, the window, then OnBeforeClose. The
// state turns Closed and the client is released only afterwards, so both callbacks can still use
// the browser and its main frame.
void BrowserImpl::finishClose()
{
    // DoClose and closeWindow can lead back here, and m_finishing keeps the callbacks from running
    // twice.
    if (m_finishing || m_state.load() == State::Closed)
        return;
    m_finishing = true;
    setState(State::Closing);
    // forget() drops the context's references, so this one keeps the object alive to the end of
    // the method. It is declared before the guard, so the mutex is unlocked before the browser can
    // be destroyed.
    CefRefPtr<BrowserImpl> self = this;
    auto client = GetClient();
    auto lifeSpan = client ? client->GetLifeSpanHandler() : nullptr;
    // A true result means that the client deals with the window itself, so the view's closeWindow
    // is skipped.
    bool handled = lifeSpan && lifeSpan->DoClose(this);
    if (!handled && m_view.closeWindow)
        m_view.closeWindow();
    if (lifeSpan)
        lifeSpan->OnBeforeClose(this);
    setState(State::Closed);
    if (auto context = m_context.lock())
        context->forget(m_id);
    // Letting go of the client and the view's callbacks breaks the reference cycle that arises
    // when they hold the browser in turn.
    std::lock_guard guard(m_lock);
    m_client = nullptr;
    m_view.renderHandler = nullptr;
    m_view.closeWindow = nullptr;
}

void BrowserImpl::abandon()
{
    setState(State::Closed);
    std::lock_guard guard(m_lock);
    m_client = nullptr;
    m_view.renderHandler = nullptr;
    m_view.closeWindow = nullptr;
}

void BrowserImpl::processDied()
{
    auto state = m_state.load();
    if (state == State::Closed || m_dead)
        return;
    // A browser that never opened has nothing to report to the client, so it ends as a failed
    // opening.
    if (state == State::Opening) {
        openFailed();
        return;
    }
    // Set before the handler is called, so that a reload or script from inside the handler is not
    // sent to the dead process.
    m_dead = true;
    auto client = GetClient();
    if (auto handler = client ? client->GetRequestHandler() : nullptr)
        handler->OnRenderProcessTerminated(this, TS_PROCESS_CRASHED);
    // A close that was waiting for the backend would wait forever, so it is finished here. If the
    // handler itself called CloseBrowser, its posted finishClose() later finds the state Closed
    // and returns.
    if (m_state.load() == State::Closing)
        finishClose();
}

// Unlike processDied this leaves m_dead unset, so the application can still reload the page after
// its renderer has crashed.
void BrowserImpl::rendererCrashed()
{
    if (!IsValid())
        return;
    auto client = GetClient();
    if (auto handler = client ? client->GetRequestHandler() : nullptr)
        handler->OnRenderProcessTerminated(this, TS_PROCESS_CRASHED);
}

// --- what the page shows

void BrowserImpl::address(const std::string& url)
{
    // The blank page every browser starts on is not the page's own.
    if (!IsValid() || url == m_displayedURL || (url == "about:blank" && m_displayedURL.empty()))
        return;
    // Kept apart from m_currentURL: this copy filters repeated reports on the main queue, the
    // other is read under the lock by url().
    m_displayedURL = url;
    {
        std::lock_guard guard(m_lock);
        m_currentURL = url;
    }
    auto client = GetClient();
    if (auto display = client ? client->GetDisplayHandler() : nullptr)
        display->OnAddressChange(this, GetMainFrame(), url);
}

void BrowserImpl::title(const std::string& title)
{
    if (!IsValid() || title == m_title)
        return;
    m_title = title;
    auto client = GetClient();
    if (auto display = client ? client->GetDisplayHandler() : nullptr)
        display->OnTitleChange(this, title);
}

void BrowserImpl::console(const ConsoleEntry& entry)
{
    if (!IsValid())
        return;
    auto client = GetClient();
    auto display = client ? client->GetDisplayHandler() : nullptr;
    // When the handler returns true it has dealt with the message, and the log line is skipped.
    if (display && display->OnConsoleMessage(this, severity(entry.level), entry.message, entry.source, entry.line))
        return;
    logMessage(LogLevel::Debug, "browser " + std::to_string(m_id) + " console: " + entry.message);
}

void BrowserImpl::fullscreen(bool fullscreen)
{
    if (!IsValid() || fullscreen == m_fullscreen)
        return;
    m_fullscreen = fullscreen;
    auto client = GetClient();
    if (auto display = client ? client->GetDisplayHandler() : nullptr)
        display->OnFullscreenModeChange(this, fullscreen);
}

// A call passes four checks before the application sees it: it comes from the origin of the last
// accepted navigation, the payload parses, the client has a binding handler, and that handler
// lists the name. A call that fails one is logged and dropped, without an answer to the page.
void BrowserImpl::binding(const std::string& payload, const std::string& origin)
{
    if (!IsValid())
        return;
    std::string expected;
    {
        std::lock_guard guard(m_lock);
        // judgeNavigation changes the origin on the IO sequence, so it is copied under the lock
        // and compared afterwards.
        expected = m_origin;
    }
    if (origin.empty() || origin != expected) {
        logMessage(LogLevel::Warning, "browser: dropped a binding call from " + (origin.empty() ? std::string("an unknown origin") : origin));
        return;
    }
    auto message = parseBindingMessage(payload);
    if (!message) {
        logMessage(LogLevel::Warning, "browser: dropped a malformed binding call: " + message.error().description());
        return;
    }
    auto client = GetClient();
    auto handler = client ? client->GetBindingHandler() : nullptr;
    if (!handler) {
        logMessage(LogLevel::Debug, "browser: no binding handler for \"" + message->name + "\"");
        return;
    }
    auto names = handler->GetMessageNames();
    if (std::find(names.begin(), names.end(), CefString(message->name)) == names.end()) {
        logMessage(LogLevel::Warning, "browser: dropped the binding message \"" + message->name + "\", which the application does not take");
        return;
    }
    handler->OnBindingMessage(this, GetMainFrame(), message->name, message->arguments);
}

void BrowserImpl::frame(const Frame& frame)
{
    // The buffer must hold exactly four bytes per pixel, so 800 by 600 needs 1920000. The handler
    // gets a bare pointer with width and height and could read past a shorter buffer. The cast
    // comes first so that the product is computed in std::size_t.
    if (!IsValid() || frame.rgba.size() != std::size_t(frame.width) * frame.height * 4)
        return;
    if (auto handler = renderHandler())
        handler->OnPaint(this, PET_VIEW, { CefRect { 0, 0, frame.width, frame.height } }, frame.rgba.data(), frame.width,
            frame.height);
}

// --- the application's calls

void BrowserImpl::Reload()
{
    if (usable())
        if (auto engine = backend())
            engine->reload(m_id, false);
}

void BrowserImpl::ReloadIgnoreCache()
{
    if (usable())
        if (auto engine = backend())
            engine->reload(m_id, true);
}

void BrowserImpl::SetFocus(bool focus)
{
    if (usable())
        if (auto engine = backend())
            engine->setFocus(m_id, focus);
}

void BrowserImpl::WasResized()
{
    if (!usable())
        return;
    // The call brings no size with it, so the render handler is asked again for the current one.
    auto rect = viewRect();
    if (auto engine = backend())
        engine->resize(m_id, std::max(1, rect.width), std::max(1, rect.height));
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event)
{
    if (!usable())
        return;
    auto client = GetClient();
    auto keyboard = client ? client->GetKeyboardHandler() : nullptr;
    bool shortcut = false;
    // A key that the client consumes here reaches neither the page nor OnKeyEvent.
    if (keyboard && keyboard->OnPreKeyEvent(this, event, event.os_event, &shortcut))
        return;
    if (auto engine = backend())
        engine->key(m_id, keyInputFor(event));
    // Told while the view's event is still valid; the page takes the key in its own time.
    if (keyboard)
        keyboard->OnKeyEvent(this, event, event.os_event);
}

void BrowserImpl::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp, int clickCount)
{
    if (!usable())
        return;
    if (auto engine = backend())
        engine->mouse(m_id, mouseClickFor(event, type, mouseUp, clickCount));
    // The context menu belongs to the release of the right button, after the page has received the
    // same event.
    if (type != MBT_RIGHT || !mouseUp)
        return;
    auto client = GetClient();
    if (auto menu = client ? client->GetContextMenuHandler() : nullptr)
        menu->OnBeforeContextMenu(this, GetMainFrame(), CefContextMenuParams::Create(event.x, event.y), CefMenuModel::Create());
}

void BrowserImpl::SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave)
{
    if (usable())
        if (auto engine = backend())
            engine->mouse(m_id, mouseMoveFor(event, mouseLeave));
}

void BrowserImpl::SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY)
{
    if (usable())
        if (auto engine = backend())
            engine->mouse(m_id, mouseWheelFor(event, deltaX, deltaY));
}

// --- frame calls

void BrowserImpl::editCommand(const char* command)
{
    if (usable())
        if (auto engine = backend())
            engine->editCommand(m_id, command);
}

void BrowserImpl::loadURL(const std::string& url)
{
    if (!usable() || url.empty())
        return;
    {
        std::lock_guard guard(m_lock);
        // Host strings win in judgeNavigation, so without clearing them an address once given to
        // loadString would keep showing the old html.
        m_strings.clear();
        // The approval must be in place before navigate(), since the request is judged on the IO
        // sequence and may arrive there at once.
        m_approved.insert(withoutFragment(url));
    }
    if (auto engine = backend())
        engine->navigate(m_id, url);
}

void BrowserImpl::loadString(const std::string& html, const std::string& url)
{
    if (!usable())
        return;
    std::string target = url;
    {
        std::lock_guard guard(m_lock);
        m_strings.clear();
        if (url.empty()) {
            // A document of its own: no origin, so no binding calls are taken from it.
            target = "data:text/html;charset=utf-8;base64," + base64Encode(html);
            m_origin.clear();
        } else {
            // No approval is needed: judgeNavigation finds the html under this key, and the
            // request is answered with it under the address and origin of url.
            m_strings[withoutFragment(url)] = html;
        }
    }
    if (auto engine = backend())
        engine->navigate(m_id, target);
}

void BrowserImpl::executeJavaScript(const std::string& code, const std::string& scriptURL, int startLine)
{
    (void)startLine;
    if (!usable())
        return;
    auto text = code;
    // The name goes on a line of its own, so a script that ends in a line comment does not swallow
    // it. A name with a line break is left out, because the text after the break would run as
    // script.
    if (!scriptURL.empty() && scriptURL.find_first_of("\r\n") == std::string::npos)
        text += "\n//# sourceURL=" + scriptURL;
    // The callback captures the id and not the browser, so a late result neither touches nor
    // prolongs it.
    if (auto engine = backend())
        engine->evaluate(m_id, text, false, [id = m_id](Expected<Json::Value> result) {
            if (!result)
                logMessage(LogLevel::Debug, "browser " + std::to_string(id) + ": a script failed: " + result.error().description());
        });
}

void BrowserImpl::evaluateJavaScript(const std::string& code, CefFrame::JavaScriptResult done)
{
    auto engine = backend();
    if (!usable() || !engine) {
        // The error is posted, so the caller does not get its callback before evaluateJavaScript
        // has returned.
        mainQueue()->async([done] { done(Error(kBrowserErrorDomain, BrowserUnavailable)); });
        return;
    }
    engine->evaluate(m_id, code, true, [done](Expected<Json::Value> result) {
        if (result)
            done(valueFromJSON(*result));
        else
            done(result.error());
    });
}

} // namespace platform::browser
