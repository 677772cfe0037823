#pragma once

#include <platform/ui/view.h>

#include <memory>

namespace platform::ui {

class Menu;

// The strip across the top of a window that shows a menu's items as titles (the main menu
// here, where no global menu bar exists). Clicking a title opens its submenu through the
// current menu presenter; while one is open, the presenter moves between titles with the
// pointer and the Left and Right arrows. Items are validated as each menu opens.
class MenuBarView final : public View {
public:
    static constexpr double Height = 24.0;

    explicit MenuBarView(std::shared_ptr<Menu> menu);
    static std::shared_ptr<MenuBarView> create(std::shared_ptr<Menu> menu) { return std::make_shared<MenuBarView>(std::move(menu)); }

    std::shared_ptr<Menu> menu() const { return m_menu; }
    // The title rectangle of the item at `index` (bounds coordinates); empty for an item that
    // shows no title (hidden, or without a submenu).
    Rect titleRectAtIndex(long index) const;
    // The item whose title lies under the point (bounds coordinates), or -1.
    long indexOfTitleAtPoint(Point point) const;
    // The next shown title after `from` in `direction` (+1 or -1), wrapping; -1 when none.
    long adjacentIndex(long from, int direction) const;
    // The item whose menu is open, or -1.
    long openIndex() const { return m_openIndex; }

    // Opens the submenu of the item at `index` below its title and tracks it until an item is
    // chosen or the menus are dismissed; moves on when the user turns to another title. Opened
    // from the keyboard, each menu starts with its first item highlighted.
    void openMenuAtIndex(long index, bool byKeyboard = false);
    // Asks the tracking in progress to continue with another title once the open menu closes.
    void switchToIndexAfterClosing(long index, bool byKeyboard)
    {
        m_pendingIndex = index;
        m_pendingByKeyboard = byKeyboard;
    }
    bool isOpenedByKeyboard() const { return m_byKeyboard; }
    // The bar whose menu is being tracked, if any: the presenter asks it what lies around.
    static std::shared_ptr<MenuBarView> tracking();

    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(const Event& event) override;
    bool isOpaque() const override { return true; }

private:
    std::shared_ptr<Menu> m_menu;
    long m_openIndex = -1;
    long m_pendingIndex = -1;
    bool m_byKeyboard = false;
    bool m_pendingByKeyboard = false;
};

} // namespace platform::ui
