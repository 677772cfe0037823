/*
 * Builds a choice control on top of a button and a menu. The items live in the menu, and most item
 * accessors simply forward to it, while the button itself keeps only which item is selected, the
 * pull-down title and the arrow style. Code that changes the menu directly therefore changes what
 * this button offers.
 */
#pragma once

#include <platform/ui/button.h>
#include <platform/ui/menu.h>

namespace platform::ui {

// Where the pop-up draws its arrows: none, or centred at the trailing end (the default).
enum class PopUpArrowPosition { None = 0, Center = 1, Bottom = 2 };

// A button that shows its menu with the selected item over the button and selects the item
// chosen (sending the button's action), or a pull-down whose title stays.
class PopUpButton : public Button {
public:
    explicit PopUpButton(Rect frame = {}, bool pullsDown = false);
    static std::shared_ptr<PopUpButton> create(Rect frame = {}, bool pullsDown = false)
    {
        return std::make_shared<PopUpButton>(frame, pullsDown);
    }

    bool pullsDown() const { return m_pullsDown; }
    void setPullsDown(bool pullsDown);
    std::shared_ptr<Menu> menu() const;
    void setMenu(const std::shared_ptr<Menu>& menu);
    void addItemWithTitle(const std::string& title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    void removeAllItems();
    // Uses the menu without a null check, as the other forwarding accessors do, so menu() must
    // always answer one.
    long numberOfItems() const { return menu()->numberOfItems(); }
    std::vector<std::string> itemTitles() const;
    std::shared_ptr<MenuItem> itemAtIndex(long index) const { return menu()->itemAtIndex(index); }
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const { return menu()->itemWithTitle(title); }
    // With three items this asks for index 2; with an empty menu it asks for -1, leaving the
    // answer to the menu.
    std::shared_ptr<MenuItem> lastItem() const { return itemAtIndex(numberOfItems() - 1); }

    std::shared_ptr<MenuItem> selectedItem() const;
    long indexOfSelectedItem() const;
    std::string titleOfSelectedItem() const;
    void selectItem(const std::shared_ptr<MenuItem>& item);
    void selectItemAtIndex(long index);
    void selectItemWithTitle(const std::string& title);
    bool selectItemWithTag(long tag);
    long selectedTag() const;

    std::string title() const override;
    std::string accessibilityLabel() const override { return title(); }
    void setTitle(const std::string& title) override;
    PopUpArrowPosition arrowPosition() const { return m_arrowPosition; }
    void setArrowPosition(PopUpArrowPosition position);
    bool autoenablesItems() const { return menu()->autoenablesItems(); }
    // The flag is stored on the menu rather than the button, so it belongs to whichever menu is
    // current.
    void setAutoenablesItems(bool autoenables) { menu()->setAutoenablesItems(autoenables); }

    void performClick(const std::shared_ptr<Object>& sender = nullptr) override;
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override;
    Size intrinsicContentSize() const override;

protected:
    void trackedClick(const Event& event) override;

private:
    void showMenu();

    // Has no default here, so the constructor must set it.
    bool m_pullsDown;
    // Mutable so that const accessors such as menu() may assign it.
    mutable std::shared_ptr<Menu> m_menu;
    // Weak, so the selection does not keep alive an item that everything else has released; it
    // then locks to null.
    std::weak_ptr<MenuItem> m_selected;
    // Kept separately because a pull-down's title stays put instead of following the chosen item.
    std::string m_pullDownTitle;
    PopUpArrowPosition m_arrowPosition = PopUpArrowPosition::Center;
};

} // namespace platform::ui
