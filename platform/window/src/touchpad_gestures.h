#pragma once

#include <platform/window/input_event.h>

#include <cstdint>
#include <deque>

struct SDL_Window;

namespace platform::window {

// Turns the X server's touchpad pinches (XInput 2.4 gesture events) into the gesture events
// SDL's multi-finger gestures make: a begin, a step for each update with the scale against the
// update before and the angle turned since it, and an end. One pinch at a time, as a touchpad
// makes them.
// One of the server's pinch events (XIGesturePinchEvent), with what is used of it.
struct PinchStep {
    enum class Phase { Begin, Update, End };
    Phase phase = Phase::Update;
    double scale = 1;        // the fingers' spread against the pinch's start
    double angleDegrees = 0; // turned since the event before, clockwise on screen
    double x = 0, y = 0;     // in the window
    int fingers = 2;
    int device = 0;
    std::uint32_t timeMs = 0;
};

class PinchTranslator {
public:
    // Appends what `pinch` makes for the window `windowID` to `out`.
    void translate(const PinchStep& pinch, std::uint32_t windowID, std::deque<InputEvent>& out);

private:
    bool m_pinching = false;
    double m_lastScale = 1;
};

// Asks the X server for the window's touchpad pinches, over a connection of this module's own.
// False, with one line logged for the whole run, where the server has no XInput 2.4 (or the
// window is no X window): SDL's gestures are then the only ones.
bool selectTouchpadGestures(SDL_Window* window);

// Appends the pinches the server has sent so far to `out`. Main thread only.
void takeTouchpadGestures(std::deque<InputEvent>& out);
// The descriptor of the pinches' connection, or -1 when there is none; and whether events of it
// are already read and waiting, which a poll() of the descriptor would not see. Main thread only.
int touchpadGestureConnection();
bool touchpadGesturesQueued();

} // namespace platform::window
