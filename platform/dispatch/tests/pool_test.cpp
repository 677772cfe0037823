#include <platform/dispatch/clock.h>
#include <platform/dispatch/drain.h>
#include <platform/dispatch/operation.h>
#include <platform/dispatch/pool.h>
#include <platform/dispatch/queue.h>
#include <platform/dispatch/timer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace platform::dispatch;

namespace {

// Keeps a processor busy for a moment without sleeping, so the pool sees a running block.
void spin(std::chrono::microseconds length)
{
    auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
    }
}

struct Concurrency {
    std::atomic<int> now { 0 };
    std::atomic<int> most { 0 };
    void enter()
    {
        int n = ++now;
        for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
        }
    }
    void leave() { --now; }
};

// Waits for `done`, failing instead of hanging when the pool starves.
bool waitFor(const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(Pool, IsAsWideAsTheProcessorsTheProcessMayUse)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_LE(poolWidth(), std::max(2u, static_cast<unsigned>(CPU_COUNT(&set))));
    EXPECT_GE(poolWidth(), 2u);
    EXPECT_GT(poolThreadBound(), poolWidth());
}

// Many queues, few threads: the count of threads follows the processors, not the queues.
TEST(Pool, ManyQueuesShareThePoolsWidth)
{
    constexpr int serialCount = 120, concurrentCount = 12, blocksEach = 20;
    std::vector<std::shared_ptr<SerialQueue>> serial;
    std::vector<std::shared_ptr<ConcurrentQueue>> concurrent;
    for (int i = 0; i < serialCount; ++i)
        serial.push_back(SerialQueue::create("test.pool.serial." + std::to_string(i)));
    for (int i = 0; i < concurrentCount; ++i)
        concurrent.push_back(ConcurrentQueue::create("test.pool.concurrent." + std::to_string(i)));
    Concurrency all;
    std::atomic<int> ran { 0 };
    std::vector<std::vector<int>> order(serialCount);
    std::atomic<bool> orderKept { true };
    for (int b = 0; b < blocksEach; ++b) {
        for (int i = 0; i < serialCount; ++i) {
            serial[i]->async([&, i, b] {
                all.enter();
                order[i].push_back(b); // unsynchronised on purpose: the queue is the lock
                if (serial[i]->label() != currentQueueLabel())
                    orderKept = false;
                spin(std::chrono::microseconds(50));
                all.leave();
                ++ran;
            });
        }
        for (auto& queue : concurrent) {
            queue->async([&] {
                all.enter();
                spin(std::chrono::microseconds(50));
                all.leave();
                ++ran;
            });
        }
    }
    ASSERT_TRUE(waitFor([&] { return ran == (serialCount + concurrentCount) * blocksEach; }));
    EXPECT_TRUE(orderKept) << "a block saw another queue's label";
    for (int i = 0; i < serialCount; ++i) {
        ASSERT_EQ(order[i].size(), static_cast<std::size_t>(blocksEach));
        for (int b = 0; b < blocksEach; ++b)
            ASSERT_EQ(order[i][b], b) << "queue " << i;
    }
    EXPECT_LE(all.most.load(), static_cast<int>(poolWidth()));
    EXPECT_LE(poolThreadCount(), static_cast<std::size_t>(poolWidth()) + 1) << "threads beyond the width end once idle";
}

TEST(Pool, AConcurrentQueueNeverRunsMoreThanItsWidth)
{
    for (unsigned width : { 1u, 2u, 3u }) {
        auto queue = ConcurrentQueue::create("test.pool.width", width);
        Concurrency inside;
        std::atomic<int> ran { 0 };
        for (int i = 0; i < 60; ++i) {
            queue->async([&] {
                inside.enter();
                spin(std::chrono::microseconds(200));
                inside.leave();
                ++ran;
            });
        }
        queue->syncBarrier([] {});
        EXPECT_EQ(ran.load(), 60);
        EXPECT_LE(inside.most.load(), static_cast<int>(width)) << "width " << width;
    }
}

// More blocks wait than the pool is wide; the block that ends their wait comes last and must
// still find a worker. One row per kind of wait: the queues' own, a marked one, and a wait in
// the kernel nobody marked, which the pool notices.
TEST(Pool, BlocksThatWaitDoNotStarveThePool)
{
    enum class Wait { SyncIntoAQueue, MarkedCondition, UnmarkedPipeRead, OperationWait };
    for (Wait kind : { Wait::SyncIntoAQueue, Wait::MarkedCondition, Wait::UnmarkedPipeRead, Wait::OperationWait }) {
        SCOPED_TRACE(static_cast<int>(kind));
        const int waiting = static_cast<int>(poolWidth()) + 3;
        auto queue = ConcurrentQueue::create("test.pool.waiting", static_cast<unsigned>(waiting));
        auto gate = SerialQueue::create("test.pool.gate");
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        auto opener = BlockOperation::create([] {});
        std::atomic<int> started { 0 }, ended { 0 };
        // The gate's queue is held by a block that waits until every waiting block started.
        gate->async([&] {
            BlockingScope marked;
            std::unique_lock guard(lock);
            opened.wait(guard, [&] { return open; });
        });
        for (int i = 0; i < waiting; ++i) {
            queue->async([&] {
                ++started;
                switch (kind) {
                case Wait::SyncIntoAQueue:
                    gate->sync([] {});
                    break;
                case Wait::MarkedCondition: {
                    BlockingScope marked;
                    std::unique_lock guard(lock);
                    opened.wait(guard, [&] { return open; });
                    break;
                }
                case Wait::UnmarkedPipeRead: {
                    char byte;
                    (void)!::read(fds[0], &byte, 1);
                    break;
                }
                case Wait::OperationWait:
                    opener->waitUntilFinished();
                    break;
                }
                ++ended;
            });
        }
        // The last one, behind all of them on the pool: it opens every wait.
        globalQueue()->async([&] {
            EXPECT_TRUE(waitFor([&] { return started == waiting; }));
            {
                std::lock_guard guard(lock);
                open = true;
            }
            opened.notify_all();
            std::string bytes(static_cast<std::size_t>(waiting), 'x');
            (void)!::write(fds[1], bytes.data(), bytes.size());
            opener->start();
        });
        EXPECT_TRUE(waitFor([&] { return ended == waiting; })) << started.load() << " started, " << ended.load() << " ended";
        queue->syncBarrier([] {});
        gate->sync([] {});
        ::close(fds[0]);
        ::close(fds[1]);
        EXPECT_LE(poolThreadCount(), static_cast<std::size_t>(poolThreadBound()));
    }
    // The threads started for the waiting blocks end once there is nothing left to do.
    EXPECT_TRUE(waitFor([] {
        globalQueue()->async([] {});
        return poolThreadCount() <= poolWidth();
    })) << poolThreadCount() << " threads";
}

TEST(Pool, CurrentQueueLabelNamesTheQueueRunningTheCode)
{
    auto outer = SerialQueue::create("test.label.outer");
    auto inner = SerialQueue::create("test.label.inner");
    auto concurrent = ConcurrentQueue::create("test.label.concurrent");
    std::string inOuter, inInner, backInOuter, inConcurrent, onAThread;
    outer->sync([&] {
        inOuter = currentQueueLabel();
        inner->sync([&] { inInner = currentQueueLabel(); });
        backInOuter = currentQueueLabel();
    });
    concurrent->sync([&] { inConcurrent = currentQueueLabel(); });
    std::thread([&] { onAThread = currentQueueLabel(); }).join();
    EXPECT_EQ(inOuter, "test.label.outer");
    EXPECT_EQ(inInner, "test.label.inner");
    EXPECT_EQ(backInOuter, "test.label.outer");
    EXPECT_EQ(inConcurrent, "test.label.concurrent");
    EXPECT_EQ(onAThread, "");
    EXPECT_EQ(currentQueueLabel(), mainQueue()->label());
}

namespace {
// Work that never ends: each operation adds the next, each delayed block schedules the next.
void addOperationsForever(const std::shared_ptr<OperationQueue>& queue)
{
    queue->addOperationWithBlock([queue] {
        spin(std::chrono::microseconds(20));
        addOperationsForever(queue);
    });
}
void hopForever()
{
    globalQueue()->after(std::chrono::microseconds(30), [] { hopForever(); });
}
} // namespace

// Run in a child process by the test below: returns from the test with blocks still running
// and waiting on every kind of queue, operations adding operations, and timers due on the system
// clock, so the process's static destruction meets them.
TEST(PoolExit, DISABLED_ExitsWithWorkStillRunning)
{
    for (int i = 0; i < 8; ++i) {
        addOperationsForever(OperationQueue::create("test.exit.chain"));
        hopForever();
    }
    auto serial = SerialQueue::create("test.exit.serial");
    std::vector<std::shared_ptr<Timer>> timers;
    for (int i = 0; i < 50; ++i) {
        auto queue = i % 2 ? std::static_pointer_cast<Queue>(serial) : std::static_pointer_cast<Queue>(globalQueue());
        timers.push_back(Timer::scheduled(queue, std::chrono::microseconds(50 + i * 7), true, [] { spin(std::chrono::microseconds(20)); }));
        globalQueue()->async([i] {
            spin(std::chrono::microseconds(30 * i));
            Clock::system()->scheduleAfter(std::chrono::microseconds(i), [] { globalQueue()->async([] {}); });
        });
        auto operations = OperationQueue::create("test.exit.operations");
        operations->addOperationWithBlock([] { spin(std::chrono::microseconds(100)); });
    }
    spin(std::chrono::microseconds(300));
    // The repeating timers keep themselves and their queues alive: the program's end meets them.
}

TEST(PoolExit, AProgramEndsNormallyWithItsQueuesAndClockStillBusy)
{
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    for (int run = 0; run < 20; ++run) {
        std::string filter = "--gtest_filter=PoolExit.DISABLED_ExitsWithWorkStillRunning";
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::string quiet = "--gtest_brief=1";
        char* argv[] = { self, filter.data(), disabled.data(), quiet.data(), nullptr };
        posix_spawn_file_actions_t quietOutput;
        posix_spawn_file_actions_init(&quietOutput);
        posix_spawn_file_actions_addopen(&quietOutput, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, self, &quietOutput, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quietOutput);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
    }
}

// Workers come and go beyond the width; each living one still has a name of its own, so a
// reader of /proc can tell them apart.
TEST(Pool, LivingWorkersHaveNamesOfTheirOwnAfterExtraThreadsEnded)
{
    auto workerNames = [] {
        std::vector<std::string> names;
        DIR* tasks = ::opendir("/proc/self/task");
        while (dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
            std::FILE* file = std::fopen((std::string("/proc/self/task/") + entry->d_name + "/comm").c_str(), "r");
            if (!file)
                continue;
            char name[32] = {};
            if (std::fgets(name, sizeof name, file)) {
                std::string text(name);
                text.erase(text.find_last_not_of('\n') + 1);
                if (text.rfind("dispatch-", 0) == 0 && std::isdigit(static_cast<unsigned char>(text[9])))
                    names.push_back(text);
            }
            std::fclose(file);
        }
        if (tasks)
            ::closedir(tasks);
        return names;
    };
    auto queue = ConcurrentQueue::create("test.pool.names", 2 * poolWidth());
    for (int round = 0; round < 3; ++round) {
        // Twice the width of waiting blocks: the pool starts extra threads for them.
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> waiting { 0 };
        const int count = static_cast<int>(2 * poolWidth());
        for (int i = 0; i < count; ++i) {
            queue->async([&] {
                ++waiting;
                BlockingScope marked;
                std::unique_lock guard(lock);
                opened.wait(guard, [&] { return open; });
            });
        }
        EXPECT_TRUE(waitFor([&] { return waiting == count; }));
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
        queue->syncBarrier([] {});
        EXPECT_TRUE(waitFor([] {
            globalQueue()->async([] {});
            return poolThreadCount() <= poolWidth();
        }));
    }
    auto names = workerNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two living workers share a name";
}
