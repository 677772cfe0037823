#pragma once

#include <platform/reactive/signal.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// What one subscription to a client's signal received, once it ended on the main queue.
template <typename T>
struct Outcome {
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;
};

template <typename T>
Outcome<T> receive(const platform::reactive::Signal<T>& signal)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto subscription = signal.subscribe([outcome](const T& v) { outcome->values.push_back(v); }, [outcome](const Error& e) { outcome->error = e; },
        [outcome] { outcome->completed = true; });
    EXPECT_TRUE(testing::support::runMainUntil([&] { return outcome->error || outcome->completed; }));
    testing::support::drainMain();
    return *outcome;
}
