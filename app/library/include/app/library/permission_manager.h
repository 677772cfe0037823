/*
 * Separates the permission questions callers ask from the class that answers them. Callers hold
 * the abstract type, pass a descriptor or a folder by const reference and get a bare yes or no,
 * without a reason for a refusal. The implementation's one piece of state is its login manager,
 * which can be replaced during its lifetime, so an answer belongs to the moment of the call.
 */
#pragma once

#include <app/library/folder.h>
#include <app/library/kevra_descriptor.h>

#include <app/foundation/environment/login_manager_protocol.h>

#include <memory>

// What the signed-in user may do with one kevra or team folder, worked out on the spot from
// the descriptor, the folder and the signed-in user's id (0 while nobody is signed in).
class QVPermissionManager {
public:
    // Virtual so that deleting an implementation through a pointer to this interface is well
    // defined.
    virtual ~QVPermissionManager() = default;
    // Pure virtual, like the questions below: one added here needs an override in the final class
    // too, or that class can no longer be instantiated.
    virtual bool canRenameKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canDeleteKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canCopyKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canEditKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canSaveKevraToFileWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canExportKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canAddKevraToFolderWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canEditFolder(const QVFolder& folder) const = 0;
    virtual bool canMoveKevraToSyncedWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canMoveKevraToLocalWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canSetPrivacyForKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canExportKevraToPDFWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
    virtual bool canShareKevraWithDescriptor(const QVKevraDescriptor& descriptor) const = 0;
};

class QVQDPermissionManager final : public QVPermissionManager {
public:
    explicit QVQDPermissionManager(std::shared_ptr<QVLoginManagerProtocol> loginManager);
    // The pointer has no lock beside it, so callers must order a replacement against queries
    // running on other threads.
    void setLoginManager(std::shared_ptr<QVLoginManagerProtocol> loginManager);

    // This and the next check are not in the interface, so they can be reached only through the
    // concrete type.
    bool isOwnerOfKevraWithDescriptor(const QVKevraDescriptor& descriptor) const;
    bool isEditableOrOwnerWithDescriptor(const QVKevraDescriptor& descriptor) const;

    bool canRenameKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canDeleteKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canCopyKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canEditKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canSaveKevraToFileWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canExportKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canAddKevraToFolderWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canEditFolder(const QVFolder& folder) const override;
    bool canMoveKevraToSyncedWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canMoveKevraToLocalWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canSetPrivacyForKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canExportKevraToPDFWithDescriptor(const QVKevraDescriptor& descriptor) const override;
    bool canShareKevraWithDescriptor(const QVKevraDescriptor& descriptor) const override;

private:
    // An id of 0 is also the default owner id of a remote record, so comparing 0 with 0 does not
    // prove ownership.
    std::int64_t userID() const;

    // Shared ownership keeps the login manager alive until it is replaced or this object is
    // destroyed.
    std::shared_ptr<QVLoginManagerProtocol> m_loginManager;
};
