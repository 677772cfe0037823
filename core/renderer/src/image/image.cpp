/*
 * Represents one picture that can become a texture, filled from pixels handed in, from a file, or
 * by a generator function. GetTexture is the driving call: it notes the frame of use and, when
 * there is no texture yet, starts the load or runs the generator, so callers may get null and have
 * to ask again later. A file load runs as a job, returns through LoadJobComplete to the manager,
 * and is uploaded from the manager's queue. Managed images keep their texture in the manager's
 * cache, where it can be evicted; the others own theirs.
 */
#include <kevra/renderer/image/image.h>

#include <kevra/engine/job_system.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_jobs.h>
#include <kevra/renderer/image/image_manager.h>

#include <vector>

namespace kevra::render {

Image::Image(ImageManager& manager, std::string name, TextureWrapMode wrap, TextureFilter filter)
    : m_manager(manager)
    , m_name(std::move(name))
    , m_wrap(wrap)
    , m_filter(filter)
{
}

Image::Image(ImageManager& manager, std::string name, const Path& filePath, bool managed)
    : m_manager(manager)
    , m_name(std::move(name))
    , m_filePath(filePath)
    , m_managed(managed)
{
}

Image::Image(ImageManager& manager, std::string name, std::function<void(Image&)> generator)
    : m_manager(manager)
    , m_name(std::move(name))
    , m_generator(std::move(generator))
{
}

Image::~Image()
{
    // Comes first because the job's callback holds a bare pointer to this image.
    CancelLoading();
    // The cache entry points back at m_cacheEntry, so it has to go before this object does.
    if (m_managed && m_cacheEntry)
        m_manager.ReleaseTexture(m_cacheEntry);
    loadRequestLink.Unlink();
}

void Image::RequestLoad()
{
    m_loadRequestTime = m_manager.GetFrameStartTime();
    m_manager.RequestImageLoad(this);
}

TextureObject* Image::GetTexture()
{
    // Recorded even when no texture comes back: the manager orders loads and uploads, and decides
    // what may displace older textures, by this number.
    m_lastUsedFrame = m_manager.GetFrameNumber();
    // A refused image is larger than the whole cache can hold. Asking the cache again would only
    // load the file once more.
    if (m_managed)
        return m_refused ? nullptr : m_manager.GetCachedTexture(this);
    if (m_texture)
        return m_texture.get();
    if (m_generator) {
        // What the generator uploads is returned from the next call on.
        m_generator(*this);
        return nullptr;
    }
    if (!m_filePath.IsEmpty())
        RequestLoad();
    return nullptr;
}

void Image::Bind()
{
    if (TextureObject* texture = GetTexture())
        texture->Bind(0);
}

void Image::Load()
{
    if (m_generator)
        m_generator(*this);
    else if (!m_filePath.IsEmpty())
        RequestLoad();
}

bool Image::IsResident()
{
    return m_managed ? m_manager.IsImageResident(this) : true;
}

void Image::CreateTexture(int width, int height, const uint8_t* pixels, TextureFormat format)
{
    TextureObject* texture = nullptr;
    if (m_managed) {
        if (!m_manager.CanEverFitTexture(width, height))
            m_refused = true;
        else if (m_manager.AllocCachedTexture(this, width, height, &m_cacheEntry, pixels))
            texture = m_manager.GetCachedTexture(this);
    } else if (m_texture && m_texture->GetWidth() == width && m_texture->GetHeight() == height && m_textureFormat == format) {
        // New pixels of the same shape go into the texture there is: making a texture
        // costs far more than filling one.
        m_texture->Bind(0);
        m_texture->UploadImage(pixels);
        texture = m_texture.get();
    } else {
        RenderBackend* backend = m_manager.GetBackend();
        m_texture = backend ? backend->CreateTextureObject(width, height, format, m_filter, pixels) : nullptr;
        m_textureFormat = format;
        texture = m_texture.get();
    }
    if (!texture) {
        LogError("Failed to create texture for image %s @ %p", m_name, static_cast<const void*>(this));
        return;
    }
    texture->SetWrapMode(m_wrap);
    m_textureWidth = texture->GetWidth();
    m_textureHeight = texture->GetHeight();
    m_state = kHasTexture;
    // A nonzero time marks a pending request: one made at 1000 and finished in the frame that
    // starts at 1050 counts as 50. Zeroing it keeps later uploads out of the statistics.
    if (m_loadRequestTime != 0) {
        m_manager.UpdateStreamStats(float(m_manager.GetFrameStartTime() - m_loadRequestTime));
        m_loadRequestTime = 0;
    }
}

void Image::UploadImage(int width, int height, const uint8_t* pixels, TextureFormat format)
{
    // The cache makes RGBA textures only; other rows would be read past their end.
    if (m_managed && format != kTextureRGBA) {
        LogError("Image::UploadImage: managed image %s takes RGBA pixels only", m_name);
        return;
    }
    m_width = width;
    m_height = height;
    CreateTexture(width, height, pixels, format);
}

void Image::UploadImage(const ImageData& data)
{
    // The picture can be smaller than the block that holds it, say 100 x 60 in 128 x 64. m_width
    // keeps the picture's size, m_textureWidth the block's.
    m_width = data.width;
    m_height = data.height;
    CreateTexture(data.allocWidth, data.allocHeight, data.Pixels(), kTextureRGBA);
}

void Image::UploadImageAsync(std::unique_ptr<ImageData, ImageDataDeleter> data)
{
    if (!data)
        return;
    // The size is known from here on, although the texture is made only when the manager works
    // through its queue.
    m_width = data->width;
    m_height = data->height;
    m_manager.UploadImageAsync(this, std::shared_ptr<ImageData>(std::move(data)));
}

void Image::UploadSubImage(int x, int y, int width, int height, const uint8_t* pixels)
{
    // The texture must be bound: the back end fills whichever one is.
    if (TextureObject* texture = GetTexture()) {
        texture->Bind(0);
        texture->UploadSubImage(x, y, width, height, pixels);
    }
}

void Image::MakeDefault()
{
    constexpr int kSide = 16;
    std::vector<uint8_t> pattern(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // A white border one pixel wide surrounds dark gray, all of it opaque. The pixel at x
            // = 1, y = 1 starts at byte (1 * 16 + 1) * 4 = 68.
            bool frame = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
            uint8_t* pixel = &pattern[(y * kSide + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = frame ? 255 : 32;
            pixel[3] = 255;
        }
    }
    m_width = m_height = kSide;
    CreateTexture(kSide, kSide, pattern.data(), kTextureRGBA);
}

void Image::LoadImageAsync()
{
    if (m_filePath.IsEmpty()) {
        LogError("Image::LoadImageAsync: trying to load an image with empty filepath");
        return;
    }
    m_state = kLoading;
    ImageLoaderJobData data;
    data.filePath = m_filePath;
    RenderBackend* backend = m_manager.GetBackend();
    data.maxSize = backend ? backend->GetCapabilities().max_texture_size : 0;
    data.powerOfTwo = true;
    m_jobId = GetJobSystem()->Add<ImageLoaderJob>(IJobSystem::kPriorityHigh, std::move(data),
        [this](int32_t jobId, const ImageLoaderJobResult& result) {
            // The holder drops its result after this call, so the block is taken, not copied.
            LoadJobComplete(jobId, const_cast<ImageLoaderJobResult&>(result));
        });
}

void Image::LoadJobComplete(int, ImageLoaderJobResult& result)
{
    // The job is over. With the id cleared, CancelLoading leaves it alone and a later request can
    // start a new one.
    m_jobId = 0;
    if (result.image) {
        m_manager.UpdateLoadStats(float(m_manager.GetFrameStartTime() - m_loadRequestTime));
        m_manager.ImageLoadComplete(this, std::unique_ptr<ImageData, ImageDataDeleter>(result.image.release()));
        return;
    }
    LogError("Image::LoadJobComplete: failed to load '%s', making default image", m_filePath.GetString());
    // After a success ImageLoadComplete takes the image off the list. After a failure it has to
    // leave here, or the next EndFrame would start the same load again.
    loadRequestLink.Unlink();
    MakeDefault();
}

// The image stays on the manager's request list; the callers take it off themselves.
void Image::CancelLoading()
{
    if (m_jobId != 0) {
        if (IJobSystem* jobs = GetJobSystem())
            jobs->Cancel(m_jobId);
        m_jobId = 0;
    }
    m_loadRequestTime = 0;
}

} // namespace kevra::render
