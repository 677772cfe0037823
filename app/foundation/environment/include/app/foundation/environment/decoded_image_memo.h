#pragma once

#include <platform/foundation/property_value.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Decoded images kept beside a byte cache, by the byte cache's key and a digest of the bytes
// each was decoded from. At most `maxCount` images and `maxBytes` of their cost are held; an
// image let go stays findable for as long as someone else (a card) still holds it, so a key's
// image is decoded again only once nothing shows it. Any thread; one lock of its own.
template <typename Image>
class QVDecodedImageMemo final {
public:
    using ImagePtr = std::shared_ptr<Image>;

    static std::uint64_t digest(const platform::foundation::Data& bytes)
    {
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::hash<std::string_view> {}(view) ^ (static_cast<std::uint64_t>(bytes.size()) << 1);
    }

    void setLimits(std::size_t maxCount, std::uint64_t maxBytes)
    {
        std::lock_guard guard(m_lock);
        m_maxCount = maxCount;
        m_maxBytes = maxBytes;
        trim();
    }

    // The image kept for the key, whatever bytes it came from.
    ImagePtr imageForKey(const std::string& key) { return find(key, std::nullopt); }
    // The image kept for the key, when it came from bytes of this digest.
    ImagePtr imageForKeyDigest(const std::string& key, std::uint64_t digest) { return find(key, digest); }

    // The key's last write, to be given back to `keep`: an image decoded from bytes read before
    // a later write of that key is not kept.
    std::uint64_t writeStamp(const std::string& key)
    {
        std::lock_guard guard(m_lock);
        auto found = m_entries.find(key);
        return found == m_entries.end() ? m_prunedAt : found->second.writtenAt;
    }

    void keep(const std::string& key, std::uint64_t digest, const ImagePtr& image, std::uint64_t cost, std::uint64_t stamp)
    {
        if (!image)
            return;
        std::lock_guard guard(m_lock);
        auto& entry = entryFor(key);
        if (entry.writtenAt != stamp)
            return;
        release(entry);
        entry.digest = digest;
        entry.image = image;
        entry.held = image;
        entry.cost = cost;
        m_recent.push_front(key);
        entry.recent = m_recent.begin();
        m_heldBytes += cost;
        trim();
        pruneForgotten();
    }

    // New bytes stored under the key (none: removed): an image decoded from other bytes is dropped.
    void noteWrite(const std::string& key, const platform::foundation::Data* bytes)
    {
        const bool stored = bytes != nullptr;
        const std::uint64_t written = bytes ? digest(*bytes) : 0;
        std::lock_guard guard(m_lock);
        auto& entry = entryFor(key);
        entry.writtenAt = ++m_writes;
        if (!stored || entry.digest != written) {
            release(entry);
            entry.image.reset();
        }
        // A first sync writes every card's bytes and shows few of them: without this, each key
        // written would keep its entry until the next image kept.
        pruneForgotten();
    }

    std::size_t heldCount() const
    {
        std::lock_guard guard(m_lock);
        return m_recent.size();
    }
    std::uint64_t heldBytes() const
    {
        std::lock_guard guard(m_lock);
        return m_heldBytes;
    }
    // The keys it has an entry for, held images or not.
    std::size_t knownKeyCount() const
    {
        std::lock_guard guard(m_lock);
        return m_entries.size();
    }

private:
    struct Entry {
        std::uint64_t digest = 0;
        std::weak_ptr<Image> image;
        ImagePtr held; // set while among the recent ones
        std::uint64_t cost = 0;
        std::uint64_t writtenAt = 0;
        std::list<std::string>::iterator recent;
    };

    Entry& entryFor(const std::string& key)
    {
        auto [found, made] = m_entries.try_emplace(key);
        if (made)
            found->second.writtenAt = m_prunedAt;
        return found->second;
    }

    ImagePtr find(const std::string& key, std::optional<std::uint64_t> digest)
    {
        std::lock_guard guard(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || (digest && found->second.digest != *digest))
            return nullptr;
        auto& entry = found->second;
        auto image = entry.image.lock();
        if (!image)
            return nullptr;
        release(entry);
        entry.held = image;
        m_recent.push_front(key);
        entry.recent = m_recent.begin();
        m_heldBytes += entry.cost;
        trim();
        return image;
    }

    void release(Entry& entry)
    {
        if (!entry.held)
            return;
        m_recent.erase(entry.recent);
        m_heldBytes -= entry.cost;
        entry.held.reset();
    }

    void trim()
    {
        while (!m_recent.empty() && (m_recent.size() > m_maxCount || m_heldBytes > m_maxBytes)) {
            auto found = m_entries.find(m_recent.back());
            release(found->second);
        }
    }

    // Keys whose image nobody holds any more, once they outnumber the held ones by far. Their
    // write stamps go with them: a key met again starts from the writes counted so far, so an
    // image decoded from bytes read before the prune is not kept.
    void pruneForgotten()
    {
        if (m_entries.size() <= 4 * m_maxCount + 64)
            return;
        m_prunedAt = m_writes;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (!it->second.held && it->second.image.expired())
                it = m_entries.erase(it);
            else
                ++it;
        }
    }

    mutable std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_recent; // held images' keys, most recently used first
    std::uint64_t m_heldBytes = 0;
    std::size_t m_maxCount = 0;
    std::uint64_t m_maxBytes = 0;
    std::uint64_t m_writes = 0;
    std::uint64_t m_prunedAt = 0;
};
