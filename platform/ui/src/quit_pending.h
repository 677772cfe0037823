#pragma once

#include <platform/dispatch/main_loop.h>
#include <platform/ui/application.h>

namespace platform::ui {

// A quit went through, or the main loop was told to end: every nested loop returns then, so
// the quit goes on instead of waiting for the user to close what is open.
inline bool quitIsPending(const Application& application)
{
    return application.hasTerminated() || platform::dispatch::mainLoopQuitPending();
}

} // namespace platform::ui
