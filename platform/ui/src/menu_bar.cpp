/*
 * Draws a row of titles for the items of a menu that have submenus, and opens the submenu below
 * the one clicked. titleRectAtIndex supplies the layout for drawing, hit testing and placing the
 * submenu, so the three agree. openMenuAtIndex runs one submenu at a time and goes on to another
 * if m_pendingIndex was set during tracking. One slot shared by all bars records which is
 * tracking, so a second cannot open meanwhile.
 */
#include <platform/ui/menu_bar.h>

#include <platform/ui/attributed_string.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/menu.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/window.h>

#include <cmath>

namespace platform::ui {

namespace {

constexpr double kTitlePadding = 9.0;
constexpr double kLeading = 4.0;

TextAttributes titleAttributes(bool open)
{
    TextAttributes attributes;
    attributes.font = Font::systemFont(Font::systemFontSize());
    attributes.foregroundColor = open ? Color::white() : Color::controlTextColor();
    return attributes;
}

// Held weakly, so the slot does not keep a bar alive.
std::weak_ptr<MenuBarView>& trackingSlot()
{
    static std::weak_ptr<MenuBarView> bar;
    return bar;
}

bool showsTitle(const MenuItem& item) { return !item.isHidden() && item.hasSubmenu(); }

} // namespace

MenuBarView::MenuBarView(std::shared_ptr<Menu> menu) : View({ 0, 0, 0, Height }), m_menu(std::move(menu))
{
    setIdentifier("menuBar");
}

std::shared_ptr<MenuBarView> MenuBarView::tracking() { return trackingSlot().lock(); }

// The index counts all of the menu's items, shown or not. One without a title gives an empty
// rectangle, which callers detect by its zero width.
Rect MenuBarView::titleRectAtIndex(long index) const
{
    double x = kLeading;
    for (long i = 0; i < m_menu->numberOfItems(); ++i) {
        auto& item = *m_menu->itemAtIndex(i);
        if (!showsTitle(item))
            continue;
        // Measuring the plain style is enough, since an open title differs only in colour. A text
        // 30.2 wide takes 31 + 18 = 49, so a first title at 4 puts the next at 53.
        double width = std::ceil(sizeOfString(item.title(), titleAttributes(false)).width) + 2 * kTitlePadding;
        if (i == index)
            return { x, 0, width, Height };
        x += width;
    }
    return {};
}

long MenuBarView::indexOfTitleAtPoint(Point point) const
{
    if (point.y < 0 || point.y > Height)
        return -1;
    for (long i = 0; i < m_menu->numberOfItems(); ++i) {
        Rect r = titleRectAtIndex(i);
        // The right edge is excluded, so a point on the border of two titles belongs to the
        // right-hand one.
        if (r.width() > 0 && point.x >= r.minX() && point.x < r.maxX())
            return i;
    }
    return -1;
}

long MenuBarView::adjacentIndex(long from, int direction) const
{
    long count = m_menu->numberOfItems();
    if (count == 0)
        return -1;
    long i = from;
    for (long step = 0; step < count; ++step) {
        // Wraps at both ends: with four items, going back from 0 gives (-1 + 4) % 4 = 3. Starting
        // from -1, forwards reaches 0 by the same sum, but backwards would give 2, hence the
        // special case for the last item. After a full round a lone title finds itself.
        i = i < 0 && direction < 0 ? count - 1 : ((i + direction) % count + count) % count;
        if (showsTitle(*m_menu->itemAtIndex(i)))
            return i;
    }
    return -1;
}

void MenuBarView::openMenuAtIndex(long index, bool byKeyboard)
{
    if (index < 0 || tracking())
        return;
    auto self = std::static_pointer_cast<MenuBarView>(shared_from_this());
    // Stays set while the chosen item's action runs too, since that happens inside
    // popUpMenuPositioningItem; opening a bar menu from there does nothing.
    trackingSlot() = self;
    m_byKeyboard = byKeyboard;
    for (long next = index; next >= 0;) {
        auto item = m_menu->itemAtIndex(next);
        auto submenu = item && showsTitle(*item) ? item->submenu() : nullptr;
        auto window = this->window();
        if (!submenu || !window)
            break;
        m_openIndex = next;
        // Cleared before each pop-up, so a value found afterwards was set during this tracking.
        m_pendingIndex = -1;
        m_pendingByKeyboard = false;
        setNeedsDisplay(true);
        // Opened without a view, so its items are validated against the key window's chain as
        // a main menu's are; the place is given on the screen.
        Rect title = titleRectAtIndex(next);
        Point below = window->convertPointToScreen(convertPointToView({ title.minX(), title.minY() }, nullptr));
        // The title goes back to plain once the menu closes, before the chosen item's action
        // runs: an action that opens a modal panel must not leave it highlighted meanwhile.
        std::weak_ptr<MenuBarView> weak = self;
        auto centre = platform::reactive::NotificationCenter::defaultCenter();
        // Observes this submenu only, and is removed after each round, so no observers pile up as
        // the loop moves between titles.
        auto token = centre->addObserver(notifications::MenuDidEndTracking, submenu, [weak](const platform::reactive::Notification&) {
            if (auto bar = weak.lock()) {
                bar->m_openIndex = -1;
                bar->setNeedsDisplay(true);
            }
        });
        submenu->popUpMenuPositioningItem(nullptr, below, nullptr);
        centre->removeObserver(token);
        // Still -1 if no other title was asked for, which ends the loop.
        next = m_pendingIndex;
        m_byKeyboard = m_pendingByKeyboard;
    }
    // Also needed after the break above, which can leave a pending index and the keyboard flag
    // set.
    m_openIndex = -1;
    m_pendingIndex = -1;
    m_byKeyboard = false;
    trackingSlot().reset();
    setNeedsDisplay(true);
}

void MenuBarView::mouseDown(const Event& event)
{
    long index = indexOfTitleAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
    if (index >= 0)
        openMenuAtIndex(index);
}

void MenuBarView::drawRect(GraphicsContext&, const Rect&)
{
    Rect b = bounds();
    Color::fromHex(0xF6F6F6).setFill();
    BezierPath::fillRect(b);
    Color::separatorColor().setFill();
    BezierPath::fillRect({ b.minX(), b.minY(), b.width(), 1 });
    for (long i = 0; i < m_menu->numberOfItems(); ++i) {
        Rect r = titleRectAtIndex(i);
        if (r.width() <= 0)
            continue;
        bool open = i == m_openIndex;
        if (open) {
            // Filled before the text is drawn, or it would cover the title.
            Color::alternateSelectedControlColor().setFill();
            BezierPath::fillRect(r);
        }
        auto attributes = titleAttributes(open);
        // The height centres the text: with midY 12 and a height of 15, floor(12 - 7.5) puts it at
        // 4, a whole coordinate.
        Size size = sizeOfString(m_menu->itemAtIndex(i)->title(), attributes);
        drawString(m_menu->itemAtIndex(i)->title(),
            Rect { r.minX() + kTitlePadding, std::floor(r.midY() - size.height / 2), r.width(), size.height + 1 }, attributes);
    }
}

} // namespace platform::ui
