/*
 * Loads a picture from a file in a background job and uploads it into an Image created beforehand.
 * StaticImage forwards to StaticImageImpl, whose constructor starts the job; LoadComplete then
 * passes the pixels on and reports through the callback. The job holds a bare pointer to the
 * object, so the destructor cancels a job still pending.
 */
#include <kevra/renderer/image/static_image.h>

#include <kevra/engine/job_system.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_jobs.h>
#include <kevra/renderer/image/image_manager.h>

#include <sstream>

namespace kevra::render {

const Path& StaticImage::GetFilePath() const
{
    return m_impl.GetFilePath();
}

int StaticImage::GetWidth() const
{
    return m_impl.GetWidth();
}

int StaticImage::GetHeight() const
{
    return m_impl.GetHeight();
}

StaticImageImpl* StaticImageImpl::Create(ImageManager& manager, const Path& path, Callback done)
{
    // If no image can be created, the caller gets null and the callback is never called.
    Image* image = manager.CreateImage(path.GetString());
    if (!image)
        return nullptr;
    return new StaticImageImpl(manager, path, std::move(done), image);
}

StaticImageImpl* StaticImageImpl::Create(const Path& path, Callback done)
{
    ImageManager* manager = GetImageManager();
    return manager ? Create(*manager, path, std::move(done)) : nullptr;
}

void StaticImageImpl::Delete(StaticImageImpl* image)
{
    delete image;
}

StaticImageImpl::StaticImageImpl(ImageManager& manager, const Path& path, Callback done, Image* image)
    : m_manager(manager)
    , m_done(std::move(done))
    , m_path(path)
    , m_image(image)
{
    LoadImage();
}

StaticImageImpl::~StaticImageImpl()
{
    if (m_jobId != 0)
        GetJobSystem()->Cancel(m_jobId);
    FreeImage();
}

void StaticImageImpl::LoadImage()
{
    ImageLoaderJobData data;
    data.filePath = m_path;
    data.maxSize = m_manager.GetMaxImageSize();
    data.powerOfTwo = false;
    m_jobId = GetJobSystem()->Add<ImageLoaderJob>(IJobSystem::kPriorityNormal, std::move(data),
        [this](int32_t, const ImageLoaderJobResult& result) {
            // The holder drops its result after this call, so the block is taken, not copied.
            LoadComplete(const_cast<ImageLoaderJobResult&>(result));
        });
}

void StaticImageImpl::LoadComplete(ImageLoaderJobResult& result)
{
    // Cleared first, so that a Reload or delete from the callback does not cancel the job that is
    // just ending.
    m_jobId = 0;
    bool ok = result.image != nullptr;
    // After an Unload during the job there is no image to fill, yet the callback still reports
    // that the file was read.
    if (ok && m_image)
        m_image->UploadImageAsync(std::unique_ptr<ImageData, ImageDataDeleter>(result.image.release()));
    if (!ok) {
        std::ostringstream path;
        path << m_path;
        LogError("StaticImage: failed to load %s", path.str());
    }
    if (m_done) {
        // The callback is moved out and called last, so it may delete this object. It runs once; a
        // load started by a later Reload reports to nobody.
        Callback done = std::move(m_done);
        m_done = nullptr;
        done(m_facade, ok);
    }
}

void StaticImageImpl::Unload()
{
    FreeImage();
}

void StaticImageImpl::FreeImage()
{
    if (!m_image)
        return;
    m_manager.FreeImage(m_image);
    m_image = nullptr;
}

void StaticImageImpl::Reload()
{
    FreeImage();
    // The old job must not deliver its result into the new image.
    if (m_jobId != 0) {
        GetJobSystem()->Cancel(m_jobId);
        m_jobId = 0;
    }
    m_image = m_manager.CreateImage(m_path.GetString());
    LoadImage();
}

int StaticImageImpl::GetWidth() const
{
    return m_image ? m_image->GetWidth() : 0;
}

int StaticImageImpl::GetHeight() const
{
    return m_image ? m_image->GetHeight() : 0;
}

} // namespace kevra::render
