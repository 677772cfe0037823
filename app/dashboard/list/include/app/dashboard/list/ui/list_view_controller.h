#pragma once

#include <app/analytics/dashboard_event_delegates.h>
#include <app/dashboard/list/dialogs/conflict_sheet.h>
#include <app/dashboard/list/dialogs/delete_kevra_ui_flow.h>
#include <app/dashboard/list/edit_kevra_meta_view_model.h>
#include <app/dashboard/list/list_view_model.h>
#include <app/dashboard/list/search_view_model.h>
#include <app/dashboard/list/ui/grid_view.h>
#include <app/dashboard/list/ui/kevra_menu.h>
#include <app/dashboard/list/ui/list_animator.h>
#include <app/dashboard/list/ui/list_item_cell.h>

#include <app/controls/editable_text_field.h>
#include <app/controls/progress_views.h>
#include <app/controls/refresh_button.h>
#include <app/controls/search_field.h>
#include <app/controls/text_field.h>
#include <app/foundation/async/hookable.h>
#include <app/foundation/environment/localizer.h>
#include <app/shell/features.h>
#include <app/shell/url_opener.h>

#include <platform/reactive/reactive.h>
#include <platform/ui/button.h>
#include <platform/ui/menu.h>
#include <platform/ui/view_controller.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVDocumentController;
class QVListViewController;

// The localisation keys of the alert that tells a refusal for good: its title (formatted with
// the kevra's title, or the folder's name for a folder's own change) and its message.
std::pair<std::string, std::string> qv_refusedChangeAlertKeys(const QVRefusedRemoteOperation& refusal);

// The dashboard router: opens a kevra in a mode (0 open, 1 edit, 2 present, 4 follow live).
class QVListViewControllerEventHandler {
public:
    virtual ~QVListViewControllerEventHandler() = default;
    virtual void didSelectOpenForKevraInMode(const std::shared_ptr<const QVKevra>& kevra, unsigned mode) = 0;
    virtual void didSelectViewAnalyticsForKevra(const std::shared_ptr<const QVKevra>& kevra) = 0;
};

class QVListViewPresenter {
public:
    virtual ~QVListViewPresenter() = default;
    virtual void presentDetailViewForKevra(const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// Starts a portable export of a kevra on a window; the export flow controller implements it.
class QVPortableExportStarting {
public:
    virtual ~QVPortableExportStarting() = default;
    virtual void startForWindow(const std::shared_ptr<platform::ui::Window>& window, const std::shared_ptr<const QVKevra>& kevra) = 0;
};

// Shows the add-to-folder sheet of a kevra on a window; the folder dialog implements it.
class QVAddToFolderDialogShowing {
public:
    virtual ~QVAddToFolderDialogShowing() = default;
    virtual void beginSheetForKevraOnWindow(const std::shared_ptr<const QVKevra>& kevra, const std::shared_ptr<platform::ui::Window>& window) = 0;
};

// Shows the notice that the operating system is too old, as a sheet.
class QVSystemUpgradeNeededDialogShowing {
public:
    virtual ~QVSystemUpgradeNeededDialogShowing() = default;
    virtual void showAsSheetForWindow(const std::shared_ptr<platform::ui::Window>& window) = 0;
};

// The list's root view; mouse-ups that reach it take the hover look off the hovered card.
class QVListContentView : public platform::ui::View {
public:
    explicit QVListContentView(platform::ui::Rect frame = {});
    void mouseUp(const platform::ui::Event& event) override;
    platform::reactive::Signal<platform::reactive::Unit> mouseUpSignal() const { return m_mouseUp->signal(); }

private:
    std::shared_ptr<platform::reactive::Subject<platform::reactive::Unit>> m_mouseUp;
};

// The controller of the dashboard's card grid. Abstract: the edition's controller supplies
// the cells, the open actions and the context menu. It decides before each new item array
// whether the grid reloads (only visible cards are compared), tracks the hovered card, turns
// the list view model's state into the views and fires a named hook point at each event the
// analytics descriptors observe. Main thread only.
class QVListViewController : public platform::ui::ViewController,
                             public QVHookable,
                             public QVGridViewDataSource,
                             public QVGridViewDelegate,
                             public QVListViewModelDelegate,
                             public QVRefreshButtonDelegate,
                             public platform::ui::MenuDelegate,
                             public platform::ui::TextFieldDelegate {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using ItemPtr = std::shared_ptr<QVListItem>;
    using Items = std::vector<ItemPtr>;

    static constexpr const char* kInterfaceName = "QVListView";
    // The hook points, by method name.
    static const std::vector<std::string>& hookNames();

    // Every collaborator is required, checked in argument order.
    QVListViewController(std::shared_ptr<QVListViewModel> listViewModel, std::shared_ptr<QVSearchViewModel> searchViewModel,
        std::shared_ptr<QVEditKevraMetaViewModel> editViewModel, std::shared_ptr<QVLocalizer> localizer,
        std::shared_ptr<QVRelativeTimeFormatter> timeFormatter, std::shared_ptr<QVDocumentController> documentController,
        std::shared_ptr<QVPortableExportStarting> portableExportController, std::shared_ptr<QVFeaturesProtocol> features,
        std::shared_ptr<QVURLOpenerProtocol> urlOpener);
    ~QVListViewController() override;

    const std::shared_ptr<QVListViewModel>& listViewModel() const { return m_listViewModel; }
    const std::shared_ptr<QVSearchViewModel>& searchViewModel() const { return m_searchViewModel; }
    const std::shared_ptr<QVEditKevraMetaViewModel>& editKevraMetaViewModel() const { return m_editViewModel; }
    void setEditKevraMetaViewModel(const std::shared_ptr<QVEditKevraMetaViewModel>& model) { m_editViewModel = model; }
    const std::shared_ptr<QVLocalizer>& localizer() const { return m_localizer; }
    const std::shared_ptr<QVRelativeTimeFormatter>& timeFormatter() const { return m_timeFormatter; }
    const std::shared_ptr<QVDocumentController>& documentController() const { return m_documentController; }
    const std::shared_ptr<QVPortableExportStarting>& portableExportController() const { return m_portableExportController; }
    const std::shared_ptr<QVFeaturesProtocol>& features() const { return m_features; }
    const std::shared_ptr<QVURLOpenerProtocol>& urlOpener() const { return m_urlOpener; }

    std::shared_ptr<QVListViewControllerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<QVListViewControllerEventDelegate>& d) { m_eventDelegate = d; }
    std::shared_ptr<QVListViewControllerEventHandler> eventHandler() const { return m_eventHandler.lock(); }
    void setEventHandler(const std::shared_ptr<QVListViewControllerEventHandler>& h) { m_eventHandler = h; }
    std::shared_ptr<QVListViewPresenter> presenter() const { return m_presenter.lock(); }
    void setPresenter(const std::shared_ptr<QVListViewPresenter>& p) { m_presenter = p; }
    std::shared_ptr<QVSystemUpgradeNeededDialogShowing> systemUpgradeDialog() const { return m_systemUpgradeDialog.lock(); }
    void setSystemUpgradeDialog(const std::shared_ptr<QVSystemUpgradeNeededDialogShowing>& d) { m_systemUpgradeDialog = d; }
    // Shows the terms-of-use notice once per user; the terms dialog's own by default.
    using TermsNotice = std::function<void(const std::shared_ptr<platform::ui::Window>&)>;
    void setTermsNotice(TermsNotice notice) { m_termsNotice = std::move(notice); }
    std::shared_ptr<QVAddToFolderDialogShowing> addToFolderDialog() const { return m_addToFolderDialog.lock(); }
    void setAddToFolderDialog(const std::shared_ptr<QVAddToFolderDialogShowing>& d) { m_addToFolderDialog = d; }
    std::shared_ptr<QVListItemCell> hoveredItemCell() const { return m_hoveredItemCell.lock(); }
    void setHoveredItemCell(const std::shared_ptr<QVListItemCell>& cell);

    // Outlets, connected by the interface.
    struct Outlets {
        std::weak_ptr<QVListContentView> listContentView;
        std::weak_ptr<QVSearchField> searchField;
        std::weak_ptr<platform::ui::TextField> currentFolderField;
        std::weak_ptr<QVRefreshButton> refreshButton;
        std::weak_ptr<QVGridView> collectionView;
        std::weak_ptr<QVTextField> noItemsLabel;
        std::weak_ptr<platform::ui::View> emptySearchResultsView;
        std::weak_ptr<platform::ui::TextField> emptySearchResultsTitle;
        std::weak_ptr<platform::ui::View> emptySearchResultsMessageView;
        std::weak_ptr<platform::ui::TextField> emptySearchResultsMessagePrefix;
        std::weak_ptr<platform::ui::TextField> emptySearchResultsMessageSuffix;
        std::weak_ptr<platform::ui::Button> emptySearchResultsMessageLinkButton;
        std::weak_ptr<platform::ui::LayoutConstraint> emptySearchResultsMessageLinkButtonMaxWidth;
        std::weak_ptr<platform::ui::LayoutConstraint> emptySearchResultsMessageSuffixMaxWidth;
    };
    Outlets& outlets() { return m_outlets; }
    // The home screen hands over the toolbar's field; the list's search then follows that
    // field as it followed the one it was built with.
    void setSearchField(const std::shared_ptr<QVSearchField>& field);
    std::shared_ptr<QVGridView> collectionView() const { return m_outlets.collectionView.lock(); }
    const std::shared_ptr<QVListAnimator>& listAnimator() const { return m_listAnimator; }
    const std::shared_ptr<QVDeleteKevraUIFlow>& deleteKevraUIFlow() const { return m_deleteKevraUIFlow; }
    const std::shared_ptr<QVListAlertController>& listAlertController() const { return m_listAlertController; }
    std::shared_ptr<QVProgressPie> collectionViewActivityIndicator() const { return m_activityIndicator.lock(); }

    bool needsReload() const { return m_needsReload; }
    bool shouldScrollToTopOnReload() const { return m_shouldScrollToTopOnReload; }
    bool isKevraMenuVisible() const { return m_isKevraMenuVisible; }
    void setIsKevraMenuVisible(bool visible) { m_isKevraMenuVisible = visible; }

    void viewDidLoad() override;
    void viewDidAppear() override;
    void showSystemUpgradeNeededDialog(const std::shared_ptr<platform::ui::Object>& sender);

    // Supplied by the edition's controller; the base fails the precondition.
    virtual void bindOpenKevra();
    virtual void resolveListItem(const ItemPtr& item);
    // The card menu and the shared title field; the edition's controller makes them.
    virtual std::shared_ptr<QVKevraMenu> kevraMenu() { return nullptr; }
    virtual std::shared_ptr<QVEditableTextField> titleField() const { return nullptr; }

    // The context menu's chosen option: the current value, then every setting.
    platform::reactive::Signal<long> kevraMenuSelectedSignal();
    platform::reactive::Signal<long> menuSignalForOption(long option);
    // The hovered item at each choice of the option; `handler` runs with it only when no
    // title is edited and the item has a kevra.
    virtual platform::reactive::Signal<ItemPtr> bindMenuOptionToHandler(long option, std::function<void(const ItemPtr&)> handler);
    // Single clicks on cards with a kevra, and those that arrive while no title is edited.
    platform::reactive::Signal<ItemPtr> clickToKevraSignal();
    platform::reactive::Signal<ItemPtr> openKevraSignal();
    // The edition's menu actions; none here.
    virtual platform::reactive::Signal<ItemPtr> saveToFileSignal() { return platform::reactive::Signal<ItemPtr>::empty(); }
    virtual platform::reactive::Signal<ItemPtr> shareKevraSignal() { return platform::reactive::Signal<ItemPtr>::empty(); }
    virtual platform::reactive::Signal<ItemPtr> moveToSyncedSignal() { return platform::reactive::Signal<ItemPtr>::empty(); }
    virtual platform::reactive::Signal<ItemPtr> moveToLocalSignal() { return platform::reactive::Signal<ItemPtr>::empty(); }
    // True sent when a title edit ended with Escape (esc) or otherwise (enter).
    platform::reactive::Signal<bool> escSignal() const { return m_esc->signal(); }
    platform::reactive::Signal<bool> enterSignal() const { return m_enter->signal(); }

    // MenuDelegate
    void menuWillOpen(platform::ui::Menu& menu) override;
    void menuDidClose(platform::ui::Menu& menu) override;
    // TextFieldDelegate: the search field's and the title field's edits.
    void controlTextDidBeginEditing(const platform::ui::Notification& notification) override;
    void controlTextDidChange(const platform::ui::Notification& notification) override;
    void controlTextDidEndEditing(const platform::ui::Notification& notification) override;
    bool controlTextViewDoCommandBySelector(platform::ui::Control& control, platform::ui::TextView& textView,
        const std::string& selector) override;

    // QVGridViewDataSource
    std::uint64_t numberOfItemsInGridView(QVGridView& gridView) override;
    std::shared_ptr<QVGridViewItemBase> gridViewItemAtIndex(QVGridView& gridView, std::int64_t index) override;
    // QVGridViewDelegate
    void gridViewIsAtTop(QVGridView&, bool) override {}
    void firstFrameDidChangeInGridView(const platform::ui::Rect&, QVGridView&) override {}
    bool gridViewShouldShowHoverEffectAtPoint(QVGridView&, platform::ui::Point) override { return true; }
    // False only for the first mouse event after the context menu closed without a choice.
    bool gridViewShouldHandleMouseEvent(QVGridView& gridView) override;
    // QVRefreshButtonDelegate
    std::shared_ptr<QVLocalizer> localizerForRefreshButton(QVRefreshButton&) override { return m_localizer; }
    std::shared_ptr<QVRelativeTimeFormatter> timeFormatterForRefreshButton(QVRefreshButton&) override { return m_timeFormatter; }
    // QVListViewModelDelegate: sets the reload flags the next delivery of items consumes.
    void willUpdateWithNewListItems(const Items& items) override;

    // Whether two lists of kevras differ in count or in a title at the same place.
    static bool kevrasDifferFromOtherKevras(const std::vector<KevraPtr>& kevras, const std::vector<KevraPtr>& others);
    // The item a hovered index stands for: none for QVNotFound, or (with a warning) past the end.
    static ItemPtr itemForHoveredIndex(std::int64_t index, const Items& items);
    // The empty-search message around the companion application's name: prefix, name, suffix;
    // no name when the message does not hold it.
    struct SplitMessage {
        std::string prefix;
        std::optional<std::string> link;
        std::string suffix;
        bool operator==(const SplitMessage&) const = default;
    };
    static SplitMessage splitEmptySearchMessage(const std::string& message, const std::string& applicationName);
    // Shows a split message under the empty-search title, its row laid out again: the link and
    // the suffix take room only with a name.
    void showEmptySearchMessage(const SplitMessage& message);

    // Hook methods: empty bodies the analytics descriptors watch.
    virtual void didFocusSearchField();
    virtual void didDisplaySearchResultsForQuery(const std::string& query);
    virtual void didClearSearchFieldWithReason(long reason);
    virtual void didNavigateBackFromSearchResults();
    virtual void willShowContextMenuForKevra(const KevraPtr& kevra);
    virtual void didDismissContextMenuForKevra(const KevraPtr& kevra);
    virtual void didSelectDeleteForKevra(const KevraPtr& kevra);
    virtual void didSelectRenameForKevra(const KevraPtr& kevra);
    virtual void didClickRenameForKevra(const KevraPtr& kevra);
    virtual void didConfirmRenameForKevraWithReason(const KevraPtr& kevra, long reason);
    virtual void didCancelRenameForKevraWithReason(const KevraPtr& kevra, long reason);
    virtual void didSelectMakeACopyForKevra(const KevraPtr& kevra);
    virtual void didSelectExportToPortableForKevra(const KevraPtr& kevra);
    virtual void didSelectSaveToKvbForKevra(const KevraPtr& kevra);
    virtual void didSelectShareForKevra(const KevraPtr& kevra);
    virtual void didSelectAddToFolderForKevra(const KevraPtr& kevra);
    virtual void didSelectMoveToSyncedForKevra(const KevraPtr& kevra);
    virtual void didSelectMoveToLocalForKevra(const KevraPtr& kevra);

protected:
    // The search field's and the rename's set-up, and the card actions whose every value
    // takes the hover look off the hovered card: supplied by the search, rename and menu code.
    virtual void prepareToolbar();
    virtual void setUpSearchBindings();
    virtual void setupRename();
    virtual void refocusHack();
    // The card actions that take the hover look off the card; a rename is not one of them: its
    // field is the hovered card's.
    virtual std::vector<platform::reactive::Signal<platform::reactive::Unit>> cardActionSignals();
    // Right clicks on the grid; the context-menu code may narrow them.
    virtual platform::reactive::Signal<QVGridMouseEventPtr> rightClickSignal();
    platform::reactive::CompositeDisposable& bindings() { return m_bindings; }
    // The card a menu choice acts on: the one whose menu opened, as the list holds it now.
    ItemPtr menuTarget() const;

private:
    void presentKevra(const ItemPtr& item);
    void deleteKevra(const ItemPtr& item);
    void makeACopyOfKevra(const ItemPtr& item);
    void exportKevra(const ItemPtr& item);
    void addKevraToFolder(const ItemPtr& item);
    void snapshotKevra(const ItemPtr& item);
    void refocus(const QVEditKevraMetaViewModel::Refocus& refocus);
    platform::reactive::Signal<ItemPtr> renameChoiceSignal();
    bool hoverCardOfItem(const ItemPtr& item);
    bool startRenameOfItem(const ItemPtr& item);
    void commitTitleEdit();
    platform::reactive::Signal<platform::reactive::Unit> outsideClickSignal();
    void storeHoveredItem();
    void setUpEmptySearchResultsView(const platform::reactive::Signal<unsigned>& mode);
    void bindRefreshButton();
    // Delete on the keyboard's card asks as the menu's Delete does.
    void bindKeyboardDelete();
    void setUpDeleteFlow();
    // A change the server refused for good is told in an alert over the window, once, one at a
    // time and never over another sheet.
    void bindRefusedChanges();
    void tellRefusedChanges();
    // A confirmed delete leaves the keyboard's card at the deleted card's place, which its
    // neighbour takes (the grid keeps the place within the shorter list), and the keyboard in
    // the grid when it was there or on the card itself (its menu button), or nowhere.
    void keepTheKeyboardAtTheDeletedCard(const KevraPtr& kevra);
    void bindSearchField(const std::shared_ptr<QVSearchField>& field);
    std::shared_ptr<QVDeleteKevraUIFlowEventDelegate> deleteFlowEventDelegate() const;
    void reloadIfNeeded(const Items& items);

    std::shared_ptr<QVListViewModel> m_listViewModel;
    std::shared_ptr<QVSearchViewModel> m_searchViewModel;
    std::shared_ptr<QVEditKevraMetaViewModel> m_editViewModel;
    std::shared_ptr<QVLocalizer> m_localizer;
    std::shared_ptr<QVRelativeTimeFormatter> m_timeFormatter;
    std::shared_ptr<QVDocumentController> m_documentController;
    std::shared_ptr<QVPortableExportStarting> m_portableExportController;
    std::shared_ptr<QVFeaturesProtocol> m_features;
    std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    std::weak_ptr<QVListViewControllerEventDelegate> m_eventDelegate;
    std::weak_ptr<QVListViewControllerEventHandler> m_eventHandler;
    std::weak_ptr<QVListViewPresenter> m_presenter;
    std::weak_ptr<QVSystemUpgradeNeededDialogShowing> m_systemUpgradeDialog;
    std::weak_ptr<QVListItemCell> m_hoveredItemCell;
    std::weak_ptr<QVAddToFolderDialogShowing> m_addToFolderDialog;
    std::shared_ptr<platform::reactive::Subject<bool>> m_esc = platform::reactive::Subject<bool>::create();
    std::shared_ptr<platform::reactive::Subject<bool>> m_enter = platform::reactive::Subject<bool>::create();
    std::shared_ptr<platform::reactive::Subject<std::string>> m_searchText = platform::reactive::Subject<std::string>::create();
    std::shared_ptr<platform::reactive::Subject<bool>> m_titleEditing = platform::reactive::Subject<bool>::create();
    // A press anywhere in the list's window off the title field, however the view under it
    // answers it (a sidebar keeps its clicks, a toolbar takes no focus).
    std::shared_ptr<platform::reactive::Subject<platform::reactive::Unit>> m_pressOffTitle =
        platform::reactive::Subject<platform::reactive::Unit>::create();
    std::shared_ptr<platform::ui::Object> m_pressMonitor;
    std::shared_ptr<platform::reactive::Subject<std::string>> m_titleText = platform::reactive::Subject<std::string>::create();
    std::shared_ptr<platform::reactive::Subject<platform::reactive::Unit>> m_searchFocus = platform::reactive::Subject<platform::reactive::Unit>::create();
    // Counts renames, so that an earlier rename's end never answers a later one.
    std::uint64_t m_renameGeneration = 0;
    TermsNotice m_termsNotice;
    Outlets m_outlets;
    std::shared_ptr<QVListAnimator> m_listAnimator;
    std::shared_ptr<QVDeleteKevraUIFlow> m_deleteKevraUIFlow;
    std::vector<QVRefusedRemoteOperation> m_refusalsToTell;
    bool m_tellingRefusal = false;
    bool m_refusalRetryArmed = false;
    std::shared_ptr<QVListAlertController> m_listAlertController;
    std::weak_ptr<QVProgressPie> m_activityIndicator;
    std::shared_ptr<QVControlCommand> m_refreshButtonCommand;
    bool m_needsReload = false;
    bool m_shouldScrollToTopOnReload = false;
    bool m_isKevraMenuVisible = false;
    // Held from the menu's opening until its choice has run.
    ItemPtr m_menuItem;
    platform::reactive::CompositeDisposable m_bindings;
    // The write-back into the field being followed; replaced when another field is handed over.
    platform::reactive::SerialDisposable m_searchFieldBinding;
    platform::reactive::SerialDisposable m_keyboardDelete;
};
