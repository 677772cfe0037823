#pragma once

#include <platform/dispatch/queue.h>

#include <memory>

namespace platform::dispatch::detail {

// What a queue hands the pool: its own state, told to run a turn. A serial queue posts itself
// once and runs its blocks in order while it has any; a concurrent queue posts one task per
// block it may start.
class Job {
public:
    virtual ~Job() = default;
    // `block` and `barrier` are what the job was posted with.
    virtual void runTurn(Block& block, bool barrier) = 0;
};

void post(std::shared_ptr<Job> job, Block block = {}, bool barrier = false);

} // namespace platform::dispatch::detail
