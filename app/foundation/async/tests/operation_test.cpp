/*
 * Checks that an operation is over only once done() is called, not when main() returns. Job counts
 * its runs in main() and either calls done() there or leaves that to finishLater(), so a test can
 * look at the state in between. The tests follow this state through direct starts, change
 * observers and a queue.
 */
#include <app/foundation/async/operation.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class Job final : public QVOperation {
public:
    std::atomic<int> mains { 0 };
    bool finishAtOnce = false;
    void finishLater() { done(); }

protected:
    void main() override
    {
        ++mains;
        if (finishAtOnce)
            done();
    }
};


TEST(Operation, StartOnlyBeginsTheWork)
{
    auto job = std::make_shared<Job>();
    job->start();
    EXPECT_EQ(job->mains, 1);
    EXPECT_TRUE(job->isExecuting());
    EXPECT_FALSE(job->isFinished());
    // Starting again does nothing, neither while the job executes nor, below, once it has
    // finished.
    job->start();
    EXPECT_EQ(job->mains, 1);
    job->finishLater();
    EXPECT_FALSE(job->isExecuting());
    EXPECT_TRUE(job->isFinished());
    job->start();
    EXPECT_EQ(job->mains, 1);
}

TEST(Operation, DoneTellsInOrder)
{
    auto job = std::make_shared<Job>();
    std::vector<std::string> told;
    job->addChangeObserver([&](const std::string& key, QVOperation::Change change) {
        told.push_back((change == QVOperation::Change::Will ? "will " : "did ") + key);
    });
    job->start();
    job->finishLater();
    // The isFinished notice encloses the one for isExecuting, so at "did isFinished" an observer
    // already knows that execution ended.
    EXPECT_EQ(told, (std::vector<std::string> { "will isExecuting", "did isExecuting", "will isFinished", "will isExecuting",
                        "did isExecuting", "did isFinished" }));
}

TEST(Operation, CancelledBeforeStartFinishesWithoutMain)
{
    auto job = std::make_shared<Job>();
    job->cancel();
    job->start();
    EXPECT_EQ(job->mains, 0);
    EXPECT_TRUE(job->isFinished());
    EXPECT_FALSE(job->isExecuting());
}

TEST(Operation, QueueWaitsForDone)
{
    auto queue = platform::dispatch::OperationQueue::create("test.operations");
    auto job = std::make_shared<Job>();
    job->finishAtOnce = true;
    auto cancelled = std::make_shared<Job>();
    // Even a cancelled job has to finish, or the wait below would not return.
    cancelled->cancel();
    queue->addOperation(job);
    queue->addOperation(cancelled);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(job->mains, 1);
    EXPECT_EQ(cancelled->mains, 0);
    EXPECT_TRUE(cancelled->isFinished());
}

} // namespace
