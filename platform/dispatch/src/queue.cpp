#include <platform/dispatch/queue.h>
#include <platform/dispatch/main_loop.h>
#include <platform/dispatch/drain.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {
thread_local std::vector<const Queue*> t_current;

struct MarkScope {
    std::vector<const Queue*> saved;
    MarkScope(const Queue* queue, const std::vector<const Queue*>& inherited)
    {
        saved = t_current;
        for (auto* q : inherited)
            if (std::find(t_current.begin(), t_current.end(), q) == t_current.end())
                t_current.push_back(q);
        if (queue)
            t_current.push_back(queue);
    }
    ~MarkScope() { t_current = std::move(saved); }
};

// Runs `block` on `queue` and waits, passing the caller's current queues along so that a
// nested sync back to one of them runs inline.
void syncVia(Queue& queue, const Block& block, const std::function<void(Block)>& submit)
{
    auto inherited = t_current;
    std::promise<void> done;
    auto future = done.get_future();
    std::exception_ptr failure;
    submit([&] {
        try {
            MarkScope marks(nullptr, inherited);
            block();
        } catch (...) {
            failure = std::current_exception();
        }
        done.set_value();
    });
    (void)queue;
    future.wait();
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace

bool Queue::isCurrent() const
{
    return std::find(t_current.begin(), t_current.end(), this) != t_current.end();
}

std::vector<const Queue*> Queue::currentQueues()
{
    return t_current;
}

void Queue::runMarked(const Block& block, const std::vector<const Queue*>& inherited) const
{
    MarkScope marks(this, inherited);
    block();
}

void Queue::after(Duration delay, Block block)
{
    auto self = shared_from_this();
    Clock::current()->scheduleAfter(delay, [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

// --- serial

struct SerialQueue::State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Block> blocks;
    bool closing = false;
    std::thread worker;
};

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

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label)
{
    auto queue = std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
    auto& made = madeQueues();
    std::lock_guard guard(made.lock);
    remember(made.serial, queue);
    return queue;
}

SerialQueue::SerialQueue(std::string label)
    : Queue(std::move(label))
    , m_state(std::make_shared<State>())
{
    m_state->worker = std::thread([state = m_state, self = static_cast<const Queue*>(this), this] {
        std::unique_lock lock(state->lock);
        for (;;) {
            state->wake.wait(lock, [&] { return state->closing || !state->blocks.empty(); });
            if (state->blocks.empty())
                return;
            auto block = std::move(state->blocks.front());
            state->blocks.pop_front();
            lock.unlock();
            runMarked(block);
            block = nullptr;
            lock.lock();
        }
        (void)self;
    });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->closing = true;
    }
    m_state->wake.notify_all();
    // Released by one of its own blocks: that block is still running on the worker.
    if (m_state->worker.get_id() == std::this_thread::get_id())
        m_state->worker.detach();
    else
        m_state->worker.join();
}

void SerialQueue::async(Block block)
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->blocks.push_back(std::move(block));
    }
    m_state->wake.notify_one();
}

void SerialQueue::sync(Block block)
{
    if (isCurrent()) {
        block();
        return;
    }
    syncVia(*this, block, [this](Block b) { async(std::move(b)); });
}

// --- concurrent

struct ConcurrentQueue::State {
    struct Item {
        Block block;
        bool barrier;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> items;
    unsigned running = 0;
    bool barrierRunning = false;
    bool closing = false;
    std::vector<std::thread> workers;
};

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label, unsigned width)
{
    if (width == 0)
        width = std::max(2u, std::thread::hardware_concurrency());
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
    std::unique_lock guard(pending->lock);
    return pending->done.wait_for(guard, within, [&] { return pending->left == 0; });
}

ConcurrentQueue::ConcurrentQueue(std::string label, unsigned width)
    : Queue(std::move(label))
    , m_state(std::make_shared<State>())
{
    for (unsigned i = 0; i < width; ++i) {
        m_state->workers.emplace_back([state = m_state, this] {
            std::unique_lock lock(state->lock);
            for (;;) {
                state->wake.wait(lock, [&] {
                    if (state->barrierRunning)
                        return false;
                    if (state->items.empty())
                        return state->closing;
                    // A barrier waits at the front until everything before it is done.
                    return !state->items.front().barrier || state->running == 0;
                });
                if (state->items.empty())
                    return;
                auto item = std::move(state->items.front());
                state->items.pop_front();
                if (item.barrier)
                    state->barrierRunning = true;
                else
                    ++state->running;
                lock.unlock();
                runMarked(item.block);
                item.block = nullptr;
                lock.lock();
                if (item.barrier)
                    state->barrierRunning = false;
                else
                    --state->running;
                state->wake.notify_all();
            }
        });
    }
}

ConcurrentQueue::~ConcurrentQueue()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->closing = true;
    }
    m_state->wake.notify_all();
    for (auto& worker : m_state->workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

void ConcurrentQueue::submit(Block block, bool barrier, bool wait)
{
    auto enqueue = [this, barrier](Block b) {
        {
            std::lock_guard guard(m_state->lock);
            m_state->items.push_back({ std::move(b), barrier });
        }
        m_state->wake.notify_all();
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
    syncVia(*this, block, enqueue);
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
};

namespace {
// Whether MainQueue::run() is running: set by the outermost run only.
std::atomic<bool> g_mainLoopRunning { false };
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
    static auto queue = ConcurrentQueue::create("global.default");
    return queue;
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

void MainQueue::async(Block block)
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->blocks.push_back(std::move(block));
    }
    m_state->wake.notify_all();
}

void MainQueue::sync(Block block)
{
    if (isCurrent() || isMainThread()) {
        runMarked(block);
        return;
    }
    syncVia(*this, block, [this](Block b) { async(std::move(b)); });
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

std::size_t MainQueue::drain()
{
    KEVRA_ASSERT(isMainThread(), "the main queue is pumped on the main thread only");
    std::size_t count = 0;
    while (runOne())
        ++count;
    return count;
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, Duration timeout)
{
    KEVRA_ASSERT(isMainThread(), "the main queue is pumped on the main thread only");
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (runOne())
            continue;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return predicate();
        std::unique_lock lock(m_state->lock);
        m_state->wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)),
            [&] { return !m_state->blocks.empty(); });
    }
}

void MainQueue::run()
{
    KEVRA_ASSERT(isMainThread(), "the main queue runs on the main thread only");
    std::unique_lock lock(m_state->lock);
    m_state->quitRequested = false;
    const bool outer = !g_mainLoopRunning.exchange(true);
    while (!m_state->quitRequested) {
        if (!runOne(&lock))
            m_state->wake.wait(lock, [&] { return m_state->quitRequested || !m_state->blocks.empty(); });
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
    {
        std::lock_guard guard(m_state->lock);
        m_state->quitRequested = true;
    }
    m_state->wake.notify_all();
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
