/*
 * Runs the program's life cycle from launch to quit, and sits between the window system and the
 * windows. Incoming events pass the local monitors first, then the modal session's filter, and
 * only then reach a window; actions look for a responder along the key window, the main window and
 * the application. The lists of windows, sessions and monitors are plain members without a lock.
 * Modal windows run nested loops of the main queue, so quitting first has to unwind them before
 * the delegate is asked.
 */
#include <platform/ui/application.h>

#include <platform/ui/backend.h>
#include <platform/ui/menu.h>
#include <platform/ui/window.h>

#include "quit_pending.h"

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace platform::ui {

void ApplicationDelegate::applicationWillFinishLaunching(const Notification&) {}
void ApplicationDelegate::applicationDidFinishLaunching(const Notification&) {}
// The defaults let a quit through at once, keep the program running after its last window has
// closed, and let reopen() bring a window forward.
TerminateReply ApplicationDelegate::applicationShouldTerminate(Application&) { return TerminateReply::Now; }
void ApplicationDelegate::applicationWillTerminate(const Notification&) {}
void ApplicationDelegate::applicationDidBecomeActive(const Notification&) {}
void ApplicationDelegate::applicationDidResignActive(const Notification&) {}
bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed(Application&) { return false; }
bool ApplicationDelegate::applicationShouldHandleReopen(Application&, bool) { return true; }
void ApplicationDelegate::applicationOpenFiles(Application&, const std::vector<std::string>&) {}

struct Application::Monitor final : Object {
    std::uint64_t mask;
    EventMonitor handler;
};

// One running modal loop. Stopping only sets the flag and the code; the loop in
// runModalForWindow() notices and returns them.
struct Application::ModalSession {
    std::shared_ptr<Window> window;
    bool stopped = false;
    long code = ModalResponse::Stop;
};

namespace {
struct ModalObserverHandle final : Object {
    Application::ModalObserver observer;
};
} // namespace

Application::Application() = default;
Application::~Application() = default;

std::shared_ptr<Application> Application::shared()
{
    return sharedWith([] { return std::make_shared<Application>(); });
}

// The first call decides which kind of application is made; later calls ignore their maker. The
// lock is held while the maker runs, so the maker must not ask for the shared application itself.
std::shared_ptr<Application> Application::sharedWith(const std::function<std::shared_ptr<Application>()>& make)
{
    static std::mutex lock;
    static std::shared_ptr<Application> application;
    std::lock_guard guard(lock);
    if (!application) {
        application = make();
        KEVRA_ASSERT(application != nullptr, "the shared application could not be made");
    }
    return application;
}

void Application::finishLaunching()
{
    if (m_launched)
        return;
    // Set before any callback, so a delegate that calls back into here does not launch twice. At
    // each stage the delegate hears before the notification's observers.
    m_launched = true;
    auto self = std::static_pointer_cast<Application>(shared_from_this());
    Notification will { notifications::ApplicationWillFinishLaunching, self, {} };
    if (auto d = delegate())
        d->applicationWillFinishLaunching(will);
    postNotification(will);
    // A window shown before the launch (the main window of the main menu's interface) answers
    // the window manager between the launch's steps, the main loop not running yet.
    if (!m_windows.empty())
        backend().answerWindowManagerPings();
    activateIgnoringOtherApps(true);
    Notification did { notifications::ApplicationDidFinishLaunching, self, {} };
    if (auto d = delegate())
        d->applicationDidFinishLaunching(did);
    postNotification(did);
}

// Returns only after stop() has made the main queue quit.
void Application::run()
{
    finishLaunching();
    m_running = true;
    platform::dispatch::mainQueue()->run();
    m_running = false;
}

void Application::stop()
{
    m_running = false;
    platform::dispatch::mainQueue()->quit();
}

// Asks the delegate unless a quit is already under way. Cancel drops the request; Later leaves
// m_terminating set, which makes further requests do nothing until
// replyToApplicationShouldTerminate() is called.
void Application::terminate(const std::shared_ptr<Object>& sender)
{
    if (m_terminating || abortModalSessionsBeforeTerminating(sender))
        return;
    auto reply = TerminateReply::Now;
    if (auto d = delegate())
        reply = d->applicationShouldTerminate(*this);
    if (reply == TerminateReply::Cancel)
        return;
    if (reply == TerminateReply::Later) {
        m_terminating = true;
        return;
    }
    replyToApplicationShouldTerminate(true);
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    // Cleared for either answer, so after a refusal the program can be asked to quit again.
    m_terminating = false;
    if (!shouldTerminate)
        return;
    Notification will { notifications::ApplicationWillTerminate, shared_from_this(), {} };
    if (auto d = delegate())
        d->applicationWillTerminate(will);
    postNotification(will);
    m_terminated = true;
    stop();
}

// --- windows

void Application::addWindow(const std::shared_ptr<Window>& window)
{
    m_windows.push_back(window);
}

void Application::removeWindow(const Window& window)
{
    auto same = [&](const std::weak_ptr<Window>& w) {
        auto s = w.lock();
        // Expired entries go as well. A window in its destructor can no longer be locked, so this
        // test is also what removes its own entry.
        return !s || s.get() == &window;
    };
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), same), m_windows.end());
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), same), m_order.end());
}

std::vector<std::shared_ptr<Window>> Application::windows() const
{
    std::vector<std::shared_ptr<Window>> result;
    for (auto& w : m_windows)
        if (auto s = w.lock())
            result.push_back(s);
    return result;
}

// Front to back, visible windows only; the order is kept by windowDidOrderFront().
std::vector<std::shared_ptr<Window>> Application::orderedWindows() const
{
    std::vector<std::shared_ptr<Window>> result;
    for (auto& w : m_order)
        if (auto s = w.lock(); s && s->isVisible())
            result.push_back(s);
    return result;
}

std::shared_ptr<Window> Application::windowWithWindowNumber(long number) const
{
    for (auto& w : windows())
        if (w->windowNumber() == number)
            return w;
    return nullptr;
}

void Application::windowDidOrderFront(const std::shared_ptr<Window>& window)
{
    // The old entry is removed first, so a window is listed once however often it comes to the
    // front.
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [&](auto& w) { return w.lock() == window || w.expired(); }), m_order.end());
    m_order.insert(m_order.begin(), window);
}

void Application::windowWillOrderOut(const Window& window)
{
    if (keyWindow().get() != &window)
        return;
    // The window that takes over gets the keyboard before this one is taken down: without a
    // window manager the keyboard would otherwise reach no window until the key window has
    // changed hands, and keys typed at once after a close would be lost.
    for (auto& w : orderedWindows()) {
        if (w.get() == &window || !w->canBecomeKeyWindow())
            continue;
        // A window with a visible sheet passes the keyboard to the sheet. Only the window system
        // is told here; the key window itself changes in windowDidOrderOut().
        auto taker = w->attachedSheet() && w->attachedSheet()->isVisible() ? w->attachedSheet() : w;
        if (auto* peer = taker->peer())
            peer->makeKey();
        return;
    }
}

void Application::windowDidOrderOut(const Window& window)
{
    // Done first, so the searches below cannot pick the window that has just gone.
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [&](auto& w) { return w.lock().get() == &window || w.expired(); }),
        m_order.end());
    auto replacement = [&](bool key) -> std::shared_ptr<Window> {
        for (auto& w : orderedWindows())
            if (key ? w->canBecomeKeyWindow() : w->canBecomeMainWindow())
                return w;
        return nullptr;
    };
    // Key and main are handed over separately, since a window may be able to become one and not
    // the other. The old window resigns before the next takes over.
    if (keyWindow().get() == &window) {
        const_cast<Window&>(window).resignKeyWindow();
        if (auto next = replacement(true))
            next->makeKeyWindow();
    }
    if (mainWindow().get() == &window) {
        const_cast<Window&>(window).resignMainWindow();
        if (auto next = replacement(false))
            next->makeMainWindow();
    }
}

void Application::setKeyWindowInternal(const std::shared_ptr<Window>& window)
{
    // The change is bracketed so that observers of this key see it.
    willChangeValueForKey("keyWindow");
    m_keyWindow = window;
    didChangeValueForKey("keyWindow");
}

void Application::setMainWindowInternal(const std::shared_ptr<Window>& window)
{
    willChangeValueForKey("mainWindow");
    m_mainWindow = window;
    didChangeValueForKey("mainWindow");
}

// --- activation

void Application::activateIgnoringOtherApps(bool)
{
    // Activating an active application is silent: no second notification goes out.
    if (m_active)
        return;
    willChangeValueForKey("active");
    m_active = true;
    didChangeValueForKey("active");
    Notification n { notifications::ApplicationDidBecomeActive, shared_from_this(), {} };
    if (auto d = delegate())
        d->applicationDidBecomeActive(n);
    postNotification(n);
}

void Application::deactivate()
{
    if (!m_active)
        return;
    willChangeValueForKey("active");
    m_active = false;
    didChangeValueForKey("active");
    Notification n { notifications::ApplicationDidResignActive, shared_from_this(), {} };
    if (auto d = delegate())
        d->applicationDidResignActive(n);
    postNotification(n);
}

// --- actions

std::shared_ptr<Responder> Application::nextResponder() const
{
    // The delegate ends the chain, but only if it is itself a Responder.
    return std::dynamic_pointer_cast<Responder>(delegate());
}

bool Application::respondsToAction(const std::string& action) const
{
    return Responder::respondsToAction(action) || action == "terminate:";
}

void Application::performAction(const std::string& action, const std::shared_ptr<Object>& sender)
{
    // A handler registered for the action comes first, so terminate: can be given another meaning.
    if (Responder::respondsToAction(action)) {
        Responder::performAction(action, sender);
        return;
    }
    if (action == "terminate:")
        terminate(sender);
}

// An explicit target is the only candidate: if it does not respond, nobody else is asked. Without
// a target the search goes from the key window's first responder up its chain, then through the
// main window if that is another one, then from the application to its delegate.
std::shared_ptr<Responder> Application::targetForAction(const std::string& action, const std::shared_ptr<Responder>& target) const
{
    if (target)
        return target->respondsToAction(action) ? target : nullptr;
    auto search = [&](const std::shared_ptr<Window>& window) -> std::shared_ptr<Responder> {
        if (!window)
            return nullptr;
        for (auto r = window->firstResponder(); r; r = r->nextResponder())
            if (r->respondsToAction(action))
                return r;
        return nullptr;
    };
    if (auto r = search(keyWindow()))
        return r;
    if (mainWindow() != keyWindow())
        if (auto r = search(mainWindow()))
            return r;
    auto self = std::static_pointer_cast<Responder>(const_cast<Application*>(this)->shared_from_this());
    for (auto r = self; r; r = r->nextResponder())
        if (r->respondsToAction(action))
            return r;
    return nullptr;
}

// True means that a responder was found and called, false that nothing happened.
bool Application::sendAction(const std::string& action, const std::shared_ptr<Responder>& target, const std::shared_ptr<Object>& sender)
{
    if (action.empty())
        return false;
    auto responder = targetForAction(action, target);
    if (!responder)
        return false;
    responder->performAction(action, sender);
    return true;
}

// --- events

std::shared_ptr<Object> Application::addLocalMonitorForEvents(std::uint64_t mask, EventMonitor handler)
{
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->handler = std::move(handler);
    m_monitors.push_back(monitor);
    // The monitor itself is the handle; removeMonitor() finds it by identity.
    return monitor;
}

void Application::removeMonitor(const std::shared_ptr<Object>& monitor)
{
    m_monitors.erase(std::remove(m_monitors.begin(), m_monitors.end(), monitor), m_monitors.end());
}

std::optional<Event> Application::passThroughLocalMonitors(const Event& incoming)
{
    std::optional<Event> event = incoming;
    // Works on a copy, because a handler may add or remove monitors. One removed during the pass
    // is skipped by the check below, and one added waits for the next event.
    for (auto& object : std::vector<std::shared_ptr<Object>>(m_monitors)) {
        auto monitor = std::static_pointer_cast<Monitor>(object);
        if (std::find(m_monitors.begin(), m_monitors.end(), object) == m_monitors.end())
            continue;
        // Tested against the event as it now stands, since an earlier monitor may have put one of
        // another type in its place.
        if (!(monitor->mask & EventMask::of(event->type())))
            continue;
        // A monitor may pass the event on, replace it, or swallow it by returning nothing, which
        // also ends the pass for the others.
        event = monitor->handler(*event);
        if (!event)
            return std::nullopt;
    }
    return event;
}

void Application::sendEvent(const Event& incoming)
{
    std::optional<Event> event = passThroughLocalMonitors(incoming);
    if (!event)
        return;
    m_currentEvent = event;
    auto window = event->window();
    if (event->isKey()) {
        // Keys go to the key window, whatever the event says; while a modal session runs,
        // keys meant for any other window go to the modal window.
        window = keyWindow();
        // The modal window's own sheet keeps its keys. Any other key window loses them to the
        // modal window, or to that window's sheet if it has one.
        if (auto modal = modalWindow(); modal && (!window || (window != modal && window->sheetParent() != modal)))
            window = modal->attachedSheet() ? modal->attachedSheet() : modal;
        if (!window)
            return;
        // Shortcuts come before typing: first the window's, then the main menu's, and only what
        // neither takes is delivered as a key press. Key releases skip both.
        if (event->type() == EventType::KeyDown && window->performKeyEquivalent(*event))
            return;
        if (event->type() == EventType::KeyDown && m_mainMenu && m_mainMenu->performKeyEquivalent(*event))
            return;
        window->sendEvent(*event);
        return;
    }
    if (!window)
        return;
    // During a modal session, events for windows other than the modal one and its sheets are
    // dropped; a mouse press also beeps.
    if (auto modal = modalWindow(); modal && window != modal && window->sheetParent() != modal) {
        if (event->isMouseDown())
            beep();
        return;
    }
    window->sendEvent(*event);
}

// --- modal sessions

long Application::runModalForWindow(const std::shared_ptr<Window>& window)
{
    KEVRA_ASSERT(window != nullptr, "window");
    auto session = std::make_shared<ModalSession>();
    session->window = window;
    // Listed before the window shows, so modalWindow() already names it when the observers and the
    // window's own callbacks run.
    m_modalSessions.push_back(session);
    notifyModalWindowWillShow(window);
    window->center();
    window->makeKeyAndOrderFront();
    // A nested run loop of the main queue until the session stops.
    auto queue = platform::dispatch::mainQueue();
    auto ended = [&] { return session->stopped || quitIsPending(*this); };
    // The hour is only the longest single wait; the loop goes on until the session is stopped or a
    // quit is pending.
    while (!ended())
        queue->runNestedUntil(ended, platform::dispatch::seconds(3600));
    if (!session->stopped) {
        // Ended by the quit: the session answers as an aborted one.
        session->code = ModalResponse::Abort;
        session->stopped = true;
    }
    // Removed by identity. Until this point the session stays listed even when stopped, which
    // abortModalSessionsBeforeTerminating() relies on.
    m_modalSessions.erase(std::remove(m_modalSessions.begin(), m_modalSessions.end(), session), m_modalSessions.end());
    window->orderOut();
    return session->code;
}

void Application::stopModal() { stopModalWithCode(ModalResponse::Stop); }
void Application::abortModal() { stopModalWithCode(ModalResponse::Abort); }

// Marks the innermost session and returns at once; its loop ends later. A second call before that
// overwrites the code and does not reach the session outside it.
void Application::stopModalWithCode(long code)
{
    if (m_modalSessions.empty())
        return;
    auto& session = m_modalSessions.back();
    session->code = code;
    session->stopped = true;
}

// True means that the quit is put off until the modal loops have returned. Sessions already
// stopped keep the code they were given; the others answer Abort.
bool Application::abortModalSessionsBeforeTerminating(const std::shared_ptr<Object>& sender)
{
    // A session stays listed until its nested loop has returned, stopped or not.
    if (m_modalSessions.empty())
        return false;
    for (auto& session : m_modalSessions) {
        if (!session->stopped) {
            session->code = ModalResponse::Abort;
            session->stopped = true;
        }
    }
    // Repeated requests while the loops unwind share the one queued retry.
    if (std::exchange(m_terminateAfterModalSessions, true))
        return true;
    std::weak_ptr<Application> weak = std::static_pointer_cast<Application>(shared_from_this());
    // Runs on the outermost loop: the nested ones return before they run another block.
    platform::dispatch::mainQueue()->async([weak, sender] {
        if (auto self = weak.lock()) {
            self->m_terminateAfterModalSessions = false;
            self->terminate(sender);
        }
    });
    return true;
}

std::shared_ptr<Window> Application::modalWindow() const
{
    // Innermost first, skipping stopped sessions: once an inner dialog is answered, the outer
    // one's window is modal again, even before the inner loop has returned.
    for (auto it = m_modalSessions.rbegin(); it != m_modalSessions.rend(); ++it)
        if (!(*it)->stopped)
            return (*it)->window;
    return nullptr;
}

std::shared_ptr<Object> Application::addModalObserver(ModalObserver observer)
{
    auto handle = std::make_shared<ModalObserverHandle>();
    handle->observer = std::move(observer);
    m_modalObservers.push_back(handle);
    return handle;
}

void Application::removeModalObserver(const std::shared_ptr<Object>& observer)
{
    m_modalObservers.erase(std::remove(m_modalObservers.begin(), m_modalObservers.end(), observer), m_modalObservers.end());
}

void Application::notifyModalWindowWillShow(const std::shared_ptr<Window>& window)
{
    // The copy lets an observer add or remove observers. Unlike an event monitor, one removed
    // during the pass is still called.
    for (auto& object : std::vector<std::shared_ptr<Object>>(m_modalObservers))
        std::static_pointer_cast<ModalObserverHandle>(object)->observer(window);
}

void Application::openFiles(const std::vector<std::string>& paths)
{
    // Without a delegate that implements it, the request is dropped.
    if (auto d = delegate(); d && d->implementsOpenFiles())
        d->applicationOpenFiles(*this, paths);
}

void Application::reopen()
{
    // Taken before the delegate is asked, which is told whether a window was showing. If it
    // answers false, nothing more is done here.
    const auto visible = orderedWindows();
    if (auto d = delegate(); d && !d->applicationShouldHandleReopen(*this, !visible.empty()))
        return;
    // Read after the delegate's turn, so a window it has just made key is found. The main window
    // and then the frontmost visible one stand in.
    auto front = keyWindow();
    if (!front)
        front = mainWindow();
    if (!front && !visible.empty())
        front = visible.front();
    // Nothing shows, and the delegate brought nothing: there is nothing to come forward.
    if (!front || !front->isVisible())
        return;
    activateIgnoringOtherApps(true);
    front->makeKeyAndOrderFront();
    // Still the key window of this program while another program's window is in front: the
    // window system is asked for the focus all the same.
    if (auto* peer = front->peer())
        peer->makeKey();
}

void Application::beep()
{
    backend().beep();
}

void Application::resetForTesting()
{
    for (auto& w : windows()) {
        // The delegate is taken off first, so closing the window cannot call into it. windows()
        // returned strong references, so the windows stay valid while close() changes the lists.
        w->setDelegate(nullptr);
        w->close();
    }
    m_windows.clear();
    m_order.clear();
    m_keyWindow.reset();
    m_mainWindow.reset();
    m_monitors.clear();
    m_modalSessions.clear();
    m_modalObservers.clear();
    m_mainMenu.reset();
    m_delegate.reset();
    m_currentEvent.reset();
    m_active = false;
    m_launched = false;
    m_terminated = false;
    m_terminating = false;
    m_terminateAfterModalSessions = false;
    m_presentationOptions = 0;
}

} // namespace platform::ui
