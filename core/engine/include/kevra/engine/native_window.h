#pragma once

#include <kevra/engine/gl_impl.h>
#include <kevra/engine/render_window.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace platform::gl {
class Context;
}

namespace kevra::platform {

// Input as the window layer reports it: SDL 2 key codes and modifiers, positions in points
// with the origin at the top left, buttons already numbered 1 primary and 2 secondary.
struct NativeEvent {
    enum class Kind {
        Close,
        KeyDown,
        KeyUp,
        MouseButtonDown,
        MouseButtonUp,
        MouseMotion,
        MouseWheel,
        Resized,
        FocusGained,
        FocusLost,
        // A finger down, up or moving: at `gesture_x`, `gesture_y`.
        TouchBegin,
        TouchEnd,
        TouchMove,
        // Fingers moving together, centred on `gesture_x`, `gesture_y`: a begin, steps of
        // `scale` and `rotation`, an end.
        GestureBegin,
        GestureChange,
        GestureEnd,
    };
    Kind kind = Kind::Close;
    int64_t key = 0;
    uint32_t modifiers = 0;
    bool repeat = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t xrel = 0;
    int32_t yrel = 0;
    int32_t wheel_x = 0;
    int32_t wheel_y = 0;
    uint8_t button = 0;
    uint8_t clicks = 0;
    int32_t width = 0; // Resized: the new size in points
    int32_t height = 0;
    float gesture_x = 0; // touch and gesture events, in points
    float gesture_y = 0;
    float scale = 1;    // a gesture step's magnification, 1 meaning unchanged
    float rotation = 0; // a gesture step's turn in radians, clockwise on screen
};

// What the engine view needs of a window with an OpenGL context: a window on screen, or
// an offscreen one for running without a display.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual bool MakeCurrent() = 0;
    virtual void SwapBuffers() = 0;
    virtual Size GetPointSize() const = 0;
    virtual Size GetPixelSize() const = 0;
    virtual bool PollEvent(NativeEvent& event) = 0;
    // The format of the context; none when it cannot tell (the context must be current).
    virtual std::optional<PixelFormat> GetPixelFormat() const = 0;
    virtual void SetCursorType(CursorType) {}
    // Asks for a context drawing `samples` per pixel, before anything is drawn in it; false
    // when the window cannot change its context (the pixel format then tells what it has).
    virtual bool RequestMultisamples(int) { return false; }
};

// An offscreen window over a headless EGL context. Its input is whatever is injected.
class HeadlessWindow final : public NativeWindow {
public:
    // Null when no headless context can be made.
    static std::unique_ptr<HeadlessWindow> Create(Size pixels, float pointFactor = 1.0f, int multisamples = 0);
    ~HeadlessWindow() override;

    bool MakeCurrent() override;
    void SwapBuffers() override;
    Size GetPointSize() const override;
    Size GetPixelSize() const override;
    bool PollEvent(NativeEvent& event) override;
    std::optional<PixelFormat> GetPixelFormat() const override;
    // Makes its context again with that many samples (EGL's nearest), at the same size.
    bool RequestMultisamples(int samples) override;

    void Inject(const NativeEvent& event);
    // Resizes the offscreen framebuffer (the context must be current) and reports it as the
    // window layer would: a Resized event in points.
    bool Resize(Size pixels);
    // The last drawn frame, RGBA, top row first; the context must be current.
    std::vector<uint8_t> ReadPixels() const;

private:
    HeadlessWindow(std::unique_ptr<::platform::gl::Context> context, float pointFactor);
    std::unique_ptr<::platform::gl::Context> m_context;
    float m_pointFactor;
    std::deque<NativeEvent> m_injected;
};

// Reads the format of the current context from OpenGL.
std::optional<PixelFormat> QueryCurrentPixelFormat();

} // namespace kevra::platform
