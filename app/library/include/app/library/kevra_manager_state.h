#pragma once

#include <app/library/kevra.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/remote_kevra.h>

#include <platform/base/assert.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A set of kevras by value: no two members are equal kevras (all six properties). Members
// are shared and never changed once in a set; a change is a new kevra.
using QVKevraSet = std::vector<std::shared_ptr<const QVKevra>>;

// Whether the two sets hold equal kevras, in any order.
bool QVKevraSetsEqual(const QVKevraSet& a, const QVKevraSet& b);

// Everything the library manager knows about the user's list, as one immutable value. A
// change is a new record from one of the `reset…` copies, which differ from the receiver in
// one field and leave it unchanged. Kept apart from the model base because its kevras are
// shared reference objects, compared by value.
class QVKevraManagerState final {
public:
    static QVKevraManagerState defaultState() { return QVKevraManagerState(); }

    bool needsFetch() const { return m_needsFetch; }
    bool fetchInProgress() const { return m_fetchInProgress; }
    bool hasValidRemoteTotalCount() const { return m_hasValidRemoteTotalCount; }
    const QVKevraSet& kevras() const { return *m_kevras; }
    const std::map<std::string, QVRemoteKevraMeta>& remoteKevraMetas() const { return *m_remoteKevraMetas; }
    // The same entries, shared: they never change once set.
    std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>> sharedRemoteKevraMetas() const { return m_remoteKevraMetas; }
    const std::vector<QVKevraDescriptor>& localDescriptors() const { return *m_localDescriptors; }
    std::shared_ptr<const std::vector<QVKevraDescriptor>> sharedLocalDescriptors() const { return m_localDescriptors; }
    const std::set<std::string>& recentRemoteOIDs() const { return m_recentRemoteOIDs; }
    std::int64_t localOnlyCount() const { return m_localOnlyCount; }
    std::int64_t remoteOffset() const { return m_remoteOffset; }
    std::int64_t remoteTotalCount() const { return m_remoteTotalCount; }
    bool shouldPublishChanges() const { return m_shouldPublishChanges; }
    bool isDirty() const { return m_isDirty; }
    bool fetchCycleInProgress() const { return m_fetchCycleInProgress; }

    // The count the library publishes: the local-only kevras plus the server's total while
    // that total is valid, else the number of kevras.
    std::int64_t publishedTotalCount() const;

    QVKevraManagerState resetNeedsFetch(bool value) const { return with(&QVKevraManagerState::m_needsFetch, value); }
    QVKevraManagerState resetFetchInProgress(bool value) const { return with(&QVKevraManagerState::m_fetchInProgress, value); }
    QVKevraManagerState resetHasValidRemoteTotalCount(bool value) const { return with(&QVKevraManagerState::m_hasValidRemoteTotalCount, value); }
    // Equal kevras in the given list count once.
    QVKevraManagerState resetKevras(const QVKevraSet& kevras) const;
    QVKevraManagerState resetRemoteKevraMetas(std::map<std::string, QVRemoteKevraMeta> metas) const
    {
        return with(&QVKevraManagerState::m_remoteKevraMetas, std::make_shared<const RemoteKevraMetas>(std::move(metas)));
    }
    // Entries already shared, held as they are.
    QVKevraManagerState resetRemoteKevraMetas(std::shared_ptr<const std::map<std::string, QVRemoteKevraMeta>> metas) const
    {
        KEVRA_ASSERT(metas != nullptr, "metas");
        return with(&QVKevraManagerState::m_remoteKevraMetas, std::move(metas));
    }
    QVKevraManagerState resetLocalDescriptors(std::vector<QVKevraDescriptor> descriptors) const
    {
        return with(&QVKevraManagerState::m_localDescriptors, std::make_shared<const Descriptors>(std::move(descriptors)));
    }
    // Descriptors already shared, held as they are.
    QVKevraManagerState resetLocalDescriptors(std::shared_ptr<const std::vector<QVKevraDescriptor>> descriptors) const
    {
        KEVRA_ASSERT(descriptors != nullptr, "descriptors");
        return with(&QVKevraManagerState::m_localDescriptors, std::move(descriptors));
    }
    QVKevraManagerState resetRecentRemoteOIDs(std::set<std::string> oids) const { return with(&QVKevraManagerState::m_recentRemoteOIDs, std::move(oids)); }
    QVKevraManagerState resetLocalOnlyCount(std::int64_t value) const { return with(&QVKevraManagerState::m_localOnlyCount, value); }
    QVKevraManagerState resetRemoteOffset(std::uint64_t value) const
    {
        return with(&QVKevraManagerState::m_remoteOffset, static_cast<std::int64_t>(value));
    }
    QVKevraManagerState resetRemoteTotalCount(std::int64_t value) const { return with(&QVKevraManagerState::m_remoteTotalCount, value); }
    QVKevraManagerState resetShouldPublishChanges(bool value) const { return with(&QVKevraManagerState::m_shouldPublishChanges, value); }
    QVKevraManagerState resetIsDirty(bool value) const { return with(&QVKevraManagerState::m_isDirty, value); }
    QVKevraManagerState resetFetchCycleInProgress(bool value) const { return with(&QVKevraManagerState::m_fetchCycleInProgress, value); }
    // The kevra joins unless an equal one is there already.
    QVKevraManagerState addToKevras(const std::shared_ptr<const QVKevra>& kevra) const;
    // Every member equal in value to the kevra leaves.
    QVKevraManagerState removeFromKevras(const std::shared_ptr<const QVKevra>& kevra) const;
    // The same as removing `old` and adding `replacement`, in one pass over the set and one copy
    // of it: a step of a kevra's sync in a large library costs about a copy of the set's pointers.
    QVKevraManagerState replaceInKevras(const std::shared_ptr<const QVKevra>& old, const std::shared_ptr<const QVKevra>& replacement) const;

    friend bool operator==(const QVKevraManagerState& a, const QVKevraManagerState& b);

private:
    QVKevraManagerState() = default;
    QVKevraManagerState withKevras(QVKevraSet kevras) const
    {
        return with(&QVKevraManagerState::m_kevras, std::make_shared<const QVKevraSet>(std::move(kevras)));
    }
    template <typename T>
    QVKevraManagerState with(T QVKevraManagerState::*field, T value) const
    {
        QVKevraManagerState copy = *this;
        copy.*field = std::move(value);
        return copy;
    }

    bool m_needsFetch = false;
    bool m_fetchInProgress = false;
    bool m_hasValidRemoteTotalCount = false;
    // Shared between the records a change makes: each setter makes a few, and copying the
    // kevras, the stored descriptors and the server's list into every one cost more than the
    // change.
    std::shared_ptr<const QVKevraSet> m_kevras = std::make_shared<const QVKevraSet>();
    using RemoteKevraMetas = std::map<std::string, QVRemoteKevraMeta>;
    using Descriptors = std::vector<QVKevraDescriptor>;
    std::shared_ptr<const RemoteKevraMetas> m_remoteKevraMetas = std::make_shared<const RemoteKevraMetas>();
    std::shared_ptr<const Descriptors> m_localDescriptors = std::make_shared<const Descriptors>();
    std::set<std::string> m_recentRemoteOIDs;
    std::int64_t m_localOnlyCount = 0;
    std::int64_t m_remoteOffset = 0;
    std::int64_t m_remoteTotalCount = 0;
    bool m_shouldPublishChanges = false;
    bool m_isDirty = false;
    bool m_fetchCycleInProgress = false;
};
