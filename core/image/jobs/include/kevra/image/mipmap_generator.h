#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/image/tile_layout.h>

#include <cstdint>
#include <vector>

namespace kevra::render {

class MipmapLoaderJobResult;
struct GetImageInfoJobResult;
struct MipmapWriterJobResult;

// What a generator reports, on the main thread, as each result is ready.
class IMipmapCallbacks {
public:
    virtual ~IMipmapCallbacks() = default;
    virtual void OnMipmapLayoutCalculated(int width, int height, const std::vector<TileLayout>& layouts) = 0;
    // The first level held in memory whole; every later level is too.
    virtual int GetFirstStaticLevel() = 0;
    // A tile file of a dynamic level is ready.
    virtual void OnTile(int level, int tile, const Path& file) = 0;
    // A static level as one premultiplied image with one pixel of repeated edge; valid
    // only during the call.
    virtual void OnTile(int level, int tile, const ImageData& image) = 0;
    virtual void OnMiplevelFinished(int level) = 0;
    virtual void OnMipmapFinished(bool success) = 0;
};

// What a generator (or a downloader before it) has already reported.
struct MipmapLoadState final {
    bool layoutReported = false;
    // Bit i: level i was finished through OnMiplevelFinished.
    uint64_t deliveredLevels = 0;
    bool staticLevelsLoaded = false;
    bool finished = false;

    bool operator==(const MipmapLoadState&) const = default;
};

// Makes the mip levels of one local image file as a chain of jobs: its information, a
// non-interlaced copy when a large source is interlaced, the static levels in memory,
// then the tile files of the dynamic levels at the lowest priority. Lives on the main
// thread; the callbacks must outlive it. Levels the given state marks as delivered are
// skipped; nothing is reported after Cancel or destruction.
class MipmapGenerator final {
public:
    static constexpr int64_t kProgressivePixels = 16777216;

    MipmapGenerator(const Path& source, const Path& mipmapDirectory, bool powerOfTwo, IMipmapCallbacks* callbacks,
        const MipmapLoadState& state);
    ~MipmapGenerator();
    MipmapGenerator(const MipmapGenerator&) = delete;
    MipmapGenerator& operator=(const MipmapGenerator&) = delete;

    void GenerateAsync();
    void Cancel();
    bool IsFinished() const { return m_state.finished; }
    void RequestMiplevel(int level);
    void RequestStaticLevels();
    void MoveCurrentJobToFront();
    IMipmapCallbacks* GetCallbacks() const { return m_callbacks; }

    const MipmapLoadState& GetState() const { return m_state; }
    const Path& GetWorkPath() const { return m_workPath; }
    bool IsProgressive() const { return m_progressive; }
    int GetCurrentJob() const { return m_jobId; }

private:
    void ImageInfoReceived(const GetImageInfoJobResult& result);
    void DeinterlaceSourceImage();
    void LoadStaticLevels();
    void StaticLevelsLoaded(const MipmapLoaderJobResult& result);
    void WriteDynamicLevels();
    void WriteJobComplete(const MipmapWriterJobResult& result);
    void Finish(bool success);
    bool IsDelivered(int level) const;
    void MarkDelivered(int level);

    Path m_source;
    Path m_mipmapDirectory;
    bool m_powerOfTwo;
    int m_jobId = 0;
    IMipmapCallbacks* m_callbacks;
    Path m_workPath { NONE };
    int m_width = 0;
    int m_height = 0;
    int m_firstStaticLevel = 0;
    std::vector<TileLayout> m_layouts;
    ImageFileFormat m_sourceFormat = ImageFileFormat::PNG;
    ImageFileFormat m_tileFormat = ImageFileFormat::PNG;
    bool m_progressive = false;
    bool m_deinterlace = false;
    MipmapLoadState m_state;
};

} // namespace kevra::render
