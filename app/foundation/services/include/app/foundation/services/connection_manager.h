#pragma once

#include <app/foundation/diagnostics/logger.h>
#include <app/foundation/net/http_session_manager.h>

#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>
#include <platform/foundation/system_info.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QVConnectionManagerProtocol {
public:
    virtual ~QVConnectionManagerProtocol() = default;
    virtual void checkReachability(std::function<void(bool reachable)> callback) = 0;
    virtual const URL& checkURL() const = 0;
    virtual platform::reactive::Signal<bool> isReachableSignal() const = 0;
    virtual std::optional<std::string> ipAddress() const = 0;
};

// Whether the service answers: a HEAD of the health-check URL on every tick of the check
// interval, published as true exactly when the answer's status is 200. A probe that has not
// answered within `probeTimeout` counts as unreachable and its late answer is dropped, and a
// tick that finds a probe still under way starts none, so results are published in the order
// the probes were started and a stale "reachable" never follows a fresh "unreachable".
class QVConnectionManager final : public QVConnectionManagerProtocol,
                                  public QVLoggerNetworkReachability,
                                  public std::enable_shared_from_this<QVConnectionManager> {
public:
    static constexpr double kDefaultProbeTimeout = 10.0;

    // The checks run on `queue`, a serial one, or on a serial queue of the manager's own when
    // none is given; its timers keep time by `clock`, the current clock when none is given.
    static std::shared_ptr<QVConnectionManager> create(std::shared_ptr<QVHTTPSessionManagerProtocol> httpSessionManager, URL checkURL,
        double checkInterval, double probeTimeout = kDefaultProbeTimeout, std::shared_ptr<platform::dispatch::Queue> queue = nullptr,
        std::shared_ptr<platform::dispatch::Clock> clock = nullptr);
    ~QVConnectionManager() override;

    // The latest result first, when there is one, then every later result; never completes.
    platform::reactive::Signal<bool> isReachableSignal() const override;
    // Once, on the manager's scheduler: the latest result, or the first one to come.
    void checkReachability(std::function<void(bool reachable)> callback) override;
    const URL& checkURL() const override { return m_checkURL; }
    const std::string& checkURLString() const { return m_checkURLString; }
    std::optional<std::string> ipAddress() const override;
    const std::shared_ptr<platform::reactive::Scheduler>& connectionManagerScheduler() const { return m_scheduler; }

private:
    QVConnectionManager(std::shared_ptr<QVHTTPSessionManagerProtocol> httpSessionManager, URL checkURL, double checkInterval,
        double probeTimeout, std::shared_ptr<platform::dispatch::Queue> queue, std::shared_ptr<platform::dispatch::Clock> clock);
    void start();
    void checkKevraHealth();
    void finishProbe(std::uint64_t probe, bool reachable);
    void refreshIPAddress();

    std::shared_ptr<QVHTTPSessionManagerProtocol> m_httpSessionManager;
    const URL m_checkURL;
    const std::string m_checkURLString;
    const double m_checkInterval;
    const double m_probeTimeout;
    std::shared_ptr<platform::reactive::ReplaySubject<bool>> m_isReachableSubject;
    std::shared_ptr<platform::dispatch::Queue> m_queue;
    std::shared_ptr<platform::dispatch::Clock> m_clock; // none: the current clock at each use
    std::shared_ptr<platform::reactive::Scheduler> m_scheduler;
    std::shared_ptr<platform::dispatch::Timer> m_timer;
    platform::reactive::Disposable m_ipRefresh;

    // Only on the manager's queue.
    std::uint64_t m_probeCount = 0;
    std::uint64_t m_outstandingProbe = 0; // 0: none under way
    std::shared_ptr<platform::net::Task> m_probeTask;
    std::shared_ptr<platform::dispatch::Timer> m_probeDeadline;

    // Only on the manager's queue.
    platform::foundation::PrimaryIPv4AddressWatch m_ipAddressWatch;
    mutable std::mutex m_ipLock;
    std::optional<std::string> m_ipAddress;
};
