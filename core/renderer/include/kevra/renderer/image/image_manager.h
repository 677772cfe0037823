#pragma once

#include <kevra/foundation/lru_cache.h>
#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/render_backend.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kevra::render {

class IImageDownloader;
class ImageModelLocal;

// Where tiled image models keep their mipmap directories unless told otherwise.
extern const Path kDefaultCacheDir;

// Count, minimum, maximum and a moving average (of the first 300 samples, then with
// weight 1/300) of a time in milliseconds.
struct TimingRecord final {
    int32_t count = 0;
    float minimum = 999.999f;
    float maximum = 0;
    float average = 0;

    void Update(float t);
    void Reset() { *this = TimingRecord(); }
};

struct TextureData final {
    int32_t width = 0;
    int32_t height = 0;
    TextureFormat format = kTextureRGBA;
    TextureFilter filter = kFilterLinear;
    const uint8_t* pixels = nullptr;
};

// Makes textures through the back end for the texture cache.
class TextureLoader final {
public:
    explicit TextureLoader(RenderBackend* backend) : m_backend(backend) {}
    std::unique_ptr<TextureObject> Load(const TextureData& data) const;
    static uint64_t GetMemory(const TextureObject& texture) { return uint64_t(texture.GetStorageSize()); }

private:
    RenderBackend* m_backend;
};

// Textures under 64-bit keys within a byte budget, least recently used evicted first;
// every texture counts its storage size plus 32 bytes.
template <typename Loader>
class LRUPolicy final {
public:
    static constexpr uint64_t kEntryOverhead = 32;

    LRUPolicy(Loader loader, uint64_t capacity) : m_loader(std::move(loader)), m_capacity(capacity) {}

    // The key's texture, made when missing; null when it cannot be made.
    TextureObject* Create(uint64_t key, const TextureData& data)
    {
        auto found = m_textures.find(key);
        if (found != m_textures.end()) {
            Touch(key);
            return found->second.texture.get();
        }
        std::unique_ptr<TextureObject> texture = m_loader.Load(data);
        if (!texture)
            return nullptr;
        return InsertUnchecked(key, std::move(texture));
    }
    // Stores the texture as the most recent, then evicts while over capacity. A texture
    // larger than the whole capacity is evicted at once: the result is then null.
    TextureObject* InsertUnchecked(uint64_t key, std::unique_ptr<TextureObject> texture)
    {
        m_order.push_back(key);
        TextureObject* raw = texture.get();
        m_used += Loader::GetMemory(*texture) + kEntryOverhead;
        m_textures[key] = Slot { std::move(texture), std::prev(m_order.end()) };
        while (m_used > m_capacity)
            Evict();
        return m_textures.count(key) ? raw : nullptr;
    }
    void Evict()
    {
        if (m_order.empty())
            return;
        Release(m_order.front());
    }
    std::unique_ptr<TextureObject> Release(uint64_t key)
    {
        auto found = m_textures.find(key);
        if (found == m_textures.end())
            return nullptr;
        std::unique_ptr<TextureObject> texture = std::move(found->second.texture);
        m_order.erase(found->second.place);
        m_textures.erase(found);
        m_used -= Loader::GetMemory(*texture) + kEntryOverhead;
        return texture;
    }
    // Counts a lookup, and a hit when the key is stored.
    bool Contains(uint64_t key)
    {
        ++m_lookups;
        bool found = m_textures.count(key) != 0;
        m_hits += found ? 1 : 0;
        return found;
    }
    // Makes the key the most recent; its texture or null.
    TextureObject* Touch(uint64_t key)
    {
        auto found = m_textures.find(key);
        if (found == m_textures.end())
            return nullptr;
        m_order.splice(m_order.end(), m_order, found->second.place);
        return found->second.texture.get();
    }
    void CountLookup(bool hit)
    {
        ++m_lookups;
        m_hits += hit ? 1 : 0;
    }
    // The least recently used key, or 0 when empty.
    uint64_t Oldest() const { return m_order.empty() ? 0 : m_order.front(); }
    void Clear()
    {
        while (!m_order.empty())
            Release(m_order.front());
        m_lookups = m_hits = 0;
    }

    uint64_t GetCapacity() const { return m_capacity; }
    uint64_t GetUsed() const { return m_used; }
    std::size_t GetCount() const { return m_textures.size(); }
    int32_t GetLookups() const { return m_lookups; }
    int32_t GetHits() const { return m_hits; }

private:
    struct Slot {
        std::unique_ptr<TextureObject> texture;
        std::list<uint64_t>::iterator place;
    };
    Loader m_loader;
    std::unordered_map<uint64_t, Slot> m_textures;
    std::list<uint64_t> m_order; // least recently used first
    uint64_t m_capacity;
    uint64_t m_used = 0;
    int32_t m_lookups = 0;
    int32_t m_hits = 0;
};

struct ImageCacheStats final {
    int32_t capacity = 0;
    int32_t size = 0;
    int32_t entries = 0;
    int32_t lookups = 0;
    int32_t hits = 0;
};

// The renderer's registry of texture-backed images: owns every image by name, keeps the
// textures of managed images in a video-memory budget, optionally keeps their decoded
// pixels in main memory, and spreads uploads and decoding over frames. Main thread only.
class ImageManager final {
public:
    static constexpr int kMaxUploadsPerFrame = 4;
    static constexpr double kUploadBudgetMs = 2.0;

    struct UploadData {
        Image* image = nullptr;
        std::shared_ptr<ImageData> data;
    };
    struct ImageCachePolicy {
        static uint64_t GetSize(const std::pair<Image*, std::shared_ptr<ImageData>>& value);
    };
    using ImageDataCache = LRUCache<std::string, std::pair<Image*, std::shared_ptr<ImageData>>, ImageCachePolicy>;

    explicit ImageManager(int imageCacheSize);
    ~ImageManager();
    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;

    // Textures are made through this back end; without one, through the renderer's.
    void SetBackend(RenderBackend* backend) { m_backend = backend; }
    RenderBackend* GetBackend() const;
    // The stopwatch of the upload budget, in milliseconds; the wall clock unless set.
    void SetClock(std::function<double()> clock);
    // The frame that images record as last used and the start time that times measure from.
    void BeginFrame(int32_t frameNumber, double frameStartTime);
    int32_t GetFrameNumber() const { return m_frameNumber; }
    double GetFrameStartTime() const { return m_frameStartTime; }

    void Init(int maxImageSize, int64_t textureBudget);
    void Shutdown();
    void EndFrame();

    Image* ImageFromFile(const Path& path, bool managed);
    Image* ImageFromData(const std::string& name, const ImageData& data, TextureWrapMode wrap);
    Image* ImageFromDataAsync(const std::string& name, std::unique_ptr<ImageData, ImageDataDeleter> data,
        TextureWrapMode wrap, TextureFilter filter);
    Image* ImageFromFunction(const std::string& name, std::function<void(Image&)> make);
    Image* CreateImage(const std::string& name);
    Image* AddImage(const std::string& name, std::unique_ptr<Image> image);

    Image* GetImage(const std::string& name) const;
    void FreeImage(Image* image);
    Image* GetDefaultImage() const { return m_defaultImage; }
    Image* GetGrayImage() const { return m_grayImage; }
    ImageModelLocal* GetDefaultModel() const { return m_defaultModel.get(); }
    int32_t GetMaxImageSize() const { return m_maxImageSize; }
    void SetImageDownloader(IImageDownloader* downloader) { m_downloader = downloader; }
    IImageDownloader* GetImageDownloader() const { return m_downloader; }
    void ClearImageCache() { m_imageCache.Clear(); }
    ImageCacheStats GetImageCacheStats() const;
    void ResetStreamingStats();

    // Called by images.
    TextureObject* GetCachedTexture(Image* image);
    bool IsImageResident(Image* image);
    // False when the texture cannot be made or does not fit the whole cache.
    bool AllocCachedTexture(Image* image, int width, int height, TexCacheEntry** entry, const uint8_t* pixels);
    void ReleaseTexture(TexCacheEntry* entry);
    // Whether an RGBA texture of that size is within the whole texture capacity.
    bool CanEverFitTexture(int width, int height) const;
    void RequestImageLoad(Image* image);
    void ImageLoadComplete(Image* image, std::unique_ptr<ImageData, ImageDataDeleter> data);
    void UploadImageAsync(Image* image, std::shared_ptr<ImageData> data);
    void UpdateLoadStats(float ms) { m_loadTiming.Update(ms); }
    void UpdateStreamStats(float ms) { m_streamTiming.Update(ms); }

    // Diagnostics and tests.
    const TimingRecord& GetLoadTiming() const { return m_loadTiming; }
    const TimingRecord& GetUploadTiming() const { return m_uploadTiming; }
    const TimingRecord& GetStreamTiming() const { return m_streamTiming; }
    LRUPolicy<TextureLoader>* GetTextureCache() const { return m_textureCache.get(); }
    const std::vector<UploadData>& GetUploadQueue() const { return m_uploadQueue; }
    std::vector<Image*> GetLoadRequests() const;

    bool CheckTextureCache(Image* image, TextureObject*& texture);
    bool ValidateCacheStatus(TexCacheEntry* entry);
    bool CanFitIntoTextureCache(const Image* image) const;
    bool CanFitIntoImageCache(const Image* image) const;
    void ProcessUploadQueue();
    void IssueLoadRequests();
    void UpdateUploadStats(float ms) { m_uploadTiming.Update(ms); }

private:
    using ImageMap = std::unordered_map<std::string, std::unique_ptr<Image>>;
    Image* Store(std::unique_ptr<Image> image);
    void DropQueued(Image* image);
    double Now() const;

    ImageMap m_images;
    Image* m_defaultImage = nullptr;
    Image* m_grayImage = nullptr;
    std::unique_ptr<ImageModelLocal> m_defaultModel;
    int32_t m_maxImageSize = 0;
    TimingRecord m_loadTiming;
    TimingRecord m_uploadTiming;
    TimingRecord m_streamTiming;
    IImageDownloader* m_downloader = nullptr;
    std::unique_ptr<LRUPolicy<TextureLoader>> m_textureCache;
    LinkedList<TexCacheEntry, &TexCacheEntry::link> m_entries;
    ImageDataCache m_imageCache;
    std::vector<UploadData> m_uploadQueue;
    LinkedList<Image, &Image::loadRequestLink> m_loadRequests;
    RenderBackend* m_backend = nullptr;
    std::function<double()> m_clock;
    int32_t m_frameNumber = 0;
    double m_frameStartTime = 0;
};

// The process-wide image and mipmap managers the renderer owns; null until installed.
class MipmapManager;
ImageManager* GetImageManager();
MipmapManager* GetMipmapManager();
// Install a manager for one scope or for good; each returns the previous one.
ImageManager* SwapImageManager(ImageManager* manager);
MipmapManager* SwapMipmapManager(MipmapManager* manager);

} // namespace kevra::render
