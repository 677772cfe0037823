#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/renderer/scaleform/swf_object.h>

#include <platform/scaleform/gl_hal.h>
#include <platform/scaleform/kit.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kevra::render {

// The kit's memory over the program's: each block is over-allocated by the alignment, and
// the 8 bytes below the aligned pointer hold its distance from the block.
class ScaleformAllocator final : public ::platform::scaleform::SysAlloc {
public:
    void* Alloc(std::size_t size, std::size_t align) override;
    void Free(void* p, std::size_t size, std::size_t align) override;
    void* Realloc(void* p, std::size_t oldSize, std::size_t newSize, std::size_t align) override;
};

// The renderer's one owner of the Scaleform kit: its system, GL layer and loader, the
// movies by id, the movies still loading and the impostor renders asked for. At most one
// movie is instantiated and one impostor rendered per frame.
class ScaleformPlayer final {
public:
    static constexpr int kRTTWidth = 256;
    static constexpr int kRTTHeight = 256;

    struct MovieLoaderDef {
        uint32_t id = 0;
        std::string path; // an operating-system path
        std::function<void()> callback;
        std::shared_ptr<::platform::scaleform::MovieDef> movieDef;
    };
    struct MovieRTTDef {
        uint32_t id = 0;
        Path path { NONE };
        std::function<void()> callback;
        int32_t jobId = -1;
    };

    ScaleformPlayer() = default;
    ScaleformPlayer(const ScaleformPlayer&) = delete;
    ScaleformPlayer& operator=(const ScaleformPlayer&) = delete;
    ~ScaleformPlayer();

    bool Init(bool withRendering);
    void InitLoader();
    bool IsInitialized() const { return m_initialized; }
    void BeginFrame(int width, int height);
    void EndFrame();
    void Shutdown();

    void Queue(const MovieLoaderDef& def, bool waitForFirstFrame);
    SWFObject* GetSWF(uint32_t id) const;
    void GenerateImpostorAsync(uint32_t id, const Path& path, const std::function<void()>& callback);
    // Forgets every callback queued for the movie, so that a requester that goes away is
    // never called; the load and any impostor file still complete.
    void Withdraw(uint32_t id);

    void SetUserMatrix(const ::platform::scaleform::Matrix2x4& m);
    void SetFileOpener(std::shared_ptr<::platform::scaleform::FileOpener> opener);
    void PrepareForReset();
    void DestroyRenderTarget();
    void RestoreAfterReset();

    ScaleformHAL* GetHAL() const { return m_hal.get(); }
    ::platform::scaleform::Loader* GetLoader() const { return m_loader.get(); }
    int GetLoadQueueLength() const { return static_cast<int>(m_loadQueue.size()); }
    int GetRTTQueueLength() const { return static_cast<int>(m_renderRequests.size() + m_pendingWrites.size()); }
    bool HasRTTRenderTarget() const { return m_rttTarget != nullptr; }
    const std::string& GetCachePath() const { return m_cachePath; }
    static ScaleformAllocator* GetAllocator();

private:
    void ProcessLoadQueue();
    std::unique_ptr<SWFObject> CreateSWF(const MovieLoaderDef& def);
    void ProcessRTTQueue();
    void ProcessRTTRequest(MovieRTTDef request, SWFObject& movie);
    UniqueImageData RenderToTexture(SWFObject& movie);
    bool InitRTTRenderTarget();
    void OnWriteComplete(int32_t job);

    std::shared_ptr<ScaleformHAL> m_hal;
    std::unique_ptr<::platform::scaleform::SingleThreadCommandQueue> m_commandQueue;
    std::unique_ptr<::platform::scaleform::Loader> m_loader;
    bool m_initialized = false;
    unsigned m_framebuffer = 0;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    std::shared_ptr<::platform::scaleform::RenderTarget> m_rttTarget;
    std::unordered_map<uint32_t, std::unique_ptr<SWFObject>> m_movies;
    std::vector<MovieLoaderDef> m_loadQueue;
    std::vector<MovieRTTDef> m_renderRequests;
    std::deque<MovieRTTDef> m_pendingWrites;
    std::string m_cachePath;
};

} // namespace kevra::render
