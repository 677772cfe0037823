/*
 * Keeps an entry per registered image and gives it one source of mip levels at a time: a
 * downloader fed by the mipmap service, or a generator working from the source image. Images with
 * a URL queue until Update asks the service about them in one batch; hits start a downloader,
 * misses fetch the source image and generate. A failing downloader comes back through
 * FallbackToLocal. Asynchronous answers carry ids, not pointers, and look the entry up again, so
 * an image unregistered meanwhile is skipped.
 */
#include <kevra/renderer/mipmap/mipmap_manager.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image_manager.h>

#include <string>

namespace kevra::render {

MipmapManager::MipmapManager(ImageManager& images)
    : m_imageManager(images)
{
    m_queued.reserve(128);
}

MipmapManager::~MipmapManager()
{
    *m_alive = false;
    UnregisterAllImages();
}

const MipmapManager::Mipmap* MipmapManager::Find(int id) const
{
    auto found = m_images.find(id);
    return found == m_images.end() ? nullptr : &found->second;
}

// Dropping the downloader first leaves the entry with a single source. loadState holds what a
// failed downloader had already delivered, as saved by FallbackToLocal.
void MipmapManager::StartGenerator(Mipmap& entry)
{
    entry.downloader.reset();
    entry.generator = std::make_unique<MipmapGenerator>(entry.filePath, entry.mipmapDirectory, entry.powerOfTwo,
        entry.callbacks, entry.loadState);
    entry.generator->GenerateAsync();
}

int32_t MipmapManager::RegisterImage(const Path& file, const Path& mipmapDirectory, bool powerOfTwo,
    IMipmapCallbacks* callbacks)
{
    int32_t id = AddEntry(std::string(), file, mipmapDirectory, powerOfTwo, callbacks);
    StartGenerator(m_images[id]);
    return id;
}

// With a service the image waits for the next Update. Without one the source download starts here,
// and if there is no image downloader either, OnMipmapFinished(false) is called before the caller
// has its id.
int32_t MipmapManager::RegisterImage(const std::string& url, const Path& file, const Path& mipmapDirectory,
    bool powerOfTwo, IMipmapCallbacks* callbacks)
{
    int32_t id = AddEntry(url, file, mipmapDirectory, powerOfTwo, callbacks);
    if (m_service)
        m_queued.push_back(id);
    else
        DownloadImageForGeneration(id, url, file);
    return id;
}

// The callbacks pointer is stored as it is, so its object must outlive the registration.
int32_t MipmapManager::AddEntry(const std::string& url, const Path& file, const Path& mipmapDirectory, bool powerOfTwo,
    IMipmapCallbacks* callbacks)
{
    int32_t id = m_nextId++;
    Mipmap& entry = m_images[id];
    entry.url = url;
    entry.filePath = file;
    entry.mipmapDirectory = mipmapDirectory;
    entry.powerOfTwo = powerOfTwo;
    entry.callbacks = callbacks;
    return id;
}

// On failure the entry stays registered but has neither generator nor downloader, so later level
// requests for it do nothing.
void MipmapManager::DownloadImageForGeneration(int id, const std::string& url, const Path& file)
{
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive, id](bool ok) {
        if (alive.expired())
            return;
        auto found = m_images.find(id);
        if (found == m_images.end())
            return;
        if (ok) {
            StartGenerator(found->second);
            return;
        }
        LogError("MipmapManager: Failed to download image with id: %s", std::to_string(id));
        found->second.callbacks->OnMipmapFinished(false);
    };
    IImageDownloader* downloader = m_imageManager.GetImageDownloader();
    if (!downloader) {
        done(false);
        return;
    }
    downloader->GetImage(url, file, std::move(done));
}

void MipmapManager::Update()
{
    if (m_queued.empty())
        return;
    std::vector<IMipmapService::Request> batch;
    for (int32_t id : m_queued) {
        auto found = m_images.find(id);
        if (found == m_images.end())
            continue;
        IMipmapService::Request request { found->second.url, found->second.powerOfTwo };
        // Requests are keyed by URL and power-of-two flag. Three ids, two sharing both values and
        // one with the other flag, make two requests. An id whose request is already pending joins
        // it and adds nothing to the batch.
        std::vector<int32_t>& ids = m_pending[request];
        // One request per distinct image; every id waiting for it is answered.
        if (ids.empty())
            batch.push_back(request);
        ids.push_back(id);
    }
    m_queued.clear();
    if (batch.empty() || !m_service)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_service->GetCacheInfoAsync(batch, [this, alive](IMipmapService::Response response, bool) {
        if (!alive.expired())
            HandleServiceResponse(response);
    });
}

// Moves the waiting ids out and erases the key, so a second answer to the same request finds
// nothing, and a later registration asks the service afresh.
std::vector<int32_t> MipmapManager::TakePending(const IMipmapService::Request& request)
{
    auto found = m_pending.find(request);
    if (found == m_pending.end()) {
        LogError("MipmapManager::HandleServiceResponse: Cannot find id for request: %s, %s", request.url,
            request.make_pot ? "1" : "0");
        return {};
    }
    std::vector<int32_t> ids = std::move(found->second);
    m_pending.erase(found);
    return ids;
}

void MipmapManager::HandleServiceResponse(IMipmapService::Response& response)
{
    for (IMipmapService::ItemInfo& item : response.items) {
        for (int32_t id : TakePending(item.request)) {
            auto found = m_images.find(id);
            if (found == m_images.end())
                continue;
            Mipmap& entry = found->second;
            entry.generator.reset();
            entry.downloader = std::make_unique<MipmapDownloader>(*this, entry.filePath, entry.mipmapDirectory,
                entry.powerOfTwo, entry.callbacks, m_service, id);
            entry.downloader->InitWithCachedInfo(item);
            // May fail or call back at once, which can reset the downloader or erase the entry, so
            // neither is used after this call.
            entry.downloader->StartDownloading();
        }
    }
    for (const IMipmapService::Request& request : response.misses) {
        for (int32_t id : TakePending(request)) {
            auto found = m_images.find(id);
            if (found != m_images.end())
                DownloadImageForGeneration(id, found->second.url, found->second.filePath);
        }
    }
}

void MipmapManager::FallbackToLocal(int id)
{
    auto found = m_images.find(id);
    if (found == m_images.end())
        return;
    Mipmap& entry = found->second;
    // Has to be read before the reset below, which destroys the downloader that is calling this
    // method.
    if (entry.downloader)
        entry.loadState = entry.downloader->GetLoadState();
    entry.downloader.reset();
    DownloadImageForGeneration(id, entry.url, entry.filePath);
}

// While an image still waits for the service or its source file it has no source, and the request
// is dropped.
void MipmapManager::RequestMiplevel(const int& id, int level)
{
    auto found = m_images.find(id);
    if (found == m_images.end())
        return;
    if (found->second.generator)
        found->second.generator->RequestMiplevel(level);
    else if (found->second.downloader)
        found->second.downloader->RequestMiplevel(level);
}

void MipmapManager::RequestStaticLevels(const int& id)
{
    auto found = m_images.find(id);
    if (found == m_images.end())
        return;
    if (found->second.generator)
        found->second.generator->RequestStaticLevels();
    else if (found->second.downloader)
        found->second.downloader->RequestStaticLevels();
}

// Erasing the entry destroys its downloader, which cancels its work. The id may remain in m_queued
// or m_pending, where the lookups pass over it.
void MipmapManager::UnregisterImage(const int& id)
{
    m_images.erase(id);
}

void MipmapManager::UnregisterAllImages()
{
    m_images.clear();
}

} // namespace kevra::render
