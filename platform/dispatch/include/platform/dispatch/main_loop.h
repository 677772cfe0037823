#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace platform::dispatch {

// Whether the main queue's run() is running and quit() was called since it started: the
// outermost loop is about to end, so a nested loop (a menu's tracking, a modal session, a
// panel waiting for its answer) returns rather than hold the quit up. A quit while nothing
// runs the main loop (a test pumping the queue by hand) is none.
bool mainLoopQuitPending();

// What the main loop waits on beside its own blocks: the window system. Each turn of the loop
// runs the blocks posted so far, then lets the source handle what has arrived; with nothing
// left to run, the loop sleeps in the source until input comes, a block is posted (which calls
// `wake`), or the loop's own deadline passes. Without a source the loop sleeps on its blocks
// alone.
class MainLoopSource {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    virtual ~MainLoopSource() = default;
    // Handles what has arrived, without waiting. Main thread.
    virtual void dispatch() = 0;
    // Sleeps until input arrives, `wake` is called, or `deadline` passes (none: no limit). A
    // `wake` that came before the call ends it at once. Main thread.
    virtual void wait(Deadline deadline) = 0;
    // Ends the wait under way or the next one. Any thread.
    virtual void wake() = 0;
};

} // namespace platform::dispatch
