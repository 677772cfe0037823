#include <platform/dispatch/queue.h>
#include <platform/dispatch/main_loop.h>
#include <platform/dispatch/drain.h>
#include <platform/dispatch/pool.h>

#include <platform/base/assert.h>

#include "pool_internal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <utility>
#include <vector>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {
// The queues the calling code runs on, by mark: the one running it and those of the threads
// that wait for it in a `sync`. `t_label` is the label of the queue actually running it.
thread_local std::vector<Queue::Mark> t_current;
thread_local const std::string* t_label = nullptr;

struct MarkScope {
    std::size_t saved;
    const std::string* savedLabel;
    MarkScope(Queue::Mark queue, const std::string* label, const std::vector<Queue::Mark>& inherited = {})
        : saved(t_current.size())
        , savedLabel(t_label)
    {
        for (auto q : inherited)
            if (std::find(t_current.begin(), t_current.end(), q) == t_current.end())
                t_current.push_back(q);
        if (queue) {
            t_current.push_back(queue);
            t_label = label;
        }
    }
    ~MarkScope()
    {
        t_current.resize(saved);
        t_label = savedLabel;
    }
    MarkScope(const MarkScope&) = delete;
    MarkScope& operator=(const MarkScope&) = delete;
};

// Runs `block` on a queue through `submit` and waits, passing the caller's current queues
// along so that a nested sync back to one of them runs inline.
void syncVia(const Block& block, const std::function<void(Block)>& submit)
{
    auto inherited = t_current;
    std::mutex lock;
    std::condition_variable doneCondition;
    bool done = false;
    std::exception_ptr failure;
    submit([&] {
        try {
            MarkScope marks(Queue::kNoMark, nullptr, inherited);
            block();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        done = true;
        doneCondition.notify_all();
    });
    {
        BlockingScope waiting;
        std::unique_lock guard(lock);
        doneCondition.wait(guard, [&] { return done; });
    }
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace

Queue::Mark Queue::newMark()
{
    // Never reused, unlike an address: a queue made where a released one lived during that
    // one's turn is not current.
    static std::atomic<Mark> last { kNoMark };
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool Queue::isCurrent() const
{
    return std::find(t_current.begin(), t_current.end(), m_mark) != t_current.end();
}

std::vector<Queue::Mark> Queue::currentMarks()
{
    return t_current;
}

void Queue::runMarked(const Block& block, const std::vector<Mark>& inherited) const
{
    MarkScope marks(m_mark, &m_label, inherited);
    block();
}

void Queue::after(Duration delay, Block block)
{
    auto self = shared_from_this();
    Clock::current()->scheduleAfter(delay, [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

std::string currentQueueLabel()
{
    if (t_label)
        return *t_label;
    if (isMainThread())
        return mainQueue()->label();
    return {};
}

namespace {

// Every serial and concurrent queue made, held weakly, for the drain at the process's end.
struct MadeQueues {
    std::mutex lock;
    std::vector<std::weak_ptr<SerialQueue>> serial;
    std::vector<std::weak_ptr<ConcurrentQueue>> concurrent;
};
MadeQueues& madeQueues()
{
    static MadeQueues* queues = new MadeQueues; // outlives static destruction: queues end late
    return *queues;
}
template <typename Q>
void remember(std::vector<std::weak_ptr<Q>>& list, const std::shared_ptr<Q>& queue)
{
    // Dropped entries are swept as the list grows, so it stays as long as the live queues.
    if (list.size() >= 64 && list.size() % 64 == 0)
        list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<Q>& q) { return q.expired(); }), list.end());
    list.push_back(queue);
}

} // namespace

// --- serial

// A serial queue is a sequence on the pool: posted once while it has blocks, it runs them in
// order on whichever worker takes it, and posts itself again after a turn of a few blocks so
// that queues with long backlogs take turns with the others.
struct SerialQueue::State final : detail::Job, std::enable_shared_from_this<SerialQueue::State> {
    static constexpr int kBlocksPerTurn = 32;

    State(Queue::Mark owner, std::string label) : owner(owner), label(std::move(label)) {}

    const Queue::Mark owner;
    const std::string label; // the running block's label, alive as long as any block is
    std::mutex lock;
    std::condition_variable finished;
    std::deque<Block> blocks;
    bool posted = false; // on the pool or running

    void runTurn(Block&, bool) override
    {
        for (int turn = 0; turn < kBlocksPerTurn; ++turn) {
            Block block;
            {
                std::lock_guard guard(lock);
                if (blocks.empty()) {
                    posted = false;
                    finished.notify_all();
                    return;
                }
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            MarkScope marks(owner, &label);
            block();
            // Destroyed while the queue is still current: what it captured may hold the last
            // reference to the queue, whose destructor must then not wait for this very turn.
            block = nullptr;
        }
        {
            std::lock_guard guard(lock);
            if (blocks.empty()) {
                posted = false;
                finished.notify_all();
                return;
            }
        }
        detail::post(shared_from_this());
    }
};

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label)
{
    auto queue = std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
    auto& made = madeQueues();
    std::lock_guard guard(made.lock);
    remember(made.serial, queue);
    return queue;
}

SerialQueue::SerialQueue(std::string label)
    : Queue(label)
    , m_state(std::make_shared<State>(mark(), std::move(label)))
{
}

SerialQueue::~SerialQueue()
{
    // Its blocks run to the end first, as they did on a thread of its own; released by one of
    // its own blocks, it cannot wait for that block, and the rest follow on the pool.
    if (isCurrent())
        return;
    BlockingScope waiting;
    std::unique_lock guard(m_state->lock);
    m_state->finished.wait(guard, [&] { return !m_state->posted; });
}

void SerialQueue::async(Block block)
{
    bool post = false;
    {
        std::lock_guard guard(m_state->lock);
        m_state->blocks.push_back(std::move(block));
        post = !std::exchange(m_state->posted, true);
    }
    if (post)
        detail::post(m_state);
}

void SerialQueue::sync(Block block)
{
    if (isCurrent()) {
        block();
        return;
    }
    syncVia(block, [this](Block b) { async(std::move(b)); });
}

// --- concurrent

// A concurrent queue is a window of `width` tasks onto the pool: it posts one task per block
// while fewer than `width` of its blocks are out, and a barrier once none is.
struct ConcurrentQueue::State final : detail::Job, std::enable_shared_from_this<ConcurrentQueue::State> {
    struct Item {
        Block block;
        bool barrier;
    };

    State(Queue::Mark owner, std::string label, unsigned width) : owner(owner), label(std::move(label)), width(width) {}

    const Queue::Mark owner;
    const std::string label;
    const unsigned width;
    std::mutex lock;
    std::condition_variable finished;
    std::deque<Item> items;
    unsigned out = 0; // plain blocks posted or running
    bool barrierOut = false;

    // Takes what may start now off the queue; the caller posts it after letting go of the lock.
    void takeStartable(std::vector<Item>& start)
    {
        while (!items.empty() && !barrierOut) {
            if (items.front().barrier) {
                // A barrier waits at the front until everything before it is done.
                if (out == 0) {
                    barrierOut = true;
                    start.push_back(std::move(items.front()));
                    items.pop_front();
                }
                return;
            }
            if (out >= width)
                return;
            ++out;
            start.push_back(std::move(items.front()));
            items.pop_front();
        }
    }

    bool idle() const { return items.empty() && out == 0 && !barrierOut; }

    void postAll(std::vector<Item>& start)
    {
        for (auto& item : start)
            detail::post(shared_from_this(), std::move(item.block), item.barrier);
    }

    void runTurn(Block& block, bool barrier) override
    {
        {
            MarkScope marks(owner, &label);
            block();
            // Inside the marks, as in a serial queue: a capture may release the queue itself.
            block = nullptr;
        }
        std::vector<Item> start;
        {
            std::lock_guard guard(lock);
            if (barrier)
                barrierOut = false;
            else
                --out;
            takeStartable(start);
            if (idle())
                finished.notify_all();
        }
        postAll(start);
    }
};

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label, unsigned width)
{
    if (width == 0)
        width = poolWidth();
    auto queue = std::shared_ptr<ConcurrentQueue>(new ConcurrentQueue(std::move(label), width));
    auto& made = madeQueues();
    std::lock_guard guard(made.lock);
    remember(made.concurrent, queue);
    return queue;
}

bool drainBackgroundQueues(std::chrono::milliseconds within)
{
    std::vector<std::shared_ptr<SerialQueue>> serial;
    std::vector<std::shared_ptr<ConcurrentQueue>> concurrent;
    {
        auto& made = madeQueues();
        std::lock_guard guard(made.lock);
        for (const auto& weak : made.serial)
            if (auto queue = weak.lock())
                serial.push_back(std::move(queue));
        for (const auto& weak : made.concurrent)
            if (auto queue = weak.lock())
                concurrent.push_back(std::move(queue));
    }
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        std::size_t left = 0;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = serial.size() + concurrent.size();
    auto mark = [pending] {
        std::lock_guard guard(pending->lock);
        if (--pending->left == 0)
            pending->done.notify_all();
    };
    for (const auto& queue : serial)
        queue->async(mark);
    for (const auto& queue : concurrent)
        queue->asyncBarrier(mark);
    // Let go of the queues here, not on a worker after the time is up.
    serial.clear();
    concurrent.clear();
    BlockingScope waiting;
    std::unique_lock guard(pending->lock);
    return pending->done.wait_for(guard, within, [&] { return pending->left == 0; });
}

ConcurrentQueue::ConcurrentQueue(std::string label, unsigned width)
    : Queue(label)
    , m_state(std::make_shared<State>(mark(), std::move(label), width))
{
}

ConcurrentQueue::~ConcurrentQueue()
{
    if (isCurrent())
        return;
    BlockingScope waiting;
    std::unique_lock guard(m_state->lock);
    m_state->finished.wait(guard, [&] { return m_state->idle(); });
}

void ConcurrentQueue::submit(Block block, bool barrier, bool wait)
{
    auto enqueue = [this, barrier](Block b) {
        std::vector<State::Item> start;
        {
            std::lock_guard guard(m_state->lock);
            m_state->items.push_back({ std::move(b), barrier });
            m_state->takeStartable(start);
        }
        m_state->postAll(start);
    };
    if (!wait) {
        enqueue(std::move(block));
        return;
    }
    if (isCurrent() && !barrier) {
        block();
        return;
    }
    KEVRA_ASSERT(!isCurrent(), "a synchronous barrier on the queue the caller is running on would never start");
    syncVia(block, enqueue);
}

void ConcurrentQueue::async(Block block) { submit(std::move(block), false, false); }
void ConcurrentQueue::sync(Block block) { submit(std::move(block), false, true); }
void ConcurrentQueue::asyncBarrier(Block block) { submit(std::move(block), true, false); }
void ConcurrentQueue::syncBarrier(Block block) { submit(std::move(block), true, true); }

// --- main

struct MainQueue::State {
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Block> blocks;
    std::thread::id mainThread;
    bool quitRequested = false;
    std::shared_ptr<MainLoopSource> source;
    // Set while the main thread sleeps in the source: the next post or quit wakes it.
    bool sleepingInSource = false;
    // When the source last had its turn; main thread only.
    std::chrono::steady_clock::time_point lastDispatch {};
};

namespace {
// Whether MainQueue::run() is running: set by the outermost run only.
std::atomic<bool> g_mainLoopRunning { false };

// Under a steady stream of blocks the window system's input still gets a turn this often.
constexpr auto kLongestWithoutInput = std::chrono::milliseconds(4);
// How often runUntil looks at its predicate while nothing runs.
constexpr auto kPredicateRecheck = std::chrono::milliseconds(5);
} // namespace

MainQueue::MainQueue()
    : Queue("com.apple.main-thread")
    , m_state(std::make_unique<State>())
{
}

MainQueue::~MainQueue() = default;

std::shared_ptr<MainQueue> mainQueue()
{
    // Never destroyed: worker threads may still post to the main queue while the process's
    // statics are torn down at exit.
    static const auto* queue = new std::shared_ptr<MainQueue>(new MainQueue());
    return *queue;
}

bool isMainThread()
{
    return mainQueue()->isMainThread();
}

std::shared_ptr<ConcurrentQueue> globalQueue()
{
    // Never destroyed, like the pool under it: blocks may still be given to it during exit.
    static const auto* queue = new std::shared_ptr<ConcurrentQueue>(ConcurrentQueue::create("global.default"));
    return *queue;
}

void concurrentlyForRanges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body)
{
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t ranges = (count + grain - 1) / grain;
    if (ranges <= 1) {
        if (count > 0)
            body(0, count);
        return;
    }
    // Shared with the helpers, which may start after the pass has ended: a helper touches
    // `body` only once it has taken a range, and every range taken is waited for.
    struct Pass {
        std::atomic<std::size_t> next { 0 };
        std::size_t ranges = 0, count = 0, grain = 0;
        const std::function<void(std::size_t, std::size_t)>* body = nullptr;
        std::mutex lock;
        std::condition_variable ended;
        std::size_t done = 0;
        // Takes ranges until none is left.
        void work()
        {
            std::size_t ran = 0;
            for (std::size_t range; (range = next.fetch_add(1)) < ranges; ++ran) {
                const std::size_t begin = range * grain;
                (*body)(begin, std::min(count, begin + grain));
            }
            if (ran == 0)
                return;
            std::lock_guard hold(lock);
            done += ran;
            if (done == ranges)
                ended.notify_all();
        }
    };
    auto pass = std::make_shared<Pass>();
    pass->ranges = ranges;
    pass->count = count;
    pass->grain = grain;
    pass->body = &body;
    const std::size_t helpers = std::min<std::size_t>(ranges, poolWidth()) - 1;
    for (std::size_t i = 0; i < helpers; ++i)
        globalQueue()->async([pass] { pass->work(); });
    pass->work();
    std::unique_lock hold(pass->lock);
    if (pass->done < ranges) {
        BlockingScope waiting;
        pass->ended.wait(hold, [&] { return pass->done == ranges; });
    }
}

void MainQueue::bindToCurrentThread()
{
    std::lock_guard guard(m_state->lock);
    m_state->mainThread = std::this_thread::get_id();
}

bool MainQueue::isMainThread() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->mainThread == std::this_thread::get_id();
}

void MainQueue::setSource(std::shared_ptr<MainLoopSource> source)
{
    std::lock_guard guard(m_state->lock);
    m_state->source = std::move(source);
}

std::shared_ptr<MainLoopSource> MainQueue::source() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->source;
}

void MainQueue::async(Block block)
{
    std::shared_ptr<MainLoopSource> sleeper;
    {
        std::lock_guard guard(m_state->lock);
        m_state->blocks.push_back(std::move(block));
        // One wake-up for a burst of posts: the loop clears the flag when it wakes anyway.
        if (std::exchange(m_state->sleepingInSource, false))
            sleeper = m_state->source;
    }
    m_state->wake.notify_all();
    if (sleeper)
        sleeper->wake();
}

void MainQueue::sync(Block block)
{
    if (isCurrent() || isMainThread()) {
        runMarked(block);
        return;
    }
    syncVia(block, [this](Block b) { async(std::move(b)); });
}

bool MainQueue::runOne(std::unique_lock<std::mutex>* held)
{
    Block block;
    {
        std::unique_lock<std::mutex> own;
        if (!held)
            own = std::unique_lock(m_state->lock);
        if (m_state->blocks.empty())
            return false;
        block = std::move(m_state->blocks.front());
        m_state->blocks.pop_front();
        if (held)
            held->unlock();
    }
    runMarked(block);
    block = nullptr;
    if (held)
        held->lock();
    return true;
}

// The source's turn, after the blocks of a turn: always when no block is left (before the loop
// sleeps), else once the input has waited long enough. Lock held on entry and on return.
void MainQueue::dispatchSource(std::unique_lock<std::mutex>& lock, bool idle)
{
    auto source = m_state->source;
    if (!source)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!idle && !m_state->blocks.empty() && now - m_state->lastDispatch < kLongestWithoutInput)
        return;
    m_state->lastDispatch = now;
    lock.unlock();
    source->dispatch();
    source.reset();
    lock.lock();
}

// Sleeps until a block is posted (or quit() is called, when `untilQuit`), input arrives for the
// source, or `deadline` passes. Returns at once when there is a block already. Lock held on
// entry and on return.
void MainQueue::sleep(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::steady_clock::time_point> deadline, bool untilQuit)
{
    auto ready = [&] { return !m_state->blocks.empty() || (untilQuit && m_state->quitRequested); };
    if (ready())
        return;
    if (auto source = m_state->source) {
        m_state->sleepingInSource = true;
        lock.unlock();
        source->wait(deadline);
        source.reset();
        lock.lock();
        m_state->sleepingInSource = false;
        return;
    }
    if (deadline)
        m_state->wake.wait_until(lock, *deadline, ready);
    else
        m_state->wake.wait(lock, ready);
}

std::size_t MainQueue::drain()
{
    KEVRA_ASSERT(isMainThread(), "the main queue is pumped on the main thread only");
    std::size_t count = 0;
    for (;;) {
        while (runOne())
            ++count;
        std::unique_lock lock(m_state->lock);
        if (!m_state->source)
            break;
        dispatchSource(lock, true);
        if (m_state->blocks.empty())
            break;
    }
    return count;
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, Duration timeout)
{
    return loopUntil(predicate, timeout, true);
}

bool MainQueue::runNestedUntil(const std::function<bool()>& predicate, Duration timeout)
{
    return loopUntil(predicate, timeout, false);
}

bool MainQueue::loopUntil(const std::function<bool()>& predicate, Duration timeout, bool recheck)
{
    KEVRA_ASSERT(isMainThread(), "the main queue is pumped on the main thread only");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        // One turn: the blocks posted before it, each followed by a look at the predicate, then
        // the input that has arrived.
        for (std::size_t turn = pendingCount(); turn > 0 && runOne(); --turn)
            if (predicate())
                return true;
        {
            std::unique_lock lock(m_state->lock);
            const bool hadSource = m_state->source != nullptr;
            dispatchSource(lock, false);
            lock.unlock();
            if (hadSource && predicate())
                return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return predicate();
        std::unique_lock lock(m_state->lock);
        sleep(lock, recheck ? std::min(deadline, now + kPredicateRecheck) : deadline, false);
    }
}

void MainQueue::run()
{
    KEVRA_ASSERT(isMainThread(), "the main queue runs on the main thread only");
    std::unique_lock lock(m_state->lock);
    m_state->quitRequested = false;
    const bool outer = !g_mainLoopRunning.exchange(true);
    while (!m_state->quitRequested) {
        for (std::size_t turn = m_state->blocks.size(); turn > 0 && !m_state->quitRequested && runOne(&lock); --turn) {
        }
        if (m_state->quitRequested)
            break;
        dispatchSource(lock, false);
        if (m_state->quitRequested)
            break;
        sleep(lock, std::nullopt, true);
    }
    if (outer)
        g_mainLoopRunning = false;
}

bool mainLoopQuitPending()
{
    return g_mainLoopRunning && mainQueue()->quitRequested();
}

void MainQueue::quit()
{
    std::shared_ptr<MainLoopSource> sleeper;
    {
        std::lock_guard guard(m_state->lock);
        m_state->quitRequested = true;
        if (std::exchange(m_state->sleepingInSource, false))
            sleeper = m_state->source;
    }
    m_state->wake.notify_all();
    if (sleeper)
        sleeper->wake();
}

bool MainQueue::quitRequested() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->quitRequested;
}

std::size_t MainQueue::pendingCount() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->blocks.size();
}

} // namespace platform::dispatch
