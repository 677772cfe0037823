/*
 * A button that opens a menu, either as a pop-up that shows the chosen item or as a pull-down with
 * a fixed title. The menu owns the items, and the button keeps only a weak reference to the
 * selected one. Selection goes through selectItem, which moves the check mark and informs
 * observers. A click reaches showMenu, which lends the button's action to items without their own
 * while the menu is up. Drawing takes the title from the current selection or pull-down title each
 * time.
 */
#include <platform/ui/pop_up_button.h>

#include <platform/ui/bezier_path.h>
#include <platform/ui/graphics_context.h>

#include <cmath>

namespace platform::ui {

PopUpButton::PopUpButton(Rect frame, bool pullsDown) : Button(frame), m_pullsDown(pullsDown) {}

void PopUpButton::setPullsDown(bool pullsDown)
{
    m_pullsDown = pullsDown;
    setNeedsDisplay(true);
}

std::shared_ptr<Menu> PopUpButton::menu() const
{
    // The menu is made on first use, even from const methods, so the other methods can use the
    // result without a null test. Setting a null menu leads to a fresh empty one here.
    if (!m_menu) {
        m_menu = Menu::create();
        // The items of a pop-up take the button's action; they need no other target.
        m_menu->setAutoenablesItems(false);
    }
    return m_menu;
}

void PopUpButton::setMenu(const std::shared_ptr<Menu>& menu)
{
    m_menu = menu;
    // The old selection belongs to the previous menu. A pop-up then starts on the first item,
    // while a pull-down has no selection to show.
    m_selected.reset();
    if (!m_pullsDown)
        selectItemAtIndex(0);
    setNeedsDisplay(true);
}

void PopUpButton::addItemWithTitle(const std::string& title)
{
    // Titles are unique in a pop-up: an existing one moves to the end.
    if (auto existing = menu()->itemWithTitle(title))
        menu()->removeItem(existing);
    menu()->addItemWithTitle(title);
    // This covers the first item added and also the case where the title just moved was the
    // selected one, since removing it from the menu ended its selection.
    if (!m_pullsDown && !selectedItem())
        selectItemAtIndex(0);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles)
{
    for (auto& title : titles)
        addItemWithTitle(title);
}

void PopUpButton::removeAllItems()
{
    menu()->removeAllItems();
    m_selected.reset();
    setNeedsDisplay(true);
}

std::vector<std::string> PopUpButton::itemTitles() const
{
    std::vector<std::string> titles;
    for (auto& item : menu()->items())
        titles.push_back(item->title());
    return titles;
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const
{
    auto item = m_selected.lock();
    // An item that has died or left this menu no longer counts as selected, so removing it
    // directly from the menu needs no extra bookkeeping here.
    return item && item->menu() == menu() ? item : nullptr;
}

long PopUpButton::indexOfSelectedItem() const { return menu()->indexOfItem(selectedItem()); }

std::string PopUpButton::titleOfSelectedItem() const
{
    auto item = selectedItem();
    return item ? item->title() : std::string();
}

void PopUpButton::selectItem(const std::shared_ptr<MenuItem>& item)
{
    willChangeValueForKey("indexOfSelectedItem");
    // The old mark is cleared before the new one is set, so selecting the same item again leaves
    // it checked. Pull-downs show no check marks.
    if (auto old = m_selected.lock(); old && !m_pullsDown)
        old->setState(CellState::Off);
    m_selected = item;
    if (item && !m_pullsDown)
        item->setState(CellState::On);
    setNeedsDisplay(true);
    didChangeValueForKey("indexOfSelectedItem");
}

void PopUpButton::selectItemAtIndex(long index) { selectItem(menu()->itemAtIndex(index)); }
void PopUpButton::selectItemWithTitle(const std::string& title) { selectItem(menu()->itemWithTitle(title)); }

bool PopUpButton::selectItemWithTag(long tag)
{
    auto item = menu()->itemWithTag(tag);
    if (!item)
        return false;
    selectItem(item);
    return true;
}

long PopUpButton::selectedTag() const
{
    auto item = selectedItem();
    return item ? item->tag() : -1;
}

std::string PopUpButton::title() const
{
    if (m_pullsDown) {
        auto first = menu()->itemAtIndex(0);
        // A title set explicitly wins over the first item. Without one, the first item serves as
        // the title, which is why showMenu hides it.
        return m_pullDownTitle.empty() && first ? first->title() : m_pullDownTitle;
    }
    return titleOfSelectedItem();
}

void PopUpButton::setTitle(const std::string& title)
{
    if (m_pullsDown) {
        m_pullDownTitle = title;
        setNeedsDisplay(true);
        return;
    }
    // A missing title is added first, so the selection below finds an item instead of clearing the
    // selection.
    if (!menu()->itemWithTitle(title))
        addItemWithTitle(title);
    selectItemWithTitle(title);
}

void PopUpButton::showMenu()
{
    if (!isEnabled())
        return;
    auto self = std::static_pointer_cast<PopUpButton>(shared_from_this());
    auto menu = this->menu();
    // The chosen item becomes the selection and the button sends its action; items with an
    // action of their own send that instead.
    std::vector<std::pair<std::shared_ptr<MenuItem>, MenuItem::ActionCallback>> wired;
    for (auto& item : menu->items()) {
        if (item->hasAction())
            continue;
        std::weak_ptr<PopUpButton> weak = self;
        // The handler is stored in the item, so it holds the button weakly; a strong reference
        // could keep the button alive through its own menu.
        item->setOnAction([weak](const std::shared_ptr<MenuItem>& chosen) {
            if (auto button = weak.lock()) {
                // The selection changes before the action is sent, so the action's receiver
                // already reads the new item.
                if (!button->pullsDown())
                    button->selectItem(chosen);
                button->sendAction();
            }
        });
        // Only the items wired here are listed, so the cleanup leaves actions set by others in
        // place.
        wired.push_back({ item, nullptr });
    }
    // A pop-up shows its selected item over the button; a pull-down opens below the button
    // and does not list its first item, which is its title.
    Point at { 0, isFlipped() == m_pullsDown ? bounds().height() : 0 };
    auto titleItem = m_pullsDown ? menu->itemAtIndex(0) : nullptr;
    // The earlier state is kept so that an item its owner had already hidden does not become
    // visible after the menu closes.
    bool titleWasHidden = titleItem && titleItem->isHidden();
    if (titleItem)
        titleItem->setHidden(true);
    menu->popUpMenuPositioningItem(m_pullsDown ? nullptr : selectedItem(), at, self);
    if (titleItem)
        titleItem->setHidden(titleWasHidden);
    // The borrowed actions must go, or hasAction would be true next time and these items would be
    // taken for ones with actions of their own.
    for (auto& [item, callback] : wired)
        item->setOnAction(nullptr);
}

void PopUpButton::trackedClick(const Event&) { showMenu(); }
void PopUpButton::performClick(const std::shared_ptr<Object>&) { showMenu(); }

Size PopUpButton::intrinsicContentSize() const
{
    // All titles are measured, not just the shown one, so the button keeps its width when the
    // selection changes. A widest title of 61.3 gives 62 + 40 = 102.
    double widest = 0;
    Font font = this->font();
    for (auto& item : menu()->items()) {
        TextAttributes attributes;
        attributes.font = font;
        widest = std::max(widest, AttributedString(item->title(), attributes).size().width);
    }
    return { std::ceil(widest) + 40, 22 };
}

void PopUpButton::setArrowPosition(PopUpArrowPosition position)
{
    m_arrowPosition = position;
    setNeedsDisplay(true);
}

void PopUpButton::drawRect(GraphicsContext& context, const Rect& dirtyRect)
{
    auto cell = buttonCell();
    // The cell's title is brought up to date at drawing time because it depends on the menu and
    // the selection, which can change without passing through the cell.
    std::string shown = title();
    if (cell->title() != shown)
        cell->setTitle(shown);
    cell->setAlignment(TextAlignment::Left);
    Button::drawRect(context, dirtyRect);
    if (m_arrowPosition == PopUpArrowPosition::None)
        return;
    // The arrows at the right end, centred or at the bottom edge.
    Rect b = bounds();
    // In bounds 100 wide starting at 0, x is 88 and the arrows span 85 to 91, drawn after the
    // button so that they lie on top.
    double x = b.maxX() - 12, y = b.midY();
    if (m_arrowPosition == PopUpArrowPosition::Bottom)
        y = isFlipped() ? b.maxY() - 6 : b.minY() + 6;
    Color::labelColor().setStroke();
    BezierPath arrows;
    arrows.moveTo({ x - 3, y + 2 });
    arrows.lineTo({ x, y + 5 });
    arrows.lineTo({ x + 3, y + 2 });
    if (!m_pullsDown) {
        arrows.moveTo({ x - 3, y - 2 });
        arrows.lineTo({ x, y - 5 });
        arrows.lineTo({ x + 3, y - 2 });
    }
    arrows.setLineWidth(1.2);
    arrows.stroke();
}

} // namespace platform::ui
