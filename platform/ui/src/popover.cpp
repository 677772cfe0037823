/*
 * Shows a controller's view in a borderless window placed beside a rectangle of another view. The
 * window is built at the first showing and reused afterwards, with size, content and position set
 * again each time. Unless the application controls closing itself, an event monitor closes the
 * pop-over on an outside click or on Escape. The m_shown flag ties showing, closing and the
 * monitor together.
 */
#include <platform/ui/popover.h>

#include <platform/ui/application.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/event.h>
#include <platform/ui/view.h>

namespace platform::ui {

namespace {

// A pop-over stands out from the window under it: a light panel inside a thin grey edge. The
// window's own grey would make the content look drawn straight onto the window below.
class PopoverFrameView final : public View {
public:
    using View::View;
    void drawRect(GraphicsContext&, const Rect&) override
    {
        Color::controlBackgroundColor().setFill();
        BezierPath::fillRect(bounds());
        Popover::edgeColor().setStroke();
        // Half a point inwards, a line one point wide falls wholly inside the bounds instead of
        // losing its outer half.
        BezierPath::strokeRect(bounds().insetBy(0.5, 0.5));
    }
};

} // namespace

Color Popover::edgeColor() { return Color::fromHex(0xB4B4B4); }

Popover::~Popover()
{
    // The monitor is registered with the application, not owned by the window, so it has to be
    // removed separately when the pop-over goes away.
    if (m_monitor)
        Application::shared()->removeMonitor(m_monitor);
    if (m_window)
        m_window->orderOut();
}

void Popover::setContentSize(Size size)
{
    m_contentSize = size;
    if (m_window)
        m_window->setContentSize(size);
}

void Popover::showRelativeToRect(const Rect& rect, const std::shared_ptr<View>& view, RectEdge preferredEdge)
{
    // Without a view in a window there is no way to work out a screen position, so the call does
    // nothing.
    if (!view || !view->window() || !m_controller)
        return;
    auto content = m_controller->view();
    if (!m_window) {
        m_window = Window::create({ 0, 0, m_contentSize.width, m_contentSize.height }, WindowStyleMask::Borderless);
        m_window->setContentView(std::make_shared<PopoverFrameView>(Rect { 0, 0, m_contentSize.width, m_contentSize.height }));
    }
    m_window->setContentSize(m_contentSize);
    // The content moves only when it is not already in this window, which also covers a controller
    // whose view has since been placed elsewhere.
    if (content->superview() != m_window->contentView()) {
        content->removeFromSuperview();
        m_window->contentView()->addSubview(content);
    }
    content->setFrame({ 0, 0, m_contentSize.width, m_contentSize.height });

    // The anchor in screen coordinates, then the window's origin beside the chosen edge.
    Rect inWindow = view->convertRectToView(rect, nullptr);
    Rect onScreen = view->window()->convertRectToScreen(inWindow);
    bool flipped = view->isFlipped();
    Point origin;
    switch (preferredEdge) {
    case RectEdge::MaxY:
    case RectEdge::MinY: {
        // MaxY is the lower edge in a flipped view and the upper one otherwise, while the screen's
        // y grows upwards. So MaxY in a flipped view opens below, and MaxY in an unflipped view
        // opens above.
        bool below = (preferredEdge == RectEdge::MaxY) == flipped;
        origin.x = onScreen.midX() - m_contentSize.width / 2;
        // The origin is the window's lower left corner. For an anchor from y 300 to 320 and a
        // height of 100, opening below gives 200 and opening above gives 320.
        origin.y = below ? onScreen.minY() - m_contentSize.height : onScreen.maxY();
        break;
    }
    case RectEdge::MaxX:
        origin = { onScreen.maxX(), onScreen.midY() - m_contentSize.height / 2 };
        break;
    case RectEdge::MinX:
        origin = { onScreen.minX() - m_contentSize.width, onScreen.midY() - m_contentSize.height / 2 };
        break;
    }
    m_window->setFrameOrigin(origin);
    m_window->orderFront();
    m_shown = true;

    m_anchorWindow = view->window();
    // Showing again while already open keeps the existing monitor; a second one would handle each
    // event twice.
    if (m_behavior != PopoverBehavior::ApplicationDefined && !m_monitor) {
        // The application holds the callback, so a strong reference would keep the pop-over from
        // being destroyed.
        std::weak_ptr<Popover> weak = std::static_pointer_cast<Popover>(shared_from_this());
        m_monitor = Application::shared()->addLocalMonitorForEvents(
            EventMask::LeftMouseDown | EventMask::RightMouseDown | EventMask::KeyDown, [weak](const Event& event) -> std::optional<Event> {
                auto self = weak.lock();
                if (!self || !self->m_shown)
                    return event;
                if (event.type() != EventType::KeyDown) {
                    // Clicks are passed on in either case, so an outside click closes the pop-over
                    // and still does its work where it landed.
                    if (event.window() != self->m_window)
                        self->close();
                    return event;
                }
                // Escape closes the innermost thing first: the pop-over before the window's
                // own cancel button, as it would a menu.
                bool escape = event.charactersIgnoringModifiers() == KeyCharacters::Escape
                    && !(event.modifierFlags() & (ModifierFlags::Command | ModifierFlags::Control | ModifierFlags::Option));
                auto key = Application::shared()->keyWindow();
                // Escape counts only while the anchor's window or the pop-over itself is key, so
                // typing in an unrelated window does not close it.
                if (!escape || !key || (key != self->m_anchorWindow.lock() && key != self->m_window))
                    return event;
                self->close();
                // Returning nothing consumes the key, so the window below does not act on the same
                // Escape.
                return std::nullopt;
            });
    }
}

void Popover::close()
{
    if (!m_shown)
        return;
    // The flag is cleared first, so a repeated or nested close returns at once.
    m_shown = false;
    if (m_monitor) {
        auto monitor = std::move(m_monitor);
        Application::shared()->removeMonitor(monitor);
    }
    if (m_window)
        m_window->orderOut();
}

} // namespace platform::ui
