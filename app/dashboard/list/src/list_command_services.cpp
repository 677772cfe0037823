/*
 * Stands between the dashboard list and the sync, login, folder and input/output managers. Each
 * adapter shares ownership of its manager, checks it for null once in the constructor, then hands
 * calls straight on without state of its own, so results and progress are the manager's. Two
 * folder methods do more: one turns a refresh into a command execution, the other derives an event
 * stream from the running flags of two commands.
 */
#include <app/dashboard/list/list_command_services.h>

#include <app/accounts/login_manager.h>
#include <app/library/folder_manager.h>
#include <app/sync/sync_manager.h>
#include <app/transfer/kevra_io_manager.h>

#include <platform/base/assert.h>

using platform::reactive::Signal;

QVListSyncManagerAdapter::QVListSyncManagerAdapter(std::shared_ptr<QVSyncManager> syncManager) : m_syncManager(std::move(syncManager))
{
    // The member is checked, not the parameter: the initializer list has already moved from
    // syncManager, which is null by now. The methods below dereference m_syncManager without a
    // check of their own.
    KEVRA_ASSERT(m_syncManager != nullptr, "aSyncManager");
}

Signal<float> QVListSyncManagerAdapter::uploadKevra(const KevraPtr& kevra) { return m_syncManager->uploadKevra(kevra); }
bool QVListSyncManagerAdapter::hasUnfinishedCreateForKevra(const KevraPtr& kevra) const { return m_syncManager->hasUnfinishedCreateForKevra(kevra); }
Signal<float> QVListSyncManagerAdapter::downloadKevra(const KevraPtr& kevra) { return m_syncManager->downloadKevra(kevra); }
Signal<float> QVListSyncManagerAdapter::downloadKevraExpedited(const KevraPtr& kevra) { return m_syncManager->downloadKevraExpedited(kevra); }
void QVListSyncManagerAdapter::cancelUploadForLocalID(const std::string& localID) { m_syncManager->cancelUploadForLocalID(localID); }
void QVListSyncManagerAdapter::cancelDownloadForLocalID(const std::string& localID) { m_syncManager->cancelDownloadForLocalID(localID); }
void QVListSyncManagerAdapter::cancelAllDownloads() { m_syncManager->cancelAllDownloads(); }
void QVListSyncManagerAdapter::cancelAllUploads() { m_syncManager->cancelAllUploads(); }
Signal<long> QVListSyncManagerAdapter::pendingOperationCount() const { return m_syncManager->pendingOperationCount().signal(); }
Signal<float> QVListSyncManagerAdapter::downloadProgressSignalForLocalID(const std::string& localID)
{
    return m_syncManager->downloadProgressSignalForLocalID(localID);
}
Signal<float> QVListSyncManagerAdapter::uploadProgressSignalForLocalID(const std::string& localID)
{
    return m_syncManager->uploadProgressSignalForLocalID(localID);
}

void QVListSyncManagerAdapter::resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(const KevraPtr& kevra, unsigned strategy,
    const std::optional<std::string>& newTitle, KevraHandler newKevraHandler, FailureHandler failureHandler)
{
    // Both handlers arrive by value and are moved on, so the adapter holds neither after the call.
    // A missing newTitle is passed on as missing, with no default put in.
    m_syncManager->resolveConflictForKevraWithStrategyNewTitleNewKevraHandler(kevra, strategy, newTitle, std::move(newKevraHandler),
        std::move(failureHandler));
}

QVListLoginManagerAdapter::QVListLoginManagerAdapter(std::shared_ptr<QVLoginManager> loginManager) : m_loginManager(std::move(loginManager))
{
    KEVRA_ASSERT(m_loginManager != nullptr, "aLoginManager");
}

// Passes on the manager's property by reference, as the four getters below do, so a reference
// taken earlier shows later changes. The adapter's shared pointer keeps the manager alive
// meanwhile.
const platform::reactive::Property<std::optional<QVUserAccount>>& QVListLoginManagerAdapter::userAccount() const
{
    return m_loginManager->userAccount();
}
const platform::reactive::Property<unsigned>& QVListLoginManagerAdapter::loginMethod() const { return m_loginManager->loginMethod(); }
const platform::reactive::Property<bool>& QVListLoginManagerAdapter::hasValidKevraAuth() const { return m_loginManager->hasValidKevraAuth(); }
const platform::reactive::Property<bool>& QVListLoginManagerAdapter::hasValidReauthSession() const
{
    return m_loginManager->hasValidReauthSession();
}
const platform::reactive::Property<bool>& QVListLoginManagerAdapter::isAuthenticated() const { return m_loginManager->isAuthenticated(); }
Signal<platform::reactive::Unit> QVListLoginManagerAdapter::deauthenticate() { return m_loginManager->deauthenticate(); }

QVListFolderManagerAdapter::QVListFolderManagerAdapter(std::shared_ptr<QVFolderManager> folderManager)
    : m_folderManager(std::move(folderManager))
{
    KEVRA_ASSERT(m_folderManager != nullptr, "aFolderManager");
}

// Nothing is returned, so the caller is not told here when the refresh ends or whether it failed.
void QVListFolderManagerAdapter::refreshFolders() { m_folderManager->refreshFoldersCommand()->execute(std::monostate {}); }

Signal<QVRefusedRemoteOperation> QVListFolderManagerAdapter::refusedChanges() const { return m_folderManager->refusedChanges(); }

// Emits a Unit when an add or a remove starts, not when it ends. With the values false, true,
// false, true, the first false is skipped, the second filtered out, and two Units come out. An add
// and a remove that overlap give one each.
Signal<platform::reactive::Unit> QVListFolderManagerAdapter::membershipChangeStarted() const
{
    // skip(1) drops the first value whatever it is: a command first reported as running gives no
    // Unit until a later true.
    auto started = [](const Signal<bool>& executing) {
        return executing.skip(1).filter([](bool running) { return running; }).map([](bool) { return platform::reactive::Unit {}; });
    };
    return started(m_folderManager->addKevraToFolderCommand()->executing())
        .merge(started(m_folderManager->removeKevraFromFolderCommand()->executing()));
}

QVListKevraIOManagerAdapter::QVListKevraIOManagerAdapter(std::shared_ptr<QVKevraIOManager> ioManager) : m_ioManager(std::move(ioManager))
{
    KEVRA_ASSERT(m_ioManager != nullptr, "aKevraIOManager");
}

Signal<float> QVListKevraIOManagerAdapter::exportKevraAsKvb(const QVKevra& kevra, bool ignoringMissingResources,
    const platform::foundation::URL& url)
{
    return m_ioManager->exportKevraAsKvb(kevra, ignoringMissingResources, url);
}

Signal<float> QVListKevraIOManagerAdapter::exportKevraAsPortable(const QVKevra& kevra, long platform, const platform::foundation::URL& url,
    bool ignoreMissingResources)
{
    // The platform must be non-negative and fit an unsigned to arrive unchanged. The URL comes
    // before the flag here, the reverse of exportKevraAsKvb.
    return m_ioManager->exportKevraAsPortable(kevra, static_cast<unsigned>(platform), url, ignoreMissingResources);
}

Signal<float> QVListKevraIOManagerAdapter::createStorageSnapshotForKevra(const QVKevra& kevra, const platform::foundation::URL& url)
{
    return m_ioManager->createStorageSnapshotForKevra(kevra, url);
}

Signal<float> QVListKevraIOManagerAdapter::exportProgressSignalForKevra(const QVKevra& kevra) const
{
    return m_ioManager->exportProgressSignalForKevra(kevra);
}
