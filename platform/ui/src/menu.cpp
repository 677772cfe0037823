/*
 * Builds menus from items, works out which of them are enabled, matches shortcuts and sends the
 * chosen item's action to whoever takes it. Enabling and performing use the same lookup,
 * responderForAction, so an item is judged against the responder that would receive its action.
 * That lookup starts at the view a menu was popped up over, then climbs through the supermenus and
 * ends at the application. Showing a menu is left to a replaceable presenter, which hands back the
 * picked item or null. Menus and items link back to each other with shared_from_this, so both must
 * be owned by a shared_ptr.
 */
#include <platform/ui/menu.h>

#include <platform/ui/application.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/responder.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/base/assert.h>

#include <algorithm>
#include <cctype>

namespace platform::ui {

void MenuDelegate::menuNeedsUpdate(Menu&) {}
void MenuDelegate::menuWillOpen(Menu&) {}
void MenuDelegate::menuDidClose(Menu&) {}

namespace {

class DismissingPresenter final : public MenuPresenter {
public:
    // With this presenter a pop-up ends at once with nothing chosen, though its notifications and
    // delegate calls still go out.
    std::shared_ptr<MenuItem> present(Menu&, Point, View*) override { return nullptr; }
};

std::shared_ptr<MenuPresenter>& presenterSlot()
{
    // Built on first use, so setCurrent and current work even when called during static
    // initialisation.
    static std::shared_ptr<MenuPresenter> presenter = std::make_shared<DismissingPresenter>();
    return presenter;
}

std::string lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

void MenuPresenter::setCurrent(std::shared_ptr<MenuPresenter> presenter)
{
    // Null puts the dismissing presenter back, so the slot is never empty and callers need no null
    // check.
    presenterSlot() = presenter ? std::move(presenter) : std::make_shared<DismissingPresenter>();
}

// Returned by value, so a presenter stays alive through its present call even if another is
// installed meanwhile.
std::shared_ptr<MenuPresenter> MenuPresenter::current() { return presenterSlot(); }

// --- item

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : m_title(std::move(title))
    , m_action(std::move(action))
    , m_key(std::move(keyEquivalent))
{
}

std::shared_ptr<MenuItem> MenuItem::withCallback(std::string title, ActionCallback callback)
{
    auto item = create(std::move(title));
    item->setOnAction(std::move(callback));
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem()
{
    auto item = create({});
    item->m_separator = true;
    // Menu::update skips separators, so autoenabling leaves this as it is.
    item->m_enabled = false;
    return item;
}

void MenuItem::setSubmenu(const std::shared_ptr<Menu>& submenu)
{
    m_submenu = submenu;
    // For an item not yet in a menu, menu() is null here; insertItem sets the link later.
    if (submenu)
        submenu->setSupermenuInternal(menu());
}

// Command stands for Ctrl here: either held matches an item that asks for Command.
bool MenuItem::matchesKeyEquivalent(const Event& event) const
{
    if (m_key.empty() || m_separator)
        return false;
    auto normalise = [](std::uint64_t flags) {
        std::uint64_t f = flags & (ModifierFlags::Command | ModifierFlags::Option | ModifierFlags::Control | ModifierFlags::Shift);
        if (f & ModifierFlags::Control)
            f = (f & ~ModifierFlags::Control) | ModifierFlags::Command;
        return f;
    };
    std::uint64_t wanted = normalise(m_modifiers), held = normalise(event.modifierFlags());
    // An upper-case key implies Shift. Key "S" with Command wants Command+Shift; Control+Shift
    // held folds to the same flags, and both letters are lowered before comparing, so it matches.
    // Key "s" with Command does not match while Shift is held.
    bool upper = m_key.size() == 1 && std::isupper(static_cast<unsigned char>(m_key[0]));
    if (upper)
        wanted |= ModifierFlags::Shift;
    return wanted == held && lower(event.charactersIgnoringModifiers()) == lower(m_key);
}

// A callback wins over a named action. True means that something was called, not that it
// succeeded; false means there was no action or no responder for it.
bool MenuItem::perform()
{
    auto self = std::static_pointer_cast<MenuItem>(shared_from_this());
    if (m_callback) {
        // Called through a copy, so a callback that replaces or clears this item's own callback
        // does not destroy the function while it runs.
        auto callback = m_callback;
        callback(self);
        return true;
    }
    if (m_action.empty())
        return false;
    auto menu = this->menu();
    auto responder = menu ? menu->responderForAction(m_action, target()) : Application::shared()->targetForAction(m_action, target());
    if (!responder)
        return false;
    responder->performAction(m_action, self);
    return true;
}

// --- menu

Menu::Menu(std::string title) : m_title(std::move(title)) {}

void Menu::addItem(const std::shared_ptr<MenuItem>& item) { insertItem(item, numberOfItems()); }

std::shared_ptr<MenuItem> Menu::addItemWithTitle(std::string title, std::string action, std::string keyEquivalent)
{
    auto item = MenuItem::create(std::move(title), std::move(action), std::move(keyEquivalent));
    addItem(item);
    return item;
}

void Menu::insertItem(const std::shared_ptr<MenuItem>& item, long index)
{
    KEVRA_ASSERT(item && !item->menu(), "item && !item->menu()");
    // Out-of-range positions go to the nearest end: with three items, 10 becomes 3 (append) and -5
    // becomes 0.
    index = std::clamp(index, 0L, numberOfItems());
    m_items.insert(m_items.begin() + index, item);
    auto self = std::static_pointer_cast<Menu>(shared_from_this());
    item->setMenuInternal(self);
    // Completes the link for a submenu that was attached before its item joined a menu;
    // responderForAction climbs through it.
    if (auto submenu = item->submenu())
        submenu->setSupermenuInternal(self);
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item)
{
    long index = indexOfItem(item);
    if (index >= 0)
        removeItemAtIndex(index);
}

void Menu::removeItemAtIndex(long index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    // The back link is cleared first, because insertItem asserts that an item belongs to no menu;
    // otherwise the item could not be added again.
    m_items[index]->setMenuInternal(nullptr);
    m_items.erase(m_items.begin() + index);
}

void Menu::removeAllItems()
{
    for (auto& item : m_items)
        item->setMenuInternal(nullptr);
    m_items.clear();
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(long index) const
{
    return index >= 0 && index < numberOfItems() ? m_items[index] : nullptr;
}

// A failed search yields -1, which itemAtIndex turns into null. With duplicates the first match
// wins.
std::shared_ptr<MenuItem> Menu::itemWithTag(long tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }
std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const { return itemAtIndex(indexOfItemWithTitle(title)); }

long Menu::indexOfItem(const std::shared_ptr<MenuItem>& item) const
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<long>(it - m_items.begin());
}

long Menu::indexOfItemWithTag(long tag) const
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i->tag() == tag; });
    return it == m_items.end() ? -1 : static_cast<long>(it - m_items.begin());
}

long Menu::indexOfItemWithTitle(const std::string& title) const
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i->title() == title; });
    return it == m_items.end() ? -1 : static_cast<long>(it - m_items.begin());
}

// The order of the tests counts: an item with a submenu is enabled whatever its own action, so the
// entries below it stay reachable.
bool Menu::validate(MenuItem& item) const
{
    if (item.isSeparatorItem())
        return false;
    if (item.hasSubmenu())
        return true;
    if (!item.hasAction())
        return false;
    if (item.action().empty())
        return true; // a callable always takes it
    auto responder = responderForAction(item.action(), item.target());
    return responder && responder->validateMenuItem(item);
}

// Without a target, the first responder in the view's chain that takes the action wins. A submenu
// normally has no view of its own, so the search passes to the menu that was popped up. An
// explicit target skips the view chains and is settled by the application.
std::shared_ptr<Responder> Menu::responderForAction(const std::string& action, const std::shared_ptr<Responder>& target) const
{
    if (!target)
        for (std::shared_ptr<Responder> r = m_view.lock(); r; r = r->nextResponder())
            if (r->respondsToAction(action))
                return r;
    if (auto super = supermenu())
        return super->responderForAction(action, target);
    return Application::shared()->targetForAction(action, target);
}

void Menu::update()
{
    // The delegate goes first, so items it adds or changes are validated in the same pass.
    if (auto d = delegate())
        d->menuNeedsUpdate(*this);
    if (!m_autoenables)
        return;
    for (auto& item : m_items)
        if (!item->isSeparatorItem())
            item->setEnabled(validate(*item));
}

void Menu::performActionForItemAtIndex(long index)
{
    if (auto item = itemAtIndex(index))
        item->perform();
}

bool Menu::performKeyEquivalent(const Event& event)
{
    update();
    // Loops over a copy: a submenu's delegate or an action may change this menu's items, which
    // would invalidate iterators into m_items.
    for (auto& item : std::vector<std::shared_ptr<MenuItem>>(m_items)) {
        // A hidden item also takes the shortcuts of its whole submenu out of reach.
        if (item->isHidden())
            continue;
        if (auto submenu = item->submenu()) {
            if (submenu->performKeyEquivalent(event))
                return true;
            // An item with a submenu is never matched by its own key.
            continue;
        }
        if (item->isEnabled() && item->matchesKeyEquivalent(event)) {
            item->perform();
            // The key counts as used even if perform found no responder. A disabled match, by
            // contrast, lets the search go on.
            return true;
        }
    }
    return false;
}

bool Menu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, Point location, const std::shared_ptr<View>& view)
{
    auto self = std::static_pointer_cast<Menu>(shared_from_this());
    // Set before update, so validation sees this view's responder chain, and kept until perform
    // has run, so the action is resolved through the same chain.
    m_view = view;
    update();
    if (auto d = delegate())
        d->menuWillOpen(*this);
    m_open = true;
    m_highlighted = item;
    postNotification(notifications::MenuDidBeginTracking, self);
    auto chosen = MenuPresenter::current()->present(*this, location, view.get());
    // Only an enabled, visible item of this menu (or of its submenus) can be chosen.
    if (chosen && (!chosen->isEnabled() || chosen->isHidden() || chosen->isSeparatorItem() || chosen->hasSubmenu()))
        chosen.reset();
    // Tracking is over, and observers and delegate have been told, before the action runs;
    // MenuBarView relies on this to clear its highlight.
    m_open = false;
    m_highlighted = chosen;
    postNotification(notifications::MenuDidEndTracking, self);
    if (auto d = delegate())
        d->menuDidClose(*this);
    if (chosen)
        chosen->perform();
    m_view.reset();
    return static_cast<bool>(chosen);
}

void Menu::popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event, const std::shared_ptr<View>& view)
{
    if (!menu)
        return;
    // The event's point is in window coordinates; with a view it is converted to that view's own.
    Point location = view ? view->convertPointFromView(event.locationInWindow(), nullptr) : event.locationInWindow();
    menu->popUpMenuPositioningItem(nullptr, location, view);
}

} // namespace platform::ui
