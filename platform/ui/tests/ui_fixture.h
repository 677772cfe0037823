#pragma once

#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

// A headless application on a virtual clock, fresh for each test.
class UITest : public ::testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        platform::ui::testing::resetUI();
    }
    void TearDown() override
    {
        platform::ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
};

