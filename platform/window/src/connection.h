#pragma once

struct SDL_Window;

namespace platform::window {

// Learns the display connection from a window SDL made, so that later calls can tell that it
// has broken before they use it.
void watchConnectionOf(SDL_Window* window);
// The descriptor of SDL's connection to the X display once known, else -1 (no X, or no window
// made yet).
int displayConnection();

} // namespace platform::window
