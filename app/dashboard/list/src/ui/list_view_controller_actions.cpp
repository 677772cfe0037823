// The list controller's context menu and card actions, its search field and inline rename.
#include <app/dashboard/list/ui/list_view_controller.h>

#include <app/dashboard/list/ui/card_geometry.h>

#include "../interface_helpers.h"

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/values/text_helpers.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>
#include <platform/reactive/operators/combine.h>
#include <platform/ui/application.h>
#include <platform/ui/text_view.h>
#include <platform/ui/window.h>

#include <algorithm>

namespace ui = platform::ui;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

bool isSameObject(const std::shared_ptr<ui::Object>& object, const std::shared_ptr<ui::View>& view)
{
    return object && view && object.get() == static_cast<ui::Object*>(view.get());
}

void logWarning(const char* message) { KevraLog::shared().log(message, Log::Level::warning, {}, {}, __FILE__, __func__, __LINE__); }

} // namespace

// MARK: - Context menu

Signal<long> QVListViewController::kevraMenuSelectedSignal()
{
    auto menu = kevraMenu();
    if (!menu)
        return Signal<long>::empty();
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    return menu->selectedOptionProperty().signal().map([weak](long option) {
        if (auto self = weak.lock())
            self->m_isKevraMenuVisible = false;
        return option;
    });
}

Signal<long> QVListViewController::menuSignalForOption(long option)
{
    return kevraMenuSelectedSignal().filter([option](long chosen) { return chosen == option; });
}

Signal<QVListViewController::ItemPtr> QVListViewController::bindMenuOptionToHandler(long option, std::function<void(const ItemPtr&)> handler)
{
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    auto sampled = menuSignalForOption(option).map([weak](long) {
        auto self = weak.lock();
        return self ? self->menuTarget() : ItemPtr();
    });
    m_bindings.add(sampled.subscribe([weak, handler = std::move(handler)](const ItemPtr& item) {
        auto self = weak.lock();
        if (!self || !item || self->m_editViewModel->editedItem() || !item->kevra().value())
            return;
        handler(item);
    }));
    return sampled;
}

// A refresh of the library while the menu is up lays the grid out again, which clears the
// hovered item, and may make the card anew for its changed kevra: the choice still acts on the
// card whose menu opened, in its current form; a kevra gone from the list gets nothing.
QVListViewController::ItemPtr QVListViewController::menuTarget() const
{
    if (!m_menuItem)
        return m_listViewModel->hoveredItem();
    auto kevra = m_menuItem->kevra().value();
    auto localID = kevra && kevra->descriptor() ? kevra->descriptor()->localID() : std::nullopt;
    for (const auto& item : m_listViewModel->listItems().value()) {
        if (item == m_menuItem)
            return item;
        auto shown = item->kind() == QVListItemKindKevra ? item->kevra().value() : nullptr;
        if (localID && shown && shown->descriptor() && shown->descriptor()->localID() == localID)
            return item;
    }
    return nullptr;
}

void QVListViewController::menuWillOpen(ui::Menu&)
{
    if (auto menu = kevraMenu())
        menu->setSelectedOption(QVKevraMenuOptionNone);
    m_isKevraMenuVisible = true;
    auto item = m_listViewModel->hoveredItem();
    m_menuItem = item;
    auto kevra = item ? item->kevra().value() : nullptr;
    if (!kevra)
        return;
    willShowContextMenuForKevra(kevra);
    if (auto delegate = eventDelegate())
        delegate->listViewControllerDidInvokeContextMenuForKevra(this, *kevra);
}

void QVListViewController::menuDidClose(ui::Menu&)
{
    auto item = menuTarget();
    auto kevra = item ? item->kevra().value() : nullptr;
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    // The chosen item's action sets the option after the menu closed: look one turn later.
    platform::dispatch::mainQueue()->async([weak, kevra, pinned = m_menuItem] {
        auto self = weak.lock();
        if (self && self->m_menuItem == pinned)
            self->m_menuItem.reset();
        auto menu = self ? self->kevraMenu() : nullptr;
        if (menu && kevra && menu->selectedOption() == QVKevraMenuOptionNone)
            self->didDismissContextMenuForKevra(kevra);
    });
}

Signal<QVListViewController::ItemPtr> QVListViewController::clickToKevraSignal()
{
    std::weak_ptr<QVListViewModel> weakModel = m_listViewModel;
    auto grid = collectionView();
    std::weak_ptr<QVGridView> weakGrid = grid;
    // A double click takes the place of its first click's pending single click, so on the
    // thumbnail it opens the card as that click would have.
    auto thumbnailDoubleClicks = grid->didDoubleClickItemSignal().filter([weakGrid](const QVGridMouseEventPtr& event) {
        auto self = weakGrid.lock();
        auto item = self && event->indexOfItem() >= 0 ? self->itemAtIndex(static_cast<std::uint64_t>(event->indexOfItem())) : nullptr;
        if (!item)
            return false;
        // The thumbnail with the margin above and beside it, as the grid's single clicks count it.
        const ui::Rect thumbnail = QVKevraCardThumbnailRect();
        const ui::Rect area { 0, 0, thumbnail.size.width + 2 * kQVKevraCardMargin, thumbnail.size.height + kQVKevraCardMargin };
        return area.contains(item->convertPointFromView(event->event().locationInWindow(), nullptr));
    });
    // Return on the keyboard's card opens it as a click does.
    auto activations = grid->didActivateItemSignal().map([](std::int64_t index) {
        return QVGridMouseEvent::eventWithIndexOfItem(index, platform::ui::Event {});
    });
    return grid->didClickItemSignal()
        .merge(thumbnailDoubleClicks)
        .merge(activations)
        .map([weakModel](const QVGridMouseEventPtr& event) {
            auto model = weakModel.lock();
            if (!model)
                return ItemPtr();
            auto items = model->listItems().value();
            auto index = static_cast<std::uint64_t>(event->indexOfItem());
            return index < items.size() ? items[static_cast<std::size_t>(index)] : ItemPtr();
        })
        .filter([](const ItemPtr& item) { return item && item->kevra().value(); });
}

Signal<QVListViewController::ItemPtr> QVListViewController::openKevraSignal()
{
    std::weak_ptr<QVEditKevraMetaViewModel> weakEdit = m_editViewModel;
    return clickToKevraSignal().filter([weakEdit](const ItemPtr&) {
        auto edit = weakEdit.lock();
        return edit && !edit->editedItem();
    });
}

std::vector<Signal<Unit>> QVListViewController::cardActionSignals()
{
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    auto action = [weak](void (QVListViewController::*method)(const ItemPtr&)) {
        return [weak, method](const ItemPtr& item) {
            if (auto self = weak.lock())
                ((*self).*method)(item);
        };
    };
    std::vector<Signal<ItemPtr>> actions { bindMenuOptionToHandler(QVKevraMenuOptionPresent, action(&QVListViewController::presentKevra)),
        bindMenuOptionToHandler(QVKevraMenuOptionExport, action(&QVListViewController::exportKevra)),
        bindMenuOptionToHandler(QVKevraMenuOptionMakeACopy, action(&QVListViewController::makeACopyOfKevra)),
        bindMenuOptionToHandler(QVKevraMenuOptionAddToFolder, action(&QVListViewController::addKevraToFolder)),
        bindMenuOptionToHandler(QVKevraMenuOptionDelete, action(&QVListViewController::deleteKevra)),
        bindMenuOptionToHandler(QVKevraMenuOptionSnapshot, action(&QVListViewController::snapshotKevra)), saveToFileSignal(),
        shareKevraSignal(), moveToSyncedSignal(), moveToLocalSignal() };
    std::vector<Signal<Unit>> units;
    for (auto& signal : actions)
        units.push_back(signal.map([](const ItemPtr&) { return Unit {}; }));
    return units;
}

void QVListViewController::presentKevra(const ItemPtr& item)
{
    if (auto handler = eventHandler())
        handler->didSelectOpenForKevraInMode(item->kevra().value(), 2);
}

void QVListViewController::deleteKevra(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectDeleteForKevra(kevra);
    // A second delete while the confirmation shows is a stray choice, not a reason to stop.
    if (m_deleteKevraUIFlow->isActive()) {
        logWarning("delete kevra UI flows cannot overlap");
        return;
    }
    auto window = view()->window();
    if (!window)
        return;
    m_deleteKevraUIFlow->startForWindow(window, kevra, item->image().value());
    if (auto delegate = deleteFlowEventDelegate())
        delegate->deleteKevraUIFlowDidShowDialogForKevra(m_deleteKevraUIFlow.get(), *kevra);
}

void QVListViewController::makeACopyOfKevra(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectMakeACopyForKevra(kevra);
    if (auto delegate = eventDelegate())
        delegate->listViewControllerDidSelectMakeACopyForKevra(this, *kevra);
    m_listViewModel->listCommands()->duplicateKevraCommand()->execute(kevra);
}

void QVListViewController::exportKevra(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectExportToPortableForKevra(kevra);
    m_portableExportController->startForWindow(view()->window(), kevra);
}

void QVListViewController::addKevraToFolder(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    didSelectAddToFolderForKevra(kevra);
    if (auto delegate = eventDelegate())
        delegate->listViewControllerDidOpenAddToFolderDialogForKevra(this, *kevra);
    if (auto dialog = addToFolderDialog())
        dialog->beginSheetForKevraOnWindow(kevra, view()->window());
}

void QVListViewController::snapshotKevra(const ItemPtr& item) { m_listViewModel->listCommands()->createStorageSnapshotCommand()->execute(item->kevra().value()); }

// MARK: - Search field

void QVListViewController::prepareToolbar()
{
    auto field = m_outlets.searchField.lock();
    if (!field)
        return;
    ui::TextAttributes attributes;
    attributes.font = qv_uiFontOfSize(13.0);
    attributes.foregroundColor = qv_textFieldPlaceholderTextColor();
    auto bundle = platform::foundation::Bundle::main();
    // The default table only, not the localizer's language override.
    auto placeholder = bundle ? bundle->localizedString("listView.searchField.placeholder") : std::string();
    field->setPlaceholderAttributedString(ui::AttributedString(placeholder, attributes));
    field->setUsesSingleLineMode(true);
    field->cell()->setWraps(false);
    field->cell()->setScrollable(true);
    field->setWantsLayer(true);
    field->setBackgroundColor(ui::Color::white());
}

void QVListViewController::setSearchField(const std::shared_ptr<QVSearchField>& field)
{
    auto previous = m_outlets.searchField.lock();
    if (!field || isSameObject(field, previous))
        return;
    m_outlets.searchField = field;
    if (!isViewLoaded())
        return;
    // The list's own field gives its place up to the one handed over, so that only the field
    // the search follows shows.
    if (previous && previous->isDescendantOf(*view()))
        previous->removeFromSuperview();
    prepareToolbar();
    bindSearchField(field);
}

void QVListViewController::bindSearchField(const std::shared_ptr<QVSearchField>& field)
{
    field->setDelegate(sharedAs<QVListViewController>());
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    // A field handed over may already answer its clear button (the toolbar's does); both hear it.
    field->setOnCancel([weak, previous = field->onCancel()](const std::shared_ptr<ui::Control>& sender) {
        if (previous)
            previous(sender);
        if (auto self = weak.lock())
            self->didClearSearchFieldWithReason(0);
    });
    std::weak_ptr<ui::SearchField> weakField = field;
    // An emptied term is written back too once a term was: a search ended from outside the
    // field (a location chosen in the sidebar) must not leave its text over the whole list.
    auto written = std::make_shared<bool>(false);
    m_searchFieldBinding.set(m_searchViewModel->searchTerm()
                                 .signal()
                                 .map([](const std::optional<std::string>& term) { return term.value_or(std::string()); })
                                 .distinctUntilChanged()
                                 .filter([written](const std::string& term) { return !term.empty() || *written; })
                                 .deliverOnMainThread()
                                 .subscribe([weakField, written](const std::string& term) {
                                     *written = !term.empty();
                                     auto f = weakField.lock();
                                     if (f && f->stringValue() != term)
                                         f->setStringValue(term);
                                 }));
}

void QVListViewController::setUpSearchBindings()
{
    auto field = m_outlets.searchField.lock();
    if (!field)
        return;
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    auto main = platform::reactive::Scheduler::mainThread();

    m_bindings.add(m_searchFocus->signal().subscribe([weak](const Unit&) {
        if (auto self = weak.lock())
            if (auto cell = self->hoveredItemCell())
                cell->setIsHovered(false);
    }));
    m_bindings.add(m_searchFieldBinding);
    bindSearchField(field);
    std::weak_ptr<QVSearchViewModel> weakSearch = m_searchViewModel;
    m_bindings.add(m_searchText->signal().throttle(platform::dispatch::seconds(0.3), main).subscribe([weakSearch](const std::string& text) {
        if (auto search = weakSearch.lock())
            search->setSearchTerm(text);
    }));
    m_bindings.add(m_listViewModel->totalCount().signal().subscribe([weakSearch](std::size_t count) {
        if (auto search = weakSearch.lock())
            search->setTotalKevrasCount(count);
    }));
    m_bindings.add(m_listViewModel->filteredKevrasCount().signal().subscribe([weakSearch](std::size_t count) {
        if (auto search = weakSearch.lock())
            search->setFilteredKevrasCount(count);
    }));
    std::weak_ptr<QVListViewModel> weakModel = m_listViewModel;
    m_bindings.add(m_searchViewModel->filter().signal().subscribe([weakModel](const std::shared_ptr<QVKevraFilter>& filter) {
        if (auto model = weakModel.lock())
            model->setFilter(filter);
    }));

    auto typed = m_searchText->signal().filter([](const std::string& text) { return !text.empty(); }).deliverOnMainThread();
    m_bindings.add(typed.subscribe([weak](const std::string&) {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto empty = self->m_outlets.emptySearchResultsView.lock())
            empty->setHidden(true);
        if (auto label = self->m_outlets.noItemsLabel.lock())
            label->setHidden(true);
        if (self->m_listAnimator)
            self->m_listAnimator->animateCollectionViewToVisible(false);
    }));
    m_bindings.add(typed.filter([](const std::string& text) { return !qv_trim(text).empty(); })
                       .throttle(platform::dispatch::seconds(3.0), main)
                       .subscribe([weak](const std::string& text) {
                           if (auto self = weak.lock())
                               self->didDisplaySearchResultsForQuery(text);
                       }));
}

void QVListViewController::controlTextDidBeginEditing(const ui::Notification& notification)
{
    if (isSameObject(notification.object, m_outlets.searchField.lock())) {
        m_searchFocus->sendNext({});
        didFocusSearchField();
    } else if (isSameObject(notification.object, titleField())) {
        m_titleEditing->sendNext(true);
    }
}

void QVListViewController::controlTextDidChange(const ui::Notification& notification)
{
    if (auto search = m_outlets.searchField.lock(); isSameObject(notification.object, search))
        m_searchText->sendNext(search->stringValue());
    else if (auto title = titleField(); isSameObject(notification.object, title))
        m_titleText->sendNext(title->stringValue());
}

void QVListViewController::controlTextDidEndEditing(const ui::Notification& notification)
{
    auto title = titleField();
    if (!isSameObject(notification.object, title))
        return;
    if (m_editViewModel->editedItem())
        (title->isEditingCanceled() ? m_esc : m_enter)->sendNext(true);
    m_titleEditing->sendNext(false);
}

bool QVListViewController::controlTextViewDoCommandBySelector(ui::Control& control, ui::TextView&, const std::string& selector)
{
    auto search = m_outlets.searchField.lock();
    if (search && &control == static_cast<ui::Control*>(search.get()) && selector == "cancelOperation:")
        didClearSearchFieldWithReason(1);
    return false;
}

// MARK: - Inline rename

Signal<QVListViewController::ItemPtr> QVListViewController::renameChoiceSignal()
{
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    // Only where the card offers its rename field: a card whose kevra is busy syncing starts no
    // edit, whichever way the choice arrived.
    return menuSignalForOption(QVKevraMenuOptionRename)
        .map([weak](long) {
            auto self = weak.lock();
            return self ? self->menuTarget() : ItemPtr();
        })
        .filter([](const ItemPtr& item) {
            return item && item->isRenameEnabled().value() && item->hasRenameRights().value() == FeatureStatus::available;
        });
}

Signal<Unit> QVListViewController::outsideClickSignal()
{
    auto unit = [](const auto&) { return Unit {}; };
    std::vector<Signal<Unit>> clicks;
    if (auto content = m_outlets.listContentView.lock())
        clicks.push_back(content->mouseUpSignal());
    auto grid = collectionView();
    if (auto clip = std::dynamic_pointer_cast<QVClipView>(grid->superview()))
        clicks.push_back(clip->mouseUpSignal());
    clicks.push_back(clickToKevraSignal().map(unit));
    clicks.push_back(rightClickSignal().map(unit));
    clicks.push_back(m_pressOffTitle->signal());
    std::weak_ptr<QVEditKevraMetaViewModel> weakEdit = m_editViewModel;
    // The click reaches the grid and the cards first.
    return Signal<Unit>::merge(clicks)
        .delay(platform::dispatch::seconds(0.0001), platform::reactive::Scheduler::mainThread())
        .filter([weakEdit](const Unit&) {
            auto edit = weakEdit.lock();
            return edit && edit->editedItem();
        });
}

void QVListViewController::setupRename()
{
    auto field = titleField();
    if (!field)
        return;
    field->setDelegate(sharedAs<QVListViewController>());
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    std::weak_ptr<QVEditableTextField> weakField = field;
    std::weak_ptr<QVEditKevraMetaViewModel> weakEdit = m_editViewModel;

    // A click elsewhere ends the edit as Return does, wherever in the window it lands: a view
    // that keeps its clicks or takes no focus would leave the edit open, its caret drawn.
    std::weak_ptr<platform::reactive::Subject<Unit>> weakPress = m_pressOffTitle;
    m_pressMonitor = ui::Application::shared()->addLocalMonitorForEvents(ui::EventMask::LeftMouseDown | ui::EventMask::RightMouseDown,
        [weak, weakField, weakPress](const ui::Event& event) -> std::optional<ui::Event> {
            auto self = weak.lock();
            auto f = weakField.lock();
            auto press = weakPress.lock();
            auto window = self ? self->view()->window() : nullptr;
            if (!self || !f || !press || !window || event.window() != window || !self->m_editViewModel->editedItem())
                return event;
            if (f->window() == window && f->bounds().contains(f->convertPointFromView(event.locationInWindow(), nullptr)))
                return event;
            press->sendNext(Unit {});
            return event;
        });

    // The field shows the hovered card's title.
    m_bindings.add(m_listViewModel->hoveredItemSignal()
                       .map([](const ItemPtr& item) { return item ? item->title().signal() : Signal<std::string>::just(std::string()); })
                       .switchToLatest()
                       .subscribe([weakField](const std::string& title) {
                           auto f = weakField.lock();
                           if (f && !f->isEditing())
                               f->setStringValue(title);
                       }));

    m_bindings.add(m_titleEditing->signal().subscribe([weak](bool editing) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!editing) {
            self->m_editViewModel->setEditedItem(nullptr);
            return;
        }
        auto item = self->m_listViewModel->hoveredItem();
        self->m_editViewModel->setEditedItem(item);
        if (auto kevra = item ? item->kevra().value() : nullptr)
            self->didClickRenameForKevra(kevra);
    }));

    if (auto content = m_outlets.listContentView.lock()) {
        m_bindings.add(content->mouseUpSignal().subscribe([weak](const Unit&) {
            auto self = weak.lock();
            if (self && self->view()->window())
                self->view()->window()->makeFirstResponder(nullptr);
        }));
    }

    m_bindings.add(m_enter->signal().subscribe([weak](bool) {
        if (auto self = weak.lock())
            self->commitTitleEdit();
    }));

    // The end of a rename answers that rename only: an Escape, Enter or outside click of an
    // earlier one never answers a later choice at once.
    struct Pending {
        std::uint64_t generation = 0;
        std::weak_ptr<QVListItem> item;
    };
    auto pending = std::make_shared<Pending>();
    m_bindings.add(renameChoiceSignal().subscribe([weak, pending](const ItemPtr& item) {
        auto self = weak.lock();
        if (self && self->startRenameOfItem(item))
            *pending = { self->m_renameGeneration, item };
    }));
    m_bindings.add(m_esc->signal().subscribe([weakEdit](bool) {
        if (auto edit = weakEdit.lock())
            edit->setEditedItem(nullptr);
    }));

    auto report = [weak, pending](bool confirm, long reason) {
        return [weak, pending, confirm, reason](const auto&) {
            auto self = weak.lock();
            if (!self || pending->generation == 0 || pending->generation != self->m_renameGeneration)
                return;
            auto item = pending->item.lock();
            pending->generation = 0;
            auto kevra = item ? item->kevra().value() : nullptr;
            if (!kevra)
                return;
            if (confirm)
                self->didConfirmRenameForKevraWithReason(kevra, reason);
            else
                self->didCancelRenameForKevraWithReason(kevra, reason);
        };
    };
    m_bindings.add(m_esc->signal().subscribe(report(false, 1)));
    // A click's confirmation goes with its commit: the commit ends the edit, which the click's
    // signal, looked at again, would find gone.
    m_bindings.add(outsideClickSignal().subscribe([weak, confirm = report(true, 0)](const Unit& click) {
        if (auto self = weak.lock())
            self->commitTitleEdit();
        confirm(click);
    }));
    m_bindings.add(m_enter->signal().subscribe(report(true, 1)));

    m_bindings.add(m_titleText->signal().subscribe([weakEdit](const std::string& text) {
        if (auto edit = weakEdit.lock())
            edit->setEditedKevraNewTitle(text);
    }));
}

// Saves the typed title, reports a rename, and ends the edit.
void QVListViewController::commitTitleEdit()
{
    auto edit = m_editViewModel;
    auto item = edit->editedItem();
    // Read before saving: the save renames the item's kevra in the library.
    auto newTitle = edit->editedKevraNewTitle().value();
    // A title the save refuses (a blank one) leaves the stored title, which the field shows again.
    const bool refused = !edit->isValidTitle().value();
    edit->saveEditedKevraTitleCommand()->execute(Unit {});
    if (item && item->kevra().value() && newTitle && item->title().value() != *newTitle)
        if (auto delegate = eventDelegate())
            delegate->listViewControllerDidRenameKevra(this, *item->kevra().value());
    // One edit, one commit: ending a live editor below tells of the edit's end again, and that
    // end finds nothing left to commit.
    edit->setEditedItem(nullptr);
    if (auto window = view()->window())
        window->endEditingFor(nullptr);
    if (auto field = titleField(); refused && item && field && !field->currentEditor())
        field->setStringValue(item->title().value());
}

// The menu's card takes the hover, and with it the title field, before the edit starts there:
// a layout under the menu may have moved the kevra to another card, and a pointer that left
// the window meanwhile may have left no card hovered. False when no card shows the item now.
bool QVListViewController::hoverCardOfItem(const ItemPtr& item)
{
    auto grid = collectionView();
    const auto items = m_listViewModel->listItems().value();
    auto found = std::find(items.begin(), items.end(), item);
    if (!grid || found == items.end())
        return false;
    const auto index = static_cast<std::int64_t>(found - items.begin());
    auto card = std::dynamic_pointer_cast<QVListItemCell>(grid->itemAtIndex(static_cast<std::uint64_t>(index)));
    if (!card || card->model() != item || !card->window())
        return false;
    grid->setHoveredIndex(index);
    if (grid->hoveredIndex() != index)
        return false;
    if (m_listViewModel->hoveredItem() != item)
        grid->willHoverItemWithIndex(index);
    card->setIsHovered(true);
    return m_listViewModel->hoveredItem() == item;
}

// The rename chosen from a card's menu. An edit that cannot start (no card shows the item, or
// its field takes no editor) leaves nothing behind: no edited item, which would keep every card
// from showing its hover, and no focus moved.
bool QVListViewController::startRenameOfItem(const ItemPtr& item)
{
    auto field = titleField();
    auto window = view()->window();
    if (!item || !field || !window || !hoverCardOfItem(item) || field->window() != window)
        return false;
    // A field that refuses the focus takes no editor: the focus is not moved off where it is.
    if (!field->acceptsFirstResponder())
        return false;
    const auto focused = window->firstResponder();
    m_editViewModel->setEditedItem(item);
    // The field only takes the focus; selecting its text starts the editor that keys reach.
    window->makeFirstResponder(field);
    field->selectText(nullptr);
    if (!field->currentEditor()) {
        m_editViewModel->setEditedItem(nullptr);
        window->makeFirstResponder(focused);
        return false;
    }
    // A card whose title lies beyond the grid's visible edge would take the keys blind.
    field->scrollRectToVisible(field->bounds());
    ++m_renameGeneration;
    if (auto kevra = item->kevra().value())
        didSelectRenameForKevra(kevra);
    return true;
}

void QVListViewController::refocusHack()
{
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    std::weak_ptr<QVListViewModel> weakModel = m_listViewModel;
    m_bindings.add(m_editViewModel->needsRefocusSignal()
                       .skip(1)
                       .map([weakModel](const QVEditKevraMetaViewModel::Refocus& refocus) {
                           auto model = weakModel.lock();
                           if (!model)
                               return Signal<QVEditKevraMetaViewModel::Refocus>::empty();
                           return model->isUpdatingList().signal().filter([](bool updating) { return !updating; }).take(1).map(
                               [refocus](bool) { return refocus; });
                       })
                       .switchToLatest()
                       .subscribe([weak](const QVEditKevraMetaViewModel::Refocus& refocus) {
                           if (auto self = weak.lock())
                               self->refocus(refocus);
                       }));
}

void QVListViewController::refocus(const QVEditKevraMetaViewModel::Refocus& refocus)
{
    const auto& previousLocalID = std::get<1>(refocus);
    if (!previousLocalID)
        return;
    auto field = titleField();
    auto editor = field ? field->currentEditor() : nullptr;
    std::string text = editor ? editor->string() : (field ? field->stringValue() : std::string());
    auto selection = editor ? std::optional(editor->selectedRange()) : std::nullopt;
    const auto items = m_listViewModel->listItems().value();
    for (std::size_t index = 0; index < items.size(); ++index) {
        auto kevra = items[index]->kevra().value();
        auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
        if (!descriptor || descriptor->localID() != previousLocalID)
            continue;
        m_editViewModel->setEditedItem(items[index]);
        m_editViewModel->setEditedKevraNewTitle(text);
        if (field) {
            field->setStringValue(text);
            if (auto current = field->currentEditor(); current && selection)
                current->setSelectedRange(*selection);
        }
        if (auto grid = collectionView())
            grid->scrollRectToVisible(grid->rectForItemAtIndex(static_cast<std::int64_t>(index)));
        return;
    }
}
