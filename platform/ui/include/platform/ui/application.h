#pragma once

#include <platform/ui/event.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/responder.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Application;
class Menu;
class Window;

enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching(const Notification& notification);
    virtual void applicationDidFinishLaunching(const Notification& notification);
    virtual TerminateReply applicationShouldTerminate(Application& application);
    virtual void applicationWillTerminate(const Notification& notification);
    virtual void applicationDidBecomeActive(const Notification& notification);
    virtual void applicationDidResignActive(const Notification& notification);
    virtual bool applicationShouldTerminateAfterLastWindowClosed(Application& application);
    virtual bool applicationShouldHandleReopen(Application& application, bool hasVisibleWindows);
    // Whether the delegate takes opened and dropped files at all.
    virtual bool implementsOpenFiles() const { return false; }
    virtual void applicationOpenFiles(Application& application, const std::vector<std::string>& paths);
};

// The process's application object: windows, key and main window, activation, modal
// sessions, event monitors and the run loop, which is the dispatch main queue. Events from
// the window backend (or from ui::testing) enter through `sendEvent`. Main thread only.
//
// Observable keys: "keyWindow", "mainWindow", "active".
//
// An application may subclass it to take over event dispatch and termination; the first
// request for the shared application decides which class the one object is.
class Application : public Responder {
public:
    static std::shared_ptr<Application> shared();
    // The shared application, made by `make` when none exists yet; a later request, through
    // either call, returns that object and never runs `make`.
    static std::shared_ptr<Application> sharedWith(const std::function<std::shared_ptr<Application>()>& make);

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) { m_delegate = delegate; }

    // Launch and the run loop.
    void finishLaunching();
    bool isRunning() const { return m_running; }
    // Runs the main queue until `stop` or `terminate`.
    void run();
    void stop();
    // Asks the delegate; on Now posts the will-terminate notification and stops the run loop.
    virtual void terminate(const std::shared_ptr<Object>& sender = nullptr);
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool hasTerminated() const { return m_terminated; }

    // Windows.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::vector<std::shared_ptr<Window>> orderedWindows() const; // visible, front to back
    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    std::shared_ptr<Window> mainWindow() const { return m_mainWindow.lock(); }
    std::shared_ptr<Window> windowWithWindowNumber(long number) const;

    // Activation.
    bool isActive() const { return m_active; }
    void activateIgnoringOtherApps(bool ignoring = true);
    void deactivate();
    unsigned presentationOptions() const { return m_presentationOptions; }
    void setPresentationOptions(unsigned options) { m_presentationOptions = options; }

    // Actions: to the target when given (if it answers), else along the key window's chain,
    // then the main window's, then the application and its delegate.
    bool sendAction(const std::string& action, const std::shared_ptr<Responder>& target, const std::shared_ptr<Object>& sender);
    std::shared_ptr<Responder> targetForAction(const std::string& action, const std::shared_ptr<Responder>& target = nullptr) const;
    std::shared_ptr<Responder> nextResponder() const override;
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, const std::shared_ptr<Object>& sender) override;

    // Events: local monitors first (a monitor returns the event to pass it on, possibly
    // changed, or nothing to swallow it), then key equivalents, then the event's window.
    virtual void sendEvent(const Event& event);
    const std::optional<Event>& currentEvent() const { return m_currentEvent; }
    using EventMonitor = std::function<std::optional<Event>(const Event&)>;
    std::shared_ptr<Object> addLocalMonitorForEvents(std::uint64_t mask, EventMonitor handler);
    void removeMonitor(const std::shared_ptr<Object>& monitor);
    // The local monitors over an event that reaches its window other than by `sendEvent` (the
    // pointer leaving a window): the event as they pass it on, or nothing when one swallowed it.
    std::optional<Event> passThroughLocalMonitors(const Event& event);

    // Modal sessions in a nested run loop of the main queue.
    long runModalForWindow(const std::shared_ptr<Window>& window);
    void stopModal();
    void stopModalWithCode(long code);
    void abortModal();
    std::shared_ptr<Window> modalWindow() const;
    // A quit asked for inside modal sessions: every session is aborted (each answers Abort)
    // and `terminate` is asked again once their nested loops have returned, so the quit goes
    // on as usual rather than waiting for the modal window to be answered. Answers whether
    // the quit was put off; without a modal session it does nothing.
    bool abortModalSessionsBeforeTerminating(const std::shared_ptr<Object>& sender);
    // Called with each window that a modal session or sheet is about to show; ui::testing
    // answers alerts and panels through it.
    using ModalObserver = std::function<void(const std::shared_ptr<Window>&)>;
    std::shared_ptr<Object> addModalObserver(ModalObserver observer);
    void removeModalObserver(const std::shared_ptr<Object>& observer);
    void notifyModalWindowWillShow(const std::shared_ptr<Window>& window);

    // Menus.
    std::shared_ptr<Menu> mainMenu() const { return m_mainMenu; }
    void setMainMenu(const std::shared_ptr<Menu>& menu) { m_mainMenu = menu; }

    // Files opened from the command line or dropped on the application.
    void openFiles(const std::vector<std::string>& paths);
    // The user asked for the running program again (a later start of it): the delegate is
    // asked first; when it lets the platform go on, the application becomes active and its
    // front window comes forward with the keyboard, even from behind another program's.
    void reopen();

    void beep();

    // Internal: windows register and unregister themselves.
    void addWindow(const std::shared_ptr<Window>& window);
    void removeWindow(const Window& window);
    void windowDidOrderFront(const std::shared_ptr<Window>& window);
    void windowWillOrderOut(const Window& window);
    void windowDidOrderOut(const Window& window);
    void setKeyWindowInternal(const std::shared_ptr<Window>& window);
    void setMainWindowInternal(const std::shared_ptr<Window>& window);
    long nextWindowNumber() { return ++m_windowNumbers; }
    // Forgets windows, monitors, delegate, menus and modal state: for tests and tools only.
    void resetForTesting();

    Application();
    ~Application() override;

private:
    struct Monitor;
    struct ModalSession;
    std::weak_ptr<ApplicationDelegate> m_delegate;
    std::vector<std::weak_ptr<Window>> m_windows;
    std::vector<std::weak_ptr<Window>> m_order; // front first
    std::weak_ptr<Window> m_keyWindow;
    std::weak_ptr<Window> m_mainWindow;
    bool m_active = false;
    bool m_running = false;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_terminating = false;
    bool m_terminateAfterModalSessions = false;
    unsigned m_presentationOptions = 0;
    std::optional<Event> m_currentEvent;
    std::vector<std::shared_ptr<Object>> m_monitors;
    std::vector<std::shared_ptr<ModalSession>> m_modalSessions;
    std::vector<std::shared_ptr<Object>> m_modalObservers;
    std::shared_ptr<Menu> m_mainMenu;
    long m_windowNumbers = 0;
};

} // namespace platform::ui
