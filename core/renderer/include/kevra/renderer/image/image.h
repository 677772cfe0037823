#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/renderer/render_backend.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kevra::render {

class Image;
class ImageManager;
struct ImageLoaderJobResult;

// A managed image's handle on its texture in the image manager's texture cache. The
// cache clears the owner's pointer when it finds the texture evicted.
struct TexCacheEntry final {
    ListNode link;
    TexCacheEntry** owner = nullptr;
    Image* image = nullptr;
};

// One texture-backed image, owned by the image manager under its name. Its pixels come
// from a file decoded on the job thread when first drawn, a generator, or data its owner
// uploads. A managed image keeps its texture in the manager's cache, which may evict it;
// an unmanaged one owns its texture. Main thread only.
class Image final {
public:
    enum State : int32_t { kNothing = 0, kLoading = 1, kHasTexture = 2 };

    Image(ImageManager& manager, std::string name, TextureWrapMode wrap, TextureFilter filter);
    Image(ImageManager& manager, std::string name, const Path& filePath, bool managed);
    Image(ImageManager& manager, std::string name, std::function<void(Image&)> generator);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The texture to draw with, or null while there is none; records the frame.
    TextureObject* GetTexture();
    void Bind();
    void Load();
    bool IsResident();
    int32_t GetFrameNum() const { return m_lastUsedFrame; }

    void UploadImage(int width, int height, const uint8_t* pixels, TextureFormat format);
    void UploadImage(const ImageData& data);
    void UploadImageAsync(std::unique_ptr<ImageData, ImageDataDeleter> data);
    void UploadSubImage(int x, int y, int width, int height, const uint8_t* pixels);
    void MakeDefault();

    void LoadImageAsync();
    void LoadJobComplete(int jobId, ImageLoaderJobResult& result);
    void CancelLoading();

    const std::string& GetName() const { return m_name; }
    const Path& GetFilePath() const { return m_filePath; }
    int32_t GetState() const { return m_state; }
    bool IsManaged() const { return m_managed; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetTextureWidth() const { return m_textureWidth; }
    int32_t GetTextureHeight() const { return m_textureHeight; }
    TextureWrapMode GetWrapMode() const { return m_wrap; }
    TextureFilter GetFilter() const { return m_filter; }
    int32_t GetJobId() const { return m_jobId; }
    double GetLoadRequestTime() const { return m_loadRequestTime; }
    double GetUploadQueuedTime() const { return m_uploadQueuedTime; }
    void SetUploadQueuedTime(double ms) { m_uploadQueuedTime = ms; }
    TexCacheEntry* GetCacheEntry() const { return m_cacheEntry; }
    // A managed image whose texture cannot fit the whole texture cache; it stays without
    // a texture rather than decoding again every time it is drawn.
    bool IsRefused() const { return m_refused; }

    ListNode loadRequestLink;

private:
    void CreateTexture(int width, int height, const uint8_t* pixels, TextureFormat format);
    void RequestLoad();

    ImageManager& m_manager;
    std::string m_name;
    Path m_filePath { DEFAULT };
    std::function<void(Image&)> m_generator;
    int32_t m_state = kNothing;
    bool m_managed = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    TextureWrapMode m_wrap = kWrapClampToEdge;
    TextureFilter m_filter = kFilterLinear;
    TexCacheEntry* m_cacheEntry = nullptr;
    std::unique_ptr<TextureObject> m_texture;
    TextureFormat m_textureFormat = kTextureRGBA;
    int32_t m_lastUsedFrame = 0;
    int32_t m_jobId = 0;
    double m_loadRequestTime = 0;
    double m_uploadQueuedTime = 0;
    bool m_refused = false;
};

} // namespace kevra::render
