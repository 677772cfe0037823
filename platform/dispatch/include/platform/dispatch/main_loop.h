#pragma once

namespace platform::dispatch {

// Whether the main queue's run() is running and quit() was called since it started: the
// outermost loop is about to end, so a nested loop (a menu's tracking, a modal session, a
// panel waiting for its answer) returns rather than hold the quit up. A quit while nothing
// runs the main loop (a test pumping the queue by hand) is none.
bool mainLoopQuitPending();

} // namespace platform::dispatch
