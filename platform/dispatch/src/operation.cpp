/*
 * Runs units of work through a one-way life (started, executing, finished, perhaps cancelled on
 * the way) and lets queues of them start the most urgent first, a limited number at once. An
 * operation tells its observers the key of what changed, and a queue is one such observer:
 * finishing, cancelling, readiness and priority all reach it that way. The queue moves an
 * operation from its pending list to the running or the finishing one and posts its start to
 * workers shared by all queues; the finish comes back as a notification that frees the place and
 * starts the next. Observers and blocks are called with no lock of this code held, because they
 * may call straight back in.
 */
#include <platform/dispatch/operation.h>
#include <platform/dispatch/pool.h>

#include <algorithm>
#include <thread>

namespace platform::dispatch {

Operation::Operation() = default;
Operation::~Operation() = default;

bool Operation::isCancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

bool Operation::isExecuting() const
{
    std::lock_guard guard(m_lock);
    return m_executing;
}

bool Operation::isFinished() const
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

bool Operation::isReady() const
{
    // Pairs with the release store in setReady: whoever sees true also sees what was written
    // before it. Being atomic, it lets a queue look at it under its own lock without taking the
    // operation's.
    return m_ready.load(std::memory_order_acquire);
}

void Operation::setReady(bool ready)
{
    {
        // Comparing and storing under one lock means two callers setting the same value cause one
        // notification.
        std::lock_guard guard(m_lock);
        if (m_ready.load(std::memory_order_relaxed) == ready)
            return;
        m_ready.store(ready, std::memory_order_release);
    }
    notify("isReady");
}

QueuePriority Operation::queuePriority() const
{
    return m_priority.load(std::memory_order_relaxed);
}

void Operation::setQueuePriority(QueuePriority priority)
{
    // The exchange yields the old value, so setting the same priority again does not make a queue
    // recount.
    if (m_priority.exchange(priority, std::memory_order_relaxed) != priority)
        notify("queuePriority");
}

std::string Operation::name() const
{
    std::lock_guard guard(m_lock);
    return m_name;
}

void Operation::setName(std::string name)
{
    std::lock_guard guard(m_lock);
    m_name = std::move(name);
}

void Operation::setCompletionBlock(Block block)
{
    std::lock_guard guard(m_lock);
    m_completion = std::move(block);
}

Block Operation::completionBlock() const
{
    std::lock_guard guard(m_lock);
    return m_completion;
}

Operation::ObserverToken Operation::addObserver(Observer observer)
{
    std::lock_guard guard(m_lock);
    auto token = m_nextToken++;
    // Held by shared pointer so that notify can copy the list cheaply and call an observer even if
    // it is removed meanwhile.
    m_observers.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void Operation::removeObserver(ObserverToken token)
{
    std::lock_guard guard(m_lock);
    std::erase_if(m_observers, [token](auto& o) { return o.first == token; });
}

// Calls a snapshot of the observers, which may therefore add or remove observers themselves. One
// removed while a round is under way can still be called in that round.
void Operation::notify(const std::string& key)
{
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard guard(m_lock);
        for (auto& o : m_observers)
            observers.push_back(o.second);
    }
    for (auto& o : observers)
        (*o)(key);
}

void Operation::start()
{
    {
        std::lock_guard guard(m_lock);
        // The first call wins: a queue's start and one made by hand cannot both run main.
        if (m_started || m_finished)
            return;
        m_started = true;
    }
    // Cancelled before it began: main is skipped, yet the operation still finishes, so waiters,
    // the completion block and the queue hear of it.
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    main();
    // An asynchronous operation stays executing after main returns and keeps its place in the
    // queue until it finishes itself.
    if (!isAsynchronous())
        finish();
}

// Sets a flag and tells the observers; a main already running is not interrupted and has to look
// at isCancelled itself.
void Operation::cancel()
{
    {
        std::lock_guard guard(m_lock);
        if (m_cancelled || m_finished)
            return;
        m_cancelled = true;
    }
    notify("isCancelled");
}

void Operation::setExecuting(bool executing)
{
    {
        std::lock_guard guard(m_lock);
        if (m_executing == executing)
            return;
        m_executing = executing;
    }
    notify("isExecuting");
}

// Observers of the finish come first, so a queue has dropped the operation before its completion
// block runs. The waiters are woken before that block too: waitUntilFinished may return while it
// has yet to run.
void Operation::setFinished(bool finished)
{
    Block completion;
    {
        std::lock_guard guard(m_lock);
        if (m_finished == finished)
            return;
        m_finished = finished;
        // Moved out under the lock, so the block runs once at most.
        if (finished)
            completion = std::move(m_completion);
    }
    notify("isFinished");
    if (finished) {
        m_finishedCondition.notify_all();
        if (completion)
            completion();
    }
}

void Operation::finish()
{
    // Executing ends first, so an observer of the finish does not find the operation still
    // executing.
    setExecuting(false);
    setFinished(true);
}

void Operation::waitUntilFinished()
{
    // Lets the pool put another worker in this one's place; otherwise waiting workers could fill
    // the pool and leave none for the operation they wait for.
    BlockingScope waiting;
    std::unique_lock lock(m_lock);
    m_finishedCondition.wait(lock, [&] { return m_finished; });
}

std::shared_ptr<BlockOperation> BlockOperation::create(Block block)
{
    return std::make_shared<BlockOperation>(std::move(block));
}

// --- queue

namespace {
std::shared_ptr<ConcurrentQueue> operationWorkers()
{
    // A window onto the pool, never destroyed: operations may still start during exit.
    static const auto* workers = new std::shared_ptr<ConcurrentQueue>(ConcurrentQueue::create("operation.workers", 64));
    return *workers;
}
} // namespace

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name)
{
    return std::shared_ptr<OperationQueue>(new OperationQueue(std::move(name)));
}

OperationQueue::OperationQueue(std::string name) : m_name(std::move(name)) {}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    // Weak, so that a waiting operation does not keep its queue alive. The raw pointer serves to
    // find the operation in the lists; a shared one would make the operation own itself through
    // its observer.
    std::weak_ptr<OperationQueue> weak = weak_from_this();
    const Operation* raw = operation.get();
    operation->addObserver([weak, raw](const std::string& key) {
        auto self = weak.lock();
        if (!self)
            return;
        if (key == "isFinished")
            self->operationFinished(raw);
        else if (key == "isCancelled")
            self->operationCancelled(raw);
        else if (key == "isReady")
            self->startReady();
        else if (key == "queuePriority")
            self->priorityChanged();
    });
    {
        std::lock_guard guard(m_lock);
        m_pending.push_back(operation);
        countPending(*operation, true);
        m_added.push_back(operation);
    }
    operationsChanged();
    // A cancel made before the operation joined the pending list found nothing there to remove, so
    // it is looked at again here. If both see it, the second finds it gone and does nothing.
    if (operation->isCancelled())
        operationCancelled(raw);
    startReady();
}

void OperationQueue::addOperationWithBlock(Block block)
{
    addOperation(BlockOperation::create(std::move(block)));
}

// A negative count stands for the pool's width, and zero starts nothing. Lowering it stops no
// running operation; new ones wait until enough have ended.
void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard guard(m_lock);
        m_maxConcurrent = count;
    }
    startReady();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard guard(m_lock);
    return m_maxConcurrent;
}

// Holds back new starts only: running operations go on, and cancelled ones still finish.
void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard guard(m_lock);
        m_suspended = suspended;
    }
    startReady();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard guard(m_lock);
    return m_suspended;
}

void OperationQueue::cancelAllOperations()
{
    // Walks a copy: each cancel comes back into operationCancelled, which takes the queue's lock
    // and changes its lists.
    for (auto& operation : operations())
        operation->cancel();
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard guard(m_lock);
    return m_pending.size() + m_running.size() + m_finishing.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard guard(m_lock);
    return m_added;
}

Operation::ObserverToken OperationQueue::addOperationsObserver(OperationsObserver observer)
{
    std::lock_guard guard(m_lock);
    auto token = m_nextObserverToken++;
    m_operationsObservers.emplace_back(token, std::make_shared<OperationsObserver>(std::move(observer)));
    return token;
}

void OperationQueue::removeOperationsObserver(Operation::ObserverToken token)
{
    std::lock_guard guard(m_lock);
    std::erase_if(m_operationsObservers, [token](auto& o) { return o.first == token; });
}

void OperationQueue::operationsChanged()
{
    std::vector<std::shared_ptr<OperationsObserver>> observers;
    {
        std::lock_guard guard(m_lock);
        for (auto& o : m_operationsObservers)
            observers.push_back(o.second);
    }
    for (auto& o : observers)
        (*o)();
}

// Waits for cancelled operations too, until they have finished. On a suspended queue with
// operations pending it blocks until they are resumed or cancelled. The last operation's
// completion block may still be to come when it returns.
void OperationQueue::waitUntilAllOperationsAreFinished()
{
    BlockingScope waiting;
    std::unique_lock lock(m_lock);
    m_empty.wait(lock, [&] { return m_pending.empty() && m_running.empty() && m_finishing.empty(); });
}

namespace {
// A priority's place in the counts, and the priority a place stands for.
std::size_t placeOf(QueuePriority priority)
{
    // For example -8 gives place 0, 0 gives 2 and 8 gives 4; 20 would give 7 and is clamped to 4.
    return static_cast<std::size_t>(std::clamp((static_cast<int>(priority) + 8) / 4, 0, 4));
}
int priorityAt(std::size_t place) { return static_cast<int>(place) * 4 - 8; }
} // namespace

// Called with the queue's lock held. It goes by the priority the operation has now, which may
// differ from the one it was counted under.
void OperationQueue::countPending(const Operation& operation, bool joins)
{
    auto& count = m_pendingByPriority[placeOf(operation.queuePriority())];
    if (joins)
        ++count;
    else if (count > 0)
        --count;
    else
        m_pendingCountsStale = true; // its priority changed since it was counted
}

void OperationQueue::priorityChanged()
{
    {
        std::lock_guard guard(m_lock);
        // The old priority is not known here, so no single count can be corrected; the next
        // startReady counts afresh, once for however many changes came before.
        m_pendingCountsStale = true;
    }
    // A raised one may come first now.
    startReady();
}

void OperationQueue::startReady()
{
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard guard(m_lock);
        if (m_suspended)
            return;
        int width = m_maxConcurrent < 0 ? static_cast<int>(poolWidth()) : m_maxConcurrent;
        while (static_cast<int>(m_running.size()) < width && !m_pending.empty()) {
            if (m_pendingCountsStale) {
                m_pendingByPriority = {};
                m_pendingCountsStale = false;
                for (auto& op : m_pending)
                    countPending(*op, true);
            }
            // The highest place with anything waiting, ready or not. With counts 0, 0, 5, 0, 1 it
            // is 4, so the walk below may stop at the first ready operation of priority 8; if that
            // one is not ready, the walk goes through the whole list and takes the best of the
            // rest.
            std::size_t top = m_pendingByPriority.size() - 1;
            while (top > 0 && m_pendingByPriority[top] == 0)
                --top;
            // Highest priority first; the first added among equals.
            auto best = m_pending.end();
            // Not compared until a first candidate is found, so priorities below zero can be
            // chosen as well.
            int bestPriority = 0;
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (!(*it)->isReady())
                    continue;
                const int priority = static_cast<int>((*it)->queuePriority());
                if (best == m_pending.end() || priority > bestPriority) {
                    best = it;
                    bestPriority = priority;
                    // None waiting ranks above it, and it came before the others of its rank.
                    if (priority >= priorityAt(top))
                        break;
                }
            }
            // Places are free but nothing is ready; a later isReady notification brings control
            // back here.
            if (best == m_pending.end())
                break;
            // A copy, since the erase below ends the list's own reference.
            auto op = *best;
            countPending(*op, false);
            m_pending.erase(best);
            // Takes its place now rather than when a worker starts it, so the loop and concurrent
            // calls see the place as used.
            m_running.push_back(op);
            toStart.push_back(op);
        }
    }
    for (auto& op : toStart)
        operationWorkers()->async([op] { op->start(); });
}

void OperationQueue::operationCancelled(const Operation* operation)
{
    std::shared_ptr<Operation> waiting;
    {
        std::lock_guard guard(m_lock);
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [operation](auto& op) { return op.get() == operation; });
        if (it == m_pending.end())
            return; // already started: it ends its own way
        waiting = *it;
        countPending(*waiting, false);
        m_pending.erase(it);
        // Kept apart from the running ones so that it takes no place, yet is still counted and
        // waited for.
        m_finishing.push_back(waiting);
    }
    // Needs no slot and ignores suspension: started cancelled, it only finishes.
    operationWorkers()->async([waiting] { waiting->start(); });
}

void OperationQueue::operationFinished(const Operation* operation)
{
    bool left = false;
    {
        std::lock_guard guard(m_lock);
        // An operation ends from where it ran, or from the cancelled ones; only one started by
        // hand can end while it still waits. Thousands may wait: the lists are walked no
        // further than needed, the added ones from the oldest, which end first.
        auto same = [operation](auto& op) { return op.get() == operation; };
        if (std::erase_if(m_running, same) == 0 && std::erase_if(m_finishing, same) == 0 && std::erase_if(m_pending, same) > 0)
            m_pendingCountsStale = true;
        if (auto it = std::find_if(m_added.begin(), m_added.end(), same); it != m_added.end()) {
            m_added.erase(it);
            // Observers are told of a change only if the operation was still listed.
            left = true;
        }
        if (m_pending.empty() && m_running.empty() && m_finishing.empty())
            m_empty.notify_all();
    }
    if (left)
        operationsChanged();
    startReady();
}

} // namespace platform::dispatch
