#pragma once

#include <kevra/engine/job_system.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// Runs `step` on this thread until `done` holds; false after ten seconds of real time.
// The job thread works at its own pace, so tests wait for what it did, never for how long.
inline bool WaitFor(const std::function<bool()>& done, const std::function<void()>& step = {})
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (step)
            step();
        std::this_thread::yield();
    }
    return true;
}
