/*
 * Builds the records that describe menu entries, turns them into platform menu items and searches
 * a menu for an item. The factory functions differ in the defaults they fill in. A record's key is
 * what its menu item is created with, and its value becomes the represented object, so the data
 * can be read back from the item.
 */
#include <app/foundation/ui/menu_records.h>

#include <platform/ui/image.h>

QVMenuItem::QVMenuItem(std::string key, std::any value, bool transient)
    : m_key(std::move(key))
    , m_value(std::move(value))
    , m_transient(transient)
{
}

std::shared_ptr<QVMenuItem> QVMenuItem::create(std::string key, std::any value, bool transient)
{
    return std::make_shared<QVMenuItem>(std::move(key), std::move(value), transient);
}

std::shared_ptr<QVMenuItem> QVMenuItem::optionWithKeyValue(std::string key, std::any value)
{
    // Options made here are transient, while those from QVMenuOption's shorter factories are not.
    return create(std::move(key), std::move(value), true);
}

QVMenuOption::QVMenuOption(std::string key, std::any value, std::optional<std::string> imageName, bool transient)
    : QVMenuItem(std::move(key), std::move(value), transient)
    , m_imageName(std::move(imageName))
{
}

std::shared_ptr<QVMenuOption> QVMenuOption::optionWithKeyValueImageWithNameTransient(std::string key, std::any value,
    std::optional<std::string> imageName, bool transient)
{
    return std::make_shared<QVMenuOption>(std::move(key), std::move(value), std::move(imageName), transient);
}

std::shared_ptr<QVMenuOption> QVMenuOption::optionWithKeyValueImageWithName(std::string key, std::any value,
    std::optional<std::string> imageName)
{
    return optionWithKeyValueImageWithNameTransient(std::move(key), std::move(value), std::move(imageName), false);
}

std::shared_ptr<QVMenuOption> QVMenuOption::optionWithKeyValue(std::string key, std::any value)
{
    return optionWithKeyValueImageWithNameTransient(std::move(key), std::move(value), std::nullopt, false);
}

std::shared_ptr<platform::ui::MenuItem> qv_menuItemForRecord(const QVMenuItem& record, bool withImage)
{
    // Tested first, because a separator item takes neither key, value nor image from the record.
    if (dynamic_cast<const QVMenuSeparator*>(&record))
        return platform::ui::MenuItem::separatorItem();
    auto item = platform::ui::MenuItem::create(record.key());
    item->setRepresentedObject(record.value());
    // An image is set only if the caller asked for it, the record is a QVMenuOption, and its image
    // name is present and not empty.
    if (auto option = dynamic_cast<const QVMenuOption*>(&record); withImage && option && option->imageName() && !option->imageName()->empty())
        item->setImage(platform::ui::Image::named(*option->imageName()));
    return item;
}

// Searches depth first in menu order: an item is tested before its submenu, and that submenu is
// searched through before the next sibling. The first match ends the search; null means none
// matched.
std::shared_ptr<platform::ui::MenuItem> qv_findMenuItemWithPredicate(const platform::ui::Menu& menu, const QVMenuItemPredicate& predicate)
{
    // A copy of the list: a predicate may change the menu it looks at.
    auto items = menu.items();
    for (auto& item : items) {
        if (predicate(item))
            return item;
        if (auto submenu = item->submenu())
            if (auto found = qv_findMenuItemWithPredicate(*submenu, predicate))
                return found;
    }
    return nullptr;
}
