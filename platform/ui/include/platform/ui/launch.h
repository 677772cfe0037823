#pragma once

#include <platform/ui/application.h>
#include <platform/ui/backend.h>

#include <chrono>
#include <future>

namespace platform::ui {

// How often a launch waiting for a start on another thread answers the window manager's pings.
inline constexpr std::chrono::milliseconds kLaunchAnswersPingsEvery { 10 };

// The launch beside a start that runs on a thread of its own (the embedded browser's, say): the
// application finishes launching (its delegate's will- and did-finish) while the start goes on,
// and then waits for the start, answering the window manager's pings to a window already shown
// meanwhile, so that it does not look hung; every other event waits for the main loop. Whatever
// the launch needs of the start has to wait for it itself. The start's outcome.
template <typename Started>
Started finishLaunchingBeside(Application& application, std::future<Started>& start)
{
    application.finishLaunching();
    while (start.wait_for(kLaunchAnswersPingsEvery) != std::future_status::ready)
        if (!application.windows().empty())
            backend().answerWindowManagerPings();
    return start.get();
}

} // namespace platform::ui
