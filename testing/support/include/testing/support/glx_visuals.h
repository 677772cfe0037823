#pragma once

#include <string>

namespace testing::support {

// What the display's GLX driver itself offers a double-buffered window with 24 depth and 8
// stencil bits when asked for at least `samples` per pixel: the fewest samples of such a
// configuration, 0 when it has none (or the display cannot be reached). Tests hold a
// window's context to this answer rather than to a count they hope for.
int glxWindowSamples(const std::string& display, int samples);

} // namespace testing::support
