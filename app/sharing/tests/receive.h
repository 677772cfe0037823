/*
 * Turns an asynchronous signal into a plain value that a test can inspect: it subscribes, pumps
 * the main queue until an error or the completion arrives, and returns a copy of what was
 * gathered.
 */
#pragma once

#include <platform/reactive/signal.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

// What one subscription received, once it ended.
template <typename T>
struct Received {
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;
};

// Subscribes and runs the main queue until the signal ends.
template <typename T>
Received<T> receive(const platform::reactive::Signal<T>& signal)
{
    // The callbacks share ownership of the state, so one that fires after a wait that gave up
    // still writes to live memory. The mutex allows them to run on another thread than the waiting
    // one.
    auto shared = std::make_shared<std::pair<std::mutex, Received<T>>>();
    auto subscription = signal.subscribe(
        [shared](const T& v) {
            std::lock_guard guard(shared->first);
            shared->second.values.push_back(v);
        },
        [shared](const Error& e) {
            std::lock_guard guard(shared->first);
            shared->second.error = e;
        },
        [shared] {
            std::lock_guard guard(shared->first);
            shared->second.completed = true;
        });
    // If the signal does not end in time, the test is marked as failed but goes on, and the caller
    // gets whatever had arrived by then.
    EXPECT_TRUE(testing::support::runMainUntil([&] {
        std::lock_guard guard(shared->first);
        return shared->second.error || shared->second.completed;
    }));
    std::lock_guard guard(shared->first);
    return shared->second;
}
