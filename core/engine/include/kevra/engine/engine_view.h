#pragma once

#include <kevra/engine/event.h>
#include <kevra/engine/native_window.h>
#include <kevra/engine/render_window.h>

#include <memory>

namespace kevra::platform {

class EngineView;

// The engine's render window over a native window: sizes come from the native window,
// everything that happens to it goes to the delegate.
class LinuxWindow final : public RenderWindow {
public:
    // Announces itself: a kWindowCreated event waits in the queue.
    explicit LinuxWindow(EngineView& view);
    // Takes back its events still queued, so none points at a window that is gone.
    ~LinuxWindow() override;

    void OnCreate() override;
    void OnDestroy() override;
    void OnResize(int width, int height) override;
    // Pixel width over point width; 1 while the window has no width.
    float GetPointFactor() const override;
    Size GetPointSize() const override;
    Size GetPixelSize() const override;
    void Draw() override;
    void SetCursorType(CursorType type) override;

private:
    EngineView& m_view;
};

// Hosts the engine in a native window: turns the window's input into platform events,
// picks the context's pixel format, and runs one engine frame per Draw once the engine is
// ready (before that it only clears). Lives on the thread that drives the frames.
class EngineView final {
public:
    explicit EngineView(std::shared_ptr<NativeWindow> window);
    ~EngineView();
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    RenderWindow* GetRenderWindow() { return m_renderWindow.get(); }
    NativeWindow& GetNativeWindow() { return *m_window; }
    bool IsEngineReady() const { return m_engineReady; }
    void SetEngineReady(bool ready) { m_engineReady = ready; }

    // Moves the native window's pending input into the event queue; false once the window
    // was asked to close.
    bool ProcessEvents();
    void HandleEvent(const NativeEvent& event);
    // One frame; the engine's answer, or true while the engine is not ready.
    bool Draw();
    bool IsCloseRequested() const { return m_closeRequested; }

private:
    void PushResizeEvent(int width, int height);
    void PushGestureEvents(const NativeEvent& native);
    void FillMousePosition(const NativeEvent& from, Event& to);

    std::shared_ptr<NativeWindow> m_window;
    std::unique_ptr<LinuxWindow> m_renderWindow;
    bool m_engineReady = false;
    bool m_closeRequested = false;
    int32_t m_buttons = 0;
};

} // namespace kevra::platform
