/*
 * Builds the sidebar's rows and keeps the tree, the selected row and the list's filter in step
 * with the account, the folders and the reachability published by the collaborators. create() sets
 * up in a fixed order: fixed rows, default selection, commands, subscriptions. A folder
 * publication enters through foldersChanged(), which makes rows and per-folder id sets, and
 * updateFolderItems() then splices those rows into their parent. Choosing a row goes through
 * m_selectItemCommand, which sets filter, item and index path together. The id sets are shared
 * with the folder filters under a lock, while tree edits follow from signals delivered on the main
 * thread.
 */
#include <app/dashboard/shell/sidebar_view_model.h>

#include <app/foundation/environment/localizer.h>
#include <app/library/kevra.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/foundation/bundle.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <set>

using platform::reactive::Signal;

namespace {

// Decides in oidsOfFolderForKind() which schema version a folder's kevras must have; any other
// kind selects the ZUI schema.
constexpr unsigned kBrio = 2;
constexpr std::int64_t kLocalOnlyPrivacy = 4;
// No account is signed in; no account has this id.
constexpr std::int64_t kNobody = std::numeric_limits<std::int64_t>::min();

// Tags stored with the filters' predicates. They are not the icon ids by which the select command
// tells the list rows apart.
constexpr unsigned kFilterKindLocal = 0;
constexpr unsigned kFilterKindFolder = 1;
constexpr unsigned kFilterKindSynced = 2;
constexpr unsigned kFilterKindCreatedByMe = 3;
constexpr unsigned kFilterKindSharedWithMe = 4;

std::string localized(const std::string& key)
{
    return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, "");
}

// Gives the tree helpers their way down from a row, so finding a path by item and an item by path
// walk the same tree.
const QVSidebarViewModel::Items& childrenOf(const QVSidebarViewModel::ItemPtr& item)
{
    return item->children();
}

// An empty result means the item is not in the tree; selectAfterListCommand() relies on this as
// its membership test.
std::optional<QVIndexPath> indexPathOf(const QVSidebarViewModel::Items& items, const QVSidebarViewModel::ItemPtr& item)
{
    return qv_indexPathOfNode(items, std::optional<QVSidebarViewModel::ItemPtr>(item), childrenOf);
}

// The key of m_folderContents. foldersChanged() writes and folderFilter() reads with it, so both
// must derive it the same way or a folder's filter finds nothing.
std::string uuidOf(const QVFolder& folder)
{
    return folder.remoteFolder() ? folder.remoteFolder()->uuid().value_or("") : std::string();
}

} // namespace

// Construction takes two steps because weak_from_this() yields an empty pointer until a shared_ptr
// owns the object. Commands made inside the constructor would capture that empty pointer and never
// do anything.
std::shared_ptr<QVSidebarViewModel> QVSidebarViewModel::create(Collaborators collaborators, KindProvider kind)
{
    // Later code dereferences these collaborators without checking, so a missing one is caught
    // here, before the object exists.
    KEVRA_ASSERT(collaborators.folderManager, "aFolderManager");
    KEVRA_ASSERT(collaborators.loginManager, "aLoginManager");
    KEVRA_ASSERT(collaborators.kevraManager, "aKevraManager");
    KEVRA_ASSERT(collaborators.connectionManager, "aConnectionManager");
    KEVRA_ASSERT(collaborators.kevraPermissionManager, "aKevraPermissionManager");
    KEVRA_ASSERT(collaborators.listCommandFactory, "aListCommandFactory");
    KEVRA_ASSERT(collaborators.features, "features");
    // An empty provider is replaced by qv_kind, so m_kind can be called without a check.
    std::shared_ptr<QVSidebarViewModel> viewModel(new QVSidebarViewModel(std::move(collaborators), kind ? std::move(kind) : KindProvider(qv_kind)));
    viewModel->buildFixedItems();
    // The first selection is written directly, since the select command does not exist yet; no
    // didSelect method runs for it. The path names the place the synced row takes once an account
    // fills the tree.
    viewModel->m_selectedIndexPath.setValue(viewModel->defaultSelectionIndexPath());
    viewModel->m_selectedItem.setValue(viewModel->m_syncedKevrasItem);
    viewModel->m_filter.setValue(viewModel->m_syncedKevrasItem->filter());
    viewModel->makeCommands();
    // Last, because a subscription may deliver a current value at once, and the handlers use the
    // rows and commands made above.
    viewModel->bind();
    return viewModel;
}

// The names registered here are those the didSelect methods pass to hookPoint(), so the two must
// match. m_canBeginCreate starts false, which keeps folder creation disabled until a handler
// publishes true.
QVSidebarViewModel::QVSidebarViewModel(Collaborators collaborators, KindProvider kind)
    : QVHookable("QVSidebarViewModel", { kDidSelectLocalKevrasItem, kDidSelectSyncedKevrasItem, kDidSelectKevraFilterWithKind })
    , m_collaborators(std::move(collaborators))
    , m_kind(std::move(kind))
    , m_itemsChange(platform::reactive::Subject<ItemChange>::create())
    , m_canBeginCreate(platform::reactive::BehaviorSubject<bool>::create(false))
{
}

QVSidebarViewModel::~QVSidebarViewModel()
{
    // The subscriptions end before the subjects complete, so that no handler sends on a finished
    // subject.
    m_lifetime.dispose();
    m_itemsChange->sendCompleted();
    m_canBeginCreate->sendCompleted();
}

// The badges run these for every kevra of every publication: each reads the descriptor in
// place, without a copy.
bool QVSidebarViewModel::passesLocalFilter(const QVKevra& kevra)
{
    auto descriptor = kevra.sharedDescriptor();
    return descriptor && static_cast<std::int64_t>(descriptor->privacy()) == kLocalOnlyPrivacy;
}

// The complement of passesLocalFilter() among kevras with a descriptor: privacy 4 fails here, 3 or
// 5 passes. Without a descriptor a kevra passes neither.
bool QVSidebarViewModel::passesSyncedFilter(const QVKevra& kevra)
{
    auto descriptor = kevra.sharedDescriptor();
    return descriptor && static_cast<std::int64_t>(descriptor->privacy()) != kLocalOnlyPrivacy;
}

// Splits the synced kevras in two. With owner 7, user 7 sees the kevra under "created by me"; user
// 9 sees it under "shared with me". With no user id nothing is mine, so each synced kevra falls on
// the shared side.
bool QVSidebarViewModel::passesOwnershipFilter(const QVKevra& kevra, const std::optional<std::int64_t>& userID, bool createdByMe)
{
    auto descriptor = kevra.sharedDescriptor();
    if (!descriptor || static_cast<std::int64_t>(descriptor->privacy()) == kLocalOnlyPrivacy)
        return false;
    bool mine = userID && descriptor->ownerUserID() == *userID;
    return createdByMe ? mine : !mine;
}

// Supplies both the folder's badge and the id set its filter tests, so the two apply the same
// rule: an entry needs an oid and the schema of the given kind. Repeated ids are kept here and
// merge only in the set that foldersChanged() builds.
std::vector<std::string> QVSidebarViewModel::oidsOfFolderForKind(const QVFolder& folder, unsigned kind)
{
    const std::string schema = kind == kBrio ? kQVKevraXMLSchemaVersionBrio : kQVKevraXMLSchemaVersionZUI;
    std::vector<std::string> oids;
    for (const auto& meta : folder.remoteKevras())
        if (meta.oid() && meta.xmlSchemaVersion() == schema)
            oids.push_back(*meta.oid());
    return oids;
}

// An empty key means a row without a title, such as the separator, and skips the lookup. The model
// is a filter for list rows and is left at its default for the other fixed rows.
QVSidebarViewModel::ItemPtr QVSidebarViewModel::makeItem(unsigned kind, unsigned icon, const std::string& titleKey, QVSidebarItem::Model model) const
{
    auto item = QVSidebarItem::create();
    item->setKind(kind);
    item->setIconID(icon);
    item->setTitle(titleKey.empty() ? std::string() : localized(titleKey));
    item->setModel(std::move(model));
    return item;
}

// The fixed rows are built once and kept, because their identity matters: setItems() compares row
// pointers and the path lookup searches for the item itself. The local row is built for both
// layouts, though the Brio tree does not include it.
void QVSidebarViewModel::buildFixedItems()
{
    const bool brio = isBrio();
    // The predicates run for every kevra of every publication: they read the signed-in user's
    // id from a word kept current with the account rather than copying the account each time.
    auto signedInUser = std::make_shared<std::atomic<std::int64_t>>(kNobody);
    // Subscribed without a hop to the main thread; the word is atomic because predicates may read
    // it on another thread. Both sides share ownership of it, so a filter that outlives the view
    // model still reads valid memory.
    m_lifetime.add(m_collaborators.loginManager->userAccount().signal().subscribe([signedInUser](const std::optional<QVUserAccount>& account) {
        signedInUser->store(account ? account->userID() : kNobody);
    }));
    // Turns the sentinel back into an empty optional, so that passesOwnershipFilter() never
    // compares an owner with kNobody.
    auto userID = [signedInUser]() -> std::optional<std::int64_t> {
        auto id = signedInUser->load();
        return id == kNobody ? std::nullopt : std::optional<std::int64_t>(id);
    };
    m_syncedKevrasItem = makeItem(kQVSidebarItemKindList, kQVSidebarIconSyncedKevras,
        brio ? "sidebar.filterMenu.item[showAllKevras].title" : "sidebar.kevraLocation.title[synced].title",
        QVKevraFilter::filterWithKindBlock(kFilterKindSynced, passesSyncedFilter));
    m_localKevrasItem = makeItem(kQVSidebarItemKindList, kQVSidebarIconLocalKevras, "sidebar.kevraLocation.title[local].title",
        QVKevraFilter::filterWithKindBlock(kFilterKindLocal, passesLocalFilter));
    m_createdByMeItem = makeItem(kQVSidebarItemKindList, kQVSidebarIconOwnKevras,
        brio ? "sidebar.filterMenu.item[showCreatedByYou].title" : "listView.filterMenu.item[showCreatedByYou].title",
        QVKevraFilter::filterWithKindBlock(kFilterKindCreatedByMe, [userID](const QVKevra& k) { return passesOwnershipFilter(k, userID(), true); }));
    m_sharedWithMeItem = makeItem(kQVSidebarItemKindList, kQVSidebarIconSharedKevras,
        brio ? "sidebar.filterMenu.item[showSharedWithYou].title" : "listView.filterMenu.item[showSharedWithYou].title",
        QVKevraFilter::filterWithKindBlock(kFilterKindSharedWithMe, [userID](const QVKevra& k) { return passesOwnershipFilter(k, userID(), false); }));
    m_filterKevrasItem = makeItem(kQVSidebarItemKindHeader, kQVSidebarIconNone, "sidebar.kevraLocation.title[filter].title");
    m_foldersItem = makeItem(kQVSidebarItemKindHeader, kQVSidebarIconNone, "sidebar.kevraLocation.title[folders].title");
    m_newFolderItem = makeItem(kQVSidebarItemKindNewFolder, kQVSidebarIconCreateFolder, "sidebar.newFolder.title");
    m_separatorItem = makeItem(kQVSidebarItemKindSeparator, kQVSidebarIconNone, "");
    if (brio) {
        m_filterKevrasItem->setChildren({ m_syncedKevrasItem, m_createdByMeItem, m_sharedWithMeItem });
        // The new-folder row has to stay first: updateFolderItems() inserts the folder rows from
        // index 1 in this layout.
        m_foldersItem->setChildren({ m_newFolderItem });
    } else {
        // Folder rows go in at index 0, ahead of these four, so the separator ends up between the
        // folder group and the two ownership filters.
        m_syncedKevrasItem->setChildren({ m_newFolderItem, m_separatorItem, m_createdByMeItem, m_sharedWithMeItem });
    }
}

QVSidebarViewModel::ItemPtr QVSidebarViewModel::makePlaceholderItem() const
{
    return makeItem(kQVSidebarItemKindFolderPlaceholder, kQVSidebarIconStandardFolder, "sidebar.untitledFolder.title");
}

// Each folder publication builds new row objects instead of updating the old ones. An ItemPtr held
// across a publication may therefore no longer be in the tree.
QVSidebarViewModel::ItemPtr QVSidebarViewModel::makeFolderItem(const QVFolder& folder)
{
    const bool shared = folder.remoteFolder() && folder.remoteFolder()->isShared();
    auto item = QVSidebarItem::create();
    item->setKind(kQVSidebarItemKindFolder);
    item->setIconID(shared ? kQVSidebarIconSharedFolder : kQVSidebarIconStandardFolder);
    item->setTitle(folder.remoteFolder() ? folder.remoteFolder()->name().value_or("") : std::string());
    item->setModel(folder);
    item->setMenu(editableFolderMenuForFolder(folder));
    item->setBadgeNumber(static_cast<long>(oidsOfFolderForKind(folder, m_kind()).size()));
    return item;
}

// The filter captures the shared contents and the uuid but not the view model, so it can outlive
// it.
std::shared_ptr<QVKevraFilter> QVSidebarViewModel::folderFilter(const QVFolder& folder) const
{
    // The folder's current contents, not those it had when it was selected: the list may
    // run the filter on another thread, hence the lock.
    return QVKevraFilter::filterWithKindBlock(kFilterKindFolder, [contents = m_folderContents, uuid = uuidOf(folder)](const QVKevra& kevra) {
        auto descriptor = kevra.sharedDescriptor();
        // Membership is tested by oid, so a kevra without one cannot belong to a folder.
        if (!descriptor || !descriptor->oid())
            return false;
        // Locked for one kevra at a time. A single test sees the old or the new contents in full,
        // but a pass over many kevras may span a change.
        std::lock_guard guard(contents->lock);
        auto members = contents->oids.find(uuid);
        // A uuid without an entry, as after the folder has left the publication, lets nothing
        // through.
        return members != contents->oids.end() && members->second.count(*descriptor->oid()) > 0;
    });
}

// Headers, the separator, the new-folder row and the placeholder are refused, as is a null item.
bool QVSidebarViewModel::isSidebarItemAllowedForSelection(const ItemPtr& item) const
{
    return item && (item->kind() == kQVSidebarItemKindList || item->kind() == kQVSidebarItemKindFolder);
}

// Both paths lead to the synced row: { 0, 0 } is the first child of the filter header in Brio, { 0
// } the first top-level row otherwise.
QVIndexPath QVSidebarViewModel::defaultSelectionIndexPath() const
{
    return isBrio() ? QVIndexPath { 0, 0 } : QVIndexPath { 0 };
}

void QVSidebarViewModel::resetToDefaultSelectionIndexPath()
{
    // With an empty tree, as when no account is signed in, the lookup finds nothing and the
    // selection stays as it was.
    if (auto item = qv_nodeAtIndexPath(m_items.value(), std::optional<QVIndexPath>(defaultSelectionIndexPath()), childrenOf))
        m_selectItemCommand->execute(*item).subscribe();
    updateFolderItems();
}

void QVSidebarViewModel::didSelectLocalKevrasItem()
{
    platform::base::HookScope scope(hookPoint(kDidSelectLocalKevrasItem));
}

void QVSidebarViewModel::didSelectSyncedKevrasItem()
{
    platform::base::HookScope scope(hookPoint(kDidSelectSyncedKevrasItem));
}

// The select command passes the row's icon id as kind, not one of the kFilterKind values.
void QVSidebarViewModel::didSelectKevraFilterWithKind(unsigned kind)
{
    platform::base::HookScope scope(hookPoint(kDidSelectKevraFilterWithKind), { kind });
}

// Counting happens before the hop to the main thread, and only a changed number makes the hop:
// counts of 5, 5, 6 arrive as 5, 6. The captured filter keeps its block alive as long as the
// signal.
Signal<long> QVSidebarViewModel::kevraCountSignalWithFilter(const std::shared_ptr<QVKevraFilter>& filter) const
{
    KEVRA_ASSERT(filter, "filter");
    return m_collaborators.kevraManager->kevras()
        .signal()
        .map([filter](const QVKevraSet& kevras) {
            const auto& passes = filter->filterBlock();
            return static_cast<long>(std::count_if(kevras.begin(), kevras.end(), [&](const auto& kevra) { return kevra && passes(*kevra); }));
        })
        .distinctUntilChanged()
        .deliverOnMainThread();
}

// For a change within one row, such as its badge, title or state. Changes to the tree's shape are
// announced through m_items instead.
void QVSidebarViewModel::sendItemChange(const ItemPtr& item)
{
    m_itemsChange->sendNext({ 0, item });
}

void QVSidebarViewModel::bindBadge(const ItemPtr& item)
{
    std::weak_ptr<QVSidebarViewModel> weak = weak_from_this();
    std::weak_ptr<QVSidebarItem> weakItem = item;
    // m_lifetime belongs to the view model and holds this handler, so a strong capture of the view
    // model would form a cycle and keep it alive.
    m_lifetime.add(kevraCountSignalWithFilter(item->filter()).subscribe([weak, weakItem](const long& count) {
        auto self = weak.lock();
        auto row = weakItem.lock();
        if (!self || !row)
            return;
        row->setBadgeNumber(count);
        self->sendItemChange(row);
    }));
}

// Returns at once with both entries disabled; the status fills them in later, which is why the
// handler must reach entries already in the menu.
std::shared_ptr<platform::ui::Menu> QVSidebarViewModel::editableFolderMenuForFolder(const QVFolder& folder)
{
    auto bundle = platform::foundation::Bundle::main();
    auto menu = platform::ui::Menu::create();
    // The entries follow the folder's status, not the responder chain.
    menu->setAutoenablesItems(false);
    auto rename = platform::ui::MenuItem::create(bundle->localizedString("sidebar.sidebarItem.rightClickMenu.item[rename].title", ""), "renameMenuItem:");
    auto remove = platform::ui::MenuItem::create(bundle->localizedString("sidebar.sidebarItem.rightClickMenu.item[delete].title", ""), "deleteMenuItem:");
    for (const auto& entry : { rename, remove }) {
        // Disabled until the status arrives.
        entry->setEnabled(false);
        menu->addItem(entry);
    }
    std::weak_ptr<platform::ui::MenuItem> weakRename = rename;
    std::weak_ptr<platform::ui::MenuItem> weakRemove = remove;
    // One value, then done; it holds the entries weakly, so nothing needs to end it.
    m_collaborators.features->canEditFolderSignalForFolder(folder).take(1).deliverOnMainThread().subscribe(
        [weakRename, weakRemove](const FeatureStatus& status) {
            for (const auto& weakEntry : { weakRename, weakRemove })
                if (auto entry = weakEntry.lock()) {
                    // Available means enabled and shown, hidden means disabled and not shown, and
                    // any other status leaves the entry visible but disabled.
                    entry->setEnabled(status == FeatureStatus::available);
                    entry->setHidden(status == FeatureStatus::hidden);
                }
        });
    return menu;
}

void QVSidebarViewModel::setItems(Items items)
{
    // The lists are compared by row pointer. Returning here keeps the selected path when an
    // account publication leads to the same rows.
    if (items == m_items.value())
        return;
    m_items.setValue(items);
    m_selectedIndexPath.setValue(defaultSelectionIndexPath());
}

// Signing out empties the tree. A change in the account's details alone produces the same kept
// rows, so setItems() leaves everything in place.
void QVSidebarViewModel::accountChanged(const std::optional<QVUserAccount>& account)
{
    if (!account)
        setItems({});
    else if (isBrio())
        setItems({ m_filterKevrasItem, m_foldersItem });
    else
        setItems({ m_syncedKevrasItem, m_localKevrasItem });
}

// A missing folder list is treated like an empty one: the folder rows go and the id sets are
// cleared. Runs on the main thread through bind(); the lock is there for filters running
// elsewhere.
void QVSidebarViewModel::foldersChanged(const std::optional<std::vector<QVFolder>>& folders)
{
    Items rows;
    std::map<std::string, std::set<std::string>> contents;
    for (const auto& folder : folders.value_or(std::vector<QVFolder>())) {
        rows.push_back(makeFolderItem(folder));
        auto oids = oidsOfFolderForKind(folder, m_kind());
        contents[uuidOf(folder)] = std::set<std::string>(oids.begin(), oids.end());
    }
    // The selected folder is compared before the new sets replace the old ones, as the old
    // contents are gone afterwards.
    auto selected = m_selectedItem.value();
    std::optional<QVFolder> selectedFolder = selected && selected->kind() == kQVSidebarItemKindFolder ? selected->folder() : std::nullopt;
    bool selectedContentsChanged = false;
    {
        std::lock_guard guard(m_folderContents->lock);
        if (selectedFolder) {
            auto uuid = uuidOf(*selectedFolder);
            auto before = m_folderContents->oids.find(uuid);
            auto after = contents.find(uuid);
            // The first test is true when just one of the two maps has the folder. If it is false
            // and after is found, before is found too, so the second test may dereference both.
            // Going from {a, b} to {b, a} is no change, since sets ignore order; {a, b} to {a} is
            // one.
            selectedContentsChanged = (before == m_folderContents->oids.end()) != (after == contents.end())
                || (after != contents.end() && before->second != after->second);
        }
        // The whole map is replaced under the lock, so a filter never meets a half-filled one. The
        // iterator before refers to the old map and must not be used past this point.
        m_folderContents->oids = std::move(contents);
    }
    // Stored first, because updateFolderItems() takes its rows from here.
    m_folderItems.setValue(rows);
    updateFolderItems();
    // A fresh filter object makes the list sort its cards into the folder's new contents.
    if (selectedContentsChanged)
        m_filter.setValue(folderFilter(*selectedFolder));
}

// Replaces the run of rows inserted last time with the current one. In Brio, with children [new,
// A, B] and a last count of 2, start is 1 and end is 3, so A and B go. Folders A and C plus a
// placeholder then give [new, A, C, placeholder], and the counts become 2 and 1.
void QVSidebarViewModel::updateFolderItems()
{
    const bool brio = isBrio();
    auto parent = brio ? m_foldersItem : m_syncedKevrasItem;
    Items rows = m_folderItems.value();
    auto placeholder = m_folderPlaceholderItem.value();
    if (placeholder)
        rows.push_back(placeholder);
    Items children = parent->children();
    std::size_t start = std::min<std::size_t>(brio ? 1 : 0, children.size());
    // The limits keep the erase within the list if it is shorter than the recorded run: with 2
    // children, start 1 and 3 recorded rows, end is 2 and not 4.
    std::size_t end = std::min(children.size(), start + m_lastFolderItemsCount + m_lastFolderPlaceholderItemsCount);
    children.erase(children.begin() + static_cast<long>(start), children.begin() + static_cast<long>(end));
    children.insert(children.begin() + static_cast<long>(start), rows.begin(), rows.end());
    // The next call finds its old rows by these counts alone, so they must match what was just
    // inserted.
    m_lastFolderItemsCount = m_folderItems.value().size();
    m_lastFolderPlaceholderItemsCount = placeholder ? 1 : 0;
    parent->setChildren(std::move(children));
    // The same list announced again: observers reload, the selection stays.
    m_items.setValue(m_items.value());
    // One placeholder at a time: creating stays disabled while one is shown, and also while the
    // service is unreachable.
    m_canBeginCreate->sendNext(m_isReachable && !placeholder);
}

// Goes through the command, so filter, hooks and index path change as for any other selection. The
// check has to come first because the command asserts that the item is in the tree.
void QVSidebarViewModel::selectAfterListCommand(const ItemPtr& item)
{
    // A row outside the tree (the local location in the Brio edition) cannot be selected.
    if (!indexPathOf(m_items.value(), item))
        return;
    m_selectItemCommand->execute(item).subscribe();
}

// The view model owns these commands, so they capture it weakly to avoid a cycle. Each handler
// locks it for the length of its run and returns an empty signal if it is gone.
void QVSidebarViewModel::makeCommands()
{
    std::weak_ptr<QVSidebarViewModel> weak = weak_from_this();
    m_selectItemCommand = SelectCommand::create([weak](const ItemPtr& item) {
        KEVRA_ASSERT(item, "item");
        auto self = weak.lock();
        if (!self || !self->isSidebarItemAllowedForSelection(item))
            return Signal<Unit>::empty();
        if (item->kind() == kQVSidebarItemKindList) {
            self->m_filter.setValue(item->filter());
            // List rows are told apart by icon id. Both ownership rows take the last branch, where
            // the id passed on says which one it was.
            if (item->iconID() == kQVSidebarIconLocalKevras)
                self->didSelectLocalKevrasItem();
            else if (item->iconID() == kQVSidebarIconSyncedKevras)
                self->didSelectSyncedKevrasItem();
            else
                self->didSelectKevraFilterWithKind(item->iconID());
        } else {
            // Only list and folder rows get past the selection check, so this row holds a folder
            // and the optional can be dereferenced.
            auto folder = *item->folder();
            auto filter = self->folderFilter(folder);
            if (auto delegate = self->eventDelegate())
                delegate->sidebarViewModelDidSelectFolder(self.get(), folder);
            self->m_filter.setValue(filter);
        }
        // Looked up after the hooks and the delegate have run, so a change they make to the tree
        // is taken into account.
        auto path = indexPathOf(self->m_items.value(), item);
        KEVRA_ASSERT(path.has_value(), "indexPath: selecting a nonexistent item " + item->description());
        // The item is set before the path, so observers of the path already find the new item.
        self->m_selectedItem.setValue(item);
        self->m_selectedIndexPath.setValue(path);
        return Signal<Unit>::empty();
    });

    m_renameFolderItemCommand = RenameCommand::create([weak](const ItemAndName& input) {
        KEVRA_ASSERT(input.first, "item");
        KEVRA_ASSERT(input.first->kind() == kQVSidebarItemKindFolder, "item.kind == kQVSidebarItemKindFolder");
        auto self = weak.lock();
        auto folder = *input.first->folder();
        const auto& name = input.second;
        // An unchanged name ends here, without a delegate event or a request to the folder
        // manager.
        if (!self || folder.remoteFolder()->name() == name)
            return Signal<QVFolder>::empty();
        auto events = self->m_eventDelegate;
        if (auto delegate = events.lock())
            delegate->sidebarViewModelDidStartRenamingFolderToNewName(self.get(), folder, name);
        std::weak_ptr<QVSidebarViewModel> owner = self;
        // The row's title is not touched here; a new name reaches the sidebar when a folder
        // publication rebuilds the row. The callbacks hold delegate and view model weakly, so if
        // either goes during the request the event is dropped.
        return self->m_collaborators.folderManager->renameFolderCommand()
            ->execute({ folder, name })
            .doError([owner, events, folder, name](const Error& error) {
                auto delegate = events.lock();
                auto viewModel = owner.lock();
                if (delegate && viewModel)
                    delegate->sidebarViewModelDidFailToRenameFolderToNewNameError(viewModel.get(), folder, name, error);
            })
            .doCompleted([owner, events, folder, name] {
                auto delegate = events.lock();
                auto viewModel = owner.lock();
                if (delegate && viewModel)
                    delegate->sidebarViewModelDidFinishRenamingFolderToNewName(viewModel.get(), folder, name);
            });
    });

    m_deleteFolderItemCommand = DeleteCommand::create([weak](const ItemPtr& item) {
        KEVRA_ASSERT(item, "item");
        KEVRA_ASSERT(item->kind() == kQVSidebarItemKindFolder, "item.kind == kQVSidebarItemKindFolder");
        auto self = weak.lock();
        if (!self)
            return Signal<bool>::empty();
        auto folder = *item->folder();
        // Checked before anything changes, so a refused deletion leaves the row's state and the
        // selection alone.
        if (!self->m_collaborators.kevraPermissionManager->canEditFolder(folder))
            return Signal<bool>::error(Error(kQVCommandErrorDomain, -1));
        item->setState(kQVSidebarItemStateBusy);
        // The list leaves the folder before the folder leaves the tree.
        self->m_selectItemCommand->execute(self->m_syncedKevrasItem).subscribe();
        self->sendItemChange(item);
        auto events = self->m_eventDelegate;
        std::weak_ptr<QVSidebarViewModel> owner = self;
        std::weak_ptr<QVSidebarItem> row = item;
        if (auto delegate = events.lock())
            delegate->sidebarViewModelDidStartDeletingFolder(self.get(), folder);
        // The delegate callbacks stand before deliverOnMainThread() and run where the manager
        // reports; the row is restored after it, on the main thread.
        return self->m_collaborators.folderManager->deleteFolderCommand()
            ->execute(folder)
            .doError([owner, events, folder](const Error& error) {
                auto delegate = events.lock();
                auto viewModel = owner.lock();
                if (delegate && viewModel)
                    delegate->sidebarViewModelDidFailToDeleteFolderError(viewModel.get(), folder, error);
            })
            .doCompleted([owner, events, folder] {
                auto delegate = events.lock();
                auto viewModel = owner.lock();
                if (delegate && viewModel)
                    delegate->sidebarViewModelDidFinishDeletingFolder(viewModel.get(), folder);
            })
            .deliverOnMainThread()
            .doError([owner, row](const Error&) {
                auto viewModel = owner.lock();
                auto restored = row.lock();
                if (!viewModel || !restored)
                    return;
                // Only a failure resets the row. After a success it stays busy until a folder
                // publication without that folder removes it.
                restored->setState(kQVSidebarItemStateNormal);
                viewModel->sendItemChange(restored);
            });
    });

    // The signal passed first is the command's enabling condition, the one updateFolderItems() and
    // the reachability handler keep current.
    m_beginCreateFolderItemCommand = BeginCreateCommand::create(m_canBeginCreate->signal(), [weak](const Unit&) {
        auto self = weak.lock();
        if (!self)
            return Signal<ItemPtr>::empty();
        auto placeholder = self->makePlaceholderItem();
        // Set before updateFolderItems(), which reads it both to add the row and to disable
        // further creation.
        self->m_folderPlaceholderItem.setValue(placeholder);
        self->updateFolderItems();
        // The caller gets the row itself, to hand back to m_endCreateFolderItemCommand with the
        // chosen name.
        return Signal<ItemPtr>::just(placeholder);
    });

    m_endCreateFolderItemCommand = EndCreateCommand::create([weak](const ItemAndName& input) {
        KEVRA_ASSERT(input.first, "item");
        KEVRA_ASSERT(input.first->kind() == kQVSidebarItemKindFolderPlaceholder, "item.kind == kQVSidebarItemKindFolderPlaceholder");
        auto self = weak.lock();
        if (!self)
            return Signal<QVFolder>::empty();
        const auto& item = input.first;
        const auto& name = input.second;
        // The chosen name shows at once on the busy placeholder, while the request is still
        // running.
        item->setTitle(name);
        item->setState(kQVSidebarItemStateBusy);
        self->sendItemChange(item);
        auto events = self->m_eventDelegate;
        std::weak_ptr<QVSidebarViewModel> owner = self;
        std::weak_ptr<QVSidebarItem> row = item;
        if (auto delegate = events.lock())
            delegate->sidebarViewModelDidStartCreatingFolderWithName(self.get(), name);
        auto removePlaceholder = [owner, row] {
            auto viewModel = owner.lock();
            // Removes only the placeholder this request began with; if a newer one has taken its
            // place, that one stays.
            if (!viewModel || viewModel->m_folderPlaceholderItem.value() != row.lock())
                return;
            // Cleared before the update, so that updateFolderItems() drops the row and can enable
            // creation again.
            viewModel->m_folderPlaceholderItem.setValue(nullptr);
            viewModel->updateFolderItems();
        };
        // Both outcomes remove the placeholder, on the main thread. The lasting row does not come
        // from here but from a folder publication that contains the new folder.
        return self->m_collaborators.folderManager->createFolderCommand()
            ->execute(name)
            .doNext([owner, events](const QVFolder& folder) {
                auto delegate = events.lock();
                auto viewModel = owner.lock();
                if (delegate && viewModel)
                    delegate->sidebarViewModelDidFinishCreatingFolder(viewModel.get(), folder);
            })
            .doError([owner, events, name](const Error& error) {
                auto delegate = events.lock();
                auto viewModel = owner.lock();
                if (delegate && viewModel)
                    delegate->sidebarViewModelDidFailToCreateFolderWithNameError(viewModel.get(), name, error);
            })
            .deliverOnMainThread()
            .doError([removePlaceholder](const Error&) { removePlaceholder(); })
            .doCompleted(removePlaceholder);
    });
}

void QVSidebarViewModel::bind()
{
    std::weak_ptr<QVSidebarViewModel> weak = weak_from_this();
    // Only the fixed list rows need a live count; a folder row gets its badge when it is built.
    for (const auto& item : { m_syncedKevrasItem, m_localKevrasItem, m_createdByMeItem, m_sharedWithMeItem })
        bindBadge(item);

    // This subscription drives the tree. The one in buildFixedItems() feeds the predicates without
    // a thread hop, so they may know the new user before the rows change.
    m_lifetime.add(m_collaborators.loginManager->userAccount()
                       .signal()
                       .distinctUntilChanged()
                       .deliverOnMainThread()
                       .subscribe([weak](const std::optional<QVUserAccount>& account) {
                           if (auto self = weak.lock())
                               self->accountChanged(account);
                       }));
    m_lifetime.add(m_collaborators.folderManager->folders().signal().deliverOnMainThread().subscribe(
        [weak](const QVFolderManager::Folders& folders) {
            if (auto self = weak.lock())
                self->foldersChanged(folders);
        }));
    // Every probe's result is published, about once a second: only a change is taken to the
    // main thread, which would otherwise wake each second for nothing.
    m_lifetime.add(
        m_collaborators.connectionManager->isReachableSignal().distinctUntilChanged().deliverOnMainThread().subscribe(
            [weak](const bool& reachable) {
                auto self = weak.lock();
                if (!self)
                    return;
                // Kept because updateFolderItems() works out the same condition again when the
                // placeholder comes or goes.
                self->m_isReachable = reachable;
                self->m_canBeginCreate->sendNext(reachable && !self->m_folderPlaceholderItem.value());
            }));

    auto& factory = *m_collaborators.listCommandFactory;
    // Waits for the duplicated kevra itself, then selects a location: the synced row in Brio,
    // where the local row is outside the tree, and the local row otherwise.
    m_lifetime.add(factory.duplicateKevraCommand()->values().deliverOnMainThread().subscribe([weak](const std::shared_ptr<const QVKevra>&) {
        if (auto self = weak.lock())
            self->selectAfterListCommand(self->isBrio() ? self->m_syncedKevrasItem : self->m_localKevrasItem);
    }));
    // Reacts to the signal of a run and ignores what it carries, so the selection does not wait
    // for the move to finish. In Brio selectAfterListCommand() drops this request.
    m_lifetime.add(factory.moveToLocalCommand()->executionSignals().deliverOnMainThread().subscribe([weak](const Signal<Unit>&) {
        if (auto self = weak.lock())
            self->selectAfterListCommand(self->m_localKevrasItem);
    }));
    // Both layouts contain the synced row, so this takes effect in either of them while the tree
    // is filled.
    m_lifetime.add(factory.moveToSyncedCommand()->executionSignals().deliverOnMainThread().subscribe([weak](const Signal<float>&) {
        if (auto self = weak.lock())
            self->selectAfterListCommand(self->m_syncedKevrasItem);
    }));
}
