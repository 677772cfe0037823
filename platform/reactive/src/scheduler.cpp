/*
 * Runs blocks now, later or repeatedly on the calling thread, a dispatch queue or a virtual clock.
 * Each scheduler runs its blocks through runMarked, which keeps a per-thread stack of running
 * schedulers; current() and some isCurrent() checks read that stack. Delayed blocks wait on a
 * Clock, and a queue scheduler then passes them on to its queue. Cancelling sets a flag that is
 * read when the block is about to start, so a block already running is not interrupted.
 */
#include <platform/reactive/scheduler.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform::reactive {

using namespace platform::dispatch;

namespace {

// Innermost scheduler last. The pointers do not own; an entry is there only while that scheduler
// runs a block on this thread.
thread_local std::vector<const Scheduler*> t_running;

struct RunningScope {
    explicit RunningScope(const Scheduler* scheduler) { t_running.push_back(scheduler); }
    // Popping in a destructor keeps the stack balanced even when the block throws.
    ~RunningScope() { t_running.pop_back(); }
};

// A block that may be cancelled until it starts; shared by the clock callback and the queue.
struct CancellableBlock {
    explicit CancellableBlock(Block b) : block(std::move(b)) {}
    std::atomic<bool> cancelled { false };
    Block block;
    void run()
    {
        if (!cancelled.load(std::memory_order_acquire))
            block();
    }
};

class ImmediateScheduler final : public Scheduler {
public:
    ImmediateScheduler() : Scheduler("immediate") {}

    void perform(Block block) override { runMarked(block); }

    Disposable performAt(TimePoint deadline, Block block) override
    {
        auto clock = Clock::current();
        // A deadline already reached runs the block before returning, so there is nothing left to
        // cancel and the Disposable is an empty one.
        if (deadline <= clock->now()) {
            perform(std::move(block));
            return Disposable();
        }
        auto item = std::make_shared<CancellableBlock>(std::move(block));
        auto self = std::static_pointer_cast<ImmediateScheduler>(shared_from_this());
        auto token = clock->scheduleAt(deadline, [self, item] { self->runMarked([&] { item->run(); }); });
        return Disposable::create([clock, token, item] {
            // The flag is set as well as the clock entry cancelled, because the callback may
            // already be on its way when cancel is called.
            item->cancelled = true;
            clock->cancel(token);
        });
    }

    bool isCurrent() const override { return std::find(t_running.begin(), t_running.end(), this) != t_running.end(); }
};

} // namespace

std::shared_ptr<Clock> Scheduler::clock() const
{
    return Clock::current();
}

void Scheduler::runMarked(const Block& block) const
{
    RunningScope scope(this);
    block();
}

Disposable Scheduler::schedule(Block block)
{
    auto item = std::make_shared<CancellableBlock>(std::move(block));
    perform([item] { item->run(); });
    // The block itself stays queued until its turn and is then skipped, so its captures may live
    // on for a while after cancelling.
    return Disposable::create([item] { item->cancelled = true; });
}

Disposable Scheduler::after(Duration delay, Block block)
{
    return performAt(now() + delay, std::move(block));
}

// Repeats until the returned Disposable is disposed or the scheduler is gone. With an interval of
// 10 started at 100, the deadlines are 110, 120, 130, however long the block takes.
Disposable Scheduler::every(Duration interval, Block block)
{
    KEVRA_ASSERT(interval > Duration::zero(), "a repeating block needs an interval");
    struct Repeat : std::enable_shared_from_this<Repeat> {
        // Weak, so a repetition does not keep its scheduler alive; arm() stops once it cannot be
        // locked.
        std::weak_ptr<Scheduler> scheduler;
        Duration interval;
        Block block;
        // Holds the one armed deadline. The caller gets a handle to this same state, so disposing
        // it cancels that deadline and also makes arm() and the block's check stop.
        SerialDisposable next;
        void arm(TimePoint deadline)
        {
            auto s = scheduler.lock();
            if (!s || next.isDisposed())
                return;
            // The next deadline is armed before the block runs, from the planned time, not the actual one.
            next.set(s->performAt(deadline, [self = shared_from_this(), deadline] {
                // The armed block owns the Repeat through self, so the repetition goes on even if
                // the caller drops the Disposable.
                self->arm(deadline + self->interval);
                // Disposal may have come after this callback started, in which case the block must
                // not run any more.
                if (!self->next.isDisposed())
                    self->block();
            }));
        }
    };
    auto repeat = std::make_shared<Repeat>();
    repeat->scheduler = weak_from_this();
    repeat->interval = interval;
    repeat->block = std::move(block);
    repeat->arm(now() + interval);
    return repeat->next;
}

std::shared_ptr<Scheduler> Scheduler::mainThread()
{
    static std::shared_ptr<Scheduler> scheduler = QueueScheduler::create("main", mainQueue());
    return scheduler;
}

std::shared_ptr<Scheduler> Scheduler::immediate()
{
    static std::shared_ptr<Scheduler> scheduler = std::make_shared<ImmediateScheduler>();
    return scheduler;
}

std::shared_ptr<Scheduler> Scheduler::serial(std::string name)
{
    // The queue gets a copy of the name, because the next line moves it away.
    auto queue = SerialQueue::create(name);
    return QueueScheduler::create(std::move(name), std::move(queue));
}

std::shared_ptr<Scheduler> Scheduler::background()
{
    static std::shared_ptr<Scheduler> scheduler = serial("reactive.background");
    return scheduler;
}

// With a queue scheduler's block running an immediate one, the stack is queue, immediate, and the
// queue scheduler is returned. With only immediate entries or none, the main thread gets
// mainThread() and other threads get null.
std::shared_ptr<Scheduler> Scheduler::current()
{
    if (!t_running.empty()) {
        // The innermost one; immediate blocks run inside whatever scheduler called them.
        for (auto it = t_running.rbegin(); it != t_running.rend(); ++it) {
            if (*it != immediate().get())
                return const_cast<Scheduler*>(*it)->shared_from_this();
        }
    }
    if (isMainThread())
        return mainThread();
    return nullptr;
}

// --- queue

std::shared_ptr<QueueScheduler> QueueScheduler::create(std::string name, std::shared_ptr<Queue> queue,
    std::shared_ptr<Clock> clock)
{
    KEVRA_ASSERT(queue, "a queue scheduler needs a queue");
    return std::shared_ptr<QueueScheduler>(new QueueScheduler(std::move(name), std::move(queue), std::move(clock)));
}

QueueScheduler::QueueScheduler(std::string name, std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock)
    : Scheduler(std::move(name))
    , m_queue(std::move(queue))
    , m_clock(std::move(clock))
{
}

std::shared_ptr<Clock> QueueScheduler::clock() const
{
    // Without a clock of its own the scheduler asks for the current one at each call, so a
    // replaced current clock applies to later calls.
    return m_clock ? m_clock : Clock::current();
}

void QueueScheduler::perform(Block block)
{
    // Holds the scheduler only as long as the block waits, so a dropped scheduler still drains.
    m_queue->async([self = std::static_pointer_cast<const QueueScheduler>(shared_from_this()), block = std::move(block)] {
        self->runMarked(block);
    });
}

Disposable QueueScheduler::performAt(TimePoint deadline, Block block)
{
    // Kept in a local and captured below so that cancelling goes to the clock that issued the
    // token, even if the current clock has changed since.
    auto clock = this->clock();
    auto item = std::make_shared<CancellableBlock>(std::move(block));
    // Unlike perform(), a waiting deadline does not keep the scheduler alive: if it is gone by
    // then, the block never runs.
    std::weak_ptr<Scheduler> weak = weak_from_this();
    auto token = clock->scheduleAt(deadline, [weak, item] {
        // The clock's callback only enqueues. The flag is read when the queue reaches the item, so
        // cancelling still works between the deadline and that moment.
        if (auto self = weak.lock())
            self->perform([item] { item->run(); });
    });
    return Disposable::create([clock, token, item] {
        item->cancelled = true;
        clock->cancel(token);
    });
}

bool QueueScheduler::isCurrent() const
{
    if (m_queue->isCurrent())
        return true;
    // Code the main queue runs without going through this scheduler still counts.
    return m_queue == std::static_pointer_cast<Queue>(mainQueue()) && isMainThread();
}

// --- test

std::shared_ptr<TestScheduler> TestScheduler::create(std::shared_ptr<VirtualClock> clock, std::string name)
{
    KEVRA_ASSERT(clock, "a test scheduler runs on a virtual clock");
    return std::shared_ptr<TestScheduler>(new TestScheduler(std::move(clock), std::move(name)));
}

TestScheduler::TestScheduler(std::shared_ptr<VirtualClock> clock, std::string name)
    : Scheduler(std::move(name))
    , m_clock(std::move(clock))
{
}

// Does not run the block inline but puts it on the virtual clock at the present time, where it
// waits for the clock to be advanced. Dropping the returned Disposable does not cancel it.
void TestScheduler::perform(Block block)
{
    performAt(m_clock->now(), std::move(block));
}

Disposable TestScheduler::performAt(TimePoint deadline, Block block)
{
    auto item = std::make_shared<CancellableBlock>(std::move(block));
    std::weak_ptr<Scheduler> weak = weak_from_this();
    auto token = m_clock->scheduleAt(deadline, [weak, item] {
        if (auto self = std::static_pointer_cast<TestScheduler>(weak.lock()))
            self->runMarked([&] { item->run(); });
    });
    return Disposable::create([clock = m_clock, token, item] {
        item->cancelled = true;
        clock->cancel(token);
    });
}

bool TestScheduler::isCurrent() const
{
    return std::find(t_running.begin(), t_running.end(), this) != t_running.end();
}

void TestScheduler::run()
{
    // Advancing by zero leaves the time as it is and gives blocks that are already due their turn.
    m_clock->advance(Duration::zero());
}

void TestScheduler::advance(Duration by)
{
    m_clock->advance(by);
}

} // namespace platform::reactive
