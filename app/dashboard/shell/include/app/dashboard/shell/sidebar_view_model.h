#pragma once

#include <app/analytics/dashboard_event_delegates.h>
#include <app/container/service_key.h>
#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/shell/sidebar_item.h>
#include <app/foundation/async/hookable.h>
#include <app/foundation/environment/login_manager_protocol.h>
#include <app/foundation/services/connection_manager.h>
#include <app/foundation/values/array_helpers.h>
#include <app/library/folder_manager.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/permission_manager.h>
#include <app/shell/features.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>
#include <platform/reactive/subject.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVSidebarViewModel;

inline constexpr const char* kQVCommandErrorDomain = "QVCommandErrorDomain";


// The sidebar's tree of rows, its selection and the list filter the selection implies. The
// tree follows the signed-in account and the team folders; the location and filter rows
// count the library's kevras. Everything but the counting runs on the main thread; the
// counts are made where the library publishes and delivered to the main thread.
class QVSidebarViewModel final : public QVHookable, public std::enable_shared_from_this<QVSidebarViewModel> {
public:
    using ItemPtr = QVSidebarItem::Ptr;
    using Items = std::vector<ItemPtr>;
    using Unit = platform::reactive::Unit;
    // (0, the row that changed)
    using ItemChange = std::pair<long, ItemPtr>;
    using ItemAndName = std::pair<ItemPtr, std::string>;
    using SelectCommand = platform::reactive::Command<ItemPtr, Unit>;
    using RenameCommand = platform::reactive::Command<ItemAndName, QVFolder>;
    using DeleteCommand = platform::reactive::Command<ItemPtr, bool>;
    using BeginCreateCommand = platform::reactive::Command<Unit, ItemPtr>;
    using EndCreateCommand = platform::reactive::Command<ItemAndName, QVFolder>;
    // The running edition, 2 the Brio edition; asked anew at each use.
    using KindProvider = std::function<unsigned()>;

    // Named points the analytics layer attaches to.
    static constexpr const char* kDidSelectLocalKevrasItem = "didSelectLocalKevrasItem";
    static constexpr const char* kDidSelectSyncedKevrasItem = "didSelectSyncedKevrasItem";
    static constexpr const char* kDidSelectKevraFilterWithKind = "didSelectKevraFilterWithKind";

    struct Collaborators {
        std::shared_ptr<QVFolderManager> folderManager;
        std::shared_ptr<QVLoginManagerProtocol> loginManager;
        std::shared_ptr<QVKevraManagerProtocol> kevraManager;
        std::shared_ptr<QVConnectionManagerProtocol> connectionManager;
        std::shared_ptr<QVPermissionManager> kevraPermissionManager;
        std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory;
        std::shared_ptr<QVFeaturesProtocol> features;
    };
    // Every collaborator is required; the edition is the running one unless given.
    static std::shared_ptr<QVSidebarViewModel> create(Collaborators collaborators, KindProvider kind = nullptr);
    ~QVSidebarViewModel() override;

    const platform::reactive::Property<Items>& items() const { return m_items; }
    const platform::reactive::Property<ItemPtr>& selectedItem() const { return m_selectedItem; }
    const platform::reactive::Property<std::optional<QVIndexPath>>& selectedIndexPath() const { return m_selectedIndexPath; }
    const platform::reactive::Property<std::shared_ptr<QVKevraFilter>>& filter() const { return m_filter; }
    const platform::reactive::Property<Items>& folderItems() const { return m_folderItems; }
    const platform::reactive::Property<ItemPtr>& folderPlaceholderItem() const { return m_folderPlaceholderItem; }
    const ItemPtr& syncedKevrasItem() const { return m_syncedKevrasItem; }
    const ItemPtr& localKevrasItem() const { return m_localKevrasItem; }
    const ItemPtr& filterKevrasItem() const { return m_filterKevrasItem; }
    const ItemPtr& foldersItem() const { return m_foldersItem; }
    std::size_t lastFolderItemsCount() const { return m_lastFolderItemsCount; }
    std::size_t lastFolderPlaceholderItemsCount() const { return m_lastFolderPlaceholderItemsCount; }
    platform::reactive::Signal<ItemChange> itemsChangeSignal() const { return m_itemsChange->signal(); }

    std::shared_ptr<QVSidebarViewModelEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<QVSidebarViewModelEventDelegate>& delegate) { m_eventDelegate = delegate; }

    const std::shared_ptr<SelectCommand>& selectItemCommand() const { return m_selectItemCommand; }
    // Input (folder row, new name); the same name runs nothing.
    const std::shared_ptr<RenameCommand>& renameFolderItemCommand() const { return m_renameFolderItemCommand; }
    // Input a folder row; another user's folder fails at once with kQVCommandErrorDomain −1.
    const std::shared_ptr<DeleteCommand>& deleteFolderItemCommand() const { return m_deleteFolderItemCommand; }
    // Enabled while online with no placeholder; sends the new placeholder row.
    const std::shared_ptr<BeginCreateCommand>& beginCreateFolderItemCommand() const { return m_beginCreateFolderItemCommand; }
    // Input (placeholder row, name).
    const std::shared_ptr<EndCreateCommand>& endCreateFolderItemCommand() const { return m_endCreateFolderItemCommand; }

    // Rows of kinds 0 and 1: the placeholder is selectable in the view, not in the model.
    bool isSidebarItemAllowedForSelection(const ItemPtr& item) const;
    // [0, 0] in the Brio edition, [0] otherwise.
    QVIndexPath defaultSelectionIndexPath() const;
    void resetToDefaultSelectionIndexPath();
    // The number of kevras of each published set that pass, equal counts sent once, on the
    // main thread.
    platform::reactive::Signal<long> kevraCountSignalWithFilter(const std::shared_ptr<QVKevraFilter>& filter) const;
    // The context menu of a folder row: rename and delete, enabled and shown by the
    // folder's feature status.
    std::shared_ptr<platform::ui::Menu> editableFolderMenuForFolder(const QVFolder& folder);

    // Where analytics attach; they do nothing themselves.
    void didSelectLocalKevrasItem();
    void didSelectSyncedKevrasItem();
    void didSelectKevraFilterWithKind(unsigned kind);

    // The rows' filters; the account is read each time a predicate runs.
    static bool passesLocalFilter(const QVKevra& kevra);
    static bool passesSyncedFilter(const QVKevra& kevra);
    static bool passesOwnershipFilter(const QVKevra& kevra, const std::optional<std::int64_t>& userID, bool createdByMe);
    // The server ids of a folder's kevras of the edition's schema.
    static std::vector<std::string> oidsOfFolderForKind(const QVFolder& folder, unsigned kind);

private:
    QVSidebarViewModel(Collaborators collaborators, KindProvider kind);
    bool isBrio() const { return m_kind() == 2; }
    ItemPtr makeItem(unsigned kind, unsigned icon, const std::string& titleKey, QVSidebarItem::Model model = {}) const;
    ItemPtr makeFolderItem(const QVFolder& folder);
    ItemPtr makePlaceholderItem() const;
    std::shared_ptr<QVKevraFilter> folderFilter(const QVFolder& folder) const;
    void buildFixedItems();
    void makeCommands();
    void bind();
    void bindBadge(const ItemPtr& item);
    void accountChanged(const std::optional<QVUserAccount>& account);
    void setItems(Items items);
    void foldersChanged(const std::optional<std::vector<QVFolder>>& folders);
    void updateFolderItems();
    void sendItemChange(const ItemPtr& item);
    void selectAfterListCommand(const ItemPtr& item);
    platform::reactive::Signal<QVFolder> deleteFolderItem(const ItemPtr& item);
    platform::reactive::Signal<QVFolder> endCreateFolderItem(const ItemAndName& input);

    // Folder UUID → the server ids of its kevras of the edition's schema.
    struct FolderContents {
        std::mutex lock;
        std::map<std::string, std::set<std::string>> oids;
    };

    const Collaborators m_collaborators;
    const KindProvider m_kind;
    platform::reactive::Property<Items> m_items;
    platform::reactive::Property<ItemPtr> m_selectedItem;
    platform::reactive::Property<std::optional<QVIndexPath>> m_selectedIndexPath;
    platform::reactive::Property<std::shared_ptr<QVKevraFilter>> m_filter;
    platform::reactive::Property<Items> m_folderItems;
    platform::reactive::Property<ItemPtr> m_folderPlaceholderItem;
    ItemPtr m_syncedKevrasItem;
    ItemPtr m_localKevrasItem;
    ItemPtr m_createdByMeItem;
    ItemPtr m_sharedWithMeItem;
    ItemPtr m_filterKevrasItem;
    ItemPtr m_foldersItem;
    ItemPtr m_newFolderItem;
    ItemPtr m_separatorItem;
    std::size_t m_lastFolderItemsCount = 0;
    std::size_t m_lastFolderPlaceholderItemsCount = 0;
    bool m_isReachable = false;
    std::shared_ptr<platform::reactive::Subject<ItemChange>> m_itemsChange;
    std::shared_ptr<platform::reactive::BehaviorSubject<bool>> m_canBeginCreate;
    const std::shared_ptr<FolderContents> m_folderContents = std::make_shared<FolderContents>();
    std::weak_ptr<QVSidebarViewModelEventDelegate> m_eventDelegate;
    std::shared_ptr<SelectCommand> m_selectItemCommand;
    std::shared_ptr<RenameCommand> m_renameFolderItemCommand;
    std::shared_ptr<DeleteCommand> m_deleteFolderItemCommand;
    std::shared_ptr<BeginCreateCommand> m_beginCreateFolderItemCommand;
    std::shared_ptr<EndCreateCommand> m_endCreateFolderItemCommand;
    platform::reactive::CompositeDisposable m_lifetime;
};

KEVRA_SERVICE_KEY(QVSidebarViewModel, "QVSidebarViewModel");
