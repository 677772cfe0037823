#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/observation.h>

#include <any>
#include <memory>

namespace platform::ui {

class Responder;

// The platform's option bits.
namespace TrackingAreaOptions {
inline constexpr unsigned MouseEnteredAndExited = 0x01, MouseMoved = 0x02, CursorUpdate = 0x04,
                          ActiveWhenFirstResponder = 0x10, ActiveInKeyWindow = 0x20, ActiveInActiveApp = 0x40,
                          ActiveAlways = 0x80, AssumeInside = 0x100, InVisibleRect = 0x200, EnabledDuringMouseDrag = 0x400;
}

// A region of a view, in the view's coordinates, whose owner is told when the pointer enters,
// leaves or moves in it, while the area is active. With InVisibleRect the area follows the
// view's visible rectangle instead of `rect`.
class TrackingArea final : public Object {
public:
    static std::shared_ptr<TrackingArea> create(Rect rect, unsigned options, const std::shared_ptr<Responder>& owner, std::any userInfo = {});
    TrackingArea(Rect rect, unsigned options, const std::shared_ptr<Responder>& owner, std::any userInfo);

    Rect rect() const { return m_rect; }
    unsigned options() const { return m_options; }
    std::shared_ptr<Responder> owner() const { return m_owner.lock(); }
    const std::any& userInfo() const { return m_userInfo; }

    // Whether the pointer was inside at the last update; kept by the window.
    bool isInside() const { return m_inside; }
    void setInside(bool inside) { m_inside = inside; }

private:
    Rect m_rect;
    unsigned m_options;
    std::weak_ptr<Responder> m_owner;
    std::any m_userInfo;
    bool m_inside;
};

} // namespace platform::ui
