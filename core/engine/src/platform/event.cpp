/*
 * Keeps one process-wide FIFO of events and the last known mouse state, both behind a single
 * mutex. Producers append with PushEvent and record the mouse with SetMouseState, while the
 * consumer drains the queue through PollEvent. Converters for key modifiers and checks on platform
 * names sit beside it and share no state.
 */
#include <kevra/engine/event.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace kevra::platform {

namespace {

struct EventState {
    // Producers and the consumer share the frame thread here; the lock keeps the queue
    // sound should a producer ever run elsewhere.
    std::mutex lock;
    std::deque<Event> queue;
    int mouseX = 0;
    int mouseY = 0;
    int32_t buttons = 0;
};

EventState& State()
{
    static EventState state;
    return state;
}

} // namespace

void PushEvent(const Event& event)
{
    std::lock_guard guard(State().lock);
    State().queue.push_back(event);
}

// Returns false and leaves event untouched when the queue is empty, so callers can loop until
// false.
bool PollEvent(Event& event)
{
    std::lock_guard guard(State().lock);
    if (State().queue.empty())
        return false;
    event = State().queue.front();
    State().queue.pop_front();
    return true;
}

void RemoveEventsForWindow(const RenderWindow* window)
{
    // A null window would otherwise match the queued events whose window is null and remove them.
    if (!window)
        return;
    std::lock_guard guard(State().lock);
    std::erase_if(State().queue, [window](const Event& event) { return event.window == window; });
}

int32_t GetMouseState(int& x, int& y)
{
    std::lock_guard guard(State().lock);
    x = State().mouseX;
    y = State().mouseY;
    return State().buttons;
}

void SetMouseState(int x, int y, int32_t buttons)
{
    std::lock_guard guard(State().lock);
    State().mouseX = x;
    State().mouseY = y;
    State().buttons = buttons;
}

int32_t GetKeyState(int)
{
    return 0;
}

int32_t GetModifierState()
{
    return 0;
}

int64_t ConvertKeyCode(int64_t sdlKey)
{
    return sdlKey;
}

// Either bit of a pair's mask is enough to set our flag, so left and right keys become one. For
// example 0x0041 holds one shift bit and one control bit and gives kModShift | kModControl. Bits
// outside the table are dropped.
int64_t ConvertKeyModifiers(uint32_t sdlModifiers)
{
    struct Pair {
        uint32_t sdl;
        int64_t ours;
    };
    static constexpr Pair kModifiers[] = {
        { 0x0003, kModShift },     // left or right shift
        { 0x00C0, kModControl },   // left or right control
        { 0x0300, kModAlt },       // left or right alt
        { 0x0C00, kModCommand },   // left or right GUI key
        { 0x1000, kModNumericPad },
        { 0x2000, kModCapsLock },
    };
    int64_t modifiers = 0;
    for (const Pair& pair : kModifiers) {
        if (sdlModifiers & pair.sdl)
            modifiers |= pair.ours;
    }
    return modifiers;
}

const char* GetPlatformName()
{
    return kPlatformLinux;
}

bool IsPlatformMobile(const char* name)
{
    return name && (std::strcmp(name, kPlatformIOS) == 0 || std::strcmp(name, kPlatformAndroid) == 0);
}

} // namespace kevra::platform
