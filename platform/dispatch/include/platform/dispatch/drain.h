#pragma once

#include <platform/dispatch/clock.h>

#include <chrono>

namespace platform::dispatch {

// The orderly end of a process's background work: waits until every serial and concurrent
// queue alive now has run what it was given before the call (a concurrent queue through a
// barrier), or until the time is up. Work those blocks add later is not waited for. True when
// every queue finished in time. Call it from the main thread with the main loop stopped: a block
// that waits for the main queue meanwhile keeps its queue from finishing until the time is up.
bool drainBackgroundQueues(std::chrono::milliseconds within);

} // namespace platform::dispatch
