#pragma once

#include <platform/dispatch/clock.h>
#include <platform/dispatch/queue.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testing::support {

// Pumps the main queue until `predicate` holds; false after `timeout` of real time.
bool runMainUntil(const std::function<bool()>& predicate, platform::dispatch::Duration timeout = platform::dispatch::seconds(10));
// Runs every block pending on the main queue (and those they post).
std::size_t drainMain();

// Installs a virtual clock as the current clock for the test's duration. `advance`
// moves it and drains the main queue after each callback, so chains of delays run out.
class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void advance(platform::dispatch::Duration by);
    void advanceSeconds(double s) { advance(platform::dispatch::seconds(s)); }
    platform::dispatch::VirtualClock& clock() { return *m_clock; }
    std::shared_ptr<platform::dispatch::VirtualClock> clockPtr() const { return m_clock; }

private:
    std::shared_ptr<platform::dispatch::VirtualClock> m_clock;
};

} // namespace testing::support
