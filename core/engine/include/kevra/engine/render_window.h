#pragma once

#include <cstdint>

namespace kevra::platform {

class RenderWindow;

enum CursorType : int32_t { kCursorArrow = 0, kCursorPointingHand = 1 };

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

// Told by a render window what happens to it; the engine is the usual delegate.
class RenderWindowDelegate {
public:
    virtual void OnWindowCreated(RenderWindow* window) = 0;
    virtual void OnWindowDestroyed(RenderWindow* window) = 0;
    virtual void OnWindowResized(RenderWindow* window, int width, int height) = 0;
    virtual void Draw(RenderWindow* window) = 0;

protected:
    ~RenderWindowDelegate() = default;
};

// The window the engine draws into. It always has a delegate: a do-nothing one until
// somebody sets theirs.
class RenderWindow {
public:
    RenderWindow();
    virtual ~RenderWindow() = default;
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    virtual void OnCreate() = 0;
    virtual void OnDestroy() = 0;
    virtual void OnResize(int width, int height) = 0;
    // Pixels per point.
    virtual float GetPointFactor() const = 0;
    virtual Size GetPointSize() const = 0;
    virtual Size GetPixelSize() const = 0;
    virtual void Draw() = 0;
    virtual void OnNewContext() {}
    virtual void OnContextLoss() {}
    virtual void SetCursorType(CursorType type) { m_cursorType = type; }
    virtual CursorType GetCursorType() const { return m_cursorType; }

    // Null restores the do-nothing delegate.
    void SetDelegate(RenderWindowDelegate* delegate);
    RenderWindowDelegate* GetDelegate() const { return m_delegate; }

private:
    CursorType m_cursorType = kCursorArrow;
    RenderWindowDelegate* m_delegate;
};

} // namespace kevra::platform
