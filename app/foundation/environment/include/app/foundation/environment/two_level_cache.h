#pragma once

#include <app/foundation/environment/cache.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

#include <functional>
#include <memory>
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
template <typename Image>
class QVTwoLevelImageCache final : public QVTwoLevelCache {
public:
    using Encoder = std::function<std::optional<platform::foundation::Data>(const Image&)>;
    using Decoder = std::function<std::shared_ptr<Image>(const platform::foundation::Data&)>;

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
        return bytes ? m_decoder(*bytes) : nullptr;
    }
    void removeImageForKey(const std::string& key) { removeObjectForKey(key); }

private:
    Encoder m_encoder;
    Decoder m_decoder;
};
