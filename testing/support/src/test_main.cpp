#include <platform/dispatch/queue.h>

#include <gtest/gtest.h>

// The test process's main thread is the main queue's thread, as in the application.
int main(int argc, char** argv)
{
    platform::dispatch::mainQueue()->bindToCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
