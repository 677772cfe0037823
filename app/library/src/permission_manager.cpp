/*
 * Answers what the signed-in user may do with a kevra or a folder, from the descriptor's own flags
 * and a comparison of its owner with the current account. The login manager is asked afresh at
 * each ownership check, so answers follow a change of account and nothing is cached here. Several
 * questions share two rules, owner only or editable-or-owner, so a change to either helper changes
 * all of them.
 */
#include <app/library/permission_manager.h>

#include <platform/base/assert.h>

QVQDPermissionManager::QVQDPermissionManager(std::shared_ptr<QVLoginManagerProtocol> loginManager)
{
    setLoginManager(std::move(loginManager));
}

void QVQDPermissionManager::setLoginManager(std::shared_ptr<QVLoginManagerProtocol> loginManager)
{
    KEVRA_ASSERT(loginManager, "loginManager");
    m_loginManager = std::move(loginManager);
}

// Gives 0 when there is no account, so callers compare plain numbers.
std::int64_t QVQDPermissionManager::userID() const
{
    auto account = m_loginManager->userAccount().value();
    return account ? account->userID() : 0;
}

bool QVQDPermissionManager::isOwnerOfKevraWithDescriptor(const QVKevraDescriptor& descriptor) const
{
    return userID() == descriptor.ownerUserID();
}

bool QVQDPermissionManager::isEditableOrOwnerWithDescriptor(const QVKevraDescriptor& descriptor) const
{
    return descriptor.isEditable() || isOwnerOfKevraWithDescriptor(descriptor);
}

bool QVQDPermissionManager::canRenameKevraWithDescriptor(const QVKevraDescriptor& d) const { return isEditableOrOwnerWithDescriptor(d); }
bool QVQDPermissionManager::canDeleteKevraWithDescriptor(const QVKevraDescriptor& d) const { return isOwnerOfKevraWithDescriptor(d); }
bool QVQDPermissionManager::canCopyKevraWithDescriptor(const QVKevraDescriptor& d) const { return d.isCopiable() || isOwnerOfKevraWithDescriptor(d); }
bool QVQDPermissionManager::canEditKevraWithDescriptor(const QVKevraDescriptor& d) const { return isEditableOrOwnerWithDescriptor(d); }
bool QVQDPermissionManager::canSaveKevraToFileWithDescriptor(const QVKevraDescriptor& d) const { return canEditKevraWithDescriptor(d); }

bool QVQDPermissionManager::canExportKevraWithDescriptor(const QVKevraDescriptor& d) const
{
    // The privacy test lets through every value other than private, local included, even for
    // someone who neither owns nor may edit the kevra.
    return isEditableOrOwnerWithDescriptor(d) || d.privacy() != QVKevraPrivacyPrivate;
}

bool QVQDPermissionManager::canAddKevraToFolderWithDescriptor(const QVKevraDescriptor& d) const
{
    // Edit rights are not enough: a kevra that has no OID yet is refused even to its owner.
    return isEditableOrOwnerWithDescriptor(d) && d.oid().has_value();
}

bool QVQDPermissionManager::canEditFolder(const QVFolder& folder) const
{
    // A folder without a remote counterpart is not editable, and the test for it must come first
    // because the next operand dereferences it.
    return folder.remoteFolder() && static_cast<std::int64_t>(folder.remoteFolder()->creatorUserID()) == userID();
}

bool QVQDPermissionManager::canMoveKevraToSyncedWithDescriptor(const QVKevraDescriptor& d) const { return d.privacy() == QVKevraPrivacyLocal; }

bool QVQDPermissionManager::canMoveKevraToLocalWithDescriptor(const QVKevraDescriptor& d) const
{
    // Ownership is asked for in this direction only; the move to synced looks at nothing but the
    // local privacy.
    return d.privacy() != QVKevraPrivacyLocal && isOwnerOfKevraWithDescriptor(d);
}

bool QVQDPermissionManager::canSetPrivacyForKevraWithDescriptor(const QVKevraDescriptor&) const { return false; }
bool QVQDPermissionManager::canExportKevraToPDFWithDescriptor(const QVKevraDescriptor&) const { return false; }
bool QVQDPermissionManager::canShareKevraWithDescriptor(const QVKevraDescriptor& d) const { return d.oid().has_value(); }
