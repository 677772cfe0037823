#pragma once

namespace platform::window {

// What wakes the main loop's wait from any thread: readable once signalled, until taken. An
// eventfd (both ends the same descriptor), else a pipe; neither end open (-1) when the
// process could make neither.
struct WakeChannel {
    int readEnd = -1;
    int writeEnd = -1;
    bool open() const { return readEnd >= 0 && writeEnd >= 0; }
};

// `makeEventfd` makes the eventfd (none: the system's), so that its failure can be shown.
WakeChannel openWakeChannel(int (*makeEventfd)() = nullptr);
void signalWake(const WakeChannel& channel);
// Empties it; whether it had been signalled.
bool takeWake(const WakeChannel& channel);

// Registers the event that ends SDL's own wait off X, once SDL's video is up: a wake-up
// signalled before the first wait must end that wait too.
void registerWakeEvent();

} // namespace platform::window
