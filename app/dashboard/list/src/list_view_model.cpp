#include <app/dashboard/list/list_view_model.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/localizer.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/reactive/notification_center.h>
#include <platform/reactive/reactive.h>
#include <platform/ui/document.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/workspace.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

using platform::reactive::Signal;

namespace {

// The Brio edition's web dashboard, opened when that edition cannot be launched.
const KevraWebPage kQVKevraWebPageBrioMain = "/dashboard/brio/";

// Kevras without a modification date go last.
double modifiedKey(const QVKevra& kevra)
{
    // Read where the kevra holds it: the order reads every kevra of the library.
    auto descriptor = kevra.sharedDescriptor();
    if (!descriptor || !descriptor->lastModifyDate())
        return -std::numeric_limits<double>::infinity();
    return descriptor->lastModifyDate()->timeIntervalSinceReferenceDate();
}

bool laterFirst(const QVKevra& a, const QVKevra& b) { return modifiedKey(a) > modifiedKey(b); }

std::optional<std::string> serverIDOf(const QVKevra& kevra)
{
    auto descriptor = kevra.sharedDescriptor();
    if (!descriptor || !descriptor->oid() || descriptor->oid()->empty())
        return std::nullopt;
    return descriptor->oid();
}

} // namespace

std::shared_ptr<QVListViewModel> QVListViewModel::create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVListItemConfigurator> kevraItemConfigurator,
    std::shared_ptr<QVListCommandFactoryProtocol> listCommandFactory, std::shared_ptr<QVParticipantsManager> participantsManager,
    std::shared_ptr<QVListOnboardingManagerProtocol> onboardingManager, std::shared_ptr<QVFeaturesProtocol> features,
    std::shared_ptr<QVListSyncManagerProtocol> syncManager, std::shared_ptr<QVURLOpenerProtocol> urlOpener,
    std::shared_ptr<QVListTemplateUpdateControllerProtocol> templateUpdateController, std::shared_ptr<QVListFolderManagerProtocol> folderManager,
    std::shared_ptr<QVListKevraIOManagerProtocol> kevraIOManager, std::shared_ptr<QVDocumentController> documentController,
    std::shared_ptr<QVUploadGuard> uploadGuard, std::shared_ptr<QVUpdateManagerProtocol> updateManager, KindProvider kind,
    std::shared_ptr<platform::reactive::Scheduler> autoSyncScheduler, platform::dispatch::Duration autoSyncInterval)
{
    KEVRA_ASSERT(connectionManager != nullptr, "aConnectionManager");
    KEVRA_ASSERT(kevraManager != nullptr, "aKevraManager");
    KEVRA_ASSERT(kevraItemConfigurator != nullptr, "aKevraItemConfigurator");
    KEVRA_ASSERT(listCommandFactory != nullptr, "aListCommandFactory");
    KEVRA_ASSERT(participantsManager != nullptr, "aParticipantsManager");
    KEVRA_ASSERT(onboardingManager != nullptr, "anOnboardingManager");
    KEVRA_ASSERT(features != nullptr, "aFeatures");
    KEVRA_ASSERT(syncManager != nullptr, "aSyncManager");
    KEVRA_ASSERT(urlOpener != nullptr, "anURLOpener");
    KEVRA_ASSERT(templateUpdateController != nullptr, "aTemplateUpdateController");
    KEVRA_ASSERT(folderManager != nullptr, "aFolderManager");
    KEVRA_ASSERT(kevraIOManager != nullptr, "aKevraIOManager");
    KEVRA_ASSERT(documentController != nullptr, "aDocumentController");
    KEVRA_ASSERT(uploadGuard != nullptr, "anUploadGuard");
    KEVRA_ASSERT(updateManager != nullptr, "anUpdateManager");
    std::shared_ptr<QVListViewModel> model(new QVListViewModel());
    model->m_connectionManager = std::move(connectionManager);
    model->m_kevraManager = std::move(kevraManager);
    model->m_configurator = std::move(kevraItemConfigurator);
    model->m_listCommandFactory = std::move(listCommandFactory);
    model->m_participantsManager = std::move(participantsManager);
    model->m_onboardingManager = std::move(onboardingManager);
    model->m_features = std::move(features);
    model->m_syncManager = std::move(syncManager);
    model->m_urlOpener = std::move(urlOpener);
    model->m_templateUpdateController = std::move(templateUpdateController);
    model->m_folderManager = std::move(folderManager);
    model->m_kevraIOManager = std::move(kevraIOManager);
    model->m_documentController = std::move(documentController);
    model->m_uploadGuard = std::move(uploadGuard);
    model->m_updateManager = std::move(updateManager);
    model->m_autoSyncScheduler = autoSyncScheduler ? std::move(autoSyncScheduler) : platform::reactive::Scheduler::serial("QVListViewModel.autoSync");
    model->m_autoSyncInterval = autoSyncInterval;
    model->m_kind = kind ? std::move(kind) : KindProvider([] { return qv_kind(); });
    model->m_participantQueue = platform::dispatch::ConcurrentQueue::create("QVListViewModel.participants");
    model->m_sortBlock.setValue(defaultSortBlock());
    model->start();
    return model;
}

platform::reactive::Signal<QVRefusedRemoteOperation> QVListViewModel::refusedRemoteOperations() const
{
    std::vector<platform::reactive::Signal<QVRefusedRemoteOperation>> all { m_kevraManager->refusedRemoteOperations(), m_folderManager->refusedChanges() };
    all.insert(all.end(), m_moreRefusals.begin(), m_moreRefusals.end());
    std::weak_ptr<QVKevraManagerProtocol> library = m_kevraManager;
    return platform::reactive::Signal<QVRefusedRemoteOperation>::merge(std::move(all)).deliverOnMainThread().map([library](QVRefusedRemoteOperation refusal) {
        if (!refusal.oid.empty() && !refusal.descriptor)
            if (auto manager = library.lock())
                if (auto kevra = manager->kevraForOID(refusal.oid); kevra && kevra->descriptor())
                    refusal.descriptor = *kevra->descriptor();
        return refusal;
    });
}

QVListViewModel::~QVListViewModel()
{
    m_subscriptions.dispose();
    m_capabilitySubscriptions.dispose();
    for (auto& [item, binding] : m_itemBindings)
        binding.dispose();
    m_participantsManager->removeParticipantsUpdateObserver(m_participantsToken);
}

void QVListViewModel::setSortBlock(SortBlock sortBlock) { m_sortBlock.setValue(std::move(sortBlock)); }

const QVListViewModel::SortBlock& QVListViewModel::defaultSortBlock()
{
    static const SortBlock block = laterFirst;
    return block;
}

std::vector<QVListViewModel::KevraPtr> QVListViewModel::filteredKevras(std::vector<KevraPtr> kevras, const SortBlock& sortBlock,
    const std::shared_ptr<QVKevraFilter>& filter)
{
    // Filtering each kevra before sorting gives the same list and sorts fewer.
    if (filter) {
        std::vector<KevraPtr> kept;
        kept.reserve(kevras.size());
        for (const auto& kevra : kevras) {
            auto descriptor = kevra->sharedDescriptor();
            // Stubs never uploaded show only in the unfiltered list.
            if (descriptor && !descriptor->isLocalStub() && filter->filterBlock()(*kevra))
                kept.push_back(kevra);
        }
        kevras = std::move(kept);
    }
    if (!sortBlock)
        return kevras;
    using Comparator = bool (*)(const QVKevra&, const QVKevra&);
    if (const auto* comparator = sortBlock.target<Comparator>(); comparator && *comparator == &laterFirst) {
        // The default order reads every date once, not at each comparison.
        std::vector<std::pair<double, KevraPtr>> keyed;
        keyed.reserve(kevras.size());
        for (auto& kevra : kevras)
            keyed.emplace_back(modifiedKey(*kevra), std::move(kevra));
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            kevras[i] = std::move(keyed[i].second);
        return kevras;
    }
    std::sort(kevras.begin(), kevras.end(), [&](const KevraPtr& a, const KevraPtr& b) { return sortBlock(*a, *b); });
    return kevras;
}

std::size_t QVListViewModel::numberOfKevrasWaitingToBeSent(const std::vector<KevraPtr>& listed, const QVPendingRemoteOperations& pending,
    const std::shared_ptr<QVKevraFilter>& filter)
{
    std::unordered_set<std::string> pendingIDs;
    for (const auto* group : { &pending.deletes, &pending.renames })
        for (const auto& descriptor : *group)
            if (descriptor.oid())
                pendingIDs.insert(*descriptor.oid());
    // The server ids of the pending operations whose kevra is listed or counted: a kevra counts
    // once, whatever waits for it. Only those few are kept, never the library's ids.
    std::unordered_set<std::string> seenIDs;
    std::size_t waiting = 0;
    for (const auto& kevra : listed) {
        auto descriptor = kevra->sharedDescriptor();
        if (!descriptor)
            continue;
        bool sent = false;
        if (!pendingIDs.empty()) {
            const auto& oid = descriptor->oid();
            if (oid && pendingIDs.contains(*oid)) {
                seenIDs.insert(*oid);
                sent = true;
            }
        }
        if (descriptor->privacy() == QVKevraPrivacyLocal)
            continue;
        const auto state = kevra->onlineState();
        if (sent || state == QVKevraOnlineStateLocalOnly || state == QVKevraOnlineStateLocalChanges || state == kQVKevraOnlineStateConflict)
            ++waiting;
    }
    // A kevra deleted on this computer has left the list while the server still holds it: it
    // counts where it was listed.
    for (const auto& descriptor : pending.deletes) {
        if (!descriptor.oid() || descriptor.privacy() == QVKevraPrivacyLocal || !seenIDs.insert(*descriptor.oid()).second)
            continue;
        auto gone = QVKevra::create();
        gone->setDescriptor(descriptor);
        gone->setLocalState(QVKevraLocalStateStored);
        gone->setOnlineState(QVKevraOnlineStateSynced);
        if (!filter || filter->filterBlock()(*gone))
            ++waiting;
    }
    return waiting;
}

unsigned QVListViewModel::networkActivityFor(bool fetching, long pendingOperations, bool updatingTemplates)
{
    if (fetching || pendingOperations > 0)
        return QVListNetworkActivitySyncing;
    return updatingTemplates ? QVListNetworkActivityTemplateUpdate : QVListNetworkActivityNone;
}

Signal<bool> QVListViewModel::isTemplateUpdateInProgress() const { return m_templateUpdateController->isUpdating().signal().distinctUntilChanged(); }

bool QVListViewModel::activityIndicatorHidden(std::size_t totalCount, std::size_t filteredCount, bool fetching)
{
    return !(totalCount == 0 && ((filteredCount != 0) != fetching));
}

void QVListViewModel::start()
{
    std::weak_ptr<QVListViewModel> weak = weak_from_this();
    m_participantsToken = m_participantsManager->addParticipantsUpdateObserver(shared_from_this());

    auto filtered = platform::reactive::combineLatest(m_kevraManager->kevras().signal(), m_sortBlock.signal(), m_filter.signal())
                        .map([](const std::tuple<QVKevraSet, SortBlock, std::shared_ptr<QVKevraFilter>>& inputs) {
                            return filteredKevras(std::get<0>(inputs), std::get<1>(inputs), std::get<2>(inputs));
                        })
                        .distinctUntilChanged();
    m_subscriptions.add(platform::reactive::combineLatest(filtered, m_onboardingManager->onboardingStatus().signal().distinctUntilChanged(),
        m_hasSearchHits.signal().distinctUntilChanged())
                            .deliverOnMainThread()
                            .subscribe([weak](const std::tuple<std::vector<KevraPtr>, std::optional<QVOnboardingStatus>, bool>& inputs) {
                                if (auto self = weak.lock())
                                    self->rebuild(std::get<0>(inputs), std::get<1>(inputs), std::get<2>(inputs));
                            }));
    // The renames and deletes not accepted yet count with the listed kevras: one made offline
    // waits on a kevra that looks in sync or has left the list.
    m_subscriptions.add(m_kevraManager->pendingRemoteOperations()
                            .signal()
                            .distinctUntilChanged()
                            .deliverOnMainThread()
                            .subscribe([weak](const QVPendingRemoteOperations& pending) {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                self->m_pendingRemoteOperations = pending;
                                self->m_numberOfUnsyncedKevras.setValue(
                                    numberOfKevrasWaitingToBeSent(self->m_listedKevras, pending, self->m_filter.value()));
                            }));
    m_subscriptions.add(platform::reactive::combineLatest(m_kevraManager->totalCount().signal(), m_kevraManager->fetchCycleInProgress().signal())
                            .deliverOnMainThread()
                            .subscribe([weak](const std::tuple<std::int64_t, bool>&) {
                                if (auto self = weak.lock())
                                    self->updateCounts();
                            }));
    m_subscriptions.add(platform::reactive::combineLatest(m_kevraManager->fetchCycleInProgress().signal(), m_syncManager->pendingOperationCount(),
        m_templateUpdateController->isUpdating().signal())
                            .map([](const std::tuple<bool, long, bool>& inputs) {
                                return networkActivityFor(std::get<0>(inputs), std::get<1>(inputs), std::get<2>(inputs));
                            })
                            .distinctUntilChanged()
                            .deliverOnMainThread()
                            .subscribe([weak](unsigned activity) {
                                if (auto self = weak.lock()) {
                                    self->m_networkActivity.setValue(activity);
                                    self->updateCounts();
                                    if (activity != QVListNetworkActivitySyncing && std::exchange(self->m_deferredThumbnailsAfterTransfers, false))
                                        self->m_configurator->fetchDeferredThumbnails();
                                }
                            }));
    m_subscriptions.add(m_filter.changes().subscribe([weak](const std::shared_ptr<QVKevraFilter>&) {
        if (auto self = weak.lock())
            self->updateCounts();
    }));
    m_subscriptions.add(m_loggingOut.bind(m_listCommandFactory->logoutCommand()->executing().deliverOnMainThread()));
    m_subscriptions.add(m_connectionManager->isReachableSignal().distinctUntilChanged().deliverOnMainThread().subscribe([weak](bool reachable) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_isRefreshEnabled.setValue(reachable);
        self->m_connectionState.setValue(reachable);
        self->followConnectionInCards(self->m_items.value());
        self->m_refreshCommandToolTip.setValue(
            reachable ? std::string() : qv_localizedStringForKey(*platform::foundation::Bundle::main(), "listView.refreshButton.tooltip[disabled]"));
    }));

    // Back online: refresh once, as soon as the refresh command allows it. Offline: stop every transfer.
    auto reachable = m_connectionManager->isReachableSignal().distinctUntilChanged();
    auto factory = m_listCommandFactory;
    m_subscriptions.add(reachable
                            .map([factory](bool online) {
                                if (!online)
                                    return Signal<bool>::empty();
                                return factory->refreshCommand()->enabled().filter([](bool enabled) { return enabled; }).take(1);
                            })
                            .switchToLatest()
                            .deliverOnMainThread()
                            .subscribe([weak](bool) {
                                if (auto self = weak.lock())
                                    self->refreshWithPublishingChanges(false);
                            }));
    m_subscriptions.add(reachable.filter([](bool online) { return !online; }).subscribe([weak](bool) {
        if (auto self = weak.lock()) {
            self->m_syncManager->cancelAllDownloads();
            self->m_syncManager->cancelAllUploads();
        }
    }));

    // "Modified … ago" tells the time since: the listed cards' texts are brought up to date
    // each minute, the step of the finest of them, while the list shows them.
    m_subscriptions.add(platform::reactive::Scheduler::mainThread()->every(kRelativeTimeInterval, [weak] {
        if (auto self = weak.lock())
            self->refreshRelativeTimes();
    }));

    // The automatic refresh; a refresh command disabled at the time refuses it.
    m_subscriptions.add(m_autoSyncScheduler->every(m_autoSyncInterval, [weak] {
        if (auto self = weak.lock())
            self->refreshWithPublishingChanges(false);
    }));

    // A kevra joining or leaving a folder changes what the library lists: fetch, unpublished.
    m_subscriptions.add(m_folderManager->membershipChangeStarted().subscribe([factory](const platform::reactive::Unit&) {
        factory->refreshCommand()->execute(std::any());
    }));

    // After each fetch (not the state at start) and a short wait: folders, then transfers, only while online.
    auto connection = m_connectionManager;
    m_subscriptions.add(m_kevraManager->fetchCycleInProgress()
                            .signal()
                            .skip(1)
                            .filter([](bool fetching) { return !fetching; })
                            .delay(kResumeDelay, m_autoSyncScheduler)
                            .flattenMap([connection](bool) { return connection->isReachableSignal().take(1); })
                            .filter([](bool online) { return online; })
                            .deliverOnMainThread()
                            .subscribe([weak](bool) {
                                if (auto self = weak.lock()) {
                                    self->m_folderManager->refreshFolders();
                                    self->resumeSyncing();
                                }
                            }));

    // A kevra's window closed: what it saved goes to the service now (the guard held its upload
    // back while the window was open), not at the end of a fetch minutes later. Not for a quit or
    // a sign-out, whose ends stop the transfers; only while online.
    m_subscriptions.add(platform::reactive::NotificationCenter::defaultCenter()
                            ->notifications(platform::ui::notifications::DocumentDidClose)
                            .map([](const platform::reactive::Notification& notification) {
                                auto document = std::dynamic_pointer_cast<platform::ui::Document>(notification.objectAs<platform::ui::Object>());
                                if (!document || !document->fileURL())
                                    return std::string();
                                if (auto* kevraDocument = QVKevraDocumentOf(document); kevraDocument
                                    && (kevraDocument->shutdownAction() == QVShutdownActionTerminate
                                        || kevraDocument->shutdownAction() == QVShutdownActionLogout))
                                    return std::string();
                                return QVDocumentController::localIDOfKevraURL(*document->fileURL()).value_or("");
                            })
                            .filter([](const std::string& localID) { return !localID.empty(); })
                            .flattenMap([connection](const std::string& localID) {
                                return connection->isReachableSignal().take(1).filter([](bool online) { return online; }).map([localID](bool) {
                                    return localID;
                                });
                            })
                            .deliverOnMainThread()
                            .subscribe([weak](const std::string& localID) {
                                if (auto self = weak.lock())
                                    self->uploadKevraOfClosedDocument(localID);
                            }));

    m_openOtherAppCommand = OpenOtherAppCommand::create([weak](const platform::reactive::Unit&) {
        auto self = weak.lock();
        if (self && !platform::ui::Workspace::shared().launchApplication(qv_otherApplicationName()))
            self->m_urlOpener->openKevraWebPage(self->m_kind() == QVKindBrio ? kQVKevraWebPageDashboard : kQVKevraWebPageBrioMain);
        return Signal<platform::reactive::Unit>::empty();
    });
}

void QVListViewModel::refreshWithPublishingChanges(bool publishingChanges)
{
    m_listCommandFactory->refreshCommand()->execute(std::any(publishingChanges));
}

namespace {

// The first value of a right: at once when the signal has it (the features answer from the
// kevra's descriptor), so a card set up shows its rights without waiting a turn and keeps no
// subscription; a value that comes later reaches the card on the main thread, the main thread
// never waiting for it. Gives the subscription only while it waits.
std::optional<platform::reactive::Disposable> takeFirstRight(const Signal<FeatureStatus>& right, const std::weak_ptr<QVListItem>& weakItem,
    void (QVListItem::*set)(FeatureStatus))
{
    // A right the features know at once is set at once: a subscription for each card of a
    // large library cost more than the rest of its setup.
    if (const FeatureStatus* known = right.justValue(); known && platform::dispatch::isMainThread()) {
        if (auto item = weakItem.lock())
            ((*item).*set)(*known);
        return std::nullopt;
    }
    // Set by the signal's end, which may come on another thread.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto subscription = right.take(1).subscribe(
        [weakItem, set](const FeatureStatus& status) {
            auto apply = [weakItem, set, status] {
                if (auto item = weakItem.lock())
                    ((*item).*set)(status);
            };
            if (platform::dispatch::isMainThread())
                apply();
            else
                platform::dispatch::mainQueue()->async(apply);
        },
        [ended](const auto&) { ended->store(true); }, [ended] { ended->store(true); });
    if (ended->load())
        return std::nullopt;
    return subscription;
}

} // namespace

void QVListViewModel::setupItemWithKevraRebindingProgress(const ItemPtr& item, const KevraPtr& kevra, bool rebindingProgress)
{
    m_configurator->updateItemWithKevra(item, kevra);
    followConnectionInCards({ item });

    // A card set up again keeps one binding of each kind, not one per setup; a card with
    // nothing to wait for keeps none at all, which is most cards of a library.
    auto bindings = m_itemBindings.find(item.get());
    if (bindings != m_itemBindings.end())
        bindings->second.rights.dispose();
    auto subject = std::const_pointer_cast<QVKevra>(kevra);
    std::weak_ptr<QVListItem> weakItem = item;
    auto edit = takeFirstRight(m_features->canEditSignalForKevra(subject), weakItem, &QVListItem::setHasEditRights);
    auto rename = takeFirstRight(m_features->canRenameSignalForKevra(subject), weakItem, &QVListItem::setHasRenameRights);
    if (edit || rename) {
        platform::reactive::CompositeDisposable rights;
        for (const auto& waiting : { edit, rename })
            if (waiting)
                rights.add(*waiting);
        bindings = m_itemBindings.try_emplace(item.get()).first;
        bindings->second.rights = rights;
    }

    if (!rebindingProgress)
        return;
    if (bindings != m_itemBindings.end())
        bindings->second.progress.dispose();
    auto descriptor = kevra->sharedDescriptor();
    auto localID = descriptor ? descriptor->localID().value_or("") : std::string();
    if (kevra->exportState() != 0) {
        bindProgressSignalToListItem(m_kevraIOManager->exportProgressSignalForKevra(*kevra), item);
    } else if (kevra->syncState() != QVKevraSyncStateIdle && !localID.empty()) {
        // Download and upload together, never going back.
        auto merged = m_syncManager->downloadProgressSignalForLocalID(localID)
                          .merge(m_syncManager->uploadProgressSignalForLocalID(localID))
                          .scan(0.0f, [](float highest, float value) { return std::max(highest, value); });
        bindProgressSignalToListItem(merged, item);
    }
}

// Set by the list rather than bound card by card: a binding would make every card of a large
// library an observable property and a subscription, shown or not.
void QVListViewModel::followConnectionInCards(const std::vector<ItemPtr>& items)
{
    const bool reachable = m_connectionState.value();
    for (const auto& item : items) {
        if (item->canBeSynced().value() != reachable)
            item->setCanBeSynced(reachable);
    }
}

void QVListViewModel::bindProgressSignalToListItem(const Signal<float>& progress, const ItemPtr& item)
{
    std::weak_ptr<QVListViewModel> weak = weak_from_this();
    std::weak_ptr<QVListItem> weakItem = item;
    auto binding = progress.deliverOnMainThread().subscribe(
        [weakItem](float value) {
            if (auto item = weakItem.lock())
                item->setProgress(value);
        },
        nullptr,
        [weak, weakItem] {
            auto self = weak.lock();
            auto item = weakItem.lock();
            if (!self || !item)
                return;
            auto old = item->kevra().value();
            auto descriptor = old ? old->descriptor() : std::nullopt;
            if (!descriptor)
                return;
            KevraPtr fresh;
            if (descriptor->localID())
                fresh = self->m_kevraManager->kevraForLocalID(*descriptor->localID());
            else if (descriptor->oid())
                fresh = self->m_kevraManager->kevraForOID(*descriptor->oid());
            if (!fresh)
                return;
            bool firstDownload = old->localState() == QVKevraLocalStateNotStored && fresh->localState() == QVKevraLocalStateStored;
            self->setupItemWithKevraRebindingProgress(item, fresh, false);
            item->setFirstDownloadCompleted(firstDownload);
        });
    m_itemBindings[item.get()].progress = binding;
}

void QVListViewModel::updateItemWithKevra(const ItemPtr& item, const KevraPtr& kevra) { setupItemWithKevraRebindingProgress(item, kevra, true); }

std::optional<QVRemoteKevraMeta> QVListViewModel::remoteKevraMetaForOID(const std::string& oid) const
{
    KEVRA_ASSERT(!oid.empty(), "anOID");
    return m_kevraManager->remoteKevraMetaForOID(oid);
}

bool QVListViewModel::appUpdateNeeded() const
{
    m_updateManager->checkForUpdatesInBackgroundWithHandler(true, nullptr);
    return true;
}

void QVListViewModel::resumeSyncing()
{
    const auto asked = m_transfersAsked;
    resumeUploads();
    resumeDownloads();
    // The thumbnails of the cards not shown follow the transfers, which a user waits for: those
    // this resume asked for and those an earlier one asked for that still run (the end of a
    // second fetch resumes again while the first one's downloads run, and asks for none).
    if (m_transfersAsked == asked && !m_deferredThumbnailsAfterTransfers)
        m_configurator->fetchDeferredThumbnails();
    else
        m_deferredThumbnailsAfterTransfers = true;
}

void QVListViewModel::listItemIsShown(const ItemPtr& item) { m_configurator->listItemIsShown(item); }

void QVListViewModel::resumeUploads()
{
    // The ids are read where the cards' descriptors hold them, every card of the library once;
    // the descriptors are held here for as long as the ids are.
    std::vector<std::shared_ptr<const QVKevraDescriptor>> shownDescriptors;
    std::unordered_set<std::string_view> shown;
    const auto items = m_items.value();
    shownDescriptors.reserve(items.size());
    shown.reserve(items.size());
    for (const auto& item : items) {
        if (auto kevra = item->kevra().value(); kevra) {
            if (auto descriptor = kevra->sharedDescriptor(); descriptor && descriptor->localID()) {
                shown.insert(*descriptor->localID());
                shownDescriptors.push_back(std::move(descriptor));
            }
        }
        uploadKevraForListItem(item);
    }
    // A create the service may have acted on is finished whichever section is shown: until then
    // the kevra the service made has no kevra here to go with.
    for (const auto& kevra : m_kevraManager->kevras().value()) {
        auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
        if (!descriptor || !descriptor->localID() || shown.count(*descriptor->localID()) || kevra->syncState() != QVKevraSyncStateIdle)
            continue;
        if (m_syncManager->hasUnfinishedCreateForKevra(kevra)) {
            ++m_transfersAsked;
            m_syncManager->uploadKevra(kevra);
        }
    }
}

void QVListViewModel::resumeDownloads()
{
    auto items = m_items.value();
    // Cards without a kevra (the search placeholder) are never candidates.
    std::set<std::string> candidates;
    // The kevras' own descriptors, not copies: every card of the library is looked at.
    for (const auto& item : items) {
        if (candidates.size() >= m_prefetchedKevrasCount)
            break;
        auto kevra = item->kevra().value();
        auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
        if (descriptor && descriptor->privacy() != QVKevraPrivacyLocal && descriptor->localID())
            candidates.insert(*descriptor->localID());
    }
    for (const auto& item : items) {
        auto kevra = item->kevra().value();
        auto descriptor = kevra ? kevra->sharedDescriptor() : nullptr;
        if (descriptor && descriptor->localID() && candidates.count(*descriptor->localID()))
            downloadKevraForListItemExpedited(item, false);
    }
}

void QVListViewModel::syncListItem(const ItemPtr& item)
{
    auto kevra = item->kevra().value();
    auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
    if (kevra && kevra->lastSyncResult() != QVKevraSyncResultNone && descriptor && descriptor->localID()) {
        m_kevraManager->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultNone, *descriptor->localID());
        // The library publishes the cleared result later; the retry already goes by it.
        auto cleared = kevra->copy();
        cleared->setLastSyncResult(QVKevraSyncResultNone);
        downloadKevraForListItem(item, cleared, false);
    } else {
        downloadKevraForListItemExpedited(item, false);
    }
    uploadKevraForListItem(item);
}

void QVListViewModel::downloadKevraForListItemExpedited(const ItemPtr& item, bool expedited)
{
    auto kevra = item ? item->kevra().value() : nullptr;
    KEVRA_ASSERT(kevra != nullptr, "list item without a kevra");
    downloadKevraForListItem(item, kevra, expedited);
}

void QVListViewModel::downloadKevraForListItem(const ItemPtr& item, const KevraPtr& kevra, bool expedited)
{
    auto descriptor = kevra->descriptor();
    auto oid = serverIDOf(*kevra);
    if (!descriptor || !oid || !m_kevraManager->remoteKevraMetaForOID(*oid))
        return;
    auto localID = descriptor->localID().value_or("");
    if (kevra->syncState() != QVKevraSyncStateIdle) {
        bindProgressSignalToListItem(m_syncManager->downloadProgressSignalForLocalID(localID), item);
        return;
    }
    bool newerOnServer = kevra->onlineState() == QVKevraOnlineStateOutdated && (m_kind() == QVKindClassic || !descriptor->isEditable());
    bool needed = kevra->localState() == QVKevraLocalStateNotStored || newerOnServer;
    // An open document is the editor's: downloading would replace what it shows.
    if (!needed || m_documentController->kevraDocumentForLocalID(localID))
        return;
    if (kevra->lastSyncResult() == QVKevraSyncResultAborted)
        appUpdateNeeded();
    ++m_transfersAsked;
    auto progress = expedited ? m_syncManager->downloadKevraExpedited(kevra) : m_syncManager->downloadKevra(kevra);
    bindProgressSignalToListItem(progress, item);
}

void QVListViewModel::uploadKevraForListItem(const ItemPtr& item)
{
    auto kevra = item ? item->kevra().value() : nullptr;
    if (!kevra) {
        KevraLog::shared().log("nil kevra on list item", Log::Level::warning, {}, {}, __FILE__, __func__, __LINE__);
        return;
    }
    uploadKevraBoundToItem(kevra, item);
}

void QVListViewModel::uploadKevraOfClosedDocument(const std::string& localID)
{
    // The library's kevra, behind what the window saved before it closed: the card's may be
    // older still.
    auto kevra = m_kevraManager->kevraForLocalID(localID);
    if (!kevra || !kevra->sharedDescriptor())
        return;
    ItemPtr card;
    for (const auto& item : m_items.value()) {
        auto shown = item->kevra().value();
        auto descriptor = shown ? shown->sharedDescriptor() : nullptr;
        if (descriptor && descriptor->localID() == localID) {
            card = item;
            break;
        }
    }
    uploadKevraBoundToItem(kevra, card);
}

void QVListViewModel::uploadKevraBoundToItem(const KevraPtr& kevra, const ItemPtr& item)
{
    if (kevra->syncState() != QVKevraSyncStateIdle) {
        auto localID = kevra->descriptor() ? kevra->descriptor()->localID().value_or("") : std::string();
        if (item)
            bindProgressSignalToListItem(m_syncManager->uploadProgressSignalForLocalID(localID), item);
        return;
    }
    // A create the service may have acted on is finished at the first resume, whatever the
    // guard's rules say.
    bool uploads = (m_uploadGuard->eligibleForQD6Upload(kevra) && m_uploadGuard->needsQD6Upload(kevra))
        || (m_uploadGuard->eligibleForBrioUpload(kevra) && m_uploadGuard->needsBrioUpload(kevra))
        || m_syncManager->hasUnfinishedCreateForKevra(kevra);
    if (uploads) {
        ++m_transfersAsked;
        auto progress = m_syncManager->uploadKevra(kevra);
        if (item)
            bindProgressSignalToListItem(progress, item);
    }
}

void QVListViewModel::rebuild(const std::vector<KevraPtr>& filtered, const std::optional<QVOnboardingStatus>& onboarding, bool searchHits)
{
    m_isUpdatingList.setValue(true);

    // A publication changes a few kevras of the library: the card of a kevra equal to the one
    // it shows stays as it is, with its bindings, and only the others are made again. The
    // library hands an unchanged kevra out again as the very object it handed out before, so
    // most cards are found by their kevra; the rest by local id, where the old and the new
    // list mostly agree.
    std::unordered_map<const QVKevra*, ItemPtr> previous;
    previous.reserve(m_items.value().size());
    for (const auto& item : m_items.value()) {
        auto kevra = item->kind() == QVListItemKindKevra ? item->kevra().value() : nullptr;
        if (kevra)
            previous.emplace(kevra.get(), item);
    }
    std::vector<ItemPtr> kept(filtered.size());
    std::vector<std::size_t> unmatched;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        if (auto found = previous.find(filtered[i].get()); found != previous.end()) {
            kept[i] = std::move(found->second);
            previous.erase(found);
        } else {
            unmatched.push_back(i);
        }
    }
    // The cards that go, whose bindings end with them.
    std::vector<ItemPtr> gone;
    if (!unmatched.empty() && !previous.empty()) {
        std::unordered_map<std::string, ItemPtr> byLocalID;
        for (auto& [shown, item] : previous) {
            if (auto descriptor = shown->sharedDescriptor(); descriptor && descriptor->localID())
                byLocalID.emplace(*descriptor->localID(), std::move(item));
            else
                gone.push_back(std::move(item));
        }
        for (auto i : unmatched) {
            auto descriptor = filtered[i]->sharedDescriptor();
            auto localID = descriptor ? descriptor->localID() : std::nullopt;
            auto found = localID ? byLocalID.find(*localID) : byLocalID.end();
            if (found == byLocalID.end())
                continue;
            auto shown = found->second->kevra().value();
            if (shown && shown->isEqual(*filtered[i]))
                kept[i] = std::move(found->second);
            else
                gone.push_back(std::move(found->second));
            byLocalID.erase(found);
        }
        for (auto& [localID, item] : byLocalID)
            gone.push_back(std::move(item));
    } else {
        for (auto& [shown, item] : previous)
            gone.push_back(std::move(item));
    }

    auto participants = m_participantsManager->participantsForKevras();
    Items items;
    items.reserve(filtered.size() + 1);
    std::unordered_set<const QVListItem*> onboardingItems;
    std::optional<std::size_t> onboardingIndex;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        const auto& kevra = filtered[i];
        ItemPtr item = std::move(kept[i]);
        if (item) {
            // A kept card shows the same kevra as before: its participants come with their
            // notifications, whether it is the onboarding kevra is known, and a decode it
            // waits for still comes.
            if (!m_onboardingItems.empty() && m_onboardingItems.contains(item.get())) {
                onboardingIndex = items.size();
                onboardingItems.insert(item.get());
            }
        } else {
            item = m_configurator->createItem();
            setupItemWithKevraRebindingProgress(item, kevra, true);
            auto descriptor = kevra->sharedDescriptor();
            if (descriptor && descriptor->oid() && !descriptor->oid()->empty()) {
                auto found = participants.find(*descriptor->oid());
                m_configurator->updateItemWithParticipants(item, found == participants.end() ? std::nullopt : std::optional(found->second));
            }
            if (descriptor && descriptor->isOnboardingKevra()) {
                onboardingIndex = items.size();
                onboardingItems.insert(item.get());
            }
        }
        items.push_back(std::move(item));
    }
    m_onboardingItems = std::move(onboardingItems);
    if (searchHits)
        items.push_back(m_configurator->createPlaceholderItem());
    for (const auto& item : gone)
        if (auto found = m_itemBindings.find(item.get()); found != m_itemBindings.end()) {
            found->second.dispose();
            m_itemBindings.erase(found);
        }
    if (m_itemBindings.size() > filtered.size()) {
        // Bindings of cards that were not in the list: end them too.
        std::unordered_set<const QVListItem*> listed;
        for (const auto& item : items)
            listed.insert(item.get());
        for (auto it = m_itemBindings.begin(); it != m_itemBindings.end();) {
            if (listed.contains(it->first)) {
                ++it;
                continue;
            }
            it->second.dispose();
            it = m_itemBindings.erase(it);
        }
    }

    bool showsOnboarding = onboarding && !onboarding->seenDetailView && onboardingIndex;
    if (showsOnboarding)
        std::rotate(items.begin(), items.begin() + static_cast<long>(*onboardingIndex), items.begin() + static_cast<long>(*onboardingIndex) + 1);
    unsigned status = !showsOnboarding ? QVListOnboardingStatusNone
        : onboarding->seenOnboardingKevra ? QVListOnboardingStatusSeen
                                          : QVListOnboardingStatusNotSeen;
    std::weak_ptr<QVListViewModel> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, status] {
        if (auto self = weak.lock())
            self->m_onboardingStatus.setValue(status);
    });

    updateParticipantsPollingForKevras(filtered);
    m_keptCount = filtered.size();
    m_listedKevras = filtered;
    m_numberOfUnsyncedKevras.setValue(numberOfKevrasWaitingToBeSent(m_listedKevras, m_pendingRemoteOperations, m_filter.value()));
    m_isUpdatingList.setValue(false);
    if (auto delegate = m_delegate.lock())
        delegate->willUpdateWithNewListItems(items);
    m_items.setValue(items);
    updateCounts();
}

void QVListViewModel::updateCounts()
{
    auto total = static_cast<std::size_t>(std::max<std::int64_t>(0, m_kevraManager->totalCount().value()));
    bool fetching = m_kevraManager->fetchCycleInProgress().value();
    auto filter = m_filter.value();
    auto filteredCount = !filter || filter->assumesRemoteTotalCount() ? total : m_keptCount;
    m_totalCount.setValue(total);
    m_filteredKevrasCount.setValue(filteredCount);
    m_collectionViewHidden.setValue(total == 0);
    m_noItemsLabelHidden.setValue(filteredCount != 0 || m_networkActivity.value() != QVListNetworkActivityNone);
    m_activityIndicatorHidden.setValue(activityIndicatorHidden(total, filteredCount, fetching));
}

void QVListViewModel::updateParticipantsPollingForKevras(const std::vector<KevraPtr>& kevras)
{
    auto manager = m_participantsManager;
    // The manager's set may change from any thread; the listing and the comparison stay off
    // the main thread, one rebuild's after the previous one's.
    m_participantQueue->asyncBarrier([manager, kevras] {
        std::set<std::string> listed;
        for (const auto& kevra : kevras)
            if (auto oid = serverIDOf(*kevra))
                listed.insert(*oid);
        auto polled = manager->pollingOids();
        std::set<std::string> current(polled.begin(), polled.end());
        std::vector<std::string> stop, start;
        std::set_difference(current.begin(), current.end(), listed.begin(), listed.end(), std::back_inserter(stop));
        std::set_difference(listed.begin(), listed.end(), current.begin(), current.end(), std::back_inserter(start));
        if (!stop.empty())
            manager->stopPollingParticipantsForKevraOids(stop);
        if (!start.empty())
            manager->pollParticipantsForKevraOids(start);
    });
}

void QVListViewModel::didUpdateParticipants(const platform::reactive::Notification& notification)
{
    auto participants = notification.objectAs<const QVParticipantsByOID>();
    if (!participants)
        return;
    std::weak_ptr<QVListViewModel> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, participants] {
        auto self = weak.lock();
        if (!self)
            return;
        for (const auto& item : self->m_items.value()) {
            auto kevra = item->kevra().value();
            auto oid = kevra ? serverIDOf(*kevra) : std::nullopt;
            if (!oid)
                continue;
            auto found = participants->find(*oid);
            self->m_configurator->updateItemWithParticipants(item, found == participants->end() ? std::nullopt : std::optional(found->second));
        }
    });
}

Signal<std::shared_ptr<QVListItem>> QVListViewModel::hoveredItemSignal() const
{
    return m_hoveredItems.signal().map([](const std::weak_ptr<QVListItem>& item) { return item.lock(); }).distinctUntilChanged();
}

void QVListViewModel::setHoveredItem(const ItemPtr& item)
{
    m_hoveredItem = item;
    m_hoveredItems.setValue(item);
    auto kevra = item ? item->kevra().value() : nullptr;
    if (!kevra || kevra == m_hoveredKevra)
        return;
    m_hoveredKevra = kevra;
    auto subject = std::const_pointer_cast<QVKevra>(kevra);
    auto& f = *m_features;
    bool brio = m_kind() == QVKindBrio;
    auto hidden = Signal<FeatureStatus>::just(FeatureStatus::hidden);
    std::array<std::optional<Signal<FeatureStatus>>, kCapabilityCount> sources {};
    sources[kCanRename] = f.canRenameSignalForKevra(subject);
    sources[kCanDelete] = f.canDeleteSignalForKevra(subject);
    sources[kCanCopy] = f.canCopySignalForKevra(subject);
    sources[kCanExport] = f.canExportSignalForKevra(subject);
    sources[kCanExportToPDF] = f.canExportToPDFSignalForKevra(subject);
    sources[kCanPresentLive] = brio ? f.canStartLiveKevraSignalForKevra(subject) : hidden;
    sources[kCanSaveToFile] = brio ? hidden : f.canSaveSignalForKevra(subject);
    sources[kCanAddToFolder] = f.canAddToFolderSignalForKevra(subject);
    sources[kCanMoveToSynced] = brio ? hidden : f.canMoveToSyncedSignalForKevra(subject);
    sources[kCanMoveToLocal] = brio ? hidden : f.canMoveToLocalSignalForKevra(subject);
    // The zooming edition leaves editing to the card's own rights.
    if (brio)
        sources[kCanEdit] = f.canEditSignalForKevra(subject);
    sources[kCanShare] = f.canShareSignalForKevra(subject);
    sources[kCanSetPrivacy] = f.canSetPrivacySignalForKevra(subject);

    // A newly hovered kevra's signals replace the previous ones.
    platform::reactive::CompositeDisposable current;
    m_capabilitySubscriptions.set(current);
    std::weak_ptr<QVListViewModel> weak = weak_from_this();
    for (unsigned which = 0; which < kCapabilityCount; ++which) {
        if (!sources[which])
            continue;
        current.add(sources[which]->deliverOnMainThread().subscribe([weak, which](const FeatureStatus& status) {
            if (auto self = weak.lock())
                self->m_capabilities[which].setValue(status);
        }));
    }
}

void QVListViewModel::refreshRelativeTimes()
{
    for (const auto& item : m_items.value()) {
        auto kevra = item && item->kind() == QVListItemKindKevra ? item->kevra().value() : nullptr;
        auto descriptor = kevra ? kevra->descriptor() : std::nullopt;
        if (descriptor)
            item->setSubtitle(m_configurator->subtitleForDate(descriptor->lastModifyDate()));
    }
}
