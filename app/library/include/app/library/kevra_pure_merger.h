#pragma once

#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager_state.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Computes the library's list from the stored descriptors, the server's list and the
// previous list: pure functions of their arguments, no file or network work. Five classes
// of kevra come out: local-only, remote-only, synced, orphaned and carried over.
class QVKevraPureMerger final {
public:
    // Without a checker the merger only counts and looks up; merging then is a broken precondition.
    explicit QVKevraPureMerger(std::shared_ptr<const QVKevraConflictCheckerProtocol> conflictChecker = nullptr);

    static std::size_t numberOfLocalOnlyDescriptorsInArray(const std::vector<QVKevraDescriptor>& descriptors);
    // Local state 1 and online state 2 each, also without a server id.
    static QVKevraSet kevrasWithLocalDescriptors(const std::vector<QVKevraDescriptor>& descriptors);
    static std::map<std::string, QVRemoteKevraMeta> remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary(
        const std::vector<QVRemoteKevraMeta>& metas, const std::map<std::string, QVRemoteKevraMeta>& dictionary);
    // The stored descriptors with a server id the dictionary lacks, in their order.
    static std::vector<QVKevraDescriptor> deletedDescriptorsFromRemoteKevraMetasDescriptors(const std::map<std::string, QVRemoteKevraMeta>& metas,
        const std::vector<QVKevraDescriptor>& descriptors);

    static std::shared_ptr<const QVKevra> kevraForStorageIDFromKevraSet(const std::string& storageID, const QVKevraSet& kevras);
    static std::shared_ptr<const QVKevra> kevraForOIDFromKevraSet(const std::string& oid, const QVKevraSet& kevras);
    static std::shared_ptr<const QVKevra> kevraForLocalIDFromKevraSet(const std::string& localID, const QVKevraSet& kevras);

    QVKevraSet updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(const std::vector<QVRemoteKevraMeta>& metas,
        const std::vector<QVKevraDescriptor>& descriptors, const QVKevraSet& oldKevras) const;
    // The same with the entries as the library keeps them, by server id (in that order), read
    // where they are instead of copied into a list first.
    // `unmade`, when given, is set to the number of entries that made no descriptor.
    QVKevraSet updatedKevrasWithRemoteKevraMetasByOIDDescriptorsOldKevras(const std::map<std::string, QVRemoteKevraMeta>& metas,
        const std::vector<QVKevraDescriptor>& descriptors, const QVKevraSet& oldKevras, std::size_t* unmade = nullptr) const;
    // The outbox's pending deletes drop their kevras; pending renames show their title and date.
    static QVKevraSet updatedKevrasWithSyncedDeletedDescriptorsSyncedRenamedDescriptorsOldKevras(const std::vector<QVKevraDescriptor>& deleted,
        const std::vector<QVKevraDescriptor>& renamed, const QVKevraSet& kevras);
    // Sync state, last result and a conflict carry over from the previous kevra of each server id.
    static QVKevraSet updatedKevrasWithTheStatesOfKevras(const QVKevraSet& kevras, const QVKevraSet& oldKevras);

    // The synced rule: the server's newer texts and date, and always its privacy, rights and version.
    static QVKevraDescriptor syncedDescriptor(const QVKevraDescriptor& local, const QVKevraDescriptor& remote);

private:
    QVKevraSet merged(const std::vector<const QVRemoteKevraMeta*>& metas, const std::vector<QVKevraDescriptor>& descriptors,
        const QVKevraSet& oldKevras, std::size_t* unmade = nullptr) const;
    std::shared_ptr<const QVKevraConflictCheckerProtocol> m_conflictChecker;
};
