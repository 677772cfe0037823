#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/image/image_loader.h>
#include <kevra/engine/job_system.h>

#include <cstdint>

namespace kevra {
class Stream;
}

// The slow image work that runs on the job thread: decoding for textures, file
// information, rewriting interlaced files, and writing rendered bitmaps.
namespace kevra::render {

struct ImageLoaderJobData final {
    Path filePath { NONE };
    // The largest allowed texture side; 0 sets no limit.
    int32_t maxSize = 0;
    bool powerOfTwo = false;

    bool GetData(Stream& stream) const;
    static ImageLoaderJobData Create(Stream& stream, int size);
};

// A premultiplied image with one pixel of repeated edge, or null when decoding failed.
// Crosses the boundary as the image's raw block.
struct ImageLoaderJobResult final {
    UniqueImageData image;

    int GetSize() const;
    bool GetData(Stream& stream) const;
    static ImageLoaderJobResult Create(Stream& stream, int size);
};

struct ImageLoaderJob final : Job<ImageLoaderJobResult, ImageLoaderJobData> {
    static ImageLoaderJobResult Execute(int jobId, const ImageLoaderJobData& data);
};

struct GetImageInfoJobData final {
    Path filePath { NONE };

    const Path& GetFilePath() const { return filePath; }
    bool GetData(Stream& stream) const;
    static GetImageInfoJobData Create(Stream& stream, int size);
};

// Crosses the boundary as this raw 24-byte record.
struct GetImageInfoJobResult final {
    bool failed = true;
    ImageFileInfo info;

    bool IsFailed() const { return failed; }
    const ImageFileInfo& GetInfo() const { return info; }
    bool GetData(Stream& stream) const;
    static GetImageInfoJobResult Create(Stream& stream, int size);
};
static_assert(sizeof(GetImageInfoJobResult) == 24, "the record has a fixed layout");

struct GetImageInfoJob final : Job<GetImageInfoJobResult, GetImageInfoJobData> {
    static GetImageInfoJobResult Execute(int jobId, const GetImageInfoJobData& data);
};

struct DeinterlacerJobInput final {
    Path source { NONE };
    Path destination { NONE };
    ImageFileFormat format = ImageFileFormat::PNG;
    bool deleteSource = false;

    DeinterlacerJobInput() = default;
    DeinterlacerJobInput(Path from, Path to, ImageFileFormat fileFormat)
        : source(std::move(from))
        , destination(std::move(to))
        , format(fileFormat)
    {
    }
    bool GetData(Stream& stream) const;
    static DeinterlacerJobInput Create(Stream& stream, int size);
};

// Rewrites an interlaced PNG or GIF as a non-interlaced PNG, within a 64 MiB budget.
struct DeinterlacerJob final : Job<bool, DeinterlacerJobInput> {
    static constexpr int kMemoryBudget = 67108864;
    static bool Execute(int jobId, const DeinterlacerJobInput& input);
};

struct BackgroundPngWriterJobData final {
    Path filePath { NONE };
    UniqueImageData image;

    bool GetData(Stream& stream) const;
    static BackgroundPngWriterJobData Create(Stream& stream, int size);
};

// Writes a premultiplied bitmap as a straight-alpha RGBA PNG.
struct BackgroundPngWriterJob final : Job<bool, BackgroundPngWriterJobData> {
    static bool Execute(int jobId, BackgroundPngWriterJobData data);
};

namespace detail {
// An image block read from a stream: null for a size that cannot be one or a header
// whose rows do not fit the bytes.
UniqueImageData ReadImageBlock(Stream& stream, int size);
} // namespace detail

} // namespace kevra::render
