#pragma once

#include <app/dashboard/list/list_item.h>

#include <app/accounts/ui/view_model.h>
#include <app/library/kevra_manager_protocol.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/subject.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

// The state of renaming a kevra inline on its card: the card's item, the kevra it showed
// when editing began, the title as typed, whether it may be saved and the command that saves
// it. It also tells when the edited card starts to show another kevra, so that the editing
// can follow the kevra to its new card. Main thread.
class QVEditKevraMetaViewModel final : public QVViewModel, public std::enable_shared_from_this<QVEditKevraMetaViewModel> {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using ItemPtr = std::shared_ptr<QVListItem>;
    // (item, previous local id, new local id)
    using Refocus = std::tuple<ItemPtr, std::optional<std::string>, std::optional<std::string>>;
    using SaveCommand = platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>;

    // The kevra manager is required ("aKevraManager").
    static std::shared_ptr<QVEditKevraMetaViewModel> create(std::shared_ptr<QVKevraManagerProtocol> kevraManager);
    ~QVEditKevraMetaViewModel() override;

    const std::shared_ptr<QVKevraManagerProtocol>& kevraManager() const { return m_kevraManager; }
    // Held weakly. Setting the item already edited changes nothing.
    ItemPtr editedItem() const { return m_editedItem.lock(); }
    void setEditedItem(const ItemPtr& item);
    // The edited item at once and at each change (weak: the list owns its items).
    platform::reactive::Signal<std::weak_ptr<QVListItem>> editedItemSignal() const { return m_editedItems->signal(); }
    // A copy of the item's kevra when the item was set; it does not follow the item.
    const platform::reactive::Property<KevraPtr>& editedKevra() const { return m_editedKevra; }
    const platform::reactive::Property<std::optional<std::string>>& editedKevraNewTitle() const { return m_newTitle; }
    void setEditedKevraNewTitle(const std::optional<std::string>& title) { m_newTitle.setValue(title); }
    const platform::reactive::Property<bool>& isValidTitle() const { return m_isValidTitle; }

    // Per subscription: one empty triple when no item is edited, then a triple each time the
    // edited item starts to show a kevra with another local id.
    platform::reactive::Signal<Refocus> needsRefocusSignal() const;
    // Enabled while the title is valid; renames only a title that differs, as typed.
    const std::shared_ptr<SaveCommand>& saveEditedKevraTitleCommand() const { return m_saveCommand; }

private:
    explicit QVEditKevraMetaViewModel(std::shared_ptr<QVKevraManagerProtocol> kevraManager);

    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::weak_ptr<QVListItem> m_editedItem;
    std::shared_ptr<platform::reactive::BehaviorSubject<std::weak_ptr<QVListItem>>> m_editedItems;
    platform::reactive::Property<KevraPtr> m_editedKevra;
    platform::reactive::Property<std::optional<std::string>> m_newTitle;
    platform::reactive::Property<bool> m_isValidTitle { false };
    std::shared_ptr<SaveCommand> m_saveCommand;
    platform::reactive::CompositeDisposable m_subscriptions;
};
