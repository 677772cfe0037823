#pragma once

#include <platform/ui/event.h>
#include <platform/ui/geometry.h>
#include <platform/ui/observation.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Image;
class Menu;
class Responder;
class View;

// One entry of a menu: an action (a callable, or an action name sent to its target or along
// the responder chain with the item as sender), a key equivalent, a state and a submenu.
class MenuItem final : public Object {
public:
    using ActionCallback = std::function<void(const std::shared_ptr<MenuItem>& item)>;

    MenuItem(std::string title = {}, std::string action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> create(std::string title, std::string action = {}, std::string keyEquivalent = {})
    {
        return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
    }
    static std::shared_ptr<MenuItem> withCallback(std::string title, ActionCallback callback);
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    std::shared_ptr<Responder> target() const { return m_target.lock(); }
    void setTarget(const std::shared_ptr<Responder>& target) { m_target = target; }
    void setOnAction(ActionCallback callback) { m_callback = std::move(callback); }
    bool hasAction() const { return m_callback || !m_action.empty(); }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    // Lower-case letters; modifiers default to Command (Ctrl here).
    const std::string& keyEquivalent() const { return m_key; }
    void setKeyEquivalent(std::string key) { m_key = std::move(key); }
    std::uint64_t keyEquivalentModifierMask() const { return m_modifiers; }
    void setKeyEquivalentModifierMask(std::uint64_t mask) { m_modifiers = mask; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    long state() const { return m_state; }
    void setState(long state) { m_state = state; }
    bool isSeparatorItem() const { return m_separator; }
    std::shared_ptr<Image> image() const { return m_image; }
    void setImage(const std::shared_ptr<Image>& image) { m_image = image; }
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(std::string toolTip) { m_toolTip = std::move(toolTip); }
    const std::any& representedObject() const { return m_represented; }
    void setRepresentedObject(std::any object) { m_represented = std::move(object); }
    long indentationLevel() const { return m_indentation; }
    void setIndentationLevel(long level) { m_indentation = level; }

    std::shared_ptr<Menu> submenu() const { return m_submenu; }
    void setSubmenu(const std::shared_ptr<Menu>& submenu);
    bool hasSubmenu() const { return static_cast<bool>(m_submenu); }
    std::shared_ptr<Menu> menu() const { return m_menu.lock(); }
    void setMenuInternal(const std::shared_ptr<Menu>& menu) { m_menu = menu; }

    // Whether the key event matches this item's equivalent.
    bool matchesKeyEquivalent(const Event& event) const;
    // Sends the action; false when nobody took it.
    bool perform();

private:
    std::string m_title;
    std::string m_action;
    std::string m_key;
    std::weak_ptr<Responder> m_target;
    ActionCallback m_callback;
    long m_tag = 0;
    std::uint64_t m_modifiers = ModifierFlags::Command;
    bool m_enabled = true;
    bool m_hidden = false;
    long m_state = 0;
    bool m_separator = false;
    std::shared_ptr<Image> m_image;
    std::string m_toolTip;
    std::any m_represented;
    long m_indentation = 0;
    std::shared_ptr<Menu> m_submenu;
    std::weak_ptr<Menu> m_menu;
};

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuNeedsUpdate(Menu& menu);
    virtual void menuWillOpen(Menu& menu);
    virtual void menuDidClose(Menu& menu);
};

// Shows a menu and answers the item the user chose (none when dismissed). With the SDL
// backend menus open on screen (OnScreenMenuPresenter); the headless one dismisses; tests
// answer through ui::testing.
class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;
    // `location` is in the view's coordinates, or on the screen without a view.
    virtual std::shared_ptr<MenuItem> present(Menu& menu, Point location, View* view) = 0;
    static void setCurrent(std::shared_ptr<MenuPresenter> presenter);
    static std::shared_ptr<MenuPresenter> current();
};

// An ordered list of items. While auto-enabling, each item is enabled before showing exactly
// when something would take its action: its callable, its target, or a responder of the chain,
// and that responder's `validateMenuItem` agrees.
class Menu final : public Object {
public:
    explicit Menu(std::string title = {});
    static std::shared_ptr<Menu> create(std::string title = {}) { return std::make_shared<Menu>(std::move(title)); }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return m_items; }
    long numberOfItems() const { return static_cast<long>(m_items.size()); }
    void addItem(const std::shared_ptr<MenuItem>& item);
    std::shared_ptr<MenuItem> addItemWithTitle(std::string title, std::string action = {}, std::string keyEquivalent = {});
    void insertItem(const std::shared_ptr<MenuItem>& item, long index);
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeItemAtIndex(long index);
    void removeAllItems();
    std::shared_ptr<MenuItem> itemAtIndex(long index) const;
    std::shared_ptr<MenuItem> itemWithTag(long tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    long indexOfItem(const std::shared_ptr<MenuItem>& item) const;
    long indexOfItemWithTag(long tag) const;
    long indexOfItemWithTitle(const std::string& title) const;
    std::shared_ptr<Menu> supermenu() const { return m_supermenu.lock(); }
    void setSupermenuInternal(const std::shared_ptr<Menu>& menu) { m_supermenu = menu; }

    bool autoenablesItems() const { return m_autoenables; }
    void setAutoenablesItems(bool autoenables) { m_autoenables = autoenables; }
    std::shared_ptr<MenuDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<MenuDelegate>& delegate) { m_delegate = delegate; }
    double minimumWidth() const { return m_minimumWidth; }
    void setMinimumWidth(double width) { m_minimumWidth = width; }
    // The item highlighted while open, then the one chosen last (none when dismissed).
    std::shared_ptr<MenuItem> highlightedItem() const { return m_highlighted; }
    bool isOpen() const { return m_open; }

    // Enables or disables the items by the rule above (when auto-enabling).
    void update();
    // Runs the item's action as a click on it would.
    void performActionForItemAtIndex(long index);
    // Finds an enabled item (in submenus too) with the key's equivalent and performs it.
    bool performKeyEquivalent(const Event& event);

    // Shows the menu with `item` at the location (the view's coordinates, or the screen's
    // without a view) and performs the choice. True when an item was chosen.
    bool popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, Point location, const std::shared_ptr<View>& view);
    // The context menu of a right click in the view.
    static void popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event, const std::shared_ptr<View>& view);

    // Who takes an action without a target: while the menu is shown for a view, that view's
    // chain first, then the key window's.
    std::shared_ptr<Responder> responderForAction(const std::string& action, const std::shared_ptr<Responder>& target) const;

private:
    bool validate(MenuItem& item) const;
    std::string m_title;
    std::weak_ptr<View> m_view;
    std::vector<std::shared_ptr<MenuItem>> m_items;
    std::weak_ptr<Menu> m_supermenu;
    bool m_autoenables = true;
    std::weak_ptr<MenuDelegate> m_delegate;
    double m_minimumWidth = 0;
    std::shared_ptr<MenuItem> m_highlighted;
    bool m_open = false;
};

} // namespace platform::ui
