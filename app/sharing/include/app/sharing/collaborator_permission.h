#pragma once

#include <app/sharing/collaborator.h>

#include <optional>

// What one collaborator (the acting one) may do to another (the subject). It depends only on
// the two roles and on whether the two are the same object; the commenter role is never offered.
struct QVQDCollaboratorPermission final {
    std::optional<QVQDCollaborator> actingCollaborator;
    std::optional<QVQDCollaborator> subjectCollaborator;
    bool canRemove = false;
    bool canAddEditor = false;
    bool canAddCommenter = false;
    bool canAddViewer = false;

    // The two collaborators are not recorded in the result.
    static QVQDCollaboratorPermission permissionOfCollaborator(const QVQDCollaborator& acting, const QVQDCollaborator& subject);
};
