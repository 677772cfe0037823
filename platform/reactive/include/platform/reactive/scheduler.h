#pragma once

#include <platform/dispatch/clock.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/disposable.h>

#include <memory>
#include <string>

namespace platform::reactive {

using platform::dispatch::Block;
using platform::dispatch::Duration;
using platform::dispatch::TimePoint;
using platform::dispatch::seconds;

// Where signal work runs and where its time comes from. Timed work asks the scheduler's clock,
// so on a virtual clock delays, throttles and time-outs fire exactly when a test advances it.
class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
    virtual ~Scheduler() = default;

    const std::string& name() const { return m_name; }

    // Runs `block` on the scheduler; queue schedulers always run it later, even from their own queue.
    virtual void perform(Block block) = 0;
    // Runs `block` at `deadline` of the scheduler's clock (at once when it has passed).
    virtual Disposable performAt(TimePoint deadline, Block block) = 0;
    // True while the calling code runs on this scheduler.
    virtual bool isCurrent() const = 0;
    virtual std::shared_ptr<platform::dispatch::Clock> clock() const;

    // The same as `perform`, cancellable until the block starts.
    Disposable schedule(Block block);
    Disposable after(Duration delay, Block block);
    // Runs `block` every `interval`, the first time one interval from now; deadlines do not drift.
    Disposable every(Duration interval, Block block);
    TimePoint now() const { return clock()->now(); }

    // The main queue. Blocks scheduled from the main thread still run on a later turn.
    static std::shared_ptr<Scheduler> mainThread();
    // Runs blocks at once on the calling thread; timed blocks run on the clock's thread when due.
    static std::shared_ptr<Scheduler> immediate();
    // A new serial scheduler on a queue of its own, labelled `name`.
    static std::shared_ptr<Scheduler> serial(std::string name);
    // The scheduler whose block the calling code runs in; the main thread scheduler on the main
    // thread; null elsewhere.
    static std::shared_ptr<Scheduler> current();
    // Where timed operators run when no scheduler is given and the caller is on none: one shared
    // serial scheduler, so their values keep their order.
    static std::shared_ptr<Scheduler> background();

protected:
    explicit Scheduler(std::string name) : m_name(std::move(name)) {}
    // Marks this scheduler current for the calling thread while `block` runs.
    void runMarked(const Block& block) const;

private:
    std::string m_name;
};

// A scheduler on one serial queue. Time comes from the process's current clock unless one is given.
class QueueScheduler : public Scheduler {
public:
    static std::shared_ptr<QueueScheduler> create(std::string name, std::shared_ptr<platform::dispatch::Queue> queue,
        std::shared_ptr<platform::dispatch::Clock> clock = nullptr);

    void perform(Block block) override;
    Disposable performAt(TimePoint deadline, Block block) override;
    bool isCurrent() const override;
    std::shared_ptr<platform::dispatch::Clock> clock() const override;
    const std::shared_ptr<platform::dispatch::Queue>& queue() const { return m_queue; }

protected:
    QueueScheduler(std::string name, std::shared_ptr<platform::dispatch::Queue> queue,
        std::shared_ptr<platform::dispatch::Clock> clock);

private:
    std::shared_ptr<platform::dispatch::Queue> m_queue;
    std::shared_ptr<platform::dispatch::Clock> m_clock;
};

// Runs blocks on the test's thread from the virtual clock: immediate blocks are due at the
// clock's present time, so nothing runs until the test advances the clock (by zero for "now").
class TestScheduler final : public Scheduler {
public:
    static std::shared_ptr<TestScheduler> create(std::shared_ptr<platform::dispatch::VirtualClock> clock,
        std::string name = "test.scheduler");

    void perform(Block block) override;
    Disposable performAt(TimePoint deadline, Block block) override;
    bool isCurrent() const override;
    std::shared_ptr<platform::dispatch::Clock> clock() const override { return m_clock; }

    // Runs everything due now, including what that schedules for now.
    void run();
    void advance(Duration by);

private:
    TestScheduler(std::shared_ptr<platform::dispatch::VirtualClock> clock, std::string name);
    std::shared_ptr<platform::dispatch::VirtualClock> m_clock;
};

} // namespace platform::reactive
