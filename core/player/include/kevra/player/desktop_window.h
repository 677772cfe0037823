#pragma once

#include <kevra/engine/native_window.h>
#include <kevra/engine/platform.h>

#include <platform/window/input_event.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::window {
class NativeWindow;
}

namespace kevra {

// A window on the desktop with an OpenGL 2.1 context, through the window layer.
class DesktopWindow final : public platform::NativeWindow {
public:
    // Null without a display, or when the window layer refuses the window or its context.
    // The context asks for `multisamples` per pixel, and has none when the driver cannot
    // give them (its pixel format says so).
    static std::unique_ptr<DesktopWindow> Create(const std::string& title, platform::Size points, int multisamples);
    // The same with the count the engine's start took from the configuration (the OpenGL
    // status object's): a window made after the engine started gets the configured samples.
    static std::unique_ptr<DesktopWindow> Create(const std::string& title, platform::Size points);
    ~DesktopWindow() override;

    bool MakeCurrent() override;
    void SwapBuffers() override;
    platform::Size GetPointSize() const override;
    platform::Size GetPixelSize() const override;
    bool PollEvent(platform::NativeEvent& event) override;
    std::optional<platform::PixelFormat> GetPixelFormat() const override;
    void SetCursorType(platform::CursorType type) override;

private:
    explicit DesktopWindow(std::unique_ptr<::platform::window::NativeWindow> window);
    std::unique_ptr<::platform::window::NativeWindow> m_window;
    int m_lastX = 0;
    int m_lastY = 0;
};

// What a window layer event means to the engine view; none for events it does not use.
// Motion carries its movement since the last known position, which it updates.
std::optional<platform::NativeEvent> TranslateInputEvent(const ::platform::window::InputEvent& input, int& lastX, int& lastY);

} // namespace kevra
