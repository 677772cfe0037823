#pragma once

#include <app/library/kevra_manager_state.h>
#include <app/library/refused_change.h>

#include <platform/reactive/command.h>
#include <platform/reactive/property.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a delete removes: the local copy, the server's, or both.
enum QVKevraDeleteMethod : unsigned {
    QVKevraDeleteMethodLocal = 0,
    QVKevraDeleteMethodRemote = 1,
    QVKevraDeleteMethodLocalAndRemote = 2,
};

// The deletes and renames the server has not accepted yet: those on their way and those the
// outbox holds after a failed attempt, each by the descriptor it was sent with (so with its
// server id), in no particular order; a server id may come twice.
struct QVPendingRemoteOperations {
    std::vector<QVKevraDescriptor> deletes;
    std::vector<QVKevraDescriptor> renames;
    bool operator==(const QVPendingRemoteOperations&) const = default;
};


// How the rest of the application reaches the signed-in user's library. Lookups are
// synchronous and see every setter called before them; setters, creation, duplication and
// renaming are asynchronous and return nothing.
class QVKevraManagerProtocol {
public:
    using KevraPtr = std::shared_ptr<const QVKevra>;
    using Completion = std::function<void(const KevraPtr&)>;
    using DeleteInput = std::pair<KevraPtr, unsigned>;
    using DeleteCommand = platform::reactive::Command<DeleteInput, std::monostate>;

    virtual ~QVKevraManagerProtocol() = default;

    virtual KevraPtr kevraForOID(const std::string& oid) = 0;
    virtual KevraPtr kevraForStorageID(const std::string& storageID) = 0;
    virtual KevraPtr kevraForLocalID(const std::string& localID) = 0;
    virtual void resetWithPublishingChanges(bool shouldPublishChanges) = 0;
    virtual void fetchWithPublishingChanges(bool shouldPublishChanges) = 0;
    virtual void removeKevraFromLocalStorageOnly(const KevraPtr& kevra, bool localStorageOnly) = 0;
    virtual void renameKevraToTitle(const KevraPtr& kevra, const std::string& title) = 0;
    // The completion gets the new kevra, or none when nobody is signed in to hold it or its
    // descriptor could not be written (then nothing of it is kept).
    virtual void createKevraWithDescriptor(const QVKevraDescriptor& descriptor, Completion completion = nullptr) = 0;
    // As creation, with the reason when there is no kevra: a file error "could not be written",
    // nobody signed in, or `kErrorLocalIDTaken` with the kevra the library holds under that
    // local id already (a `KevraPtr` under `kHeldKevraKey`).
    static constexpr const char* kErrorDomain = "QVKevraManagerErrorDomain";
    static constexpr long kErrorLocalIDTaken = -2;
    static constexpr const char* kHeldKevraKey = "heldKevra";
    // A delete whose local half failed (the kevra's files are still on this computer) fails with
    // that half's error, the kevra's descriptor added under this key (a QVKevraDescriptor held
    // in std::any): what tells the user, apart from the server's half, which is sent again later.
    static constexpr const char* kFailedLocalDeleteDescriptorKey = "failedLocalDeleteDescriptor";
    using CreationCompletion = std::function<void(const KevraPtr&, const std::optional<platform::base::Error>&)>;
    virtual void createKevraWithDescriptorReportingFailure(const QVKevraDescriptor& descriptor, CreationCompletion completion)
    {
        createKevraWithDescriptor(descriptor, [completion = std::move(completion)](const KevraPtr& created) {
            if (completion)
                completion(created, created ? std::nullopt : std::optional<platform::base::Error>(platform::base::Error(kErrorDomain, -1)));
        });
    }
    // As creation: none when nobody is signed in any more.
    virtual void duplicateKevra(const KevraPtr& kevra, Completion completion = nullptr) = 0;
    // Keeps a synced kevra on this computer only: a local copy, then the kevra deleted here and
    // on the server. The completion gets the copy, or none when no copy was made (the kevra
    // then stays). A library that keeps its files finishes it at its next start when the
    // program ends between the two: never both kevras, never neither.
    virtual void moveKevraToLocal(const KevraPtr& kevra, Completion completion = nullptr)
    {
        duplicateKevra(kevra, [this, kevra, completion](const KevraPtr& copy) {
            if (copy && kevra->descriptor())
                deleteKevraWithDescriptor(*kevra->descriptor(), QVKevraDeleteMethodLocalAndRemote).subscribe();
            if (completion)
                completion(copy);
        });
    }
    virtual void setDescriptorForKevraWithLocalID(const QVKevraDescriptor& descriptor, const std::string& localID) = 0;
    virtual void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>& fields,
        const QVKevraDescriptor& descriptor, const std::string& localID) = 0;
    virtual void updateRemoteKevraMeta(const QVRemoteKevraMeta& meta) = 0;
    virtual void removeRemoteKevraMetaForOID(const std::string& oid) = 0;
    virtual void setLocalStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setOnlineStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setSyncStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setExportStateForKevraWithLocalID(unsigned state, const std::string& localID) = 0;
    virtual void setLastSyncResultForKevraWithLocalID(unsigned result, const std::string& localID) = 0;

    // "kevras" and "totalCount" change on "op.kvo_queue", "totalCount" first;
    // "fetchCycleInProgress" on "op.manage_queue".
    virtual const platform::reactive::Property<QVKevraSet>& kevras() const = 0;
    virtual std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() = 0;
    // One server id's entry of that list, without a copy of the whole list.
    virtual std::optional<QVRemoteKevraMeta> remoteKevraMetaForOID(const std::string& oid)
    {
        auto metas = remoteKevraMetas();
        auto found = metas.find(oid);
        return found == metas.end() ? std::nullopt : std::optional(found->second);
    }
    virtual const platform::reactive::Property<std::int64_t>& totalCount() const = 0;
    virtual const platform::reactive::Property<bool>& fetchCycleInProgress() const = 0;
    // Input: the kevra and its delete method; one execution at a time.
    virtual const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const = 0;
    // The delete the command runs, never refused because another runs: the user's removes from
    // the dashboard, leaving a kevra shared with the user, the server copy of a first upload
    // rolled back and what the program removes by itself (a new kevra closed unsaved, the source
    // of a copy kept on this computer) must not wait on a delete the service is slow to answer,
    // nor be refused for it.
    virtual platform::reactive::Signal<std::monostate> deleteKevraWithDescriptor(const QVKevraDescriptor& descriptor, unsigned method)
    {
        auto kevra = QVKevra::create();
        kevra->setDescriptor(descriptor);
        return deleteKevraCommand()->execute({ kevra, method });
    }
    // What waits to be sent, as of the user's sign-in and of each attempt to send since;
    // nothing for a library that keeps no outbox. Changes on "op.manage_queue".
    virtual const platform::reactive::Property<QVPendingRemoteOperations>& pendingRemoteOperations() const { return m_nothingPending; }
    // Each refusal for good as it happens, on the thread its answer arrived on; nothing for a
    // library that keeps no outbox.
    virtual platform::reactive::Signal<QVRefusedRemoteOperation> refusedRemoteOperations() const
    {
        return platform::reactive::Signal<QVRefusedRemoteOperation>::never();
    }

private:
    platform::reactive::Property<QVPendingRemoteOperations> m_nothingPending;
};
