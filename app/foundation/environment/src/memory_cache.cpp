/*
 * Keeps shared objects in memory in least-recently-used order under optional limits on count and
 * total cost, and joins two caches into one lookup. The list m_entries has the most recently used
 * entry in front, m_index maps a key to its list node, and m_totalCost is the sum of the entries'
 * costs; all three are kept in step under m_lock. A hit moves its entry to the front, and trim()
 * evicts from the back. The two-level cache writes to both levels and copies a second-level hit up
 * into the first.
 */
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/environment/two_level_cache.h>

#include <platform/foundation/crypto.h>

namespace pf = platform::foundation;

pf::Data qv_md5(const pf::Data& bytes)
{
    auto digest = pf::md5(bytes);
    return pf::Data(digest.begin(), digest.end());
}

std::string qv_lowercaseHexString(const pf::Data& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

QVCacheObject QVMemoryCache::objectForKey(const std::string& key)
{
    std::lock_guard guard(m_lock);
    auto it = m_index.find(key);
    if (it == m_index.end())
        return nullptr;
    // Splicing relinks the node without copying it, so the iterator held in m_index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it->second);
    return it->second->object;
}

void QVMemoryCache::setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t cost)
{
    KEVRA_ASSERT(object != nullptr, "object");
    std::lock_guard guard(m_lock);
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_totalCost -= it->second->cost;
        auto entry = it->second;
        // The index entry goes before the list node, so the index never holds an iterator to an
        // erased node.
        m_index.erase(it);
        m_entries.erase(entry);
    }
    m_entries.push_front({ key, std::move(object), cost });
    m_index.emplace(m_entries.front().key, m_entries.begin());
    m_totalCost += cost;
    // An object whose own cost is above the limit does not stay: with a limit of 100, adding one
    // of cost 150 evicts all the older entries and then the new one.
    trim();
}

void QVMemoryCache::removeObjectForKey(const std::string& key)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_totalCost -= it->second->cost;
        auto entry = it->second;
        m_index.erase(it);
        m_entries.erase(entry);
    }
}

// Takes no lock itself, so callers must hold m_lock. A limit of 0 means no limit.
void QVMemoryCache::trim()
{
    while (!m_entries.empty() && ((m_maxCount && m_entries.size() > m_maxCount) || (m_maxCost && m_totalCost > m_maxCost))) {
        auto& last = m_entries.back();
        m_totalCost -= last.cost;
        m_index.erase(last.key);
        m_entries.pop_back();
    }
}

std::uint64_t QVMemoryCache::maxItemCount() const
{
    std::lock_guard guard(m_lock);
    return m_maxCount;
}

void QVMemoryCache::setMaxItemCount(std::uint64_t count)
{
    std::lock_guard guard(m_lock);
    m_maxCount = count;
    trim();
}

std::uint64_t QVMemoryCache::maxMemoryAllocationInBytes() const
{
    std::lock_guard guard(m_lock);
    return m_maxCost;
}

void QVMemoryCache::setMaxMemoryAllocationInBytes(std::uint64_t bytes)
{
    std::lock_guard guard(m_lock);
    m_maxCost = bytes;
    trim();
}

std::size_t QVMemoryCache::count() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

std::uint64_t QVMemoryCache::totalCost() const
{
    std::lock_guard guard(m_lock);
    return m_totalCost;
}

QVCacheObject QVTwoLevelCache::objectForKey(const std::string& key)
{
    if (auto object = m_level1->objectForKey(key))
        return object;
    auto object = m_level2->objectForKey(key);
    // The copy goes up without a cost, since the cost it was stored with is not known here.
    if (object)
        m_level1->setObjectForKey(object, key);
    return object;
}

void QVTwoLevelCache::setObjectForKey(QVCacheObject object, const std::string& key)
{
    m_level1->setObjectForKey(object, key);
    m_level2->setObjectForKey(std::move(object), key);
}

void QVTwoLevelCache::setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t cost)
{
    m_level1->setObjectForKeyCost(object, key, cost);
    m_level2->setObjectForKeyCost(std::move(object), key, cost);
}

void QVTwoLevelCache::removeObjectForKey(const std::string& key)
{
    m_level1->removeObjectForKey(key);
    m_level2->removeObjectForKey(key);
}

bool QVTwoLevelCache::hasObjectForKey(const std::string& key)
{
    return m_level1->hasObjectForKey(key) || m_level2->hasObjectForKey(key);
}

bool QVTwoLevelCache::hasKnownObjectForKey(const std::string& key)
{
    return m_level1->hasKnownObjectForKey(key) || m_level2->hasKnownObjectForKey(key);
}
