/*
 * Checks how single operations change state and how a queue picks, holds and lets go of them.
 * Small Operation subclasses expose the moments the tests need: one records its state changes, one
 * stays executing until completed by hand, one refuses to be ready until released. Many queue
 * tests suspend the queue or narrow it to one slot, set up the waiting operations, then resume and
 * compare the order or count. Work may run on other threads, so results are read after
 * waitUntilAllOperationsAreFinished(), after a bounded poll, or under a lock.
 */
#include <platform/dispatch/operation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

using namespace platform::dispatch;

namespace {
// Notes whether main() ran and which state keys were reported, in order. The observer is attached
// in the constructor, so changes made by a test, such as an early cancel(), are captured too.
class RecordingOperation : public Operation {
public:
    std::atomic<bool> mainRan { false };
    std::vector<std::string> keys;
    // Guards keys, since a cancel on the test thread and a finish on a queue's thread can both
    // report. The tests that compare keys call start() themselves without a queue, so they read it
    // unlocked.
    std::mutex lock;
    RecordingOperation()
    {
        addObserver([this](const std::string& key) {
            std::lock_guard g(lock);
            keys.push_back(key);
        });
    }

protected:
    void main() override { mainRan = true; }
};

// Finishes only when told to, like a transfer waiting for its network answer.
class AsyncOperation : public Operation {
public:
    // Returning true means that the end of main() is not the end of the operation: it goes on
    // executing, and holds its queue slot, until finish() is called.
    bool isAsynchronous() const override { return true; }
    void complete() { finish(); }
};
} // namespace

TEST(Operation, CancelBeforeStartNeverRunsMain)
{
    auto op = std::make_shared<RecordingOperation>();
    op->cancel();
    op->start();
    EXPECT_FALSE(op->mainRan);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    // start() on a cancelled operation goes straight to finished. No "isExecuting" appears because
    // it never entered that state, yet it must still finish, or anything waiting for it would wait
    // forever.
    EXPECT_EQ(op->keys, (std::vector<std::string> { "isCancelled", "isFinished" }));
}

TEST(Operation, StateChangesAreReportedInOrder)
{
    auto op = std::make_shared<RecordingOperation>();
    op->start();
    EXPECT_TRUE(op->mainRan);
    // A key names what changed, not its new value, so "isExecuting" comes twice: once when it
    // turns true before main(), once when it turns false afterwards. "isFinished" follows.
    EXPECT_EQ(op->keys, (std::vector<std::string> { "isExecuting", "isExecuting", "isFinished" }));
    EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueue, CancelledOperationIsStartedButSkipsMain)
{
    auto queue = OperationQueue::create("test.ops");
    // Suspending first ensures the operation is still waiting when cancel() reaches it; in a
    // running queue main() could already have run.
    queue->setSuspended(true);
    auto op = std::make_shared<RecordingOperation>();
    queue->addOperation(op);
    op->cancel();
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(op->mainRan);
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(queue->operationCount(), 0u);
}

// A queue that holds its waiting operations: suspended, or with its one slot taken.
struct HeldQueueCase {
    const char* name;
    bool suspended;
};

class CancelledWhileWaitingTest : public ::testing::TestWithParam<HeldQueueCase> {};

// The cancelled operation must finish although the queue can start nothing: neither resuming the
// queue nor freeing the slot happens before the checks.
TEST_P(CancelledWhileWaitingTest, FinishesAtOnceWithoutMain)
{
    auto queue = OperationQueue::create("test.held");
    queue->setMaxConcurrentOperationCount(1);
    auto blocker = std::make_shared<AsyncOperation>();
    if (GetParam().suspended)
        queue->setSuspended(true);
    else
        queue->addOperation(blocker);
    auto waiting = std::make_shared<RecordingOperation>();
    std::promise<void> completed;
    // The promise is captured by reference and can be set just once, so a completion block that
    // ran twice would throw from set_value().
    waiting->setCompletionBlock([&] { completed.set_value(); });
    queue->addOperation(waiting);
    waiting->cancel();
    // The wait is bounded so that a completion that never comes fails the test instead of hanging
    // it.
    ASSERT_EQ(completed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << "its completion ran";
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_FALSE(waiting->mainRan);
    // The queue let it go before its completion ran; only the blocker, if any, is left.
    EXPECT_EQ(queue->operationCount(), GetParam().suspended ? 0u : 1u);
    blocker->complete();
}

// The lambda turns each case's name into the end of the test's name, as in
// FinishesAtOnceWithoutMain/slotTaken, so names must be unique and limited to characters a test
// name allows.
INSTANTIATE_TEST_SUITE_P(OperationQueue, CancelledWhileWaitingTest,
    ::testing::Values(HeldQueueCase { "suspended", true }, HeldQueueCase { "slotTaken", false }),
    [](auto& info) { return std::string(info.param.name); });

TEST(OperationQueue, AnOperationCancelledBeforeItIsAddedFinishesInASuspendedQueue)
{
    auto queue = OperationQueue::create("test.precancelled");
    queue->setSuspended(true);
    auto op = std::make_shared<RecordingOperation>();
    op->cancel();
    queue->addOperation(op);
    // The queue is never resumed here, so this call returning is itself part of the check: an
    // operation cancelled before being added must not wait for the queue to run.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->mainRan);
}

TEST(OperationQueue, HonoursMaxConcurrencyAndHoldsSlotsForAsyncOperations)
{
    auto queue = OperationQueue::create("test.width");
    queue->setMaxConcurrentOperationCount(3);
    std::vector<std::shared_ptr<AsyncOperation>> ops;
    for (int i = 0; i < 5; ++i) {
        ops.push_back(std::make_shared<AsyncOperation>());
        queue->addOperation(ops.back());
    }
    // Counts by asking one operation after another, so the number is a sample rather than one
    // frozen instant. That is why waitFor polls it until it settles.
    auto executing = [&] {
        int n = 0;
        for (auto& op : ops)
            n += op->isExecuting();
        return n;
    };
    // Polls up to 2000 times, about a millisecond apart, and returns the last count, so a failed
    // expectation shows the number actually reached.
    auto waitFor = [&](int n) {
        for (int i = 0; i < 2000 && executing() != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return executing();
    };
    EXPECT_EQ(waitFor(3), 3);
    EXPECT_EQ(queue->operationCount(), 5u);
    ops[0]->complete();
    EXPECT_EQ(waitFor(3), 3);
    // Five operations share three slots: 0, 1 and 2 start first. Completing 0 frees one slot,
    // which goes to 3, the next in order added, while 4 still waits. Completing 1 to 3 then leaves
    // 4 executing alone.
    EXPECT_TRUE(ops[3]->isExecuting());
    for (int i = 1; i <= 3; ++i)
        ops[i]->complete();
    EXPECT_EQ(waitFor(1), 1);
    ops[4]->complete();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, HigherPriorityStartsFirst)
{
    auto queue = OperationQueue::create("test.priority");
    queue->setMaxConcurrentOperationCount(1);
    // All four must be waiting before the queue chooses; otherwise "normal1" could start on
    // arrival, ahead of "high". With one slot, the order of starting is also the order recorded.
    queue->setSuspended(true);
    std::mutex lock;
    std::vector<std::string> order;
    auto make = [&](std::string name, QueuePriority priority) {
        // name is copied because it ends with this call, while the block runs later. lock and
        // order are captured by reference and stay alive until the queue has been waited for.
        auto op = BlockOperation::create([&, name] {
            std::lock_guard g(lock);
            order.push_back(name);
        });
        op->setQueuePriority(priority);
        queue->addOperation(op);
    };
    make("normal1", QueuePriority::Normal);
    make("low", QueuePriority::Low);
    make("high", QueuePriority::High);
    make("normal2", QueuePriority::Normal);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string> { "high", "normal1", "normal2", "low" }));
}

TEST(OperationQueue, CancelAllCancelsPendingAndRunning)
{
    auto queue = OperationQueue::create("test.cancel");
    queue->setMaxConcurrentOperationCount(1);
    auto running = std::make_shared<AsyncOperation>();
    auto pending = std::make_shared<RecordingOperation>();
    queue->addOperation(running);
    queue->addOperation(pending);
    // Waits until the first operation really executes, so that cancelAllOperations() meets one
    // running and one pending operation rather than two pending ones.
    for (int i = 0; i < 2000 && !running->isExecuting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue->cancelAllOperations();
    EXPECT_TRUE(running->isCancelled());
    // Cancelling marks the running operation, but an AsyncOperation still ends through complete();
    // the wait below relies on it.
    running->complete();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(pending->mainRan);
}

namespace {
// Held back from its queue until released.
class GatedOperation : public Operation {
public:
    // Readiness is withdrawn during construction, before a queue can see the operation and start
    // it.
    GatedOperation() { setReady(false); }
    void release() { setReady(true); }
    std::atomic<bool> mainRan { false };

protected:
    void main() override { mainRan = true; }
};

// Polls for at least two seconds before giving up, then asks done() once more for the result. The
// condition should therefore stay true once reached; a passing state could be missed or gone again
// by the last call.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}
} // namespace

TEST(OperationQueue, RaisingAWaitingOperationLetsItStartFirst)
{
    auto queue = OperationQueue::create("test.raise");
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    std::mutex lock;
    std::vector<std::string> order;
    std::vector<std::shared_ptr<Operation>> ops;
    for (std::string name : { "a", "b", "c" }) {
        ops.push_back(BlockOperation::create([&, name] {
            std::lock_guard g(lock);
            order.push_back(name);
        }));
        ops.back()->setQueuePriority(QueuePriority::Low);
        queue->addOperation(ops.back());
    }
    // All three were added as Low, so the queue must take up a priority changed after adding. "c"
    // moves ahead, while "a" and "b" keep their order of arrival.
    ops[2]->setQueuePriority(QueuePriority::High);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string> { "c", "a", "b" }));
}

// Hundreds waiting at mixed priorities, some raised, some lowered and some cancelled while they
// wait, and the highest one held back: they start highest first and in the order added among
// equals, whatever changed, and the held one when it is let go.
TEST(OperationQueue, ManyWaitingStartInOrderWhateverChangesWhileTheyWait)
{
    constexpr QueuePriority kLevels[] = { QueuePriority::VeryLow, QueuePriority::Low, QueuePriority::Normal, QueuePriority::High,
        QueuePriority::VeryHigh };
    for (unsigned seed : { 1u, 7u, 42u }) {
        SCOPED_TRACE(seed);
        auto queue = OperationQueue::create("test.many");
        queue->setMaxConcurrentOperationCount(1);
        queue->setSuspended(true);
        std::mutex lock;
        std::vector<int> order;
        struct Waiting {
            int index;
            std::shared_ptr<Operation> op;
            QueuePriority priority;
            bool cancelled = false;
        };
        std::vector<Waiting> waiting;
        unsigned state = seed;
        // A small repeatable generator: the same seed gives the same mix, so a failure traced by
        // its seed can be run again. Unsigned overflow wraps, as intended. With seed 1 the first
        // state is 1103527590, whose upper bits give 16838; next(4) is then 2, so operation 0 gets
        // Normal priority.
        auto next = [&](unsigned bound) {
            state = state * 1103515245u + 12345u;
            return (state >> 16) % bound;
        };
        for (int i = 0; i < 300; ++i) {
            auto op = BlockOperation::create([&, i] {
                std::lock_guard g(lock);
                order.push_back(i);
            });
            // Mostly one priority, as the program's queues have it, a few of the others.
            auto priority = next(4) == 0 ? kLevels[next(5)] : QueuePriority::Normal;
            op->setQueuePriority(priority);
            queue->addOperation(op);
            waiting.push_back({ i, op, priority });
        }
        // About one in ten gets a new priority and about one in ten is cancelled. The same changes
        // are noted in waiting, from which the expected order is worked out.
        for (auto& w : waiting) {
            switch (next(10)) {
            case 0: w.priority = kLevels[next(5)]; w.op->setQueuePriority(w.priority); break;
            case 1: w.cancelled = true; w.op->cancel(); break;
            default: break;
            }
        }
        auto held = std::make_shared<GatedOperation>();
        held->setQueuePriority(QueuePriority::VeryHigh);
        queue->addOperation(held);
        queue->setSuspended(false);
        std::vector<Waiting> expected;
        std::copy_if(waiting.begin(), waiting.end(), std::back_inserter(expected), [](const Waiting& w) { return !w.cancelled; });
        // waiting is in order of index, and the stable sort keeps that order among equal
        // priorities, which is the rule the queue must follow.
        std::stable_sort(expected.begin(), expected.end(), [](const Waiting& a, const Waiting& b) { return a.priority > b.priority; });
        std::vector<int> expectedOrder;
        for (auto& w : expected)
            expectedOrder.push_back(w.index);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard g(lock);
            return order.size() == expectedOrder.size();
        }));
        // The held operation has the highest priority and the queue has one slot, yet everything
        // else has run: an operation that is not ready must neither start nor block those behind
        // it.
        EXPECT_FALSE(held->mainRan) << "a held operation started";
        {
            std::lock_guard g(lock);
            EXPECT_EQ(order, expectedOrder);
        }
        held->release();
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(held->mainRan);
    }
}

TEST(OperationQueue, ListsOperationsInTheOrderAddedAndTellsEveryChange)
{
    auto queue = OperationQueue::create("test.list");
    queue->setMaxConcurrentOperationCount(1);
    std::mutex lock;
    std::vector<std::size_t> counts;
    // The observer asks the queue for its count while being told of a change, so the queue must be
    // able to answer from inside that call.
    auto token = queue->addOperationsObserver([&] {
        std::lock_guard g(lock);
        counts.push_back(queue->operationCount());
    });
    auto first = std::make_shared<AsyncOperation>();
    first->setQueuePriority(QueuePriority::Low);
    auto second = std::make_shared<AsyncOperation>();
    second->setQueuePriority(QueuePriority::High);
    queue->setSuspended(true);
    queue->addOperation(first);
    queue->addOperation(second);
    queue->setSuspended(false);
    ASSERT_TRUE(eventually([&] { return second->isExecuting(); }));
    // The later, higher one runs, yet the list keeps the order of arrival.
    EXPECT_EQ(queue->operations(), (std::vector<std::shared_ptr<Operation>> { first, second }));
    second->complete();
    ASSERT_TRUE(eventually([&] { return first->isExecuting(); }));
    first->complete();
    queue->waitUntilAllOperationsAreFinished();
    queue->removeOperationsObserver(token);
    std::lock_guard g(lock);
    // Adding the two gives 1 and 2, finishing them gives 1 and 0. Suspending, resuming and
    // starting an operation add no entry, since they leave the list as it was.
    EXPECT_EQ(counts, (std::vector<std::size_t> { 1, 2, 1, 0 }));
}

TEST(OperationQueue, StartsAnOperationOnlyOnceItIsReady)
{
    auto queue = OperationQueue::create("test.ready");
    auto gated = std::make_shared<GatedOperation>();
    std::vector<std::string> keys;
    gated->addObserver([&](const std::string& key) { keys.push_back(key); });
    auto plain = std::make_shared<RecordingOperation>();
    queue->addOperation(gated);
    queue->addOperation(plain);
    ASSERT_TRUE(eventually([&] { return plain->isFinished(); }));
    EXPECT_FALSE(gated->mainRan);
    EXPECT_FALSE(gated->isReady());
    gated->release();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(gated->mainRan);
    ASSERT_FALSE(keys.empty());
    // The observer was added after the constructor had withdrawn readiness, so the first key it
    // sees comes from release(), ahead of those from running.
    EXPECT_EQ(keys.front(), "isReady");
}

TEST(Operation, KeepsItsCompletionBlockUntilItRuns)
{
    auto op = std::make_shared<RecordingOperation>();
    EXPECT_FALSE(op->completionBlock());
    int runs = 0;
    op->setCompletionBlock([&] { ++runs; });
    ASSERT_TRUE(op->completionBlock());
    op->start();
    // start() is called directly, so the completion block has run by the time it returns and a
    // plain int is enough. Afterwards the operation no longer holds the block.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(op->completionBlock());
}
