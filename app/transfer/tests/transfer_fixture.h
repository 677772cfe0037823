/*
 * Stands in for the kevra library when jobs run in tests. Lookups search the `library` list,
 * creation adds to that list and to `created`, and changes of the export state are written down
 * for the test to read. Jobs may call from their own threads while the test looks on, so these
 * lists are used under one mutex. Calls that change anything else do nothing.
 */
#pragma once

#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The library as jobs see it: lookups in a table the test fills, export-state changes and
// created kevras recorded. Creation answers at once, on the calling thread.
class RecordingKevraManager final : public QVKevraManagerProtocol {
public:
    KevraPtr kevraForOID(const std::string& oid) override { return find([&](const QVKevraDescriptor& d) { return d.oid() == oid; }); }
    KevraPtr kevraForStorageID(const std::string& id) override { return find([&](const QVKevraDescriptor& d) { return d.storageID() == id; }); }
    KevraPtr kevraForLocalID(const std::string& id) override { return find([&](const QVKevraDescriptor& d) { return d.localID() == id; }); }
    void resetWithPublishingChanges(bool) override {}
    void fetchWithPublishingChanges(bool) override {}
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override {}
    void renameKevraToTitle(const KevraPtr&, const std::string&) override {}
    // A kevra made here can be found by the lookups as soon as the completion runs, because it
    // joins the list first. While signedOut is set nothing is recorded and the completion gets
    // nullptr.
    void createKevraWithDescriptor(const QVKevraDescriptor& descriptor, Completion completion = nullptr) override
    {
        if (signedOut) {
            if (completion)
                completion(nullptr);
            return;
        }
        auto kevra = QVKevra::create();
        kevra->setDescriptor(descriptor);
        kevra->setLocalState(1);
        {
            std::lock_guard guard(lock);
            created.push_back(descriptor);
            library.push_back(kevra);
        }
        // The mutex was released at the end of the block above. It is not recursive, so a
        // completion that looked up a kevra while it was still held would block for ever.
        if (completion)
            completion(kevra);
    }
    void duplicateKevra(const KevraPtr&, Completion = nullptr) override {}
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override {}
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>&, const QVKevraDescriptor&,
        const std::string&) override
    {
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override {}
    void removeRemoteKevraMetaForOID(const std::string&) override {}
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setOnlineStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override {}
    // Records the change without touching the kevra itself. The pair holds the local ID first and
    // the state second, the reverse of the parameters.
    void setExportStateForKevraWithLocalID(unsigned state, const std::string& localID) override
    {
        std::lock_guard guard(lock);
        exportStates.emplace_back(localID, state);
    }
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override {}
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override
    {
        std::lock_guard guard(lock);
        return metas;
    }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_count; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    // Returns a copy made under the lock, so a test can poll it while a job is still adding
    // records.
    std::vector<std::pair<std::string, unsigned>> recordedExportStates()
    {
        std::lock_guard guard(lock);
        return exportStates;
    }

    // Guards the lists and the map below. They are public, so a test that touches them while a job
    // runs has to take this lock itself.
    std::mutex lock;
    // As the library answers once nobody is signed in: no kevra.
    bool signedOut = false;
    std::vector<std::shared_ptr<QVKevra>> library;
    std::map<std::string, QVRemoteKevraMeta> metas;
    std::vector<QVKevraDescriptor> created;
    std::vector<std::pair<std::string, unsigned>> exportStates;

private:
    // Returns the first match in the order of insertion, or nullptr. A kevra without a descriptor
    // is passed over. `match` runs with the lock held, so it must not call back into this object.
    template <typename Match>
    KevraPtr find(Match match)
    {
        std::lock_guard guard(lock);
        for (const auto& kevra : library)
            if (auto d = kevra->descriptor(); d && match(*d))
                return kevra;
        return nullptr;
    }
    platform::reactive::Property<QVKevraSet> m_kevras;
    platform::reactive::Property<std::int64_t> m_count { 0 };
    platform::reactive::Property<bool> m_fetching { false };
    std::shared_ptr<DeleteCommand> m_delete;
};
