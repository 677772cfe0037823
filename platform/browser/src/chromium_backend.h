#pragma once

#include "backend.h"

#include <memory>

namespace platform::browser {

// Chromium, started headless with --remote-debugging-pipe and driven over the DevTools
// protocol. Every page is a target attached with flattened sessions; every request is
// paused (Fetch) and answered by the browser layer; a request the browser-wide catch-all
// sees that no page session passed on is refused, so nothing reaches the network unasked.
std::shared_ptr<Backend> makeChromiumBackend();

} // namespace platform::browser
