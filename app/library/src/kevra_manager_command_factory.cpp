/*
 * Builds the commands that fetch, delete, rename and duplicate kevras. Each method returns a
 * command around a block, and the work happens when that block runs with its input, not when the
 * command is made. Deleting and renaming come in a local form, working on a descriptor store and
 * the files on a given scheduler, and a remote form, handing the descriptor to a remote operation
 * stage. The fetch, local and duplicate blocks hold the factory weakly and finish empty once it is
 * gone.
 */
#include <app/library/kevra_manager_command_factory.h>

#include <app/library/descriptor_utils.h>

#include <app/foundation/async/continuation.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>

using platform::reactive::Scheduler;
using platform::reactive::Signal;
namespace pf = platform::foundation;

// The factory has to be owned by a shared_ptr: weak_from_this on an unowned object yields an
// expired pointer, and the blocks that lock it would then finish without doing anything.
std::shared_ptr<QVKevraManagerCommandFactory> QVKevraManagerCommandFactory::create(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
{
    // Checked before the moves below, which leave these parameters null.
    KEVRA_ASSERT(connectionManager, "aConnectionManager");
    KEVRA_ASSERT(presentationService, "aPresentationService");
    KEVRA_ASSERT(kevraStorageUtils, "aKevraStorageUtils");
    return std::shared_ptr<QVKevraManagerCommandFactory>(
        new QVKevraManagerCommandFactory(std::move(connectionManager), std::move(presentationService), std::move(kevraStorageUtils)));
}

QVKevraManagerCommandFactory::QVKevraManagerCommandFactory(std::shared_ptr<QVConnectionManagerProtocol> connectionManager,
    std::shared_ptr<QVPresentationService> presentationService, std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_connectionManager(std::move(connectionManager))
    , m_presentationService(std::move(presentationService))
    , m_kevraStorageUtils(std::move(kevraStorageUtils))
{
}

std::shared_ptr<QVKevraManagerCommandFactory::FetchCommand> QVKevraManagerCommandFactory::fetchCommand()
{
    std::weak_ptr<QVKevraManagerCommandFactory> weak = weak_from_this();
    // The reachability signal is taken from the connection manager now, while the presentation
    // service is reached only when the block runs.
    return FetchCommand::create(m_connectionManager->isReachableSignal(), [weak](const std::monostate&) {
        auto self = weak.lock();
        if (!self)
            return Signal<std::shared_ptr<const QVRemoteKevraListResult>>::empty();
        // Both editions list the zooming documents; one answer holds the whole list.
        return self->m_presentationService->getRemoteKevraListWithSchemaVersion(kQVKevraXMLSchemaVersionZUI);
    });
}

std::shared_ptr<QVKevraManagerCommandFactory::LocalCommand> QVKevraManagerCommandFactory::localDeleteCommandWithDescriptorStore(
    std::shared_ptr<QVKevraDescriptorStore> descriptorStore, std::shared_ptr<Scheduler> scheduler)
{
    return localCommand(std::move(descriptorStore), std::move(scheduler), true);
}

std::shared_ptr<QVKevraManagerCommandFactory::LocalCommand> QVKevraManagerCommandFactory::localRenameCommandWithDescriptorStore(
    std::shared_ptr<QVKevraDescriptorStore> descriptorStore, std::shared_ptr<Scheduler> scheduler)
{
    return localCommand(std::move(descriptorStore), std::move(scheduler), false);
}

// Shared body of the local delete and rename. The command owns the store and the scheduler for as
// long as it lives, but not the factory.
std::shared_ptr<QVKevraManagerCommandFactory::LocalCommand> QVKevraManagerCommandFactory::localCommand(
    std::shared_ptr<QVKevraDescriptorStore> descriptorStore, std::shared_ptr<Scheduler> scheduler, bool deleting)
{
    KEVRA_ASSERT(descriptorStore, "aDescriptorStore");
    KEVRA_ASSERT(scheduler, "aScheduler");
    std::weak_ptr<QVKevraManagerCommandFactory> weak = weak_from_this();
    return LocalCommand::create([weak, descriptorStore, scheduler, deleting](const QVKevraDescriptor& descriptor) {
        // Required for a rename as well, though only a delete dereferences the storage id, to find
        // the directory.
        KEVRA_ASSERT(descriptor.storageID() && !descriptor.storageID()->empty(), "aDescriptor.storageID");
        // Delivering the descriptor on the scheduler moves the store and file work there, off the
        // thread that ran the command.
        return Signal<QVKevraDescriptor>::just(descriptor).deliverOn(scheduler).flattenMap(
            [weak, descriptorStore, deleting](const QVKevraDescriptor& d) {
                // Locked only after the hop, as the factory may go away in between; the store is
                // then left untouched, even for a rename, which needs nothing else from the
                // factory.
                auto self = weak.lock();
                if (!self)
                    return Signal<std::monostate>::empty();
                // The store keeps a change it could not write and tries again at its next
                // commit; the user still learns that it has not reached the disk.
                auto unwritten = [&] {
                    return Error(pf::kFileErrorDomain, pf::kFileErrorWrite,
                        { { platform::base::kLocalizedFailureReasonKey, std::string("the kevra's descriptor could not be written") } });
                };
                if (!deleting) {
                    descriptorStore->stageDescriptor(d);
                    descriptorStore->commit();
                    // Whether the commit reached the disk is read back from the store by local id;
                    // a descriptor without one has nothing to look up and completes normally.
                    if (d.localID() && descriptorStore->hasUncommittedChangeForLocalID(*d.localID()))
                        return Signal<std::monostate>::error(unwritten());
                    // Success carries no value: the caller tells it from failure by completion
                    // instead of an error.
                    return Signal<std::monostate>::empty();
                }
                // The descriptor leaves the store before its files go, so a directory that cannot
                // be deleted leaves files without a descriptor, not a descriptor without files.
                descriptorStore->removeDescriptor(d);
                descriptorStore->commit();
                auto deleted = self->m_kevraStorageUtils->deleteDirectoryStructureForStorageID(*d.storageID());
                // This error comes first: if both the directory and the commit fail, the caller
                // hears of the directory alone.
                if (!deleted)
                    return Signal<std::monostate>::error(deleted.error());
                if (d.localID() && descriptorStore->hasUncommittedChangeForLocalID(*d.localID()))
                    return Signal<std::monostate>::error(unwritten());
                return Signal<std::monostate>::empty();
            });
    });
}

std::shared_ptr<QVKevraManagerCommandFactory::RemoteCommand> QVKevraManagerCommandFactory::remoteDeleteCommandWithRemoteOperationStage(
    std::shared_ptr<QVRemoteOperationStage> stage)
{
    return remoteCommand(std::move(stage), true);
}

std::shared_ptr<QVKevraManagerCommandFactory::RemoteCommand> QVKevraManagerCommandFactory::remoteRenameCommandWithRemoteOperationStage(
    std::shared_ptr<QVRemoteOperationStage> stage)
{
    return remoteCommand(std::move(stage), false);
}

// The block holds only the stage, so unlike the local commands it still works after the factory is
// gone.
std::shared_ptr<QVKevraManagerCommandFactory::RemoteCommand> QVKevraManagerCommandFactory::remoteCommand(std::shared_ptr<QVRemoteOperationStage> stage,
    bool deleting)
{
    KEVRA_ASSERT(stage, "aRemoteOperationStage");
    return RemoteCommand::create([stage, deleting](const QVKevraDescriptor& descriptor) {
        KEVRA_ASSERT(descriptor.oid() && !descriptor.oid()->empty(), "aDescriptor.oid");
        // Staged before it is sent, so that a quit or a crash on the way leaves it to the next
        // start; a failure keeps it for the next commit and still reaches the caller.
        return deleting ? stage->sendRemoteDeleteWithDescriptor(descriptor) : stage->sendRemoteRenameWithDescriptor(descriptor);
    });
}

// Clones the descriptor, copies the directory to the clone's storage id, then emits the clone. No
// descriptor store is touched here, so storing the new descriptor is left to the caller.
std::shared_ptr<QVKevraManagerCommandFactory::DuplicateCommand> QVKevraManagerCommandFactory::duplicateCommand()
{
    std::weak_ptr<QVKevraManagerCommandFactory> weak = weak_from_this();
    return DuplicateCommand::create([weak](const QVKevraDescriptor& original) {
        auto self = weak.lock();
        if (!self)
            return Signal<QVKevraDescriptor>::empty();
        auto made = QVDescriptorUtils::localDescriptorByCloningDescriptor(original);
        // Guards the dereferences of both storage ids below; a missing one is reported as an error
        // here, not asserted.
        if (!made || !made->storageID() || !original.storageID())
            return Signal<QVKevraDescriptor>::error(QVContinuationErrorCreateUnknown(std::any(original), nullptr));
        auto storage = self->m_kevraStorageUtils;
        auto from = *original.storageID();
        // Holds the storage utilities and the source id themselves, so the copy no longer depends
        // on the factory. Failure is reported through the error pointer, with an empty result.
        auto copy = QVContinuationCreate([storage, from](const std::any& input, Error* error) -> std::any {
            const auto& duplicate = std::any_cast<const QVKevraDescriptor&>(input);
            auto copied = storage->cloneDirectoryStructureFromStorageIDToStorageID(from, *duplicate.storageID());
            if (!copied) {
                *error = copied.error();
                return {};
            }
            // Passes the clone's descriptor through unchanged, so it is emitted only once its
            // directory has been copied.
            return input;
        });
        // The any must hold exactly a QVKevraDescriptor, here and in the continuation; any other
        // type makes any_cast throw.
        return copy(std::any(*made)).map([](const std::any& value) { return std::any_cast<QVKevraDescriptor>(value); });
    });
}
