#pragma once

#include <app/foundation/environment/cache.h>
#include <app/foundation/environment/decoded_image_memo.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A first level (in practice the memory cache) over a second (the disk cache); a hit in
// the second level is copied into the first. Takes no lock of its own.
class QVTwoLevelCache : public QVCacheProtocol {
public:
    QVCacheObject objectForKey(const std::string& key) override;
    void setObjectForKey(QVCacheObject object, const std::string& key) override;
    void setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t cost) override;
    void removeObjectForKey(const std::string& key) override;
    bool hasObjectForKey(const std::string& key) override;
    bool hasKnownObjectForKey(const std::string& key) override;

    const std::shared_ptr<QVCacheProtocol>& level1Cache() const { return m_level1; }
    void setLevel1Cache(std::shared_ptr<QVCacheProtocol> cache) { m_level1 = std::move(cache); }
    const std::shared_ptr<QVCacheProtocol>& level2Cache() const { return m_level2; }
    void setLevel2Cache(std::shared_ptr<QVCacheProtocol> cache) { m_level2 = std::move(cache); }

private:
    std::shared_ptr<QVCacheProtocol> m_level1;
    std::shared_ptr<QVCacheProtocol> m_level2;
};

// A two-level cache of images kept as PNG bytes in both levels. The image type and its PNG
// codec are the caller's (the interface layer's images).
//
// Beside the bytes, the display images: decoded once and fitted to the size one caller draws
// them at (`setDisplayForm`), kept in a memo bounded by count and bytes. Every write or removal
// through this cache drops a kept image whose bytes changed, so a display image is always that
// of the bytes stored last.
template <typename Image>
class QVTwoLevelImageCache final : public QVTwoLevelCache {
public:
    using Encoder = std::function<std::optional<platform::foundation::Data>(const Image&)>;
    using Decoder = std::function<std::shared_ptr<Image>(const platform::foundation::Data&)>;
    using Fitter = std::function<std::shared_ptr<Image>(const std::shared_ptr<Image>&)>;
    using Cost = std::function<std::uint64_t(const Image&)>;

    QVTwoLevelImageCache(Encoder encoder, Decoder decoder) : m_encoder(std::move(encoder)), m_decoder(std::move(decoder)) {}

    void setObjectForKeyedSubscript(const std::shared_ptr<Image>& image, const std::string& key)
    {
        KEVRA_ASSERT(image != nullptr, "image != nil");
        auto png = m_encoder(*image);
        if (!png) {
            platform::base::logMessage(platform::base::LogLevel::Error, "Wrong representation for image with key: " + key);
            return;
        }
        setObjectForKey(std::make_shared<const platform::foundation::Data>(std::move(*png)), key);
    }
    std::shared_ptr<Image> objectForKeyedSubscript(const std::string& key)
    {
        auto bytes = objectForKey(key);
        return bytes ? decode(*bytes) : nullptr;
    }
    void removeImageForKey(const std::string& key) { removeObjectForKey(key); }

    // The memo hears of a write after the levels have the bytes: a display image made from
    // bytes read before is then not kept.
    void setObjectForKey(QVCacheObject object, const std::string& key) override
    {
        QVTwoLevelCache::setObjectForKey(object, key);
        m_memo.noteWrite(key, object.get());
    }
    void setObjectForKeyCost(QVCacheObject object, const std::string& key, std::uint64_t cost) override
    {
        QVTwoLevelCache::setObjectForKeyCost(object, key, cost);
        m_memo.noteWrite(key, object.get());
    }
    void removeObjectForKey(const std::string& key) override
    {
        QVTwoLevelCache::removeObjectForKey(key);
        m_memo.noteWrite(key, nullptr);
    }

    // How display images are made from decoded ones and what each weighs, and how many of
    // them, and how many bytes of them, the memo holds. Set once, before the first display image.
    void setDisplayForm(Fitter fit, Cost cost, std::size_t maxCount, std::uint64_t maxBytes)
    {
        {
            std::lock_guard guard(m_formLock);
            m_fit = std::move(fit);
            m_cost = std::move(cost);
        }
        m_memo.setLimits(maxCount, maxBytes);
    }
    // The kept display image of the key, or none: reads neither level and decodes nothing.
    std::shared_ptr<Image> keptDisplayImageForKey(const std::string& key) { return m_memo.imageForKey(key); }
    // The kept display image, else the stored bytes decoded, fitted and kept. Bytes found only in
    // the second level stay out of the first: what is kept of them is the display image, and a
    // scroll through a large library would otherwise fill the memory level with bytes that no
    // card needs once it has its image.
    std::shared_ptr<Image> displayImageForKey(const std::string& key)
    {
        if (auto kept = m_memo.imageForKey(key))
            return kept;
        const auto stamp = m_memo.writeStamp(key);
        auto bytes = level1Cache()->objectForKey(key);
        if (!bytes)
            bytes = level2Cache()->objectForKey(key);
        return bytes ? makeDisplayImage(*bytes, key, stamp) : nullptr;
    }
    // The display image of bytes that are (or are about to be) stored under the key: kept
    // when they are the bytes it was made from, else decoded, fitted and kept.
    std::shared_ptr<Image> displayImageForData(const platform::foundation::Data& bytes, const std::string& key)
    {
        if (auto kept = m_memo.imageForKeyDigest(key, Memo::digest(bytes)))
            return kept;
        return makeDisplayImage(bytes, key, m_memo.writeStamp(key));
    }

    // How many times this cache decoded bytes, for any of its operations.
    std::uint64_t decodeCount() const { return m_decodes.load(); }
    std::size_t keptDisplayImageCount() const { return m_memo.heldCount(); }
    std::uint64_t keptDisplayImageBytes() const { return m_memo.heldBytes(); }
    // The keys the memo knows, whether or not it keeps their images.
    std::size_t knownDisplayKeyCount() const { return m_memo.knownKeyCount(); }

private:
    using Memo = QVDecodedImageMemo<Image>;

    std::shared_ptr<Image> decode(const platform::foundation::Data& bytes)
    {
        ++m_decodes;
        return m_decoder(bytes);
    }
    std::shared_ptr<Image> makeDisplayImage(const platform::foundation::Data& bytes, const std::string& key, std::uint64_t stamp)
    {
        auto image = decode(bytes);
        if (!image)
            return nullptr;
        Fitter fit;
        Cost cost;
        {
            std::lock_guard guard(m_formLock);
            fit = m_fit;
            cost = m_cost;
        }
        if (fit)
            image = fit(image);
        if (image)
            m_memo.keep(key, Memo::digest(bytes), image, cost ? cost(*image) : 0, stamp);
        return image;
    }

    Encoder m_encoder;
    Decoder m_decoder;
    std::mutex m_formLock;
    Fitter m_fit;
    Cost m_cost;
    Memo m_memo;
    std::atomic<std::uint64_t> m_decodes { 0 };
};
