#pragma once

#include <platform/reactive/signal.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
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
