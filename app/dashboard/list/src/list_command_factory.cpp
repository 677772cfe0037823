/*
 * Builds the commands behind a kevra list: refresh, sign-out, delete, conflict resolution, fork,
 * upload, exports and snapshots. A command is created on first request and then kept; the closures
 * that need the factory hold it weakly and lock it again in later steps, so a pending job does not
 * keep it alive. Signing out and aborting it work together through the shutdown action set on open
 * documents, and running deletes are shared through a map guarded by a lock. A fork goes from the
 * library's duplication to the main queue, where the copy gets its title, owner and content before
 * a possible upload.
 */
#include <app/dashboard/list/list_command_factory.h>

#include <app/dashboard/list/list_view_model.h>
#include <app/foundation/ui/sheets.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/localizer.h>
#include <app/library/coedit_state_storage_utils.h>
#include <app/library/kevra_manager.h>
#include <app/library/xml_storage_utils.h>
#include <app/shell/kind.h>

#include <platform/base/assert.h>
#include <platform/base/hooks.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/errors.h>
#include <platform/reactive/reactive.h>
#include <platform/ui/alert.h>
#include <platform/ui/button.h>
#include <platform/ui/event.h>
#include <platform/ui/workspace.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using platform::base::HookArguments;
using platform::base::HookScope;
using platform::foundation::PropertyDictionary;
using platform::foundation::URL;
using platform::reactive::CompositeDisposable;
using platform::reactive::ObserverPtr;
using platform::reactive::ReplaySubject;
using platform::reactive::Signal;
using platform::reactive::Unit;

namespace {

constexpr const char* kCopiedKevraTitleKey = "general.copiedKevraTitle(ORIGINAL_TITLE:@)";
// No colon between the parts of the time: snapshotFileName would turn it into an underscore.
constexpr const char* kSnapshotDateFormat = "yyyy-MM-dd HH-mm-ss";
constexpr const char* kSnapshotExtension = ".snapshot";
// Longest snapshot name before the extension, in bytes: well under the 255 a file name may have.
constexpr std::size_t kSnapshotNameLimit = 200;
// A document whose editor cannot run its save workflow never answers; the export then goes on
// from the stored content, as it does after any save.
constexpr double kSaveStepTimeout = 30.0;

// A number asks for publishing when it is not zero; any other input does not.
bool publishFlag(const std::any& input)
{
    // any_cast matches the exact type and converts nothing, so each accepted type needs its own
    // probe. A long holding 2 fails the bool and int probes and gives true at the long one; an
    // empty input or a short fails them all and gives false.
    if (auto* b = std::any_cast<bool>(&input))
        return *b;
    if (auto* i = std::any_cast<int>(&input))
        return *i != 0;
    if (auto* l = std::any_cast<long>(&input))
        return *l != 0;
    if (auto* ll = std::any_cast<long long>(&input))
        return *ll != 0;
    if (auto* u = std::any_cast<unsigned>(&input))
        return *u != 0;
    if (auto* ul = std::any_cast<unsigned long>(&input))
        return *ul != 0;
    if (auto* d = std::any_cast<double>(&input))
        return *d != 0;
    if (auto* f = std::any_cast<float>(&input))
        return *f != 0;
    return false;
}

std::string localIDOf(const QVKevraManagerProtocol::KevraPtr& kevra)
{
    // A missing kevra, descriptor or id gives the empty string, so callers can compare the result
    // and use it as a key without checks of their own.
    return kevra && kevra->descriptor() ? kevra->descriptor()->localID().value_or("") : std::string();
}

// Used by the fork when the failure hook carries no error of its own, and when the duplication
// completes without a usable kevra.
Error duplicationFailedError()
{
    return Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorNoSuchFile,
        platform::base::ErrorUserInfo { { platform::base::kLocalizedFailureReasonKey, std::string("the kevra could not be duplicated") } });
}

// Runs on the main queue: the upload guard and the document controller live there.
void onMain(platform::dispatch::Block block) { platform::dispatch::mainQueue()->async(std::move(block)); }

} // namespace

// The delegate subject starts with an empty weak pointer. This gives refreshEnabledSignal a first
// value before setDelegate is called; without it the combined state would wait for a delegate.
QVListCommandFactory::QVListCommandFactory()
    : QVHookable("QVListCommandFactory", { kRefreshCommandSelector })
    , m_delegates(platform::reactive::BehaviorSubject<std::weak_ptr<QVListCommandFactoryDelegate>>::create({}))
{
}

std::shared_ptr<QVListCommandFactory> QVListCommandFactory::create(std::shared_ptr<QVListSyncManagerProtocol> syncManager,
    std::shared_ptr<QVConnectionManagerProtocol> connectionManager, std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVListFolderManagerProtocol> folderManager, std::shared_ptr<QVListLoginManagerProtocol> loginManager,
    std::shared_ptr<QVNetworkSessionProtocol> networkSession, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils,
    std::shared_ptr<QVListThumbnailCache> thumbnailCache, std::shared_ptr<QVThumbnailManagerProtocol> thumbnailManager,
    std::shared_ptr<QVListKevraIOManagerProtocol> kevraIOManager, std::optional<std::string> schemaVersion,
    std::shared_ptr<QVUploadGuard> uploadGuard, std::shared_ptr<QVDocumentController> documentController, KindProvider kind)
{
    KEVRA_ASSERT(syncManager != nullptr, "aSyncManager");
    KEVRA_ASSERT(connectionManager != nullptr, "aConnectionManager");
    KEVRA_ASSERT(kevraManager != nullptr, "aKevraManager");
    KEVRA_ASSERT(folderManager != nullptr, "aFolderManager");
    KEVRA_ASSERT(loginManager != nullptr, "aLoginManager");
    KEVRA_ASSERT(networkSession != nullptr, "aNetworkSession");
    KEVRA_ASSERT(kevraStorageUtils != nullptr, "aKevraStorageUtils");
    KEVRA_ASSERT(thumbnailCache != nullptr, "aThumbnailCache");
    KEVRA_ASSERT(thumbnailManager != nullptr, "aThumbnailManager");
    KEVRA_ASSERT(kevraIOManager != nullptr, "aKevraIOManager");
    KEVRA_ASSERT(schemaVersion.has_value(), "aSchemaVersion");
    KEVRA_ASSERT(uploadGuard != nullptr, "aUploadGuard");
    KEVRA_ASSERT(documentController != nullptr, "aDocumentController");
    // The factory has to be owned by a shared pointer from the start: the commands call
    // weak_from_this, which gives an empty pointer for an object without such an owner, and their
    // closures would then find no factory.
    std::shared_ptr<QVListCommandFactory> factory(new QVListCommandFactory());
    factory->m_syncManager = std::move(syncManager);
    // Repeated reports of the same reachability are dropped here, so they do not make the refresh
    // state compute again.
    factory->m_isReachableSignal = connectionManager->isReachableSignal().distinctUntilChanged();
    factory->m_kevraManager = std::move(kevraManager);
    factory->m_folderManager = std::move(folderManager);
    factory->m_loginManager = std::move(loginManager);
    factory->m_networkSession = std::move(networkSession);
    factory->m_kevraStorageUtils = std::move(kevraStorageUtils);
    factory->m_thumbnailCache = std::move(thumbnailCache);
    factory->m_thumbnailManager = std::move(thumbnailManager);
    factory->m_kevraIOManager = std::move(kevraIOManager);
    // The version is optional in the signature but required: it is dereferenced here, which is
    // valid only because of the assertion on it above.
    factory->m_schemaVersion = std::move(*schemaVersion);
    factory->m_uploadGuard = std::move(uploadGuard);
    factory->m_documentController = std::move(documentController);
    // The fallback asks qv_kind() on every call and does not store an answer at creation, so later
    // decisions follow its current result.
    factory->m_kind = kind ? std::move(kind) : KindProvider([] { return qv_kind(); });
    return factory;
}

void QVListCommandFactory::setDelegate(const std::shared_ptr<QVListCommandFactoryDelegate>& delegate)
{
    // The delegate goes to two places that must agree: the member for direct use, and the subject
    // that drives refreshEnabledSignal. Setting only the member would leave the refresh state
    // watching the former delegate's sign-out flag.
    m_delegate = delegate;
    m_delegates->sendNext(delegate);
}

std::string QVListCommandFactory::copiedKevraTitle(const std::string& title)
{
    return qv_formatString(qv_localizedStringForKey(*platform::foundation::Bundle::main(), kCopiedKevraTitleKey), title);
}

// Picks the kevra documents out of the open ones; documents of another type give null and are
// skipped. The pointers carry no ownership, so use them at once, as the sign-out commands do, and
// do not store them.
std::vector<QVKevraDocument*> QVListCommandFactory::kevraDocuments() const
{
    std::vector<QVKevraDocument*> documents;
    for (const auto& document : m_documentController->documents())
        if (auto* kevraDocument = QVKevraDocumentOf(document))
            documents.push_back(kevraDocument);
    return documents;
}

// --- account commands

Signal<bool> QVListCommandFactory::refreshEnabledSignal() const
{
    // Without a delegate nobody is signing out.
    auto loggingOut = m_delegates->signal()
                          .map([](const std::weak_ptr<QVListCommandFactoryDelegate>& weak) {
                              auto delegate = weak.lock();
                              return delegate ? delegate->loggingOut().signal() : Signal<bool>::just(false);
                          })
                          .switchToLatest();
    // The four sources are combined into one flag, computed again when one of them changes. Signed
    // in, reachable, not signing out and not fetching gives true; the start of a fetch alone turns
    // it to false until the fetch ends.
    return platform::reactive::combineLatest(loggingOut, m_loginManager->isAuthenticated().signal(),
        m_kevraManager->fetchCycleInProgress().signal(), m_isReachableSignal)
        .map([](const std::tuple<bool, bool, bool, bool>& state) {
            auto [loggingOutNow, authenticated, fetching, reachable] = state;
            return !loggingOutNow && authenticated && !fetching && reachable;
        });
}

const std::shared_ptr<QVListCommandFactory::RefreshCommand>& QVListCommandFactory::refreshCommand()
{
    if (!m_refreshCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        // The input is of any type, and publishFlag reduces it to whether local changes should be
        // published too. The execution sends no values: it completes when the in-progress flag
        // reads false.
        m_refreshCommand = RefreshCommand::create(refreshEnabledSignal(), [weak](const std::any& input) {
            auto self = weak.lock();
            if (!self)
                return Signal<Unit>::empty();
            // The scope lasts until this closure returns, so it covers the scheduling of the fetch
            // and not the fetch's whole run.
            HookScope hook(self->hookPoint(kRefreshCommandSelector), { input });
            self->m_kevraManager->fetchWithPublishingChanges(publishFlag(input));
            // The fetch is only scheduled: the flag may still read false, which ends the execution at once.
            return self->m_kevraManager->fetchCycleInProgress()
                .signal()
                .filter([](bool inProgress) { return !inProgress; })
                .take(1)
                .ignoreValues()
                .map([](bool) { return Unit {}; });
        });
    }
    return m_refreshCommand;
}

// Signing out runs in stages: mark the open kevra documents, close all documents, stop the network
// work, then deauthenticate. The stages report through callbacks, so the outcome goes into a
// replay subject, which still delivers it when the caller subscribes after the sign-out has ended.
const std::shared_ptr<QVListCommandFactory::UnitCommand>& QVListCommandFactory::logoutCommand()
{
    if (!m_logoutCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        m_logoutCommand = UnitCommand::create([weak](const Unit&) {
            auto subject = ReplaySubject<Unit>::create();
            auto self = weak.lock();
            if (!self) {
                subject->sendCompleted();
                return subject->signal();
            }
            // The mark has to be set before closing starts, so that a document already knows
            // during its close that a sign-out is the cause. abortLogoutCommand later finds the
            // documents by the same mark.
            for (auto* document : self->kevraDocuments())
                document->setShutdownAction(QVShutdownActionLogout);
            self->m_documentController->closeAllDocumentsWithCompletionHandler([weak, subject](bool allClosed) {
                // The factory is locked anew because closing may take as long as the user needs to
                // answer. If it is gone by then, the sign-out ends without a value or an error.
                auto self = weak.lock();
                if (!self) {
                    subject->sendCompleted();
                    return;
                }
                if (!allClosed) {
                    // The documents keep their sign-out action: one that saves first continues the sign-out.
                    subject->sendError(Error(kQVListCommandFactoryErrorDomain, kQVListCommandFactoryErrorDocumentsStayOpen));
                    return;
                }
                // Transfers and requests are cancelled only once every document has closed, since
                // a refused close leaves the user signed in and the work still wanted. They go
                // before the deauthentication, so that they do not run on while the account is
                // being dropped.
                self->m_syncManager->cancelAllDownloads();
                self->m_syncManager->cancelAllUploads();
                self->m_networkSession->cancelAllRequests();
                self->m_loginManager->deauthenticate().subscribe([subject](const Unit& value) { subject->sendNext(value); },
                    [subject](const Error& error) { subject->sendError(error); }, [subject] { subject->sendCompleted(); });
            });
            return subject->signal();
        });
    }
    return m_logoutCommand;
}

std::size_t QVListCommandFactory::numberOfKevrasWaitingToBeSent()
{
    // Counted from the current values of both lists, so the number is a snapshot: it does not
    // follow uploads that finish while a dialog shows it.
    return QVListViewModel::numberOfKevrasWaitingToBeSent(m_kevraManager->kevras().value(), m_kevraManager->pendingRemoteOperations().value(), nullptr);
}

// Signs out directly when no kevra waits to be sent, and asks first when some do. Without a window
// there is nowhere to show the question, so the sign-out then goes ahead even with kevras waiting.
// Null commands make the call do nothing.
void QVSignOutAskingFirst(const std::shared_ptr<QVListCommandFactoryProtocol>& commands, const std::shared_ptr<platform::ui::Window>& window)
{
    if (!commands)
        return;
    // The closure holds the commands strongly, so they live until the sheet is answered. The error
    // handler is empty on purpose of the call's contract: a failed sign-out is not reported from
    // here.
    auto signOut = [commands] { commands->logoutCommand()->execute().subscribe(nullptr, [](const Error&) {}); };
    const auto waiting = commands->numberOfKevrasWaitingToBeSent();
    if (waiting == 0 || !window) {
        signOut();
        return;
    }
    auto text = [](const std::string& key) { return qv_localizedStringForKey(*platform::foundation::Bundle::main(), key, {}); };
    // The singular has a text of its own. With 1 waiting the [one] key is used; with 3 the [other]
    // key is used and its "%@" becomes "3".
    auto title = text(waiting == 1 ? "listView.signOutAlert.title[one]" : "listView.signOutAlert.title[other](COUNT:@)");
    // Replaces the first placeholder only, and leaves a text without one as it is.
    if (auto at = title.find("%@"); at != std::string::npos)
        title.replace(at, 2, std::to_string(waiting));
    auto alert = platform::ui::Alert::create();
    alert->setAlertStyle(platform::ui::AlertStyle::Warning);
    alert->setMessageText(title);
    alert->setInformativeText(text("listView.signOutAlert.message"));
    alert->addButtonWithTitle(text("listView.signOutAlert.signOutButton.title"));
    alert->addButtonWithTitle(text("listView.signOutAlert.cancelButton.title"))->setKeyEquivalent(platform::ui::KeyCharacters::Escape);
    qv_showForWindow(alert, window, [signOut](long response) {
        // The sign-out button was added first and therefore answers with the first-button code.
        // Swapping the two addButtonWithTitle calls would make cancelling sign the user out.
        if (response == platform::ui::ModalResponse::AlertFirstButton)
            signOut();
    });
}

const std::shared_ptr<QVListCommandFactory::UnitCommand>& QVListCommandFactory::abortLogoutCommand()
{
    if (!m_abortLogoutCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        // Resets only the documents still marked for sign-out, so a document that carries another
        // shutdown action keeps it. Documents that are already closed are not opened again.
        m_abortLogoutCommand = UnitCommand::create([weak](const Unit&) {
            if (auto self = weak.lock())
                for (auto* document : self->kevraDocuments())
                    if (document->shutdownAction() == QVShutdownActionLogout)
                        document->setShutdownAction(QVShutdownActionNone);
            return Signal<Unit>::empty();
        });
    }
    return m_abortLogoutCommand;
}

const std::shared_ptr<QVListCommandFactory::UnitCommand>& QVListCommandFactory::startSearchCommand()
{
    // The execution has no work of its own and completes at once without a value.
    if (!m_startSearchCommand)
        m_startSearchCommand = UnitCommand::create([](const Unit&) { return Signal<Unit>::empty(); });
    return m_startSearchCommand;
}

// --- thumbnails

void QVListCommandFactory::useThumbnailFromLocalThumbnailURLForNewThumbnailURL(const std::optional<URL>& from, const std::optional<URL>& to)
{
    if (!to)
        return;
    // Gives the new URL an image before its own thumbnail has been loaded: the one cached for the
    // old URL, else the placeholder. When neither can be found, the cache is left as it was.
    auto image = from ? m_thumbnailCache->objectForKeyedSubscript(from->absoluteString()) : nullptr;
    if (!image)
        image = platform::ui::Image::named("thumb_placeholder");
    if (image)
        m_thumbnailCache->setObjectForKeyedSubscript(image, to->absoluteString());
}

void QVListCommandFactory::updateThumbnailForKevra(const KevraPtr& kevra)
{
    // Without a thumbnail URL there is nothing to load, so the call ends quietly.
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->thumbnailURL())
        return;
    const URL url = *kevra->descriptor()->thumbnailURL();
    // The id is kept for finding the list item when the image arrives. The item itself is not
    // remembered, because the list may have replaced it by then.
    auto localID = kevra->descriptor()->localID();
    std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
    // The list's items live on the main thread.
    m_thumbnailManager->thumbnailWithURLForKeyForceUpdate(url, url.absoluteString(), true)
        .deliverOnMainThread()
        .subscribe([weak, kevra, localID](const QVCacheObject&) {
            auto self = weak.lock();
            auto delegate = self ? self->delegate() : nullptr;
            if (!delegate)
                return;
            for (const auto& item : delegate->items()) {
                // Two absent optionals compare equal, so the item's id is checked for presence
                // first. Otherwise a kevra without a local id would be matched to an unrelated
                // item that has none either.
                if (item->localID() && item->localID() == localID) {
                    delegate->updateItemWithKevra(item, kevra);
                    return;
                }
            }
            KevraLog::shared().log("list item disappeared before getting the new thumbnail", Log::Level::warning, {}, {},
                __FILE__, __func__, __LINE__);
        });
}

// --- kevra commands

const std::shared_ptr<QVListCommandFactory::RemoveCommand>& QVListCommandFactory::removeKevraCommand()
{
    if (!m_removeKevraCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        // Deletes one kevra in a fixed order: register the delete under the local id, cancel the
        // kevra's transfers, wait until it is idle, delete it locally and remotely, then refresh
        // the folders. The outcome carries no values, only completion or an error.
        m_removeKevraCommand = RemoveCommand::create([weak](const KevraPtr& kevra) {
            KEVRA_ASSERT(kevra != nullptr, "kevraToRemove");
            auto self = weak.lock();
            if (!self)
                return Signal<std::monostate>::empty();
            auto localID = localIDOf(kevra);
            auto outcome = ReplaySubject<std::monostate>::create();
            {
                std::lock_guard guard(self->m_removingLock);
                // A second delete of the same kevra joins the running one and gets its outcome.
                // The lookup and the entry below share one lock, so two calls at the same moment
                // cannot both register.
                if (auto running = self->m_removing.find(localID); running != self->m_removing.end())
                    return running->second->signal();
                self->m_removing.emplace(localID, outcome);
            }
            // The transfers are cancelled before the wait below, because a running upload or
            // download could keep the kevra from becoming idle for as long as it lasts.
            self->m_syncManager->cancelUploadForLocalID(localID);
            self->m_syncManager->cancelDownloadForLocalID(localID);
            // Read before the delete: a kevra with an oid calls for a folder refresh afterwards,
            // one without it does not.
            bool hasOID = kevra->descriptor() && kevra->descriptor()->oid().has_value();
            // Lets a set of kevras through once the one with this id is idle, or is no longer in
            // the set. The second case matters: a kevra removed by other means would otherwise
            // keep the delete waiting for ever.
            auto idle = self->m_kevraManager->kevras().signal().filter([localID](const QVKevraSet& kevras) {
                for (const auto& candidate : kevras)
                    if (localIDOf(candidate) == localID)
                        return candidate->syncState() == QVKevraSyncStateIdle;
                return true;
            });
            // The library's delete itself, never refused because another runs: a delete the
            // service is slow to answer must not cost the user's next one.
            idle.take(1)
                .then([weak, kevra, hasOID] {
                    auto self = weak.lock();
                    // The wait may have been long, so both the factory and the descriptor are
                    // checked again. If either is missing, the delete ends as completed without
                    // calling the library.
                    if (!self || !kevra->descriptor())
                        return Signal<std::monostate>::empty();
                    return self->m_kevraManager->deleteKevraWithDescriptor(*kevra->descriptor(), QVKevraDeleteMethodLocalAndRemote)
                        .doCompleted([weak, hasOID] {
                            if (auto self = weak.lock(); self && hasOID)
                                self->m_folderManager->refreshFolders();
                        });
                })
                .finally([weak, localID, outcome] {
                    // Runs after success and after failure alike. An entry left behind would hand
                    // its old outcome to any later delete of the same id, which would then never
                    // start.
                    if (auto self = weak.lock()) {
                        std::lock_guard guard(self->m_removingLock);
                        // Erases the entry only when it still holds this run's outcome, so one run
                        // cannot take away the entry of another.
                        if (auto running = self->m_removing.find(localID); running != self->m_removing.end() && running->second == outcome)
                            self->m_removing.erase(running);
                    }
                })
                .subscribe([](const std::monostate&) {}, [outcome](const Error& error) { outcome->sendError(error); },
                    [outcome] { outcome->sendCompleted(); });
            // The work was subscribed above and does not depend on the returned signal: a caller
            // that drops it loses the report, and the delete carries on.
            return outcome->signal();
        });
        // Every confirmed delete is taken: one confirmed while another runs goes beside it.
        m_removeKevraCommand->setAllowsConcurrentExecution(true);
    }
    return m_removeKevraCommand;
}

const std::shared_ptr<QVListCommandFactory::ResolveConflictCommand>& QVListCommandFactory::resolveConflictCommand()
{
    if (!m_resolveConflictCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        m_resolveConflictCommand = ResolveConflictCommand::create([weak](const ResolveConflictInput& input) {
            const auto& kevra = std::get<0>(input);
            auto strategy = std::get<1>(input);
            auto title = std::get<2>(input);
            // Without a given title the resolved kevra gets the localised copy title made from the
            // source's title; a source without a title counts as having an empty one.
            if (!title)
                title = copiedKevraTitle(kevra && kevra->descriptor() ? kevra->descriptor()->title().value_or("") : "");
            auto subject = ReplaySubject<KevraPtr>::create();
            auto self = weak.lock();
            if (!self) {
                subject->sendCompleted();
                return subject->signal();
            }
            self->m_syncManager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(kevra, strategy, title,
                [weak, kevra, subject](const KevraPtr& resolved) {
                    if (auto self = weak.lock()) {
                        self->useThumbnailFromLocalThumbnailURLForNewThumbnailURL(kevra->descriptor()->thumbnailURL(),
                            resolved && resolved->descriptor() ? resolved->descriptor()->thumbnailURL() : std::nullopt);
                        // Comes after the cached image has been carried over, so that the list has
                        // something to show until this forced load delivers.
                        self->updateThumbnailForKevra(resolved);
                    }
                    // The result is sent without waiting for the thumbnail, so a slow or failed
                    // image load does not hold up the resolution.
                    subject->sendNext(resolved);
                    subject->sendCompleted();
                },
                [subject](const Error& error) { subject->sendError(error); });
            return subject->signal();
        });
    }
    return m_resolveConflictCommand;
}

const std::shared_ptr<QVListCommandFactory::ForkCommand>& QVListCommandFactory::forkKevraCommand()
{
    if (!m_forkKevraCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        // Forks a kevra from three inputs: the source, optional XML to replace its content, and an
        // optional title. A source without a descriptor ends the fork with no value and no error.
        // Otherwise the library duplicates the kevra and finishFork adapts the copy.
        m_forkKevraCommand = ForkCommand::create([weak](const ForkInput& input) {
            return Signal<KevraPtr>([weak, input](const ObserverPtr<KevraPtr>& observer, const CompositeDisposable& lifetime) {
                auto self = weak.lock();
                const auto& source = std::get<0>(input);
                if (!self || !source || !source->descriptor()) {
                    observer->completed();
                    return;
                }
                // The kevra manager reports a failed duplication only to its hook point and never
                // calls the completion; the fork ends with that failure instead of running for ever.
                struct Run {
                    // Guards the flag and the token, because the failure hook, the library's
                    // completion and the disposal of the signal may compete to end the same run.
                    std::mutex lock;
                    bool ended = false;
                    std::optional<platform::base::HookToken> hook;
                    // True for the first caller only; removes the hook.
                    bool end()
                    {
                        // Whoever comes first gets true and may report to the observer; the others
                        // get false and stay silent. This is what keeps the observer from
                        // receiving both an error and a result.
                        std::lock_guard guard(lock);
                        if (ended)
                            return false;
                        ended = true;
                        if (hook)
                            platform::base::hooks().remove(*hook);
                        return true;
                    }
                };
                auto run = std::make_shared<Run>();
                auto sourceLocalID = source->descriptor()->localID();
                {
                    // Held while the hook is registered. If the hook fires on another thread at
                    // once, its end() waits here until the token is stored; otherwise the run
                    // would end with no token to remove, and the hook would stay registered.
                    std::lock_guard guard(run->lock);
                    run->hook = platform::base::hooks().before(QVKevraManager::kDidFailDuplicatingHook,
                        [run, observer, sourceLocalID](const HookArguments& arguments) {
                            // The hook point is shared by all duplications, so the failed
                            // descriptor's local id decides whether the failure belongs to this
                            // fork. Arguments that are missing or of another type give null and
                            // are ignored.
                            const auto* failed = arguments.empty() ? nullptr : std::any_cast<QVKevraDescriptor>(&arguments[0]);
                            if (!failed || failed->localID() != sourceLocalID)
                                return;
                            // The error is optional in the hook's arguments; without one the
                            // general duplication error is sent.
                            const auto* error = arguments.size() > 1 ? std::any_cast<Error>(&arguments[1]) : nullptr;
                            if (run->end())
                                observer->error(error ? *error : duplicationFailedError());
                        });
                }
                // Disposing the signal ends the run too: the hook is removed, and a completion
                // that arrives later finds the run ended and sends nothing.
                lifetime.add(platform::reactive::Disposable::create([run] { run->end(); }));
                self->m_kevraManager->duplicateKevra(source, [weak, input, run, observer](const KevraPtr& duplicate) {
                    onMain([weak, input, run, observer, duplicate] {
                        auto self = weak.lock();
                        if (!duplicate || !duplicate->descriptor() || !self) {
                            if (run->end())
                                observer->error(duplicationFailedError());
                            return;
                        }
                        // The copy is finished before the run is checked, so a fork whose
                        // subscriber has left still gets its title, owner and content. Only the
                        // report is dropped in that case.
                        auto outcome = self->finishFork(input, duplicate);
                        if (!run->end())
                            return;
                        if (!outcome) {
                            observer->error(outcome.error());
                            return;
                        }
                        observer->next(*outcome);
                        observer->completed();
                    });
                });
            });
        });
    }
    return m_forkKevraCommand;
}

// Turns a plain duplicate into a fork: writes new XML if given, sets title, owner and privacy,
// stores the descriptor, marks local changes and starts an upload when allowed. Both the source
// and the duplicate need a descriptor, which the caller has checked. It belongs on the main queue
// because of the upload guard.
Expected<QVListCommandFactory::KevraPtr> QVListCommandFactory::finishFork(const ForkInput& input, const KevraPtr& duplicate)
{
    const auto& source = std::get<0>(input);
    const auto& xml = std::get<1>(input);
    const auto& givenTitle = std::get<2>(input);
    const QVKevraDescriptor copied = *duplicate->descriptor();
    auto title = givenTitle ? *givenTitle : copiedKevraTitle(copied.title().value_or(""));
    // For the Brio kind a fork becomes private whatever the source was; for other kinds the
    // duplicate keeps the privacy it was copied with.
    unsigned privacy = kind() == QVKindBrio ? QVKevraPrivacyPrivate : copied.privacy();
    // The copy belongs to the account signed in now and not to the source's owner. Without an
    // account the user id becomes 0 and both names become null.
    auto account = m_loginManager->userAccount().value();

    // This list and the values below must name the same properties. The values build the new
    // descriptor, while the list tells the manager which fields to store; a key missing here would
    // change the returned kevra but not the stored one.
    std::vector<std::string> fields { "title", "ownerUserID", "ownerFirstName", "ownerLastName", "privacy" };
    PropertyDictionary values;
    values["title"] = title;
    values["ownerUserID"] = account ? account->userID() : std::int64_t(0);
    values["ownerFirstName"] = account && account->firstName() ? platform::foundation::PropertyValue(*account->firstName()) : nullptr;
    values["ownerLastName"] = account && account->lastName() ? platform::foundation::PropertyValue(*account->lastName()) : nullptr;
    values["privacy"] = static_cast<std::int64_t>(privacy);

    if (xml) {
        // The content is written before the descriptor is touched, so a failed write returns its
        // error while title, owner and hash are still as copied.
        auto written = m_kevraStorageUtils->xmlStorageUtilsWithStorageID(copied.storageID().value_or(""))->writeXML(*xml);
        if (!written)
            return written.error();
        // The copied hash describes the old content. It is cleared together with the write, or the
        // new XML would go on carrying the hash of the XML it replaced.
        fields.push_back("contentHash");
        values["contentHash"] = nullptr;
    }

    auto updated = copied.modelByUpdatingPropertiesWithDictionary(values);
    KEVRA_ASSERT(updated.has_value(), "updatedDescriptor");
    // The new descriptor is set on a copy, so the kevra object handed over by the library is not
    // changed here.
    auto fork = duplicate->copy();
    fork->setDescriptor(*updated);
    m_kevraManager->updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(fields, *updated, copied.localID().value_or(""));

    // Marks the fork as having local changes. The hash is taken from the updated descriptor, so it
    // is null when new XML was written and the copied one otherwise.
    PropertyDictionary coedit { { "hasLocalChanges", true } };
    coedit["contentHash"] = updated->contentHash() ? platform::foundation::PropertyValue(*updated->contentHash()) : nullptr;
    // The state is stored when it can be built and the copy has a storage id. A failure to store
    // it is ignored and does not fail the fork.
    if (auto state = QVCoeditSessionState::modelWithDictionary(coedit); state && copied.storageID())
        (void)m_kevraStorageUtils->coeditStateStorageUtilsWithStorageID(*copied.storageID())->persistSessionState(*state);

    // The copy shows the source's thumbnail: its stored bytes as they are, copied off the main
    // thread (a file read and written), never decoded and encoded again.
    const auto from = source->descriptor()->thumbnailURL();
    const auto& to = updated->thumbnailURL();
    if (from && to)
        platform::dispatch::globalQueue()->async(
            [cache = m_thumbnailCache, from = from->absoluteString(), to = to->absoluteString()] {
                // With nothing cached for the source, the new URL gets no entry. The closure owns
                // the cache pointer and both strings, so it does not depend on the factory still
                // being there.
                if (auto bytes = cache->objectForKey(from))
                    cache->setObjectForKey(std::move(bytes), to);
            });

    KevraPtr result = fork;
    // A fork that the guard does not accept remains local and still counts as a success. An
    // accepted one is returned while its upload is under way; the upload's result is not awaited.
    if (m_uploadGuard->eligibleForBrioUpload(result))
        m_syncManager->uploadKevra(result);
    return result;
}

const std::shared_ptr<QVListCommandFactory::KevraCommand>& QVListCommandFactory::duplicateKevraCommand()
{
    if (!m_duplicateKevraCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        // A duplicate is a fork with no new XML and no given title, so the content stays as copied
        // and the title is the localised copy title.
        m_duplicateKevraCommand = KevraCommand::create([weak](const KevraPtr& kevra) {
            auto self = weak.lock();
            return self ? self->forkKevraCommand()->execute(ForkInput { kevra, std::nullopt, std::nullopt }) : Signal<KevraPtr>::empty();
        });
    }
    return m_duplicateKevraCommand;
}

const std::shared_ptr<QVListCommandFactory::MoveToSyncedCommand>& QVListCommandFactory::moveToSyncedCommand()
{
    if (!m_moveToSyncedCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        m_moveToSyncedCommand = MoveToSyncedCommand::create([weak](const KevraPtr& kevra) {
            auto self = weak.lock();
            if (!self)
                return Signal<float>::empty();
            // The upload guard is asked only for the Brio kind. A refusal ends the command like an
            // upload that sends no progress: it completes, with no error to show.
            if (self->kind() == QVKindBrio && !self->m_uploadGuard->eligibleForBrioUpload(kevra))
                return Signal<float>::empty();
            return self->m_syncManager->uploadKevra(kevra);
        });
    }
    return m_moveToSyncedCommand;
}

const std::shared_ptr<QVListCommandFactory::MoveToLocalCommand>& QVListCommandFactory::moveToLocalCommand()
{
    if (!m_moveToLocalCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        m_moveToLocalCommand = MoveToLocalCommand::create([weak](const KevraPtr& kevra) {
            auto self = weak.lock();
            if (!self)
                return Signal<Unit>::empty();
            // The synced kevra goes only once its local copy exists; the library finishes the
            // two at its next start when the program ends between them.
            self->m_kevraManager->moveKevraToLocal(kevra);
            // Completes without a value once the call has returned, so a subscriber learns nothing
            // here about how the move went.
            return Signal<Unit>::empty();
        });
    }
    return m_moveToLocalCommand;
}

// --- exports and snapshots

Signal<Unit> QVListCommandFactory::saveStep(const std::shared_ptr<platform::ui::Document>& document)
{
    // Saves one open document as a step before an export. The signal sends no value; it completes
    // when the save answers. A timeout or an error is turned into a normal completion, so the step
    // after it runs in any case. A document of another type completes at once.
    return Signal<Unit>([document](const ObserverPtr<Unit>& observer, const CompositeDisposable&) {
        auto* kevraDocument = QVKevraDocumentOf(document);
        if (!kevraDocument) {
            observer->completed();
            return;
        }
        // The flag lets only the first answer through, should the handler be called more than
        // once. It is shared because a once_flag cannot be copied, while the closure that holds it
        // may be.
        auto answered = std::make_shared<std::once_flag>();
        kevraDocument->saveWithCompletionHandler([observer, answered] { std::call_once(*answered, [&] { observer->completed(); }); });
    })
        .timeout(platform::dispatch::seconds(kSaveStepTimeout))
        .catchTo(Signal<Unit>::empty());
}

const std::shared_ptr<QVListCommandFactory::ExportKvbCommand>& QVListCommandFactory::exportKvbCommand()
{
    if (!m_exportKvbCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        m_exportKvbCommand = ExportKvbCommand::create([weak](const ExportKvbInput& input) {
            auto self = weak.lock();
            if (!self)
                return Signal<float>::empty();
            const auto& [kevra, url, ignoreMissing] = input;
            auto document = self->m_documentController->kevraDocumentForLocalID(localIDOf(kevra));
            // An open document is always saved first, changed or not.
            auto save = document ? saveStep(document) : Signal<Unit>::empty();
            // The later step gets its own copies, because it may run long after the input
            // reference has ended, for instance after a save of many seconds.
            auto exported = kevra;
            auto destination = url;
            bool ignore = ignoreMissing;
            // The steps hold the factory weakly: a job that never ends must not keep its IO
            // manager, and with it the job itself, alive.
            return save.then([weak, exported, destination, ignore] {
                // The save may have outlasted the factory. In that case the command completes
                // without exporting anything.
                auto self = weak.lock();
                return self ? self->m_kevraIOManager->exportKevraAsKvb(*exported, ignore, destination) : Signal<float>::empty();
            });
        });
        // Exports of several kevras may run side by side; a second one need not wait for the first
        // to end.
        m_exportKvbCommand->setAllowsConcurrentExecution(true);
    }
    return m_exportKvbCommand;
}

const std::shared_ptr<QVListCommandFactory::ExportPortableCommand>& QVListCommandFactory::exportPortableKevraCommand()
{
    if (!m_exportPortableKevraCommand) {
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        // Exports one kevra for several platforms in turn and reports a single progress for all of
        // them. The steps are gathered in a list and joined at the end, so each starts after the
        // one before it has completed.
        m_exportPortableKevraCommand = ExportPortableCommand::create([weak](const ExportPortableInput& input) {
            auto self = weak.lock();
            if (!self)
                return Signal<double>::empty();
            auto kevra = std::get<0>(input);
            auto url = std::get<1>(input);
            bool ignoreMissing = std::get<2>(input);
            const auto& platforms = std::get<3>(input);
            std::vector<Signal<double>> steps;
            auto document = self->m_documentController->kevraDocumentForLocalID(localIDOf(kevra));
            auto* kevraDocument = QVKevraDocumentOf(document);
            // Unlike the kvb export, this one saves an open document only when it has unsaved
            // changes. Ignoring the values and mapping them to a number only fits the step to the
            // list's type, so the save adds no progress.
            if (kevraDocument && kevraDocument->hasUnsavedChanges())
                steps.push_back(saveStep(document).ignoreValues().map([](const Unit&) { return 0.0; }));
            // Used as the divisor inside the loop only, so an empty platform list never divides by
            // zero: the command then just saves, if needed, and completes.
            double count = static_cast<double>(platforms.size());
            for (std::size_t index = 0; index < platforms.size(); ++index) {
                long platform = platforms[index];
                double offset = static_cast<double>(index);
                // Deferred so that the export is requested when its turn comes. A direct call here
                // would ask the IO manager for every platform at once, before the document has
                // been saved.
                steps.push_back(Signal<double>::defer([weak, kevra, platform, url, ignoreMissing, offset, count] {
                    auto self = weak.lock();
                    if (!self)
                        return Signal<double>::empty();
                    return self->m_kevraIOManager->exportKevraAsPortable(*kevra, platform, url, ignoreMissing).map([offset, count](float progress) {
                        // Maps one platform's progress to its share of the whole. With two
                        // platforms, half of the second gives (0.5 + 1) / 2 = 0.75, and the end of
                        // the first gives (1 + 0) / 2 = 0.5.
                        return (static_cast<double>(progress) + offset) / count;
                    });
                }));
            }
            return Signal<double>::concat(std::move(steps));
        });
        m_exportPortableKevraCommand->setAllowsConcurrentExecution(true);
    }
    return m_exportPortableKevraCommand;
}

// Builds the file name from title and time, replaces characters that cannot stand in it, limits
// its length and adds the extension. The title "a/b" with the time "T" becomes "a_b T.snapshot".
std::string QVListCommandFactory::snapshotFileName(const std::string& title, const std::string& time)
{
    std::string name;
    // The byte is read as unsigned so that the bytes of non-ASCII characters, from 0x80 up, pass
    // unchanged. As a signed char they would be negative, fall below 0x20 and become underscores.
    for (unsigned char c : title + " " + time) {
        // Nothing in a title may lead out of the Desktop or make a name the file system refuses.
        if (c == '/' || c == ':' || c == '\\' || c < 0x20 || c == 0x7f)
            name += '_';
        else
            name += static_cast<char>(c);
    }
    // A leading dot would hide the file. One replacement is enough to end the loop: "..a" becomes
    // "_.a".
    while (!name.empty() && name.front() == '.')
        name.front() = '_';
    if (name.size() > kSnapshotNameLimit) {
        std::size_t cut = kSnapshotNameLimit;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character fills
        // positions 199 to 201, the cut moves from 200 back to 199 and the character is dropped
        // whole.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        // At most 200 bytes remain, and the extension adds 9. Even with the " (999)" that
        // claimSnapshotFile may insert, the name has 215 bytes.
        name.resize(cut);
    }
    return name + kSnapshotExtension;
}

namespace {

// Claims a new file for the snapshot: the name itself, else "<name> (2)", "(3)" … in the folder.
Expected<platform::foundation::Path> claimSnapshotFile(const platform::foundation::Path& folder, const std::string& fileName)
{
    // Relies on the name ending with the snapshot extension, as snapshotFileName guarantees. A
    // shorter name would make the subtraction wrap around.
    std::string stem = fileName.substr(0, fileName.size() - std::string(kSnapshotExtension).size());
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // The number goes before the extension, so "a.snapshot" is followed by "a (2).snapshot"
        // and the file type stays the same.
        auto candidate = attempt == 1 ? fileName : stem + " (" + std::to_string(attempt) + ")" + kSnapshotExtension;
        auto path = platform::foundation::pathUnderRoot(folder, candidate);
        if (!path)
            return path.error();
        // The file must lie directly in the folder; a candidate that resolves into a subfolder is
        // refused.
        if (path->parent_path() != folder)
            return Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorOutsideRoot);
        // O_EXCL makes checking and creating one step: the open fails if the name exists, so two
        // snapshots cannot claim the same file. The empty file left behind keeps the name taken
        // until the export writes to it.
        int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return *path;
        }
        // Only a taken name is worth another try. Other failures, such as a folder that cannot be
        // written to, would meet the next name as well, so they end the search with the path and
        // the error number.
        if (errno != EEXIST)
            return Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorWrite,
                platform::base::ErrorUserInfo { { platform::foundation::kFilePathErrorKey, path->string() },
                    { platform::foundation::kErrnoErrorKey, static_cast<std::int64_t>(errno) } });
    }
    // Reached when the plain name and the numbers 2 to 999 are all taken.
    return Error(platform::foundation::kFileErrorDomain, platform::foundation::kFileErrorExists);
}

} // namespace

const std::shared_ptr<QVListCommandFactory::SnapshotCommand>& QVListCommandFactory::createStorageSnapshotCommand()
{
    if (!m_createStorageSnapshotCommand) {
        // The folder and the date formatter are set up once, together with the command, and used
        // again by every snapshot after it.
        m_snapshotFolder = platform::foundation::userDirectory(platform::foundation::UserDirectory::Desktop);
        auto formatter = platform::foundation::DateFormatter::create(kSnapshotDateFormat, "en");
        KEVRA_ASSERT(formatter.hasValue(), "snapshotDateFormatter");
        m_snapshotDateFormatter = std::move(*formatter);
        std::weak_ptr<QVListCommandFactory> weak = weak_from_this();
        m_createStorageSnapshotCommand = SnapshotCommand::create([weak](const KevraPtr& kevra) {
            KEVRA_ASSERT(kevra != nullptr, "kevra");
            auto self = weak.lock();
            if (!self)
                return Signal<float>::empty();
            auto title = kevra->descriptor() ? kevra->descriptor()->title().value_or("") : std::string();
            // The time goes down to the second, so names rarely meet; two snapshots of one kevra
            // within the same second are told apart by the number added in claimSnapshotFile.
            auto name = snapshotFileName(title, self->m_snapshotDateFormatter->string(platform::foundation::Date::now()));
            auto path = claimSnapshotFile(self->m_snapshotFolder, name);
            // A file that cannot be claimed becomes the command's error, and the IO manager is
            // never asked to start.
            if (!path)
                return Signal<float>::error(path.error());
            auto file = *path;
            return self->m_kevraIOManager->createStorageSnapshotForKevra(*kevra, URL::fileURL(file))
                .deliverOnMainThread()
                .doError([file](const Error&) {
                    // Only the claim of a job that wrote nothing goes; a partial snapshot stays for inspection.
                    std::error_code ignored;
                    // When the size cannot be read, this overload returns the largest value and
                    // not 0, so a file in an unknown state is kept.
                    if (std::filesystem::file_size(file, ignored) == 0)
                        std::filesystem::remove(file, ignored);
                })
                .doCompleted([file] { platform::ui::Workspace::shared().selectFile(file); });
        });
        m_createStorageSnapshotCommand->setAllowsConcurrentExecution(true);
    }
    return m_createStorageSnapshotCommand;
}
