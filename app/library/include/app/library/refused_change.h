#pragma once

#include <app/library/kevra_descriptor.h>

#include <platform/base/error.h>

#include <optional>
#include <string>

// Which change bound for the service was refused: a kevra's delete or rename, its privacy
// settings, a change of its collaborators, or a team folder's.
enum class QVRefusedChangeKind {
    kevra, // a delete or a rename, as `deleting` tells
    privacy,
    collaborators,
    folderCreate,
    folderRename,
    folderDelete,
    folderAddition,
    folderRemoval,
};

// A change the server refused in a way that will not change: it has left its outbox, and the
// user is to be told, once.
struct QVRefusedRemoteOperation {
    // A delete's or rename's kevra as it was sent; where only `oid` is known, the library's
    // kevra of that id, once looked up.
    std::optional<QVKevraDescriptor> descriptor;
    bool deleting = false;
    platform::base::Error error;
    QVRefusedChangeKind kind = QVRefusedChangeKind::kevra;
    // The kevra's server id where no descriptor is at hand (its title is looked up to be told).
    std::string oid;
    // A folder change's folder: the name it has, or the one a create or rename asked for.
    std::string folderName;
};
