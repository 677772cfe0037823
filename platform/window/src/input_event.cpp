#include <platform/window/display.h>
#include <platform/window/input_event.h>

#include <SDL.h>

namespace platform::window {

namespace {

void setMouse(InputEvent& out, std::uint32_t window, double x, double y)
{
    out.windowID = window;
    out.x = x;
    out.y = y;
}

bool translate(const SDL_Event& in, InputEvent& out)
{
    out = InputEvent {};
    out.timestampMs = in.common.timestamp;
    switch (in.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.type = in.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp;
        setMouse(out, in.button.windowID, in.button.x, in.button.y);
        out.button = in.button.button == SDL_BUTTON_LEFT ? 1 : in.button.button == SDL_BUTTON_RIGHT ? 3 : 2;
        out.clicks = in.button.clicks;
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    case SDL_MOUSEMOTION:
        out.type = InputEvent::Type::MouseMotion;
        setMouse(out, in.motion.windowID, in.motion.x, in.motion.y);
        out.button = (in.motion.state & SDL_BUTTON_LMASK) ? 1 : (in.motion.state & SDL_BUTTON_RMASK) ? 3 : (in.motion.state ? 2 : 0);
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    case SDL_MOUSEWHEEL: {
        out.type = InputEvent::Type::MouseWheel;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        setMouse(out, in.wheel.windowID, mx, my);
        double sign = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        out.wheelX = in.wheel.preciseX * sign;
        out.wheelY = in.wheel.preciseY * sign;
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.type = in.type == SDL_KEYDOWN ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
        out.windowID = in.key.windowID;
        out.keycode = in.key.keysym.sym;
        out.scancode = in.key.keysym.scancode;
        out.keyModifiers = in.key.keysym.mod;
        out.repeat = in.key.repeat != 0;
        return true;
    case SDL_TEXTINPUT:
        out.type = InputEvent::Type::TextInput;
        out.windowID = in.text.windowID;
        out.text = in.text.text;
        out.keyModifiers = static_cast<std::uint16_t>(SDL_GetModState());
        return true;
    case SDL_WINDOWEVENT:
        out.windowID = in.window.windowID;
        switch (in.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.type = InputEvent::Type::WindowResized;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_MOVED:
            out.type = InputEvent::Type::WindowMoved;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = InputEvent::Type::WindowFocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.type = InputEvent::Type::WindowFocusLost; return true;
        case SDL_WINDOWEVENT_CLOSE: out.type = InputEvent::Type::WindowCloseRequested; return true;
        case SDL_WINDOWEVENT_EXPOSED: out.type = InputEvent::Type::WindowExposed; return true;
        case SDL_WINDOWEVENT_ENTER: out.type = InputEvent::Type::WindowEnter; return true;
        case SDL_WINDOWEVENT_LEAVE: out.type = InputEvent::Type::WindowLeave; return true;
        default: return false;
        }
    case SDL_DROPBEGIN:
        out.type = InputEvent::Type::DropBegin;
        out.windowID = in.drop.windowID;
        return true;
    case SDL_DROPFILE:
        out.type = InputEvent::Type::DropFile;
        out.windowID = in.drop.windowID;
        if (in.drop.file) {
            out.text = in.drop.file;
            SDL_free(in.drop.file);
        }
        return true;
    case SDL_DROPCOMPLETE:
        out.type = InputEvent::Type::DropComplete;
        out.windowID = in.drop.windowID;
        return true;
    case SDL_QUIT:
        out.type = InputEvent::Type::Quit;
        return true;
    default:
        return false;
    }
}

} // namespace

bool pollEvent(InputEvent& event)
{
    if (!displayAvailable())
        return false;
    SDL_Event raw;
    while (SDL_PollEvent(&raw)) {
        if (translate(raw, event))
            return true;
    }
    return false;
}

std::uint16_t currentKeyModifiers()
{
    return displayAvailable() ? static_cast<std::uint16_t>(SDL_GetModState()) : 0;
}

void startTextInput()
{
    if (displayAvailable())
        SDL_StartTextInput();
}

void stopTextInput()
{
    if (displayAvailable())
        SDL_StopTextInput();
}

} // namespace platform::window
