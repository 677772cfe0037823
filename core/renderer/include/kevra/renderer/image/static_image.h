#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>

#include <cstdint>
#include <functional>

namespace kevra::render {

class Image;
class ImageManager;
class StaticImageImpl;
struct ImageLoaderJobResult;

// The handle of a whole image file loaded once for direct drawing.
class StaticImage final {
public:
    explicit StaticImage(StaticImageImpl& impl) : m_impl(impl) {}
    const Path& GetFilePath() const;
    int GetWidth() const;
    int GetHeight() const;
    StaticImageImpl& Impl() { return m_impl; }
    const StaticImageImpl& Impl() const { return m_impl; }

private:
    StaticImageImpl& m_impl;
};

// Owns one unmanaged image of the image manager, named by the file's text, and loads it
// on the job thread; the completion callback runs at most once in its life.
class StaticImageImpl final {
public:
    using Callback = std::function<void(StaticImage&, bool)>;

    // Null when an image of the path's name already exists.
    static StaticImageImpl* Create(ImageManager& manager, const Path& path, Callback done);
    static StaticImageImpl* Create(const Path& path, Callback done);
    static void Delete(StaticImageImpl* image);

    ~StaticImageImpl();
    StaticImageImpl(const StaticImageImpl&) = delete;
    StaticImageImpl& operator=(const StaticImageImpl&) = delete;

    void LoadImage();
    void LoadComplete(ImageLoaderJobResult& result);
    void Unload();
    void FreeImage();
    void Reload();

    Image* GetImage() const { return m_image; }
    StaticImage& GetInterface() { return m_facade; }
    const Path& GetFilePath() const { return m_path; }
    // Only while there is an image.
    int GetWidth() const;
    int GetHeight() const;
    int32_t GetJobId() const { return m_jobId; }

    ListNode link;

private:
    StaticImageImpl(ImageManager& manager, const Path& path, Callback done, Image* image);

    ImageManager& m_manager;
    StaticImage m_facade { *this };
    Callback m_done;
    Path m_path;
    Image* m_image;
    int32_t m_jobId = 0;
};

} // namespace kevra::render
