#pragma once

#include <app/analytics/dashboard_event_delegates.h>
#include <app/container/service_key.h>
#include <app/dashboard/shell/sidebar_view_model.h>
#include <app/dashboard/shell/sidebar_views.h>

#include <platform/reactive/disposable.h>
#include <platform/ui/alert.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view_controller.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QVSidebarViewController;

// What the selected row shows: the local location (1) or anything else (0).
enum QVSidebarSelectedViewKind : unsigned {
    kQVSidebarSelectedViewKindDefault = 0,
    kQVSidebarSelectedViewKindLocalKevras = 1,
};
inline constexpr const char* kQVSidebarSelectedViewKindAdditionalInfoKeyFolderUUID = "folderUUID";

// Why a folder name edit ended: 1 when the user left the field with a movement key.
enum QVSidebarFolderRenameEndedReason : unsigned {
    kQVSidebarFolderRenameEndedReasonFocusLost = 0,
    kQVSidebarFolderRenameEndedReasonTextMovement = 1,
};

// Told of the sidebar's selection (the dashboard router). Main thread.
class QVSidebarViewControllerDelegate {
public:
    using AdditionalInfo = std::optional<std::map<std::string, std::string>>;
    virtual ~QVSidebarViewControllerDelegate() = default;
    virtual void sidebarViewControllerDidSelectFilter(QVSidebarViewController& controller, const std::shared_ptr<QVKevraFilter>& filter,
        bool programmatically) = 0;
    virtual void sidebarViewControllerDidSelectItemWithTitle(QVSidebarViewController& controller, const std::string& title) = 0;
    virtual void sidebarViewControllerDidUpdateSelectedViewKind(QVSidebarViewController& controller, unsigned viewKind,
        const AdditionalInfo& additionalInfo) = 0;
};


// Shows the sidebar view model's tree in the outline, keeps the two selections in step, and
// reports what is selected. Main thread only.
class QVSidebarViewController final : public platform::ui::ViewController,
                                      public platform::ui::OutlineViewDataSource,
                                      public platform::ui::OutlineViewDelegate,
                                      public platform::ui::TextFieldDelegate {
public:
    static constexpr const char* kInterfaceName = "QVSidebarView";
    using ItemPtr = QVSidebarItem::Ptr;

    // The edition is the running one unless given (2 the Brio edition).
    static std::shared_ptr<QVSidebarViewController> create(std::shared_ptr<QVSidebarViewModel> viewModel,
        QVSidebarViewModel::KindProvider kind = nullptr);
    QVSidebarViewController(std::shared_ptr<QVSidebarViewModel> viewModel, QVSidebarViewModel::KindProvider kind);
    ~QVSidebarViewController() override;

    const std::shared_ptr<QVSidebarViewModel>& sidebarViewModel() const { return m_viewModel; }
    std::shared_ptr<QVOutlineView> outlineView() const { return m_outlineView.lock(); }
    std::shared_ptr<platform::ui::ScrollView> sidebarScrollView() const { return m_scrollView.lock(); }
    const ItemPtr& selectedSidebarItem() const { return m_selectedSidebarItem; }
    bool isWindowActive() const { return m_isWindowActive; }
    // Whether the chosen location is drawn as chosen: not while a search spans the library,
    // which a highlighted folder would claim to be searched alone.
    bool isSelectionShown() const { return m_isSelectionShown; }
    void setSelectionShown(bool shown);
    const std::string& temporaryFolderName() const { return m_temporaryFolderName; }
    // A name field ended while the tree was rebuilt: the placeholder's field opens again at the
    // next selection change.
    bool hasPendingRename() const { return m_hasPendingRename; }

    std::shared_ptr<QVSidebarViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    // Tells the new delegate the location chosen so far (the starting one), as chosen programmatically.
    void setDelegate(const std::shared_ptr<QVSidebarViewControllerDelegate>& delegate);
    std::shared_ptr<QVSidebarViewControllerEventDelegate> eventDelegate() const { return m_eventDelegate.lock(); }
    void setEventDelegate(const std::shared_ptr<QVSidebarViewControllerEventDelegate>& delegate) { m_eventDelegate = delegate; }

    // Falls back to the default row when the current filter hides the kevra.
    void selectFilterContainingKevra(const QVKevra& kevra);
    void selectItem(const ItemPtr& item);
    void updateSelection(const ItemPtr& item, bool isWindowActive);
    // Asks before deleting the selected row when it is a folder.
    void removeSelectedFolder();
    void resetTemporaryFolderName();
    std::shared_ptr<platform::ui::Alert> deleteFolderAlertForItem(const ItemPtr& item) const;
    void showDeleteFolderAlertForItem(const ItemPtr& item);

    // The node a row shows, through the outline's wrapper.
    ItemPtr itemAtRow(long row) const;
    long rowForItem(const ItemPtr& item) const;

    long outlineViewNumberOfChildrenOfItem(platform::ui::OutlineView& outlineView, const platform::ui::OutlineItem& item) override;
    platform::ui::OutlineItem outlineViewChildOfItem(platform::ui::OutlineView& outlineView, long index, const platform::ui::OutlineItem& item) override;
    bool outlineViewIsItemExpandable(platform::ui::OutlineView& outlineView, const platform::ui::OutlineItem& item) override;
    std::shared_ptr<platform::ui::View> outlineViewViewForTableColumnItem(platform::ui::OutlineView& outlineView, platform::ui::TableColumn* column,
        const platform::ui::OutlineItem& item) override;
    double outlineViewHeightOfRowByItem(platform::ui::OutlineView& outlineView, const platform::ui::OutlineItem& item) override;
    bool outlineViewShouldSelectItem(platform::ui::OutlineView& outlineView, const platform::ui::OutlineItem& item) override;
    void outlineViewSelectionDidChange(const platform::ui::Notification& notification) override;

    // The folder name fields.
    void controlTextDidBeginEditing(const platform::ui::Notification& notification) override;
    void controlTextDidEndEditing(const platform::ui::Notification& notification) override;
    bool controlTextViewDoCommandBySelector(platform::ui::Control& control, platform::ui::TextView& textView, const std::string& selector) override;

    void awakeFromBuild() override;

    // Outlets the interface sets.
    std::weak_ptr<QVOutlineView> m_outlineView;
    std::weak_ptr<platform::ui::ScrollView> m_scrollView;

private:
    bool isBrio() const { return m_kind() == 2; }
    std::shared_ptr<QVSidebarOutlineItem> nodeFor(const ItemPtr& item);
    ItemPtr itemOf(const platform::ui::OutlineItem& item) const;
    QVSidebarViewModel::Items childrenOf(const platform::ui::OutlineItem& item) const;
    ItemPtr itemAtIndexPath(const std::optional<QVIndexPath>& path) const;
    void bind();
    void setWindowActive(bool active);
    void reportViewKind();
    void itemsChanged();
    void startEditingRow(long row);
    ItemPtr itemForField(const platform::ui::View& field) const;

    const std::shared_ptr<QVSidebarViewModel> m_viewModel;
    const QVSidebarViewModel::KindProvider m_kind;
    ItemPtr m_selectedSidebarItem;
    bool m_isWindowActive = false;
    bool m_isSelectionShown = true;
    bool m_isUserInteraction = false;
    bool m_hasPendingRename = false;
    std::string m_temporaryFolderName;
    std::map<const QVSidebarItem*, std::shared_ptr<QVSidebarOutlineItem>> m_nodes;
    std::weak_ptr<QVSidebarViewControllerDelegate> m_delegate;
    std::weak_ptr<QVSidebarViewControllerEventDelegate> m_eventDelegate;
    // The controls hold their commands weakly; every new-folder row shares this one.
    std::shared_ptr<platform::reactive::Command<platform::reactive::Unit, platform::reactive::Unit>> m_newFolderCommand;
    platform::reactive::CompositeDisposable m_lifetime;
};

KEVRA_SERVICE_KEY(QVSidebarViewController, "QVSidebarViewController");
