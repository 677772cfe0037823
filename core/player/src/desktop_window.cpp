/*
 * Puts the engine's window interface on top of the window layer: it creates a window with an
 * OpenGL context, forwards context and size calls to it, and turns its input into engine events.
 * PollEvent() takes events from the layer's queue and passes them through TranslateInputEvent(),
 * which works without a window and keeps its only state, the last pointer position, in the
 * caller's variables. Create() also installs a handler for the whole process that ends the program
 * when the X display is lost.
 */
#include <kevra/player/desktop_window.h>

#include <kevra/foundation/log.h>

#include <platform/window/display.h>
#include <platform/window/native_window.h>
#include <platform/window/system_cursor.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace kevra {

namespace {

// Xlib ends the process from inside whichever call finds the display gone, while the engine's
// threads still run; the exit handlers would then tear down what those threads and the
// renderer still use. The program ends at once instead, saying why.
int EndOnLostDisplay(Display*)
{
    LogError("kevra-player: the connection to the display was lost");
    // _Exit() does not flush the stdio buffers, so the message and other pending output are
    // written out first.
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

using ::platform::window::InputEvent;
using platform::NativeEvent;

std::unique_ptr<DesktopWindow> DesktopWindow::Create(const std::string& title, platform::Size points)
{
    // The count is read at the moment of the call, so the engine must already have taken it from
    // its configuration.
    return Create(title, points, platform::GetGLImpl()->GetRequestedMultisamples());
}

std::unique_ptr<DesktopWindow> DesktopWindow::Create(const std::string& title, platform::Size points, int multisamples)
{
    ::platform::window::NativeWindow::Options options;
    options.title = title;
    options.width = points.width;
    options.height = points.height;
    options.hidden = false;
    options.openGL = true;
    options.multisamples = multisamples;
    options.touchpadGestures = true;
    std::unique_ptr<::platform::window::NativeWindow> window = ::platform::window::NativeWindow::create(options);
    if (!window) {
        LogError("DesktopWindow: no window (%s)", ::platform::window::lastError());
        return nullptr;
    }
    // The process's one Xlib holds the window's connection too; off X the handler is never called.
    XSetIOErrorHandler(EndOnLostDisplay);
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(window)));
}

DesktopWindow::DesktopWindow(std::unique_ptr<::platform::window::NativeWindow> window)
    : m_window(std::move(window))
{
}

DesktopWindow::~DesktopWindow() = default;

bool DesktopWindow::MakeCurrent()
{
    return m_window->makeContextCurrent();
}

void DesktopWindow::SwapBuffers()
{
    m_window->swapBuffers();
}

platform::Size DesktopWindow::GetPointSize() const
{
    int width = 0, height = 0;
    m_window->size(width, height);
    return { width, height };
}

// Measured on the drawable, in pixels; on a scaled display this can differ from GetPointSize(), so
// the two are not interchangeable.
platform::Size DesktopWindow::GetPixelSize() const
{
    int width = 0, height = 0;
    m_window->drawableSize(width, height);
    return { width, height };
}

// Skips events the engine has no use for and returns at the first that translates, so false means
// the queue is empty and not merely that one event was ignored. Events with window ID 0 belong to
// no particular window and are let through.
bool DesktopWindow::PollEvent(NativeEvent& event)
{
    InputEvent input;
    while (::platform::window::pollEvent(input)) {
        // The shell has one window; events of any other are not ours.
        if (input.windowID != 0 && input.windowID != m_window->id())
            continue;
        // Other windows' events were dropped above, so they never disturb the last position that
        // motion is measured from.
        if (std::optional<NativeEvent> translated = TranslateInputEvent(input, m_lastX, m_lastY)) {
            event = *translated;
            return true;
        }
    }
    return false;
}

std::optional<platform::PixelFormat> DesktopWindow::GetPixelFormat() const
{
    // The query takes no window and answers for the current context, so this window's context must
    // be current.
    return platform::QueryCurrentPixelFormat();
}

// Types other than the hand and the arrow leave the cursor as it is.
void DesktopWindow::SetCursorType(platform::CursorType type)
{
    if (type == platform::kCursorPointingHand)
        ::platform::window::setSystemCursor(::platform::window::SystemCursor::Hand);
    else if (type == platform::kCursorArrow)
        ::platform::window::setSystemCursor(::platform::window::SystemCursor::Arrow);
}

std::optional<NativeEvent> TranslateInputEvent(const InputEvent& input, int& lastX, int& lastY)
{
    NativeEvent event;
    // Casting to int32_t drops any fraction of the position.
    auto position = [&] {
        event.x = static_cast<int32_t>(input.x);
        event.y = static_cast<int32_t>(input.y);
    };
    switch (input.type) {
    case InputEvent::Type::WindowCloseRequested:
    case InputEvent::Type::Quit:
        event.kind = NativeEvent::Kind::Close;
        return event;
    case InputEvent::Type::KeyDown:
    case InputEvent::Type::KeyUp:
        event.kind = input.type == InputEvent::Type::KeyDown ? NativeEvent::Kind::KeyDown : NativeEvent::Kind::KeyUp;
        event.key = input.keycode;
        event.modifiers = input.keyModifiers;
        event.repeat = input.repeat;
        return event;
    // Left stays 1, right 3 becomes 2, and every other button, the middle one included, becomes 3.
    case InputEvent::Type::MouseDown:
    case InputEvent::Type::MouseUp:
        event.kind = input.type == InputEvent::Type::MouseDown ? NativeEvent::Kind::MouseButtonDown : NativeEvent::Kind::MouseButtonUp;
        // The window layer counts left 1, middle 2, right 3; the engine knows primary 1 and secondary 2.
        event.button = static_cast<uint8_t>(input.button == 1 ? 1 : input.button == 3 ? 2 : 3);
        event.clicks = static_cast<uint8_t>(input.clicks);
        position();
        // Presses and releases move the last position too: after a press at (100, 50), motion to
        // (104, 47) reports a movement of (4, -3).
        lastX = event.x;
        lastY = event.y;
        return event;
    case InputEvent::Type::MouseMotion:
        event.kind = NativeEvent::Kind::MouseMotion;
        position();
        event.xrel = event.x - lastX;
        event.yrel = event.y - lastY;
        lastX = event.x;
        lastY = event.y;
        return event;
    // Scrolling leaves the last position alone, so the next motion still counts from the last
    // press, release or motion.
    case InputEvent::Type::MouseWheel:
        event.kind = NativeEvent::Kind::MouseWheel;
        position();
        event.wheel_x = static_cast<int32_t>(input.wheelX);
        event.wheel_y = static_cast<int32_t>(input.wheelY);
        return event;
    // For a resize, x and y carry the new width and height, not a position.
    case InputEvent::Type::WindowResized:
        event.kind = NativeEvent::Kind::Resized;
        event.width = static_cast<int32_t>(input.x);
        event.height = static_cast<int32_t>(input.y);
        return event;
    case InputEvent::Type::WindowFocusGained:
        event.kind = NativeEvent::Kind::FocusGained;
        return event;
    case InputEvent::Type::WindowFocusLost:
        event.kind = NativeEvent::Kind::FocusLost;
        return event;
    case InputEvent::Type::TouchDown:
    case InputEvent::Type::TouchUp:
    case InputEvent::Type::TouchMotion:
    case InputEvent::Type::GestureBegin:
    case InputEvent::Type::GestureChange:
    case InputEvent::Type::GestureEnd:
        // GestureEnd is what remains when the other five types are ruled out; a case label added
        // above without its own branch here would be reported as GestureEnd.
        event.kind = input.type == InputEvent::Type::TouchDown ? NativeEvent::Kind::TouchBegin
            : input.type == InputEvent::Type::TouchUp          ? NativeEvent::Kind::TouchEnd
            : input.type == InputEvent::Type::TouchMotion      ? NativeEvent::Kind::TouchMove
            : input.type == InputEvent::Type::GestureBegin     ? NativeEvent::Kind::GestureBegin
            : input.type == InputEvent::Type::GestureChange    ? NativeEvent::Kind::GestureChange
                                                               : NativeEvent::Kind::GestureEnd;
        // The position is stored twice, as whole numbers in x and y and as floats in gesture_x and
        // gesture_y, which can keep a fraction.
        position();
        event.gesture_x = static_cast<float>(input.x);
        event.gesture_y = static_cast<float>(input.y);
        event.scale = static_cast<float>(input.scale);
        event.rotation = static_cast<float>(input.rotation);
        return event;
    default:
        // No value makes PollEvent() go on to the next event in the queue.
        return std::nullopt;
    }
}

} // namespace kevra
