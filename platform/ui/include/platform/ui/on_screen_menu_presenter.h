#pragma once

#include <platform/ui/geometry.h>
#include <platform/ui/menu.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

// Shows menus over the content of the window they open in, drawn in the controls' style, and
// tracks them modally: `present` runs the main queue until an item is chosen or the menu is
// dismissed. The pointer highlights items and opens submenus; Up and Down move between
// items, Right and Left enter and leave submenus (and move along a menu bar), Return or Space
// chooses, Escape or a click outside dismisses. Disabled items cannot be chosen. The SDL
// backend makes it the current presenter.
class OnScreenMenuPresenter final : public MenuPresenter {
public:
    std::shared_ptr<MenuItem> present(Menu& menu, Point location, View* view) override;

    // What is open while a menu is tracked, outermost first: for tests and tools.
    struct OpenMenu {
        std::shared_ptr<Menu> menu;
        std::shared_ptr<Window> window;
        Rect frame;                 // window base coordinates
        std::vector<Rect> itemRects; // per item, window base coordinates; empty for hidden items
        long highlightedIndex = -1;
    };
    static std::vector<OpenMenu> openMenus();
};

// An item's key equivalent as menus here show it ("Ctrl+Q", "Ctrl+Shift+N"); empty without one.
std::string keyEquivalentLabel(const MenuItem& item);

} // namespace platform::ui
