#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing::support {

// The id of a process that ran and has ended: what a folder left by an earlier run is named after.
inline pid_t endedProcessID()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    EXPECT_GT(child, 0);
    if (child > 0) {
        EXPECT_EQ(::waitpid(child, nullptr, 0), child);
    }
    return child;
}

} // namespace testing::support
