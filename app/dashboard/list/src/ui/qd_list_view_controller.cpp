/*
 * Fills the list's grid with kevra cards or a search placeholder and turns clicks, card buttons
 * and menu choices into opens, syncs, moves, exports and shares. New cards are all handed the same
 * title field, renderer service and context menu, so a change to any of these reaches every card.
 * Menu choices travel through the base controller's option signals, which resolve the card the
 * menu opened on before an action here runs. Those signals are bound on first request and then
 * kept, so asking again adds no second subscription.
 */
#include <app/dashboard/list/ui/qd_list_view_controller.h>

#include "../interface_helpers.h"

#include <app/dashboard/list/ui/card_geometry.h>
#include <app/dashboard/list/ui/search_placeholder_cell.h>
#include <app/editor/host/document_controller.h>

#include <platform/base/assert.h>
#include <platform/ui/image.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;
using platform::reactive::Signal;

QVQDListViewController::QVQDListViewController(std::shared_ptr<QVListViewModel> listViewModel,
    std::shared_ptr<QVSearchViewModel> searchViewModel, std::shared_ptr<QVEditKevraMetaViewModel> editViewModel,
    std::shared_ptr<QVLocalizer> localizer, std::shared_ptr<QVRelativeTimeFormatter> timeFormatter,
    std::shared_ptr<QVDocumentController> documentController, std::shared_ptr<QVPortableExportStarting> portableExportController,
    std::shared_ptr<QVKvbExportStarting> kvbExportController, std::shared_ptr<QVFeaturesProtocol> features,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : QVListViewController(std::move(listViewModel), std::move(searchViewModel), std::move(editViewModel), std::move(localizer),
          std::move(timeFormatter), std::move(documentController), std::move(portableExportController), std::move(features),
          std::move(urlOpener))
{
    // Checked before the move below, which leaves the parameter null.
    KEVRA_ASSERT(kvbExportController, "aKvbExportController");
    m_kvbExportController = std::move(kvbExportController);
    m_rendererService = std::make_shared<QVQDKevraCardRendererService>();
    // One field serves all cards rather than one per card. viewDidLoad binds it and each new card
    // receives it, so it is set before either can run.
    m_titleField = QVKevraCardRenderer::titleField();
}

// Ends the subscriptions this class holds itself: the title field's editability and the menu's
// statuses. Those added through bindings() are not touched here.
QVQDListViewController::~QVQDListViewController() { m_ownBindings.dispose(); }

void QVQDListViewController::viewDidLoad()
{
    QVListViewController::viewDidLoad();
    // This edition shows no folder title over the grid.
    if (auto folder = outlets().currentFolderField.lock())
        folder->setHidden(true);
    std::weak_ptr<QVEditableTextField> weakField = m_titleField;
    // Editable with rename rights, and while no card is hovered.
    m_ownBindings.add(listViewModel()
                          ->hoveredItemSignal()
                          .map([](const ItemPtr& item) {
                              // Every hover change brings in the new item's rights signal, and
                              // switchToLatest drops the previous one, so a late change on a card
                              // the pointer has left cannot alter the field. Rights that change
                              // under a steady hover still come through.
                              return item ? item->hasRenameRights().signal() : Signal<FeatureStatus>::just(FeatureStatus::available);
                          })
                          .switchToLatest()
                          .deliverOnMainThread()
                          .subscribe([weakField](FeatureStatus status) {
                              if (auto field = weakField.lock())
                                  field->setEditable(status == FeatureStatus::available);
                          }));
}

// Made on first use, normally when the first card is built, and bound to the capabilities just
// once. As the menu's delegate, this controller gets menuWillOpen and menuDidClose, which pin and
// release the card the menu acts on.
const std::shared_ptr<QVQDKevraMenu>& QVQDListViewController::qdKevraMenu()
{
    if (m_kevraMenu)
        return m_kevraMenu;
    m_kevraMenu = QVQDKevraMenu::create();
    m_kevraMenu->menu()->setDelegate(sharedAs<QVQDListViewController>());
    using VM = QVListViewModel;
    using Menu = QVQDKevraMenu;
    // Each row ties a menu entry to the capability that sets its status. An entry without a row,
    // such as present or snapshot, gets no status from here.
    const std::pair<Menu::Governed, VM::Capability> bound[] { { Menu::kDelete, VM::kCanDelete }, { Menu::kRename, VM::kCanRename },
        { Menu::kMakeACopy, VM::kCanCopy }, { Menu::kExport, VM::kCanExport }, { Menu::kSaveToFile, VM::kCanSaveToFile },
        { Menu::kAddToFolder, VM::kCanAddToFolder }, { Menu::kShare, VM::kCanShare }, { Menu::kMoveToSynced, VM::kCanMoveToSynced },
        { Menu::kMoveToLocal, VM::kCanMoveToLocal } };
    std::weak_ptr<QVQDKevraMenu> weakMenu = m_kevraMenu;
    for (const auto& [governed, capability] : bound) {
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        auto which = governed;
        m_ownBindings.add(listViewModel()->capability(capability).signal().deliverOnMainThread().subscribe([weakMenu, which](FeatureStatus status) {
            if (auto menu = weakMenu.lock())
                menu->setStatus(which, status);
        }));
    }
    return m_kevraMenu;
}

// The index must match the model's current list. With five items, index 5 throws std::out_of_range
// from at(), and so does -1, which the cast turns into a huge number. Every kind other than the
// search placeholder is built as a kevra card.
std::shared_ptr<QVGridViewItemBase> QVQDListViewController::gridViewItemAtIndex(QVGridView& gridView, std::int64_t index)
{
    const auto items = listViewModel()->listItems().value();
    auto item = items.at(static_cast<std::size_t>(index));
    if (item->kind() == QVListItemKindSearchPlaceholder)
        return configureSearchPlaceholderCellForGridView(gridView);
    return configureKevraCardCellForGridViewAtIndexUsingModel(gridView, index, item);
}

std::shared_ptr<QVGridViewItemBase> QVQDListViewController::configureSearchPlaceholderCellForGridView(QVGridView& gridView)
{
    // A reused placeholder keeps its texts and command.
    static const std::string identifier = QVGridViewItemBase::reuseIdentifierOfType(typeid(SearchPlaceholderListItemCell));
    if (auto reused = gridView.dequeueReusableItemWithIdentifier(identifier))
        return reused;
    auto cell = SearchPlaceholderListItemCell::create();
    cell->setTitle(qv_listLocalized("listView.searchPlaceholder.title"));
    cell->setSubtitle(qv_listLocalized("listView.searchPlaceholder.subtitle"));
    cell->setImage(ui::Image::named("search_placeholder"));
    cell->setCommand(listViewModel()->openOtherAppCommand());
    return cell;
}

std::shared_ptr<QVGridViewItemBase> QVQDListViewController::configureKevraCardCellForGridViewAtIndexUsingModel(QVGridView& gridView,
    std::int64_t, const ItemPtr& model)
{
    // Known without making a card: a card is made only for one the grid shows.
    static const std::string identifier = QVGridViewItemBase::reuseIdentifierOfType(typeid(QVQDListItemCell));
    std::shared_ptr<QVQDListItemCell> cell;
    // A reused item of another type casts to null and falls through to making a new card.
    if (auto reused = gridView.dequeueReusableItemWithIdentifier(identifier))
        cell = std::dynamic_pointer_cast<QVQDListItemCell>(reused);
    // Wiring that is the same for all cards happens only when one is made. A recycled card skips
    // this block, so anything that differs between items has to arrive through setModel instead.
    if (!cell) {
        cell = QVQDListItemCell::init();
        cell->setTitleField(m_titleField);
        cell->setKevraCardRendererService(m_rendererService);
        cell->setMenu(qdKevraMenu()->menu());
        cell->setDelegate(sharedAs<QVQDListViewController>());
    }
    // The same item again would only rebind what already shows.
    if (cell->model() != model)
        cell->setModel(model);
    // Reported every time the grid asks for the card, including when a recycled one already holds
    // this model.
    listViewModel()->listItemIsShown(model);
    return cell;
}

void QVQDListViewController::bindOpenKevra()
{
    std::weak_ptr<QVQDListViewController> weak = sharedAs<QVQDListViewController>();
    // openKevraSignal passes only items that have a kevra, and none while a title is being edited,
    // so the item is used unchecked.
    bindings().add(openKevraSignal().subscribe([weak](const ItemPtr& item) {
        // The handler is looked up at each click, so one set or replaced after binding is still
        // the one called.
        auto self = weak.lock();
        if (auto handler = self ? self->eventHandler() : nullptr)
            handler->didSelectOpenForKevraInMode(item->kevra().value(), 0);
    }));
}

// Needs an item whose kevra has a descriptor with a server id, since the remote versions are
// looked up by it. A null item ends as an empty descriptor and fails the same assertion.
void QVQDListViewController::resolveListItem(const ItemPtr& item)
{
    auto kevra = item ? item->kevra().value() : nullptr;
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    KEVRA_ASSERT(descriptor && descriptor->oid(), "a kevra with a server id");
    auto metas = listViewModel()->remoteKevraMetaForOID(*descriptor->oid());
    listAlertController()->showResolveConflictDialogForKevraAndRemoteKevraMeta(kevra, metas);
}

// Does nothing for a cell without a model or kevra, or when no handler is set. Unlike a click on
// the card, this path does not ask whether a title is being edited.
void QVQDListViewController::openModelOfCell(QVQDListItemCell& cell, unsigned mode)
{
    auto kevra = cell.model() ? cell.model()->kevra().value() : nullptr;
    auto handler = eventHandler();
    if (kevra && handler)
        handler->didSelectOpenForKevraInMode(kevra, mode);
}

// The mode tells the handler how to open: a plain card click passes 0, these buttons pass 1, 2 and
// 4, and the menu's present option also passes 2.
void QVQDListViewController::listItemCellDidClickEditButton(QVQDListItemCell& cell) { openModelOfCell(cell, 1); }
void QVQDListViewController::listItemCellDidClickPresentButton(QVQDListItemCell& cell) { openModelOfCell(cell, 2); }
void QVQDListViewController::listItemCellDidClickJoinButton(QVQDListItemCell& cell) { openModelOfCell(cell, 4); }

void QVQDListViewController::listItemCellDidClickDownloadButton(QVQDListItemCell& cell)
{
    if (cell.model())
        listViewModel()->syncListItem(cell.model());
}

void QVQDListViewController::listItemCellDidClickResolveButton(QVQDListItemCell& cell)
{
    if (cell.model())
        resolveListItem(cell.model());
}

void QVQDListViewController::listItemCellDidInvokeContextMenu(QVQDListItemCell& cell)
{
    if (!cell.window() || !cell.isInteractionEnabled())
        return;
    // menuWillOpen takes its target from the hovered item, so the card under the menu is made the
    // hovered one. A cell that is off window or not interactive leaves the hover as it was.
    setHoveredItemCell(cell.sharedAs<QVListItemCell>());
}

// Binds the option on the first call and returns the kept signal afterwards; binding twice would
// run the action twice for one choice. The first call needs kevraMenu() to return a menu, or an
// empty signal is kept for good. The returned signal can carry a null item, as only the handler is
// guarded.
Signal<QVQDListViewController::ItemPtr> QVQDListViewController::keptMenuOption(std::optional<Signal<ItemPtr>>& kept, long option,
    void (QVQDListViewController::*action)(const ItemPtr&))
{
    if (!kept) {
        std::weak_ptr<QVQDListViewController> weak = sharedAs<QVQDListViewController>();
        kept = bindMenuOptionToHandler(option, [weak, action](const ItemPtr& item) {
            if (auto self = weak.lock())
                ((*self).*action)(item);
        });
    }
    return *kept;
}

// Each option needs its own kept slot: with a shared one, the second option would get the first
// one's signal and its action would never be bound.
Signal<QVQDListViewController::ItemPtr> QVQDListViewController::moveToSyncedSignal()
{
    return keptMenuOption(m_moveToSynced, QVKevraMenuOptionMoveToSynced, &QVQDListViewController::moveKevraToSynced);
}

Signal<QVQDListViewController::ItemPtr> QVQDListViewController::moveToLocalSignal()
{
    return keptMenuOption(m_moveToLocal, QVKevraMenuOptionMoveToLocal, &QVQDListViewController::moveKevraToLocal);
}

Signal<QVQDListViewController::ItemPtr> QVQDListViewController::saveToFileSignal()
{
    return keptMenuOption(m_saveToFile, QVKevraMenuOptionSaveToFile, &QVQDListViewController::saveKevraToFile);
}

// Like the other two kept actions, this runs behind bindMenuOptionToHandler, which has already
// dropped null items, items without a kevra and choices made during an edit.
void QVQDListViewController::moveKevraToSynced(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectMoveToSyncedForKevra(kevra);
    listViewModel()->listCommands()->moveToSyncedCommand()->execute(kevra);
}

void QVQDListViewController::moveKevraToLocal(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectMoveToLocalForKevra(kevra);
    listViewModel()->listCommands()->moveToLocalCommand()->execute(kevra);
}

void QVQDListViewController::saveKevraToFile(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectSaveToKvbForKevra(kevra);
    m_kvbExportController->startForWindow(view()->window(), kevra);
}

Signal<QVQDListViewController::ItemPtr> QVQDListViewController::shareKevraSignal()
{
    if (!m_share) {
        std::weak_ptr<QVQDListViewController> weak = sharedAs<QVQDListViewController>();
        // Unlike the other options, share runs while a title is edited too.
        m_share = menuSignalForOption(QVKevraMenuOptionShare).map([weak](long) {
            // The target is read at the moment of the choice, before the hop to the main thread.
            // menuDidClose clears the pinned item a turn later, and a lookup after that would fall
            // back to whichever card is hovered.
            auto self = weak.lock();
            return self ? self->menuTarget() : ItemPtr();
        });
        bindings().add(m_share->filter([](const ItemPtr& item) { return item != nullptr; }).deliverOnMainThread().subscribe([weak](const ItemPtr& item) {
            if (auto self = weak.lock())
                self->shareKevraOfItem(item);
        }));
    }
    return *m_share;
}

void QVQDListViewController::shareKevraOfItem(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    // The share signal filters out null items only, so an item that has no kevra by now is stopped
    // here.
    if (!kevra)
        return;
    auto localID = kevra->descriptor() ? kevra->descriptor()->localID() : std::nullopt;
    auto panels = sharePanels();
    // Without a local id or share panels there is no open sheet to look for, and the search is
    // skipped.
    if (localID && panels) {
        if (auto document = documentController()->kevraDocumentForLocalID(*localID)) {
            for (const auto& controller : document->windowControllers()) {
                auto window = controller ? controller->window() : nullptr;
                auto sheet = window ? window->attachedSheet() : nullptr;
                auto shared = sheet ? panels->kevraOfSharePanelOnWindow(*sheet) : nullptr;
                if (!shared)
                    continue;
                // The editor already shares it: bring that window forward instead of a second sheet.
                window->makeKeyAndOrderFront();
                if (shared->isSameKevra(kevra))
                    return;
            }
        }
    }
    // Reported before the panel is attempted, so the choice counts even when
    // presentSharePanelForKevra finds no panels or window and returns.
    didSelectShareForKevra(kevra);
    presentSharePanelForKevra(kevra);
}

void QVQDListViewController::presentSharePanelForKevra(const KevraPtr& kevra)
{
    auto panels = sharePanels();
    auto window = view()->window();
    if (!panels || !window)
        return;
    std::weak_ptr<QVQDListViewController> weak = sharedAs<QVQDListViewController>();
    // The callback holds the controller weakly, since it may come after the controller is gone. It
    // opens the kevra the panel hands back, not the one the panel was started with.
    panels->beginSharePanelForKevra(kevra, window, [weak](const KevraPtr& presented) {
        auto self = weak.lock();
        if (auto handler = self ? self->eventHandler() : nullptr)
            handler->didSelectOpenForKevraInMode(presented, 2);
    });
}
