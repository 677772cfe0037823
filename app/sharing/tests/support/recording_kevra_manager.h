/*
 * Stands in for the library with a manager that stores nothing: lookups return null, most mutators
 * do nothing, and the observable properties keep their initial values. Two paths leave a trace a
 * test can read afterwards, a descriptor update through its method and a deletion through the
 * delete command. Neither changes what the lookups or properties report.
 */
#pragma once

#include <app/library/kevra_manager_protocol.h>

#include <map>
#include <string>
#include <vector>

// The library as the share dialog reaches it: the descriptor updates and deletions it asks for.
class RecordingKevraManager final : public QVKevraManagerProtocol {
public:
    KevraPtr kevraForOID(const std::string&) override { return nullptr; }
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string&) override { return nullptr; }
    void resetWithPublishingChanges(bool) override { }
    void fetchWithPublishingChanges(bool) override { }
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override { }
    void renameKevraToTitle(const KevraPtr&, const std::string&) override { }
    // The completion is dropped without being called, here and in duplicateKevra, so a caller
    // waiting for it gets no answer.
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override { }
    void duplicateKevra(const KevraPtr&, Completion) override { }
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override { }
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields, const QVKevraDescriptor& descriptor,
        const std::string& localID) override
    {
        // Appends without merging or checking the id: two updates for "L1" leave two entries, in
        // call order.
        updates.push_back({ fields, descriptor, localID });
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override { }
    void removeRemoteKevraMetaForOID(const std::string&) override { }
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setOnlineStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override { }
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return {}; }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_totalCount; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    // The member order must match the braced list in the update method, which fills this aggregate
    // by position.
    struct Update {
        std::vector<std::string> fields;
        QVKevraDescriptor descriptor;
        std::string localID;
    };
    std::vector<Update> updates;
    // Filled by the block in m_delete, not by a method of this class.
    std::vector<DeleteInput> deletions;

private:
    platform::reactive::Property<QVKevraSet> m_kevras { QVKevraSet {} };
    platform::reactive::Property<std::int64_t> m_totalCount { 0 };
    platform::reactive::Property<bool> m_fetching { false };
    // The block holds a raw this, so the command must not be executed after this object is gone,
    // even if a caller still shares ownership of it.
    std::shared_ptr<DeleteCommand> m_delete = DeleteCommand::create([this](const DeleteInput& input) {
        deletions.push_back(input);
        return platform::reactive::Signal<std::monostate>::empty();
    });
};
