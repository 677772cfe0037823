#include <app/library/kevra_pure_merger.h>

#include <app/library/descriptor_utils.h>

#include <platform/dispatch/queue.h>

#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace {

// Enough entries that a range outweighs handing it to a worker (a few microseconds each).
constexpr std::size_t kListedKevrasPerRange = 64;

std::shared_ptr<const QVKevra> makeKevra(QVKevraDescriptor descriptor, unsigned localState, unsigned onlineState)
{
    auto kevra = QVKevra::create();
    kevra->setDescriptor(std::move(descriptor));
    kevra->setLocalState(localState);
    kevra->setOnlineState(onlineState);
    return kevra;
}

// Whether a kevra already holds these values (a plain kevra: a copy is one). The merge hands
// on such a kevra itself instead of a new one, so that a fetch of a list that did not change
// leaves the library's kevras the objects they were and whoever holds them (the lookups'
// index, the publication, the cards) tells them unchanged by identity, at the cost of the
// changes alone.
bool holds(const QVKevra& kevra, const QVKevraDescriptor& descriptor, unsigned localState, unsigned onlineState, unsigned syncState,
    unsigned lastSyncResult, unsigned exportState)
{
    if (typeid(kevra) != typeid(QVKevra) || kevra.localState() != localState || kevra.onlineState() != onlineState
        || kevra.syncState() != syncState || kevra.lastSyncResult() != lastSyncResult || kevra.exportState() != exportState)
        return false;
    auto held = kevra.sharedDescriptor();
    return held && (held.get() == &descriptor || *held == descriptor);
}

// What the merge makes of a listed entry: the kevra it had when it holds just that.
std::shared_ptr<const QVKevra> madeOrKept(const std::shared_ptr<const QVKevra>* old, QVKevraDescriptor descriptor, unsigned localState, unsigned onlineState)
{
    if (old && holds(**old, descriptor, localState, onlineState, QVKevraSyncStateIdle, QVKevraSyncResultNone, QVKevraExportStateNone))
        return *old;
    return makeKevra(std::move(descriptor), localState, onlineState);
}

template <typename Field>
std::shared_ptr<const QVKevra> firstKevra(const QVKevraSet& kevras, const std::string& id, Field field)
{
    for (const auto& kevra : kevras) {
        auto d = kevra->sharedDescriptor();
        if (d && ((*d).*field)() && *((*d).*field)() == id)
            return kevra;
    }
    return nullptr;
}

} // namespace

QVKevraPureMerger::QVKevraPureMerger(std::shared_ptr<const QVKevraConflictCheckerProtocol> conflictChecker)
    : m_conflictChecker(std::move(conflictChecker))
{
}

std::size_t QVKevraPureMerger::numberOfLocalOnlyDescriptorsInArray(const std::vector<QVKevraDescriptor>& descriptors)
{
    return static_cast<std::size_t>(std::count_if(descriptors.begin(), descriptors.end(), [](const auto& d) { return !d.oid(); }));
}

QVKevraSet QVKevraPureMerger::kevrasWithLocalDescriptors(const std::vector<QVKevraDescriptor>& descriptors)
{
    QVKevraSet kevras;
    kevras.reserve(descriptors.size());
    for (const auto& d : descriptors)
        kevras.push_back(makeKevra(d, QVKevraLocalStateStored, QVKevraOnlineStateSynced));
    return kevras;
}

std::map<std::string, QVRemoteKevraMeta> QVKevraPureMerger::remoteKevraMetasByMergingNewMetasFromArrayIntoMetaDictionary(
    const std::vector<QVRemoteKevraMeta>& metas, const std::map<std::string, QVRemoteKevraMeta>& dictionary)
{
    // The new entries first, then the kept ones they do not replace: a whole list replaces
    // them all, and none of them is copied only to be overwritten. A list's entries are copied
    // across the pool (a few microseconds each), then filed in the list's order, so that the
    // later of two with one id still wins.
    std::vector<std::optional<QVRemoteKevraMeta>> copies(metas.size());
    platform::dispatch::concurrentlyForRanges(metas.size(), kListedKevrasPerRange, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            copies[i].emplace(metas[i]);
    });
    std::map<std::string, QVRemoteKevraMeta> merged;
    for (auto& meta : copies) {
        KEVRA_ASSERT(meta->oid().has_value(), "meta.oid");
        auto oid = *meta->oid();
        merged.insert_or_assign(std::move(oid), std::move(*meta));
    }
    for (const auto& [oid, meta] : dictionary)
        merged.try_emplace(merged.end(), oid, meta);
    return merged;
}

std::vector<QVKevraDescriptor> QVKevraPureMerger::deletedDescriptorsFromRemoteKevraMetasDescriptors(
    const std::map<std::string, QVRemoteKevraMeta>& metas, const std::vector<QVKevraDescriptor>& descriptors)
{
    std::vector<QVKevraDescriptor> deleted;
    for (const auto& d : descriptors) {
        if (d.oid() && !metas.count(*d.oid()))
            deleted.push_back(d);
    }
    return deleted;
}

std::shared_ptr<const QVKevra> QVKevraPureMerger::kevraForStorageIDFromKevraSet(const std::string& storageID, const QVKevraSet& kevras)
{
    return firstKevra(kevras, storageID, &QVKevraDescriptor::storageID);
}

std::shared_ptr<const QVKevra> QVKevraPureMerger::kevraForOIDFromKevraSet(const std::string& oid, const QVKevraSet& kevras)
{
    return firstKevra(kevras, oid, &QVKevraDescriptor::oid);
}

std::shared_ptr<const QVKevra> QVKevraPureMerger::kevraForLocalIDFromKevraSet(const std::string& localID, const QVKevraSet& kevras)
{
    return firstKevra(kevras, localID, &QVKevraDescriptor::localID);
}

QVKevraDescriptor QVKevraPureMerger::syncedDescriptor(const QVKevraDescriptor& local, const QVKevraDescriptor& remote)
{
    QVKevraDescriptor d = local;
    // Equal dates, or no date on the server's side, copy none of the texts.
    bool serverNewer = remote.m_lastModifyDate && (!local.m_lastModifyDate || *remote.m_lastModifyDate > *local.m_lastModifyDate);
    if (serverNewer) {
        d.m_title = remote.m_title;
        d.m_description = remote.m_description;
        d.m_lastModifyDate = remote.m_lastModifyDate;
        d.m_ownerFirstName = remote.m_ownerFirstName;
        d.m_ownerLastName = remote.m_ownerLastName;
    }
    d.m_privacy = remote.m_privacy;
    d.m_isEditable = remote.m_isEditable;
    d.m_isDeletable = remote.m_isDeletable;
    d.m_isCopiable = remote.m_isCopiable;
    d.m_canComment = remote.m_canComment;
    d.m_onlineVersion = remote.m_onlineVersion;
    return d;
}

QVKevraSet QVKevraPureMerger::updatedKevrasWithRemoteKevraMetasDescriptorsOldKevras(const std::vector<QVRemoteKevraMeta>& metas,
    const std::vector<QVKevraDescriptor>& descriptors, const QVKevraSet& oldKevras) const
{
    std::vector<const QVRemoteKevraMeta*> entries;
    entries.reserve(metas.size());
    for (const auto& meta : metas)
        entries.push_back(&meta);
    return merged(entries, descriptors, oldKevras);
}

QVKevraSet QVKevraPureMerger::updatedKevrasWithRemoteKevraMetasByOIDDescriptorsOldKevras(const std::map<std::string, QVRemoteKevraMeta>& metas,
    const std::vector<QVKevraDescriptor>& descriptors, const QVKevraSet& oldKevras, std::size_t* unmade) const
{
    std::vector<const QVRemoteKevraMeta*> entries;
    entries.reserve(metas.size());
    for (const auto& [oid, meta] : metas)
        entries.push_back(&meta);
    return merged(entries, descriptors, oldKevras, unmade);
}

QVKevraSet QVKevraPureMerger::merged(const std::vector<const QVRemoteKevraMeta*>& metas, const std::vector<QVKevraDescriptor>& descriptors,
    const QVKevraSet& oldKevras, std::size_t* unmade) const
{
    KEVRA_ASSERT(m_conflictChecker != nullptr, "conflictChecker");
    std::unordered_map<std::string, const QVKevraDescriptor*> storedByOID;
    storedByOID.reserve(descriptors.size());
    for (const auto& d : descriptors) {
        if (d.oid())
            storedByOID.insert_or_assign(*d.oid(), &d); // the later one of a shared server id wins
    }
    // Each old kevra by its server id, the first of an id.
    std::unordered_map<std::string, std::size_t> oldByOID;
    std::vector<std::shared_ptr<const QVKevraDescriptor>> oldDescriptors;
    oldDescriptors.reserve(oldKevras.size());
    oldByOID.reserve(oldKevras.size());
    for (std::size_t i = 0; i < oldKevras.size(); ++i) {
        oldDescriptors.push_back(oldKevras[i]->sharedDescriptor());
        if (oldDescriptors.back() && oldDescriptors.back()->oid())
            oldByOID.emplace(*oldDescriptors.back()->oid(), i);
    }

    // Each listed kevra made from its entry alone, so the whole list, made again at every fetch,
    // is made across the pool; an entry that makes no descriptor (logged) stays empty and is
    // left out, the others keep the list's order.
    std::vector<std::shared_ptr<const QVKevra>> listed(metas.size());
    platform::dispatch::concurrentlyForRanges(metas.size(), kListedKevrasPerRange, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const QVRemoteKevraMeta& meta = *metas[i];
            // A kevra listed before and not stored keeps its local id: no new one is drawn for it.
            const QVKevraDescriptor* kept = nullptr;
            if (meta.oid() && !storedByOID.count(*meta.oid()))
                if (auto before = oldByOID.find(*meta.oid()); before != oldByOID.end())
                    kept = oldDescriptors[before->second].get();
            auto made = kept && kept->m_localID ? QVDescriptorUtils::descriptorFromRemoteKevraMetaWithLocalID(meta, *kept->m_localID)
                                                : QVDescriptorUtils::descriptorFromRemoteKevraMeta(meta);
            if (!made)
                continue;
            auto& r = *made;
            auto found = oldByOID.find(*r.oid());
            const std::shared_ptr<const QVKevra>* old = found != oldByOID.end() ? &oldKevras[found->second] : nullptr;
            auto stored = storedByOID.find(*r.oid());
            if (stored == storedByOID.end()) {
                if (old) {
                    // The kevra keeps its local id and storage id from one merge to the next.
                    const auto* previous = oldDescriptors[found->second].get();
                    r.m_localID = previous->m_localID;
                    if (previous->m_storageID)
                        r.m_storageID = previous->m_storageID;
                }
                listed[i] = madeOrKept(old, std::move(r), QVKevraLocalStateNotStored, QVKevraOnlineStateSynced);
                continue;
            }
            const QVKevraDescriptor& local = *stored->second;
            auto online = m_conflictChecker->updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(local, r);
            listed[i] = madeOrKept(old, syncedDescriptor(local, r), QVKevraLocalStateStored, online);
        }
    });

    QVKevraSet merged;
    merged.reserve(descriptors.size() + metas.size() + oldKevras.size());
    for (const auto& d : descriptors) {
        if (!d.oid())
            merged.push_back(makeKevra(d, QVKevraLocalStateStored, QVKevraOnlineStateLocalOnly));
    }
    std::unordered_set<std::string> remoteOIDs;
    remoteOIDs.reserve(metas.size());
    if (unmade)
        *unmade = static_cast<std::size_t>(std::count(listed.begin(), listed.end(), nullptr));
    for (auto& kevra : listed) {
        if (!kevra)
            continue;
        remoteOIDs.insert(*kevra->sharedDescriptor()->oid());
        merged.push_back(std::move(kevra));
    }
    for (const auto& d : descriptors) {
        if (d.oid() && !remoteOIDs.count(*d.oid()))
            merged.push_back(makeKevra(d, QVKevraLocalStateStored, QVKevraOnlineStateLocalOnly));
    }

    std::unordered_set<std::string> produced;
    produced.reserve(merged.size());
    for (const auto& k : merged)
        produced.insert(*k->sharedDescriptor()->localID());
    for (std::size_t i = 0; i < oldKevras.size(); ++i) {
        const auto& d = oldDescriptors[i];
        if (!d || !d->localID() || !produced.count(*d->localID()))
            merged.push_back(oldKevras[i]);
    }
    return merged;
}

QVKevraSet QVKevraPureMerger::updatedKevrasWithSyncedDeletedDescriptorsSyncedRenamedDescriptorsOldKevras(
    const std::vector<QVKevraDescriptor>& deleted, const std::vector<QVKevraDescriptor>& renamed, const QVKevraSet& kevras)
{
    std::unordered_set<std::string> deletedOIDs;
    for (const auto& d : deleted) {
        if (d.oid())
            deletedOIDs.insert(*d.oid());
    }
    std::unordered_map<std::string, const QVKevraDescriptor*> renamedByOID;
    for (const auto& d : renamed) {
        if (d.oid())
            renamedByOID.emplace(*d.oid(), &d);
    }
    QVKevraSet result;
    result.reserve(kevras.size());
    for (const auto& k : kevras) {
        auto shared = k->sharedDescriptor();
        const auto* oid = shared && shared->oid() ? &*shared->oid() : nullptr;
        if (oid && deletedOIDs.count(*oid))
            continue;
        auto rename = oid ? renamedByOID.find(*oid) : renamedByOID.end();
        // A kevra nothing waits for that already holds what it would be made of is handed on:
        // at the start that is every kevra of the library, each copied to an equal one before.
        if (rename == renamedByOID.end() && typeid(*k) == typeid(QVKevra) && k->syncState() == QVKevraSyncStateIdle
            && k->lastSyncResult() == QVKevraSyncResultNone && k->exportState() == QVKevraExportStateNone) {
            result.push_back(k);
            continue;
        }
        auto d = k->descriptor();
        if (rename != renamedByOID.end()) {
            d->m_title = rename->second->m_title;
            d->m_lastModifyDate = rename->second->m_lastModifyDate;
        }
        auto made = QVKevra::create();
        made->setDescriptor(std::move(d));
        made->setLocalState(k->localState());
        made->setOnlineState(k->onlineState());
        result.push_back(std::move(made));
    }
    return result;
}

QVKevraSet QVKevraPureMerger::updatedKevrasWithTheStatesOfKevras(const QVKevraSet& kevras, const QVKevraSet& oldKevras)
{
    if (kevras.empty() || oldKevras.empty())
        return kevras;
    std::unordered_map<std::string, const std::shared_ptr<const QVKevra>*> oldByOID;
    oldByOID.reserve(oldKevras.size());
    for (const auto& k : oldKevras) {
        auto d = k->sharedDescriptor();
        if (d && d->oid())
            oldByOID.emplace(*d->oid(), &k);
    }
    QVKevraSet result;
    result.reserve(kevras.size());
    for (const auto& k : kevras) {
        auto d = k->sharedDescriptor();
        const QVKevra* old = nullptr;
        const std::shared_ptr<const QVKevra>* oldKevra = nullptr;
        if (d && d->oid()) {
            if (auto found = oldByOID.find(*d->oid()); found != oldByOID.end()) {
                oldKevra = found->second;
                old = oldKevra->get();
            }
        }
        auto syncState = old ? old->syncState() : k->syncState();
        auto lastSyncResult = old ? old->lastSyncResult() : k->lastSyncResult();
        auto onlineState = old && old->onlineState() == kQVKevraOnlineStateConflict ? kQVKevraOnlineStateConflict : k->onlineState();
        // A kevra that already holds the result is handed on, not copied: the new one when the
        // states it carries are already its own, else the old one when nothing else changed.
        if (d && holds(*k, *d, k->localState(), onlineState, syncState, lastSyncResult, k->exportState())) {
            result.push_back(k);
            continue;
        }
        if (d && old && holds(*old, *d, k->localState(), onlineState, syncState, lastSyncResult, k->exportState())) {
            result.push_back(*oldKevra);
            continue;
        }
        auto copy = k->copy();
        copy->setSyncState(syncState);
        copy->setLastSyncResult(lastSyncResult);
        copy->setOnlineState(onlineState);
        result.push_back(std::move(copy));
    }
    return result;
}
