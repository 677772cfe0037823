#pragma once

#include <app/foundation/environment/cache.h>

#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>

// Objects in memory under a count limit and a total-cost limit (0: no limit). Entries
// stored without a cost cost 0, so only entries stored with one weigh on the cost limit.
// Over a limit, the least recently used entries go first.
class QVMemoryCache final : public QVCacheProtocol {
public:
    QVCacheObject objectForKey(const std::string& key) override;
    void setObjectForKey(QVCacheObject object, const std::string& key) override { setObjectForKeyCost(std::move(object), key, 0); }
    void setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t cost) override;
    void removeObjectForKey(const std::string& key) override;
    bool hasObjectForKey(const std::string& key) override { return objectForKey(key) != nullptr; }
    bool hasKnownObjectForKey(const std::string& key) override { return hasObjectForKey(key); }

    std::uint64_t maxItemCount() const;
    void setMaxItemCount(std::uint64_t count);
    std::uint64_t maxMemoryAllocationInBytes() const;
    void setMaxMemoryAllocationInBytes(std::uint64_t bytes);
    std::size_t count() const;
    std::uint64_t totalCost() const;

private:
    struct Entry {
        std::string key;
        QVCacheObject object;
        std::uint64_t cost;
    };
    void trim();

    mutable std::mutex m_lock;
    std::list<Entry> m_entries; // most recently used first
    // By the entries' own keys: a key is held once, in its entry.
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_index;
    std::uint64_t m_totalCost = 0;
    std::uint64_t m_maxCount = 0;
    std::uint64_t m_maxCost = 0;
};
