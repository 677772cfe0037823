#pragma once

#include <platform/ui/color.h>
#include <platform/ui/geometry.h>
#include <platform/ui/view_controller.h>
#include <platform/ui/window.h>

#include <memory>

namespace platform::ui {

enum class PopoverBehavior { ApplicationDefined = 0, Transient = 1, Semitransient = 2 };

// Content shown next to a rectangle of a view, in a borderless window that follows the view's
// window. A transient pop-over closes on a mouse-down outside it, and on Escape in the window it
// was shown from before anything there sees the key; it never takes the key window, so typing
// stays in the view that opened it.
class Popover final : public Object {
public:
    static std::shared_ptr<Popover> create() { return std::make_shared<Popover>(); }
    ~Popover();

    std::shared_ptr<ViewController> contentViewController() const { return m_controller; }
    void setContentViewController(const std::shared_ptr<ViewController>& controller) { m_controller = controller; }
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    PopoverBehavior behavior() const { return m_behavior; }
    void setBehavior(PopoverBehavior behavior) { m_behavior = behavior; }
    bool animates() const { return m_animates; }
    void setAnimates(bool animates) { m_animates = animates; }

    // MaxY is below the rectangle in a flipped view and above it otherwise: the pop-over goes
    // on the side of the view's maximum-Y edge.
    void showRelativeToRect(const Rect& rect, const std::shared_ptr<View>& view, RectEdge preferredEdge);
    void close();
    bool isShown() const { return m_shown; }
    // The colour of the thin edge drawn round the content, inside the window.
    static Color edgeColor();
    // The window the content is shown in while the pop-over is up.
    std::shared_ptr<Window> window() const { return m_window; }

private:
    std::shared_ptr<ViewController> m_controller;
    Size m_contentSize;
    PopoverBehavior m_behavior = PopoverBehavior::ApplicationDefined;
    bool m_animates = true;
    bool m_shown = false;
    std::shared_ptr<Window> m_window;
    std::weak_ptr<Window> m_anchorWindow;
    std::shared_ptr<Object> m_monitor;
};

} // namespace platform::ui
