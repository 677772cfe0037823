/*
 * Runs the list screen: it builds the interface in code, binds it to the view models and handles
 * search states, hovering, deletion, refresh and refused changes. The constructor registers the
 * builder and stores the collaborators; viewDidLoad() does the wiring, with subscriptions
 * collected in m_bindings and ended by the destructor. New items go through
 * willUpdateWithNewListItems(), which compares them with the visible ones and sets two flags, and
 * then reloadIfNeeded(), which acts on the flags. A few methods only assert and have to be
 * overridden by a subclass. The functions at the end announce user actions to hooks.
 */
#include <app/dashboard/list/ui/list_view_controller.h>

#include "interface_helpers.h"

#include <app/controls/command_binding.h>
#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/localizer.h>
#include <app/foundation/ui/sheets.h>
#include <app/foundation/ui/fonts.h>
#include <app/foundation/ui/palette.h>
#include <app/foundation/ui/window_geometry.h>
#include <app/foundation/values/text_helpers.h>
#include <app/shell/eula_dialog_controller.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/operators/combine.h>
#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/window.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace ui = platform::ui;
using platform::base::HookScope;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

// The sentence under the empty-search title in one centred row: the prefix as wide as its text,
// the link right after it and the suffix right after the link, each of these two as wide as its
// text within its width bound (a bound of 0 takes it out of the row).
class EmptySearchMessageView final : public ui::View {
public:
    using View::View;
    // The parts are held weakly, so they must also be added as subviews, which keeps them alive.
    // Until all three are set, layout() leaves the row alone.
    void setParts(const std::shared_ptr<ui::View>& prefix, const std::shared_ptr<ui::View>& link,
        const std::shared_ptr<ui::View>& suffix)
    {
        m_prefix = prefix;
        m_link = link;
        m_suffix = suffix;
    }
    void layout() override
    {
        // The bounds first: they give the link's and the suffix's widths.
        ui::View::layout();
        auto prefix = m_prefix.lock(), link = m_link.lock(), suffix = m_suffix.lock();
        if (!prefix || !link || !suffix)
            return;
        const double width = bounds().width(), height = bounds().height();
        const double linkWidth = link->frame().width(), suffixWidth = suffix->frame().width();
        // The parts' texts stand one space apart, as in the sentence they were cut from: the
        // margins each control keeps around its text overlap their neighbours instead of
        // adding to the gap.
        const Margins p = margins(*prefix, height), l = margins(*link, height), s = margins(*suffix, height);
        // A link of width 0 means a sentence without a link: no space and no overlap are counted,
        // and the prefix is centred by itself.
        const double space = linkWidth > 0 ? spaceWidth(*prefix) : 0;
        // The margins that slide over each other, less the spaces that stay. With margins of 2 on
        // each side and a space of 3 this is 2 + 2 - 3 + 2 + 2 - 3 = 2. A suffix of width 0 has no
        // margins and gets no space before it.
        const double overlap = linkWidth > 0 ? p.right + l.left - space + l.right + s.left - (suffixWidth > 0 ? space : 0) : 0;
        // The prefix is the part that gives way when room is short, as the link and the suffix
        // keep their widths. In a row 300 wide, with a link of 100, a suffix of 150 and an overlap
        // of 2, it gets at most 52. A negative overlap counts as 0 here.
        const double prefixWidth = std::min(std::ceil(prefix->intrinsicContentSize().width),
            std::max(0.0, width - linkWidth - suffixWidth + std::max(0.0, overlap)));
        // With a row of 600, parts of 200, 100 and 150, and an overlap of 2, x is 76. The link
        // then starts at 275 and the suffix at 374 and ends at 524, which leaves 76 on the right
        // as well. A row that is too wide starts at 0.
        const double x = std::max(0.0, (width - prefixWidth - linkWidth - suffixWidth + overlap) / 2);
        prefix->setFrame({ x, 0, prefixWidth, height });
        const double linkX = linkWidth > 0 ? x + prefixWidth - p.right + space - l.left : x + prefixWidth;
        link->setFrame({ linkX, 0, linkWidth, height });
        const double suffixX = linkWidth > 0 ? linkX + linkWidth - l.right + (suffixWidth > 0 ? space : 0) - s.left : linkX;
        suffix->setFrame({ suffixX, 0, suffixWidth, height });
    }

private:
    struct Margins {
        double left = 0, right = 0;
    };
    // The room a control keeps between its frame and its text.
    static Margins margins(const ui::View& view, double height)
    {
        auto control = dynamic_cast<const ui::Control*>(&view);
        // A view that is no control, or one squeezed to no width, takes no margin into the sums.
        if (!control || view.frame().width() <= 0)
            return {};
        // The cell is asked where it would put its title in a wide test rectangle; what is left at
        // the sides is the margin. A title from 2 to 998 means 2 on the left and 2 on the right.
        const ui::Rect probe { 0, 0, 1000, height };
        const ui::Rect title = control->cell()->titleRectForBounds(probe);
        return { title.minX() - probe.minX(), probe.maxX() - title.maxX() };
    }
    static double spaceWidth(const ui::View& view)
    {
        auto control = dynamic_cast<const ui::Control*>(&view);
        if (!control)
            return 0;
        ui::TextAttributes attributes;
        attributes.font = control->font();
        // Measured as a difference, so that the letters and any padding in the measurement cancel
        // out: 17 for "x x" and 13 for "xx" make a space of 4.
        return ui::AttributedString("x x", attributes).size().width - ui::AttributedString("xx", attributes).size().width;
    }

    std::weak_ptr<ui::View> m_prefix, m_link, m_suffix;
};

// The list's interface: the grid in a scroll view under the search field and the refresh
// control, with the no-items label and the empty-search-results view over it.
ui::BuildResult buildListView(QVListViewController& owner)
{
    auto root = std::make_shared<QVListContentView>(ui::Rect { 0, 0, 1000, 700 });
    root->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
    // The outlets are read back with lock() elsewhere, so they do not own the views. Each view has
    // to be added to a parent here, or it would be gone when the function returns.
    auto& o = owner.outlets();
    o.listContentView = root;

    // The y axis points upwards: the top row begins at 656 or 660 of 700, above the scroll view,
    // which ends at 644. The flexible lower margin keeps the row at the top when the view grows.
    auto search = QVSearchField::create({ 20, 660, 240, 24 });
    search->setAccessibilityIdentifier("searchField");
    search->setAutoresizingMask(ui::AutoresizingMask::MinYMargin);
    root->addSubview(search);
    o.searchField = search;

    auto folder = qv_listLabel({ 280, 660, 400, 24 });
    folder->setAccessibilityIdentifier("currentFolderField");
    folder->setAutoresizingMask(ui::AutoresizingMask::MinYMargin | ui::AutoresizingMask::WidthSizable);
    root->addSubview(folder);
    o.currentFolderField = folder;

    auto refresh = QVRefreshButton::create({ 760, 656, 220, 32 });
    refresh->setAccessibilityIdentifier("refreshButton");
    refresh->setAutoresizingMask(ui::AutoresizingMask::MinYMargin | ui::AutoresizingMask::MinXMargin);
    root->addSubview(refresh);
    o.refreshButton = refresh;

    auto scrollView = QVScrollView::create({ 0, 0, 1000, 644 });
    scrollView->setAutoresizingMask(ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable);
    scrollView->setHasVerticalScroller(true);
    auto clip = QVClipView::create(scrollView->bounds());
    // The clip view is put in before the grid becomes the document. viewDidLoad() looks for a
    // QVClipView as the content view, to get its mouse-up signal.
    scrollView->setContentView(clip);
    auto grid = QVGridView::create(clip->bounds());
    grid->setAutoresizingMask(ui::AutoresizingMask::WidthSizable);
    scrollView->setDocumentView(grid);
    root->addSubview(scrollView);
    o.collectionView = grid;

    auto noItems = qv_listLabel<QVTextField>({ 300, 320, 400, 24 });
    noItems->setAccessibilityIdentifier("noItemsLabel");
    noItems->setAlignment(ui::TextAlignment::Center);
    noItems->setAutoresizingMask(45);
    root->addSubview(noItems);
    o.noItemsLabel = noItems;

    auto empty = ui::View::create({ 200, 260, 600, 120 });
    empty->setAccessibilityIdentifier("emptySearchResultsView");
    empty->setAutoresizingMask(45);
    auto title = qv_listLabel({ 0, 70, 600, 40 });
    title->setAlignment(ui::TextAlignment::Center);
    empty->addSubview(title);
    auto message = std::make_shared<EmptySearchMessageView>(ui::Rect { 0, 20, 600, 24 });
    auto prefix = qv_listLabel({ 0, 0, 280, 24 });
    prefix->setAlignment(ui::TextAlignment::Right);
    auto link = ui::Button::create({ 280, 0, 120, 24 });
    link->setBordered(false);
    link->setAccessibilityIdentifier("emptySearchResultsLinkButton");
    auto suffix = qv_listLabel({ 400, 0, 200, 24 });
    message->addSubview(prefix);
    message->addSubview(link);
    message->addSubview(suffix);
    message->setParts(prefix, link, suffix);
    empty->addSubview(message);
    root->addSubview(empty);
    using Constraint = ui::LayoutConstraint;
    // Upper bounds, not fixed widths: at 1000 the text alone decides how wide the link and the
    // suffix are. showEmptySearchMessage() sets both to 0 when the sentence has no link.
    auto linkWidth
        = Constraint::create(link, Constraint::Attribute::Width, 1000, false, Constraint::Relation::LessThanOrEqual);
    auto suffixWidth
        = Constraint::create(suffix, Constraint::Attribute::Width, 1000, false, Constraint::Relation::LessThanOrEqual);
    link->addConstraint(linkWidth);
    suffix->addConstraint(suffixWidth);
    o.emptySearchResultsView = empty;
    o.emptySearchResultsTitle = title;
    o.emptySearchResultsMessageView = message;
    o.emptySearchResultsMessagePrefix = prefix;
    o.emptySearchResultsMessageSuffix = suffix;
    o.emptySearchResultsMessageLinkButton = link;
    o.emptySearchResultsMessageLinkButtonMaxWidth = linkWidth;
    o.emptySearchResultsMessageSuffixMaxWidth = suffixWidth;
    return { root, nullptr, { linkWidth, suffixWidth } };
}

void registerListView()
{
    static std::once_flag once;
    // Each controller's constructor comes through here, but the builder is registered once per
    // process, even if two controllers are made on different threads.
    std::call_once(once, [] { ui::InterfaceBuilders::shared().addFor<QVListViewController>(QVListViewController::kInterfaceName, buildListView); });
}

} // namespace

QVListContentView::QVListContentView(ui::Rect frame) : View(frame), m_mouseUp(platform::reactive::Subject<Unit>::create()) {}

// Only the fact of the mouse-up is passed on; viewDidLoad() uses it to take the hover look off a
// card.
void QVListContentView::mouseUp(const ui::Event&) { m_mouseUp->sendNext({}); }

const std::vector<std::string>& QVListViewController::hookNames()
{
    // The hookPoint() calls in this file use these very strings, colons included, so a hook that
    // is renamed has to change in both places.
    static const std::vector<std::string> names { "didFocusSearchField", "didDisplaySearchResultsForQuery:", "didClearSearchFieldWithReason:",
        "didNavigateBackFromSearchResults", "willShowContextMenuForKevra:", "didDismissContextMenuForKevra:", "didSelectDeleteForKevra:",
        "didSelectRenameForKevra:", "didClickRenameForKevra:", "didConfirmRenameForKevra:withReason:", "didCancelRenameForKevra:withReason:",
        "didSelectMakeACopyForKevra:", "didSelectExportToPortableForKevra:", "didSelectSaveToKvbForKevra:", "didSelectShareForKevra:",
        "didSelectAddToFolderForKevra:", "didSelectMoveToSyncedForKevra:", "didSelectMoveToLocalForKevra:",
        "didMakeListAlertController:" };
    return names;
}

QVListViewController::QVListViewController(std::shared_ptr<QVListViewModel> listViewModel, std::shared_ptr<QVSearchViewModel> searchViewModel,
    std::shared_ptr<QVEditKevraMetaViewModel> editViewModel, std::shared_ptr<QVLocalizer> localizer,
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatter, std::shared_ptr<QVDocumentController> documentController,
    std::shared_ptr<QVPortableExportStarting> portableExportController, std::shared_ptr<QVFeaturesProtocol> features,
    std::shared_ptr<QVURLOpenerProtocol> urlOpener)
    : ViewController(std::string(kInterfaceName))
    , QVHookable("QVListViewController", hookNames())
{
    // The checks stand before the moves, which leave the parameters empty. None of the
    // collaborators is optional.
    KEVRA_ASSERT(listViewModel, "aListVM");
    KEVRA_ASSERT(searchViewModel, "aSearchVM");
    KEVRA_ASSERT(editViewModel, "aEditVM");
    KEVRA_ASSERT(localizer, "aLocalizer");
    KEVRA_ASSERT(timeFormatter, "aTimeFormatter");
    KEVRA_ASSERT(documentController, "aDocumentController");
    KEVRA_ASSERT(portableExportController, "aPortableExportController");
    KEVRA_ASSERT(features, "aFeatures");
    KEVRA_ASSERT(urlOpener, "urlOpener");
    m_listViewModel = std::move(listViewModel);
    m_searchViewModel = std::move(searchViewModel);
    m_editViewModel = std::move(editViewModel);
    m_localizer = std::move(localizer);
    m_timeFormatter = std::move(timeFormatter);
    m_documentController = std::move(documentController);
    m_portableExportController = std::move(portableExportController);
    m_features = std::move(features);
    m_urlOpener = std::move(urlOpener);
    // The base class got kInterfaceName above, so a builder has to be registered under that name
    // before the view is first loaded.
    registerListView();
}

QVListViewController::~QVListViewController()
{
    // Ends a keyboard delete that still waits for its status, so its answer no longer arrives.
    m_keyboardDelete.dispose();
    // The monitor is registered with the shared application, which outlives this controller, so it
    // has to be removed by hand.
    if (m_pressMonitor)
        ui::Application::shared()->removeMonitor(m_pressMonitor);
    m_bindings.dispose();
}

void QVListViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    auto content = m_outlets.listContentView.lock();
    KEVRA_ASSERT(content, "self.listContentView");
    // The callbacks below are stored in m_bindings, which belongs to this controller. A shared
    // pointer in them would keep the controller alive for good, and the destructor that ends the
    // bindings would not run.
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    auto main = platform::reactive::Scheduler::mainThread();

    auto searchField = m_outlets.searchField.lock();
    KEVRA_ASSERT(searchField, "self.searchField");
    prepareToolbar();
    setUpSearchBindings();

    auto grid = collectionView();
    auto scrollView = grid->enclosingScrollView();
    scrollView->setAccessibilityIdentifier("kevraList");
    grid->setDataSource(sharedAs<QVListViewController>());
    grid->setDelegate(sharedAs<QVListViewController>());
    m_listViewModel->setDelegate(sharedAs<QVListViewController>());

    auto pie = QVProgressPie::progressPieForView(*view());
    m_activityIndicator = pie;
    view()->addSubview(pie);

    // Made here and not in the constructor, because it needs the loaded grid and asserts that it
    // has one.
    m_listAnimator = std::make_shared<QVListAnimator>(grid, view());
    auto commands = m_listViewModel->listCommands();
    m_listAlertController = std::make_shared<QVListAlertController>(view(), commands->removeKevraCommand(), commands->resolveConflictCommand(),
        m_timeFormatter, m_urlOpener);
    {
        // Analytics hooks the alert controller as soon as it exists.
        HookScope scope(hookPoint("didMakeListAlertController:"), { std::static_pointer_cast<QVHookable>(m_listAlertController) });
    }
    setUpDeleteFlow();
    bindKeyboardDelete();

    setupRename();
    storeHoveredItem();
    refocusHack();

    // A mouse-up in the list or on empty grid space, and every card action, takes the hover
    // look off the hovered card.
    std::vector<Signal<Unit>> hoverClearing { content->mouseUpSignal() };
    if (auto clip = std::dynamic_pointer_cast<QVClipView>(scrollView->contentView()))
        hoverClearing.push_back(clip->mouseUpSignal());
    for (auto& signal : cardActionSignals())
        hoverClearing.push_back(signal);
    m_bindings.add(Signal<Unit>::merge(hoverClearing).deliverOnMainThread().subscribe([weak](const Unit&) {
        if (auto self = weak.lock())
            if (auto cell = self->hoveredItemCell())
                cell->setIsHovered(false);
    }));

    // Three modes are told apart below: 0 lets the no-items label show, 1 means that a search
    // found nothing, which brings up the empty-search view and hides the grid, and 2 is passed to
    // the model as having search hits.
    auto mode = m_searchViewModel->listInfoMode().signal();
    // Throttled, so that a burst of mode changes does not start a fade for each of them.
    m_bindings.add(mode.throttle(platform::dispatch::seconds(0.4), main).subscribe([weak](unsigned) {
        if (auto self = weak.lock())
            self->m_listAnimator->animateCollectionViewToVisible(true);
    }));

    // An empty list is skipped only while the grid shows nothing: a filter that keeps no kevra
    // must take the previous filter's cards away, not leave them drawn under the no-items label.
    m_bindings.add(m_listViewModel->listItems()
                       .signal()
                       .distinctUntilChanged()
                       .deliverOnMainThread()
                       .subscribe([weak](const Items& items) {
                           auto self = weak.lock();
                           if (!self)
                               return;
                           if (auto grid = self->collectionView(); items.empty() && (!grid || grid->numberOfItems() == 0))
                               return;
                           self->reloadIfNeeded(items);
                       }));

    bindRefreshButton();
    bindRefusedChanges();

    if (auto noItems = m_outlets.noItemsLabel.lock()) {
        noItems->setStringValue(qv_listLocalized("listView.noItemsLabel.text[noKevras]"));
        std::weak_ptr<QVTextField> weakLabel = noItems;
        // The label needs both: the model must want it shown and the mode must be 0. In mode 1 the
        // empty-search view takes its place.
        m_bindings.add(platform::reactive::combineLatest(m_listViewModel->noItemsLabelHidden().signal(), mode)
                           .deliverOnMainThread()
                           .subscribe([weakLabel](const std::tuple<bool, unsigned>& values) {
                               if (auto l = weakLabel.lock())
                                   l->setHidden(std::get<0>(values) || std::get<1>(values) != 0);
                           }));
    }

    std::weak_ptr<QVListViewModel> weakModel = m_listViewModel;
    m_bindings.add(mode.subscribe([weakModel](unsigned m) {
        if (auto model = weakModel.lock())
            model->setHasSearchHits(m == 2);
    }));

    // What the command delivers is ignored; that it ran is enough to move the keyboard to the
    // search field. Nothing happens while the view is in no window.
    m_bindings.add(m_listViewModel->listCommands()->startSearchCommand()->executionSignals().deliverOnMainThread().subscribe(
        [weak](const Signal<Unit>&) {
            auto self = weak.lock();
            auto field = self ? self->m_outlets.searchField.lock() : nullptr;
            if (field && self->view()->window())
                self->view()->window()->makeFirstResponder(field);
        }));

    std::weak_ptr<ui::ScrollView> weakScroll = scrollView;
    // Only the no-matches half lags by 0.6 seconds, both when it begins and when it ends;
    // collectionViewHidden takes effect without that delay. As combineLatest() waits for a value
    // from each side, the scroll view's state is not touched until the first delayed value has
    // come.
    auto delayedNoMatches = mode.map([](unsigned m) { return m == 1; }).delay(platform::dispatch::seconds(0.6), main);
    m_bindings.add(platform::reactive::combineLatest(m_listViewModel->collectionViewHidden().signal(), delayedNoMatches)
                       .deliverOnMainThread()
                       .subscribe([weakScroll](const std::tuple<bool, bool>& values) {
                           if (auto s = weakScroll.lock())
                               s->setHidden(std::get<0>(values) || std::get<1>(values));
                       }));

    setUpEmptySearchResultsView(mode);

    std::weak_ptr<QVProgressPie> weakPie = pie;
    m_bindings.add(m_listViewModel->collectionViewActivityIndicatorHidden().signal().deliverOnMainThread().subscribe([weakPie](bool hidden) {
        if (auto p = weakPie.lock())
            p->setHidden(hidden);
    }));

    bindOpenKevra();

    std::weak_ptr<QVGridView> weakGrid = grid;
    // Hovering is off while an item is being edited. An expired pointer stands for no edited item,
    // and so also covers one that has gone away in the meantime.
    m_bindings.add(m_editViewModel->editedItemSignal().deliverOnMainThread().subscribe([weakGrid](const std::weak_ptr<QVListItem>& item) {
        if (auto g = weakGrid.lock())
            g->setIsHoveringEnabled(item.expired());
    }));
}

std::shared_ptr<QVDeleteKevraUIFlowEventDelegate> QVListViewController::deleteFlowEventDelegate() const
{
    // An event delegate need not take part in the delete flow. If it does not, the result is null
    // and the callers skip the notification.
    return std::dynamic_pointer_cast<QVDeleteKevraUIFlowEventDelegate>(m_eventDelegate.lock());
}

// Turns the grid's delete request into the deletion of one kevra, after the same status check that
// governs the card's menu. The check is asynchronous, so the conditions are tested both before it
// and after it.
void QVListViewController::bindKeyboardDelete()
{
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    m_bindings.add(collectionView()->didRequestDeleteItemSignal().subscribe([weak](std::int64_t index) {
        auto self = weak.lock();
        // A delete request is ignored while an item is being edited.
        if (!self || self->m_editViewModel->editedItem())
            return;
        const auto items = self->m_listViewModel->listItems().value();
        // The grid reports a bare index, which may not fit the list: in a list of five, -1 and 5
        // both give null. Items that are not kevras are dropped in the next step.
        auto item = index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[static_cast<std::size_t>(index)] : nullptr;
        auto kevra = item && item->kind() == QVListItemKindKevra ? item->kevra().value() : nullptr;
        if (!kevra || !self->features())
            return;
        // Delete asks only where the card's menu offers Delete.
        std::weak_ptr<QVListItem> weakItem = item;
        // With take(1) one answer decides. Without it, a status that turned available later would
        // start a deletion that nobody had just asked for.
        self->m_keyboardDelete.set(self->features()
                ->canDeleteSignalForKevra(std::const_pointer_cast<QVKevra>(kevra))
                .take(1)
                .deliverOnMainThread()
                .subscribe([weak, weakItem](const FeatureStatus& status) {
                    auto self = weak.lock();
                    auto item = weakItem.lock();
                    // Tested again because time has passed: the controller or the item may be
                    // gone, and editing may have begun since the key was pressed.
                    if (self && item && status == FeatureStatus::available && !self->m_editViewModel->editedItem())
                        self->deleteKevra(item);
                }));
    }));
}

// Selects the kevra's card and, if the keyboard was at that grid or at no control, gives it to the
// grid. It finds the card by searching the list, so it has to run while the kevra is still there.
void QVListViewController::keepTheKeyboardAtTheDeletedCard(const KevraPtr& kevra)
{
    auto grid = collectionView();
    auto window = grid ? grid->window() : nullptr;
    // Outside a window there is no keyboard focus to keep.
    if (!window)
        return;
    const auto& items = m_listViewModel->listItems().value();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto shown = items[i]->kevra().value();
        // Compares the pointers first and then the contents, because the list may by now hold
        // another object for the same kevra. Items without a kevra are passed over, and the first
        // match ends the search.
        if (shown && (shown == kevra || shown->isEqual(*kevra))) {
            grid->setSelectedIndex(static_cast<std::int64_t>(i));
            break;
        }
    }
    // The card's own buttons leave the window with the card: the keyboard would go to the
    // window's first control.
    auto responder = window->firstResponder();
    auto view = std::dynamic_pointer_cast<ui::View>(responder);
    // The window itself as responder means that no control has the keyboard. If another control
    // outside the grid has it, such as the search field, it stays there.
    if (responder == std::static_pointer_cast<ui::Responder>(window) || (view && view->isDescendantOf(*grid)))
        window->makeFirstResponder(grid);
}

// Connects the two outcomes of the delete confirmation. Cancelling only informs the delegate;
// confirming informs it, settles the keyboard and then removes the kevra.
void QVListViewController::setUpDeleteFlow()
{
    m_deleteKevraUIFlow = std::make_shared<QVDeleteKevraUIFlow>();
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    m_deleteKevraUIFlow->setOnDeleteConfirmed([weak](const KevraPtr& kevra) {
        auto self = weak.lock();
        if (!self || !kevra)
            return;
        // The delegate and the keyboard step come before the remove command. Once that has run,
        // the kevra may be gone from the list and its card could not be found.
        if (auto delegate = self->deleteFlowEventDelegate())
            delegate->deleteKevraUIFlowDidConfirmDeletionForKevra(self->m_deleteKevraUIFlow.get(), *kevra);
        self->keepTheKeyboardAtTheDeletedCard(kevra);
        self->m_listViewModel->listCommands()->removeKevraCommand()->execute(kevra);
    });
    m_deleteKevraUIFlow->setOnDeleteCancelled([weak](const KevraPtr& kevra) {
        auto self = weak.lock();
        if (!self || !kevra)
            return;
        if (auto delegate = self->deleteFlowEventDelegate())
            delegate->deleteKevraUIFlowDidCancelDeletionForKevra(self->m_deleteKevraUIFlow.get(), *kevra);
    });
}

void QVListViewController::bindRefusedChanges()
{
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    m_bindings.add(m_listViewModel->refusedRemoteOperations().deliverOnMainThread().subscribe([weak](const QVRefusedRemoteOperation& refusal) {
        if (auto self = weak.lock()) {
            // Queued and not shown directly, since several refusals may arrive while one alert is
            // open. They are told one at a time, in the order they came.
            self->m_refusalsToTell.push_back(refusal);
            self->tellRefusedChanges();
        }
    }));
}

// Picks the localization keys for the alert's title and message. The five folder kinds have titles
// of their own but share one message. The kevra kind leaves the switch and is decided by the
// deleting flag: set, it gives the delete texts, otherwise the rename texts.
std::pair<std::string, std::string> qv_refusedChangeAlertKeys(const QVRefusedRemoteOperation& refusal)
{
    switch (refusal.kind) {
    case QVRefusedChangeKind::kevra:
        break;
    case QVRefusedChangeKind::privacy:
        return { "listView.refusedPrivacyAlert.title", "listView.refusedPrivacyAlert.message" };
    case QVRefusedChangeKind::collaborators:
        return { "listView.refusedCollaboratorsAlert.title", "listView.refusedCollaboratorsAlert.message" };
    case QVRefusedChangeKind::folderCreate:
        return { "listView.refusedFolderCreateAlert.title", "listView.refusedFolderChangeAlert.message" };
    case QVRefusedChangeKind::folderRename:
        return { "listView.refusedFolderRenameAlert.title", "listView.refusedFolderChangeAlert.message" };
    case QVRefusedChangeKind::folderDelete:
        return { "listView.refusedFolderDeleteAlert.title", "listView.refusedFolderChangeAlert.message" };
    case QVRefusedChangeKind::folderAddition:
        return { "listView.refusedFolderAdditionAlert.title", "listView.refusedFolderChangeAlert.message" };
    case QVRefusedChangeKind::folderRemoval:
        return { "listView.refusedFolderRemovalAlert.title", "listView.refusedFolderChangeAlert.message" };
    }
    return refusal.deleting ? std::pair<std::string, std::string> { "listView.refusedDeleteAlert.title", "listView.refusedDeleteAlert.message" }
                            : std::pair<std::string, std::string> { "listView.refusedRenameAlert.title", "listView.refusedRenameAlert.message" };
}

// Tells the oldest waiting refusal in a sheet. When the sheet ends, its handler calls this
// function again, so the queue empties one alert after another.
void QVListViewController::tellRefusedChanges()
{
    // While an alert is open, a further call returns here; its refusal is already in the queue and
    // is told later.
    if (m_refusalsToTell.empty() || m_tellingRefusal)
        return;
    auto window = view()->window();
    std::weak_ptr<QVListViewController> weak = sharedAs<QVListViewController>();
    // A sheet the user is answering (a delete's confirmation) is not taken away: tried again
    // once it may have ended, and only while something waits to be told.
    if (!window || window->attachedSheet()) {
        // The flag allows one timer at a time: ten refusals that arrive during a sheet still lead
        // to one retry. It is cleared before the retry, which may then arm the next timer.
        if (!m_refusalRetryArmed) {
            m_refusalRetryArmed = true;
            platform::dispatch::mainQueue()->after(platform::dispatch::seconds(1), [weak] {
                if (auto self = weak.lock()) {
                    self->m_refusalRetryArmed = false;
                    self->tellRefusedChanges();
                }
            });
        }
        return;
    }
    auto refusal = m_refusalsToTell.front();
    // Taken out of the queue before the alert is shown, so that the call made when the sheet ends
    // goes on to the next one.
    m_refusalsToTell.erase(m_refusalsToTell.begin());
    auto alert = ui::Alert::create();
    alert->setAlertStyle(ui::AlertStyle::Warning);
    auto [title, message] = qv_refusedChangeAlertKeys(refusal);
    // Creating, renaming or deleting a folder is told with the folder's name. Adding to a folder
    // or removing from it counts as a change to the kevra and is told with the kevra's title, as
    // are the remaining kinds.
    const bool namesFolder = refusal.kind == QVRefusedChangeKind::folderCreate || refusal.kind == QVRefusedChangeKind::folderRename
        || refusal.kind == QVRefusedChangeKind::folderDelete;
    // A kevra the library does not hold (gone from it since) is named as an untitled card is.
    auto kevraTitle = refusal.descriptor ? refusal.descriptor->title().value_or("") : std::string();
    // A missing descriptor, a missing title and an empty title all end up here.
    if (kevraTitle.empty())
        kevraTitle = qv_listLocalized("listView.listItem.titleLabel.placeholder");
    alert->setMessageText(qv_formatString(qv_listLocalized(title), namesFolder ? refusal.folderName : kevraTitle));
    alert->setInformativeText(qv_listLocalized(message));
    alert->addButtonWithTitle(qv_listLocalized("listView.refusedChangeAlert.okButton.title"))->setKeyEquivalent(ui::KeyCharacters::Escape);
    // Set before the sheet opens and cleared in its handler, so the guard at the top covers the
    // whole time between.
    m_tellingRefusal = true;
    qv_showForWindow(alert, window, [weak](long) {
        if (auto self = weak.lock()) {
            self->m_tellingRefusal = false;
            self->tellRefusedChanges();
        }
    });
}

void QVListViewController::bindRefreshButton()
{
    auto refresh = m_outlets.refreshButton.lock();
    if (!refresh)
        return;
    refresh->setDelegate(sharedAs<QVListViewController>());
    auto refreshCommand = m_listViewModel->listCommands()->refreshCommand();
    // The button works only when the command is enabled and no template update is running; a
    // running update disables it even if the command would allow a refresh.
    auto enabled = platform::reactive::combineLatest(m_listViewModel->isTemplateUpdateInProgress(), refreshCommand->enabled())
                       .map([](const std::tuple<bool, bool>& v) { return !std::get<0>(v) && std::get<1>(v); });
    // The button's command refers to the model's command weakly. If that one is gone, the press
    // gives an empty signal, which completes at once and does not leave the button waiting.
    std::weak_ptr<QVListCommandFactoryProtocol::RefreshCommand> weakCommand = refreshCommand;
    m_refreshButtonCommand = QVControlCommand::create(enabled, [weakCommand](const Unit& input) {
        auto command = weakCommand.lock();
        return command ? command->execute(std::any(input)) : Signal<Unit>::empty();
    });
    refresh->setCommand(m_refreshButtonCommand);
    std::weak_ptr<QVRefreshButton> weakRefresh = refresh;
    m_bindings.add(m_listViewModel->networkActivity().signal().deliverOnMainThread().subscribe([weakRefresh](unsigned activity) {
        // The button knows the activities 1 and 2; any other value, 3 for instance, is shown as 0.
        if (auto r = weakRefresh.lock())
            r->setButtonStatus(activity == 1 || activity == 2 ? activity : 0);
    }));
    // This sets only what the button shows about being reachable. Whether it can be pressed comes
    // from the command bound above.
    m_bindings.add(m_listViewModel->isRefreshEnabled().signal().deliverOnMainThread().subscribe([weakRefresh](bool reachable) {
        if (auto r = weakRefresh.lock())
            r->setIsReachable(reachable);
    }));
    m_bindings.add(m_listViewModel->refreshCommandToolTip().signal().deliverOnMainThread().subscribe([weakRefresh](const std::string& tip) {
        if (auto r = weakRefresh.lock())
            r->setToolTip(tip);
    }));
    m_bindings.add(m_listViewModel->numberOfUnsyncedKevras().signal().deliverOnMainThread().subscribe([weakRefresh](std::size_t count) {
        if (auto r = weakRefresh.lock())
            r->setNumberOfUnsyncedKevras(count);
    }));
}

// Cuts the sentence at the first place where the name occurs: "Look in Notes instead" with the
// name "Notes" gives "Look in", "Notes" and "instead". The pieces are trimmed because the row's
// layout puts the spaces back itself.
QVListViewController::SplitMessage QVListViewController::splitEmptySearchMessage(const std::string& message, const std::string& name)
{
    // Searching for an empty string would succeed at position 0, so an empty name is treated as
    // not found. The whole sentence then becomes the prefix, without a link.
    auto at = name.empty() ? std::string::npos : message.find(name);
    if (at == std::string::npos)
        return { message, std::nullopt, {} };
    return { qv_trim(message.substr(0, at)), name, qv_trim(message.substr(at + name.size())) };
}

void QVListViewController::setUpEmptySearchResultsView(const Signal<unsigned>& mode)
{
    auto view = m_outlets.emptySearchResultsView.lock();
    if (!view)
        return;
    std::weak_ptr<ui::View> weakView = view;
    // Shown only in mode 1, a search without matches, and hidden in any other mode.
    m_bindings.add(mode.deliverOnMainThread().subscribe([weakView](unsigned m) {
        if (auto v = weakView.lock())
            v->setHidden(m != 1);
    }));
    if (auto title = m_outlets.emptySearchResultsTitle.lock()) {
        title->setFont(qv_noSearchResultsTitleLabelFontOfSize(25.0));
        title->setStringValue(qv_listLocalized("listView.emptySearchResults.title"));
    }
    auto prefix = m_outlets.emptySearchResultsMessagePrefix.lock();
    auto suffix = m_outlets.emptySearchResultsMessageSuffix.lock();
    auto messageFont = qv_noSearchResultsMessageLabelFontOfSize(13.0);
    if (prefix)
        prefix->setFont(messageFont);
    if (suffix)
        suffix->setFont(messageFont);
    if (auto message = m_outlets.emptySearchResultsMessageView.lock())
        message->setHidden(false);

    auto split = splitEmptySearchMessage(qv_listLocalized("listView.emptySearchResults.message"), qv_otherApplicationName());
    // The link gets its command only if the sentence names the other application. Otherwise
    // showEmptySearchMessage() takes the button out of the row.
    if (split.link)
        if (auto link = m_outlets.emptySearchResultsMessageLinkButton.lock())
            m_bindings.add(qv_bindCommand(*link, m_listViewModel->openOtherAppCommand()));
    showEmptySearchMessage(split);
}

// Fills the row from the split sentence. Without a link, the prefix holds the whole text, and the
// other two parts keep their old texts but get a width bound of 0, so that layout() centres the
// prefix alone.
void QVListViewController::showEmptySearchMessage(const SplitMessage& split)
{
    auto prefix = m_outlets.emptySearchResultsMessagePrefix.lock();
    auto suffix = m_outlets.emptySearchResultsMessageSuffix.lock();
    auto linkWidth = m_outlets.emptySearchResultsMessageLinkButtonMaxWidth.lock();
    auto suffixWidth = m_outlets.emptySearchResultsMessageSuffixMaxWidth.lock();
    if (prefix)
        prefix->setStringValue(split.prefix);
    if (split.link) {
        if (suffix)
            suffix->setStringValue(split.suffix);
        if (auto link = m_outlets.emptySearchResultsMessageLinkButton.lock()) {
            ui::TextAttributes attributes;
            attributes.font = qv_noSearchResultsMessageLabelFontOfSize(13.0);
            attributes.foregroundColor = qv_controlTextColor();
            attributes.underlineStyle = ui::UnderlineStyle::Single;
            attributes.paragraphStyle = ui::ParagraphStyle { .alignment = ui::TextAlignment::Center };
            link->setAttributedTitle(ui::AttributedString(*split.link, attributes));
        }
    }
    // 1000 leaves the widths to the texts; 0 squeezes the link and the suffix to nothing, which
    // layout() reads as a sentence without a link.
    const double bound = split.link ? 1000 : 0;
    if (linkWidth)
        linkWidth->setConstant(bound);
    if (suffixWidth)
        suffixWidth->setConstant(bound);
    // The texts changed the widths the row is laid out from.
    if (auto message = m_outlets.emptySearchResultsMessageView.lock()) {
        message->setNeedsLayout(true);
        message->layoutSubtreeIfNeeded();
    }
}

Signal<QVGridMouseEventPtr> QVListViewController::rightClickSignal() { return collectionView()->didRightClickItemSignal(); }

// Finds the item for an index the grid reports. Hovering nothing is a normal case and gives null
// without a word; an index outside the list also gives null but is logged as a warning.
QVListViewController::ItemPtr QVListViewController::itemForHoveredIndex(std::int64_t index, const Items& items)
{
    if (index == QVNotFound)
        return nullptr;
    // The cast turns a negative index into a huge number, so one comparison covers both ends: in a
    // list of five, 5 and -3 both fall through to the warning.
    if (static_cast<std::uint64_t>(index) < items.size())
        return items[static_cast<std::size_t>(index)];
    char message[128];
    std::snprintf(message, sizeof message, "items array index out of bounds: %ld > %ld", static_cast<long>(index), static_cast<long>(items.size()));
    KevraLog::shared().log(message, Log::Level::warning, {}, {}, __FILE__, __func__, __LINE__);
    return nullptr;
}

void QVListViewController::storeHoveredItem()
{
    auto grid = collectionView();
    std::weak_ptr<QVListViewModel> weakModel = m_listViewModel;
    // The hovered item is the grid's hovered card, or none once the grid hovers none (the pointer
    // went off the cards, or out of the window), beside the card a right click is on.
    auto unhovered = grid->willUnhoverItemSignal().map([](std::int64_t) { return QVNotFound; });
    // Three sources feed one index: hovering a card, leaving the cards, which sends QVNotFound,
    // and a right click, which makes the clicked card the hovered one even if no hover was
    // reported.
    auto indexes = Signal<std::int64_t>::merge(std::vector<Signal<std::int64_t>> { grid->willHoverItemSignal(), unhovered,
        rightClickSignal().map([](const QVGridMouseEventPtr& e) { return e->indexOfItem(); }) });
    // The items are read when the event arrives, so the index is looked up in the list as it is
    // then and not as it was at the time of subscribing.
    m_bindings.add(indexes.subscribe([weakModel](std::int64_t index) {
        if (auto model = weakModel.lock())
            model->setHoveredItem(itemForHoveredIndex(index, model->listItems().value()));
    }));
}

// Keeps the cell, whose hover look viewDidLoad() takes off on a mouse-up or a card action, and
// gives the model the item that belongs to it. A null cell clears both.
void QVListViewController::setHoveredItemCell(const std::shared_ptr<QVListItemCell>& cell)
{
    m_hoveredItemCell = cell;
    m_listViewModel->setHoveredItem(cell ? cell->model() : nullptr);
}

// Refuses one mouse event after the kevra menu was marked visible and resets the mark, so that the
// click which ends the menu does not also act on a card. The event after that is handled as usual.
bool QVListViewController::gridViewShouldHandleMouseEvent(QVGridView&)
{
    bool handle = !m_isKevraMenuVisible;
    m_isKevraMenuVisible = false;
    return handle;
}

std::uint64_t QVListViewController::numberOfItemsInGridView(QVGridView&) { return m_listViewModel->listItems().value().size(); }

std::shared_ptr<QVGridViewItemBase> QVListViewController::gridViewItemAtIndex(QVGridView&, std::int64_t)
{
    // The base class has no cells to offer; a subclass has to override this. The return is there
    // for builds in which the assertion does not stop the program.
    KEVRA_ASSERT(false, "'gridView:itemAtIndex:' must be implemented.");
    return nullptr;
}

// viewDidLoad() calls this, so a subclass that does not override it meets the assertion as soon as
// its view loads.
void QVListViewController::bindOpenKevra() { KEVRA_ASSERT(false, "Implement me"); }

void QVListViewController::resolveListItem(const ItemPtr&) { KEVRA_ASSERT(false, "Implement me"); }

// Compares the number of kevras and their titles, place by place. The titles A, B against B, A
// differ, while a kevra that changed under the same title does not count. A missing descriptor is
// treated like a missing title.
bool QVListViewController::kevrasDifferFromOtherKevras(const std::vector<KevraPtr>& kevras, const std::vector<KevraPtr>& others)
{
    if (kevras.size() != others.size())
        return true;
    for (std::size_t i = 0; i < kevras.size(); ++i) {
        auto a = kevras[i]->descriptor(), b = others[i]->descriptor();
        auto titleA = a ? a->title() : std::nullopt, titleB = b ? b->title() : std::nullopt;
        if (titleA != titleB)
            return true;
    }
    return false;
}

// Decides whether the coming items need a reload and whether the grid should go back to the top.
// It compares them with the list as the model holds it now, so it has to run before the model
// takes the new items.
void QVListViewController::willUpdateWithNewListItems(const Items& items)
{
    auto range = collectionView() ? collectionView()->visibleItemRange() : QVGridView::Range {};
    const Items& current = m_listViewModel->listItems().value();
    // An empty range has no last index, so it always reloads.
    bool comparable = range.length > 0 && items.size() > range.end() - 1 && items.size() == current.size();
    // With items 10 to 19 visible, range.end() is 20 and the new list needs at least 20 items, as
    // many as the current one. 30 against 30 can be compared; 30 against 31 cannot, and so reloads
    // and scrolls to the top.
    if (!comparable) {
        m_needsReload = true;
        m_shouldScrollToTopOnReload = true;
        return;
    }
    std::vector<KevraPtr> before, after;
    // Both lists can be indexed here, as the check above made sure of their sizes. Items without a
    // kevra are left out, so the two results may still differ in length.
    for (auto i = range.location; i < range.end(); ++i) {
        if (auto kevra = current[i]->kevra().value())
            before.push_back(kevra);
        if (auto kevra = items[i]->kevra().value())
            after.push_back(kevra);
    }
    // The lengths are compared first, since the loop indexes both lists by the same i. The loop
    // stops at the first pair that differs.
    bool equal = before.size() == after.size();
    for (std::size_t i = 0; equal && i < before.size(); ++i)
        equal = before[i] == after[i] || before[i]->isEqual(*after[i]);
    m_needsReload = !equal;
    // A change that leaves the visible titles as they were reloads in place, and the user keeps
    // the scroll position. Other titles, or another order, scroll to the top.
    m_shouldScrollToTopOnReload = kevrasDifferFromOtherKevras(before, after);
}

// Acts on the flags that willUpdateWithNewListItems() set: either a full reload, or the cards stay
// and are only handed their new items.
void QVListViewController::reloadIfNeeded(const Items& items)
{
    auto grid = collectionView();
    if (!m_needsReload) {
        // The cards on screen stay, but the rebuild replaced their items and ended the old
        // items' bindings: each card follows the new item of its place from now on.
        for (auto index : grid->indexesForVisibleItems()) {
            auto cell = std::dynamic_pointer_cast<QVListItemCell>(grid->itemAtIndex(static_cast<std::uint64_t>(index)));
            auto position = static_cast<std::size_t>(index);
            // Passes over a cell without a model, a place beyond the end of the new list, a cell
            // that already has the right item, and an item of another kind than the one the cell
            // shows.
            if (cell && cell->model() && position < items.size() && cell->model() != items[position]
                && cell->model()->kind() == items[position]->kind()) {
                // setModel() moves the cell's bindings to the new item and tells the old one that
                // its card has left.
                cell->setModel(items[position]);
                m_listViewModel->listItemIsShown(items[position]);
            }
        }
        return;
    }
    grid->reloadData();
    m_needsReload = false;
    // Scrolls after the reload, when the grid has the new cards. The flag is used up here, so the
    // next reload stays where it is unless it is set again.
    if (m_shouldScrollToTopOnReload) {
        grid->scrollToTop();
        m_shouldScrollToTopOnReload = false;
    }
}

void QVListViewController::viewDidAppear()
{
    ViewController::viewDidAppear();
    auto window = view()->window();
    if (!window)
        return;
    // The window is taken out of full screen whenever the list appears in it.
    if (qv_isFullScreen(*window))
        window->toggleFullScreen();
    // A terms notice that has been set replaces the standard licence dialog; only one of the two
    // is run.
    if (m_termsNotice)
        m_termsNotice(window);
    else
        EULADialogController::showIfNeededForWindow(window);
}

void QVListViewController::showSystemUpgradeNeededDialog(const std::shared_ptr<ui::Object>&)
{
    // The dialog is held weakly, so a request after it has gone does nothing.
    if (auto dialog = m_systemUpgradeDialog.lock())
        dialog->showAsSheetForWindow(view()->window());
}

// This function and those after it do no work of their own: each opens a scope on its hook point,
// with its arguments in the order of the hook's name, and closes it on return. Whatever is hooked
// there is their whole effect, so they have to be called at the moment the action happens.
void QVListViewController::didFocusSearchField() { HookScope scope(hookPoint("didFocusSearchField")); }
void QVListViewController::didDisplaySearchResultsForQuery(const std::string& query)
{
    HookScope scope(hookPoint("didDisplaySearchResultsForQuery:"), { query });
}
void QVListViewController::didClearSearchFieldWithReason(long reason) { HookScope scope(hookPoint("didClearSearchFieldWithReason:"), { reason }); }
void QVListViewController::didNavigateBackFromSearchResults() { HookScope scope(hookPoint("didNavigateBackFromSearchResults")); }
void QVListViewController::willShowContextMenuForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("willShowContextMenuForKevra:"), { kevra }); }
void QVListViewController::didDismissContextMenuForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("didDismissContextMenuForKevra:"), { kevra });
}
void QVListViewController::didSelectDeleteForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("didSelectDeleteForKevra:"), { kevra }); }
void QVListViewController::didSelectRenameForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("didSelectRenameForKevra:"), { kevra }); }
void QVListViewController::didClickRenameForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("didClickRenameForKevra:"), { kevra }); }
void QVListViewController::didConfirmRenameForKevraWithReason(const KevraPtr& kevra, long reason)
{
    // The reason goes to the hook as a plain long, after the kevra; code hooked here has to read
    // the arguments in that order and with those types.
    HookScope scope(hookPoint("didConfirmRenameForKevra:withReason:"), { kevra, reason });
}
void QVListViewController::didCancelRenameForKevraWithReason(const KevraPtr& kevra, long reason)
{
    HookScope scope(hookPoint("didCancelRenameForKevra:withReason:"), { kevra, reason });
}
void QVListViewController::didSelectMakeACopyForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("didSelectMakeACopyForKevra:"), { kevra }); }
void QVListViewController::didSelectExportToPortableForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("didSelectExportToPortableForKevra:"), { kevra });
}
void QVListViewController::didSelectSaveToKvbForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("didSelectSaveToKvbForKevra:"), { kevra }); }
void QVListViewController::didSelectShareForKevra(const KevraPtr& kevra) { HookScope scope(hookPoint("didSelectShareForKevra:"), { kevra }); }
void QVListViewController::didSelectAddToFolderForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("didSelectAddToFolderForKevra:"), { kevra });
}
void QVListViewController::didSelectMoveToSyncedForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("didSelectMoveToSyncedForKevra:"), { kevra });
}
void QVListViewController::didSelectMoveToLocalForKevra(const KevraPtr& kevra)
{
    HookScope scope(hookPoint("didSelectMoveToLocalForKevra:"), { kevra });
}
