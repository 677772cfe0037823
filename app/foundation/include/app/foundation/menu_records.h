#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The records a pop-up menu is built from: an entry's title (`key`), what choosing it selects
// (`value`) and whether it is a one-off action rather than a choice (`transient`).
class QVMenuItem {
public:
    QVMenuItem(std::string key, std::any value, bool transient);
    virtual ~QVMenuItem() = default;
    static std::shared_ptr<QVMenuItem> create(std::string key, std::any value, bool transient);
    // A transient item.
    static std::shared_ptr<QVMenuItem> optionWithKeyValue(std::string key, std::any value);

    const std::string& key() const { return m_key; }
    const std::any& value() const { return m_value; }
    bool transient() const { return m_transient; }

private:
    std::string m_key;
    std::any m_value;
    bool m_transient;
};

// An item with the name of the image shown beside its title.
class QVMenuOption : public QVMenuItem {
public:
    QVMenuOption(std::string key, std::any value, std::optional<std::string> imageName, bool transient);
    static std::shared_ptr<QVMenuOption> optionWithKeyValueImageWithNameTransient(std::string key, std::any value,
        std::optional<std::string> imageName, bool transient);
    // Not transient.
    static std::shared_ptr<QVMenuOption> optionWithKeyValueImageWithName(std::string key, std::any value,
        std::optional<std::string> imageName);
    // Not transient, no image.
    static std::shared_ptr<QVMenuOption> optionWithKeyValue(std::string key, std::any value);

    const std::optional<std::string>& imageName() const { return m_imageName; }

private:
    std::optional<std::string> m_imageName;
};

// Stands for a separator line in the built menu.
class QVMenuSeparator final : public QVMenuItem {
public:
    QVMenuSeparator() : QVMenuItem({}, {}, false) {}
};

// The first item the predicate accepts, depth first in item order: an item before its own
// submenu, an earlier item's submenu before the next item. Works on any menu whose `items()`
// yields items with a `submenu()`.
template <typename Menu, typename Predicate>
auto qv_findMenuItemWithPredicate(const Menu& menu, const Predicate& predicate) -> std::decay_t<decltype(menu.items().front())>
{
    for (auto& item : menu.items()) {
        if (predicate(item))
            return item;
        if (auto submenu = item->submenu())
            if (auto found = qv_findMenuItemWithPredicate(*submenu, predicate))
                return found;
    }
    return nullptr;
}
