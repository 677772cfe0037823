#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace kevra {

// A least-recently-used cache bounded by a capacity in the units of
// `Policy::GetSize(const Value&)` (an unsigned 64-bit count). A capacity of 0 stores
// nothing. Main thread only.
template <typename Key, typename Value, typename Policy, typename Hash = std::hash<Key>>
class LRUCache final {
public:
    explicit LRUCache(uint64_t capacity = 0) : m_capacity(capacity) {}

    // Fails at capacity 0, for a present key, or when evicting everything leaves too
    // little room; the entry is the most recent one otherwise.
    bool Insert(const Key& key, Value value)
    {
        if (m_capacity == 0 || m_entries.count(key) != 0)
            return false;
        uint64_t size = Policy::GetSize(value);
        while (m_size + size > m_capacity) {
            if (m_recency.empty())
                return false;
            Evict();
        }
        m_recency.push_front(key);
        m_entries.emplace(key, Entry { std::move(value), m_recency.begin(), size });
        m_size += size;
        return true;
    }

    // Counts a lookup, and a hit when found; the entry becomes the most recent.
    Value* Find(const Key& key)
    {
        ++m_lookups;
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return nullptr;
        ++m_hits;
        m_recency.splice(m_recency.begin(), m_recency, found->second.place);
        return &found->second.value;
    }

    bool Contains(const Key& key) const { return m_entries.count(key) != 0; }

    bool Remove(const Key& key)
    {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return false;
        m_size -= found->second.size;
        m_recency.erase(found->second.place);
        m_entries.erase(found);
        return true;
    }

    // Drops the least recently used entry; nothing when empty.
    void Evict()
    {
        if (m_recency.empty())
            return;
        Remove(m_recency.back());
    }

    void Clear()
    {
        m_entries.clear();
        m_recency.clear();
        m_size = 0;
    }

    // The least recently used entry, or null when empty.
    const Value* Oldest() const
    {
        if (m_recency.empty())
            return nullptr;
        return &m_entries.at(m_recency.back()).value;
    }

    uint64_t GetSize() const { return m_size; }
    uint64_t GetCapacity() const { return m_capacity; }
    void SetCapacity(uint64_t capacity) { m_capacity = capacity; }
    std::size_t GetCount() const { return m_entries.size(); }
    int32_t GetHits() const { return m_hits; }
    int32_t GetLookups() const { return m_lookups; }
    void ResetCounters() { m_hits = m_lookups = 0; }

private:
    struct Entry {
        Value value;
        typename std::list<Key>::iterator place;
        uint64_t size;
    };

    uint64_t m_size = 0;
    uint64_t m_capacity;
    std::list<Key> m_recency; // most recent first
    std::unordered_map<Key, Entry, Hash> m_entries;
    int32_t m_hits = 0;
    int32_t m_lookups = 0;
};

} // namespace kevra
