#pragma once

#include <app/dashboard/list/list_command_factory.h>
#include <app/editor/host/conflict_manager_protocol.h>

#include <functional>
#include <memory>

// Resolves the conflict of an open kevra the way the editor page asked: saves and closes the
// window first, runs the list command and opens what results. When the command fails (or
// refuses because another one runs) the kevra is opened again as it was, so the user is never
// left without a window.
class QVConflictManager final : public QVConflictManagerProtocol, public std::enable_shared_from_this<QVConflictManager> {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using DelegatePtr = std::shared_ptr<QVConflictManagerDelegate>;

    explicit QVConflictManager(const std::shared_ptr<QVListCommandFactoryProtocol>& listCommandFactory);

    const std::shared_ptr<QVListCommandFactoryProtocol::KevraCommand>& duplicateKevraCommand() const { return m_duplicate; }
    const std::shared_ptr<QVListCommandFactoryProtocol::ResolveConflictCommand>& resolveConflictCommand() const { return m_resolve; }

    // "ResolveConflictBySavingACopy": the copy opens as soon as it exists.
    void saveACopyOfKevraWithDelegate(const KevraPtr& kevra, const DelegatePtr& delegate);
    // "ResolveConflictByDiscardingChanges": the server version, once downloaded.
    void discardMyChangesOfKevraWithDelegate(const KevraPtr& kevra, const DelegatePtr& delegate);
    // "ResolveConflictByKeepingLocalVersion": the local version as a new kevra, once uploaded.
    void keepMyVersionOfKevraWithDelegate(const KevraPtr& kevra, const DelegatePtr& delegate);

    // The editor window's view of the three.
    void saveACopyOfKevra(const KevraPtr& kevra, const DelegatePtr& delegate) override { saveACopyOfKevraWithDelegate(kevra, delegate); }
    void discardMyChangesOfKevra(const KevraPtr& kevra, const DelegatePtr& delegate) override
    {
        discardMyChangesOfKevraWithDelegate(kevra, delegate);
    }
    void keepMyVersionOfKevra(const KevraPtr& kevra, const DelegatePtr& delegate) override { keepMyVersionOfKevraWithDelegate(kevra, delegate); }

    // The same kevra in conflict state 4, whatever state its document still shows.
    static KevraPtr conflictStateViewOfKevra(const KevraPtr& kevra);

private:
    void resolve(const KevraPtr& kevra, unsigned strategy, const DelegatePtr& delegate);
    static void open(const DelegatePtr& delegate, const KevraPtr& kevra);
    std::shared_ptr<QVListCommandFactoryProtocol::KevraCommand> m_duplicate;
    std::shared_ptr<QVListCommandFactoryProtocol::ResolveConflictCommand> m_resolve;
};
