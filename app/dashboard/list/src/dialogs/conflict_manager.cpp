/*
 * Runs a duplicate or a conflict-resolving command on a kevra and then has the delegate open the
 * outcome. The action hands its work to the delegate as a completion handler, so the command
 * starts when the delegate calls that handler. The command's first value is opened on success and
 * the kevra passed in is opened on failure, both through `open`.
 */
#include <app/dashboard/list/dialogs/conflict_manager.h>

#include <platform/base/assert.h>
#include <platform/dispatch/queue.h>

QVConflictManager::QVConflictManager(const std::shared_ptr<QVListCommandFactoryProtocol>& listCommandFactory)
{
    KEVRA_ASSERT(listCommandFactory, "aListCommandFactory");
    m_duplicate = listCommandFactory->duplicateKevraCommand();
    m_resolve = listCommandFactory->resolveConflictCommand();
}

QVConflictManager::KevraPtr QVConflictManager::conflictStateViewOfKevra(const KevraPtr& kevra)
{
    // The state is set on a copy, so the kevra the caller holds, which is also the one reopened on
    // failure, keeps its own state.
    auto view = kevra->copy();
    view->setOnlineState(4);
    return view;
}

void QVConflictManager::open(const DelegatePtr& delegate, const KevraPtr& kevra)
{
    // Opening a document is main-thread work; resolved kevras arrive on the library's thread.
    platform::dispatch::mainQueue()->async([delegate, kevra] { delegate->conflictManagerWillProceedWithOpeningKevra(kevra); });
}

void QVConflictManager::saveACopyOfKevraWithDelegate(const KevraPtr& kevra, const DelegatePtr& delegate)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(delegate, "aDelegate");
    // The handler holds the command weakly: if it is gone by the time the delegate calls back,
    // nothing runs and nothing is opened.
    std::weak_ptr<QVListCommandFactoryProtocol::KevraCommand> weakCommand = m_duplicate;
    delegate->forceSaveChangesWithClosingWindowAfterCompletionHandler([weakCommand, kevra, delegate] {
        auto command = weakCommand.lock();
        if (!command)
            return;
        // Shared by both handlers so that an error after a value can't open a second document. A
        // command that ends with neither value nor error opens nothing.
        auto opened = std::make_shared<bool>(false);
        command->execute(kevra).take(1).subscribe(
            [delegate, opened](const KevraPtr& copy) {
                *opened = true;
                open(delegate, copy);
            },
            [delegate, kevra, opened](const platform::base::Error&) {
                if (!*opened)
                    open(delegate, kevra);
            });
    });
}

void QVConflictManager::discardMyChangesOfKevraWithDelegate(const KevraPtr& kevra, const DelegatePtr& delegate) { resolve(kevra, 1, delegate); }

void QVConflictManager::keepMyVersionOfKevraWithDelegate(const KevraPtr& kevra, const DelegatePtr& delegate) { resolve(kevra, 0, delegate); }

// Shared path of discarding (strategy 1) and keeping (strategy 0); it differs from
// `saveACopyOfKevraWithDelegate` in the command it runs and in what it passes to it.
void QVConflictManager::resolve(const KevraPtr& kevra, unsigned strategy, const DelegatePtr& delegate)
{
    KEVRA_ASSERT(kevra, "aKevra");
    KEVRA_ASSERT(delegate, "aDelegate");
    std::weak_ptr<QVListCommandFactoryProtocol::ResolveConflictCommand> weakCommand = m_resolve;
    delegate->forceSaveChangesWithClosingWindowAfterCompletionHandler([weakCommand, kevra, strategy, delegate] {
        auto command = weakCommand.lock();
        if (!command)
            return;
        auto opened = std::make_shared<bool>(false);
        command->execute({ conflictStateViewOfKevra(kevra), strategy, std::nullopt })
            .take(1)
            .subscribe(
                [delegate, opened](const KevraPtr& resolved) {
                    *opened = true;
                    open(delegate, resolved);
                },
                [delegate, kevra, opened](const platform::base::Error&) {
                    if (!*opened)
                        open(delegate, kevra);
                });
    });
}
