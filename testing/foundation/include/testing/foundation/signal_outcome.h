#pragma once

#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What one subscription to a client's signal received, once it ended.
template <typename T>
struct Outcome {
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;
};

// Subscribes and runs the main queue until the signal ends, on whichever thread it ends.
template <typename T>
Outcome<T> receive(const platform::reactive::Signal<T>& signal)
{
    struct Shared {
        std::mutex lock;
        Outcome<T> outcome;
    };
    auto shared = std::make_shared<Shared>();
    auto subscription = signal.subscribe(
        [shared](const T& v) {
            std::lock_guard guard(shared->lock);
            shared->outcome.values.push_back(v);
        },
        [shared](const Error& e) {
            std::lock_guard guard(shared->lock);
            shared->outcome.error = e;
        },
        [shared] {
            std::lock_guard guard(shared->lock);
            shared->outcome.completed = true;
        });
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        std::lock_guard guard(shared->lock);
        return shared->outcome.error || shared->outcome.completed;
    }));
    testing::support::drainMain();
    std::lock_guard guard(shared->lock);
    return shared->outcome;
}

// Waits, without running the main queue, until what was sent to `scheduler` so far has run.
inline void waitForScheduler(const std::shared_ptr<platform::reactive::Scheduler>& scheduler)
{
    std::promise<void> done;
    scheduler->perform([&] { done.set_value(); });
    done.get_future().wait();
}

// How many of the recorded requests begin with `prefix`.
inline std::size_t countWithPrefix(const std::vector<std::string>& requests, const std::string& prefix)
{
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
}
