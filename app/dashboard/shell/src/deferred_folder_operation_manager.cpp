/*
 * Remembers which kevras should go into which folders and carries the additions out once a kevra
 * has an oid and its folder is known. Registrations are kept in a map and mirrored in a JSON file
 * per user, so they survive a restart. Each non-empty update of the kevra set starts a pass over
 * the map; an addition that succeeds or is refused for good removes its registration, and other
 * failures are tried again with growing delays. The map, the back-offs and the set of running
 * additions are shared between callbacks and guarded by m_lock.
 */
#include <app/dashboard/shell/deferred_folder_operation_manager.h>

#include <app/foundation/net/request.h>
#include <app/library/change_fate.h>

#include <platform/base/assert.h>
#include <platform/reactive/command.h>

#include <algorithm>

using platform::reactive::Scheduler;

// Watching starts only after the shared pointer exists, because startWatching() takes a weak
// pointer to the manager. In the constructor that pointer would be empty and no update would reach
// processAll().
std::shared_ptr<QVDeferredFolderOperationManager> QVDeferredFolderOperationManager::create(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVFolderManager> folderManager)
{
    KEVRA_ASSERT(kevraManager, "aKevraManager");
    KEVRA_ASSERT(folderManager, "aFolderManager");
    std::shared_ptr<QVDeferredFolderOperationManager> manager(
        new QVDeferredFolderOperationManager(std::move(kevraManager), std::move(folderManager)));
    manager->startWatching();
    return manager;
}

QVDeferredFolderOperationManager::QVDeferredFolderOperationManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
    std::shared_ptr<QVFolderManager> folderManager)
    : m_kevraManager(std::move(kevraManager))
    , m_folderManager(std::move(folderManager))
    , m_main(Scheduler::mainThread())
    , m_file(m_folderManager->pathLocator(), "folder_assignments.json")
{
    m_lock.withLock([&] { followUser(); });
}

// Call with m_lock held. The file's path stands for the current user: when it differs from the
// path last read, the map is replaced by that file's content and the back-offs start afresh.
void QVDeferredFolderOperationManager::followUser()
{
    auto path = m_file.path();
    if (path == m_readFrom)
        return;
    // Another user's registrations stay in that user's file.
    m_readFrom = path;
    m_localIDFolderIDMap.clear();
    m_backOffs.clear();
    // Records with a missing, non-string or empty field are skipped, which keeps the empty-ID
    // assertions in the later steps from failing on a damaged file. Repeated pairs merge in the
    // set.
    for (const auto& record : m_file.read())
        if (record.isObject() && record["localID"].isString() && record["folder"].isString() && !record["localID"].asString().empty()
            && !record["folder"].asString().empty())
            m_localIDFolderIDMap[record["localID"].asString()].insert(record["folder"].asString());
}

// Call with m_lock held. Writes the whole map, one record per pair: local ID "a" with folders "x"
// and "y" gives two records, which followUser() joins again under "a".
void QVDeferredFolderOperationManager::save()
{
    Json::Value records(Json::arrayValue);
    for (const auto& [localID, folders] : m_localIDFolderIDMap)
        for (const auto& folder : folders) {
            Json::Value record(Json::objectValue);
            record["localID"] = localID;
            record["folder"] = folder;
            records.append(record);
        }
    // A failed write is logged by the file; the registration still holds for this run.
    (void)m_file.write(records);
}

QVDeferredFolderOperationManager::~QVDeferredFolderOperationManager()
{
    m_lifetime.dispose();
}

// Empty sets are ignored, as there would be no kevra to add. The callback holds the manager
// weakly, so the subscription does not keep it alive.
void QVDeferredFolderOperationManager::startWatching()
{
    std::weak_ptr<QVDeferredFolderOperationManager> weak = weak_from_this();
    m_lifetime.add(m_kevraManager->kevras()
                       .signal()
                       .filter([](const QVKevraSet& kevras) { return !kevras.empty(); })
                       .deliverOn(m_main)
                       .subscribe([weak](const QVKevraSet&) {
                           if (auto self = weak.lock())
                               self->processAll();
                       }));
}

// Only records the wish; the addition starts with a later pass. The user is checked first, so that
// the pair lands in the current user's map and file.
void QVDeferredFolderOperationManager::registerKevraWithLocalID(const std::string& localID, const std::string& folderUUID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    KEVRA_ASSERT(!folderUUID.empty(), "aFolderUUID");
    m_lock.withLock([&] {
        followUser();
        // Only a pair that is new to the set causes a write.
        if (m_localIDFolderIDMap[localID].insert(folderUUID).second)
            save();
    });
}

// Ends a registration, whether the addition succeeded or was refused for good. Unknown pairs are
// accepted and write nothing.
void QVDeferredFolderOperationManager::deregisterKevraAfterAddingToFolder(const std::string& localID, const std::string& folderUUID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    KEVRA_ASSERT(!folderUUID.empty(), "aFolderUUID");
    m_lock.withLock([&] {
        m_backOffs.erase({ localID, folderUUID });
        auto entry = m_localIDFolderIDMap.find(localID);
        if (entry == m_localIDFolderIDMap.end())
            return;
        if (!entry->second.erase(folderUUID))
            return;
        // A local ID without folders is dropped, so later passes do not visit it for nothing.
        if (entry->second.empty())
            m_localIDFolderIDMap.erase(entry);
        save();
    });
}

// Returns a copy made under the lock, so the caller can walk it while registrations change.
std::map<std::string, std::set<std::string>> QVDeferredFolderOperationManager::localIDFolderIDMap() const
{
    return m_lock.withLock([&] { return m_localIDFolderIDMap; });
}

// The IDs are collected first and handled after the lock is released, because processOneLocalID()
// takes the lock itself and may remove entries from the map being walked.
void QVDeferredFolderOperationManager::processAll()
{
    std::vector<std::string> localIDs;
    m_lock.withLock([&] {
        followUser();
        for (const auto& entry : m_localIDFolderIDMap)
            localIDs.push_back(entry.first);
    });
    for (const auto& localID : localIDs)
        processOneLocalID(localID);
}

// Starts the additions that are due for one kevra and returns true if at least one was started. A
// kevra that is unknown or has no oid yet gives false and keeps its registrations for a later
// pass.
bool QVDeferredFolderOperationManager::processOneLocalID(const std::string& localID)
{
    KEVRA_ASSERT(!localID.empty(), "aLocalID");
    auto kevra = m_kevraManager->kevraForLocalID(localID);
    if (!kevra || !kevra->descriptor() || !kevra->descriptor()->oid())
        return false;
    // The time comes from the same scheduler that additionFailed() uses for notBefore, so the two
    // can be compared.
    auto now = m_main->now();
    std::vector<std::string> uuids;
    m_lock.withLock([&] {
        auto entry = m_localIDFolderIDMap.find(localID);
        if (entry == m_localIDFolderIDMap.end())
            return;
        for (const auto& uuid : entry->second) {
            Registration registration { localID, uuid };
            // One addition at a time per registration, and none before its back-off ends.
            if (m_running.count(registration))
                continue;
            if (auto backOff = m_backOffs.find(registration); backOff != m_backOffs.end() && backOff->second.notBefore > now)
                continue;
            // The folders are only gathered under the lock, since addKevraToFolder() locks again
            // to mark the addition as running.
            uuids.push_back(uuid);
        }
    });
    bool started = false;
    for (const auto& uuid : uuids) {
        // A folder that is not in the list yet is passed over, and its registration waits for
        // another pass.
        if (auto folder = folderForUUID(uuid)) {
            addKevraToFolder(kevra, *folder);
            started = true;
        }
    }
    return started;
}

// Finds nothing while the folder list is not loaded. Folders without a remote part are skipped, as
// they have no UUID to compare.
std::optional<QVFolder> QVDeferredFolderOperationManager::folderForUUID(const std::string& folderUUID) const
{
    KEVRA_ASSERT(!folderUUID.empty(), "aFolderID");
    auto folders = m_folderManager->folders().value();
    if (!folders)
        return std::nullopt;
    auto found = std::find_if(folders->begin(), folders->end(),
        [&](const QVFolder& folder) { return folder.remoteFolder() && folder.remoteFolder()->uuid() == folderUUID; });
    if (found == folders->end())
        return std::nullopt;
    return *found;
}

void QVDeferredFolderOperationManager::addKevraToFolder(const std::shared_ptr<const QVKevra>& kevra, const QVFolder& folder)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(folder.remoteFolder() && folder.remoteFolder()->uuid(), "aFolder");
    KEVRA_ASSERT(kevra->descriptor() && kevra->descriptor()->localID(), "aKevra.descriptor.localID");
    Registration registration { *kevra->descriptor()->localID(), *folder.remoteFolder()->uuid() };
    // Marked before the command runs, so that a pass in the meantime skips the pair and a result
    // that comes at once finds the mark to clear.
    m_lock.withLock([&] { m_running.insert(registration); });
    std::weak_ptr<QVDeferredFolderOperationManager> weak = weak_from_this();
    auto command = m_folderManager->addKevraToFolderCommand();
    command->execute({ kevra, folder })
        .subscribe(nullptr,
            [weak, registration, command](const Error& error) {
                auto self = weak.lock();
                if (!self)
                    return;
                // The mark goes first on each outcome; otherwise the retries below would find the
                // pair still running and skip it.
                self->m_lock.withLock([&] { self->m_running.erase(registration); });
                // The command was busy and the addition never began, so this does not count as a
                // failure and no back-off is set.
                if (error.domain() == platform::reactive::kCommandErrorDomain && error.code() == platform::reactive::kCommandErrorNotEnabled) {
                    // Another addition holds the command: try again as soon as it is free.
                    command->executing()
                        .filter([](const bool& executing) { return !executing; })
                        .take(1)
                        .deliverOn(self->m_main)
                        .subscribe([weak, localID = registration.localID](const bool&) {
                            if (auto again = weak.lock())
                                again->processOneLocalID(localID);
                        });
                    return;
                }
                // Refused for good (the folder manager tells the user): tried again, it would
                // only be refused, and told, again.
                if (error.domain() == kQVServiceErrorDomain && qv_fateOfFailedChange(error, kQVServiceErrorDomain) == QVChangeFate::refused) {
                    self->deregisterKevraAfterAddingToFolder(registration.localID, registration.folderUUID);
                    return;
                }
                // Other errors may pass, so the registration stays and is tried again after a
                // delay.
                self->additionFailed(registration);
            },
            [weak, registration] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->m_lock.withLock([&] { self->m_running.erase(registration); });
                // Completion alone counts as success; values sent by the command are not looked
                // at.
                self->deregisterKevraAfterAddingToFolder(registration.localID, registration.folderUUID);
            });
}

// Sets the waiting time and doubles the next one up to kMaximumRetryDelay. With a stored delay of
// 4 seconds, the pair is blocked for 4 seconds and 8 is stored, or the maximum if that is lower.
// Success erases the entry through deregisterKevraAfterAddingToFolder().
void QVDeferredFolderOperationManager::additionFailed(const Registration& registration)
{
    double delay = m_lock.withLock([&] {
        auto& backOff = m_backOffs[registration];
        double current = backOff.nextDelay;
        // This moment also holds back passes started by kevra updates, which would otherwise
        // repeat the addition before the timer fires.
        backOff.notBefore = m_main->now() + platform::dispatch::seconds(current);
        backOff.nextDelay = std::min(current * 2, kMaximumRetryDelay);
        return current;
    });
    // The timer is set after notBefore was computed from the same delay, so when it fires the
    // back-off has ended and processOneLocalID() lets the pair through.
    std::weak_ptr<QVDeferredFolderOperationManager> weak = weak_from_this();
    // The retry holds the manager weakly: it needs no cancelling when the manager goes.
    m_main->after(platform::dispatch::seconds(delay), [weak, localID = registration.localID] {
        if (auto self = weak.lock())
            self->processOneLocalID(localID);
    });
}
