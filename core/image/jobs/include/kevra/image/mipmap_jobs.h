#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/engine/job_system.h>
#include <kevra/image/tile_layout.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kevra {
class Stream;
}

// The two jobs of mip level generation: the static levels made in memory, and the tile
// files of the dynamic levels. Their records cross the job boundary in stream forms.
namespace kevra::render {

class MipmapLoaderJobData final {
public:
    enum Options : uint8_t { Progressive = 1, FileCacheDisabled = 2 };

    MipmapLoaderJobData() = default;
    MipmapLoaderJobData(int firstLevel, int numLevels, ImageFileFormat fileFormat, uint8_t options, Path filePath,
        Path mipmapDir, std::vector<TileLayout> layouts);

    int GetFirstLevel() const { return m_firstLevel; }
    int GetNumLevels() const { return m_numLevels; }
    ImageFileFormat GetFileFormat() const { return m_fileFormat; }
    const Path& GetFilePath() const { return m_filePath; }
    const Path& GetMipmapDir() const { return m_mipmapDir; }
    const std::vector<TileLayout>& GetTileLayouts() const { return m_layouts; }
    bool IsProgressive() const { return (m_options & Progressive) != 0; }
    bool IsFileCacheDisabled() const { return (m_options & FileCacheDisabled) != 0; }

    bool GetData(Stream& stream) const;
    static MipmapLoaderJobData Create(Stream& stream, int size);
    bool operator==(const MipmapLoaderJobData&) const = default;

private:
    int32_t m_firstLevel = 0;
    int32_t m_numLevels = 0;
    ImageFileFormat m_fileFormat = ImageFileFormat::PNG;
    uint8_t m_options = 0;
    Path m_filePath { NONE };
    Path m_mipmapDir { NONE };
    std::vector<TileLayout> m_layouts;
};

// The start of a loader result's block: where each image lies after these 36 bytes.
struct MipmapLoaderJobResultHeader {
    static constexpr int kMaxImages = 8;
    // -1 for the images the block does not hold.
    int32_t offsets[kMaxImages];
    uint8_t failed;
    uint8_t reserved[3];
};
static_assert(sizeof(MipmapLoaderJobResultHeader) == 36, "the block starts with a fixed header");

// The static levels in one block: every image a complete ImageData with power-of-two
// padding, image i halved i times from the first.
class MipmapLoaderJobResult final {
public:
    // The failed 36-byte block.
    MipmapLoaderJobResult();
    // Room for `count` levels from `base`'s size and type; failed when it cannot be allocated.
    MipmapLoaderJobResult(const ImageData& base, int count);
    // Wraps a block the caller keeps.
    MipmapLoaderJobResult(uint8_t* block, int size);
    MipmapLoaderJobResult(MipmapLoaderJobResult&&) noexcept = default;
    MipmapLoaderJobResult& operator=(MipmapLoaderJobResult&&) noexcept = default;

    bool IsFailed() const;
    int GetNumImages() const;
    ImageData* GetImage(int i) const;
    const MipmapLoaderJobResultHeader* GetHeader() const;
    int GetBlockSize() const { return m_size; }
    double GetTimeTaken() const { return m_timeTaken; }
    void SetTimeTaken(double ms) { m_timeTaken = ms; }
    int GetInputFileSize() const { return m_inputFileSize; }
    void SetInputFileSize(int bytes) { m_inputFileSize = bytes; }

    bool GetData(Stream& stream) const;
    static MipmapLoaderJobResult Create(Stream& stream, int size);

private:
    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    void MakeFailed();
    // True when every offset and image header lies inside the block.
    bool IsConsistent() const;

    std::unique_ptr<uint8_t, FreeBlock> m_owned;
    uint8_t* m_block = nullptr;
    int m_size = 0;
    double m_timeTaken = 0;
    int m_inputFileSize = 0;
};

struct MipmapLoaderJob final : Job<MipmapLoaderJobResult, MipmapLoaderJobData> {
    static MipmapLoaderJobResult Execute(int jobId, const MipmapLoaderJobData& data);
};

struct MipmapWriterJobData final {
    Path sourcePath { NONE };
    Path mipmapDir { NONE };
    std::vector<TileLayout> layouts;
    ImageFileFormat fileFormat = ImageFileFormat::PNG;
    bool progressive = false;
    bool deleteSourceAfterProcessing = false;

    MipmapWriterJobData() = default;
    MipmapWriterJobData(Path source, Path dir, std::vector<TileLayout> levels, ImageFileFormat format, bool isProgressive);

    bool GetData(Stream& stream) const;
    static MipmapWriterJobData Create(Stream& stream, int size);
    bool operator==(const MipmapWriterJobData&) const = default;
};

struct MipmapWriterTileResult final {
    int32_t level = 0;
    int32_t tile = 0;
    Path path { NONE };

    bool operator==(const MipmapWriterTileResult&) const = default;
};

struct MipmapWriterJobResult final {
    int32_t returnCode = -1;
    double timeTaken = 0;
    int32_t inputFileSize = 0;
    std::vector<MipmapWriterTileResult> tiles;

    int GetReturnCode() const { return returnCode; }
    const std::vector<MipmapWriterTileResult>& GetGeneratedImagePaths() const { return tiles; }
    double GetTimeTaken() const { return timeTaken; }
    void SetTimeTaken(double ms) { timeTaken = ms; }
    int GetInputFileSize() const { return inputFileSize; }
    void SetInputFileSize(int bytes) { inputFileSize = bytes; }

    bool GetData(Stream& stream) const;
    static MipmapWriterJobResult Create(Stream& stream, int size);
    bool operator==(const MipmapWriterJobResult&) const = default;
};

struct MipmapWriterJob final : Job<MipmapWriterJobResult, MipmapWriterJobData> {
    static MipmapWriterJobResult Execute(int jobId, MipmapWriterJobData data);
};

// Every tile file of the level exists (a level without tiles counts as cached).
bool IsMipmapCached(int level, MipmapWriterJobData& data);
// Every tile of every level, level by level, tiles in index order.
std::vector<MipmapWriterTileResult> CreateTileResults(MipmapWriterJobData& data);

} // namespace kevra::render
