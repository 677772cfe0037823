/*
 * Shows a menu as an overlay inside a window, tracks it until it closes and gives back the chosen
 * item, or null. present() converts the place to window coordinates and lets a Tracking on its
 * stack run a nested loop over the main queue. An event monitor feeds pointer and key events to
 * the handlers, which change a list of open panels and set a flag that ends the loop. The overlay
 * draws from that same list, and redraw() marks what differs from its last snapshot.
 */
#include <platform/ui/on_screen_menu_presenter.h>

#include <platform/ui/application.h>
#include <platform/ui/attributed_string.h>
#include <platform/ui/bezier_path.h>
#include <platform/ui/color.h>
#include <platform/ui/font.h>
#include <platform/ui/image.h>
#include <platform/ui/menu_bar.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include "quit_pending.h"

#include <platform/dispatch/queue.h>
#include <platform/window/display.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace platform::ui {

namespace {

constexpr double kRowHeight = 22.0;
constexpr double kSeparatorHeight = 9.0;
constexpr double kPadding = 4.0;
constexpr double kGutter = 24.0;
constexpr double kImageSide = 16.0;
constexpr double kTitleToKeyGap = 28.0;
constexpr double kTrailing = 14.0;
constexpr double kArrowWidth = 8.0;
// How far the pointer travels from where the menu opened before a release chooses: a release
// of the press that opened the menu chooses nothing.
constexpr double kDragSlop = 4.0;

TextAttributes textAttributes(Color color)
{
    TextAttributes attributes;
    attributes.font = Font::systemFont(Font::systemFontSize());
    attributes.foregroundColor = color;
    return attributes;
}

bool isShown(const MenuItem& item) { return !item.isHidden(); }
bool isSelectable(const MenuItem& item) { return isShown(item) && !item.isSeparatorItem() && item.isEnabled(); }

// Named keys are tested before the single-character rule, because a key such as "\n" is one
// character long too and would come back unprintable. A plain "s" becomes "S"; text that matches
// no rule is returned as it is.
std::string keyName(const std::string& key)
{
    if (key == KeyCharacters::Return || key == "\n")
        return "Enter";
    if (key == KeyCharacters::Escape)
        return "Esc";
    if (key == KeyCharacters::Backspace || key == "\b")
        return "Backspace";
    if (key == KeyCharacters::Tab)
        return "Tab";
    if (key == " ")
        return "Space";
    if (key == KeyCharacters::ForwardDelete)
        return "Delete";
    if (key == KeyCharacters::UpArrow)
        return "Up";
    if (key == KeyCharacters::DownArrow)
        return "Down";
    if (key == KeyCharacters::LeftArrow)
        return "Left";
    if (key == KeyCharacters::RightArrow)
        return "Right";
    if (key == KeyCharacters::Home)
        return "Home";
    if (key == KeyCharacters::End)
        return "End";
    if (key == KeyCharacters::PageUp)
        return "Page Up";
    if (key == KeyCharacters::PageDown)
        return "Page Down";
    // The function keys' private-use code points U+F704 (F1) to U+F70F (F12).
    if (key.size() == 3 && static_cast<unsigned char>(key[0]) == 0xEF && static_cast<unsigned char>(key[1]) == 0x9C) {
        // In UTF-8 U+F704 ends in byte 0x84 and U+F70F in 0x8F, so n runs from 1 to 12. Another
        // last byte gives an n outside that range and falls through.
        int n = static_cast<unsigned char>(key[2]) - 0x84 + 1;
        if (n >= 1 && n <= 12)
            return "F" + std::to_string(n);
    }
    if (key.size() == 1)
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    return key;
}

} // namespace

// Builds the shortcut text of a row: the key "S" with the Command flag gives "Ctrl+Shift+S", as a
// capital letter implies Shift. Drawing and width measuring both take an empty result to mean no
// shortcut.
std::string keyEquivalentLabel(const MenuItem& item)
{
    const std::string& key = item.keyEquivalent();
    if (key.empty() || item.isSeparatorItem())
        return {};
    std::uint64_t mask = item.keyEquivalentModifierMask();
    if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0])))
        mask |= ModifierFlags::Shift;
    // Command is the Ctrl key here and Control the Super key, as the window backend maps them.
    std::string label;
    if (mask & ModifierFlags::Command)
        label += "Ctrl+";
    if (mask & ModifierFlags::Option)
        label += "Alt+";
    if (mask & ModifierFlags::Shift)
        label += "Shift+";
    if (mask & ModifierFlags::Control)
        label += "Super+";
    return label + keyName(key);
}

namespace {

// One open menu, laid out in window coordinates. rows has an entry for each item, hidden ones
// included at zero height, so an item's index is also its row's; highlighted is -1 when no row is
// lit.
struct Panel {
    std::shared_ptr<Menu> menu;
    Rect frame;
    std::vector<Rect> rows;
    long highlighted = -1;
};

class MenuOverlay;

// One modal tracking of a menu and its open submenus in one window.
class Tracking final {
public:
    Tracking(const std::shared_ptr<Window>& window, std::shared_ptr<MenuBarView> bar) : m_window(window), m_bar(std::move(bar)) {}

    std::shared_ptr<MenuItem> run(const std::shared_ptr<Menu>& menu, Point topLeft, bool byKeyboard);
    std::vector<OnScreenMenuPresenter::OpenMenu> openMenus() const;
    const std::vector<Panel>& panels() const { return m_panels; }

private:
    void openPanel(const std::shared_ptr<Menu>& menu, Point topLeft, long positioningIndex, bool highlightFirst);
    void openSubmenuOf(std::size_t panel, bool highlightFirst);
    void closePanelsAfter(std::size_t panel);
    void handle(const Event& event);
    void handleMouse(const Event& event, Point location);
    void handleKey(const Event& event);
    void moveHighlight(int direction);
    void choose(const std::shared_ptr<MenuItem>& item);
    void dismiss() { m_done = true; }
    void switchBar(long index, bool byKeyboard);
    // The panel and row under a point, deepest panel first; row -1 over a panel's padding.
    bool hit(Point location, std::size_t& panel, long& row) const;
    Point locationOf(const Event& event) const;
    void redraw();

    std::shared_ptr<Window> m_window;
    std::shared_ptr<MenuBarView> m_bar;
    std::shared_ptr<MenuOverlay> m_overlay;
    // The root menu first, then each open submenu after the panel it came from; the last is the
    // deepest and takes the keys.
    std::vector<Panel> m_panels;
    // What each panel showed when last asked for, to redraw only what changed since.
    struct Drawn {
        std::shared_ptr<Menu> menu;
        Rect frame;
        long highlighted = -1;
        // Its items' titles and states: an item enabled, ticked or retitled while the menu is
        // open redraws its panel at the next motion.
        std::string looks;
    };
    std::vector<Drawn> m_drawn;
    std::shared_ptr<MenuItem> m_chosen;
    bool m_done = false;
    // Where the first pointer event after opening was, which need not be the corner the menu was
    // placed at.
    Point m_openedAt;
    bool m_pointerKnown = false;
    bool m_pressedInside = false;
    bool m_movedAway = false;
    // The pointer left the menu's window and has not been seen in it since.
    bool m_pointerAway = false;
    // Where the loop last saw the pointer in the menu's window.
    std::optional<Point> m_lastPointer;
};

// Points at the Tracking on present()'s stack while a menu is open and is null otherwise.
Tracking*& currentTracking()
{
    static Tracking* tracking = nullptr;
    return tracking;
}

// Paints the panels over the window's content. It keeps a reference to the Tracking, which must
// outlive it, and reads the panels afresh at each draw instead of holding a copy.
class MenuOverlay final : public View {
public:
    explicit MenuOverlay(const Tracking& tracking) : View(Rect {}), m_tracking(tracking) { setIdentifier("menuOverlay"); }
    std::shared_ptr<View> hitTest(Point) override { return nullptr; }
    void drawRect(GraphicsContext& context, const Rect&) override
    {
        for (auto& panel : m_tracking.panels())
            drawPanel(context, panel);
    }

private:
    static void drawPanel(GraphicsContext& context, const Panel& panel)
    {
        Rect f = panel.frame;
        // A soft shadow below and to the sides, then the sheet of the menu.
        for (int i = 3; i >= 1; --i) {
            Color::sRGB(0, 0, 0, 0.05).setFill();
            // Three translucent layers overlap, so the shadow is darkest next to the sheet. The
            // widest, i = 3, reaches 3 to each side, 4 below and 2 above, which fits the margin of
            // 6 that redraw() adds.
            BezierPath::roundedRect({ f.minX() - i, f.minY() - i - 1, f.width() + 2 * i, f.height() + 2 * i }, 5 + i, 5 + i).fill();
        }
        auto sheet = BezierPath::roundedRect(f, 5, 5);
        Color::white().setFill();
        sheet.fill();
        Color::sRGB(0, 0, 0, 0.18).setStroke();
        auto border = BezierPath::roundedRect(f.insetBy(0.5, 0.5), 5, 5);
        border.setLineWidth(1);
        border.stroke();
        bool anyImage = std::any_of(panel.menu->items().begin(), panel.menu->items().end(), [](auto& i) { return i->image() != nullptr; });
        for (long i = 0; i < panel.menu->numberOfItems(); ++i) {
            auto& item = *panel.menu->itemAtIndex(i);
            Rect r = panel.rows[static_cast<std::size_t>(i)];
            if (r.height() <= 0)
                continue;
            if (item.isSeparatorItem()) {
                Color::separatorColor().setFill();
                BezierPath::fillRect({ r.minX() + 8, std::floor(r.midY()), r.width() - 16, 1 });
                continue;
            }
            // An item disabled while it was highlighted loses its highlight here, though the
            // panel's index still names it.
            bool highlighted = i == panel.highlighted && item.isEnabled();
            if (highlighted) {
                Color::alternateSelectedControlColor().setFill();
                BezierPath::roundedRect(r.insetBy(4, 0), 4, 4).fill();
            }
            Color text = highlighted ? Color::white() : item.isEnabled() ? Color::controlTextColor() : Color::disabledControlTextColor();
            auto attributes = textAttributes(text);
            double x = r.minX() + 8 + item.indentationLevel() * 10.0;
            if (item.state() != 0)
                drawString(item.state() > 0 ? "\u2713" : "\u2013", Rect { x, r.minY() + 3, 16, r.height() - 4 }, attributes);
            x = r.minX() + kGutter + item.indentationLevel() * 10.0;
            if (auto image = item.image()) {
                Size s = image->size();
                // Shrinks to fit the image square but never enlarges, and the lower bound of 1
                // avoids dividing by zero. A 32 by 16 image gets k = 0.5 and is drawn 16 by 8.
                double k = std::min({ 1.0, kImageSide / std::max(s.width, 1.0), kImageSide / std::max(s.height, 1.0) });
                Size shown { s.width * k, s.height * k };
                image->draw(context, { x, std::round(r.midY() - shown.height / 2), shown.width, shown.height }, {},
                    CompositingOperation::SourceOver, item.isEnabled() ? 1.0 : 0.4);
            }
            if (anyImage)
                x += kImageSide + 6;
            Size title = sizeOfString(item.title(), attributes);
            drawString(item.title(), Rect { x, std::floor(r.midY() - title.height / 2), r.maxX() - x, title.height + 1 }, attributes);
            if (item.hasSubmenu()) {
                double ax = r.maxX() - kTrailing, ay = r.midY();
                BezierPath arrow;
                arrow.moveTo({ ax - 3, ay + 4 });
                arrow.lineTo({ ax + 1, ay });
                arrow.lineTo({ ax - 3, ay - 4 });
                arrow.setLineWidth(1.5);
                text.setStroke();
                arrow.stroke();
            } else if (auto label = keyEquivalentLabel(item); !label.empty()) {
                auto keyAttributes = textAttributes(highlighted ? Color::white() : Color::secondaryLabelColor());
                Size size = sizeOfString(label, keyAttributes);
                drawString(label, Rect { r.maxX() - kTrailing - size.width, std::floor(r.midY() - size.height / 2), size.width + 1, size.height + 1 },
                    keyAttributes);
            }
        }
    }

    const Tracking& m_tracking;
};

double rowHeight(const MenuItem& item) { return !isShown(item) ? 0 : item.isSeparatorItem() ? kSeparatorHeight : kRowHeight; }

// Adds up gutter, image column, widest title, gap with widest shortcut or arrow, and trailing
// space. Titles of 80 and shortcuts of 40 without images give 24 + 80 + 28 + 40 + 14 = 186; titles
// of 80 alone give 118, which the floor raises to 120. Separators and hidden items do not count.
double panelWidth(const Menu& menu)
{
    auto attributes = textAttributes(Color::black());
    bool anyImage = false;
    double titles = 0, keys = 0;
    for (auto& item : menu.items()) {
        if (!isShown(*item) || item->isSeparatorItem())
            continue;
        anyImage = anyImage || item->image();
        titles = std::max(titles, sizeOfString(item->title(), attributes).width + item->indentationLevel() * 10.0);
        if (item->hasSubmenu())
            keys = std::max(keys, kArrowWidth);
        else if (auto label = keyEquivalentLabel(*item); !label.empty())
            keys = std::max(keys, sizeOfString(label, attributes).width);
    }
    double width = kGutter + (anyImage ? kImageSide + 6 : 0) + titles + (keys > 0 ? kTitleToKeyGap + keys : 0) + kTrailing;
    return std::ceil(std::max({ width, menu.minimumWidth(), 120.0 }));
}

// The first pass finds the height and the second places the rows: y grows upward, so the top has
// to be settled before a row can be cut from it.
void Tracking::openPanel(const std::shared_ptr<Menu>& menu, Point topLeft, long positioningIndex, bool highlightFirst)
{
    Panel panel;
    panel.menu = menu;
    double width = panelWidth(*menu);
    double height = 2 * kPadding, offset = 0;
    for (long i = 0; i < menu->numberOfItems(); ++i) {
        // The offset is the top padding plus the rows above the item. With two rows of 22 above,
        // it is 4 + 44 = 48; the panel's top moves up by 48, and the item's own top lands on
        // topLeft.y.
        if (i == positioningIndex)
            offset = height - kPadding;
        height += rowHeight(*menu->itemAtIndex(i));
    }
    Size area = m_window->contentSize();
    // The positioning item's top comes to the place; the menu stays inside the window.
    double top = topLeft.y + (positioningIndex >= 0 ? offset : 0);
    top = std::min(top, area.height);
    // A menu that would run below the window is raised until its bottom is at 0: 300 high with its
    // top at 100, it moves to a top of 300 if the window is that tall. One taller than the window
    // keeps its top edge in view and loses rows at the bottom.
    if (top - height < 0)
        top = std::min(area.height, height);
    double left = topLeft.x;
    if (left + width > area.width)
        left = std::max(0.0, area.width - width);
    left = std::max(0.0, left);
    panel.frame = { left, top - height, width, height };
    double y = top - kPadding;
    for (long i = 0; i < menu->numberOfItems(); ++i) {
        double h = rowHeight(*menu->itemAtIndex(i));
        panel.rows.push_back(h > 0 ? Rect { left, y - h, width, h } : Rect { left, y, width, 0 });
        y -= h;
    }
    if (positioningIndex >= 0 && isSelectable(*menu->itemAtIndex(positioningIndex)))
        panel.highlighted = positioningIndex;
    m_panels.push_back(std::move(panel));
    if (highlightFirst && m_panels.back().highlighted < 0)
        moveHighlight(1);
    redraw();
}

// Opens the submenu of the row highlighted in the given panel, so callers set the highlight first.
// Panels deeper than that one are closed before the new one opens.
void Tracking::openSubmenuOf(std::size_t index, bool highlightFirst)
{
    auto& panel = m_panels[index];
    auto item = panel.menu->itemAtIndex(panel.highlighted);
    if (!item || !item->hasSubmenu() || !item->isEnabled())
        return;
    auto submenu = item->submenu();
    // Already open: it is left as it is, so motion along the parent row does not rebuild it. From
    // the keyboard it gains a first highlight if it had none, and anything deeper is closed so
    // that it is the last panel, the one moveHighlight() works on.
    if (index + 1 < m_panels.size() && m_panels[index + 1].menu == submenu) {
        if (highlightFirst && m_panels[index + 1].highlighted < 0) {
            closePanelsAfter(index + 1);
            moveHighlight(1);
        }
        return;
    }
    closePanelsAfter(index);
    // The menu and its delegate may change the items here, so this comes before the width is
    // measured and the rows are laid out.
    submenu->update();
    if (auto d = submenu->delegate())
        d->menuWillOpen(*submenu);
    Rect row = panel.rows[static_cast<std::size_t>(panel.highlighted)];
    Rect parent = panel.frame;
    double width = panelWidth(*submenu);
    // To the right of the parent, or to its left where the window ends.
    double left = parent.maxX() - 2;
    // With a parent from 300 to 500 in a window 600 wide, a submenu of 150 would reach 648, so it
    // goes to 300 - 150 + 2 = 152.
    if (left + width > m_window->contentSize().width)
        left = std::max(0.0, parent.minX() - width + 2);
    // Adding the padding brings the submenu's first row level with the row it opens from. The
    // panel reference must not be used after this call, as the push may move the vector's storage.
    openPanel(submenu, { left, row.maxY() + kPadding }, -1, highlightFirst);
}

// Closes the deepest first. Each panel is popped before its delegate is told, so openMenus() asked
// from menuDidClose no longer lists it; the local pointer keeps the menu alive for the call.
void Tracking::closePanelsAfter(std::size_t index)
{
    while (m_panels.size() > index + 1) {
        auto menu = m_panels.back().menu;
        m_panels.pop_back();
        if (auto d = menu->delegate())
            d->menuDidClose(*menu);
    }
    redraw();
}

// Rows are half-open, so an edge shared by two rows belongs to the upper one. Separators and
// disabled items are reported too; the callers decide what may be done with them.
bool Tracking::hit(Point p, std::size_t& panel, long& row) const
{
    for (std::size_t i = m_panels.size(); i-- > 0;) {
        const auto& candidate = m_panels[i];
        if (!candidate.frame.contains(p))
            continue;
        panel = i;
        row = -1;
        for (std::size_t r = 0; r < candidate.rows.size(); ++r)
            if (candidate.rows[r].height() > 0 && p.y >= candidate.rows[r].minY() && p.y < candidate.rows[r].maxY())
                row = static_cast<long>(r);
        return true;
    }
    return false;
}

Point Tracking::locationOf(const Event& event) const
{
    auto from = event.window();
    if (!from || from == m_window)
        return event.locationInWindow();
    return m_window->convertPointFromScreen(from->convertPointToScreen(event.locationInWindow()));
}

// Steps to the next selectable row, starting at the first or last one when nothing is lit. It
// makes at most one full round, so a menu with nothing to select keeps its highlight unchanged.
void Tracking::moveHighlight(int direction)
{
    auto& panel = m_panels.back();
    long count = panel.menu->numberOfItems();
    long i = panel.highlighted;
    for (long step = 0; step < count; ++step) {
        // C++ keeps the sign in %, hence the second addition of count: up from row 0 of 5 gives
        // (-1 + 5) % 5 = 4, and down from row 4 gives 0.
        i = i < 0 ? (direction > 0 ? 0 : count - 1) : ((i + direction) % count + count) % count;
        if (isSelectable(*panel.menu->itemAtIndex(i))) {
            panel.highlighted = i;
            break;
        }
    }
    redraw();
}

// Records the item and ends the loop without performing it. A disabled row, a separator or an item
// with a submenu leaves the menus open.
void Tracking::choose(const std::shared_ptr<MenuItem>& item)
{
    if (!item || !isSelectable(*item) || item->hasSubmenu())
        return;
    m_chosen = item;
    m_done = true;
}

// Hands the move to the bar and ends this tracking, since one Tracking serves one root menu. A
// missing title (-1) or the one already open changes nothing.
void Tracking::switchBar(long index, bool byKeyboard)
{
    if (!m_bar || index < 0 || index == m_bar->openIndex())
        return;
    m_bar->switchToIndexAfterClosing(index, byKeyboard);
    m_done = true;
}

void Tracking::handle(const Event& event)
{
    if (event.isKey()) {
        if (event.type() == EventType::KeyDown)
            handleKey(event);
        return;
    }
    handleMouse(event, locationOf(event));
}

void Tracking::handleMouse(const Event& event, Point p)
{
    if (event.window() == nullptr)
        return;
    if (!m_pointerKnown) {
        m_pointerKnown = true;
        m_openedAt = p;
    }
    // With a slop of 4, a move of (2, 3) is about 3.6 and still counts as a click in place; (3, 3)
    // is about 4.2 and counts as a drag. The flag stays set even if the pointer comes back.
    if (std::hypot(p.x - m_openedAt.x, p.y - m_openedAt.y) > kDragSlop)
        m_movedAway = true;
    std::size_t panel = 0;
    long row = -1;
    bool inside = event.window() == m_window && hit(p, panel, row);
    long barIndex = -1;
    if (!inside && m_bar && event.window() == m_window)
        barIndex = m_bar->indexOfTitleAtPoint(m_bar->convertPointFromView(p, nullptr));

    switch (event.type()) {
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged:
        if (inside) {
            auto& target = m_panels[panel];
            auto item = row >= 0 ? target.menu->itemAtIndex(row) : nullptr;
            // Set before openSubmenuOf(), which reads the highlight to know which submenu to open.
            // Over padding, a separator or a disabled row it is -1, and deeper panels close.
            target.highlighted = item && isSelectable(*item) ? row : -1;
            if (target.highlighted >= 0 && item->hasSubmenu())
                openSubmenuOf(panel, false);
            else
                closePanelsAfter(panel);
            redraw();
        } else if (barIndex >= 0) {
            switchBar(barIndex, false);
        } else if (m_panels.size() == 1 || m_panels.back().highlighted >= 0) {
            // Off the menus, the deepest menu shows nothing highlighted.
            m_panels.back().highlighted = -1;
            redraw();
        }
        break;
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
        if (inside) {
            m_pressedInside = true;
            break;
        }
        if (barIndex >= 0 && barIndex != m_bar->openIndex()) {
            switchBar(barIndex, false);
            break;
        }
        // A press elsewhere, on the open title or in another window closes the menus; the
        // press goes no further.
        dismiss();
        break;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
        // Neither a press in the menu nor a move beyond the slop: this release belongs to the
        // click that opened the menu, which therefore stays open.
        if (!m_pressedInside && !m_movedAway)
            break;
        // A release on padding or an unselectable row leaves the menu open, and so does a press
        // inside that ends outside.
        if (inside && row >= 0)
            choose(m_panels[panel].menu->itemAtIndex(row));
        else if (!inside && barIndex < 0 && !m_pressedInside)
            dismiss(); // a press-drag-release that ended off the menus
        m_pressedInside = false;
        break;
    default: break;
    }
}

void Tracking::handleKey(const Event& event)
{
    const std::string& keys = event.charactersIgnoringModifiers();
    int code = event.keyCode();
    auto& deepest = m_panels.back();
    auto highlighted = deepest.highlighted >= 0 ? deepest.menu->itemAtIndex(deepest.highlighted) : nullptr;
    if (keys == KeyCharacters::Escape || code == KeyCode::Escape) {
        dismiss();
    } else if (keys == KeyCharacters::DownArrow || code == KeyCode::DownArrow) {
        moveHighlight(1);
    } else if (keys == KeyCharacters::UpArrow || code == KeyCode::UpArrow) {
        moveHighlight(-1);
    } else if (keys == KeyCharacters::RightArrow || code == KeyCode::RightArrow) {
        if (highlighted && highlighted->hasSubmenu() && highlighted->isEnabled())
            openSubmenuOf(m_panels.size() - 1, true);
        else if (m_bar)
            switchBar(m_bar->adjacentIndex(m_bar->openIndex(), 1), true);
    } else if (keys == KeyCharacters::LeftArrow || code == KeyCode::LeftArrow) {
        // Closes the deepest panel: of three, closePanelsAfter(1) leaves two. On the root menu
        // Left moves to the title before instead.
        if (m_panels.size() > 1)
            closePanelsAfter(m_panels.size() - 2);
        else if (m_bar)
            switchBar(m_bar->adjacentIndex(m_bar->openIndex(), -1), true);
    } else if (keys == KeyCharacters::Return || keys == "\n" || keys == " " || code == KeyCode::Return || code == KeyCode::Space) {
        if (highlighted && highlighted->hasSubmenu())
            openSubmenuOf(m_panels.size() - 1, true);
        else
            choose(highlighted);
    }
}

// Packs the title, enabled, hidden and state of each item into one string for redraw() to compare;
// an enabled, visible "Open" with state 0 gives "Open+s0" and a line break.
std::string looksOf(const Menu& menu)
{
    std::string looks;
    for (const auto& item : menu.items())
        looks += item->title() + (item->isEnabled() ? '+' : '-') + (item->isHidden() ? 'h' : 's') + std::to_string(item->state()) + '\n';
    return looks;
}

void Tracking::redraw()
{
    if (!m_overlay)
        return;
    // Only what changed: a panel opened, closed or moved with its shadow, and within a panel
    // that stayed, the rows its highlight left and reached. A motion that changes neither
    // asks for nothing.
    auto withShadow = [](const Rect& frame) { return frame.insetBy(-6, -6); };
    for (std::size_t i = 0; i < std::max(m_drawn.size(), m_panels.size()); ++i) {
        const Panel* now = i < m_panels.size() ? &m_panels[i] : nullptr;
        const Drawn* was = i < m_drawn.size() ? &m_drawn[i] : nullptr;
        if (now && was && now->menu == was->menu && now->frame == was->frame && looksOf(*now->menu) == was->looks) {
            if (now->highlighted != was->highlighted)
                for (long row : { was->highlighted, now->highlighted })
                    if (row >= 0 && static_cast<std::size_t>(row) < now->rows.size())
                        m_overlay->setNeedsDisplayInRect(now->rows[static_cast<std::size_t>(row)]);
            continue;
        }
        // A changed panel marks both its old and its new area; without the old one, traces of it
        // could remain on screen.
        if (was)
            m_overlay->setNeedsDisplayInRect(withShadow(was->frame));
        if (now)
            m_overlay->setNeedsDisplayInRect(withShadow(now->frame));
    }
    m_drawn.clear();
    for (auto& panel : m_panels)
        m_drawn.push_back({ panel.menu, panel.frame, panel.highlighted, looksOf(*panel.menu) });
}

std::shared_ptr<MenuItem> Tracking::run(const std::shared_ptr<Menu>& menu, Point topLeft, bool byKeyboard)
{
    m_overlay = std::make_shared<MenuOverlay>(*this);
    m_window->addOverlayView(m_overlay);
    // The menu's highlighted item, if it has one, is put at the requested point, as in a pop-up
    // list showing its current value. The overlay has to exist by now, because redraw() does
    // nothing without it.
    openPanel(menu, topLeft, menu->indexOfItem(menu->highlightedItem()), byKeyboard);

    auto app = Application::shared();
    constexpr std::uint64_t tracked = EventMask::of(EventType::LeftMouseDown) | EventMask::of(EventType::LeftMouseUp)
        | EventMask::of(EventType::RightMouseDown) | EventMask::of(EventType::RightMouseUp) | EventMask::of(EventType::OtherMouseDown)
        | EventMask::of(EventType::OtherMouseUp) | EventMask::of(EventType::MouseMoved) | EventMask::of(EventType::LeftMouseDragged)
        | EventMask::of(EventType::RightMouseDragged) | EventMask::of(EventType::OtherMouseDragged) | EventMask::of(EventType::KeyDown)
        | EventMask::of(EventType::KeyUp) | EventMask::of(EventType::ScrollWheel) | EventMask::of(EventType::FlagsChanged)
        | EventMask::of(EventType::MouseExited);
    // While a menu is open every pointer and key event is its own; nothing beneath sees them,
    // nor the pointer leaving the menu's window. The leave of another window is that window's.
    auto monitor = app->addLocalMonitorForEvents(tracked, [this](const Event& event) -> std::optional<Event> {
        if (event.type() == EventType::MouseExited) {
            if (event.window() != m_window)
                return event;
            m_pointerAway = true;
        } else if (!m_done) {
            if (!event.isKey() && event.window() == m_window) {
                m_pointerAway = false;
                m_lastPointer = event.locationInWindow();
            }
            handle(event);
        }
        // Swallows the event. This goes on after m_done is set, until the monitor is removed, so
        // late events of the same gesture do not reach the views beneath.
        return std::nullopt;
    });
    auto queue = platform::dispatch::mainQueue();
    // With the display gone no pointer or key can end the tracking; a pending quit ends it too.
    auto finished = [&] {
        return m_done || m_window->isClosed() || !m_window->isVisible() || quitIsPending(*app) || platform::window::displayLost();
    };
    // Nested, so work on the main queue goes on while the caller waits here. If the hour runs out
    // first, the outer loop simply waits again.
    while (!finished())
        queue->runNestedUntil(finished, platform::dispatch::seconds(3600));
    // The monitor captures this, so it has to go before the Tracking does.
    app->removeMonitor(monitor);
    // Submenus still open get their menuDidClose here, with the overlay still in place for the
    // redraw. The root panel is left in the list, and its delegate is not called from this class.
    if (m_panels.size() > 1)
        closePanelsAfter(0);
    m_window->removeOverlayView(m_overlay);
    m_overlay.reset();
    // The views beneath learn now where the pointer went while the menu had it: away, or to
    // the place the loop saw last.
    if (m_pointerAway && !m_window->isClosed())
        m_window->backendMouseDidLeave();
    else if (m_lastPointer)
        m_window->pointerIsAt(*m_lastPointer);
    return m_chosen;
}

std::vector<OnScreenMenuPresenter::OpenMenu> Tracking::openMenus() const
{
    std::vector<OnScreenMenuPresenter::OpenMenu> result;
    for (auto& panel : m_panels)
        result.push_back({ panel.menu, m_window, panel.frame, panel.rows, panel.highlighted });
    return result;
}

// The window a menu without a view opens in: the window of the click that asks for it when
// the point is there (a button's menu opens where the button was clicked, whatever window our
// order puts before it), else the frontmost that holds the screen point.
std::shared_ptr<Window> windowAtScreenPoint(Point point)
{
    auto app = Application::shared();
    if (const auto& event = app->currentEvent(); event && !event->isKey())
        if (auto clicked = event->window();
            clicked && clicked->isVisible() && !clicked->isSheet() && clicked->contentRectForFrameRect(clicked->frame()).contains(point))
            return clicked;
    for (auto& window : app->orderedWindows())
        if (!window->isSheet() && window->contentRectForFrameRect(window->frame()).contains(point))
            return window;
    return app->keyWindow();
}

} // namespace

// Blocks until the menu is closed, then returns the chosen item, or null if none was chosen. It
// does not perform the item.
std::shared_ptr<MenuItem> OnScreenMenuPresenter::present(Menu& menu, Point location, View* view)
{
    // One menu is tracked at a time: a menu asked for while one is open is dismissed at once.
    if (currentTracking())
        return nullptr;
    auto bar = MenuBarView::tracking();
    std::shared_ptr<Window> window;
    Point topLeft;
    if (view) {
        window = view->window();
        topLeft = view->convertPointToView(location, nullptr);
    } else {
        // Without a view the place is on the screen; a menu bar's menus open in the bar's window.
        window = bar && bar->window() ? bar->window() : windowAtScreenPoint(location);
        if (window)
            topLeft = window->convertPointFromScreen(location);
    }
    if (!window || !window->isVisible())
        return nullptr;
    // A bar in another window is dropped, and then neither the pointer nor the arrow keys switch
    // titles during this tracking.
    if (bar && bar->window() != window)
        bar.reset();
    auto app = Application::shared();
    bool byKeyboard = bar ? bar->isOpenedByKeyboard() : app->currentEvent() && app->currentEvent()->type() == EventType::KeyDown;

    Tracking tracking(window, bar);
    currentTracking() = &tracking;
    std::shared_ptr<MenuItem> chosen;
    try {
        // The menu must already be owned by a shared_ptr, otherwise shared_from_this() throws
        // std::bad_weak_ptr.
        chosen = tracking.run(std::static_pointer_cast<Menu>(menu.shared_from_this()), topLeft, byKeyboard);
    } catch (...) {
        // Cleared on this path too, or the pointer would dangle and each later present() would
        // return null at once.
        currentTracking() = nullptr;
        throw;
    }
    currentTracking() = nullptr;
    return chosen;
}

// Can be called while present() is blocking, from work its nested loop runs; with no menu open the
// result is empty.
std::vector<OnScreenMenuPresenter::OpenMenu> OnScreenMenuPresenter::openMenus()
{
    auto tracking = currentTracking();
    return tracking ? tracking->openMenus() : std::vector<OpenMenu> {};
}

} // namespace platform::ui
