#pragma once

#include <app/dashboard/list/list_command_factory.h>
#include <app/dashboard/list/list_item.h>
#include <app/dashboard/list/list_item_configurator.h>
#include <app/dashboard/list/participants_manager.h>
#include <app/shell/update_manager.h>
#include <app/shell/url_opener.h>

#include <platform/dispatch/queue.h>
#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

// What the onboarding manager records of the dashboard's onboarding.
struct QVOnboardingStatus {
    bool seenDetailView = false;
    bool seenOnboardingKevra = false;
    bool operator==(const QVOnboardingStatus&) const = default;
};

class QVListOnboardingManagerProtocol {
public:
    virtual ~QVListOnboardingManagerProtocol() = default;
    // None until the record exists.
    virtual const platform::reactive::Property<std::optional<QVOnboardingStatus>>& onboardingStatus() const = 0;
};

class QVListTemplateUpdateControllerProtocol {
public:
    virtual ~QVListTemplateUpdateControllerProtocol() = default;
    virtual const platform::reactive::Property<bool>& isUpdating() const = 0;
};

enum QVListNetworkActivity : unsigned { QVListNetworkActivityNone = 0, QVListNetworkActivitySyncing = 1, QVListNetworkActivityTemplateUpdate = 2 };

class QVListViewModelDelegate {
public:
    virtual ~QVListViewModelDelegate() = default;
    virtual void willUpdateWithNewListItems(const std::vector<std::shared_ptr<QVListItem>>& items) = 0;
};

enum QVListOnboardingStatus : unsigned { QVListOnboardingStatusNone = 0, QVListOnboardingStatusNotSeen = 1, QVListOnboardingStatusSeen = 2 };

// The state of the dashboard's kevra list: the library's kevras, sorted, filtered and turned
// into card items on the main thread, the counts and flags that show the grid, the empty-list
// label and the spinner, and the participants of the listed kevras. It is the command
// factory's delegate. Published state changes on the main thread.
class QVListViewModel final : public QVListCommandFactoryDelegate,
                              public QVParticipantsUpdateDelegate,
                              public std::enable_shared_from_this<QVListViewModel> {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using ItemPtr = std::shared_ptr<QVListItem>;
    using Items = std::vector<ItemPtr>;
    using SortBlock = std::function<bool(const QVKevra&, const QVKevra&)>;

    // Every collaborator is required, a missing one a broken precondition named after it.
    // The running edition (2 the Brio edition), asked anew at each use.
    using KindProvider = std::function<unsigned()>;

    static std::shared_ptr<QVListViewModel> create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVListItemConfigurator> kevraItemConfigurator,
        std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory, std::shared_ptr<QVParticipantsManager> participantsManager,
        std::shared_ptr<QVListOnboardingManagerProtocol> onboardingManager, std::shared_ptr<QVFeaturesProtocol> features,
        std::shared_ptr<QVListSyncManagerProtocol> syncManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
        std::shared_ptr<QVListTemplateUpdateControllerProtocol> templateUpdateController,
        std::shared_ptr<QVListFolderManagerProtocol> folderManager, std::shared_ptr<QVListKevraIOManagerProtocol> kevraIOManager,
        std::shared_ptr<QVDocumentController> documentController, std::shared_ptr<QVUploadGuard> uploadGuard,
        std::shared_ptr<QVUpdateManagerProtocol> updateManager, KindProvider kind = nullptr,
        std::shared_ptr<platform::reactive::Scheduler> autoSyncScheduler = nullptr,
        platform::dispatch::Duration autoSyncInterval = kDefaultAutoSyncInterval);
    // The period of the automatic refresh; the automatic refresh and the wait after a fetch run
    // on `autoSyncScheduler`.
    static constexpr platform::dispatch::Duration kDefaultAutoSyncInterval = std::chrono::seconds(300);
    // How long after a fetch ends the folders are refreshed and transfers resumed.
    static constexpr platform::dispatch::Duration kResumeDelay = std::chrono::milliseconds(400);

    // What may be done with the hovered card's kevra, in the order of `capabilityNames`.
    enum Capability : unsigned {
        kCanRename, kCanDelete, kCanCopy, kCanExport, kCanExportToPDF, kCanPresentLive, kCanSaveToFile,
        kCanAddToFolder, kCanMoveToSynced, kCanMoveToLocal, kCanEdit, kCanShare, kCanSetPrivacy, kCapabilityCount
    };
    ~QVListViewModel() override;

    void setDelegate(const std::shared_ptr<QVListViewModelDelegate>& delegate) { m_delegate = delegate; }
    const platform::reactive::Property<std::shared_ptr<QVKevraFilter>>& filter() const { return m_filter; }
    void setFilter(const std::shared_ptr<QVKevraFilter>& filter) { m_filter.setValue(filter); }
    // Later modification first by default; none keeps the library's order.
    void setSortBlock(SortBlock sortBlock);
    const platform::reactive::Property<bool>& hasSearchHits() const { return m_hasSearchHits; }
    // Held weakly. Leaving every card keeps the capabilities of the last one.
    void setHoveredItem(const ItemPtr& item);
    ItemPtr hoveredItem() const { return m_hoveredItem.lock(); }
    // The hovered item at once and at each setting, repeats dropped.
    platform::reactive::Signal<std::shared_ptr<QVListItem>> hoveredItemSignal() const;
    const platform::reactive::Property<FeatureStatus>& capability(Capability which) const { return m_capabilities[which]; }
    void setHasSearchHits(bool hits) { m_hasSearchHits.setValue(hits); }

    const platform::reactive::Property<Items>& listItems() const { return m_items; }
    // Each card's "Modified … ago" as of now; the model does it every minute by itself.
    void refreshRelativeTimes();
    static constexpr platform::dispatch::Duration kRelativeTimeInterval = std::chrono::seconds(60);
    const platform::reactive::Property<std::size_t>& totalCount() const { return m_totalCount; }
    const platform::reactive::Property<std::size_t>& filteredKevrasCount() const { return m_filteredKevrasCount; }
    const platform::reactive::Property<std::size_t>& numberOfUnsyncedKevras() const { return m_numberOfUnsyncedKevras; }
    // The changes the server refused for good, each once: the library's deletes and renames, the
    // folder changes and those given here (the sharing changes), on the main thread; one told
    // by its kevra's server id carries that kevra's descriptor when the library holds it.
    platform::reactive::Signal<QVRefusedRemoteOperation> refusedRemoteOperations() const;
    void addRefusedChanges(platform::reactive::Signal<QVRefusedRemoteOperation> refusals) { m_moreRefusals.push_back(std::move(refusals)); }
    const platform::reactive::Property<bool>& collectionViewHidden() const { return m_collectionViewHidden; }
    const platform::reactive::Property<bool>& noItemsLabelHidden() const { return m_noItemsLabelHidden; }
    const platform::reactive::Property<bool>& collectionViewActivityIndicatorHidden() const { return m_activityIndicatorHidden; }
    const platform::reactive::Property<bool>& isUpdatingList() const { return m_isUpdatingList; }
    const platform::reactive::Property<unsigned>& onboardingStatus() const { return m_onboardingStatus; }
    const std::shared_ptr<QVListOnboardingManagerProtocol>& onboardingManager() const { return m_onboardingManager; }
    // A fetch cycle or transfers before a template update; repeated values dropped.
    const platform::reactive::Property<unsigned>& networkActivity() const { return m_networkActivity; }
    platform::reactive::Signal<bool> isTemplateUpdateInProgress() const;
    // The rule behind `networkActivity`.
    static unsigned networkActivityFor(bool fetching, long pendingOperations, bool updatingTemplates);
    // Enabled until the connection first says otherwise; the tooltip is empty while reachable.
    const platform::reactive::Property<bool>& isRefreshEnabled() const { return m_isRefreshEnabled; }
    const platform::reactive::Property<std::string>& refreshCommandToolTip() const { return m_refreshCommandToolTip; }
    // Always enabled: launches the other edition, else opens that edition's web page.
    // The list commands, handed on unchanged.
    const std::shared_ptr<QVListCommandFactoryProtocol>& listCommands() const { return m_listCommandFactory; }
    using OpenOtherAppCommand = QVListCommandFactoryProtocol::UnitCommand;
    const std::shared_ptr<OpenOtherAppCommand>& openOtherAppCommand() const { return m_openOtherAppCommand; }

    // What the sync-status control counts as not synced: of the kevras a section lists, those
    // with something waiting to be sent to the server (changes the server lacks, online state
    // 0, 1 or 4, or a rename or delete the server has not accepted yet), and the deletes not
    // accepted yet of kevras the section's filter keeps, each kevra once. Kevras kept on this
    // computer only never sync, so none of them waits.
    static std::size_t numberOfKevrasWaitingToBeSent(const std::vector<KevraPtr>& listed, const QVPendingRemoteOperations& pending,
        const std::shared_ptr<QVKevraFilter>& filter);
    // The spinner shows only while the library is empty and exactly one of the two holds.
    static bool activityIndicatorHidden(std::size_t totalCount, std::size_t filteredCount, bool fetching);
    // The later modification first.
    static const SortBlock& defaultSortBlock();
    // The kevras the list shows for a filter, in order: local stubs only without a filter.
    static std::vector<KevraPtr> filteredKevras(std::vector<KevraPtr> kevras, const SortBlock& sortBlock,
        const std::shared_ptr<QVKevraFilter>& filter);

    // The library's cached server metadata of the id (required), or none.
    std::optional<QVRemoteKevraMeta> remoteKevraMetaForOID(const std::string& oid) const;

    // Executes the refresh command: the library fetches, publishing its changes or not.
    void refreshWithPublishingChanges(bool publishingChanges);

    // QVListCommandFactoryDelegate
    Items items() const override { return m_items.value(); }
    void updateItemWithKevra(const ItemPtr& item, const KevraPtr& kevra) override;
    const platform::reactive::Property<bool>& loggingOut() const override { return m_loggingOut; }
    // Asks the updater to look for a new version in the background.
    bool appUpdateNeeded() const override;

    // QVParticipantsUpdateDelegate
    void didUpdateParticipants(const platform::reactive::Notification& notification) override;

    // How many listed kevras a resume considers for download (0 until the container sets it).
    void setPrefetchedKevrasCount(std::size_t count) { m_prefetchedKevrasCount = count; }
    std::size_t prefetchedKevrasCount() const { return m_prefetchedKevrasCount; }
    // Uploads, then downloads, of the listed kevras; the thumbnails of the cards not shown
    // yet follow once those transfers have ended.
    void resumeSyncing();
    // The grid shows the card (its thumbnail may have waited for it).
    void listItemIsShown(const ItemPtr& item);
    // Every card is offered to the upload guard, in order.
    void resumeUploads();
    // The first `prefetchedKevrasCount` cards whose kevra may leave this machine.
    void resumeDownloads();
    // The card's manual sync: a failed or aborted result is cleared first, then download and upload.
    void syncListItem(const ItemPtr& item);
    // Starts or joins the card's transfer and binds its progress; the item must have a kevra.
    void downloadKevraForListItemExpedited(const ItemPtr& item, bool expedited);
    void uploadKevraForListItem(const ItemPtr& item);

    // Replaces the item's kevra and rights binding (never a second one) and sets whether it can
    // be synced; with rebinding, also its progress binding.
    void setupItemWithKevraRebindingProgress(const ItemPtr& item, const KevraPtr& kevra, bool rebindingProgress);
    // Each card's "can be synced" set to the connection's state where it differs.
    void followConnectionInCards(const std::vector<ItemPtr>& items);
    // Each value becomes the card's progress on the main thread; at the end the card is set up
    // again with the library's kevra, noting a first download.
    void bindProgressSignalToListItem(const platform::reactive::Signal<float>& progress, const ItemPtr& item);

private:
    QVListViewModel() = default;
    void start();
    void rebuild(const std::vector<KevraPtr>& filtered, const std::optional<QVOnboardingStatus>& onboarding, bool searchHits);
    void updateCounts();
    void downloadKevraForListItem(const ItemPtr& item, const KevraPtr& kevra, bool expedited);
    // The guard's answer for the kevra, and its upload bound to the card when one shows it.
    void uploadKevraBoundToItem(const KevraPtr& kevra, const ItemPtr& item);
    // The library's kevra of a document that closed, uploaded when the guard admits it.
    void uploadKevraOfClosedDocument(const std::string& localID);
    void updateParticipantsPollingForKevras(const std::vector<KevraPtr>& kevras);

    std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    std::shared_ptr<QVListItemConfigurator> m_configurator;
    std::shared_ptr<QVListCommandFactoryProtocol> m_listCommandFactory;
    std::shared_ptr<QVParticipantsManager> m_participantsManager;
    std::shared_ptr<QVListOnboardingManagerProtocol> m_onboardingManager;
    std::shared_ptr<QVFeaturesProtocol> m_features;
    std::shared_ptr<QVListSyncManagerProtocol> m_syncManager;
    std::shared_ptr<QVURLOpenerProtocol> m_urlOpener;
    std::shared_ptr<QVListTemplateUpdateControllerProtocol> m_templateUpdateController;
    std::shared_ptr<QVListFolderManagerProtocol> m_folderManager;
    std::vector<platform::reactive::Signal<QVRefusedRemoteOperation>> m_moreRefusals;
    std::shared_ptr<QVListKevraIOManagerProtocol> m_kevraIOManager;
    std::shared_ptr<QVDocumentController> m_documentController;
    std::shared_ptr<QVUploadGuard> m_uploadGuard;
    std::shared_ptr<QVUpdateManagerProtocol> m_updateManager;
    std::size_t m_prefetchedKevrasCount = 0;
    KindProvider m_kind;
    std::shared_ptr<platform::reactive::Scheduler> m_autoSyncScheduler;
    platform::dispatch::Duration m_autoSyncInterval = kDefaultAutoSyncInterval;
    std::shared_ptr<OpenOtherAppCommand> m_openOtherAppCommand;
    std::weak_ptr<QVListItem> m_hoveredItem;
    platform::reactive::Property<std::weak_ptr<QVListItem>> m_hoveredItems;
    std::shared_ptr<const QVKevra> m_hoveredKevra;
    std::array<platform::reactive::Property<FeatureStatus>, kCapabilityCount> m_capabilities;
    platform::reactive::SerialDisposable m_capabilitySubscriptions;
    std::shared_ptr<platform::dispatch::ConcurrentQueue> m_participantQueue;
    std::weak_ptr<QVListViewModelDelegate> m_delegate;

    platform::reactive::Property<std::shared_ptr<QVKevraFilter>> m_filter;
    platform::reactive::Property<SortBlock> m_sortBlock;
    platform::reactive::Property<bool> m_hasSearchHits { false };
    platform::reactive::Property<Items> m_items;
    platform::reactive::Property<std::size_t> m_totalCount { 0 };
    platform::reactive::Property<std::size_t> m_filteredKevrasCount { 0 };
    platform::reactive::Property<std::size_t> m_numberOfUnsyncedKevras { 0 };
    platform::reactive::Property<bool> m_collectionViewHidden { true };
    platform::reactive::Property<bool> m_noItemsLabelHidden { false };
    platform::reactive::Property<bool> m_activityIndicatorHidden { true };
    platform::reactive::Property<bool> m_isUpdatingList { false };
    platform::reactive::Property<unsigned> m_onboardingStatus { QVListOnboardingStatusNone };
    platform::reactive::Property<bool> m_loggingOut { false };
    platform::reactive::Property<bool> m_isRefreshEnabled { true };
    // The connection state the cards are bound to, repeats dropped, on the main thread: one
    // subscription to the connection manager for all of them, where one per card heard each of
    // its probes (every second, thousands of cards).
    platform::reactive::Property<bool> m_connectionState { false };
    platform::reactive::Property<unsigned> m_networkActivity { QVListNetworkActivityNone };
    platform::reactive::Property<std::string> m_refreshCommandToolTip;
    bool m_reachable = false;
    std::size_t m_keptCount = 0;
    // The kevras of the last rebuild and the renames and deletes not accepted yet, counted together. Main thread.
    std::vector<KevraPtr> m_listedKevras;
    QVPendingRemoteOperations m_pendingRemoteOperations;
    // Transfers asked of the sync manager, and whether the deferred thumbnails wait for them.
    std::uint64_t m_transfersAsked = 0;
    bool m_deferredThumbnailsAfterTransfers = false;
    struct ItemBindings {
        platform::reactive::Disposable rights;
        platform::reactive::Disposable progress;
        void dispose() const
        {
            rights.dispose();
            progress.dispose();
        }
    };
    std::map<const QVListItem*, ItemBindings> m_itemBindings;
    // The cards of onboarding kevras in the last rebuild.
    std::unordered_set<const QVListItem*> m_onboardingItems;
    platform::reactive::CompositeDisposable m_subscriptions;
    platform::reactive::NotificationCenter::Token m_participantsToken {};
};
