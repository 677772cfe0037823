/*
 * Implements the CEF entry points and routes backend reports to the browsers. CefInitialize
 * publishes one context in a process-wide slot, and the other entry points fetch it from there
 * until CefShutdown clears it. Browsers are held in two maps, m_browsers for the main queue and
 * m_ioBrowsers behind m_ioLock for the IO sequence, which also owns m_jobs. An intercepted request
 * goes from backendRequest to handleRequest, makes a round trip over the main queue if it is an
 * allowed main-frame navigation, and ends in serveRequest.
 */
#include "browser_context.h"

#include "chromium_backend.h"
#include "origin_policy.h"
#include "plugin_bundle.h"
#include "request_job.h"

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/browser/browser_error.h>
#include <platform/browser/cef_origin_whitelist.h>
#include <platform/browser/cef_web_plugin.h>

namespace platform::browser {

using namespace platform::dispatch;
using base::LogLevel;
using base::logMessage;

// --- process-wide slots

namespace {
// The two mutexes have different spans. lock is held just long enough to copy or swap a slot,
// while startLock is held for a whole CefInitialize or CefShutdown so that the two cannot overlap.
// They must stay separate: both functions call currentContext() with startLock held, and
// std::mutex cannot be locked twice by one thread.
struct Slots {
    std::mutex lock;
    std::shared_ptr<BrowserContext> context;
    std::shared_ptr<Backend> installed;
    BrowserViewFactory viewFactory;
    std::mutex startLock;
};

Slots& slots()
{
    // A function-local static is constructed on first use, so the slots work even when called
    // during static initialization elsewhere.
    static Slots instance;
    return instance;
}

// Owns its record, so a visitor may keep the object after Visit returns.
class PluginInfo final : public CefWebPluginInfo, public CefRefCounting {
public:
    explicit PluginInfo(PluginRecord record) : m_record(std::move(record)) { }
    CefString GetName() override { return m_record.name; }
    CefString GetPath() override { return m_record.path; }
    CefString GetVersion() override { return m_record.version; }
    CefString GetDescription() override { return m_record.description; }

private:
    PluginRecord m_record;
};

// A token standing for a browser's view where no ui view is attached.
CefWindowHandle tokenHandle()
{
    // Every call allocates anew, so two browsers without a view have handles that compare unequal.
    return std::make_shared<int>(0);
}
} // namespace

std::shared_ptr<BrowserContext> currentContext()
{
    std::lock_guard guard(slots().lock);
    return slots().context;
}

void setCurrentContext(std::shared_ptr<BrowserContext> context)
{
    std::lock_guard guard(slots().lock);
    slots().context = std::move(context);
}

std::shared_ptr<Backend> takeInstalledBackend()
{
    std::lock_guard guard(slots().lock);
    // Taking the backend empties the slot, so an installed backend serves one start and the next
    // falls back to Chromium unless another is installed.
    return std::exchange(slots().installed, nullptr);
}

void installBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard guard(slots().lock);
    slots().installed = std::move(backend);
}

BrowserViewFactory currentViewFactory()
{
    std::lock_guard guard(slots().lock);
    return slots().viewFactory;
}

void setBrowserViewFactory(BrowserViewFactory factory)
{
    std::lock_guard guard(slots().lock);
    slots().viewFactory = std::move(factory);
}

std::optional<pid_t> browserProcessId()
{
    auto context = currentContext();
    // Yields an empty result when there is no context, and otherwise whatever the backend reports.
    return context && context->backend() ? context->backend()->processId() : std::nullopt;
}

// --- the CEF entry points

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*)
{
    std::lock_guard start(slots().startLock);
    // A second call while a context is published is refused. A failed start publishes nothing, so
    // a later call may try again.
    if (currentContext())
        return false;
    auto context = BrowserContext::start(args, settings, application);
    if (!context) {
        logMessage(LogLevel::Error, "browser: the browser could not be started: " + context.error().description());
        return false;
    }
    setCurrentContext(*context);
    return true;
}

void CefRunMessageLoop()
{
    mainQueue()->run();
}

void CefQuitMessageLoop()
{
    mainQueue()->quit();
}

void CefShutdown()
{
    KEVRA_ASSERT(isMainThread(), "CefShutdown runs on the main thread");
    std::lock_guard start(slots().startLock);
    auto context = currentContext();
    // The slot is cleared before the shutdown runs, so client code called meanwhile finds no
    // context and cannot create further browsers through it.
    setCurrentContext(nullptr);
    if (context)
        context->shutdown();
    // The allow list belongs to the process and not to the context, so its entries must be dropped
    // here or they would carry over into the next CefInitialize.
    crossOriginAllowList().clear();
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
    const CefBrowserSettings& settings, CefRefPtr<CefRequestContext> request_context)
{
    (void)settings;
    (void)request_context;
    auto context = currentContext();
    // True means that the opening was requested. Whether it succeeded is reported later through
    // backendOpened.
    return context && context->createBrowser(windowInfo, std::move(client), url);
}

bool CefAddCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
    const CefString& target_domain, bool allow_target_subdomains)
{
    bool added = crossOriginAllowList().add(source_origin, target_protocol, target_domain, allow_target_subdomains);
    if (!added)
        logMessage(LogLevel::Warning, "browser: cross-origin entry refused: " + source_origin.utf8() + " -> "
                + target_protocol.utf8() + "://" + target_domain.utf8());
    return added;
}

void CefVisitWebPluginInfo(CefRefPtr<CefWebPluginInfoVisitor> visitor)
{
    if (!visitor)
        return;
    auto context = currentContext();
    // The command line is taken now and captured by the task, so the visit does not depend on the
    // context still running when the main queue reaches it.
    auto commandLine = context ? context->commandLine() : nullptr;
    mainQueue()->async([visitor, commandLine] {
        if (!commandLine)
            return;
        auto path = commandLine->GetSwitchValue("ppapi-flash-path").utf8();
        if (path.empty())
            return;
        auto record = readPluginBundle(path, commandLine->GetSwitchValue("ppapi-flash-version").utf8());
        if (!record) {
            logMessage(LogLevel::Warning, "browser: no plug-in bundle at " + path);
            return;
        }
        // Just one plug-in can be reported, hence index 0 of a total of 1. In the early returns
        // above the visitor is not called at all.
        visitor->Visit(new PluginInfo(std::move(*record)), 0, 1);
    });
}

// --- context

Expected<std::shared_ptr<BrowserContext>> BrowserContext::start(const CefMainArgs& args, const CefSettings& settings,
    CefRefPtr<CefApp> application)
{
    std::shared_ptr<BrowserContext> context(new BrowserContext());
    context->m_app = application;
    context->m_commandLine = CefCommandLine::CreateCommandLine();
    context->m_commandLine->InitFromArgv(args.argc, args.argv);
    // The application edits the switches before the backend gets the command line in StartInfo, so
    // its changes take part in the launch.
    if (application)
        application->OnBeforeCommandLineProcessing("", context->m_commandLine);
    auto processHandler = application ? application->GetBrowserProcessHandler() : nullptr;

    // A backend set through installBackend takes precedence over the Chromium one.
    context->m_backend = takeInstalledBackend();
    if (!context->m_backend)
        context->m_backend = makeChromiumBackend();
    context->m_io = SerialQueue::create("browser.io");

    StartInfo info;
    info.commandLine = context->m_commandLine;
    info.browserPath = settings.browser_subprocess_path.utf8();
    info.cacheRoot = settings.root_cache_path.utf8();
    // The callback holds its own reference to the handler, so it does not rely on the application
    // object outliving the launch.
    if (processHandler)
        info.beforeLaunch = [processHandler](CefRefPtr<CefCommandLine> commandLine) {
            processHandler->OnBeforeChildProcessLaunch(commandLine);
        };
    // The IO queue is created before this call because a report may arrive as soon as the backend
    // runs, and backendRequest fails requests when there is no queue.
    auto started = context->m_backend->start(info, context);
    if (!started)
        return started.error();
    // Posted and not called directly: when CefInitialize runs on the main thread, it has published
    // the context by the time OnContextInitialized runs, so that handler can already create
    // browsers.
    if (processHandler)
        mainQueue()->async([processHandler] {
            processHandler->OnRenderProcessThreadCreated(CefListValue::Create());
            processHandler->OnContextInitialized();
        });
    return context;
}

BrowserContext::~BrowserContext()
{
    if (!m_stopped.load())
        shutdown();
}

void BrowserContext::shutdown()
{
    // The exchange lets one caller through, so an explicit shutdown followed by the destructor
    // does the work once.
    if (m_stopped.exchange(true))
        return;
    // The browsers are moved out first, so a lookup by id no longer reaches a browser that is
    // being abandoned.
    auto browsers = std::move(m_browsers);
    if (!browsers.empty())
        logMessage(LogLevel::Warning, "browser: " + std::to_string(browsers.size()) + " browser(s) still open at shutdown");
    for (auto& [id, browser] : browsers)
        browser->abandon();
    std::shared_ptr<SerialQueue> io;
    {
        std::lock_guard guard(m_ioLock);
        m_ioBrowsers.clear();
        io = m_io;
    }
    // m_jobs belongs to the IO sequence, so the jobs are cancelled there. Waiting with sync keeps
    // the captured this valid and makes sure that the cancelling is over before the backend stops.
    if (io) {
        io->sync([this] {
            // The sets are moved out so that a requestFinished call made during cancel() cannot
            // change a set while the loop walks it.
            auto jobs = std::move(m_jobs);
            for (auto& [id, set] : jobs)
                for (auto& job : set)
                    job->cancel();
            m_jobs.clear();
        });
    }
    // The backend stops after the jobs are cancelled, so an answer sent by a cancelled job still
    // finds it running.
    if (m_backend)
        m_backend->stop();
    // From here on ioQueue() returns null, and backendRequest answers at once with a failure
    // instead of posting.
    std::lock_guard guard(m_ioLock);
    m_io.reset();
}

bool BrowserContext::createBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const std::string& url)
{
    KEVRA_ASSERT(isMainThread(), "browsers are created on the main thread");
    if (!isRunning())
        return false;
    // Ids start at 1 and are not reused within a context, so a late report for a closed browser
    // cannot hit a newer one.
    int id = m_nextId++;
    bool windowless = windowInfo.windowless_rendering_enabled != 0;
    BrowserView view;
    // A windowless browser does not ask the view factory: it takes the parent view as its handle,
    // or a token if there is none. A windowed browser asks the factory and falls back to a token
    // when there is no factory or it gives no handle.
    if (windowless) {
        view.handle = windowInfo.parent_view ? windowInfo.parent_view : tokenHandle();
    } else if (auto factory = currentViewFactory()) {
        view = factory(windowInfo);
    }
    if (!view.handle)
        view.handle = tokenHandle();
    // The browser gets a weak reference to the context. A strong one would form a cycle with
    // m_browsers and keep both alive.
    CefRefPtr<BrowserImpl> browser = new BrowserImpl(weak_from_this(), id, false, client, std::move(view), windowless);
    // The rectangle must be set before viewRect() is called, which starts from it.
    browser->setWindowRect({ windowInfo.x, windowInfo.y, windowInfo.width, windowInfo.height });
    browser->setInitialURL(url);
    auto rect = browser->viewRect();
    // The browser enters both maps before open(), so that backendOpened and the first requests can
    // find it.
    m_browsers[id] = browser;
    {
        std::lock_guard guard(m_ioLock);
        m_ioBrowsers[id] = browser;
    }
    m_backend->open(id, rect.width, rect.height);
    return true;
}

// Called when a browser has closed or failed to open. The entry for the IO sequence goes before
// the cancelling is posted: a request handled earlier has its job in m_jobs and is cancelled, and
// one handled later finds no browser and is refused. Either way no job is left behind.
void BrowserContext::forget(int browserId)
{
    m_browsers.erase(browserId);
    {
        std::lock_guard guard(m_ioLock);
        m_ioBrowsers.erase(browserId);
    }
    std::weak_ptr<BrowserContext> weak = weak_from_this();
    if (auto io = ioQueue())
        io->async([weak, browserId] {
            if (auto self = weak.lock())
                self->cancelRequests(browserId);
        });
}

void BrowserContext::cancelRequests(int browserId)
{
    auto it = m_jobs.find(browserId);
    if (it == m_jobs.end())
        return;
    // The set leaves the map before the jobs are cancelled, so requestFinished finds no entry and
    // leaves this loop's set alone.
    auto jobs = std::move(it->second);
    m_jobs.erase(it);
    for (auto& job : jobs)
        job->cancel();
}

void BrowserContext::requestFinished(const std::shared_ptr<RequestJob>& job)
{
    // A missing entry is normal here: cancelRequests or shutdown has already taken the jobs of
    // that browser.
    auto it = m_jobs.find(job->browserId());
    if (it == m_jobs.end())
        return;
    it->second.erase(job);
    // Empty sets are removed so that the map does not grow with every browser that ever made a
    // request.
    if (it->second.empty())
        m_jobs.erase(it);
}

CefRefPtr<BrowserImpl> BrowserContext::browser(int browserId) const
{
    auto it = m_browsers.find(browserId);
    return it != m_browsers.end() ? it->second : nullptr;
}

CefRefPtr<BrowserImpl> BrowserContext::browserForIO(int browserId) const
{
    // The lock covers the lookup alone. The returned reference keeps the browser alive even if the
    // main queue forgets it right after.
    std::lock_guard guard(m_ioLock);
    auto it = m_ioBrowsers.find(browserId);
    return it != m_ioBrowsers.end() ? it->second : nullptr;
}

void BrowserContext::answer(int browserId, const RequestRoute& route, const RequestAnswer& answer)
{
    if (m_backend)
        m_backend->answer(browserId, route, answer);
}

// --- requests (IO sequence)

void BrowserContext::backendRequest(int browserId, InterceptedRequest request)
{
    auto io = ioQueue();
    // With no queue to handle it, the request is failed on the spot, so the page is not left
    // waiting.
    if (!io || m_stopped.load()) {
        answer(browserId, request.route, RequestAnswer::fail(FailReason::BlockedByClient));
        return;
    }
    std::weak_ptr<BrowserContext> weak = weak_from_this();
    // The request is moved through the queue, and the weak reference keeps a queued task from
    // prolonging the life of the context.
    io->async([weak, browserId, request = std::move(request)]() mutable {
        if (auto self = weak.lock())
            self->handleRequest(browserId, std::move(request));
    });
}

void BrowserContext::handleRequest(int browserId, InterceptedRequest request)
{
    // The browser may have been forgotten while the request was queued, so it is looked up again
    // on this sequence.
    auto browser = browserForIO(browserId);
    if (!browser || m_stopped.load()) {
        answer(browserId, request.route, RequestAnswer::fail(FailReason::BlockedByClient));
        return;
    }
    CefRefPtr<CefRequest> cefRequest = CefRequest::Create();
    CefRequest::HeaderMap headers;
    for (auto& [name, value] : request.headers)
        headers.emplace(name, value);
    CefRefPtr<CefPostData> postData;
    if (request.body) {
        postData = CefPostData::Create();
        // An element without bytes is still added, so the client sees the same number and order of
        // elements as the page sent.
        for (auto& element : *request.body) {
            auto part = CefPostDataElement::Create();
            if (element.kind == PostElement::Kind::File)
                part->SetToFile(element.file);
            else if (!element.bytes.empty())
                part->SetToBytes(element.bytes.size(), element.bytes.data());
            postData->AddElement(part);
        }
    }
    cefRequest->Set(request.url, request.method, postData, headers);
    cefRequest->SetResourceType(request.resourceType);
    // This comes after all the setters and before any client code receives the request.
    cefRequest->setReadOnly();

    // Subresources and other requests that do not navigate the main frame skip the verdict and
    // OnBeforeBrowse.
    if (!request.mainFrameNavigation) {
        serveRequest(browser, std::move(request), cefRequest);
        return;
    }
    std::string html;
    // The verdict is reached on the IO sequence, without the client. Host content is answered
    // directly from html, and only an allowed navigation goes on to the client's OnBeforeBrowse.
    switch (browser->judgeNavigation(request.url, html)) {
    case BrowserImpl::Verdict::HostContent:
        answer(browserId, request.route,
            RequestAnswer::fulfill(200, { { "Content-Type", "text/html; charset=utf-8" } }, std::move(html)));
        return;
    case BrowserImpl::Verdict::Refused:
        // The page is untrusted: it may not take the browser to another site. An aborted
        // navigation leaves the page as it was (a blocked one would show an error page).
        logMessage(LogLevel::Warning, "browser: refused to leave the page's origin for " + request.url);
        answer(browserId, request.route, RequestAnswer::fail(FailReason::Aborted));
        return;
    case BrowserImpl::Verdict::Allowed:
        break;
    }
    std::weak_ptr<BrowserContext> weak = weak_from_this();
    // OnBeforeBrowse belongs on the main queue, while serving the request belongs on the IO
    // sequence, so the request travels there and back with the client's decision in cancel.
    mainQueue()->async([weak, browser, request = std::move(request), cefRequest]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        bool cancel = false;
        // A closed browser leaves cancel false; the lookup after the hop back catches that case.
        if (browser->state() != BrowserImpl::State::Closed)
            if (auto client = browser->GetClient())
                if (auto handler = client->GetRequestHandler())
                    cancel = handler->OnBeforeBrowse(browser, browser->GetMainFrame(), cefRequest, false, false);
        auto io = self->ioQueue();
        if (!io)
            return;
        io->async([weak, browser, request = std::move(request), cefRequest, cancel]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            // The browser may have closed during the round trip. Without this lookup a job could
            // be added after cancelRequests had already run for its id, and nothing would cancel
            // it until shutdown.
            if (cancel || !self->browserForIO(browser->id())) {
                self->answer(browser->id(), request.route, RequestAnswer::fail(FailReason::Aborted));
                return;
            }
            self->serveRequest(browser, std::move(request), cefRequest);
        });
    });
}

// Settles a request in one of three ways, in this order: a preflight from an allow-listed origin
// is answered here, a request that the client has no resource handler for passes through to the
// network layer, and the rest become jobs. Runs on the IO sequence because it adds to m_jobs.
void BrowserContext::serveRequest(CefRefPtr<BrowserImpl> browser, InterceptedRequest request, CefRefPtr<CefRequest> cefRequest)
{
    int browserId = browser->id();
    // Filled only when the Origin header differs from the origin of the target and the allow list
    // permits the pair. A same-origin request leaves it empty even if an entry would match.
    std::optional<std::string> corsOrigin;
    if (auto origin = findHeader(request.headers, "Origin"); origin && originOf(request.url) != *origin
        && crossOriginAllowList().allows(*origin, request.url))
        corsOrigin = *origin;
    if (corsOrigin && isPreflight(request.method, request.headers)) {
        // Allow-listed origins need no preflight: the browser layer answers it.
        answer(browserId, request.route, RequestAnswer::fulfill(204, preflightAnswerHeaders(*corsOrigin, request.headers), {}));
        return;
    }
    // The client is null once the browser has finished closing, even if this request was already
    // under way.
    auto client = browser->clientForIO();
    if (!client) {
        answer(browserId, request.route, RequestAnswer::fail(FailReason::Aborted));
        return;
    }
    auto requestHandler = client->GetRequestHandler();
    auto handler = requestHandler ? requestHandler->GetResourceHandler(browser, browser->GetMainFrame(), cefRequest) : nullptr;
    if (!handler) {
        answer(browserId, request.route, RequestAnswer::passThrough());
        return;
    }
    auto job = std::make_shared<RequestJob>(weak_from_this(), browserId, request.route, cefRequest, handler, corsOrigin);
    // The job is registered before it starts, so that a job which finishes at once is found and
    // removed by requestFinished.
    m_jobs[browserId].insert(job);
    job->start();
}

// --- the rest of the backend's reports (main queue)

void BrowserContext::backendOpened(int browserId, bool ok)
{
    // Reports for an unknown id are dropped quietly, here and in the methods below, since a report
    // may still be queued when its browser is forgotten.
    auto target = browser(browserId);
    if (!target || m_stopped.load())
        return;
    if (ok)
        target->opened();
    else
        target->openFailed();
}

void BrowserContext::backendBinding(int browserId, const std::string& payload, const std::string& origin)
{
    if (auto target = browser(browserId))
        target->binding(payload, origin);
}

void BrowserContext::backendAddress(int browserId, const std::string& url)
{
    if (auto target = browser(browserId))
        target->address(url);
}

void BrowserContext::backendTitle(int browserId, const std::string& title)
{
    if (auto target = browser(browserId))
        target->title(title);
}

void BrowserContext::backendConsole(int browserId, const ConsoleEntry& entry)
{
    if (auto target = browser(browserId))
        target->console(entry);
}

void BrowserContext::backendFullscreen(int browserId, bool fullscreen)
{
    if (auto target = browser(browserId))
        target->fullscreen(fullscreen);
}

void BrowserContext::backendPopup(int openerId, const std::string& url, const std::string& token)
{
    auto opener = browser(openerId);
    bool allowed = false;
    CefRefPtr<CefClient> client;
    // A popup is considered only for an opener that is fully open, so a closing browser cannot
    // leave a new one behind.
    if (opener && opener->state() == BrowserImpl::State::Open && !m_stopped.load()) {
        client = opener->GetClient();
        auto lifeSpan = client ? client->GetLifeSpanHandler() : nullptr;
        // No life-span handler to ask is a refusal: the page does not open windows by itself.
        allowed = lifeSpan && !lifeSpan->OnBeforePopup(opener, opener->GetMainFrame(), url, {}, true);
    }
    if (!allowed) {
        logMessage(LogLevel::Info, "browser: refused a popup to " + url);
        // A refusal must be resolved too: the backend waits on the token, and the empty id tells
        // it that no browser takes the popup.
        m_backend->resolvePopup(token, std::nullopt, 0, 0);
        return;
    }
    int id = m_nextId++;
    BrowserView view;
    view.handle = tokenHandle();
    // The popup shares its opener's client and is marked as a popup, which stops opened() from
    // navigating it by itself.
    CefRefPtr<BrowserImpl> popup = new BrowserImpl(weak_from_this(), id, true, client, std::move(view), false);
    auto rect = opener->viewRect();
    popup->setWindowRect(rect);
    // The approval and both map entries must be in place before resolvePopup, because the popup's
    // first navigation is judged on the IO sequence and would otherwise be refused.
    popup->approveNavigation(url);
    m_browsers[id] = popup;
    {
        std::lock_guard guard(m_ioLock);
        m_ioBrowsers[id] = popup;
    }
    m_backend->resolvePopup(token, id, rect.width, rect.height);
}

void BrowserContext::backendFrame(int browserId, const Frame& frame)
{
    if (auto target = browser(browserId))
        target->frame(frame);
}

void BrowserContext::backendRendererCrashed(int browserId)
{
    if (auto target = browser(browserId))
        target->rendererCrashed();
}

void BrowserContext::backendClosed(int browserId)
{
    if (auto target = browser(browserId))
        target->pageClosed();
}

void BrowserContext::backendDied(const Error& error)
{
    // The exchange makes a repeated report harmless, and a death during shutdown is expected and
    // ignored. Once m_died is set, isRunning() is false and createBrowser refuses.
    if (m_stopped.load() || m_died.exchange(true))
        return;
    logMessage(LogLevel::Error, "browser: every browser lost its pages: " + error.description());
    // The loop walks a copy because processDied can end in forget(), which erases from m_browsers
    // and would invalidate the iterator.
    auto browsers = m_browsers;
    for (auto& [id, target] : browsers)
        target->processDied();
}

} // namespace platform::browser
