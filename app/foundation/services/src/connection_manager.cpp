/*
 * Probes a URL at a fixed interval with HEAD requests and publishes whether it answered with
 * status 200. start() sets up a first probe, a repeating timer and a subscription that refreshes
 * the IP address after a published result. Probe state belongs to m_queue: checkKevraHealth runs
 * there, and request callbacks hop onto it before finishProbe settles the result. The IP address
 * is kept under m_ipLock instead, so ipAddress() can be called from other threads. Timers and
 * requests hold only weak references and do not keep the manager alive.
 */
#include <app/foundation/services/connection_manager.h>

#include <platform/base/assert.h>

#include <platform/foundation/system_info.h>

using platform::dispatch::Clock;
using platform::dispatch::seconds;

std::shared_ptr<QVConnectionManager> QVConnectionManager::create(std::shared_ptr<QVHTTPSessionManagerProtocol> httpSessionManager,
    URL checkURL, double checkInterval, double probeTimeout, std::shared_ptr<platform::dispatch::Queue> queue,
    std::shared_ptr<platform::dispatch::Clock> clock)
{
    KEVRA_ASSERT(httpSessionManager, "aHTTPSessionManager");
    KEVRA_ASSERT(!checkURL.isFileURL() && !checkURL.absoluteString().empty(),
        "![aURL isFileURL] && ![aURL isFileReferenceURL] && aURL.absoluteString");
    KEVRA_ASSERT(checkInterval > 0.0, "aCheckInterval > 0.0");
    KEVRA_ASSERT(probeTimeout > 0.0, "aProbeTimeout > 0.0");
    auto manager = std::shared_ptr<QVConnectionManager>(
        new QVConnectionManager(std::move(httpSessionManager), std::move(checkURL), checkInterval, probeTimeout, std::move(queue), std::move(clock)));
    // Starting waits until the shared_ptr exists: inside the constructor weak_from_this() would be
    // empty, and the callbacks set up by start() would do nothing.
    manager->start();
    return manager;
}

// A null queue is replaced by a new serial one. A null clock is kept and replaced by
// Clock::current() where a timer is scheduled. The subject replays one value, so a late subscriber
// still gets the latest result.
QVConnectionManager::QVConnectionManager(std::shared_ptr<QVHTTPSessionManagerProtocol> httpSessionManager, URL checkURL,
    double checkInterval, double probeTimeout, std::shared_ptr<platform::dispatch::Queue> queue,
    std::shared_ptr<platform::dispatch::Clock> clock)
    : m_httpSessionManager(std::move(httpSessionManager))
    , m_checkURL(std::move(checkURL))
    , m_checkURLString(m_checkURL.absoluteString())
    , m_checkInterval(checkInterval)
    , m_probeTimeout(probeTimeout)
    , m_isReachableSubject(platform::reactive::ReplaySubject<bool>::create(1))
    , m_queue(queue ? std::move(queue) : platform::dispatch::SerialQueue::create("ConnectionManager.scheduler"))
    , m_clock(std::move(clock))
    , m_scheduler(platform::reactive::QueueScheduler::create("ConnectionManager.scheduler", m_queue, m_clock))
{
}

QVConnectionManager::~QVConnectionManager()
{
    if (m_timer)
        m_timer->invalidate();
    if (m_probeDeadline)
        m_probeDeadline->invalidate();
    if (m_probeTask)
        m_probeTask->cancel();
    m_ipRefresh.dispose();
}

void QVConnectionManager::start()
{
    std::weak_ptr<QVConnectionManager> weak = weak_from_this();
    m_ipRefresh = isReachableSignal().subscribe([weak](bool) {
        if (auto self = weak.lock())
            self->refreshIPAddress();
    });
    // Queued apart from the timer, so the first result does not have to wait for a tick.
    m_queue->async([weak] {
        if (auto self = weak.lock())
            self->checkKevraHealth();
    });
    m_timer = platform::dispatch::Timer::scheduled(m_queue, seconds(m_checkInterval), true, [weak] {
        if (auto self = weak.lock())
            self->checkKevraHealth();
    }, m_clock ? m_clock : Clock::current());
}

platform::reactive::Signal<bool> QVConnectionManager::isReachableSignal() const
{
    return m_isReachableSubject->signal();
}

void QVConnectionManager::checkReachability(std::function<void(bool reachable)> callback)
{
    if (!callback)
        return;
    // take(1) ends the subscription after one result: the replayed one if a probe has already
    // finished, otherwise the first to come. The callback is delivered through m_scheduler, not on
    // the caller's stack.
    isReachableSignal().take(1).deliverOn(m_scheduler).subscribe([callback](bool reachable) { callback(reachable); });
}

std::optional<std::string> QVConnectionManager::ipAddress() const
{
    std::lock_guard guard(m_ipLock);
    return m_ipAddress;
}

// Must run on m_queue, as probe state has no lock. With an interval of 10 s and a timeout of 25 s,
// a probe begun at 0 makes the ticks at 10 and 20 return early; the deadline ends it at 25 and the
// tick at 30 starts the next.
void QVConnectionManager::checkKevraHealth()
{
    // While one probe is under way, ticks start none: a hanging network must not pile up
    // probes whose answers arrive out of order.
    if (m_outstandingProbe)
        return;
    // Numbers start at 1, which leaves 0 to mean that no probe is outstanding.
    auto probe = ++m_probeCount;
    m_outstandingProbe = probe;
    auto request = QVRequest::create();
    request->baseURL = m_checkURL;
    request->method = QVRequestMethodHEAD;
    request->sslPolicy = QVRequestSSLPolicyKeep;
    request->attachCookies = false;
    request->sendsCSRFToken = false;
    std::weak_ptr<QVConnectionManager> weak = weak_from_this();
    auto queue = m_queue;
    auto answer = [weak, queue, probe](bool reachable) {
        queue->async([weak, probe, reachable] {
            if (auto self = weak.lock())
                self->finishProbe(probe, reachable);
        });
    };
    request->onSuccess = [answer](const QVHTTPResponse& response, const QVRequestResult&) {
        answer(response && response->statusCode == 200);
    };
    request->onError = [answer](const QVHTTPResponse&, const Error&) { answer(false); };
    m_probeTask = m_httpSessionManager->sessionTaskWithRequest(request);
    // Without a task no callback will come, so the probe is settled here; left outstanding, it
    // would block later ticks.
    if (!m_probeTask) {
        finishProbe(probe, false);
        return;
    }
    m_probeDeadline = platform::dispatch::Timer::scheduled(m_queue, seconds(m_probeTimeout), false, [weak, probe] {
        if (auto self = weak.lock())
            self->finishProbe(probe, false);
    }, m_clock ? m_clock : Clock::current());
    m_probeTask->resume();
}

// Success, error, deadline and a missing task all end here, and the first to arrive wins. If probe
// 3 times out, m_outstandingProbe becomes 0, so a late answer for 3 matches neither 0 nor the 4 of
// the next probe.
void QVConnectionManager::finishProbe(std::uint64_t probe, bool reachable)
{
    // A probe that timed out has had its result; what it answers later is stale.
    if (probe != m_outstandingProbe)
        return;
    m_outstandingProbe = 0;
    if (m_probeDeadline) {
        m_probeDeadline->invalidate();
        m_probeDeadline.reset();
    }
    if (auto task = std::move(m_probeTask))
        task->cancel();
    // Sent last, so a subscriber that reacts to the result finds the probe's state already
    // cleared.
    m_isReachableSubject->sendNext(reachable);
}

void QVConnectionManager::refreshIPAddress()
{
    // Linux has no "en0": the platform names the interface of the default route instead.
    // The watch walks the interfaces again only after the system announced a change.
    auto address = m_ipAddressWatch.current();
    std::lock_guard guard(m_ipLock);
    m_ipAddress = std::move(address);
}
