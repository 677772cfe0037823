#pragma once

#include <platform/reactive/disposable.h>
#include <platform/ui/notification_center.h>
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


// Hears the notifications named `name` ("" for every name) of the object known as `sender`
// (null for any object) from the process's one centre, for as long as the result lives.
inline platform::reactive::ScopedDisposable observeNotifications(const std::string& name, const void* sender,
    std::function<void(const platform::ui::Notification&)> block)
{
    return platform::reactive::NotificationCenter::defaultCenter()->notifications(name, sender).subscribe(
        [block = std::move(block)](const platform::reactive::Notification& n) { block(platform::ui::notificationFromCentre(n)); });
}

template <typename T>
const void* identityOf(const std::shared_ptr<T>& object)
{
    return platform::reactive::notificationIdentity(object);
}
