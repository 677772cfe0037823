/*
 * Owns the images by name and moves their pixels from file to texture under two limited caches,
 * one for decoded pixels and one for textures. A managed image without a texture is served from
 * the pixel cache if possible and otherwise put on the load request list. EndFrame uploads a few
 * queued images and then starts jobs for the requests; finished jobs put their pixels into the
 * upload queue. Both caches and both queues give way to the images used most recently, judged by
 * the frame numbers that BeginFrame supplies. The queues and cache entries hold bare image
 * pointers, so an image has to leave them before it is destroyed.
 */
#include <kevra/renderer/image/image_manager.h>

#include <kevra/engine/job_system.h>
#include <kevra/foundation/chrono.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_data.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/renderer.h>

#include <algorithm>
#include <sstream>

namespace kevra::render {

const Path kDefaultCacheDir { CACHE };

namespace {

ImageManager* g_imageManager = nullptr;
MipmapManager* g_mipmapManager = nullptr;

void DefaultImage(Image& image)
{
    image.MakeDefault();
}

void GrayImage(Image& image)
{
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 192;
        pixels[i + 3] = 255;
    }
    image.UploadImage(16, 16, pixels.data(), kTextureRGBA);
}

// File images are named by root and text, so one text on two roots names two images.
std::string FileImageName(const Path& path)
{
    std::ostringstream out;
    out << path;
    return out.str();
}

} // namespace

ImageManager* GetImageManager()
{
    return g_imageManager;
}

MipmapManager* GetMipmapManager()
{
    return g_mipmapManager;
}

ImageManager* SwapImageManager(ImageManager* manager)
{
    // After the swap the parameter holds the previous manager, which the caller gets back and can
    // restore later. The global does not own what it points at.
    std::swap(g_imageManager, manager);
    return manager;
}

MipmapManager* SwapMipmapManager(MipmapManager* manager)
{
    std::swap(g_mipmapManager, manager);
    return manager;
}

// Keeps a running mean without storing samples: after one sample of 10, a second of 20 gives 20 /
// 2 + 1 * 10 / 2 = 15. From the 300th sample on the weight stays at 1/300, so old values fade and
// the average follows recent ones.
void TimingRecord::Update(float t)
{
    ++count;
    if (t < minimum)
        minimum = t;
    if (t > maximum)
        maximum = t;
    float m = float(std::min(count, 300));
    average = t / m + (m - 1) * average / m;
}

std::unique_ptr<TextureObject> TextureLoader::Load(const TextureData& data) const
{
    std::unique_ptr<TextureObject> texture;
    if (m_backend)
        texture = m_backend->CreateTextureObject(data.width, data.height, data.format, data.filter, data.pixels);
    if (!texture)
        LogError("Could not generate texture object");
    return texture;
}

uint64_t ImageManager::ImageCachePolicy::GetSize(const std::pair<Image*, std::shared_ptr<ImageData>>& value)
{
    // The cost of an entry is the size of its pixels in bytes; an entry without pixels costs
    // nothing.
    return value.second ? uint64_t(image::CalcImageDataSize(*value.second)) : 0;
}

// A negative size counts as zero, and a capacity of zero turns the pixel cache off, because
// CanFitIntoImageCache then refuses each image.
ImageManager::ImageManager(int imageCacheSize)
    : m_imageCache(uint64_t(std::max(imageCacheSize, 0)))
{
}

ImageManager::~ImageManager()
{
    Shutdown();
}

RenderBackend* ImageManager::GetBackend() const
{
    return m_backend ? m_backend : GetRenderBackend();
}

void ImageManager::SetClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
}

double ImageManager::Now() const
{
    return m_clock ? m_clock() : Chrono::Now();
}

void ImageManager::BeginFrame(int32_t frameNumber, double frameStartTime)
{
    // Both values stay fixed until the next call, so requests and uploads within one frame carry
    // the same time stamp.
    m_frameNumber = frameNumber;
    m_frameStartTime = frameStartTime;
}

void ImageManager::Init(int maxImageSize, int64_t textureBudget)
{
    // Leaves five percent of the budget unused: 1000000 gives a capacity of 950000.
    uint64_t capacity = uint64_t(float(textureBudget) * 0.95f);
    m_textureCache = std::make_unique<LRUPolicy<TextureLoader>>(TextureLoader(GetBackend()), capacity);
    m_maxImageSize = maxImageSize;
    m_defaultImage = ImageFromFunction("_default", DefaultImage);
    m_grayImage = ImageFromFunction("_gray", GrayImage);
    m_defaultModel = std::make_unique<ImageModelLocal>(*this);
}

void ImageManager::Shutdown()
{
    // The default model is built on this manager and goes first. The images follow while the
    // texture cache still exists, because their destructors hand textures back to it. A second
    // call, such as the one from the destructor, finds everything empty.
    m_defaultModel.reset();
    // Images release their textures into the cache and leave the request list as they go.
    m_images.clear();
    m_defaultImage = m_grayImage = nullptr;
    // The entries left here point at destroyed images, so they are dropped without being used.
    m_uploadQueue.clear();
    m_imageCache.Clear();
    if (m_textureCache)
        m_textureCache->Clear();
    while (TexCacheEntry* entry = m_entries.Front()) {
        if (entry->owner)
            *entry->owner = nullptr;
        // Deleting an entry also takes it off m_entries; the loop relies on this to reach the next
        // one.
        delete entry;
    }
}

void ImageManager::EndFrame()
{
    // Uploads go first, so that the load requests are checked against a texture cache that already
    // holds this frame's textures.
    ProcessUploadQueue();
    IssueLoadRequests();
}

// Callers check beforehand that the name is free: emplace would not insert under a name in use,
// and the returned pointer would be left without an image.
Image* ImageManager::Store(std::unique_ptr<Image> image)
{
    Image* raw = image.get();
    m_images.emplace(raw->GetName(), std::move(image));
    return raw;
}

// Only registers the image: the file is read once GetTexture or Load asks for it. A path already
// registered gives null, not the existing image.
Image* ImageManager::ImageFromFile(const Path& path, bool managed)
{
    std::string name = FileImageName(path);
    if (m_images.count(name))
        return nullptr;
    return Store(std::make_unique<Image>(*this, name, path, managed));
}

Image* ImageManager::ImageFromData(const std::string& name, const ImageData& data, TextureWrapMode wrap)
{
    if (m_images.count(name))
        return nullptr;
    Image* image = Store(std::make_unique<Image>(*this, name, wrap, kFilterLinear));
    image->UploadImage(data);
    return image;
}

Image* ImageManager::ImageFromDataAsync(const std::string& name, std::unique_ptr<ImageData, ImageDataDeleter> data,
    TextureWrapMode wrap, TextureFilter filter)
{
    if (m_images.count(name))
        return nullptr;
    Image* image = Store(std::make_unique<Image>(*this, name, wrap, filter));
    image->UploadImageAsync(std::move(data));
    return image;
}

Image* ImageManager::ImageFromFunction(const std::string& name, std::function<void(Image&)> make)
{
    if (m_images.count(name))
        return nullptr;
    Image* image = Store(std::make_unique<Image>(*this, name, std::move(make)));
    image->Load();
    return image;
}

Image* ImageManager::CreateImage(const std::string& name)
{
    if (m_images.count(name))
        return nullptr;
    return Store(std::make_unique<Image>(*this, name, kWrapClampToEdge, kFilterLinear));
}

Image* ImageManager::AddImage(const std::string& name, std::unique_ptr<Image> image)
{
    // Unlike the creating calls, this one replaces an image of the same name, and pointers to the
    // old one become invalid.
    if (Image* old = GetImage(name))
        FreeImage(old);
    Image* raw = image.get();
    m_images.emplace(name, std::move(image));
    return raw;
}

Image* ImageManager::GetImage(const std::string& name) const
{
    auto found = m_images.find(name);
    return found == m_images.end() ? nullptr : found->second.get();
}

void ImageManager::DropQueued(Image* image)
{
    m_uploadQueue.erase(std::remove_if(m_uploadQueue.begin(), m_uploadQueue.end(),
                            [image](const UploadData& upload) { return upload.image == image; }),
        m_uploadQueue.end());
}

void ImageManager::FreeImage(Image* image)
{
    // Only an image of this manager is touched: one already gone is never read.
    auto it = std::find_if(m_images.begin(), m_images.end(), [image](const auto& entry) { return entry.second.get() == image; });
    if (!image || it == m_images.end())
        return;
    // The upload queue and the pixel cache refer to the image by bare pointer, so both let go of
    // it while it still exists and its name can be read.
    DropQueued(image);
    m_imageCache.Remove(image->GetName());
    if (image == m_defaultImage)
        m_defaultImage = nullptr;
    if (image == m_grayImage)
        m_grayImage = nullptr;
    // Moved out first, so the image is destroyed at the end of this function, when the map no
    // longer lists it.
    std::unique_ptr<Image> owned = std::move(it->second);
    m_images.erase(it);
}

ImageCacheStats ImageManager::GetImageCacheStats() const
{
    ImageCacheStats stats;
    stats.capacity = int32_t(m_imageCache.GetCapacity());
    stats.size = int32_t(m_imageCache.GetSize());
    stats.entries = int32_t(m_imageCache.GetCount());
    stats.lookups = m_imageCache.GetLookups();
    stats.hits = m_imageCache.GetHits();
    return stats;
}

void ImageManager::ResetStreamingStats()
{
    m_loadTiming.Reset();
    m_uploadTiming.Reset();
    m_streamTiming.Reset();
}

std::vector<Image*> ImageManager::GetLoadRequests() const
{
    std::vector<Image*> out;
    for (Image* image = m_loadRequests.Front(); image; image = m_loadRequests.Next(image))
        out.push_back(image);
    return out;
}

// The texture cache can evict a texture without telling the image, and the leftover entry is found
// here. It is then deleted and the image's pointer to it nulled, so after a false result the entry
// must not be used again.
bool ImageManager::ValidateCacheStatus(TexCacheEntry* entry)
{
    if (!entry || !m_textureCache)
        return false;
    if (m_textureCache->Contains(uint64_t(reinterpret_cast<uintptr_t>(entry))))
        return true;
    if (entry->owner)
        *entry->owner = nullptr;
    delete entry;
    return false;
}

bool ImageManager::IsImageResident(Image* image)
{
    return ValidateCacheStatus(image->GetCacheEntry());
}

// True means that there is nothing to start: either the texture is resident, or it is null and an
// upload for the image is already waiting. Without the second case each request during the wait
// would queue the same pixels again.
bool ImageManager::CheckTextureCache(Image* image, TextureObject*& texture)
{
    if (!ValidateCacheStatus(image->GetCacheEntry())) {
        texture = nullptr;
        return std::any_of(m_uploadQueue.begin(), m_uploadQueue.end(),
            [image](const UploadData& upload) { return upload.image == image; });
    }
    // The entry's address serves as the cache key. Touching it marks the texture as recently used.
    texture = m_textureCache->Touch(uint64_t(reinterpret_cast<uintptr_t>(image->GetCacheEntry())));
    m_textureCache->CountLookup(texture != nullptr);
    return true;
}

// Tries the cheapest source first: the texture itself, then decoded pixels that only need an
// upload, then a load. Null means that the texture is not there yet, and the caller should ask
// again in a later frame.
TextureObject* ImageManager::GetCachedTexture(Image* image)
{
    TextureObject* texture = nullptr;
    if (CheckTextureCache(image, texture))
        return texture;
    if (auto* cached = m_imageCache.Find(image->GetName())) {
        image->SetUploadQueuedTime(m_frameStartTime);
        m_uploadQueue.push_back(UploadData { image, cached->second });
        return nullptr;
    }
    image->Load();
    return nullptr;
}

bool ImageManager::AllocCachedTexture(Image* image, int width, int height, TexCacheEntry** slot, const uint8_t* pixels)
{
    if (!m_textureCache)
        return false;
    // The old texture goes before the new one is made, so the cache does not have to hold both.
    // ReleaseTexture also nulls the slot.
    if (*slot)
        ReleaseTexture(*slot);
    auto* entry = new TexCacheEntry;
    // The slot is the image's own m_cacheEntry. Through it the entry can null the image's pointer
    // when the texture is gone.
    entry->owner = slot;
    entry->image = image;
    m_entries.PushBack(entry);
    *slot = entry;
    TextureData data { width, height, kTextureRGBA, image->GetFilter(), pixels };
    if (m_textureCache->Create(uint64_t(reinterpret_cast<uintptr_t>(entry)), data))
        return true;
    // Nothing was stored, or the texture alone exceeded the whole cache and was evicted
    // at once: the image keeps no entry, so nothing points at a destroyed texture.
    *slot = nullptr;
    delete entry;
    return false;
}

// Tests against the whole capacity, not the free part. A 1024 x 1024 image needs 4194304 bytes
// plus the overhead of one entry; the 64-bit casts keep large sizes from overflowing int.
bool ImageManager::CanEverFitTexture(int width, int height) const
{
    if (!m_textureCache || width < 0 || height < 0)
        return false;
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4 + LRUPolicy<TextureLoader>::kEntryOverhead;
    return bytes <= m_textureCache->GetCapacity();
}

void ImageManager::ReleaseTexture(TexCacheEntry* entry)
{
    if (!entry)
        return;
    // Has to precede the delete: the key is the entry's address, and a later entry could be
    // allocated at the same place.
    if (m_textureCache)
        m_textureCache->Release(uint64_t(reinterpret_cast<uintptr_t>(entry)));
    if (entry->owner)
        *entry->owner = nullptr;
    delete entry;
}

namespace {

// Turns a cache key back into its entry. This holds because an entry is deleted only once its key
// has left the cache. Key 0 stands for no oldest entry and gives frame 0.
int32_t FrameOfKey(uint64_t key)
{
    if (key == 0)
        return 0;
    auto* entry = reinterpret_cast<TexCacheEntry*>(uintptr_t(key));
    return entry->image ? entry->image->GetFrameNum() : 0;
}

} // namespace

// Does not look at the image's size. Any free space is enough; in a full cache the image may
// displace the oldest texture only if it was used no earlier. With the oldest last used in frame
// 40, an image from frame 42 passes and one from frame 38 does not.
bool ImageManager::CanFitIntoTextureCache(const Image* image) const
{
    if (!m_textureCache)
        return false;
    if (m_textureCache->GetUsed() < m_textureCache->GetCapacity())
        return true;
    return FrameOfKey(m_textureCache->Oldest()) <= image->GetFrameNum();
}

// Follows the same rule as the texture cache, applied to decoded pixels.
bool ImageManager::CanFitIntoImageCache(const Image* image) const
{
    if (m_imageCache.GetCapacity() == 0)
        return false;
    if (m_imageCache.GetSize() < m_imageCache.GetCapacity())
        return true;
    const auto* oldest = m_imageCache.Oldest();
    int32_t frame = oldest && oldest->first ? oldest->first->GetFrameNum() : 0;
    return frame <= image->GetFrameNum();
}

void ImageManager::RequestImageLoad(Image* image)
{
    // GetTexture can ask again in every frame until the load is done, so an image already on the
    // list is not added twice.
    if (!image->loadRequestLink.IsLinked())
        m_loadRequests.PushBack(image);
}

void ImageManager::IssueLoadRequests()
{
    std::vector<Image*> collected;
    for (Image* image = m_loadRequests.Front(); image;) {
        // Read before the image can be removed, as removal ends its link to the next one.
        Image* next = m_loadRequests.Next(image);
        // A request is dropped only when neither cache would take the image. If the image is still
        // wanted, its next GetTexture call puts it back on the list.
        if (!CanFitIntoImageCache(image) && !CanFitIntoTextureCache(image)) {
            image->CancelLoading();
            m_loadRequests.Remove(image);
        } else {
            collected.push_back(image);
        }
        image = next;
    }
    if (collected.empty())
        return;
    // Most recently used first, the order uploads take; the list order breaks ties.
    std::stable_sort(collected.begin(), collected.end(),
        [](const Image* a, const Image* b) { return a->GetFrameNum() > b->GetFrameNum(); });
    for (Image* image : collected) {
        // Images stay on the list while their job runs and are collected again each frame; the job
        // id keeps them from being loaded twice.
        if (image->GetJobId() == 0)
            image->LoadImageAsync();
    }
    // Each move puts its job before the ones moved earlier: the collected jobs end up
    // leading their queue in order of increasing last-used frame.
    for (Image* image : collected) {
        // An image without a job is passed over, as when LoadImageAsync found no path.
        if (image->GetJobId() != 0)
            GetJobSystem()->MoveToFront(image->GetJobId());
    }
}

void ImageManager::ImageLoadComplete(Image* image, std::unique_ptr<ImageData, ImageDataDeleter> data)
{
    std::shared_ptr<ImageData> shared(std::move(data));
    m_loadRequests.Remove(image);
    // The pixel cache and the upload queue share one block. If a managed image later loses its
    // texture, GetCachedTexture can upload these pixels again without reading the file.
    if (image->IsManaged() && CanFitIntoImageCache(image))
        m_imageCache.Insert(image->GetName(), { image, shared });
    UploadImageAsync(image, std::move(shared));
}

void ImageManager::UploadImageAsync(Image* image, std::shared_ptr<ImageData> data)
{
    image->SetUploadQueuedTime(m_frameStartTime);
    m_uploadQueue.push_back(UploadData { image, std::move(data) });
}

void ImageManager::ProcessUploadQueue()
{
    if (m_uploadQueue.empty())
        return;
    // Sorts the most recently used image to the back, where entries are taken: frames 3, 8 and 5
    // become 3, 5, 8 and are uploaded as 8, 5, 3.
    auto lessRecent = [](const UploadData& a, const UploadData& b) { return a.image->GetFrameNum() < b.image->GetFrameNum(); };
    // A long queue is mostly in order already (its images unused since they were queued): the
    // check is one pass, while the stable sort moves every entry through a buffer each frame.
    if (!std::is_sorted(m_uploadQueue.begin(), m_uploadQueue.end(), lessRecent))
        std::stable_sort(m_uploadQueue.begin(), m_uploadQueue.end(), lessRecent);
    double frameStart = m_frameStartTime;
    double started = Now();
    // The count is fixed before the loop; what exceeds it waits for a later frame.
    int n = std::min<int>(int(m_uploadQueue.size()), kMaxUploadsPerFrame);
    while (n > 0) {
        // Moved out of the queue, so the shared pixels stay alive until the upload is done.
        UploadData upload = std::move(m_uploadQueue.back());
        m_uploadQueue.pop_back();
        --n;
        Image* image = upload.image;
        // A managed image without room loses its place in the queue, and its next GetTexture call
        // starts over. Unmanaged images do not use the cache and are uploaded regardless.
        if (!image->IsManaged() || CanFitIntoTextureCache(image)) {
            image->UploadImage(*upload.data);
            UpdateUploadStats(float(frameStart - image->GetUploadQueuedTime()));
        }
        // Checked after the work, so at least one entry is handled per frame even if a single
        // upload uses up the whole budget.
        if (Now() - started >= kUploadBudgetMs)
            break;
    }
}

} // namespace kevra::render
