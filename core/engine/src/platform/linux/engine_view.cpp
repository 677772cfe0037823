/*
 * Connects a native window to the engine: native events go in, engine events go to the shared
 * queue, and each frame is drawn and swapped. EngineView owns the native window and a LinuxWindow,
 * which passes window callbacks to its delegate and answers size questions from the native window.
 * ProcessEvents drains and translates the input, and Draw brings the GL context to kReady before
 * it updates the engine. The mouse button mask kept in the view is published with each mouse
 * position.
 */
#include <kevra/engine/engine_view.h>

#include <kevra/engine/engine.h>
#include <kevra/engine/event.h>
#include <kevra/engine/gl_impl.h>

#include <GL/gl.h>

namespace kevra::platform {

// Reaches the native window through the view, so the view's m_window must already be set.
LinuxWindow::LinuxWindow(EngineView& view)
    : m_view(view)
{
    Event event;
    event.type = kWindowCreated;
    event.window = this;
    PushEvent(event);
    m_view.GetNativeWindow().SetCursorType(GetCursorType());
}

LinuxWindow::~LinuxWindow()
{
    // Queued events hold a raw pointer to this window; any left behind would dangle for whoever
    // polls them.
    RemoveEventsForWindow(this);
}

void LinuxWindow::OnCreate()
{
    GetDelegate()->OnWindowCreated(this);
}

void LinuxWindow::OnDestroy()
{
    GetDelegate()->OnWindowDestroyed(this);
}

void LinuxWindow::OnResize(int width, int height)
{
    GetDelegate()->OnWindowResized(this, width, height);
}

float LinuxWindow::GetPointFactor() const
{
    // Pixels per point, taken from the widths alone: 1600 pixels over 800 points give 2.0. A
    // window without width gives 1.0 instead of a division by zero.
    Size points = GetPointSize();
    if (points.width <= 0)
        return 1.0f;
    return static_cast<float>(GetPixelSize().width) / static_cast<float>(points.width);
}

Size LinuxWindow::GetPointSize() const
{
    return m_view.GetNativeWindow().GetPointSize();
}

Size LinuxWindow::GetPixelSize() const
{
    return m_view.GetNativeWindow().GetPixelSize();
}

void LinuxWindow::Draw()
{
    GetDelegate()->Draw(this);
}

void LinuxWindow::SetCursorType(CursorType type)
{
    RenderWindow::SetCursorType(type);
    m_view.GetNativeWindow().SetCursorType(type);
}

EngineView::EngineView(std::shared_ptr<NativeWindow> window)
    : m_window(std::move(window))
{
    // Built in the body, once m_window is set, because the LinuxWindow constructor already calls
    // GetNativeWindow on this view.
    m_renderWindow = std::make_unique<LinuxWindow>(*this);
}

EngineView::~EngineView() = default;

bool EngineView::ProcessEvents()
{
    // A close request does not cut the loop short: events queued behind it are still handled, and
    // false is returned after the native queue is empty.
    NativeEvent event;
    while (m_window->PollEvent(event))
        HandleEvent(event);
    return !m_closeRequested;
}

// Publishes m_buttons along with the position, so a button event must update the mask before it
// calls this.
void EngineView::FillMousePosition(const NativeEvent& from, Event& to)
{
    to.x = from.x;
    to.y = from.y;
    SetMouseState(from.x, from.y, m_buttons);
}

// Cases that break out of the switch push the one event built here. Those that return have either
// dropped the input or pushed their own events.
void EngineView::HandleEvent(const NativeEvent& native)
{
    Event event;
    switch (native.kind) {
    case NativeEvent::Kind::Close:
        m_closeRequested = true;
        return;
    case NativeEvent::Kind::KeyDown:
    case NativeEvent::Kind::KeyUp:
        // A held key is one press and one release.
        if (native.repeat)
            return;
        event.type = native.kind == NativeEvent::Kind::KeyDown ? kKeyDown : kKeyUp;
        event.key = ConvertKeyCode(native.key);
        event.modifiers = ConvertKeyModifiers(native.modifiers);
        break;
    case NativeEvent::Kind::MouseButtonDown:
    case NativeEvent::Kind::MouseButtonUp:
        // Other buttons are dropped before they can reach the mask.
        if (native.button != kMouseButtonPrimary && native.button != kMouseButtonSecondary)
            return;
        if (native.kind == NativeEvent::Kind::MouseButtonDown) {
            event.type = kMouseButtonDown;
            m_buttons |= native.button;
        } else {
            event.type = kMouseButtonUp;
            m_buttons &= ~static_cast<int32_t>(native.button);
        }
        event.button = native.button;
        event.clicks = native.clicks;
        FillMousePosition(native, event);
        break;
    case NativeEvent::Kind::MouseMotion:
        event.type = kMouseMotion;
        // A motion names one button at most. With both held the primary one wins, and 0 means that
        // neither is down.
        event.button = (m_buttons & kMouseButtonPrimary) ? kMouseButtonPrimary : (m_buttons & kMouseButtonSecondary) ? kMouseButtonSecondary : 0;
        event.xrel = native.xrel;
        event.yrel = native.yrel;
        FillMousePosition(native, event);
        break;
    case NativeEvent::Kind::MouseWheel: {
        event.type = kMouseWheel;
        int x = 0, y = 0;
        // The wheel event is placed at the last published mouse position; the native event's own
        // coordinates are not used.
        GetMouseState(x, y);
        event.x = x;
        event.y = y;
        event.wheel_x = native.wheel_x;
        event.wheel_y = native.wheel_y;
        break;
    }
    case NativeEvent::Kind::Resized:
        PushResizeEvent(native.width, native.height);
        return;
    case NativeEvent::Kind::FocusGained:
        event.type = kWindowFocusGained;
        break;
    case NativeEvent::Kind::FocusLost:
        event.type = kWindowFocusLost;
        break;
    case NativeEvent::Kind::TouchBegin:
    case NativeEvent::Kind::TouchEnd:
    case NativeEvent::Kind::TouchMove:
        event.type = native.kind == NativeEvent::Kind::TouchBegin ? kTouchBegin : native.kind == NativeEvent::Kind::TouchEnd ? kTouchEnd : kTouchMove;
        event.x = native.x;
        event.y = native.y;
        event.gesture_x = native.gesture_x;
        event.gesture_y = native.gesture_y;
        break;
    case NativeEvent::Kind::GestureBegin:
    case NativeEvent::Kind::GestureChange:
    case NativeEvent::Kind::GestureEnd:
        PushGestureEvents(native);
        return;
    }
    PushEvent(event);
}

void EngineView::PushGestureEvents(const NativeEvent& native)
{
    // One gesture of the fingers is a pinch and a rotation at once; each group numbers its
    // phases began, ended, changed.
    const int64_t phase = native.kind == NativeEvent::Kind::GestureBegin ? 0 : native.kind == NativeEvent::Kind::GestureEnd ? 1 : 2;
    // Adding the phase to the first type of a group picks the event, so an ending pinch is
    // kGesturePinch + 1. Both groups must keep their three types consecutive and in this order.
    // Only a change carries the measured scale and rotation; a begin or end carries the neutral
    // 1.0 and 0.0.
    Event pinch;
    pinch.type = kGesturePinch + phase;
    pinch.gesture_x = native.gesture_x;
    pinch.gesture_y = native.gesture_y;
    pinch.scale = phase == 2 ? native.scale : 1.0f;
    Event rotate;
    rotate.type = kGestureRotate + phase;
    rotate.gesture_x = native.gesture_x;
    rotate.gesture_y = native.gesture_y;
    rotate.rotation = phase == 2 ? native.rotation : 0.0f;
    // The last mouse position follows the gesture's centre.
    SetMouseState(static_cast<int>(native.gesture_x), static_cast<int>(native.gesture_y), m_buttons);
    PushEvent(pinch);
    PushEvent(rotate);
}

void EngineView::PushResizeEvent(int width, int height)
{
    // Resizes that arrive before the engine is ready are dropped, not kept for later.
    if (!m_engineReady)
        return;
    Event event;
    event.type = kWindowResized;
    event.window = m_renderWindow.get();
    event.width = width;
    event.height = height;
    PushEvent(event);
}

// Returns what the engine's Update answers, or true while the engine is not ready.
bool EngineView::Draw()
{
    LinuxGLImpl& gl = LinuxGLImpl::Get();
    // Only a context that had reached kReady counts as lost. A failure before that leaves the
    // status alone, and the setup below is tried again on a later frame.
    bool current = m_window->MakeCurrent();
    if (!current && gl.GetStatus() == GLImpl::kReady)
        gl.MarkContextLost();
    if (current && gl.GetStatus() == GLImpl::kInitialized) {
        // Nothing is drawn in the context yet, so a window that can still take the
        // configured samples makes its context with them.
        if (gl.GetRequestedMultisamples() > 1)
            current = m_window->RequestMultisamples(gl.GetRequestedMultisamples()) || m_window->MakeCurrent();
    }
    // Read after the multisample request, since that may have replaced the context. Success sets
    // kReady, so later frames skip both setup steps until the status returns to kInitialized. An
    // unreadable format is passed on as a default PixelFormat.
    if (current && gl.GetStatus() == GLImpl::kInitialized) {
        std::optional<PixelFormat> format = m_window->GetPixelFormat();
        gl.ChoosePixelFormat(format.value_or(PixelFormat {}));
    }
    bool keepGoing = true;
    // Update runs even when the context could not be made current; only the swap depends on that.
    if (m_engineReady) {
        keepGoing = GetEngine().Update();
    } else if (current) {
        // Until the engine draws, the buffer is cleared so that the swap does not show undefined
        // content.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (current)
        m_window->SwapBuffers();
    return keepGoing;
}

} // namespace kevra::platform
