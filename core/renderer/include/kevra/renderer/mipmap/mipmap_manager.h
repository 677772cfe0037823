#pragma once

#include <kevra/image/mipmap_generator.h>
#include <kevra/renderer/mipmap/mipmap_downloader.h>
#include <kevra/renderer/mipmap/mipmap_service.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra::render {

class ImageManager;

// Provides the mip levels of every registered image: local files are generated at
// once; remote ones are asked about in one batch per frame when a mipmap service is set,
// then downloaded from it (found) or fetched whole and generated locally (not found, or
// no service). Ids start at 0 and are never reused. Main thread only.
class MipmapManager final {
public:
    struct Mipmap {
        std::string url;
        Path filePath { NONE };
        Path mipmapDirectory { NONE };
        bool powerOfTwo = false;
        IMipmapCallbacks* callbacks = nullptr;
        MipmapLoadState loadState;
        std::unique_ptr<MipmapGenerator> generator;
        std::unique_ptr<MipmapDownloader> downloader;
    };

    // Source images are fetched through this manager's image downloader.
    explicit MipmapManager(ImageManager& images);
    ~MipmapManager();
    MipmapManager(const MipmapManager&) = delete;
    MipmapManager& operator=(const MipmapManager&) = delete;

    void SetMipmapService(IMipmapService* service) { m_service = service; }
    IMipmapService* GetMipmapService() const { return m_service; }

    int32_t RegisterImage(const Path& file, const Path& mipmapDirectory, bool powerOfTwo, IMipmapCallbacks* callbacks);
    int32_t RegisterImage(const std::string& url, const Path& file, const Path& mipmapDirectory, bool powerOfTwo,
        IMipmapCallbacks* callbacks);
    void UnregisterImage(const int& id);
    void UnregisterAllImages();
    bool IsImageRegistered(const int& id) const { return m_images.count(id) != 0; }
    void RequestMiplevel(const int& id, int level);
    void RequestStaticLevels(const int& id);
    void Update();

    void HandleServiceResponse(IMipmapService::Response& response);
    void DownloadImageForGeneration(int id, const std::string& url, const Path& file);
    void FallbackToLocal(int id);

    const Mipmap* Find(int id) const;

private:
    // Ids waiting for one answer of the service, so a repeated request answers them all.
    using Pending = std::unordered_map<IMipmapService::Request, std::vector<int32_t>, IMipmapService::Request::Hasher>;
    int32_t AddEntry(const std::string& url, const Path& file, const Path& mipmapDirectory, bool powerOfTwo,
        IMipmapCallbacks* callbacks);
    void StartGenerator(Mipmap& entry);
    // The ids of a pending request, removed; empty (and logged) when it is not pending.
    std::vector<int32_t> TakePending(const IMipmapService::Request& request);

    ImageManager& m_imageManager;
    std::unordered_map<int32_t, Mipmap> m_images;
    Pending m_pending;
    std::vector<int32_t> m_queued;
    IMipmapService* m_service = nullptr;
    int32_t m_nextId = 0;
    // Cleared on destruction so late answers of the service and downloads are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kevra::render
