#pragma once

#include <kevra/image/mipmap_generator.h>
#include <kevra/renderer/mipmap/mipmap_service.h>

#include <cstdint>
#include <memory>

namespace kevra::render {

class MipmapManager;

// Delivers the mip levels of one remote image the mipmap service holds: the service
// fetches level files into the mipmap directory (levels already there are skipped), the
// larger levels' tiles go to the callbacks one by one, and the static levels are loaded
// by a loader job. On any failure the manager falls back to local generation.
class MipmapDownloader final {
public:
    MipmapDownloader(MipmapManager& manager, const Path& filePath, const Path& mipmapDirectory, bool powerOfTwo,
        IMipmapCallbacks* callbacks, IMipmapService* service, int32_t id);
    ~MipmapDownloader();
    MipmapDownloader(const MipmapDownloader&) = delete;
    MipmapDownloader& operator=(const MipmapDownloader&) = delete;

    void InitWithCachedInfo(IMipmapService::ItemInfo item) { m_item = std::move(item); }
    void StartDownloading();
    void RequestMiplevel(int level);
    void RequestStaticLevels();
    void CancelDownloading();
    // Cancels, then hands the image to the manager's fallback, which destroys this.
    void FinishWithFailure();
    const MipmapLoadState& GetLoadState() const { return m_state; }
    int32_t GetJobId() const { return m_jobId; }

    uint64_t CheckCachedLevels() const;

private:
    void CompleteDownloadedLevel(int level, bool ok);
    void OnDynamicLevelCallbacks(int level);
    void LoadStaticLevels();
    void LoadJobComplete(const MipmapLoaderJobResult& result);
    void FinishLevel(int level);
    int NumLevels() const { return int(m_item.layouts.size()); }
    // Callbacks may unregister the image, which destroys this downloader: every step
    // after a callback checks that it still lives.
    std::weak_ptr<bool> Token() const { return m_alive; }

    MipmapManager& m_manager;
    Path m_filePath;
    Path m_mipmapDirectory;
    IMipmapService::ItemInfo m_item;
    IMipmapCallbacks* m_callbacks;
    int32_t m_firstStaticLevel = 0;
    IMipmapService* m_service;
    int32_t m_jobId = 0;
    bool m_cancelled = false;
    MipmapLoadState m_state;
    int32_t m_id;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kevra::render
