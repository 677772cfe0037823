/*
 * Shows the sidebar tree in an outline view and keeps it in step with the view model. The
 * controller wraps items for the outline, draws the selection itself, and turns clicks, keys, menu
 * actions and text edits into view model commands; changes come back through the subscriptions
 * made in bind(). Part of the selection and rename work waits for a later turn of the main queue,
 * and m_selectedSidebarItem, m_hasPendingRename and m_isUserInteraction carry the state until
 * then. Loading calls shared_from_this(), so the controller has to be owned by a shared_ptr before
 * its view is loaded.
 */
#include <app/dashboard/shell/sidebar_view_controller.h>

#include <app/controls/command_binding.h>
#include <app/foundation/ui/image_effects.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/sheets.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/text.h>
#include <platform/reactive/notification_center.h>
#include <platform/ui/application.h>
#include <platform/ui/button.h>
#include <platform/ui/event.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <mutex>

namespace ui = platform::ui;
using platform::reactive::Unit;

namespace {

constexpr double kHeaderRowHeight = 38;
constexpr double kRowHeight = 30;
// The response that stands for the first button added to an alert. It fits
// deleteFolderAlertForItem only while the confirm button is added before the cancel button.
constexpr long kAlertFirstButtonReturn = 1000;
constexpr char kDeleteCharacter = 0x7F;

std::string localized(const std::string& key)
{
    return platform::foundation::Bundle::main()->localizedString(key, "");
}

ui::BuildResult buildSidebar(QVSidebarViewController& owner)
{
    auto scroll = ui::ScrollView::create({ { 0, 0 }, { 220, 600 } });
    auto outline = QVOutlineView::create({ { 0, 0 }, { 220, 600 } });
    outline->addTableColumn(ui::TableColumn::create("main", 220));
    scroll->setDocumentView(outline);
    // The outline must be handed to the owner here, because awakeFromBuild asserts that it is set.
    owner.m_outlineView = outline;
    owner.m_scrollView = scroll;
    return { scroll, nullptr, {} };
}

// The cell of a row kind, made fresh when the outline has none to reuse.
std::shared_ptr<ui::View> makeCell(ui::OutlineView& outline, const std::string& identifier, unsigned kind)
{
    // A reused cell still carries what its last row left in it, so the caller has to set or clear
    // each property that differs between rows.
    if (auto reused = outline.makeViewWithIdentifier(identifier))
        return reused;
    std::shared_ptr<ui::View> cell;
    if (identifier == QVHeaderTableCellView::kQVHeaderTableCellIdentifier)
        cell = QVHeaderTableCellView::create();
    else
        cell = QVFolderTableCellView::create(kind);
    // The identifier is what a later makeViewWithIdentifier call looks for. The casts in
    // outlineViewViewForTableColumnItem also depend on one identifier standing for one cell class.
    cell->setIdentifier(identifier);
    return cell;
}

std::shared_ptr<ui::Image> tintedIfSelected(const std::shared_ptr<ui::Image>& image, bool selected)
{
    // An unselected icon is returned as it is. The tinted one goes to the cell's image view only,
    // while cell->image() keeps the plain icon, so deselecting can bring the plain one back.
    if (!image || !selected)
        return image;
    return qv_imageTintedWithColor(*image, ui::Color::white());
}

} // namespace

void QVRegisterSidebarInterface()
{
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceBuilders::shared().addFor<QVSidebarViewController>(QVSidebarViewController::kInterfaceName, buildSidebar); });
}

std::shared_ptr<QVSidebarViewController> QVSidebarViewController::create(std::shared_ptr<QVSidebarViewModel> viewModel,
    QVSidebarViewModel::KindProvider kind)
{
    KEVRA_ASSERT(viewModel, "aSidebarViewModel");
    QVRegisterSidebarInterface();
    // An empty provider falls back to qv_kind, so m_kind can be called without a check.
    auto controller = std::make_shared<QVSidebarViewController>(std::move(viewModel), kind ? std::move(kind) : QVSidebarViewModel::KindProvider(qv_kind));
    controller->resetTemporaryFolderName();
    // Loading waits until make_shared has returned, since awakeFromBuild and bind() call
    // shared_from_this(), which fails inside the constructor. The folder name is reset first so
    // that it is set before a cell can ask for it.
    controller->loadViewIfNeeded();
    return controller;
}

QVSidebarViewController::QVSidebarViewController(std::shared_ptr<QVSidebarViewModel> viewModel, QVSidebarViewModel::KindProvider kind)
    : ui::ViewController(kInterfaceName)
    , m_viewModel(std::move(viewModel))
    , m_kind(std::move(kind))
{
}

QVSidebarViewController::~QVSidebarViewController() { m_lifetime.dispose(); }

void QVSidebarViewController::awakeFromBuild()
{
    ui::ViewController::awakeFromBuild();
    auto outline = outlineView();
    KEVRA_ASSERT(outline, "self.outlineView");
    auto self = std::static_pointer_cast<QVSidebarViewController>(shared_from_this());
    // Data source and delegate go in before reloadData, which needs them to get rows and cells.
    // bind() comes last, so that a subscription that fires at once finds an outline already
    // filled.
    outline->setDataSource(self);
    outline->setDelegate(self);
    outline->reloadData();
    outline->expandItem(nullptr, true);
    if (isBrio()) {
        outline->setIndentationPerLevel(2);
        // The outline's own highlight is switched off in this kind because updateSelection paints
        // the selected row's background itself.
        outline->setSelectionHighlightStyle(ui::TableViewSelectionHighlightStyle::None);
        if (auto scroll = sidebarScrollView()) {
            scroll->setDrawsBackground(true);
            scroll->setBackgroundColor(qv_sidebarBackgroundColor());
        }
        outline->setBackgroundColor(qv_outlineBackgroundColor());
    }
    bind();
}

void QVSidebarViewController::bind()
{
    // The handlers below hold the controller weakly. m_lifetime, a member, keeps their
    // subscriptions, so strong captures would stop the controller from ever being destroyed.
    std::weak_ptr<QVSidebarViewController> weak = std::static_pointer_cast<QVSidebarViewController>(shared_from_this());
    auto outline = outlineView();
    auto centre = platform::reactive::NotificationCenter::defaultCenter();

    // The selection looks active only while our window is main in the active application.
    auto myWindow = [weak](const std::shared_ptr<ui::Window>& window) {
        auto self = weak.lock();
        auto view = self ? self->view() : nullptr;
        return window && view && view->window() == window;
    };
    // A resign notification maps to false whatever window sent it. A become notification maps to
    // true only for our window, so another window becoming main also gives false.
    auto windowSignal = [centre, myWindow](const char* name, bool becomes) {
        return centre->notifications(name).map([myWindow, becomes](const platform::reactive::Notification& n) {
            return becomes && myWindow(std::dynamic_pointer_cast<ui::Window>(ui::notificationFromCentre(n).object));
        });
    };
    // An application notification doesn't name a window, so the application's main window is
    // compared with ours instead.
    auto applicationSignal = [centre, myWindow](const char* name, bool becomes) {
        return centre->notifications(name).map([myWindow, becomes](const platform::reactive::Notification&) {
            return becomes && myWindow(ui::Application::shared()->mainWindow());
        });
    };
    // Switching to another application can send both a window and an application notification.
    // Dropping repeats turns false, false into a single redraw.
    m_lifetime.add(platform::reactive::Signal<bool>::merge({ windowSignal(ui::notifications::WindowDidResignMain, false),
                                                                 windowSignal(ui::notifications::WindowDidBecomeMain, true),
                                                                 applicationSignal(ui::notifications::ApplicationDidResignActive, false),
                                                                 applicationSignal(ui::notifications::ApplicationDidBecomeActive, true) })
                       .distinctUntilChanged()
                       .subscribe([weak](bool active) {
                           if (auto self = weak.lock())
                               self->setWindowActive(active);
                       }));

    m_lifetime.add(m_viewModel->selectedItem().signal().subscribe([weak](const ItemPtr& item) {
        auto self = weak.lock();
        if (!self)
            return;
        // With nothing selected the delegate gets an empty title, not silence, so it can clear
        // what it shows.
        if (auto delegate = self->delegate())
            delegate->sidebarViewControllerDidSelectItemWithTitle(*self, item ? item->title() : std::string());
        self->updateSelection(item, self->m_isWindowActive);
    }));

    // The parameter is generic so that one handler serves both signals, whose values differ in
    // type; the values are ignored and the state is read afresh in reportViewKind.
    auto viewKind = [weak](const auto&) {
        if (auto self = weak.lock())
            self->reportViewKind();
    };
    m_lifetime.add(m_viewModel->selectedIndexPath().changes().subscribe(viewKind));
    m_lifetime.add(m_viewModel->items().changes().subscribe(viewKind));
    reportViewKind();

    m_lifetime.add(m_viewModel->items().signal().subscribe([weak](const QVSidebarViewModel::Items&) {
        if (auto self = weak.lock())
            self->itemsChanged();
    }));

    m_lifetime.add(m_viewModel->itemsChangeSignal().subscribe([weak](const QVSidebarViewModel::ItemChange& change) {
        auto self = weak.lock();
        auto outline = self ? self->outlineView() : nullptr;
        // change.second is the item that changed. An item without a wrapper or a row gives -1 and
        // is skipped; otherwise just its one row is reloaded, which leaves the rest of the tree
        // and its wrappers untouched.
        long row = self ? self->rowForItem(change.second) : -1;
        if (outline && row >= 0)
            outline->reloadDataForRowIndexes({ row }, { 0 });
    }));

    m_lifetime.add(outline->keyDownSignal().subscribe([weak](const ui::Event& event) {
        auto self = weak.lock();
        // With Command held the backend may leave the characters empty.
        const std::string& characters = event.characters().empty() ? event.charactersIgnoringModifiers() : event.characters();
        if (!self || characters.empty())
            return;
        // Delete counts only together with Command, so the bare key does not bring up the removal
        // alert.
        if (characters[0] == kDeleteCharacter && (event.modifierFlags() & ui::ModifierFlags::Command) != 0)
            self->removeSelectedFolder();
    }));

    m_lifetime.add(m_viewModel->beginCreateFolderItemCommand()->executionSignals().flatten().deliverOnMainThread().subscribe(
        [weak](const ItemPtr& placeholder) {
            auto self = weak.lock();
            auto outline = self ? self->outlineView() : nullptr;
            if (!outline)
                return;
            // In brio the placeholder is taken to be the last row. Otherwise it is looked up among
            // the first top-level item's children, and 1 is added for that item's own row: child
            // index 1 gives row 2. The sum holds as long as earlier children have no child rows of
            // their own. If the placeholder isn't found, row stays -1 and startEditingRow does
            // nothing.
            long row;
            if (self->isBrio()) {
                row = outline->numberOfRows() - 1;
            } else {
                const auto& items = self->m_viewModel->items().value();
                const auto& children = items.empty() ? QVSidebarViewModel::Items {} : items.front()->children();
                auto found = std::find(children.begin(), children.end(), placeholder);
                row = found == children.end() ? -1 : static_cast<long>(found - children.begin()) + 1;
            }
            // Starts the new folder from the default name, not from text left over from an earlier
            // edit.
            self->resetTemporaryFolderName();
            self->startEditingRow(row);
        }));

    m_lifetime.add(outline->renameItemSignal().subscribe([weak](long row) {
        auto self = weak.lock();
        auto outline = self ? self->outlineView() : nullptr;
        if (!outline || !self->itemAtRow(row))
            return;
        // The flag stays on for the length of the edit; controlTextDidEndEditing or Escape in
        // controlTextViewDoCommandBySelector turns it off again.
        if (auto cell = std::dynamic_pointer_cast<QVFolderTableCellView>(outline->viewAtColumnRow(0, row)))
            cell->setShouldForwardHitTest(true);
        self->startEditingRow(row);
    }));

    m_lifetime.add(outline->deleteItemSignal().subscribe([weak](long row) {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto item = self->itemAtRow(row))
            self->showDeleteFolderAlertForItem(item);
    }));

    m_lifetime.add(outline->selectedRowIndex().signal().subscribe([weak](long row) {
        auto self = weak.lock();
        auto outline = self ? self->outlineView() : nullptr;
        if (!outline)
            return;
        // A row of -1 yields no item, so losing the selection also turns the menu off.
        auto item = self->itemAtRow(row);
        outline->setShouldShowMenu(item && item->menu());
    }));

    m_lifetime.add(m_viewModel->filter().signal().distinctUntilChanged().deliverOnMainThread().subscribe(
        [weak](const std::shared_ptr<QVKevraFilter>& filter) {
            auto self = weak.lock();
            if (!self)
                return;
            // The last argument is true when the change did not come from a click.
            // outlineViewShouldSelectItem sets m_isUserInteraction, and the block queued by
            // outlineViewSelectionDidChange clears it.
            if (auto delegate = self->delegate())
                delegate->sidebarViewControllerDidSelectFilter(*self, filter, !self->m_isUserInteraction);
        }));
}

void QVSidebarViewController::setDelegate(const std::shared_ptr<QVSidebarViewControllerDelegate>& delegate)
{
    m_delegate = delegate;
    // The starting location was told while nobody listened (the sidebar is made before the
    // router that hears it): the list stayed unfiltered, local-only kevras under "Synced
    // kevras", until another location was chosen and this one again.
    if (!delegate)
        return;
    // Passes true because this report repeats the present filter and no user action caused it.
    if (auto filter = m_viewModel->filter().value())
        delegate->sidebarViewControllerDidSelectFilter(*this, filter, true);
}

void QVSidebarViewController::setWindowActive(bool active)
{
    m_isWindowActive = active;
    // Redraws from m_selectedSidebarItem, so a change of focus alters only the colours and not
    // which item is chosen.
    updateSelection(m_selectedSidebarItem, active);
}

void QVSidebarViewController::reportViewKind()
{
    auto delegate = this->delegate();
    if (!delegate)
        return;
    auto node = itemAtIndexPath(m_viewModel->selectedIndexPath().value());
    // A missing node, as with an empty or outdated path, counts as the default view kind. A folder
    // whose remote folder has a UUID is also the default kind, but with that UUID in the
    // additional info; local kevras get their own kind and no info.
    unsigned viewKind = node && node->iconID() == kQVSidebarIconLocalKevras ? kQVSidebarSelectedViewKindLocalKevras : kQVSidebarSelectedViewKindDefault;
    QVSidebarViewControllerDelegate::AdditionalInfo info;
    if (node && node->kind() == kQVSidebarItemKindFolder) {
        auto folder = node->folder();
        if (folder && folder->remoteFolder() && folder->remoteFolder()->uuid())
            info = std::map<std::string, std::string> { { kQVSidebarSelectedViewKindAdditionalInfoKeyFolderUUID, *folder->remoteFolder()->uuid() } };
    }
    delegate->sidebarViewControllerDidUpdateSelectedViewKind(*this, viewKind, info);
}

void QVSidebarViewController::itemsChanged()
{
    auto outline = outlineView();
    if (!outline)
        return;
    // Wrappers of rows that left the tree go with it.
    std::map<const QVSidebarItem*, std::shared_ptr<QVSidebarOutlineItem>> kept;
    // A std::function is used because the lambda calls itself for the children. nodeFor returns
    // the wrapper an item already has, so rows that survive keep their identity in the outline,
    // and whatever is not copied into kept is dropped by the move below.
    std::function<void(const QVSidebarViewModel::Items&)> keep = [&](const QVSidebarViewModel::Items& items) {
        for (const auto& item : items) {
            kept[item.get()] = nodeFor(item);
            keep(item->children());
        }
    };
    keep(m_viewModel->items().value());
    m_nodes = std::move(kept);
    outline->reloadData();
    outline->expandItem(nullptr, true);

    // The path may now point past the end or at a row that can't be selected, such as a new folder
    // button; the default path is used then.
    auto selected = itemAtIndexPath(m_viewModel->selectedIndexPath().value());
    if (!selected || !QVSidebarItemKindIsSelectable(selected->kind()))
        selected = itemAtIndexPath(m_viewModel->defaultSelectionIndexPath());
    m_selectedSidebarItem = selected;
    std::weak_ptr<QVSidebarViewController> weak = std::static_pointer_cast<QVSidebarViewController>(shared_from_this());
    // Selecting executes a view model command, so it waits until this change of items has been
    // handled. The block reads m_selectedSidebarItem when it runs, so a choice made in between
    // wins over the one found here.
    platform::dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock())
            self->selectItem(self->m_selectedSidebarItem);
    });
}

void QVSidebarViewController::selectFilterContainingKevra(const QVKevra& kevra)
{
    auto filter = m_viewModel->filter().value();
    // Only a filter that turns the kevra down is replaced by the default location. With no filter,
    // or a filter without a block, the present choice stays.
    if (filter && filter->filterBlock() && !filter->filterBlock()(kevra))
        m_viewModel->resetToDefaultSelectionIndexPath();
}

void QVSidebarViewController::selectItem(const ItemPtr& item)
{
    if (!item)
        return;
    m_viewModel->selectItemCommand()->execute(item).subscribe();
    // Draws the choice at once as active, without waiting for the view model to publish
    // selectedItem.
    updateSelection(item, true);
}

void QVSidebarViewController::updateSelection(const ItemPtr& item, bool isWindowActive)
{
    auto outline = outlineView();
    if (!outline)
        return;
    long selectedRow = item ? rowForItem(item) : -1;
    // The range is half open and covers only rows that have views at the moment. Header cells are
    // of another class, so the cast below fails for them and they are skipped.
    auto [first, end] = outline->rowsWithViews();
    for (long row = first; row < end; ++row) {
        auto rowView = outline->rowViewAtRow(row);
        auto cell = std::dynamic_pointer_cast<QVFolderTableCellView>(outline->viewAtColumnRow(0, row));
        if (!rowView || !cell)
            continue;
        // The shown section keeps its selection whatever has the keyboard; it is drawn in the
        // selection's unfocused colour while the window is not the active one.
        bool selected = row == selectedRow;
        // selected says which row is chosen; highlighted says whether it also gets the active
        // look. A chosen row in an inactive window is selected but not highlighted, so its
        // background is cleared and its icon stays untinted.
        bool highlighted = selected && isWindowActive && m_isSelectionShown;
        rowView->setSelected(selected);
        rowView->setSelectionHighlightStyle(m_isSelectionShown ? outline->selectionHighlightStyle() : ui::TableViewSelectionHighlightStyle::None);
        rowView->setEmphasized(isWindowActive);
        // Three cases: highlighted in brio gets the painted background, not highlighted gets a
        // clear one, and highlighted in another kind is left to the row's highlight style. The
        // clear colour also wipes the paint from the row chosen before.
        if (highlighted && isBrio())
            rowView->setBackgroundColor(qv_sidebarSelectedBackgroundColor());
        else if (!highlighted)
            rowView->setBackgroundColor(ui::Color::clear());
        cell->imageView()->setImage(tintedIfSelected(cell->image(), highlighted));
    }
    // The loop touches only rows with views, so the outline's own selection is set as well; the
    // chosen row may be scrolled out of sight.
    if (selectedRow >= 0)
        outline->selectRowIndexes({ selectedRow }, false);
    else
        outline->deselectAll();
}

void QVSidebarViewController::setSelectionShown(bool shown)
{
    if (shown == m_isSelectionShown)
        return;
    m_isSelectionShown = shown;
    // The row the outline holds now: a choice the model has not published yet stays chosen.
    auto outline = outlineView();
    // With no row selected in the outline, the view model's item is used instead.
    const long row = outline ? outline->selectedRow() : -1;
    updateSelection(row >= 0 ? itemAtRow(row) : m_viewModel->selectedItem().value(), m_isWindowActive);
}

void QVSidebarViewController::removeSelectedFolder()
{
    auto outline = outlineView();
    auto item = outline ? itemAtRow(outline->selectedRow()) : nullptr;
    // Lists, placeholders and the new folder row are ignored, so Command-Delete reaches only real
    // folders.
    if (item && item->kind() == kQVSidebarItemKindFolder)
        showDeleteFolderAlertForItem(item);
}

void QVSidebarViewController::resetTemporaryFolderName() { m_temporaryFolderName = localized("sidebar.untitledFolder.title"); }

std::shared_ptr<ui::Alert> QVSidebarViewController::deleteFolderAlertForItem(const ItemPtr& item) const
{
    auto alert = ui::Alert::create();
    // The folder title replaces the first %@ in the localized text. With "Remove %@?" and a folder
    // called Work, at is 7 and at + 2 skips both marker characters, giving "Remove Work?". A text
    // without the marker is shown unchanged.
    std::string format = localized("listView.removeFolderDialog.title(FOLDER_TITLE:@)");
    std::string message = format;
    if (auto at = format.find("%@"); at != std::string::npos)
        message = format.substr(0, at) + item->title() + format.substr(at + 2);
    alert->setMessageText(message);
    alert->setInformativeText(localized("listView.removeFolderDialog.message"));
    alert->addButtonWithTitle(localized("listView.removeFolderDialog.confirmButton.title"));
    // The key equivalent is the Escape character, so Escape cancels.
    alert->addButtonWithTitle(localized("listView.removeFolderDialog.cancelButton.title"))->setKeyEquivalent("\033");
    return alert;
}

void QVSidebarViewController::showDeleteFolderAlertForItem(const ItemPtr& item)
{
    if (!item)
        return;
    // This event reports that deletion was asked for, not that it was confirmed; it goes out
    // before the alert is shown, and also when no window is there to show it.
    if (auto events = eventDelegate(); events && item->folder())
        events->sidebarViewControllerDidChooseToDeleteFolder(this, *item->folder());
    auto window = view()->window();
    if (!window)
        return;
    std::weak_ptr<QVSidebarViewModel> viewModel = m_viewModel;
    // The closure holds the item itself, so the folder to delete is still known if the tree is
    // rebuilt while the alert is open. The view model is held weakly, and if it is gone the answer
    // has no effect.
    qv_showForWindow(deleteFolderAlertForItem(item), window, [viewModel, item](long response) {
        if (response != kAlertFirstButtonReturn)
            return;
        if (auto model = viewModel.lock())
            model->deleteFolderItemCommand()->execute(item).subscribe();
    });
}

void QVSidebarViewController::startEditingRow(long row)
{
    auto outline = outlineView();
    // A row of -1, or a cell of another class, ends the call quietly, so callers may pass the
    // result of a failed lookup.
    auto cell = outline && row >= 0 ? std::dynamic_pointer_cast<QVFolderTableCellView>(outline->viewAtColumnRow(0, row, true)) : nullptr;
    auto window = outline ? outline->window() : nullptr;
    if (!cell || !window)
        return;
    // The field is made editable before it gets the focus, and the text is selected last so that
    // typing replaces the old name.
    cell->textField()->setEditable(true);
    window->makeFirstResponder(cell->textField());
    cell->textField()->selectText();
}

std::shared_ptr<QVSidebarOutlineItem> QVSidebarViewController::nodeFor(const ItemPtr& item)
{
    // The outline finds rows by wrapper, so an item has to keep the same one from call to call.
    // The raw address is only a key: a wrapper found under it counts if it still holds this very
    // item, and is replaced otherwise.
    auto found = m_nodes.find(item.get());
    if (found != m_nodes.end() && found->second->item() == item)
        return found->second;
    auto node = QVSidebarOutlineItem::create(item);
    m_nodes[item.get()] = node;
    return node;
}

QVSidebarViewController::ItemPtr QVSidebarViewController::itemOf(const ui::OutlineItem& item) const
{
    auto node = std::dynamic_pointer_cast<QVSidebarOutlineItem>(item);
    return node ? node->item() : nullptr;
}

QVSidebarViewController::ItemPtr QVSidebarViewController::itemAtRow(long row) const
{
    auto outline = outlineView();
    // The bounds check lets callers pass -1 or a row from before a reload and get null back.
    return outline && row >= 0 && row < outline->numberOfRows() ? itemOf(outline->itemAtRow(row)) : nullptr;
}

long QVSidebarViewController::rowForItem(const ItemPtr& item) const
{
    auto outline = outlineView();
    // Looks the wrapper up without creating one: the outline couldn't know a fresh wrapper, so an
    // item that has none has no row.
    auto found = item ? m_nodes.find(item.get()) : m_nodes.end();
    return outline && found != m_nodes.end() ? outline->rowForItem(found->second) : -1;
}

QVSidebarViewModel::Items QVSidebarViewController::childrenOf(const ui::OutlineItem& item) const
{
    // The outline asks for the top level by passing a null item.
    if (!item)
        return m_viewModel->items().value();
    auto node = itemOf(item);
    return node ? node->children() : QVSidebarViewModel::Items {};
}

QVSidebarViewController::ItemPtr QVSidebarViewController::itemAtIndexPath(const std::optional<QVIndexPath>& path) const
{
    if (!path || path->empty())
        return nullptr;
    QVSidebarViewModel::Items level = m_viewModel->items().value();
    ItemPtr node;
    // Each index picks a node from the current level and then steps down to its children: the path
    // 0, 2 means the third child of the first top-level item. One index out of range makes the
    // whole result null, not the last node reached.
    for (std::size_t index : *path) {
        if (index >= level.size())
            return nullptr;
        node = level[index];
        level = node->children();
    }
    return node;
}

long QVSidebarViewController::outlineViewNumberOfChildrenOfItem(ui::OutlineView&, const ui::OutlineItem& item)
{
    return static_cast<long>(childrenOf(item).size());
}

ui::OutlineItem QVSidebarViewController::outlineViewChildOfItem(ui::OutlineView&, long index, const ui::OutlineItem& item)
{
    const auto children = childrenOf(item);
    // nodeFor is used here so that repeated questions about one child give the outline the same
    // object.
    return index >= 0 && index < static_cast<long>(children.size()) ? nodeFor(children[index]) : nullptr;
}

bool QVSidebarViewController::outlineViewIsItemExpandable(ui::OutlineView&, const ui::OutlineItem& item)
{
    auto node = itemOf(item);
    return node && !node->children().empty();
}

double QVSidebarViewController::outlineViewHeightOfRowByItem(ui::OutlineView&, const ui::OutlineItem& item)
{
    auto node = itemOf(item);
    return node && node->kind() == kQVSidebarItemKindHeader ? kHeaderRowHeight : kRowHeight;
}

bool QVSidebarViewController::outlineViewShouldSelectItem(ui::OutlineView&, const ui::OutlineItem& item)
{
    auto node = itemOf(item);
    // Only lists and folders in the normal state can be chosen. This is narrower than
    // QVSidebarItemKindIsSelectable, which looks at the kind alone.
    bool selectable = node && (node->kind() == kQVSidebarItemKindList || node->kind() == kQVSidebarItemKindFolder)
        && node->state() == kQVSidebarItemStateNormal;
    if (selectable) {
        // The row is drawn as selected straight away, ahead of the queued work in
        // outlineViewSelectionDidChange. The flag marks the coming filter change as the user's.
        updateSelection(node, true);
        m_isUserInteraction = true;
    }
    return selectable;
}

std::shared_ptr<ui::View> QVSidebarViewController::outlineViewViewForTableColumnItem(ui::OutlineView& outline, ui::TableColumn*,
    const ui::OutlineItem& outlineItem)
{
    auto item = itemOf(outlineItem);
    if (!item)
        return nullptr;
    const unsigned kind = m_kind();
    std::string identifier;
    std::shared_ptr<ui::Image> icon;
    switch (item->kind()) {
    case kQVSidebarItemKindList:
        // List rows are told apart by icon ID, since locations and ownership filters share one
        // kind. An icon ID outside these four gives no view.
        if (item->iconID() == kQVSidebarIconSyncedKevras || item->iconID() == kQVSidebarIconLocalKevras)
            identifier = "LocationCell";
        else if (item->iconID() == kQVSidebarIconOwnKevras || item->iconID() == kQVSidebarIconSharedKevras)
            identifier = isBrio() ? "BrioOwnershipCell" : "OwnershipCell";
        else
            return nullptr;
        icon = QVIconLoader::iconForID(item->iconID(), kind);
        break;
    case kQVSidebarItemKindFolder:
    case kQVSidebarItemKindFolderPlaceholder:
        identifier = "FolderCell";
        icon = item->kind() == kQVSidebarItemKindFolder && item->iconID() == kQVSidebarIconSharedFolder ? QVIconLoader::sharedFolderIcon(kind)
                                                                                                           : QVIconLoader::standardFolderIcon(kind);
        break;
    case kQVSidebarItemKindNewFolder:
        identifier = "NewFolderCell";
        icon = QVIconLoader::createFolderIcon(kind);
        break;
    case kQVSidebarItemKindSeparator:
        identifier = "SeparatorCell";
        break;
    case kQVSidebarItemKindHeader: {
        // Headers return early because their cell class has none of the folder cell's fields that
        // are set up further down.
        auto header = std::static_pointer_cast<QVHeaderTableCellView>(makeCell(outline, QVHeaderTableCellView::kQVHeaderTableCellIdentifier, kind));
        header->setTitle(item->title());
        return header;
    }
    default:
        return nullptr;
    }

    auto cell = std::static_pointer_cast<QVFolderTableCellView>(makeCell(outline, identifier, kind));
    auto self = std::static_pointer_cast<QVSidebarViewController>(shared_from_this());
    cell->addNewFolderButton()->setHidden(item->kind() != kQVSidebarItemKindNewFolder);
    cell->textField()->setHidden(item->kind() == kQVSidebarItemKindNewFolder || item->kind() == kQVSidebarItemKindSeparator);
    if (item->kind() == kQVSidebarItemKindFolder || item->kind() == kQVSidebarItemKindFolderPlaceholder) {
        cell->textField()->setDelegate(self);
        cell->setToolTip(item->title());
        // The tag is the row at the time the cell is made.
        if (item->kind() == kQVSidebarItemKindFolder)
            cell->textField()->setTag(rowForItem(item));
        cell->setShouldForwardHitTest(item->kind() == kQVSidebarItemKindFolderPlaceholder);
    } else {
        // A reused cell must not report edits of a row it no longer shows as a name field.
        cell->textField()->setDelegate(nullptr);
    }
    if (item->kind() == kQVSidebarItemKindNewFolder) {
        // The command is made once and shared by later cells of this row. It takes its enabled
        // state from beginCreateFolderItemCommand, so the button is disabled whenever a folder
        // can't be created.
        if (!m_newFolderCommand) {
            std::weak_ptr<QVSidebarViewController> weak = self;
            m_newFolderCommand = QVControlCommand::create(m_viewModel->beginCreateFolderItemCommand()->enabled(), [weak](const Unit&) {
                if (auto controller = weak.lock()) {
                    if (auto events = controller->eventDelegate())
                        events->sidebarViewControllerDidClickCreateFolder(controller.get());
                    controller->resetTemporaryFolderName();
                    controller->m_viewModel->beginCreateFolderItemCommand()->execute(Unit {}).subscribe();
                }
                // An empty signal lets the button's command finish at once; the creation itself
                // runs in the view model's command.
                return platform::reactive::Signal<Unit>::empty();
            });
        }
        m_lifetime.add(qv_bindCommand(*cell->addNewFolderButton(), m_newFolderCommand));
        cell->addNewFolderButton()->setTitle(item->title());
        cell->setAlwaysForwardHitTest(true);
    }

    cell->setImage(icon);
    cell->imageView()->setImage(tintedIfSelected(icon, item == m_selectedSidebarItem));
    // A placeholder shows the name typed so far, which is kept in the controller so that
    // rebuilding the cell doesn't lose it.
    cell->textField()->setStringValue(item->kind() == kQVSidebarItemKindFolderPlaceholder ? m_temporaryFolderName : item->title());
    cell->textField()->setEnabled(item->state() == kQVSidebarItemStateNormal);
    auto badge = item->badgeNumber().value();
    // No badge and a badge of 0 both hide the number; a badge of 3 shows "3".
    cell->numberOfFoldersTextField()->setHidden(!badge || *badge == 0);
    if (badge)
        cell->setBadgeString(std::to_string(*badge));
    return cell;
}

void QVSidebarViewController::outlineViewSelectionDidChange(const ui::Notification&)
{
    m_selectedSidebarItem = itemAtRow(outlineView() ? outlineView()->selectedRow() : -1);
    std::weak_ptr<QVSidebarViewController> weak = std::static_pointer_cast<QVSidebarViewController>(shared_from_this());
    // The model is told after the outline has finished its own selection change. Several changes
    // in a row all end on the latest item, because the blocks read m_selectedSidebarItem when they
    // run.
    platform::dispatch::mainQueue()->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->selectItem(self->m_selectedSidebarItem);
        // Takes up an edit that controlTextDidEndEditing lost to a rebuild of the tree: if the
        // placeholder still exists, its field is opened again with the stored text.
        if (auto placeholder = self->m_viewModel->folderPlaceholderItem().value(); placeholder && self->m_hasPendingRename) {
            self->startEditingRow(self->rowForItem(placeholder));
            self->m_hasPendingRename = false;
        }
        // Cleared after selectItem, so a filter change published during that call is still
        // reported as the user's.
        self->m_isUserInteraction = false;
    });
}

QVSidebarViewController::ItemPtr QVSidebarViewController::itemForField(const ui::View& field) const
{
    auto outline = outlineView();
    // Gives null when the field sits in no row, which is how controlTextDidEndEditing notices that
    // its row has gone.
    return outline ? itemAtRow(outline->rowForView(field)) : nullptr;
}

void QVSidebarViewController::controlTextDidBeginEditing(const ui::Notification& notification)
{
    auto field = std::dynamic_pointer_cast<ui::TextField>(notification.object);
    if (!field)
        return;
    field->setTextColor(qv_darkTextColor());
    auto item = itemForField(*field);
    if (auto events = eventDelegate(); events && item && item->kind() == kQVSidebarItemKindFolder && item->folder())
        events->sidebarViewControllerDidStartEditingNameForFolder(this, *item->folder());
}

void QVSidebarViewController::controlTextDidEndEditing(const ui::Notification& notification)
{
    auto field = std::dynamic_pointer_cast<ui::TextField>(notification.object);
    if (!field)
        return;
    // Stored before the row is looked up, so the typed text survives even when no item is found.
    m_temporaryFolderName = field->stringValue();
    if (isBrio())
        field->setTextColor(qv_sidebarLightTextColor());
    auto item = itemForField(*field);
    if (!item) {
        // The tree is being rebuilt; the placeholder's field opens again once it settles.
        m_hasPendingRename = true;
        return;
    }
    if (auto cell = std::dynamic_pointer_cast<QVFolderTableCellView>(field->superview()))
        cell->setShouldForwardHitTest(false);
    // Trimming serves only as a test for blank input: a name of spaces becomes the default name,
    // while " Work " is passed on with its spaces. The field is updated too, so that it shows what
    // is sent.
    if (platform::foundation::trimmingWhitespaceAndNewlines(m_temporaryFolderName).empty()) {
        resetTemporaryFolderName();
        field->setStringValue(m_temporaryFolderName);
    }
    const QVSidebarViewModel::ItemAndName change { item, m_temporaryFolderName };
    if (item->kind() == kQVSidebarItemKindFolderPlaceholder) {
        m_viewModel->endCreateFolderItemCommand()->execute(change).subscribe();
    } else if (item->kind() == kQVSidebarItemKindFolder) {
        // A notification without the movement key reads as Other and counts as lost focus; any
        // other movement value counts as ending the edit by text movement.
        unsigned reason = notification.integerValue(ui::TextMovementKey, ui::TextMovement::Other) != ui::TextMovement::Other
            ? kQVSidebarFolderRenameEndedReasonTextMovement
            : kQVSidebarFolderRenameEndedReasonFocusLost;
        // The event goes out before the rename command runs, so its listener gets the folder as it
        // was along with the new name.
        if (auto events = eventDelegate(); events && item->folder())
            events->sidebarViewControllerDidCommitEditingNameForFolderWithReason(this, m_temporaryFolderName, *item->folder(), reason);
        m_viewModel->renameFolderItemCommand()->execute(change).subscribe();
    }
}

bool QVSidebarViewController::controlTextViewDoCommandBySelector(ui::Control& control, ui::TextView&, const std::string& selector)
{
    auto item = itemForField(control);
    // Returning true tells the text view that the command has been dealt with, so nothing happens
    // in a field whose row is gone.
    if (!item)
        return true;
    // Escape on a new folder's name still creates it, under the text typed so far.
    if (selector == "cancelOperation:" && item->kind() == kQVSidebarItemKindFolderPlaceholder)
        controlTextDidEndEditing(ui::Notification { "", control.shared_from_this(), {} });
    // Escape on an existing folder's name gives up the rename: the name it had comes back, and
    // nothing typed is stored when the focus moves on later.
    if (selector == "cancelOperation:" && item->kind() == kQVSidebarItemKindFolder) {
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(control.shared_from_this())) {
            // The edit is aborted before the old title is written back, so the open editor can't
            // put its text over it. The focus moves to the outline last, once the field holds the
            // old name again.
            field->abortEditing();
            field->setStringValue(item->title());
            if (isBrio())
                field->setTextColor(qv_sidebarLightTextColor());
            if (auto cell = std::dynamic_pointer_cast<QVFolderTableCellView>(field->superview()))
                cell->setShouldForwardHitTest(false);
            if (auto outline = outlineView(); outline && outline->window())
                outline->window()->makeFirstResponder(outline);
        }
        return true;
    }
    // Other commands, and Escape on a placeholder after its folder has been sent off, go on to the
    // text view's normal handling.
    return false;
}
