#pragma once

#include <platform/dispatch/clock.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace platform::dispatch {

using Block = std::function<void()>;

class MainLoopSource;

// A place to run blocks. Serial queues run one block at a time in submission order;
// concurrent queues run many, except barrier blocks, which run alone after every earlier
// block. `sync` on the queue the caller is already on runs inline; inside a block that was
// submitted synchronously, the submitting thread's queues still count as current, so a
// nested `sync` back to them runs inline instead of deadlocking.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;

    const std::string& label() const { return m_label; }
    virtual void async(Block block) = 0;
    virtual void sync(Block block) = 0;
    bool isCurrent() const;

    // Runs `block` on this queue once `delay` has passed on the current clock.
    void after(Duration delay, Block block);

    template <typename F>
    auto syncValue(F&& f) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // What marks a queue current on a thread: its own for the process's lifetime, never another's.
    using Mark = std::uint64_t;
    static constexpr Mark kNoMark = 0;

protected:
    explicit Queue(std::string label) : m_label(std::move(label)), m_mark(newMark()) {}
    Mark mark() const { return m_mark; }
    // Runs a block with this queue (and the captured submitter's queues) marked current.
    void runMarked(const Block& block, const std::vector<Mark>& inherited = {}) const;
    static std::vector<Mark> currentMarks();

private:
    static Mark newMark();
    std::string m_label;
    Mark m_mark;
};

class SerialQueue final : public Queue {
public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    ~SerialQueue() override;
    void async(Block block) override;
    void sync(Block block) override;

private:
    explicit SerialQueue(std::string label);
    struct State;
    std::shared_ptr<State> m_state;
};

class ConcurrentQueue final : public Queue {
public:
    // width 0: as wide as the worker pool (the processors the process may run on).
    static std::shared_ptr<ConcurrentQueue> create(std::string label, unsigned width = 0);
    ~ConcurrentQueue() override;
    void async(Block block) override;
    void sync(Block block) override;
    void asyncBarrier(Block block);
    void syncBarrier(Block block);

private:
    ConcurrentQueue(std::string label, unsigned width);
    void submit(Block block, bool barrier, bool wait);
    struct State;
    std::shared_ptr<State> m_state;
};

// The UI thread's run loop. Nothing runs it by itself: the program's entry runs it with
// `run()` until `quit()`, tests pump it with `drain()` or `runUntil()`. Each turn of a loop
// runs the blocks posted so far and then the window system's input (a `MainLoopSource`,
// main_loop.h); with nothing to do the loop sleeps until a block is posted or input comes.
class MainQueue final : public Queue {
public:
    void async(Block block) override;
    void sync(Block block) override;

    // Marks the calling thread as the main thread; the program's entry and the test main call it first.
    void bindToCurrentThread();
    bool isMainThread() const;

    // Runs blocks until `predicate` holds (checked before and after each block and at least
    // every few milliseconds) or `timeout` of real time passes. True when the predicate held.
    bool runUntil(const std::function<bool()>& predicate, Duration timeout);
    // A nested loop (a menu's tracking, a modal session, a panel waiting for its answer): as
    // runUntil, for a predicate that only what the loop runs changes (its blocks, the window
    // system's input), so that it is checked after each and the loop sleeps in between.
    bool runNestedUntil(const std::function<bool()>& predicate, Duration timeout);
    // Runs every pending block, including those they post, and the window system's input that
    // has arrived, until nothing is left. Returns how many blocks ran.
    std::size_t drain();
    // Runs blocks until quit() is called.
    void run();
    void quit();
    // Whether quit() was called since run() last started: a nested loop can tell that the
    // outermost one is to end.
    bool quitRequested() const;
    std::size_t pendingCount() const;

    // The window system's input that the loops take turns with and sleep on (null: none, the
    // loops sleep on their blocks alone). Main thread.
    void setSource(std::shared_ptr<MainLoopSource> source);
    std::shared_ptr<MainLoopSource> source() const;

    ~MainQueue() override;

private:
    friend std::shared_ptr<MainQueue> mainQueue();
    MainQueue();
    bool runOne(std::unique_lock<std::mutex>* lock = nullptr);
    bool loopUntil(const std::function<bool()>& predicate, Duration timeout, bool recheck);
    void dispatchSource(std::unique_lock<std::mutex>& lock, bool idle);
    void sleep(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::steady_clock::time_point> deadline, bool untilQuit);
    struct State;
    std::unique_ptr<State> m_state;
};

std::shared_ptr<MainQueue> mainQueue();
bool isMainThread();

// Fire-and-forget on a shared background queue.
std::shared_ptr<ConcurrentQueue> globalQueue();

// One pass over the indices [0, count) in ranges of at most `grain` (at least 1), the ranges run
// at once by the calling thread and by up to the pool's width less one workers of the shared
// queue; returns when every range has run. For passes over a long list whose elements are
// independent: the caller takes ranges itself, so the pass ends even when every worker is busy,
// and a pass of one range runs on the caller alone. Which thread runs which range is not fixed;
// `body` writes only what its range owns (a slot per index) and does not throw.
void concurrentlyForRanges(std::size_t count, std::size_t grain, const std::function<void(std::size_t begin, std::size_t end)>& body);

} // namespace platform::dispatch
