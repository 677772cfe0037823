/*
 * Implements the library manager and list command factory protocols in memory, with no storage or
 * service behind them. Library state enters through public members: publish replaces the set that
 * the lookups and the kevras property both read, while total and fetching are assigned directly.
 * Calls that would change the library have empty bodies, so a test that needs a change publishes a
 * new set itself. The factory returns the same command objects on every call, so the observer and
 * the test that runs a command share its state.
 */
#pragma once

// The library as the shell reads it, and the list's commands it watches: real sets and
// real commands that the caller publishes and runs.
#include <app/dashboard/list/list_command_factory.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>

#include <platform/reactive/command.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The library as the shell reads it: the published set and lookups in it.
class PublishedLibrary final : public QVKevraManagerProtocol {
public:
    // Replaces the whole set instead of adding to it, so pass every kevra that should remain.
    // Lookups read the current value and see the new set from their next call.
    void publish(QVKevraSet kevras) { set.setValue(std::move(kevras)); }

    KevraPtr kevraForOID(const std::string& oid) override
    {
        // Walks the set in its own order and stops at the first match, so of two kevras with the
        // same oid the later one is not reached. No match, or an empty set, gives null.
        for (const auto& kevra : set.value())
            if (kevra->descriptor()->oid() == oid)
                return kevra;
        return nullptr;
    }
    // Misses for every argument, even when a published kevra has that storage ID, so callers take
    // their not-found path here.
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string& localID) override
    {
        for (const auto& kevra : set.value())
            if (kevra->descriptor()->localID() == localID)
                return kevra;
        return nullptr;
    }
    void resetWithPublishingChanges(bool) override {}
    void fetchWithPublishingChanges(bool) override {}
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override {}
    void renameKevraToTitle(const KevraPtr&, const std::string&) override {}
    // The completion is dropped without being called, here and in duplicateKevra, so a test must
    // not wait for it.
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override {}
    void duplicateKevra(const KevraPtr&, Completion) override {}
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override {}
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>&, const QVKevraDescriptor&,
        const std::string&) override
    {
    }
    // Nothing is kept: remoteKevraMetas returns an empty map whatever was passed in here.
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override {}
    void removeRemoteKevraMetaForOID(const std::string&) override {}
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setOnlineStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override {}
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return set; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return {}; }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return total; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    platform::reactive::Property<QVKevraSet> set;
    // Independent of set: after publishing three kevras this still reads 0 until the test assigns
    // it.
    platform::reactive::Property<std::int64_t> total { 0 };
    platform::reactive::Property<bool> fetching { false };

private:
    // Running the command leaves set alone, so a deleted kevra stays listed until the test
    // publishes a set without it.
    std::shared_ptr<DeleteCommand> m_delete = DeleteCommand::create([](const DeleteInput&) { return platform::reactive::Signal<std::monostate>::empty(); });
};

// The list's commands as the sidebar watches them: real commands whose runs the test starts.
class ListCommands final : public QVListCommandFactoryProtocol {
public:
    const std::shared_ptr<RefreshCommand>& refreshCommand() override { return m_refresh; }
    // Logout, abort logout and start search hand out one shared command, so an observer of one
    // also sees runs of the other two.
    const std::shared_ptr<UnitCommand>& logoutCommand() override { return m_unit; }
    const std::shared_ptr<UnitCommand>& abortLogoutCommand() override { return m_unit; }
    const std::shared_ptr<UnitCommand>& startSearchCommand() override { return m_unit; }
    const std::shared_ptr<RemoveCommand>& removeKevraCommand() override { return m_remove; }
    const std::shared_ptr<ResolveConflictCommand>& resolveConflictCommand() override { return m_resolve; }
    // The commands with public members can be replaced by assignment. Do that before the code
    // under test asks for them, since an observer already bound to the earlier command keeps
    // watching that one.
    const std::shared_ptr<KevraCommand>& duplicateKevraCommand() override { return duplicate; }
    const std::shared_ptr<ForkCommand>& forkKevraCommand() override { return m_fork; }
    const std::shared_ptr<MoveToSyncedCommand>& moveToSyncedCommand() override { return moveToSynced; }
    const std::shared_ptr<MoveToLocalCommand>& moveToLocalCommand() override { return moveToLocal; }
    const std::shared_ptr<ExportKvbCommand>& exportKvbCommand() override { return m_kvb; }
    const std::shared_ptr<ExportPortableCommand>& exportPortableKevraCommand() override { return m_portable; }
    const std::shared_ptr<SnapshotCommand>& createStorageSnapshotCommand() override { return m_snapshot; }

    // Emits the very kevra it was given, not a copy, so the result has the same local ID as the
    // source.
    std::shared_ptr<KevraCommand> duplicate = KevraCommand::create([](const KevraPtr& k) { return platform::reactive::Signal<KevraPtr>::just(k); });
    // The signal is empty, so observers see a run but get no float from it. Assign a command over
    // another signal to feed them values.
    std::shared_ptr<MoveToSyncedCommand> moveToSynced = MoveToSyncedCommand::create([](const KevraPtr&) { return platform::reactive::Signal<float>::empty(); });
    std::shared_ptr<MoveToLocalCommand> moveToLocal = MoveToLocalCommand::create([](const KevraPtr&) { return platform::reactive::Signal<platform::reactive::Unit>::empty(); });

private:
    // The private commands are there so that each accessor has a live object to return by
    // reference. Their signals are empty, so a run delivers no value.
    std::shared_ptr<RefreshCommand> m_refresh = RefreshCommand::create([](const std::any&) { return platform::reactive::Signal<platform::reactive::Unit>::empty(); });
    std::shared_ptr<UnitCommand> m_unit = UnitCommand::create([](const platform::reactive::Unit&) { return platform::reactive::Signal<platform::reactive::Unit>::empty(); });
    std::shared_ptr<RemoveCommand> m_remove = RemoveCommand::create([](const KevraPtr&) { return platform::reactive::Signal<std::monostate>::empty(); });
    std::shared_ptr<ResolveConflictCommand> m_resolve = ResolveConflictCommand::create([](const ResolveConflictInput&) { return platform::reactive::Signal<KevraPtr>::empty(); });
    std::shared_ptr<ForkCommand> m_fork = ForkCommand::create([](const ForkInput&) { return platform::reactive::Signal<KevraPtr>::empty(); });
    std::shared_ptr<ExportKvbCommand> m_kvb = ExportKvbCommand::create([](const ExportKvbInput&) { return platform::reactive::Signal<float>::empty(); });
    std::shared_ptr<ExportPortableCommand> m_portable = ExportPortableCommand::create([](const ExportPortableInput&) { return platform::reactive::Signal<double>::empty(); });
    std::shared_ptr<SnapshotCommand> m_snapshot = SnapshotCommand::create([](const KevraPtr&) { return platform::reactive::Signal<float>::empty(); });
};
