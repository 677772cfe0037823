/*
 * Tells how a stored kevra stands against the server's: unsent local changes win over a newer
 * server version, and versions are compared only without them.
 */
#include <app/library/kevra_conflict_checker.h>

QVKevraOnlineState QVQDConflictChecker::updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(const QVKevraDescriptor& local,
    const QVKevraDescriptor& remote) const
{
    // A checksum with no last synced one beside it differs too, so it counts as changed.
    if (local.checksum() && local.checksum() != local.lastSyncedChecksum())
        return QVKevraOnlineStateLocalChanges;
    if (local.currentVersion() < remote.currentVersion())
        return QVKevraOnlineStateOutdated;
    return QVKevraOnlineStateSynced;
}
