#pragma once

#include <cstddef>
#include <string>

namespace platform::dispatch {

// Every serial and concurrent queue runs its blocks on one process-wide pool of worker threads.
// Its width is the number of processors the process may run on (its affinity mask and its
// cgroup's quota), at least 2: at most that many blocks run at once, unless some of them wait.
unsigned poolWidth();
// The most threads the pool ever runs, waiting ones included.
unsigned poolThreadBound();
// The pool's threads alive now, idle ones included.
std::size_t poolThreadCount();

// The label of the queue running the calling code (inside a block submitted synchronously,
// the queue it was submitted to), the main queue's on the main thread, empty elsewhere. A
// block may run on any of the pool's threads, so the queue, not the thread, names the work.
std::string currentQueueLabel();

// Marks a wait on the calling thread: while it lasts, a pool worker running this code does not
// count against the pool's width, so another worker takes the queues' next blocks. The queues'
// own waits (a `sync`, a queue's end waiting for its blocks, an operation's wait) mark themselves;
// code that waits on anything else from a block (a socket, a pipe, a child process, a condition)
// marks it. Off the pool it does nothing.
class BlockingScope final {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool m_marked;
};

} // namespace platform::dispatch
