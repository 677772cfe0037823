/*
 * Tests the order, delivery, cancellation and stream forms of jobs. A job goes from Add into a
 * numbered queue, RunNextJob executes one, and Update hands finished results to their completions;
 * RunUntilIdle does both until nothing is left. The JobSystemTest cases run in Manual mode on the
 * test's own thread with a clock they set, which makes the order repeatable, while the
 * ThreadedJobSystem cases use a real worker. RecordJob notes its runs in the static list behind
 * Executed, which the fixture clears before a test.
 */
#include <kevra/foundation/memory_stream.h>
#include <kevra/image/job_system.h>
#include <kevra/image/threaded_job_system.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kevra;

namespace {

// The value type with a stream form: GetData and Create must use the same fields in the same
// order, or the label would be read from the wrong place.
struct Numbers {
    int value = 0;
    std::string label;

    void GetData(Stream& stream) const
    {
        stream.WriteInt(value);
        stream.WriteString(label);
    }
    static Numbers Create(Stream& stream, int)
    {
        Numbers n;
        stream.ReadInt(n.value);
        stream.ReadString(n.label);
        return n;
    }
};

// Has no lock. That works because RecordJob runs just in Manual mode or straight through a holder,
// so on the test's thread.
std::vector<int>& Executed()
{
    static std::vector<int> executed;
    return executed;
}

// Records the order jobs run in and answers with their value doubled.
struct RecordJob : Job<Numbers, Numbers> {
    static Numbers Execute(int, Numbers data)
    {
        Executed().push_back(data.value);
        return { data.value * 2, data.label + "!" };
    }
};

// An int has no GetData or Create, so it takes the raw-byte route. Adding the id makes it visible
// in the result whether the id reached Execute.
struct RawJob : Job<int, int> {
    static int Execute(int id, int data) { return data + id; }
};

class JobSystemTest : public ::testing::Test {
protected:
    void SetUp() override { Executed().clear(); }
    // In milliseconds. Declared before m_jobs, so it is destroyed after it and the clock callback
    // never reads a dead member.
    double m_now = 0;
    ThreadedJobSystem m_jobs { ThreadedJobSystem::Mode::Manual, [this] { return m_now; } };
};

TEST_F(JobSystemTest, IdentifiersStartAtOneAndQueuesAreFirstInFirstOut)
{
    std::vector<std::string> completions;
    auto done = [&](int, Numbers result) { completions.push_back(result.label); };
    int a = m_jobs.Add<RecordJob>(0, Numbers { 1, "a" }, done);
    int b = m_jobs.Add<RecordJob>(0, Numbers { 2, "b" }, done);
    // One counter serves the different queues: the first job of queue 1 gets 3, not 1.
    int c = m_jobs.Add<RecordJob>(1, Numbers { 3, "c" }, done);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    m_jobs.RunUntilIdle();
    EXPECT_EQ(Executed(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(completions, (std::vector<std::string> { "a!", "b!", "c!" }));
}

TEST_F(JobSystemTest, CompletionsWaitForTheFrameStep)
{
    int seen = 0;
    m_jobs.Add<RecordJob>(0, Numbers { 21, "" }, [&](int, Numbers r) { seen = r.value; });
    ASSERT_TRUE(m_jobs.RunNextJob());
    EXPECT_EQ(seen, 0);
    // Returns the number of completions it delivered. Until this call the result 21 * 2 = 42 is
    // held back, although the job has run.
    EXPECT_EQ(m_jobs.Update(), 1);
    EXPECT_EQ(seen, 42);
}

TEST_F(JobSystemTest, StarvedQueuesAreServedAfterTheirWaits)
{
    m_now = 0;
    for (int i = 0; i < 4; ++i)
        m_jobs.Add<RecordJob>(0, Numbers { i, "" }, [](int, Numbers) {});
    m_jobs.Add<RecordJob>(1, Numbers { 10, "" }, [](int, Numbers) {});
    m_jobs.Add<RecordJob>(2, Numbers { 20, "" }, [](int, Numbers) {});
    m_now = 50; // queue 1 waited less than 100 ms: queue 0 first
    m_jobs.RunNextJob();
    m_now = 150; // queue 1 waited 150 ms
    m_jobs.RunNextJob();
    // Queue 1 is empty again and queue 2 has waited 160 ms, which is not yet enough for it, so
    // queue 0 goes on with its value 1.
    m_now = 160;
    m_jobs.RunNextJob();
    m_now = 2100; // queue 2 waited 2100 ms
    m_jobs.RunNextJob();
    m_jobs.RunNextJob();
    m_jobs.RunNextJob();
    EXPECT_EQ(Executed(), (std::vector<int> { 0, 10, 1, 20, 2, 3 }));
}

TEST_F(JobSystemTest, CancelledJobsNeitherRunNorComplete)
{
    int completions = 0;
    int a = m_jobs.Add<RecordJob>(0, Numbers { 1, "" }, [&](int, Numbers) { ++completions; });
    int b = m_jobs.Add<RecordJob>(0, Numbers { 2, "" }, [&](int, Numbers) { ++completions; });
    m_jobs.Cancel(a);
    // No job has the identifier 0 or 999; cancelling them must leave the others alone.
    m_jobs.Cancel(0);
    m_jobs.Cancel(999);
    EXPECT_TRUE(m_jobs.IsCancelled(a));
    EXPECT_FALSE(m_jobs.IsCancelled(b));
    // The cancelled a is passed over, so this one call runs b.
    ASSERT_TRUE(m_jobs.RunNextJob());
    // b ran, then is cancelled before its completion.
    m_jobs.Cancel(b);
    m_jobs.RunUntilIdle();
    EXPECT_EQ(Executed(), (std::vector<int> { 2 }));
    EXPECT_EQ(completions, 0);
}

TEST_F(JobSystemTest, MoveToFrontOnlyAffectsWaitingJobs)
{
    for (int i = 0; i < 3; ++i)
        m_jobs.Add<RecordJob>(2, Numbers { i, "" }, [](int, Numbers) {});
    m_jobs.MoveToFront(3);
    m_jobs.MoveToFront(0);
    m_jobs.MoveToFront(77);
    // Identifiers start at 1 and values at 0, so identifiers 3, 1, 2 here are values 2, 0, 1 in
    // the run order below. The unknown identifiers 0 and 77 changed nothing.
    EXPECT_EQ(m_jobs.GetQueuedJobs(2), (std::vector<int> { 3, 1, 2 }));
    m_jobs.RunUntilIdle();
    EXPECT_EQ(Executed(), (std::vector<int> { 2, 0, 1 }));
}

TEST(ThreadedJobSystem, RunsJobsOnItsThreadAndCompletionsOnTheCaller)
{
    ThreadedJobSystem jobs;
    std::thread::id main = std::this_thread::get_id();
    std::atomic<bool> offMain { false };
    bool completedOnMain = false;
    struct ThreadJob : Job<std::thread::id, int> {
        // The worker's thread id travels as the job's result, so the completion can compare it
        // with the main thread.
        static std::thread::id Execute(int, int) { return std::this_thread::get_id(); }
    };
    jobs.Add<ThreadJob>(1, 0, [&](int, std::thread::id worker) {
        offMain = worker != main;
        completedOnMain = std::this_thread::get_id() == main;
    });
    jobs.RunUntilIdle();
    EXPECT_TRUE(offMain);
    EXPECT_TRUE(completedOnMain);
}

TEST(ThreadedJobSystem, LongJobsSeeTheirCancellation)
{
    ThreadedJobSystem jobs;
    // Static because a local struct's member function cannot use the test's local variables. The
    // pointer is set before Add, as the worker may start at once.
    static std::atomic<bool> started { false };
    static std::atomic<bool> sawCancel { false };
    static ThreadedJobSystem* system = nullptr;
    system = &jobs;
    struct PollingJob : Job<int, int> {
        static int Execute(int id, int)
        {
            started = true;
            // Ends through cancellation alone, so without the Cancel below RunUntilIdle would wait
            // for ever.
            while (!system->IsCancelled(id))
                std::this_thread::yield();
            sawCancel = true;
            return 1;
        }
    };
    bool completed = false;
    int id = jobs.Add<PollingJob>(0, 0, [&](int, int) { completed = true; });
    // Waits until the job is running. Cancelled while still queued, it would never run and
    // sawCancel would stay false.
    while (!started)
        std::this_thread::yield();
    jobs.Cancel(id);
    jobs.RunUntilIdle();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(completed);
}

TEST(JobHolder, CrossesTheStreamBoundaryInItsRecordsForms)
{
    detail::JobHolder<RecordJob> holder(Numbers { 5, "five" }, {});
    MemoryStream data(0, 256);
    holder.GetData(data);
    // Four bytes for the int, four for the string's length and four for "five".
    EXPECT_EQ(holder.GetDataSize(), 4 + 4 + 4);
    EXPECT_EQ(data.Position(), holder.GetDataSize());

    // The id has to be set before Execute, which passes it on to the job.
    holder.SetId(3);
    holder.Execute();
    EXPECT_TRUE(holder.IsStarted());
    MemoryStream result(0, 256);
    holder.GetResult(result);
    EXPECT_EQ(holder.GetResultSize(), 4 + 4 + 5);

    detail::JobHolder<RecordJob> other(Numbers {}, {});
    // Writing left the position at the end of the result, so it must go back before other can
    // read.
    result.Rewind();
    EXPECT_TRUE(other.IsResultPending());
    // This holder never executed its job: 10 and "five!" can have come from the stream alone.
    other.SetResult(result, holder.GetResultSize());
    EXPECT_FALSE(other.IsResultPending());
    EXPECT_EQ(other.GetResultValue().value, 10);
    EXPECT_EQ(other.GetResultValue().label, "five!");
}

TEST(JobHolder, ResultsWithoutAStreamFormAreRawBytes)
{
    detail::JobHolder<RawJob> holder(40, {});
    holder.SetId(2);
    holder.Execute();
    EXPECT_EQ(holder.GetResultSize(), 4);
    MemoryStream stream(0, 16);
    holder.GetResult(stream);
    stream.Rewind();
    detail::JobHolder<RawJob> other(0, {});
    other.SetResult(stream, 4);
    // 40 from the data plus the id 2.
    EXPECT_EQ(other.GetResultValue(), 42);
}

TEST(JobSystem, TheProcessWideOneCanBeReplaced)
{
    auto own = std::make_unique<ThreadedJobSystem>(ThreadedJobSystem::Mode::Manual);
    // A plain pointer kept for comparison. It stays valid because SetJobSystem takes over the
    // object and later hands the same one back.
    IJobSystem* mine = own.get();
    auto previous = SetJobSystem(std::move(own));
    EXPECT_EQ(&GetJobSystem(), mine);
    // Restores the earlier system, so tests that run later in this process do not find the manual
    // one.
    auto back = SetJobSystem(std::move(previous));
    EXPECT_EQ(back.get(), mine);
}

} // namespace
