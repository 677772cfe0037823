#pragma once

#include <app/library/kevra_descriptor.h>

#include <platform/reactive/observable_object.h>
#include <platform/reactive/property.h>

#include <any>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum QVKevraLocalState : unsigned { QVKevraLocalStateNotStored = 0, QVKevraLocalStateStored = 1 };
enum QVKevraOnlineState : unsigned {
    QVKevraOnlineStateLocalOnly = 0,
    QVKevraOnlineStateLocalChanges = 1,
    QVKevraOnlineStateSynced = 2,
    QVKevraOnlineStateOutdated = 3,
    kQVKevraOnlineStateConflict = 4,
};
enum QVKevraSyncState : unsigned { QVKevraSyncStateIdle = 0, QVKevraSyncStateScheduled = 1, QVKevraSyncStateInProgress = 2 };
enum QVKevraSyncResult : unsigned { QVKevraSyncResultNone = 0, QVKevraSyncResultSucceeded = 1, QVKevraSyncResultFailed = 2, QVKevraSyncResultAborted = 3 };
enum QVKevraExportState : unsigned { QVKevraExportStateNone = 0, QVKevraExportStateKvb = 2, QVKevraExportStatePortable = 3, QVKevraExportStateSnapshot = 4 };

// One entry of the user's library: a descriptor and five state numbers, none of them ever
// stored. Its six properties are observable by name ("descriptor", "localState",
// "onlineState", "syncState", "lastSyncResult", "exportState") and settable by name; only the
// library manager sets them. "Same kevra" (the identity the library keys on) and equality
// (all six equal) are different questions.
class QVKevra : public platform::reactive::ObservableObject, public std::enable_shared_from_this<QVKevra> {
public:
    // An empty kevra: no descriptor, every state 0.
    static std::shared_ptr<QVKevra> create();
    ~QVKevra() override;

    std::optional<QVKevraDescriptor> descriptor() const;
    // The same descriptor without copying it: lookups and comparisons over a whole library
    // read it for every kevra. None when the kevra has no descriptor.
    std::shared_ptr<const QVKevraDescriptor> sharedDescriptor() const { return m_descriptor.value(); }
    unsigned localState() const { return state(kLocalState); }
    unsigned onlineState() const { return state(kOnlineState); }
    unsigned syncState() const { return state(kSyncState); }
    unsigned lastSyncResult() const { return state(kLastSyncResult); }
    // Changed only by name ("exportState").
    unsigned exportState() const { return state(kExportState); }

    void setDescriptor(std::optional<QVKevraDescriptor> descriptor);
    void setLocalState(unsigned state) { setState(kLocalState, state); }
    void setOnlineState(unsigned state) { setState(kOnlineState, state); }
    void setSyncState(unsigned state) { setState(kSyncState, state); }
    void setLastSyncResult(unsigned result) { setState(kLastSyncResult, result); }

    // The six names, in declaration order.
    static const std::vector<std::string>& propertyNames();
    // By name: the descriptor as std::optional<QVKevraDescriptor>, a state as unsigned. An
    // unknown name or a value of another type is a broken precondition.
    std::any valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, const std::any& value);

    // Yes for this very object; otherwise only for a plain QVKevra (never a subclass) whose
    // descriptor is the same descriptor.
    bool isSameKevra(const std::shared_ptr<const QVKevra>& other) const;
    bool isEqual(const QVKevra& other) const;
    // Equal kevras hash alike.
    std::size_t hash() const;
    // The hash of the descriptor's local id (0 without one), kept as the descriptor is set:
    // kevras whose hashes of it differ are not equal, and telling so costs no descriptor read.
    std::size_t localIDHash() const { return m_localIDHash.load(std::memory_order_acquire); }
    // A new plain kevra with the same six values.
    std::shared_ptr<QVKevra> copy() const;
    std::string description() const;

protected:
    QVKevra();
    void exposeProperties() override;

private:
    // Makes the object beside its counts, in one block: a library holds two of every kevra.
    template <typename T>
    struct Allocator;
    struct Entry;
    static const std::vector<Entry>& table();

    enum : std::size_t { kLocalState, kOnlineState, kSyncState, kLastSyncResult, kExportState, kStateCount };
    // The five states as observable properties, made when the kevra is first observed.
    struct States;

    unsigned state(std::size_t index) const;
    void setState(std::size_t index, unsigned value);

    void setSharedDescriptor(std::shared_ptr<const QVKevraDescriptor> descriptor);

    // Lazy: a library holds thousands of kevras (and as many published copies), and only the
    // few on screen are observed. The descriptor is held once, shared with copies; observers
    // by name read it as std::optional<QVKevraDescriptor>.
    platform::reactive::LazyProperty<std::shared_ptr<const QVKevraDescriptor>> m_descriptor;
    // Set before the descriptor, so that its observers already read the new one.
    std::atomic<std::size_t> m_localIDHash { 0 };
    // The states are plain numbers until the kevra is observed, then its properties' own: the
    // lock decides which, so a state set while the properties are made is in what they start from.
    mutable platform::reactive::detail::ByteLock m_statesLock;
    unsigned m_stateValues[kStateCount] {};
    std::unique_ptr<States> m_states; // never let go once made
};
