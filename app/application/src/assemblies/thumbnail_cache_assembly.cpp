#include <app/application/assemblies/thumbnail_cache_assembly.h>

#include <app/application/service_keys.h>

using di::ObjectScope;

namespace {

constexpr std::uint64_t kMemoryItems = 1000;
constexpr std::uint64_t kMemoryBytes = 52428800; // 50 MiB
constexpr std::uint64_t kDiskBytes = 524288000; // 500 MiB

} // namespace

void ThumbnailCacheAssembly::assembleWith(Registrar& registrar)
{
    // The two levels are resolved only by the one two-level cache, so each exists once.
    registrar.registerService<QVMemoryCache>("thumbnailLevel1", [] {
        auto cache = std::make_shared<QVMemoryCache>();
        cache->setMaxItemCount(kMemoryItems);
        cache->setMaxMemoryAllocationInBytes(kMemoryBytes);
        return cache;
    });
    registrar.registerService<QVDiskCache>("thumbnailLevel2", [](di::Resolver& r) {
        auto cache = r.resolve<QVDiskCacheFactory>()->thumbnailCache();
        KEVRA_ASSERT(cache != nullptr, "the thumbnail cache folder");
        cache->setMaxDiskAllocationInBytes(kDiskBytes);
        return cache;
    });
    registrar
        .registerService<QVThumbnailImageCache>("thumbnailCache", [](di::Resolver& r) {
            auto cache = std::make_shared<QVThumbnailImageCache>(
                [](const platform::ui::Image& image) -> std::optional<platform::foundation::Data> {
                    auto png = image.pngData();
                    if (png.empty())
                        return std::nullopt;
                    return png;
                },
                [](const platform::foundation::Data& bytes) -> std::shared_ptr<platform::ui::Image> {
                    auto image = platform::ui::Image::fromPNGData(bytes);
                    return image ? *image : nullptr;
                });
            cache->setLevel1Cache(r.resolve<QVMemoryCache>("thumbnailLevel1"));
            cache->setLevel2Cache(r.resolve<QVDiskCache>("thumbnailLevel2"));
            return cache;
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVThumbnailManager>([](di::Resolver& r) {
            auto assetService = r.resolve<QVAssetService>();
            return QVThumbnailManager::create(std::move(assetService), r.resolve<QVThumbnailImageCache>("thumbnailCache"));
        })
        .inObjectScope(ObjectScope::container);
    registrar
        .registerService<QVThumbnailManagerProtocol>([](di::Resolver& r) -> std::shared_ptr<QVThumbnailManagerProtocol> {
            return r.resolve<QVThumbnailManager>();
        })
        .inObjectScope(ObjectScope::container);
}
