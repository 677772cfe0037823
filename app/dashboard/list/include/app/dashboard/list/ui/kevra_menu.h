#pragma once

#include <app/shell/features.h>

#include <platform/reactive/property.h>
#include <platform/reactive/reactive.h>
#include <platform/ui/menu.h>

#include <array>
#include <memory>

// A card's context menu: the tag of the item chosen last as `selectedOption` (0 none). The
// list controller sets it back to 0 as the menu opens and follows it to learn the choice.
class QVKevraMenu {
public:
    explicit QVKevraMenu(std::string title);
    virtual ~QVKevraMenu() = default;

    const std::shared_ptr<platform::ui::Menu>& menu() const { return m_menu; }
    long selectedOption() const { return m_selectedOption.value(); }
    // Every setting is observed, an equal value too.
    void setSelectedOption(long option) { m_selectedOption.setValue(option); }
    const platform::reactive::Property<long>& selectedOptionProperty() const { return m_selectedOption; }
    // Every item's action.
    void itemSelectionHandler(const platform::ui::MenuItem& item) { setSelectedOption(item.tag()); }

private:
    std::shared_ptr<platform::ui::Menu> m_menu;
    platform::reactive::Property<long> m_selectedOption { 0 };
};

// The option numbers the card menus share.
enum QVKevraMenuOption : long {
    QVKevraMenuOptionNone = 0,
    QVKevraMenuOptionPresent = 1,
    QVKevraMenuOptionRename = 3,
    QVKevraMenuOptionExport = 4,
    QVKevraMenuOptionSaveToFile = 5,
    QVKevraMenuOptionMakeACopy = 6,
    QVKevraMenuOptionAddToFolder = 7,
    QVKevraMenuOptionShare = 8,
    QVKevraMenuOptionDelete = 11,
    QVKevraMenuOptionMoveToSynced = 12,
    QVKevraMenuOptionMoveToLocal = 13,
    QVKevraMenuOptionSnapshot = 20,
};

// The dashboard's card menu: present, then nine items each governed by what the hovered
// card's kevra allows (0 enabled, 1 shown disabled, 2 hidden). Automatic enabling is off.
class QVQDKevraMenu final : public QVKevraMenu, public std::enable_shared_from_this<QVQDKevraMenu> {
public:
    // The governed items, in the order of their statuses.
    enum Governed : unsigned { kRename, kExport, kSaveToFile, kMakeACopy, kAddToFolder, kShare, kDelete, kMoveToSynced, kMoveToLocal, kGovernedCount };

    static std::shared_ptr<QVQDKevraMenu> create();
    ~QVQDKevraMenu() override;

    const std::shared_ptr<platform::ui::MenuItem>& presentMenuItem() const { return m_present; }
    const std::shared_ptr<platform::ui::MenuItem>& governedItem(Governed which) const { return m_governed[which]; }
    const platform::reactive::Property<FeatureStatus>& status(Governed which) const { return m_statuses[which]; }
    void setStatus(Governed which, FeatureStatus status) { m_statuses[which].setValue(status); }
    // Enables and hides the governed items by their statuses; present is never changed.
    void configure();

private:
    QVQDKevraMenu();
    void build();

    std::shared_ptr<platform::ui::MenuItem> m_present;
    std::array<std::shared_ptr<platform::ui::MenuItem>, kGovernedCount> m_governed;
    std::array<platform::reactive::Property<FeatureStatus>, kGovernedCount> m_statuses;
    platform::reactive::CompositeDisposable m_subscriptions;
};
