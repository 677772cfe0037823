#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/pasteboard.h>

#include <climits>
#include <memory>

namespace platform::ui {

class Window;

// The platform's drag operation bits.
namespace DragOperation {
inline constexpr unsigned None = 0, Copy = 1, Link = 2, Generic = 4, Private = 8, Move = 16, Delete = 32, Every = UINT_MAX;
}

// What a drop destination learns about a drag in progress.
class DraggingInfo final {
public:
    DraggingInfo(std::shared_ptr<Pasteboard> pasteboard, Point locationInWindow, unsigned sourceOperationMask,
        std::shared_ptr<Window> window);

    const std::shared_ptr<Pasteboard>& draggingPasteboard() const { return m_pasteboard; }
    Point draggingLocation() const { return m_location; }
    unsigned draggingSourceOperationMask() const { return m_mask; }
    std::shared_ptr<Window> draggingDestinationWindow() const { return m_window.lock(); }
    // The pasteboard's items, in order (the platform's enumeration of dragging items).
    const std::vector<PasteboardItem>& items() const { return m_pasteboard->items(); }

private:
    std::shared_ptr<Pasteboard> m_pasteboard;
    Point m_location;
    unsigned m_mask;
    std::weak_ptr<Window> m_window;
};

} // namespace platform::ui
