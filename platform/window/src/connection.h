#pragma once

struct SDL_Window;

namespace platform::window {

// Learns the display connection from a window SDL made, so that later calls can tell that it
// has broken before they use it.
void watchConnectionOf(SDL_Window* window);

} // namespace platform::window
