/*
 * Drives a Chromium process over a DevTools connection and presents its pages to a delegate as
 * numbered browsers. start() launches the process and installs browser-wide request interception.
 * A page is created or adopted from a popup, attached while paused, set up in one batch of
 * commands, and only then let run. Events come in through onEvent(), are matched to a browser by
 * session or target id, and mostly go on to the delegate on the main queue. Paused requests go to
 * it directly and wait for answer(). The page tables are shared between threads under m_lock.
 */
#include "chromium_backend.h"

#include "base64.h"
#include "binding_message.h"
#include "chromium_process.h"
#include "devtools_connection.h"
#include "json_values.h"
#include "png_decoder.h"

#include <platform/base/log_sink.h>
#include <platform/browser/browser_error.h>
#include <platform/browser/cef_binding_handler.h>
#include <platform/dispatch/queue.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace platform::browser {

namespace fs = std::filesystem;
using namespace platform::dispatch;
using base::LogLevel;
using base::logMessage;

namespace {

// kChangeScript spells this name out in its own text, so the two must be changed together.
// onBindingCalled() compares against it to tell a change notice from a message meant for the
// delegate.
constexpr const char* kChangeBinding = "__kevraPageChanged";
// Tells the browser layer when the page's title or full-screen state may have changed;
// the layer then reads both itself, so a page calling the binding only causes a re-read.
constexpr const char* kChangeScript = R"(
(function () {
    var notify = function () { try { window.__kevraPageChanged(''); } catch (e) {} };
    document.addEventListener('fullscreenchange', notify, true);
    var watch = function () {
        var head = document.head || document.documentElement;
        if (head)
            new MutationObserver(notify).observe(head, { subtree: true, childList: true, characterData: true });
        notify();
    };
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', watch);
    else
        watch();
})();
)";
// The binding drops a message longer than its limit, as the host would, before the browser
// copies it into a protocol message that the host would have to read first. (A string of
// more UTF-16 units than the limit has more bytes than it too.)
const std::string kBindingLimitScript = R"(
(function () {
    var host = window.)" + std::string(kBindingFunctionName) + R"(;
    if (typeof host !== 'function')
        return;
    var limit = )" + std::to_string(kMaxBindingPayloadBytes) + R"(;
    window.)" + std::string(kBindingFunctionName) + R"( = function (message) {
        if (typeof message === 'string' && message.length > limit)
            return;
        return host(message);
    };
})();
)";
// Evaluates to a two-element array, for example ["Home", false]. The double negation turns the
// full-screen element, or null, into a plain boolean that can be returned by value.
// onBindingCalled() drops a result that is not an array of exactly two.
constexpr const char* kChangeQuery = "[document.title, !!document.fullscreenElement]";
// Bounds the network ids remembered in m_passed: recording the 4097th drops the oldest. A request
// whose id was dropped before the browser-wide catch-all saw it is refused there.
constexpr std::size_t kPassedLimit = 4096;
// The largest body a page may send; past it the request is refused with a 413.
constexpr std::uint64_t kMaxUploadBytes = std::uint64_t(192) << 20;

// Limits both the wait for the browser's first three replies in start() and the wait for a new
// page to be attached in open().
const Duration kStartTimeout = seconds(30);
// The wait before force is used, for the whole process in stop() and for one page in close(). A
// page closed with its unload handlers can use it twice, so up to about ten seconds pass before it
// is given up on.
const Duration kCloseGrace = seconds(5);

// A default Json::Value is null, which would be written as null and not as an empty object.
// Commands without parameters pass this instead.
Json::Value object() { return Json::Value(Json::objectValue); }

// Matches every URL and pauses each request before it is sent. The same patterns are enabled
// browser-wide, on each page and on each child session, so a request can pause once at its own
// session and again at the browser-wide one.
Json::Value fetchPatterns()
{
    auto params = object();
    Json::Value pattern = object();
    pattern["urlPattern"] = "*";
    pattern["requestStage"] = "Request";
    params["patterns"].append(pattern);
    return params;
}

// Failed leaves the switch and shares the final return, so a value outside the enumeration also
// yields a valid protocol name.
const char* failReasonName(FailReason reason)
{
    switch (reason) {
    case FailReason::Aborted:
        return "Aborted";
    case FailReason::BlockedByClient:
        return "BlockedByClient";
    case FailReason::Failed:
        break;
    }
    return "Failed";
}

// Tries the most exact form first. A string is used as it is, without quotes, and other plain
// values become JSON. Numbers JSON cannot hold, such as NaN, come as unserializableValue, objects
// have a description, and undefined has only its type, giving "undefined".
std::string describeArgument(const Json::Value& argument)
{
    if (argument.isMember("value")) {
        auto& value = argument["value"];
        return value.isString() ? value.asString() : writeJSON(value);
    }
    if (argument.isMember("unserializableValue"))
        return argument["unserializableValue"].asString();
    if (argument.isMember("description"))
        return argument["description"].asString();
    return argument["type"].asString();
}

// Maps the protocol's console call names to levels. Names not listed, such as "log" and "info",
// fall through to Info.
ConsoleEntry::Level consoleLevel(const std::string& type)
{
    if (type == "error" || type == "assert")
        return ConsoleEntry::Level::Error;
    if (type == "warning")
        return ConsoleEntry::Level::Warning;
    if (type == "debug" || type == "trace")
        return ConsoleEntry::Level::Verbose;
    return ConsoleEntry::Level::Info;
}

// Callbacks from the connection, timers and queues capture weak references and lock them when they
// run, so a late one does nothing once the backend is gone. This needs the object to be owned by a
// shared_ptr, since shared_from_this() throws otherwise.
class ChromiumBackend final : public Backend, public std::enable_shared_from_this<ChromiumBackend> {
public:
    // Covers an owner that did not stop the backend itself; after an earlier stop() the call
    // returns at once. No shared owner is left at this point, so stop() must not use
    // shared_from_this().
    ~ChromiumBackend() override { stop(); }

    Expected<void> start(const StartInfo& info, std::weak_ptr<BackendDelegate> delegate) override;
    void stop() override;
    std::optional<pid_t> processId() const override;

    void open(int browserId, int width, int height) override;
    void navigate(int browserId, const std::string& url) override;
    void reload(int browserId, bool ignoreCache) override;
    void evaluate(int browserId, const std::string& code, bool wantValue, EvaluateDone done) override;
    void answer(int browserId, const RequestRoute& route, const RequestAnswer& answer) override;
    void key(int browserId, const KeyInput& input) override;
    void mouse(int browserId, const MouseInput& input) override;
    void editCommand(int browserId, const std::string& command) override;
    void resize(int browserId, int width, int height) override;
    void setFocus(int browserId, bool focus) override;
    void setFramesEnabled(int browserId, bool enabled) override;
    void close(int browserId, bool runUnload) override;
    void resolvePopup(const std::string& token, std::optional<int> browserId, int width, int height) override;

private:
    // What is known of one browser id. The record exists before the browser has made the target,
    // so targetId and sessionId can be empty, and code that uses them has to allow for that.
    struct Page {
        int browserId = 0;
        std::string targetId;
        std::string sessionId;
        int width = 0;
        int height = 0;
        // Set when the last set-up command has been answered without a failure. Until then
        // sessionOf() returns nothing, and navigation, input and resizing are ignored.
        bool opened = false;
        bool closing = false;
        // Tells a forced close from one that lets the page run its unload handlers. close() uses
        // it to allow one step up from the gentle kind to the forced kind and to ignore repeats.
        bool forced = false;
        // Remembered so that resize() can restart a running screencast at the new size.
        bool framesEnabled = false;
        // The address of the page's latest window.open call, used by onAttached() when a popup's
        // own target information has no address yet.
        std::string lastWindowOpen;
        // Sessions of the page's frames and workers. They also stand in m_sessions under the
        // page's browser id, and pageClosed() uses this list to remove them there.
        std::set<std::string> children;
    };
    // A popup that is attached but still paused, kept until resolvePopup() either gives it a
    // browser id or closes it.
    struct Popup {
        std::string targetId;
        std::string sessionId;
    };

    // Runs `call` with the delegate on the main queue, if both are still there.
    void post(std::function<void(BackendDelegate&)> call);
    void send(const std::string& method, Json::Value params, const std::string& session,
        DevToolsConnection::Reply reply = {});
    // Returns an empty string for a page that is unknown, not yet set up or already closing.
    // Callers treat that as a reason to do nothing.
    std::string sessionOf(int browserId);

    void onEvent(const std::string& method, const Json::Value& params, const std::string& session);
    void onClosed(const Error& error);
    void onAttached(const Json::Value& params, const std::string& parentSession);
    void onDetached(const std::string& session, const std::string& targetId);
    void onRequestPaused(const Json::Value& params, const std::string& session);
    void onUnreadable(const MessageIdentity& identity, const Error& error);
    void onBindingCalled(const Json::Value& params, const std::string& session);
    void onScreencastFrame(const Json::Value& params, const std::string& session);
    void claim(int browserId, const std::string& session);
    void setUpPage(int browserId);
    void setUpChild(const std::string& session);
    void pageClosed(int browserId);
    void closeForeign();
    void deliver(int browserId, InterceptedRequest request);

    // Guards the page, session, target, popup and request tables. It is not recursive, and methods
    // such as pageClosed(), claim() and setUpPage() take it themselves, so it has to be released
    // before they are called.
    mutable std::mutex m_lock;
    std::map<int, Page> m_pages;
    // Maps page sessions and child sessions alike to the browser id that owns them. A session
    // missing here has its events ignored and its paused requests refused.
    std::map<std::string, int> m_sessions;
    std::map<std::string, int> m_targets;
    // Targets whose creation has been answered but whose attach event has not come yet. Together
    // with m_unclaimed it lets the two messages arrive in either order.
    std::map<std::string, int> m_awaitingAttach;
    // The other order: paused pages, as target id to session, that attached while a creation was
    // still unanswered. The reply claims its own entry, and closeForeign() closes what is left.
    std::map<std::string, std::string> m_unclaimed;
    // Creation commands sent but not yet answered. While it is above zero, an unknown paused page
    // may still turn out to be one that open() asked for.
    int m_pendingCreates = 0;
    std::map<std::string, Popup> m_popups;
    // The origin of each script context, keyed by session and context id together.
    // onBindingCalled() reads it so that the delegate gets the browser's own record of the origin
    // and not something the page says.
    std::map<std::pair<std::string, int>, std::string> m_contextOrigins;
    // Network ids of requests that answer() let continue and that the browser-wide catch-all
    // should let through once. m_passedOrder holds the same ids oldest first, for trimming.
    std::set<std::string> m_passed;
    std::deque<std::string> m_passedOrder;
    // The files holding the bodies of requests not yet answered, by session and request id.
    std::map<std::string, std::string> m_bodyFiles;

    // The process is waited for on the main queue (stop) and on the reader thread (a crash).
    std::mutex m_processLock;
    // Used under m_processLock once the connection runs, because stop() and onClosed() can both
    // wait for the process and stop() then destroys it.
    std::unique_ptr<ChromiumProcess> m_process;
    std::shared_ptr<DevToolsConnection> m_connection;
    // Decodes frames away from the reader thread. stop() moves it out under m_lock, and a frame
    // arriving after that finds it null and is dropped.
    std::shared_ptr<SerialQueue> m_frameQueue;
    fs::path m_userDataDir;
    std::weak_ptr<BackendDelegate> m_delegate;
    std::optional<pid_t> m_pid;
    // Set by stop() and also by onClosed() when the process goes by itself. m_stopped is set by
    // stop() alone, so stopping after a crash still closes the connection and removes the profile
    // folder.
    bool m_stopping = false;
    bool m_stopped = false;
};

// Finds the browser, makes a profile folder, spawns the process, connects to it and then blocks
// until three browser-wide commands are answered or the time is up. Every failure is returned to
// the caller as an error; one after the launch also runs stop(), which leaves this object finished
// for good.
Expected<void> ChromiumBackend::start(const StartInfo& info, std::weak_ptr<BackendDelegate> delegate)
{
    m_delegate = std::move(delegate);
    auto binary = findChromium(info.browserPath);
    if (!binary)
        return binary.error();
    auto userData = makeUserDataDir(info.cacheRoot);
    if (!userData)
        return userData.error();
    m_userDataDir = *userData;
    auto launch = chromiumLaunch(*binary, chromiumNamed(info.browserPath));
    const auto& program = launch.program;
    auto commandLine = chromiumCommandLine(program, *info.commandLine, m_userDataDir, ::geteuid() == 0, launch.flags);
    // What the bypassed launcher would have added for a small /dev/shm.
    if (program != *binary && sharedMemoryIsShort())
        commandLine->AppendSwitch("disable-dev-shm-usage");
    if (info.beforeLaunch)
        info.beforeLaunch(commandLine);
    std::vector<CefString> argv;
    commandLine->GetArgv(argv);
    std::vector<std::string> args(argv.begin(), argv.end());
    auto process = ChromiumProcess::spawn(args, chromiumEnvironment(environ));
    if (!process) {
        // No process was started, so the profile folder is removed here. The error code overload
        // keeps a failed removal from throwing and hiding the spawn error.
        std::error_code ignored;
        fs::remove_all(m_userDataDir, ignored);
        return process.error();
    }
    m_process = std::move(*process);
    // A copy, so that processId() can answer under m_lock alone without touching m_process.
    m_pid = m_process->pid();
    m_frameQueue = SerialQueue::create("browser.frames");

    DevToolsConnection::Options options;
    options.clock = Clock::system();
    options.exitFd = m_process->exitFd();
    options.maxBodyBytes = kMaxUploadBytes;
    // Uploads are written here as they arrive; the folder goes with the profile.
    std::error_code made;
    // create_directories() returns false when the folder is already there, hence the second test.
    // If there is no folder after both, bodyFolder keeps its default.
    if (fs::create_directories(m_userDataDir / "kevra-bodies", made) || fs::is_directory(m_userDataDir / "kevra-bodies"))
        options.bodyFolder = (m_userDataDir / "kevra-bodies").string();
    m_connection = DevToolsConnection::create(m_process->takeSocket(), options);
    // The backend owns the connection, so a strong capture in its callbacks would form a cycle and
    // the destructor would not run.
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    // Events can arrive on another thread from here on, before start() has returned. The delegate
    // and the frame queue that the handlers use are therefore set earlier.
    m_connection->start(
        [weak](const std::string& method, const Json::Value& params, const std::string& session) {
            if (auto self = weak.lock())
                self->onEvent(method, params, session);
        },
        [weak](const Error& error) {
            if (auto self = weak.lock())
                self->onClosed(error);
        },
        [weak](const MessageIdentity& identity, const Error& error) {
            if (auto self = weak.lock())
                self->onUnreadable(identity, error);
        });

    // The browser is ready once it has taken the three browser-wide commands.
    struct Handshake {
        std::mutex lock;
        std::condition_variable done;
        int answered = 0;
        std::optional<Error> failure;
    };
    // Shared with the replies because one may arrive after the wait has timed out, when a plain
    // local object would no longer exist.
    auto handshake = std::make_shared<Handshake>();
    auto reply = [handshake](Expected<Json::Value> result) {
        std::lock_guard guard(handshake->lock);
        // A refused command counts as answered too, so an error ends the wait as soon as all three
        // replies are in and does not use up the full time. The first failure is the one reported.
        ++handshake->answered;
        if (!result && !handshake->failure)
            handshake->failure = result.error();
        handshake->done.notify_all();
    };
    // Asks the browser to report targets as they change, crash or go away. onEvent() relies on
    // these events for addresses, renderer crashes and closed pages.
    auto discover = object();
    discover["discover"] = true;
    m_connection->send("Target.setDiscoverTargets", discover, {}, reply);
    // New pages are attached by themselves and held paused, which leaves time to enable
    // interception before their first request. With flatten, every session shares this connection
    // and its messages are told apart by session id. The filter limits this to targets of type
    // page.
    auto attach = object();
    attach["autoAttach"] = true;
    attach["waitForDebuggerOnStart"] = true;
    attach["flatten"] = true;
    Json::Value filter = object();
    filter["type"] = "page";
    attach["filter"].append(filter);
    m_connection->send("Target.setAutoAttach", attach, {}, reply);
    // Enabled without a session, this is the catch-all for the whole browser. Its events reach
    // onRequestPaused() with an empty session.
    m_connection->send("Fetch.enable", fetchPatterns(), {}, reply);

    std::unique_lock guard(handshake->lock);
    // The predicate is checked under the lock, so replies that came before the wait started still
    // count. The result is false only if fewer than three have arrived after 30 seconds.
    bool answered = handshake->done.wait_for(guard, kStartTimeout, [&] { return handshake->answered == 3; });
    if (!answered || handshake->failure) {
        auto error = handshake->failure ? *handshake->failure
                                        : Error(kBrowserErrorDomain, BrowserLaunchFailed,
                                              { { "reason", std::string("the browser did not answer in time") } });
        // A late reply takes the same lock on another thread, so it is released before stop()
        // shuts the connection down.
        guard.unlock();
        stop();
        return error;
    }
    logMessage(LogLevel::Info, "browser: started " + program + " (process " + std::to_string(m_process->pid()) + ")");
    return {};
}

// Shuts down in steps: ask the browser to close, wait five seconds, terminate it if needed, close
// the connection, and release the process and the queue. The profile folder goes last, once the
// process that writes to it has been dealt with. Steps for parts that start() did not reach are
// skipped.
void ChromiumBackend::stop()
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopped)
            return;
        // Both flags are set before the browser is told to close, so that onClosed() takes the
        // exit as expected and does not report a death to the delegate.
        m_stopped = true;
        m_stopping = true;
    }
    if (m_connection && m_connection->isOpen())
        m_connection->send("Browser.close", object(), {});
    {
        std::lock_guard guard(m_processLock);
        if (m_process && !m_process->waitForExit(kCloseGrace))
            m_process->terminate(seconds(2));
    }
    // Done without m_processLock, because onClosed() may need that lock on the reader thread while
    // the connection is closing.
    if (m_connection)
        m_connection->close();
    {
        std::lock_guard guard(m_processLock);
        m_process.reset();
    }
    std::shared_ptr<SerialQueue> frames;
    {
        // The queue is taken out under the lock but released after it, so that the end of the
        // queue does not happen while m_lock is held.
        std::lock_guard guard(m_lock);
        frames = std::move(m_frameQueue);
    }
    frames.reset();
    if (!m_userDataDir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_userDataDir, ignored);
    }
}

// Gives nothing once stopping has begun, because the system may hand the number to another process
// after this one has been waited for.
std::optional<pid_t> ChromiumBackend::processId() const
{
    std::lock_guard guard(m_lock);
    if (m_stopping)
        return std::nullopt;
    return m_pid;
}

void ChromiumBackend::post(std::function<void(BackendDelegate&)> call)
{
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    mainQueue()->async([weak, call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->m_delegate.lock())
            call(*delegate);
    });
}

// Without a connection the reply runs at once on the caller's thread. Some replies take m_lock, as
// in open(), so a caller must not hold it here.
void ChromiumBackend::send(const std::string& method, Json::Value params, const std::string& session,
    DevToolsConnection::Reply reply)
{
    if (m_connection)
        m_connection->send(method, std::move(params), session, std::move(reply));
    else if (reply)
        reply(Error(kBrowserErrorDomain, BrowserUnavailable));
}

std::string ChromiumBackend::sessionOf(int browserId)
{
    std::lock_guard guard(m_lock);
    auto it = m_pages.find(browserId);
    return it != m_pages.end() && it->second.opened && !it->second.closing ? it->second.sessionId : std::string();
}

// --- pages

void ChromiumBackend::open(int browserId, int width, int height)
{
    {
        // The page is recorded before the browser is asked for it. The reply with the target id
        // and the attach event with the session then come in either order, and whichever is second
        // completes the pair and leads to claim().
        std::lock_guard guard(m_lock);
        auto& page = m_pages[browserId];
        page.browserId = browserId;
        page.width = width;
        page.height = height;
        // Counted before the command is sent. An attach event that overtakes the reply is then
        // parked in m_unclaimed and not closed as a page nobody asked for.
        ++m_pendingCreates;
    }
    auto params = object();
    params["url"] = "about:blank";
    params["width"] = width;
    params["height"] = height;
    params["newWindow"] = true;
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    // A page that is never attached and set up in time is given up on.
    Clock::system()->scheduleAfter(kStartTimeout, [weak, browserId] {
        auto self = weak.lock();
        if (!self)
            return;
        std::string targetId;
        {
            std::lock_guard guard(self->m_lock);
            auto page = self->m_pages.find(browserId);
            if (page == self->m_pages.end() || page->second.opened || page->second.sessionId.size())
                return;
            targetId = page->second.targetId;
            self->m_awaitingAttach.erase(targetId);
            self->m_targets.erase(targetId);
            self->m_pages.erase(page);
        }
        logMessage(LogLevel::Error, "browser: a page was not ready in time");
        // The id is empty when the creation itself is still unanswered. The late reply then finds
        // no page record and closes the target as an orphan.
        if (!targetId.empty()) {
            auto close = object();
            close["targetId"] = targetId;
            self->send("Target.closeTarget", close, {});
        }
        self->post([browserId](BackendDelegate& delegate) { delegate.backendOpened(browserId, false); });
    });
    send("Target.createTarget", params, {}, [weak, browserId](Expected<Json::Value> result) {
        auto self = weak.lock();
        if (!self)
            return;
        std::string claimed;
        std::string orphan;
        bool failed = !result || !(*result)["targetId"].isString();
        {
            std::lock_guard guard(self->m_lock);
            // Lowered on failure as well, otherwise closeForeign() would wait for good and parked
            // pages would stay paused.
            --self->m_pendingCreates;
            auto page = self->m_pages.find(browserId);
            if (!failed && page != self->m_pages.end()) {
                auto targetId = (*result)["targetId"].asString();
                page->second.targetId = targetId;
                self->m_targets[targetId] = browserId;
                // If the page attached first, its session is waiting here and can be claimed once
                // the lock is released. If not, the target is noted so that onAttached()
                // recognises it.
                auto unclaimed = self->m_unclaimed.find(targetId);
                if (unclaimed != self->m_unclaimed.end()) {
                    claimed = unclaimed->second;
                    self->m_unclaimed.erase(unclaimed);
                } else {
                    self->m_awaitingAttach[targetId] = browserId;
                }
            } else if (page != self->m_pages.end()) {
                self->m_pages.erase(page);
            } else if (!failed) {
                // Given up on (or closed) before the browser made it.
                orphan = (*result)["targetId"].asString();
            }
        }
        if (!orphan.empty()) {
            auto close = object();
            close["targetId"] = orphan;
            self->send("Target.closeTarget", close, {});
            // The orphan may have attached already and be parked in m_unclaimed. Once no creation
            // is pending, this lets such a page run and closes it.
            self->closeForeign();
            return;
        }
        if (failed) {
            logMessage(LogLevel::Error, "browser: the browser could not make a page");
            self->post([browserId](BackendDelegate& delegate) { delegate.backendOpened(browserId, false); });
        } else if (!claimed.empty()) {
            self->claim(browserId, claimed);
        }
        self->closeForeign();
    });
}

// Joins a session to its page, from the reply in open() or from onAttached(), whichever came
// second. Both directions are recorded before set-up starts, because a request paused on a session
// missing from m_sessions is refused. A page closed in the meantime is left alone.
void ChromiumBackend::claim(int browserId, const std::string& session)
{
    {
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page == m_pages.end())
            return;
        page->second.sessionId = session;
        m_sessions[session] = browserId;
    }
    setUpPage(browserId);
}

// Sends the whole set-up to a page that is still paused and reports backendOpened() once every
// command is answered. Used for pages from open() and for adopted popups; the session must already
// be in the page record.
void ChromiumBackend::setUpPage(int browserId)
{
    std::string session;
    int width = 0;
    int height = 0;
    {
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page == m_pages.end())
            return;
        session = page->second.sessionId;
        width = page->second.width;
        height = page->second.height;
    }
    std::vector<std::pair<std::string, Json::Value>> commands;
    auto network = object();
    // Only the request ids matter here: keep no bodies for the inspector.
    network["maxPostDataSize"] = 0;
    network["maxResourceBufferSize"] = 1;
    network["maxTotalBufferSize"] = 1;
    commands.emplace_back("Network.enable", network);
    commands.emplace_back("Fetch.enable", fetchPatterns());
    commands.emplace_back("Page.enable", object());
    // Makes the browser report script contexts, from which onEvent() learns the origins used for
    // binding messages. It also brings the console and exception events.
    commands.emplace_back("Runtime.enable", object());
    // Both bindings are registered before the scripts below, since each script calls one of them
    // and the limit script gives up if the function it wraps is not there.
    for (auto* name : { kBindingFunctionName, kChangeBinding }) {
        auto binding = object();
        binding["name"] = name;
        commands.emplace_back("Runtime.addBinding", binding);
    }
    auto script = object();
    script["source"] = kChangeScript;
    commands.emplace_back("Page.addScriptToEvaluateOnNewDocument", script);
    auto limit = object();
    limit["source"] = kBindingLimitScript;
    commands.emplace_back("Page.addScriptToEvaluateOnNewDocument", limit);
    // Focus is on from the start; setFocus() changes it later.
    auto focus = object();
    focus["enabled"] = true;
    commands.emplace_back("Emulation.setFocusEmulationEnabled", focus);
    auto metrics = object();
    metrics["width"] = width;
    metrics["height"] = height;
    // One page pixel is one device pixel, so width and height can serve directly as the screencast
    // limits in setFramesEnabled().
    metrics["deviceScaleFactor"] = 1;
    metrics["mobile"] = false;
    commands.emplace_back("Emulation.setDeviceMetricsOverride", metrics);
    // Set per page so that its workers and frames in other processes attach with this session as
    // their parent. onAttached() passes those to setUpChild().
    auto attach = object();
    attach["autoAttach"] = true;
    attach["waitForDebuggerOnStart"] = true;
    attach["flatten"] = true;
    commands.emplace_back("Target.setAutoAttach", attach);
    // Has to stay last. Everything before it takes effect while the page is held, so its first
    // request is intercepted and its first document gets the scripts.
    commands.emplace_back("Runtime.runIfWaitingForDebugger", object());

    struct Progress {
        std::mutex lock;
        std::size_t left;
        std::optional<Error> failure;
    };
    auto progress = std::make_shared<Progress>();
    // Set to the full count, twelve here, before the first command is sent. Replies can arrive
    // while the loop is still sending, and a counter raised step by step could reach zero too
    // early.
    progress->left = commands.size();
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    for (auto& [method, params] : commands) {
        send(method, params, session, [weak, progress, browserId, method = method](Expected<Json::Value> result) {
            bool last;
            std::optional<Error> failure;
            {
                std::lock_guard guard(progress->lock);
                if (!result && !progress->failure)
                    progress->failure = result.error().withValue("method", method);
                // Replies may come on another thread, so the count and the failure are read
                // together under the lock. Only the reply that brings the count to zero goes on,
                // which gives one report per page even when several commands fail.
                last = --progress->left == 0;
                failure = progress->failure;
            }
            auto self = weak.lock();
            if (!last || !self)
                return;
            bool ok = !failure;
            if (ok) {
                // The page may have been closed while it was being set up. In that case the
                // delegate hears false although every command succeeded.
                std::lock_guard guard(self->m_lock);
                auto page = self->m_pages.find(browserId);
                ok = page != self->m_pages.end();
                if (ok)
                    page->second.opened = true;
            } else {
                logMessage(LogLevel::Error, "browser: setting up a page failed: " + failure->description());
            }
            // After a failed command the page stays recorded but not opened, so close() can still
            // find its target and remove it.
            self->post([browserId, ok](BackendDelegate& delegate) { delegate.backendOpened(browserId, ok); });
        });
    }
}

// Prepares a paused frame or worker so that its requests are intercepted like the page's own.
// Bindings, scripts and sizes are left to the page session. Children of the child attach in the
// same way, and the command that lets it run comes last so that no request goes out before
// interception is on.
void ChromiumBackend::setUpChild(const std::string& session)
{
    auto network = object();
    network["maxPostDataSize"] = 0;
    network["maxResourceBufferSize"] = 1;
    network["maxTotalBufferSize"] = 1;
    send("Network.enable", network, session);
    send("Fetch.enable", fetchPatterns(), session);
    auto attach = object();
    attach["autoAttach"] = true;
    attach["waitForDebuggerOnStart"] = true;
    attach["flatten"] = true;
    send("Target.setAutoAttach", attach, session);
    send("Runtime.runIfWaitingForDebugger", object(), session);
}

void ChromiumBackend::closeForeign()
{
    std::map<std::string, std::string> foreign;
    {
        std::lock_guard guard(m_lock);
        // While a creation is unanswered, a parked page may be the one it made, and its target id
        // is not known yet. The last reply calls this again.
        if (m_pendingCreates > 0)
            return;
        // Takes the whole list in one step, so that no entry is handled twice and the commands are
        // sent without the lock.
        foreign.swap(m_unclaimed);
    }
    for (auto& [targetId, session] : foreign) {
        // The page is let run before it is closed because it is still paused waiting for the
        // debugger.
        send("Runtime.runIfWaitingForDebugger", object(), session);
        auto params = object();
        params["targetId"] = targetId;
        send("Target.closeTarget", params, {});
    }
}

void ChromiumBackend::navigate(int browserId, const std::string& url)
{
    auto session = sessionOf(browserId);
    if (session.empty())
        return;
    auto params = object();
    params["url"] = url;
    // There are two kinds of failure. An error result means the command itself did not work, while
    // a load that failed, for instance on an unknown host, is a successful reply with errorText in
    // it.
    send("Page.navigate", params, session, [url](Expected<Json::Value> result) {
        if (!result)
            logMessage(LogLevel::Warning, "browser: navigating to " + url + " failed: " + result.error().description());
        else if ((*result)["errorText"].isString())
            logMessage(LogLevel::Debug, "browser: navigating to " + url + ": " + (*result)["errorText"].asString());
    });
}

void ChromiumBackend::reload(int browserId, bool ignoreCache)
{
    auto session = sessionOf(browserId);
    if (session.empty())
        return;
    auto params = object();
    params["ignoreCache"] = ignoreCache;
    send("Page.reload", params, session);
}

// Runs code in the page and passes the result to done on the main queue on every path, including
// when the page is not available, so callers need not expect it to be called before this returns.
void ChromiumBackend::evaluate(int browserId, const std::string& code, bool wantValue, EvaluateDone done)
{
    auto session = sessionOf(browserId);
    if (session.empty()) {
        mainQueue()->async([done] { done(Error(kBrowserErrorDomain, BrowserUnavailable)); });
        return;
    }
    auto params = object();
    params["expression"] = code;
    // A caller that wants a value also gets promises resolved first, so code ending in a promise
    // yields its result. Without that the call neither waits nor copies the value out.
    params["returnByValue"] = wantValue;
    params["awaitPromise"] = wantValue;
    send("Runtime.evaluate", params, session, [done, wantValue](Expected<Json::Value> result) {
        Expected<Json::Value> value = Json::Value();
        if (!result) {
            value = result.error();
        } else if (result->isMember("exceptionDetails")) {
            auto& details = (*result)["exceptionDetails"];
            // For a thrown Error the description holds the message and stack. A thrown string has
            // no description, so the general text is used.
            auto message = details["exception"]["description"].isString() ? details["exception"]["description"].asString()
                                                                           : details["text"].asString();
            value = Error(kBrowserErrorDomain, BrowserScriptException, { { "message", message } });
        } else {
            value = wantValue ? (*result)["result"]["value"] : Json::Value();
        }
        mainQueue()->async([done, value = std::move(value)] { done(value); });
    });
}

void ChromiumBackend::answer(int browserId, const RequestRoute& route, const RequestAnswer& answer)
{
    (void)browserId;
    // An answered request's body is read no more.
    std::string bodyFile;
    {
        std::lock_guard guard(m_lock);
        // The key has to be built exactly as in onRequestPaused(). The entry is removed under the
        // lock and the file deleted after it, so a second answer finds nothing to delete.
        auto it = m_bodyFiles.find(route.session + "/" + route.request);
        if (it != m_bodyFiles.end()) {
            bodyFile = std::move(it->second);
            m_bodyFiles.erase(it);
        }
    }
    if (!bodyFile.empty())
        ::unlink(bodyFile.c_str());
    auto params = object();
    params["requestId"] = route.request;
    switch (answer.kind) {
    case RequestAnswer::Kind::Fulfill: {
        params["responseCode"] = answer.status;
        if (!answer.statusText.empty())
            params["responsePhrase"] = answer.statusText;
        params["responseHeaders"] = Json::Value(Json::arrayValue);
        for (auto& [name, value] : answer.headers) {
            auto header = object();
            header["name"] = name;
            header["value"] = value;
            params["responseHeaders"].append(header);
        }
        // The protocol carries the body inside JSON, so bytes are sent as base64.
        params["body"] = base64Encode(answer.body);
        std::weak_ptr<ChromiumBackend> weak = shared_from_this();
        send("Fetch.fulfillRequest", params, route.session, [weak, route](Expected<Json::Value> result) {
            auto self = weak.lock();
            // Only a refusal by the protocol leads to the second attempt. For other errors, such
            // as a lost connection, nothing more is sent.
            if (result || !self || result.error().code() != BrowserProtocolError)
                return;
            // An answer the browser refuses (a malformed header) must still end the request.
            logMessage(LogLevel::Debug, "browser: an answer was refused: " + result.error().description());
            auto fail = object();
            fail["requestId"] = route.request;
            fail["errorReason"] = "Failed";
            self->send("Fetch.failRequest", fail, route.session);
        });
        return;
    }
    case RequestAnswer::Kind::Continue:
        // A continued request pauses again at the browser-wide catch-all under the same network
        // id. The id is recorded before the command is sent, because that second pause can arrive
        // before this thread gets any further.
        if (!route.network.empty()) {
            std::lock_guard guard(m_lock);
            // The order list grows only when the id was not in the set already. An id used up by
            // the catch-all stays in the list until it reaches the front, so the limit counts
            // recorded passes and not requests still on their way.
            if (m_passed.insert(route.network).second) {
                m_passedOrder.push_back(route.network);
                if (m_passedOrder.size() > kPassedLimit) {
                    m_passed.erase(m_passedOrder.front());
                    m_passedOrder.pop_front();
                }
            }
        }
        send("Fetch.continueRequest", params, route.session);
        return;
    case RequestAnswer::Kind::Fail:
        params["errorReason"] = failReasonName(answer.reason);
        send("Fetch.failRequest", params, route.session);
        return;
    }
}

void ChromiumBackend::key(int browserId, const KeyInput& input)
{
    auto session = sessionOf(browserId);
    if (session.empty())
        return;
    auto params = object();
    params["type"] = input.type;
    params["modifiers"] = input.modifiers;
    // Empty strings are left out and not sent as empty, so the browser sees a field that is
    // absent. A key that types nothing, for example, has no text.
    if (!input.key.empty())
        params["key"] = input.key;
    if (!input.code.empty())
        params["code"] = input.code;
    if (!input.text.empty())
        params["text"] = input.text;
    if (!input.unmodifiedText.empty())
        params["unmodifiedText"] = input.unmodifiedText;
    params["windowsVirtualKeyCode"] = input.windowsVirtualKeyCode;
    params["nativeVirtualKeyCode"] = input.nativeVirtualKeyCode;
    params["isSystemKey"] = input.isSystemKey;
    params["isKeypad"] = input.isKeypad;
    for (auto& command : input.commands)
        params["commands"].append(command);
    send("Input.dispatchKeyEvent", params, session);
}

void ChromiumBackend::mouse(int browserId, const MouseInput& input)
{
    auto session = sessionOf(browserId);
    if (session.empty())
        return;
    auto params = object();
    params["type"] = input.type;
    params["x"] = input.x;
    params["y"] = input.y;
    params["modifiers"] = input.modifiers;
    params["button"] = input.button;
    params["buttons"] = input.buttons;
    params["clickCount"] = input.clickCount;
    // The protocol requires both deltas for a wheel event; for other types they have no meaning.
    if (input.type == "mouseWheel") {
        params["deltaX"] = input.deltaX;
        params["deltaY"] = input.deltaY;
    }
    send("Input.dispatchMouseEvent", params, session);
}

// Carries the editing command on a key press that names no key and has no text, so the command is
// performed without typing anything. The key-up follows to complete the press.
void ChromiumBackend::editCommand(int browserId, const std::string& command)
{
    auto session = sessionOf(browserId);
    if (session.empty())
        return;
    auto down = object();
    down["type"] = "rawKeyDown";
    down["commands"].append(command);
    send("Input.dispatchKeyEvent", down, session);
    auto up = object();
    up["type"] = "keyUp";
    send("Input.dispatchKeyEvent", up, session);
}

// Stores the new size before sending it, because setFramesEnabled() reads the size from the page
// record. A page that is not opened yet keeps the size it was created with.
void ChromiumBackend::resize(int browserId, int width, int height)
{
    std::string session;
    bool frames = false;
    {
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page == m_pages.end() || !page->second.opened || page->second.closing)
            return;
        page->second.width = width;
        page->second.height = height;
        session = page->second.sessionId;
        frames = page->second.framesEnabled;
    }
    auto metrics = object();
    metrics["width"] = width;
    metrics["height"] = height;
    metrics["deviceScaleFactor"] = 1;
    metrics["mobile"] = false;
    send("Emulation.setDeviceMetricsOverride", metrics, session);
    // A screencast keeps the limits it was started with. It is stopped and started again so that
    // frames come at the new size.
    if (frames) {
        send("Page.stopScreencast", object(), session);
        setFramesEnabled(browserId, true);
    }
}

void ChromiumBackend::setFocus(int browserId, bool focus)
{
    auto session = sessionOf(browserId);
    if (session.empty())
        return;
    auto params = object();
    params["enabled"] = focus;
    send("Emulation.setFocusEmulationEnabled", params, session);
}

void ChromiumBackend::setFramesEnabled(int browserId, bool enabled)
{
    std::string session;
    int width = 0;
    int height = 0;
    {
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page == m_pages.end() || !page->second.opened || page->second.closing)
            return;
        // Kept for resize(), which restarts the screencast only if frames were wanted.
        page->second.framesEnabled = enabled;
        session = page->second.sessionId;
        width = page->second.width;
        height = page->second.height;
    }
    if (!enabled) {
        send("Page.stopScreencast", object(), session);
        return;
    }
    auto params = object();
    // Must remain PNG, since onScreencastFrame() decodes the data with decodePNG().
    params["format"] = "png";
    params["maxWidth"] = width;
    params["maxHeight"] = height;
    params["everyNthFrame"] = 1;
    send("Page.startScreencast", params, session);
}

// Starts closing a page and sets a timer that makes sure it ends. With runUnload the page may run
// its handlers first. After five seconds it is forced, and five seconds after that it is dropped
// from the tables even if the browser has not confirmed. The delegate hears backendClosed() from
// pageClosed(), not from here, unless the page is already gone.
void ChromiumBackend::close(int browserId, bool runUnload)
{
    std::string session;
    std::string targetId;
    bool alreadyClosing = false;
    bool gone = false;
    {
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page == m_pages.end()) {
            gone = true;
        } else {
            alreadyClosing = page->second.closing;
            // One step up is allowed: a forced close may follow a gentle one. A gentle close
            // during any close, or a second forced one, is ignored, so timers and commands do not
            // pile up.
            if (alreadyClosing && (runUnload || page->second.forced))
                return;
            page->second.closing = true;
            page->second.forced = !runUnload;
            session = page->second.sessionId;
            targetId = page->second.targetId;
        }
    }
    if (gone) {
        // The caller still gets its notice for an id that has no page.
        post([browserId](BackendDelegate& delegate) { delegate.backendClosed(browserId); });
        return;
    }
    if (runUnload && !session.empty()) {
        // This route can raise a beforeunload dialog, which onEvent() accepts so that the close is
        // not held up.
        send("Page.close", object(), session);
    } else if (!targetId.empty()) {
        auto params = object();
        params["targetId"] = targetId;
        send("Target.closeTarget", params, {});
    }
    // A page that does not go away in time is closed by force, and then given up on.
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    Clock::system()->scheduleAfter(kCloseGrace, [weak, browserId, runUnload] {
        auto self = weak.lock();
        if (!self)
            return;
        bool open;
        {
            std::lock_guard guard(self->m_lock);
            open = self->m_pages.count(browserId) > 0;
        }
        if (!open)
            return;
        if (runUnload) {
            logMessage(LogLevel::Warning, "browser: a page did not close in time; closing it by force");
            self->close(browserId, false);
        } else {
            logMessage(LogLevel::Warning, "browser: a page did not close; giving up on it");
            self->pageClosed(browserId);
        }
    });
}

// Forgets a page and tells the delegate. A destroyed target, a lost session and the timer in
// close() can each lead here for the same page; the first removes the record and the others find
// nothing, so one notice is posted.
void ChromiumBackend::pageClosed(int browserId)
{
    {
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page == m_pages.end())
            return;
        // The other tables are cleared with ids read from the page record, so the record itself is
        // erased last.
        m_sessions.erase(page->second.sessionId);
        for (auto& child : page->second.children)
            m_sessions.erase(child);
        m_targets.erase(page->second.targetId);
        m_awaitingAttach.erase(page->second.targetId);
        std::erase_if(m_contextOrigins, [&](auto& entry) { return entry.first.first == page->second.sessionId; });
        m_pages.erase(page);
    }
    post([browserId](BackendDelegate& delegate) { delegate.backendClosed(browserId); });
}

// Answers a popup announced through backendPopup(), whose token is the popup's target id. With a
// browser id the popup becomes that page and goes through the usual set-up; without one it is
// closed.
void ChromiumBackend::resolvePopup(const std::string& token, std::optional<int> browserId, int width, int height)
{
    Popup popup;
    {
        std::lock_guard guard(m_lock);
        auto it = m_popups.find(token);
        if (it == m_popups.end())
            return;
        popup = it->second;
        // Each token works once. A second answer for the same popup finds no entry and returns.
        m_popups.erase(it);
        if (browserId) {
            // All tables are filled before setUpPage() lets the popup run, so its first requests
            // already belong to the new browser id.
            auto& page = m_pages[*browserId];
            page.browserId = *browserId;
            page.targetId = popup.targetId;
            page.sessionId = popup.sessionId;
            page.width = width;
            page.height = height;
            m_targets[popup.targetId] = *browserId;
            m_sessions[popup.sessionId] = *browserId;
        }
    }
    if (browserId) {
        setUpPage(*browserId);
        return;
    }
    // The opener's renderer waits for its paused popup: let it run, then close it (its
    // requests meet the catch-all, which refuses them).
    send("Runtime.runIfWaitingForDebugger", object(), popup.sessionId);
    auto params = object();
    params["targetId"] = popup.targetId;
    send("Target.closeTarget", params, {});
}

// --- events (reader thread)

void ChromiumBackend::onEvent(const std::string& method, const Json::Value& params, const std::string& session)
{
    // These handlers do their own session lookup and come first, since some of them must also act
    // on events with an empty or unknown session.
    if (method == "Fetch.requestPaused")
        return onRequestPaused(params, session);
    if (method == "Target.attachedToTarget")
        return onAttached(params, session);
    if (method == "Target.detachedFromTarget")
        return onDetached(params["sessionId"].asString(), params["targetId"].asString());
    if (method == "Page.screencastFrame")
        return onScreencastFrame(params, session);
    if (method == "Runtime.bindingCalled")
        return onBindingCalled(params, session);

    // An empty session means the event concerns the browser as a whole. Such events name a target,
    // so the page is found through m_targets and not through m_sessions.
    if (session.empty()) {
        if (method == "Target.targetDestroyed") {
            std::optional<int> browserId;
            {
                std::lock_guard guard(m_lock);
                auto it = m_targets.find(params["targetId"].asString());
                if (it != m_targets.end())
                    browserId = it->second;
            }
            if (browserId)
                pageClosed(*browserId);
        } else if (method == "Target.targetInfoChanged" || method == "Target.targetCrashed") {
            // A change event nests the target id inside targetInfo, while a crash event has it at
            // the top level.
            auto& info = method == "Target.targetInfoChanged" ? params["targetInfo"] : params;
            std::optional<int> browserId;
            {
                std::lock_guard guard(m_lock);
                auto it = m_targets.find(info["targetId"].asString());
                if (it != m_targets.end())
                    browserId = it->second;
            }
            if (!browserId)
                return;
            if (method == "Target.targetCrashed") {
                post([id = *browserId](BackendDelegate& delegate) { delegate.backendRendererCrashed(id); });
                return;
            }
            // This event also comes for changes other than the address, such as a new title, so
            // the delegate can be given the same address more than once.
            post([id = *browserId, url = info["url"].asString()](BackendDelegate& delegate) { delegate.backendAddress(id, url); });
        }
        return;
    }

    // A child session gives the id of the page that owns it, so a worker's console output is
    // reported as its page's.
    std::optional<int> found;
    {
        std::lock_guard guard(m_lock);
        auto it = m_sessions.find(session);
        if (it != m_sessions.end())
            found = it->second;
    }
    if (!found)
        return;
    int browserId = *found;

    if (method == "Runtime.executionContextCreated") {
        auto& context = params["context"];
        std::lock_guard guard(m_lock);
        m_contextOrigins[{ session, context["id"].asInt() }] = context["origin"].asString();
    } else if (method == "Runtime.executionContextDestroyed") {
        std::lock_guard guard(m_lock);
        m_contextOrigins.erase({ session, params["executionContextId"].asInt() });
    } else if (method == "Runtime.executionContextsCleared") {
        std::lock_guard guard(m_lock);
        // Only this session's contexts are dropped; other frames and pages keep theirs.
        std::erase_if(m_contextOrigins, [&](auto& entry) { return entry.first.first == session; });
    } else if (method == "Runtime.consoleAPICalled") {
        ConsoleEntry entry;
        entry.level = consoleLevel(params["type"].asString());
        for (auto& argument : params["args"]) {
            if (!entry.message.empty())
                entry.message += ' ';
            entry.message += describeArgument(argument);
        }
        auto& frames = params["stackTrace"]["callFrames"];
        // A call without a stack leaves source and line at their defaults.
        if (frames.isArray() && !frames.empty()) {
            entry.source = frames[0]["url"].asString();
            entry.line = frames[0]["lineNumber"].asInt() + 1;
        }
        post([browserId, entry](BackendDelegate& delegate) { delegate.backendConsole(browserId, entry); });
    } else if (method == "Runtime.exceptionThrown") {
        auto& details = params["exceptionDetails"];
        ConsoleEntry entry;
        entry.level = ConsoleEntry::Level::Error;
        entry.message = details["exception"]["description"].isString() ? details["exception"]["description"].asString()
                                                                        : details["text"].asString();
        entry.source = details["url"].asString();
        entry.line = details["lineNumber"].asInt() + 1;
        post([browserId, entry](BackendDelegate& delegate) { delegate.backendConsole(browserId, entry); });
    } else if (method == "Page.javascriptDialogOpening") {
        // Nobody can answer a dialog of an off-screen page: alerts and leaving are
        // accepted, questions declined, so the page never waits forever.
        auto type = params["type"].asString();
        auto reply = object();
        // A confirm or prompt box gets false, as if the user had cancelled it. Accepting
        // beforeunload is what lets a gentle close or a navigation go ahead.
        reply["accept"] = type == "alert" || type == "beforeunload";
        logMessage(LogLevel::Info, "browser: answered the page's " + type + " dialog for the user");
        send("Page.handleJavaScriptDialog", reply, session);
    } else if (method == "Page.windowOpen") {
        // Comes from the opener's session and is kept for the popup that follows, whose own
        // information may lack the address.
        std::lock_guard guard(m_lock);
        auto page = m_pages.find(browserId);
        if (page != m_pages.end())
            page->second.lastWindowOpen = params["url"].asString();
    }
}

// Decides what to do with a newly attached target. One with a parent session belongs to a page and
// is set up as its child. One without is claimed, announced as a popup, parked, closed or
// detached.
void ChromiumBackend::onAttached(const Json::Value& params, const std::string& parentSession)
{
    auto& info = params["targetInfo"];
    auto session = params["sessionId"].asString();
    auto targetId = info["targetId"].asString();
    bool waiting = params["waitingForDebugger"].asBool();
    if (!parentSession.empty()) {
        // A frame or worker of one of our pages, paused until its requests are ours too.
        {
            std::lock_guard guard(m_lock);
            auto parent = m_sessions.find(parentSession);
            if (parent == m_sessions.end())
                return;
            // The child is registered before setUpChild() lets it run, so that its first paused
            // request finds its page.
            m_sessions[session] = parent->second;
            auto page = m_pages.find(parent->second);
            if (page != m_pages.end())
                page->second.children.insert(session);
        }
        setUpChild(session);
        return;
    }

    // The choice is made and the tables are changed under the lock, and the commands follow after
    // it. The order of the tests matters: a target that open() expects must be claimed before it
    // can be taken for a popup or a stray page.
    enum class Verdict { Claim, Popup, Wait, Close, Leave } verdict;
    int browserId = 0;
    int openerId = 0;
    std::string url;
    {
        std::lock_guard guard(m_lock);
        auto awaiting = m_awaitingAttach.find(targetId);
        auto opener = m_targets.find(info["openerId"].asString());
        if (info["type"].asString() != "page") {
            verdict = Verdict::Leave;
        } else if (awaiting != m_awaitingAttach.end()) {
            verdict = Verdict::Claim;
            browserId = awaiting->second;
            m_awaitingAttach.erase(awaiting);
        } else if (waiting && opener != m_targets.end()) {
            verdict = Verdict::Popup;
            openerId = opener->second;
            m_popups[targetId] = Popup { targetId, session };
            url = info["url"].asString();
            auto page = m_pages.find(openerId);
            if (url.empty() && page != m_pages.end())
                url = page->second.lastWindowOpen;
        } else if (waiting && m_pendingCreates > 0) {
            verdict = Verdict::Wait;
            // This may be the page of a creation whose reply is still on its way. It stays paused
            // until the reply in open() claims it or closeForeign() closes it.
            m_unclaimed[targetId] = session;
        } else {
            // A page that is not waiting was already running when it was attached, so it is
            // detached and left as it is. A paused one has no opener among our pages and no
            // pending creation, so it is closed.
            verdict = waiting ? Verdict::Close : Verdict::Leave;
        }
    }
    switch (verdict) {
    case Verdict::Claim:
        claim(browserId, session);
        return;
    case Verdict::Popup:
        // The popup stays paused until the delegate's side calls resolvePopup() with this token.
        post([openerId, url, targetId](BackendDelegate& delegate) { delegate.backendPopup(openerId, url, targetId); });
        return;
    case Verdict::Wait:
        return;
    case Verdict::Close: {
        // A page nobody asked for (opened without an opener) is closed at once.
        send("Runtime.runIfWaitingForDebugger", object(), session);
        auto close = object();
        close["targetId"] = targetId;
        send("Target.closeTarget", close, {});
        return;
    }
    case Verdict::Leave: {
        auto detach = object();
        detach["sessionId"] = session;
        send("Target.detachFromTarget", detach, {});
        return;
    }
    }
}

// Losing a page's own session ends the page, while losing a child's only removes that child. A
// session already removed by pageClosed() is not found and is ignored.
void ChromiumBackend::onDetached(const std::string& session, const std::string& targetId)
{
    std::optional<int> closedPage;
    {
        std::lock_guard guard(m_lock);
        auto it = m_sessions.find(session);
        if (it == m_sessions.end())
            return;
        auto page = m_pages.find(it->second);
        if (page != m_pages.end() && page->second.sessionId == session) {
            closedPage = page->second.browserId;
        } else {
            if (page != m_pages.end())
                page->second.children.erase(session);
            m_sessions.erase(it);
        }
    }
    (void)targetId;
    // Called after the block above because pageClosed() takes the same lock.
    if (closedPage)
        pageClosed(*closedPage);
}

// A paused request waits for an answer for ever: one whose message cannot be read (a body
// too large for the connection) is failed, never dropped. Other events are only logged.
void ChromiumBackend::onUnreadable(const MessageIdentity& identity, const Error& error)
{
    if (identity.method == "Fetch.requestPaused" && !identity.requestId.empty()) {
        logMessage(LogLevel::Warning, "browser: a request whose message cannot be read was failed (" + error.description() + ")");
        auto reply = object();
        reply["requestId"] = identity.requestId;
        reply["errorReason"] = "Failed";
        // The reply goes to the session the request was paused on, which is empty for the
        // browser-wide catch-all.
        send("Fetch.failRequest", reply, identity.sessionId);
        return;
    }
    logMessage(LogLevel::Warning, "browser: " + identity.method + " could not be read and was dropped (" + error.description() + ")");
}

// Turns a paused request into an InterceptedRequest and delivers it, after settling by itself
// those it must not pass on: browser-wide pauses, unknown sessions and bodies that are too large.
// Every path has to end in an answer, since the request stays paused until it gets one.
void ChromiumBackend::onRequestPaused(const Json::Value& params, const std::string& session)
{
    auto requestId = params["requestId"].asString();
    auto& pausedRequest = params["request"];
    // A body the connection wrote to a file is this request's until it is answered.
    std::string bodyFile = pausedRequest["kevraBodyFile"].asString();
    // Deletes the body file on every early return. It refers to the string and does not copy it,
    // so clearing bodyFile further down cancels the deletion once m_bodyFiles has taken the file
    // over.
    struct BodyFile {
        std::string& path;
        ~BodyFile()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } unclaimed { bodyFile };
    if (session.empty()) {
        // The browser-wide catch-all: pass on what a page session already let through,
        // refuse everything else (requests of pages that are gone, of workers we do not drive).
        auto network = params["networkId"].asString();
        bool passed;
        {
            std::lock_guard guard(m_lock);
            // Erasing makes each pass good for one use. An id recorded by answer() gives 1 and the
            // request continues; the same id without a new record gives 0 and is refused, as is a
            // request without a network id.
            passed = !network.empty() && m_passed.erase(network) > 0;
        }
        auto reply = object();
        reply["requestId"] = requestId;
        if (passed) {
            send("Fetch.continueRequest", reply, {});
        } else {
            logMessage(LogLevel::Debug, "browser: refused a request outside any page: " + params["request"]["url"].asString());
            reply["errorReason"] = "BlockedByClient";
            send("Fetch.failRequest", reply, {});
        }
        return;
    }

    std::optional<int> found;
    bool mainSession = false;
    std::string targetId;
    {
        std::lock_guard guard(m_lock);
        auto it = m_sessions.find(session);
        if (it != m_sessions.end()) {
            found = it->second;
            auto page = m_pages.find(it->second);
            if (page != m_pages.end()) {
                mainSession = page->second.sessionId == session;
                targetId = page->second.targetId;
            }
        }
    }
    // The page was closed or the session was not registered, so there is no browser id to deliver
    // to. The request is refused so that it does not hang.
    if (!found) {
        auto reply = object();
        reply["requestId"] = requestId;
        reply["errorReason"] = "BlockedByClient";
        send("Fetch.failRequest", reply, session);
        return;
    }

    auto& request = params["request"];
    InterceptedRequest intercepted;
    intercepted.route = { session, requestId, params["networkId"].asString() };
    intercepted.method = request["method"].asString();
    intercepted.url = request["url"].asString() + request["urlFragment"].asString();
    for (auto it = request["headers"].begin(); it != request["headers"].end(); ++it)
        intercepted.headers.emplace_back(it.name(), it->asString());
    intercepted.resourceType = params["resourceType"].asString();
    // The id of a page's main frame equals its target id. A document in an inner frame has another
    // frame id or comes from a child session, so it does not count.
    intercepted.mainFrameNavigation = mainSession && intercepted.resourceType == "Document" && params["frameId"].asString() == targetId;

    if (request["kevraBodyTooLarge"].asBool()) {
        // Refused in words the page can show, not with a bare network error.
        logMessage(LogLevel::Warning, "browser: the body of " + intercepted.url + " is larger than a page may send; refused");
        RequestAnswer refusal;
        refusal.kind = RequestAnswer::Kind::Fulfill;
        refusal.status = 413;
        refusal.statusText = "Payload Too Large";
        refusal.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        // The shift turns bytes back into MiB, giving 192, so the text follows the constant.
        refusal.body = "The upload is larger than the " + std::to_string(kMaxUploadBytes >> 20) + " MiB a page may send.";
        answer(*found, intercepted.route, refusal);
        return;
    }

    bool complete = true;
    if (!bodyFile.empty()) {
        intercepted.body = std::vector<PostElement> { { PostElement::Kind::File, {}, bodyFile } };
        std::lock_guard guard(m_lock);
        // From here answer() is responsible for deleting the file. The entry is made before
        // delivery because the delegate may answer right away.
        m_bodyFiles[session + "/" + requestId] = bodyFile;
        bodyFile.clear();
    } else if (request["hasPostData"].asBool() || request.isMember("postData") || request.isMember("postDataEntries")) {
        std::vector<PostElement> elements;
        auto& entries = request["postDataEntries"];
        if (entries.isArray() && !entries.empty()) {
            for (auto& entry : entries) {
                // Parts such as blobs come without bytes. One missing or unreadable part makes the
                // whole body incomplete, and the parts read so far are replaced by the answer to
                // the request below.
                if (!entry.isMember("bytes")) {
                    complete = false;
                    break;
                }
                auto bytes = base64Decode(entry["bytes"].asString());
                if (!bytes) {
                    complete = false;
                    break;
                }
                elements.push_back({ PostElement::Kind::Bytes, std::move(*bytes), {} });
            }
        } else if (request.isMember("postData")) {
            elements.push_back({ PostElement::Kind::Bytes, request["postData"].asString(), {} });
        } else {
            // The browser says there is a body but sent none of it.
            complete = false;
        }
        intercepted.body = std::move(elements);
    }
    int browserId = *found;
    // The body can be asked for only by network id. Without one the request is delivered with
    // whatever parts were read.
    if (complete || intercepted.route.network.empty()) {
        deliver(browserId, std::move(intercepted));
        return;
    }
    // The browser left the body out (blobs, large uploads): ask for it whole.
    auto ask = object();
    ask["requestId"] = intercepted.route.network;
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    send("Network.getRequestPostData", ask, session, [weak, browserId, intercepted](Expected<Json::Value> result) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // If the body cannot be fetched, the request is still delivered, with an empty list of
        // parts, because dropping it would leave it paused.
        std::vector<PostElement> elements;
        if (result) {
            auto data = (*result)["postData"].asString();
            if ((*result)["base64Encoded"].asBool()) {
                auto decoded = base64Decode(data);
                data = decoded ? *decoded : std::string();
            }
            elements.push_back({ PostElement::Kind::Bytes, std::move(data), {} });
        } else {
            logMessage(LogLevel::Warning, "browser: the body of " + intercepted.url + " could not be read");
        }
        intercepted.body = std::move(elements);
        self->deliver(browserId, std::move(intercepted));
    });
}

// Calls the delegate on the current thread, unlike the other notices, which go through the main
// queue. A delegate must therefore expect backendRequest() on the connection's thread. With no
// delegate left the request is refused here, so the page does not wait for an answer that cannot
// come.
void ChromiumBackend::deliver(int browserId, InterceptedRequest request)
{
    auto delegate = m_delegate.lock();
    if (!delegate) {
        answer(browserId, request.route, RequestAnswer::fail(FailReason::BlockedByClient));
        return;
    }
    delegate->backendRequest(browserId, std::move(request));
}

void ChromiumBackend::onBindingCalled(const Json::Value& params, const std::string& session)
{
    std::optional<int> found;
    std::string origin;
    {
        std::lock_guard guard(m_lock);
        auto it = m_sessions.find(session);
        if (it != m_sessions.end())
            found = it->second;
        // Looked up by the context that made the call. If that context is not known, the origin
        // passed on is empty.
        auto context = m_contextOrigins.find({ session, params["executionContextId"].asInt() });
        if (context != m_contextOrigins.end())
            origin = context->second;
    }
    if (!found)
        return;
    int browserId = *found;
    auto name = params["name"].asString();
    if (name == kChangeBinding) {
        auto check = object();
        check["expression"] = kChangeQuery;
        check["returnByValue"] = true;
        // Evaluates in the same context that sent the notice. The payload is ignored, since the
        // values are read back by this query.
        check["contextId"] = params["executionContextId"];
        std::weak_ptr<ChromiumBackend> weak = shared_from_this();
        send("Runtime.evaluate", check, session, [weak, browserId](Expected<Json::Value> result) {
            auto self = weak.lock();
            if (!self || !result)
                return;
            auto& state = (*result)["result"]["value"];
            // Checked because the page's own scripts can change what the query returns.
            if (!state.isArray() || state.size() != 2)
                return;
            self->post([browserId, title = state[0].asString(), fullscreen = state[1].asBool()](BackendDelegate& delegate) {
                delegate.backendTitle(browserId, title);
                delegate.backendFullscreen(browserId, fullscreen);
            });
        });
        return;
    }
    if (name != kBindingFunctionName)
        return;
    post([browserId, payload = params["payload"].asString(), origin](BackendDelegate& delegate) {
        delegate.backendBinding(browserId, payload, origin);
    });
}

// Moves a frame from the reader thread to the frame queue for decoding, then to the main queue for
// the delegate. The frame queue is serial, so frames are decoded in the order they arrived.
void ChromiumBackend::onScreencastFrame(const Json::Value& params, const std::string& session)
{
    std::optional<int> found;
    std::shared_ptr<SerialQueue> frames;
    {
        std::lock_guard guard(m_lock);
        auto it = m_sessions.find(session);
        if (it != m_sessions.end())
            found = it->second;
        frames = m_frameQueue;
    }
    if (!found || !frames)
        return;
    int browserId = *found;
    // Despite its name, this field is the frame's number and not a DevTools session. It has to be
    // sent back in the acknowledgement.
    int frameNumber = params["sessionId"].asInt();
    std::weak_ptr<ChromiumBackend> weak = shared_from_this();
    frames->async([weak, browserId, frameNumber, session, data = params["data"].asString()] {
        auto self = weak.lock();
        if (!self)
            return;
        auto ack = [self, session, frameNumber] {
            auto params = object();
            params["sessionId"] = frameNumber;
            self->send("Page.screencastFrameAck", params, session);
        };
        auto bytes = base64Decode(data);
        auto frame = std::make_shared<Frame>();
        if (!bytes || !decodePNG(*bytes, *frame)) {
            logMessage(LogLevel::Warning, "browser: a frame of the page could not be decoded");
            // A frame that cannot be decoded is acknowledged too, because the browser holds back
            // further frames while earlier ones are unanswered.
            ack();
            return;
        }
        // Acknowledged once drawn, so frames never queue up faster than the view draws them.
        std::weak_ptr<ChromiumBackend> weakSelf = self;
        mainQueue()->async([weakSelf, browserId, frame, ack] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The acknowledgement that follows is sent even when the delegate is gone, so the
            // screencast does not stall on it.
            if (auto delegate = self->m_delegate.lock())
                delegate->backendFrame(browserId, *frame);
            ack();
        });
    });
}

// Runs when the connection ends. During stop() this is expected and ignored; otherwise the process
// is reaped and the delegate is told that the browser died. Cleaning up the profile folder and the
// connection is left to stop().
void ChromiumBackend::onClosed(const Error& error)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
            return;
        // From now on processId() gives nothing, and a second call of this handler returns early,
        // so the death is reported once.
        m_stopping = true;
    }
    logMessage(LogLevel::Error, "browser: the browser process is gone: " + error.description());
    // Reap it, and with it every renderer of its group.
    {
        std::lock_guard guard(m_processLock);
        if (m_process && !m_process->waitForExit(seconds(1)))
            m_process->terminate(seconds(1));
    }
    post([error](BackendDelegate& delegate) { delegate.backendDied(error); });
}

} // namespace

std::shared_ptr<Backend> makeChromiumBackend()
{
    // make_shared sets up the shared ownership that shared_from_this() relies on from start()
    // onwards.
    return std::make_shared<ChromiumBackend>();
}

} // namespace platform::browser
