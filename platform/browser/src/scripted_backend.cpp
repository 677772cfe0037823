/*
 * Plays the browser's part behind the Backend interface, with pages that are records in memory and
 * do what their caller scripts. Calls from the application are noted in a page's State; what a
 * page does reaches the BackendDelegate. Requests go to the delegate directly and come back
 * through answer, which finds the exchange by its index; other events are queued on the main queue
 * by post. The engine, each page and each exchange have their own lock, and the delegate is called
 * with none of them held.
 */
#include <platform/browser/scripted_backend.h>

#include "backend.h"
#include "browser_context.h"
#include "json_values.h"
#include "origin_policy.h"

#include <platform/browser/browser_error.h>
#include <platform/dispatch/queue.h>

#include <map>
#include <set>
#include <strings.h>

namespace platform::browser {

using namespace platform::dispatch;

// The pointer leads into this object's headers. ScriptedExchange::answer returns a copy, so keep
// that copy while using the result.
const std::string* ScriptedAnswer::header(std::string_view name) const
{
    return findHeader(headers, name);
}

// Passed through and failed count as answered too; only Pending does not.
bool ScriptedExchange::answered() const
{
    std::lock_guard guard(m_lock);
    return m_answer.outcome != ScriptedAnswer::Outcome::Pending;
}

ScriptedAnswer ScriptedExchange::answer() const
{
    std::lock_guard guard(m_lock);
    return m_answer;
}

// Runs the main queue while waiting, so that work queued there can go on and bring the answer
// about.
bool ScriptedExchange::waitForAnswer(Duration timeout) const
{
    return mainQueue()->runUntil([this] { return answered(); }, timeout);
}

// The first answer stands: a failure that arrives after a fulfilled answer changes nothing.
void ScriptedExchange::record(ScriptedAnswer answer)
{
    std::lock_guard guard(m_lock);
    if (m_answer.outcome == ScriptedAnswer::Outcome::Pending)
        m_answer = std::move(answer);
}

// What a page was told and what it will do. The engine and browser id are set in the constructor
// and read without the lock; the other fields are read and written under it.
struct ScriptedPage::State {
    // Weak because the engine owns its pages; a strong reference would form a cycle.
    std::weak_ptr<ScriptedEngine> engine;
    int browserId = 0;
    mutable std::mutex lock;
    int width = 0;
    int height = 0;
    std::string url;
    // Only ever appended to: an exchange's position is its request id, so removing or reordering
    // entries would send answers to the wrong exchange.
    std::vector<std::shared_ptr<ScriptedExchange>> exchanges;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    std::vector<KeyInput> keys;
    std::vector<MouseInput> mice;
    std::vector<std::string> editCommands;
    // Empty until setFocus is first called, which tells "never set" from "taken away".
    std::optional<bool> focus;
    bool framesEnabled = false;
    bool unloadRan = false;
    bool closed = false;
    // Moved out by a close that runs the unload handler.
    std::vector<ScriptedRequest> unloadRequests;
    ScriptResponder responder;
    int nextPopup = 1;
};

// The Backend side of the scripted pages.
class ScriptedEngine final : public Backend, public std::enable_shared_from_this<ScriptedEngine> {
public:
    Expected<void> start(const StartInfo& info, std::weak_ptr<BackendDelegate> delegate) override
    {
        std::lock_guard guard(m_lock);
        if (m_failStart) {
            // The failure applies to one start; the next attempt goes through.
            m_failStart = false;
            return Error(kBrowserErrorDomain, BrowserLaunchFailed);
        }
        m_delegate = std::move(delegate);
        // A copy of its own, so later changes to the caller's command line do not show in what
        // commandLine reports.
        m_commandLine = info.commandLine ? info.commandLine->Copy() : nullptr;
        // The hook gets a further copy, so its changes are not recorded either. It runs under
        // m_lock, which is not recursive, and must not call back into engine methods that take it.
        if (info.beforeLaunch && m_commandLine)
            info.beforeLaunch(m_commandLine->Copy());
        return {};
    }
    void stop() override
    {
        std::lock_guard guard(m_lock);
        // The pages stay readable after this, but events still queued are dropped when their turn
        // comes.
        m_stopped = true;
    }
    // There is no process behind the scripted pages.
    std::optional<pid_t> processId() const override { return std::nullopt; }

    void open(int browserId, int width, int height) override
    {
        // The page is in the map before the event is queued, so the delegate can use it as soon as
        // it hears of it.
        addPage(browserId, width, height);
        post([browserId](BackendDelegate& delegate) { delegate.backendOpened(browserId, true); });
    }

    // Notes the address asked for, whether or not it loads. The page's own address changes only in
    // commit, which for an ordinary URL waits for an answer that lets it load.
    void navigate(int browserId, const std::string& url) override
    {
        auto page = pageFor(browserId);
        if (!page)
            return;
        {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->navigations.push_back(url);
        }
        // A data URL carries its own content, so it is committed at once with no request to
        // intercept.
        if (url.rfind("data:", 0) == 0) {
            commit(browserId, url);
            return;
        }
        ScriptedRequest request;
        request.url = url;
        request.resourceType = "Document";
        // This mark makes answer commit the URL.
        request.mainFrameNavigation = true;
        page->request(std::move(request));
    }

    void reload(int browserId, bool) override
    {
        // Repeats the last committed address, not the last one asked for, and shows up as a
        // further entry in navigations.
        if (auto page = pageFor(browserId))
            navigate(browserId, page->url());
    }

    // Hands the code to the page's responder in place of running it. Whether it succeeds or fails,
    // `done` is called from the main queue and not from within this call.
    void evaluate(int browserId, const std::string& code, bool wantValue, EvaluateDone done) override
    {
        auto page = pageFor(browserId);
        if (!page) {
            mainQueue()->async([done] { done(Error(kBrowserErrorDomain, BrowserUnavailable)); });
            return;
        }
        // Copied under the lock and called after its release, so the responder may itself use the
        // page's methods.
        ScriptedPage::ScriptResponder responder;
        {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->scripts.push_back(code);
            responder = page->m_state->responder;
        }
        // Without a responder, or when no value is wanted, a successful script gives null.
        Expected<Json::Value> result = Json::Value();
        if (responder) {
            // No text stands for a script that threw. Text is parsed even if the value is not
            // wanted, so malformed JSON is reported in both cases.
            auto text = responder(code);
            if (!text)
                result = Error(kBrowserErrorDomain, BrowserScriptException, { { "message", std::string("Error: scripted failure") } });
            else if (auto parsed = parseJSON(*text, 1 << 24, 1000); !parsed)
                result = parsed.error();
            else if (wantValue)
                result = *parsed;
        }
        mainQueue()->async([done, result = std::move(result)] { done(result); });
    }

    // Records the answer on its exchange, then works out what follows from it: a main-frame
    // navigation that loaded commits its URL, and the last answer a closing page waits for lets it
    // close.
    void answer(int browserId, const RequestRoute& route, const RequestAnswer& answer) override
    {
        std::shared_ptr<ScriptedExchange> exchange;
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            // The id is the decimal index given out by request: a page's second request has "1".
            // An index beyond the list is ignored, but the text must be a number, as stoul throws
            // otherwise.
            auto index = std::stoul(route.request);
            if (index < page->m_state->exchanges.size())
                exchange = page->m_state->exchanges[index];
        }
        if (!exchange)
            return;
        ScriptedAnswer recorded;
        switch (answer.kind) {
        case RequestAnswer::Kind::Fulfill:
            recorded.outcome = ScriptedAnswer::Outcome::Fulfilled;
            recorded.status = answer.status;
            recorded.statusText = answer.statusText;
            recorded.headers = answer.headers;
            recorded.body = answer.body;
            break;
        case RequestAnswer::Kind::Continue:
            recorded.outcome = ScriptedAnswer::Outcome::PassedThrough;
            break;
        case RequestAnswer::Kind::Fail:
            recorded.outcome = ScriptedAnswer::Outcome::Failed;
            recorded.failReason = answer.reason == FailReason::Aborted ? "Aborted"
                : answer.reason == FailReason::BlockedByClient          ? "BlockedByClient"
                                                                        : "Failed";
            break;
        }
        // Taken before `recorded` is moved from. A request passed through counts as loaded.
        bool loaded = recorded.outcome != ScriptedAnswer::Outcome::Failed;
        exchange->record(std::move(recorded));
        // A main-frame navigation that loaded is the page's new address.
        std::optional<int> navigation;
        if (exchange->request().mainFrameNavigation)
            navigation = browserId;
        std::optional<int> unloaded;
        {
            std::lock_guard guard(m_lock);
            auto pending = m_unloading.find(browserId);
            // With two unload requests open, the first answer leaves one in the set and the second
            // empties it and closes the page. Answering the same exchange again erases nothing, so
            // the page is not reported closed twice.
            if (pending != m_unloading.end() && pending->second.erase(exchange.get()) && pending->second.empty()) {
                m_unloading.erase(pending);
                unloaded = browserId;
            }
        }
        if (navigation && loaded) {
            auto url = exchange->request().url;
            // Queued so that the new address is announced after this call has returned; the weak
            // reference drops the commit if the engine is gone by then.
            mainQueue()->async([weak = weak_from_this(), id = *navigation, url] {
                if (auto self = weak.lock())
                    self->commit(id, url);
            });
        }
        if (unloaded)
            post([id = *unloaded](BackendDelegate& delegate) { delegate.backendClosed(id); });
    }

    // Input is only noted, in order of arrival, and has no effect on the page. An unknown browser
    // id is ignored here and in the setters below.
    void key(int browserId, const KeyInput& input) override
    {
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->keys.push_back(input);
        }
    }
    void mouse(int browserId, const MouseInput& input) override
    {
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->mice.push_back(input);
        }
    }
    void editCommand(int browserId, const std::string& command) override
    {
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->editCommands.push_back(command);
        }
    }
    // Replaces the size given at opening. No frame follows from it; frames come from paint alone.
    void resize(int browserId, int width, int height) override
    {
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->width = width;
            page->m_state->height = height;
        }
    }
    void setFocus(int browserId, bool focus) override
    {
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->focus = focus;
        }
    }
    void setFramesEnabled(int browserId, bool enabled) override
    {
        if (auto page = pageFor(browserId)) {
            std::lock_guard guard(page->m_state->lock);
            // Only a record for the caller: paint sends frames whether this is on or off.
            page->m_state->framesEnabled = enabled;
        }
    }

    // Closes a page once. With `runUnload` its scripted unload requests are sent first, and
    // backendClosed waits until they are all answered.
    void close(int browserId, bool runUnload) override
    {
        auto page = pageFor(browserId);
        if (!page) {
            // An unknown page is still reported closed, so the closer is not left waiting.
            post([browserId](BackendDelegate& delegate) { delegate.backendClosed(browserId); });
            return;
        }
        std::vector<ScriptedRequest> unloadRequests;
        {
            std::lock_guard guard(page->m_state->lock);
            if (page->m_state->closed)
                return;
            // Set before the unload requests go out, so a further close meanwhile returns above.
            page->m_state->closed = true;
            if (runUnload) {
                page->m_state->unloadRan = true;
                unloadRequests = std::move(page->m_state->unloadRequests);
            }
        }
        if (unloadRequests.empty()) {
            post([browserId](BackendDelegate& delegate) { delegate.backendClosed(browserId); });
            return;
        }
        // The page goes once its unload handler's requests are answered.
        std::vector<std::shared_ptr<ScriptedExchange>> issued;
        for (auto& request : unloadRequests)
            issued.push_back(page->request(std::move(request)));
        // Taken only now because request asks the engine for its delegate, which needs the same
        // lock.
        std::lock_guard guard(m_lock);
        auto& waiting = m_unloading[browserId];
        // An exchange may have been answered within request and is then left out. One answered
        // after this check is still found: answer records first and then waits for m_lock, by
        // which time the entry is in the set.
        for (auto& exchange : issued)
            if (!exchange->answered())
                waiting.insert(exchange.get());
        // Everything was answered already, so no later answer would report the close. Calling post
        // under the lock works because it takes the lock only in the queued task.
        if (waiting.empty()) {
            m_unloading.erase(browserId);
            post([browserId](BackendDelegate& delegate) { delegate.backendClosed(browserId); });
        }
    }

    void resolvePopup(const std::string& token, std::optional<int> browserId, int width, int height) override
    {
        {
            std::lock_guard guard(m_lock);
            // A refused popup is stored as 0, so that popupOutcome can tell it from one not
            // decided yet, which has no entry.
            m_popupOutcomes[token] = browserId.value_or(0);
        }
        if (!browserId)
            return;
        addPage(*browserId, width, height);
        post([id = *browserId](BackendDelegate& delegate) { delegate.backendOpened(id, true); });
    }

    // --- for the pages and the test

    void post(std::function<void(BackendDelegate&)> call)
    {
        // Events hold the engine weakly, so a queued one does not keep it alive.
        std::weak_ptr<ScriptedEngine> weak = weak_from_this();
        mainQueue()->async([weak, call = std::move(call)] {
            auto self = weak.lock();
            if (!self)
                return;
            std::shared_ptr<BackendDelegate> delegate;
            {
                std::lock_guard guard(self->m_lock);
                // Checked on delivery, not on posting: an event queued before stop is dropped if
                // stop comes first.
                if (self->m_stopped)
                    return;
                // Locked into a strong reference that lasts through the call, while m_lock is
                // released before it, so the delegate may call back into the engine.
                delegate = self->m_delegate.lock();
            }
            if (delegate)
                call(*delegate);
        });
    }

    // Null once stopped or when the delegate is gone; request then fails its exchange at once.
    std::shared_ptr<BackendDelegate> delegate()
    {
        std::lock_guard guard(m_lock);
        return m_stopped ? nullptr : m_delegate.lock();
    }

    // Closed pages are found too, as closing does not take them out of the map.
    std::shared_ptr<ScriptedPage> pageFor(int browserId) const
    {
        std::lock_guard guard(m_lock);
        auto it = m_pages.find(browserId);
        return it != m_pages.end() ? it->second : nullptr;
    }

    std::vector<std::shared_ptr<ScriptedPage>> allPages() const
    {
        std::lock_guard guard(m_lock);
        std::vector<std::shared_ptr<ScriptedPage>> pages;
        for (auto& [id, page] : m_pages)
            pages.push_back(page);
        return pages;
    }

    // Newest by id: the map is ordered, so of pages 3 and 7 this gives 7, whichever was added
    // last.
    std::shared_ptr<ScriptedPage> newestPage() const
    {
        std::lock_guard guard(m_lock);
        return m_pages.empty() ? nullptr : m_pages.rbegin()->second;
    }

    // Nothing while the popup is undecided, 0 when it was refused, otherwise the id of the browser
    // it opened in.
    std::optional<int> popupOutcome(const std::string& token) const
    {
        std::lock_guard guard(m_lock);
        auto it = m_popupOutcomes.find(token);
        return it != m_popupOutcomes.end() ? std::optional<int>(it->second) : std::nullopt;
    }

    void failNextStart()
    {
        std::lock_guard guard(m_lock);
        m_failStart = true;
    }

    // Null until a start has recorded a command line.
    CefRefPtr<CefCommandLine> commandLine() const
    {
        std::lock_guard guard(m_lock);
        return m_commandLine;
    }

    bool stopped() const
    {
        std::lock_guard guard(m_lock);
        return m_stopped;
    }

private:
    void addPage(int browserId, int width, int height)
    {
        std::shared_ptr<ScriptedPage> page(new ScriptedPage(weak_from_this(), browserId, width, height));
        std::lock_guard guard(m_lock);
        // A page already stored under this id is replaced; holders of the old one keep it, but the
        // engine no longer reaches it.
        m_pages[browserId] = page;
    }

    // Stores the address before queuing the event, so a delegate that looks at the page already
    // finds the new one.
    void commit(int browserId, const std::string& url)
    {
        auto page = pageFor(browserId);
        if (!page)
            return;
        {
            std::lock_guard guard(page->m_state->lock);
            page->m_state->url = url;
        }
        post([browserId, url](BackendDelegate& delegate) { delegate.backendAddress(browserId, url); });
    }

    // Guards the members below. It is not held together with a page's lock; close takes exchange
    // locks while holding it, so code holding an exchange's lock must not ask for this one.
    mutable std::mutex m_lock;
    // Weak, so the engine does not keep the application's side alive.
    std::weak_ptr<BackendDelegate> m_delegate;
    CefRefPtr<CefCommandLine> m_commandLine;
    std::map<int, std::shared_ptr<ScriptedPage>> m_pages;
    // For each closing browser, the unload requests still unanswered. The pointers serve only as
    // keys and are not followed.
    std::map<int, std::set<const ScriptedExchange*>> m_unloading;
    std::map<std::string, int> m_popupOutcomes;
    bool m_failStart = false;
    bool m_stopped = false;
};

// --- page

ScriptedPage::ScriptedPage(std::weak_ptr<ScriptedEngine> engine, int browserId, int width, int height)
    : m_state(std::make_shared<State>())
{
    m_state->engine = std::move(engine);
    m_state->browserId = browserId;
    m_state->width = width;
    m_state->height = height;
}

int ScriptedPage::browserId() const { return m_state->browserId; }

std::string ScriptedPage::url() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->url;
}

int ScriptedPage::width() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->width;
}

int ScriptedPage::height() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->height;
}

// Returns the exchange without waiting; the answer may arrive during this call or later.
std::shared_ptr<ScriptedExchange> ScriptedPage::request(ScriptedRequest request)
{
    auto exchange = std::make_shared<ScriptedExchange>(request);
    InterceptedRequest intercepted;
    {
        std::lock_guard guard(m_state->lock);
        intercepted.route.request = std::to_string(m_state->exchanges.size());
        // Stored before the delegate hears of the request, because it may answer before
        // backendRequest returns and answer looks the exchange up here.
        m_state->exchanges.push_back(exchange);
    }
    intercepted.method = request.method;
    intercepted.url = request.url;
    intercepted.headers = request.headers;
    intercepted.resourceType = request.resourceType;
    intercepted.mainFrameNavigation = request.mainFrameNavigation;
    // A part that names a file is sent as a file and its bytes are ignored. A request without a
    // body stays without one, which differs from a body with no parts.
    if (request.body) {
        std::vector<PostElement> elements;
        for (auto& part : *request.body) {
            if (!part.file.empty())
                elements.push_back({ PostElement::Kind::File, {}, part.file });
            else
                elements.push_back({ PostElement::Kind::Bytes, part.bytes, {} });
        }
        intercepted.body = std::move(elements);
    }
    auto engine = m_state->engine.lock();
    auto delegate = engine ? engine->delegate() : nullptr;
    // Recorded as failed here, so that waitForAnswer does not sit out its timeout for an answer
    // nobody will give.
    if (!delegate) {
        ScriptedAnswer refused;
        refused.outcome = ScriptedAnswer::Outcome::Failed;
        refused.failReason = "Failed";
        exchange->record(std::move(refused));
        return exchange;
    }
    // Called on the caller's thread with the page's lock released, since an immediate answer takes
    // that lock.
    delegate->backendRequest(m_state->browserId, std::move(intercepted));
    return exchange;
}

// Speaks for the committed address; on a page without a host, such as a data URL, the origin is
// empty.
void ScriptedPage::callBinding(const std::string& payload)
{
    callBindingFrom(originOf(url()), payload);
}

// Takes the origin as given, so a call can come from another origin than the page's own, as from
// an embedded frame.
void ScriptedPage::callBindingFrom(const std::string& origin, const std::string& payload)
{
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId, origin, payload](BackendDelegate& delegate) {
            delegate.backendBinding(id, payload, origin);
        });
}

void ScriptedPage::setTitle(const std::string& title)
{
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId, title](BackendDelegate& delegate) { delegate.backendTitle(id, title); });
}

// The address is read now, not on delivery, so the entry names the page that logged it even if a
// navigation follows. Level and line are fixed.
void ScriptedPage::log(const std::string& message)
{
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId, message, url = url()](BackendDelegate& delegate) {
            delegate.backendConsole(id, ConsoleEntry { ConsoleEntry::Level::Info, message, url, 1 });
        });
}

void ScriptedPage::setFullscreen(bool fullscreen)
{
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId, fullscreen](BackendDelegate& delegate) { delegate.backendFullscreen(id, fullscreen); });
}

// Asks for a popup and returns its token at once; the decision comes later through resolvePopup
// and is read with popupOutcome. Browser 4's first popup has the token "popup-4-1".
std::string ScriptedPage::openPopup(const std::string& url)
{
    std::string token;
    {
        std::lock_guard guard(m_state->lock);
        token = "popup-" + std::to_string(m_state->browserId) + "-" + std::to_string(m_state->nextPopup++);
    }
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId, url, token](BackendDelegate& delegate) { delegate.backendPopup(id, url, token); });
    return token;
}

// Only reports the crash; the page's recorded state stays as it was.
void ScriptedPage::crashRenderer()
{
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId](BackendDelegate& delegate) { delegate.backendRendererCrashed(id); });
}

// The page closes from its own side: no unload requests are sent, and a later close by the
// application returns early and reports nothing more.
void ScriptedPage::closeItself()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->closed = true;
    }
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId](BackendDelegate& delegate) { delegate.backendClosed(id); });
}

// Replaces the earlier list. It takes effect only if a later close runs the unload handler.
void ScriptedPage::setUnloadRequests(std::vector<ScriptedRequest> requests)
{
    std::lock_guard guard(m_state->lock);
    m_state->unloadRequests = std::move(requests);
}

// Applies to scripts evaluated from now on; an empty responder brings back the null result.
void ScriptedPage::setScriptResponder(ScriptResponder responder)
{
    std::lock_guard guard(m_state->lock);
    m_state->responder = std::move(responder);
}

// The frame carries its own size, which need not match width and height, so a frame from before a
// resize can be played.
void ScriptedPage::paint(int width, int height, std::vector<unsigned char> rgba)
{
    if (auto engine = m_state->engine.lock())
        engine->post([id = m_state->browserId, frame = Frame { width, height, std::move(rgba) }](BackendDelegate& delegate) {
            delegate.backendFrame(id, frame);
        });
}

// The list is a snapshot but its exchanges are shared: later answers show in it, later requests do
// not.
std::vector<std::shared_ptr<ScriptedExchange>> ScriptedPage::exchanges() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->exchanges;
}

// Addresses asked for, in order, including reloads and loads that failed; url gives the one that
// loaded.
std::vector<std::string> ScriptedPage::navigations() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->navigations;
}

std::vector<std::string> ScriptedPage::scripts() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->scripts;
}

std::vector<KeyInput> ScriptedPage::keys() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->keys;
}

std::vector<MouseInput> ScriptedPage::mice() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->mice;
}

std::vector<std::string> ScriptedPage::editCommands() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->editCommands;
}

std::optional<bool> ScriptedPage::focus() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->focus;
}

bool ScriptedPage::framesEnabled() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->framesEnabled;
}

// True only after a close that asked for the unload handler, even if there were no unload
// requests.
bool ScriptedPage::unloadRan() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->unloadRan;
}

// True from the moment closing begins, so a page may be closed here while its unload requests are
// still open and backendClosed is yet to come.
bool ScriptedPage::closed() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->closed;
}

// --- backend

std::shared_ptr<ScriptedBackend> ScriptedBackend::install()
{
    std::shared_ptr<ScriptedBackend> backend(new ScriptedBackend());
    // The engine is shared between the installed backend and this handle, so pages and records can
    // be read through the handle even after the backend was stopped.
    backend->m_engine = std::make_shared<ScriptedEngine>();
    installBackend(backend->m_engine);
    return backend;
}

std::shared_ptr<ScriptedPage> ScriptedBackend::page(int browserId) const { return m_engine->pageFor(browserId); }
std::shared_ptr<ScriptedPage> ScriptedBackend::lastPage() const { return m_engine->newestPage(); }
std::vector<std::shared_ptr<ScriptedPage>> ScriptedBackend::pages() const { return m_engine->allPages(); }
std::optional<int> ScriptedBackend::popupOutcome(const std::string& token) const { return m_engine->popupOutcome(token); }
void ScriptedBackend::failNextStart() { m_engine->failNextStart(); }
CefRefPtr<CefCommandLine> ScriptedBackend::startCommandLine() const { return m_engine->commandLine(); }
bool ScriptedBackend::stopped() const { return m_engine->stopped(); }

// Reports the browser's death to the delegate without stopping the engine or touching its pages.
// After stop the report is dropped like other events.
void ScriptedBackend::crashProcess()
{
    m_engine->post([](BackendDelegate& delegate) {
        delegate.backendDied(Error(kBrowserErrorDomain, BrowserUnavailable, { { "reason", std::string("the scripted browser crashed") } }));
    });
}

} // namespace platform::browser
