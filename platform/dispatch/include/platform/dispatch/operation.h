#pragma once

#include <platform/dispatch/queue.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::dispatch {

enum class QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

// A unit of work with observable state. Synchronous operations finish when `main` returns;
// asynchronous ones (isAsynchronous() true) stay executing until they call `finish()`.
// An operation cancelled before it starts never runs `main`. State changes are reported to
// observers with the key that changed: "isCancelled", "isExecuting", "isFinished", "isReady",
// and "queuePriority" when the priority changes.
// A queue starts only ready operations; an operation is ready unless its subclass says not.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    using Observer = std::function<void(const std::string& key)>;
    using ObserverToken = std::uint64_t;

    Operation();
    virtual ~Operation();

    virtual void start();
    virtual void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isReady() const;
    virtual bool isAsynchronous() const { return false; }

    QueuePriority queuePriority() const;
    void setQueuePriority(QueuePriority priority);
    std::string name() const;
    void setName(std::string name);
    void setCompletionBlock(Block block);
    // The block that will run once the operation has finished; none after it ran.
    Block completionBlock() const;

    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);
    void waitUntilFinished();

protected:
    virtual void main() {}
    void setExecuting(bool executing);
    void setFinished(bool finished);
    // Holds the operation back from its queue while false.
    void setReady(bool ready);
    // Ends an asynchronous operation: not executing, then finished.
    void finish();

private:
    void notify(const std::string& key);
    mutable std::mutex m_lock;
    std::condition_variable m_finishedCondition;
    bool m_cancelled = false;
    bool m_executing = false;
    bool m_finished = false;
    bool m_started = false;
    // Read without the lock: a queue reads both of every waiting operation each time a slot
    // frees, and with thousands waiting that read held the queue's lock against every add.
    std::atomic<bool> m_ready = true;
    std::atomic<QueuePriority> m_priority = QueuePriority::Normal;
    std::string m_name;
    Block m_completion;
    std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> m_observers;
    ObserverToken m_nextToken = 1;
};

class BlockOperation final : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(Block block);
    explicit BlockOperation(Block block) : m_block(std::move(block)) {}

protected:
    void main() override
    {
        if (m_block)
            m_block();
    }

private:
    Block m_block;
};

// Starts its ready operations on background threads, at most `maxConcurrentOperationCount`
// at once (−1: as many as cores), highest priority first (read when a slot frees, so raising
// a waiting one counts) and in order within a priority. A waiting operation that is
// cancelled finishes at once (its completion runs, `main` does not), whether or not a slot
// is free or the queue suspended. `operations()` lists them in the order they were added;
// operations observers hear of every change of that list (and so of the count), after it.
class OperationQueue final : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(std::string name);
    ~OperationQueue();

    void addOperation(std::shared_ptr<Operation> operation);
    void addOperationWithBlock(Block block);
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void cancelAllOperations();
    std::size_t operationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;
    void waitUntilAllOperationsAreFinished();

    // Told, on the thread that changed it, after each operation joins or leaves the list.
    using OperationsObserver = std::function<void()>;
    Operation::ObserverToken addOperationsObserver(OperationsObserver observer);
    void removeOperationsObserver(Operation::ObserverToken token);
    const std::string& name() const { return m_name; }

private:
    explicit OperationQueue(std::string name);
    void startReady();
    void operationCancelled(const Operation* operation);
    void operationFinished(const Operation* operation);
    void priorityChanged();
    void operationsChanged();
    struct Entry;
    std::string m_name;
    mutable std::mutex m_lock;
    std::condition_variable m_empty;
    std::vector<std::shared_ptr<Operation>> m_pending;
    std::vector<std::shared_ptr<Operation>> m_running;
    std::vector<std::shared_ptr<Operation>> m_finishing; // cancelled before they started
    std::vector<std::shared_ptr<Operation>> m_added; // every one above, in the order added
    // How many wait at each priority (VeryLow … VeryHigh), so that the search for the next one
    // to start ends at the first ready one of the highest priority waiting: thousands may wait
    // and a slot frees after each. Counted again whole when a waiting one's priority changed.
    std::array<std::size_t, 5> m_pendingByPriority {};
    bool m_pendingCountsStale = false;
    void countPending(const Operation& operation, bool joins);
    std::vector<std::pair<Operation::ObserverToken, std::shared_ptr<OperationsObserver>>> m_operationsObservers;
    Operation::ObserverToken m_nextObserverToken = 1;
    int m_maxConcurrent = -1;
    bool m_suspended = false;
};

} // namespace platform::dispatch
