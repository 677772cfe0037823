/*
 * Derives what one collaborator may do to another from their roles.
 */
#include <app/sharing/collaborator_permission.h>

QVQDCollaboratorPermission QVQDCollaboratorPermission::permissionOfCollaborator(const QVQDCollaborator& acting,
    const QVQDCollaborator& subject)
{
    QVQDCollaboratorPermission permission;
    // A smaller number is a higher rank, and an acting role ranked below the subject's gets the
    // default permission. Unsigned, a negative role would rank last.
    auto a = static_cast<unsigned long>(acting.role());
    auto s = static_cast<unsigned long>(subject.role());
    if (a > s)
        return permission;
    // Compares addresses: an equal copy counts as somebody else.
    if (&acting == &subject) {
        // Everyone but the owner may leave; nobody changes his own role.
        permission.canRemove = a != QVCollaboratorRoleOwner;
        return permission;
    }
    if (a == QVCollaboratorRoleOwner || a == QVCollaboratorRoleEditor) {
        permission.canRemove = true;
        permission.canAddEditor = true;
        permission.canAddViewer = true;
    } else if (a == QVCollaboratorRoleCommenter) {
        permission.canAddViewer = true;
    }
    return permission;
}
