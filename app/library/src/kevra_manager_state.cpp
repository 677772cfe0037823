#include <app/library/kevra_manager_state.h>

#include <algorithm>
#include <unordered_map>

namespace {

// Equal kevras carry equal descriptors, so two whose local ids differ differ: that settles
// almost every pair of a large library without reading a descriptor, where every change of
// one kevra compared it with the whole set field by field.
bool equalKevras(const QVKevra& a, const QVKevra& b)
{
    return &a == &b || (a.localIDHash() == b.localIDHash() && a.isEqual(b));
}

// Where a kevra is looked for among others: equal kevras share a local id, so its hash, kept as
// the descriptor is set, files them together without hashing every field of the descriptor;
// kevras without one fall back to the whole hash, lest they all share one bucket.
std::size_t bucketOf(const QVKevra& kevra)
{
    auto byLocalID = kevra.localIDHash();
    return byLocalID != 0 ? byLocalID : kevra.hash();
}

} // namespace

bool QVKevraSetsEqual(const QVKevraSet& a, const QVKevraSet& b)
{
    if (a.size() != b.size())
        return false;
    // Members are distinct by value, so each of `a` must meet its own partner in `b`.
    std::unordered_multimap<std::size_t, const QVKevra*> byHash;
    byHash.reserve(b.size());
    for (const auto& k : b)
        byHash.emplace(bucketOf(*k), k.get());
    for (const auto& k : a) {
        auto [begin, end] = byHash.equal_range(bucketOf(*k));
        auto match = std::find_if(begin, end, [&](const auto& entry) { return equalKevras(*k, *entry.second); });
        if (match == end)
            return false;
        byHash.erase(match);
    }
    return true;
}

std::int64_t QVKevraManagerState::publishedTotalCount() const
{
    if (m_hasValidRemoteTotalCount)
        return m_localOnlyCount + m_remoteTotalCount;
    return static_cast<std::int64_t>(m_kevras->size());
}

QVKevraManagerState QVKevraManagerState::resetKevras(const QVKevraSet& kevras) const
{
    QVKevraSet distinct;
    distinct.reserve(kevras.size());
    std::unordered_multimap<std::size_t, const QVKevra*> seen;
    seen.reserve(kevras.size());
    for (const auto& k : kevras) {
        KEVRA_ASSERT(k != nullptr, "aKevra");
        std::size_t h = bucketOf(*k);
        auto [begin, end] = seen.equal_range(h);
        if (std::any_of(begin, end, [&](const auto& entry) { return equalKevras(*k, *entry.second); }))
            continue;
        seen.emplace(h, k.get());
        distinct.push_back(k);
    }
    return withKevras(std::move(distinct));
}

QVKevraManagerState QVKevraManagerState::addToKevras(const std::shared_ptr<const QVKevra>& kevra) const
{
    KEVRA_ASSERT(kevra != nullptr, "aKevra");
    if (std::any_of(m_kevras->begin(), m_kevras->end(), [&](const auto& k) { return equalKevras(*k, *kevra); }))
        return *this;
    QVKevraSet kevras = *m_kevras;
    kevras.push_back(kevra);
    return withKevras(std::move(kevras));
}

QVKevraManagerState QVKevraManagerState::removeFromKevras(const std::shared_ptr<const QVKevra>& kevra) const
{
    KEVRA_ASSERT(kevra != nullptr, "aKevra");
    QVKevraSet kevras;
    kevras.reserve(m_kevras->size());
    for (const auto& k : *m_kevras) {
        if (!equalKevras(*k, *kevra))
            kevras.push_back(k);
    }
    return withKevras(std::move(kevras));
}

QVKevraManagerState QVKevraManagerState::replaceInKevras(const std::shared_ptr<const QVKevra>& old, const std::shared_ptr<const QVKevra>& replacement) const
{
    KEVRA_ASSERT(old != nullptr, "aKevra");
    KEVRA_ASSERT(replacement != nullptr, "aKevra");
    QVKevraSet kevras;
    kevras.reserve(m_kevras->size() + 1);
    bool present = false;
    for (const auto& k : *m_kevras) {
        if (equalKevras(*k, *old))
            continue;
        present = present || equalKevras(*k, *replacement);
        kevras.push_back(k);
    }
    // Last, where adding it after the removal puts it.
    if (!present)
        kevras.push_back(replacement);
    return withKevras(std::move(kevras));
}

bool operator==(const QVKevraManagerState& a, const QVKevraManagerState& b)
{
    return a.m_needsFetch == b.m_needsFetch && a.m_fetchInProgress == b.m_fetchInProgress
        && a.m_hasValidRemoteTotalCount == b.m_hasValidRemoteTotalCount && (a.m_remoteKevraMetas == b.m_remoteKevraMetas || *a.m_remoteKevraMetas == *b.m_remoteKevraMetas)
        && *a.m_localDescriptors == *b.m_localDescriptors && a.m_recentRemoteOIDs == b.m_recentRemoteOIDs
        && a.m_localOnlyCount == b.m_localOnlyCount && a.m_remoteOffset == b.m_remoteOffset && a.m_remoteTotalCount == b.m_remoteTotalCount
        && a.m_shouldPublishChanges == b.m_shouldPublishChanges && a.m_isDirty == b.m_isDirty
        && a.m_fetchCycleInProgress == b.m_fetchCycleInProgress && (a.m_kevras == b.m_kevras || QVKevraSetsEqual(*a.m_kevras, *b.m_kevras));
}
