/*
 * Replaces the kevra manager and the guest downloader with in-memory maps. Lookups by storage id
 * answer from what the test put in. Renames, set descriptors and online states are appended to
 * lists, and the remaining setters do nothing. No setter changes a stored kevra, so a test checks
 * the lists and not the kevra. In each class one mutex guards the methods that touch its maps and
 * lists.
 */
#pragma once

#include <app/editor/services/guest_kevra_downloader_protocol.h>

#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_manager_protocol.h>
#include <app/library/remote_kevra.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace services_test {

// The library as the services see it: lookups by storage id and the setters they call,
// recorded. The services' own storage goes to real files beside it.
class TestKevraManager final : public QVKevraManagerProtocol {
public:
    void add(const std::shared_ptr<QVKevra>& kevra)
    {
        std::lock_guard guard(lock);
        // Needs a kevra whose descriptor has a storage id, since the id is dereferenced unchecked.
        // A second kevra with the same id replaces the first.
        byStorageID[*kevra->descriptor()->storageID()] = kevra;
    }

    // Finds nothing even for a stored kevra that has an oid; the same holds for the lookup by
    // local id below.
    KevraPtr kevraForOID(const std::string&) override { return nullptr; }
    KevraPtr kevraForStorageID(const std::string& storageID) override
    {
        std::lock_guard guard(lock);
        auto found = byStorageID.find(storageID);
        return found == byStorageID.end() ? nullptr : found->second;
    }
    KevraPtr kevraForLocalID(const std::string&) override { return nullptr; }
    void resetWithPublishingChanges(bool) override { }
    void fetchWithPublishingChanges(bool) override { }
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override { }
    void renameKevraToTitle(const KevraPtr& kevra, const std::string& title) override
    {
        std::lock_guard guard(lock);
        // Keyed by storage id, unlike the two lists below, which use the local id. The kevra keeps
        // its old title.
        renames.emplace_back(*kevra->descriptor()->storageID(), title);
    }
    // The completion is neither kept nor called, here and in duplicateKevra, so a caller gets no
    // answer from either.
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override { }
    void duplicateKevra(const KevraPtr&, Completion) override { }
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID) override
    {
        std::lock_guard guard(lock);
        // Appended and not merged: two calls for "L-s1" leave two entries in call order, and the
        // kevra keeps its own descriptor.
        descriptorsSet.emplace_back(localID, descriptor);
    }
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>&, const QVKevraDescriptor&,
        const std::string&) override
    {
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override { }
    void removeRemoteKevraMetaForOID(const std::string&) override { }
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) override
    {
        std::lock_guard guard(lock);
        // Stored with the id first, the reverse of the parameter order: state 2 for "L-s1" is
        // recorded as ("L-s1", 2).
        onlineStates.emplace_back(localID, state);
    }
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override { }
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override { }
    // Remains the empty set it was built with; add does not publish here, and the total count
    // likewise stays 0.
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return m_kevras; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override
    {
        std::lock_guard guard(lock);
        // Returns a copy made under the lock, so the caller can walk it while the test changes
        // `metas`.
        return metas;
    }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return m_totalCount; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return m_fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    // Not recursive: a test that holds it must not call a method here that locks it, or the thread
    // would wait for itself.
    std::mutex lock;
    std::map<std::string, std::shared_ptr<QVKevra>> byStorageID;
    // Filled by the test directly, as updateRemoteKevraMeta and removeRemoteKevraMetaForOID leave
    // it alone.
    std::map<std::string, QVRemoteKevraMeta> metas;
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::pair<std::string, QVKevraDescriptor>> descriptorsSet;
    std::vector<std::pair<std::string, unsigned>> onlineStates;

private:
    platform::reactive::Property<QVKevraSet> m_kevras { QVKevraSet {} };
    platform::reactive::Property<std::int64_t> m_totalCount { 0 };
    platform::reactive::Property<bool> m_fetching { false };
    // An execution completes at once without a value and removes nothing, so the kevra can still
    // be found by its storage id afterwards.
    std::shared_ptr<DeleteCommand> m_delete
        = DeleteCommand::create([](const DeleteInput&) { return platform::reactive::Signal<std::monostate>::empty(); });
};

// Answers at once from `guests`, which the test fills itself; an unknown storage id gives null,
// and nothing is downloaded.
class TestGuestKevraDownloader final : public QVGuestKevraDownloaderProtocol {
public:
    std::shared_ptr<const QVKevra> kevraForStorageID(const std::string& storageID) override
    {
        std::lock_guard guard(lock);
        auto found = guests.find(storageID);
        return found == guests.end() ? nullptr : found->second;
    }
    std::mutex lock;
    std::map<std::string, std::shared_ptr<QVKevra>> guests;
};

} // namespace services_test
