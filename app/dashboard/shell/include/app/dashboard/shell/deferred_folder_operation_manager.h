#pragma once

#include <app/container/service_key.h>
#include <app/library/folder.h>
#include <app/library/folder_manager.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/pending_change_file.h>

#include <platform/dispatch/lock.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/scheduler.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVDeferredFolderOperationManagerProtocol {
public:
    virtual ~QVDeferredFolderOperationManagerProtocol() = default;
    virtual void registerKevraWithLocalID(const std::string& localID, const std::string& folderUUID) = 0;
};

// Adds kevras created inside a team folder to that folder once their first upload has
// given them a server id. Registrations are kept in the signed-in user's private
// "folder_assignments.json" from registration until the addition completed, so a kevra made
// in a folder joins it even when the program ends before its upload. Each publication of the
// library's kevras is looked at on the main queue; a refused addition is tried again after
// a back-off of its own (2 s, doubling, at most kMaximumRetryDelay) rather than on every
// publication, so a failing service is not asked ten times a second.
class QVDeferredFolderOperationManager final : public QVDeferredFolderOperationManagerProtocol,
                                               public std::enable_shared_from_this<QVDeferredFolderOperationManager> {
public:
    static constexpr double kInitialRetryDelay = 2.0;
    static constexpr double kMaximumRetryDelay = 64.0;

    // Both are required ("aKevraManager", "aFolderManager"); watching starts at once.
    static std::shared_ptr<QVDeferredFolderOperationManager> create(std::shared_ptr<QVKevraManagerProtocol> kevraManager,
        std::shared_ptr<QVFolderManager> folderManager);
    ~QVDeferredFolderOperationManager() override;

    const std::shared_ptr<QVKevraManagerProtocol>& kevraManager() const { return m_kevraManager; }
    const std::shared_ptr<QVFolderManager>& folderManager() const { return m_folderManager; }

    // From any thread. Registering the same pair twice keeps one.
    void registerKevraWithLocalID(const std::string& localID, const std::string& folderUUID) override;
    // An unknown local id or UUID changes nothing; an emptied entry goes.
    void deregisterKevraAfterAddingToFolder(const std::string& localID, const std::string& folderUUID);
    // On the main thread: starts the additions the kevra is ready for; yes when one started.
    bool processOneLocalID(const std::string& localID);
    std::optional<QVFolder> folderForUUID(const std::string& folderUUID) const;
    void addKevraToFolder(const std::shared_ptr<const QVKevra>& kevra, const QVFolder& folder);

    // A copy of the map: local id → the folders it is still to join.
    std::map<std::string, std::set<std::string>> localIDFolderIDMap() const;

private:
    struct Registration {
        std::string localID;
        std::string folderUUID;
        bool operator<(const Registration& other) const
        {
            return localID != other.localID ? localID < other.localID : folderUUID < other.folderUUID;
        }
    };
    // When a refused addition may be tried again, and the delay after its next refusal.
    struct BackOff {
        platform::dispatch::TimePoint notBefore;
        double nextDelay = kInitialRetryDelay;
    };

    QVDeferredFolderOperationManager(std::shared_ptr<QVKevraManagerProtocol> kevraManager, std::shared_ptr<QVFolderManager> folderManager);
    void startWatching();
    void processAll();
    void additionFailed(const Registration& registration);
    // With the lock held: the registrations of whoever is signed in now, read once per user;
    // and the map written back after a change.
    void followUser();
    void save();

    const std::shared_ptr<QVKevraManagerProtocol> m_kevraManager;
    const std::shared_ptr<QVFolderManager> m_folderManager;
    const std::shared_ptr<platform::reactive::Scheduler> m_main;
    // Guards the three below; never held across a command or a lookup in the library.
    mutable platform::dispatch::Lock m_lock;
    std::map<std::string, std::set<std::string>> m_localIDFolderIDMap;
    std::map<Registration, BackOff> m_backOffs;
    std::set<Registration> m_running;
    QVPendingChangeFile m_file;
    std::optional<std::filesystem::path> m_readFrom;
    platform::reactive::CompositeDisposable m_lifetime;
};

KEVRA_SERVICE_KEY(QVDeferredFolderOperationManager, "QVDeferredFolderOperationManager");
KEVRA_SERVICE_KEY(QVDeferredFolderOperationManagerProtocol, "QVDeferredFolderOperationManagerProtocol");
