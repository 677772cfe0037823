#pragma once

#include <platform/ui/menu.h>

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
    QVMenuSeparator(std::string key, std::any value, bool transient) : QVMenuItem(std::move(key), std::move(value), transient) {}
};

// The platform item a record becomes: a separator line for a separator; otherwise an item titled
// with the key, the value as its represented object and, when images are wanted, an option's
// image by name. Action and target are the menu builder's to set.
std::shared_ptr<platform::ui::MenuItem> qv_menuItemForRecord(const QVMenuItem& record, bool withImage = true);

using QVMenuItemPredicate = std::function<bool(const std::shared_ptr<platform::ui::MenuItem>& item)>;

// The first item the predicate accepts, depth first in item order: an item before its own
// submenu, an earlier item's submenu before the next item; none without a hit.
std::shared_ptr<platform::ui::MenuItem> qv_findMenuItemWithPredicate(const platform::ui::Menu& menu, const QVMenuItemPredicate& predicate);
