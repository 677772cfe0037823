#pragma once

#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/presentation_service.h>
#include <app/library/remote_operation_stage.h>
#include <app/library/scattered_disk_store.h>

#include <app/foundation/services/connection_manager.h>

#include <platform/reactive/command.h>
#include <platform/reactive/scheduler.h>

#include <memory>
#include <variant>

// Makes the commands through which the library manager does its slow or remote work. Holds
// nothing but its three collaborators, so each command is made fresh; the commands hold the
// factory weakly and, once it is gone, those that need it deliver nothing.
class QVKevraManagerCommandFactory final : public std::enable_shared_from_this<QVKevraManagerCommandFactory> {
public:
    using FetchCommand = platform::reactive::Command<std::monostate, std::shared_ptr<const QVRemoteKevraListResult>>;
    using LocalCommand = platform::reactive::Command<QVKevraDescriptor, std::monostate>;
    using RemoteCommand = platform::reactive::Command<QVKevraDescriptor, bool>;
    using DuplicateCommand = platform::reactive::Command<QVKevraDescriptor, QVKevraDescriptor>;

    static std::shared_ptr<QVKevraManagerCommandFactory> create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

    const std::shared_ptr<QVConnectionManagerProtocol>& connectionManager() const { return m_connectionManager; }
    const std::shared_ptr<QVPresentationService>& presentationService() const { return m_presentationService; }
    const std::shared_ptr<QVKevraStorageUtils>& kevraStorageUtils() const { return m_kevraStorageUtils; }

    // The server's whole list (zooming schema), one execution at a time, enabled only while the
    // service was last found reachable.
    std::shared_ptr<FetchCommand> fetchCommand();
    // On `scheduler`: the descriptor (with a storage id) leaves the store, the store commits,
    // then its storage folder is deleted; fails with the deletion's error.
    std::shared_ptr<LocalCommand> localDeleteCommandWithDescriptorStore(std::shared_ptr<QVKevraDescriptorStore> descriptorStore,
        std::shared_ptr<platform::reactive::Scheduler> scheduler);
    // On `scheduler`: the renamed descriptor (with a storage id) is staged and the store commits.
    std::shared_ptr<LocalCommand> localRenameCommandWithDescriptorStore(std::shared_ptr<QVKevraDescriptorStore> descriptorStore,
        std::shared_ptr<platform::reactive::Scheduler> scheduler);
    // The outbox's delete (rename) of a descriptor with a server id: staged, then sent at once;
    // it leaves the outbox once accepted, and when the send fails it stays for the next commit
    // and the error still reaches the caller.
    std::shared_ptr<RemoteCommand> remoteDeleteCommandWithRemoteOperationStage(std::shared_ptr<QVRemoteOperationStage> stage);
    std::shared_ptr<RemoteCommand> remoteRenameCommandWithRemoteOperationStage(std::shared_ptr<QVRemoteOperationStage> stage);
    // A new local descriptor cloned from the input, its storage folder copied from the input's;
    // a failed copy gives QVContinuationErrorDomain -1 with the new descriptor under "input".
    std::shared_ptr<DuplicateCommand> duplicateCommand();

private:
    QVKevraManagerCommandFactory(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
        std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);
    std::shared_ptr<LocalCommand> localCommand(std::shared_ptr<QVKevraDescriptorStore> descriptorStore,
        std::shared_ptr<platform::reactive::Scheduler> scheduler, bool deleting);
    static std::shared_ptr<RemoteCommand> remoteCommand(std::shared_ptr<QVRemoteOperationStage> stage, bool deleting);

    const std::shared_ptr<QVConnectionManagerProtocol> m_connectionManager;
    const std::shared_ptr<QVPresentationService> m_presentationService;
    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
};
