#pragma once

#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>

// Decides the online state of a kevra that exists both here and on the server.
class QVKevraConflictCheckerProtocol {
public:
    virtual ~QVKevraConflictCheckerProtocol() = default;
    virtual QVKevraOnlineState updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(const QVKevraDescriptor& local,
        const QVKevraDescriptor& remote) const = 0;
};

// Local changes (a checksum that is not the last synced one) win; otherwise a lower local
// version means the server's is newer; otherwise the two are in sync. It never answers a
// conflict: that comes only from a failed upload.
class QVQDConflictChecker final : public QVKevraConflictCheckerProtocol {
public:
    QVKevraOnlineState updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(const QVKevraDescriptor& local,
        const QVKevraDescriptor& remote) const override;
};
