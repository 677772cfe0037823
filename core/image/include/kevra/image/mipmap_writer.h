#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/multi_level_resampler.h>
#include <kevra/image/tile_layout.h>

#include <functional>
#include <memory>
#include <vector>

namespace kevra::render {

// The most threads (the writer's own included) that compress tiles at once.
inline constexpr int kMaxTileEncoders = 6;

class TileEncoders;

// Turns one source image file into the tile files of a list of levels. Simple mode decodes
// the source whole and makes one level a step; progressive mode streams the decoded rows
// through the multi-level resampler in one step, holding a band of each level and one
// tile row per level, never a whole level. Tile files that exist are reported, not
// rewritten. Runs on the job thread; tiles are compressed on helper threads while the decode
// goes on (progressive mode copies a tile's pixels out of the band, and at most a few tile rows'
// worth wait), and reported in order once written. In progressive mode the rows are resampled
// on a thread beside the decode, and tiles written meanwhile are reported from that thread;
// ProcessNextChunk returns only once it has ended.
class MipmapWriter final : public ImageLoaderCallbacks {
public:
    using TilePathFunction = std::function<Path(const Path& source, int level, int tile, ImageFileFormat format)>;
    // written: the writer wrote the file now (false: it was already there).
    using TileCallback = std::function<void(const Path& file, int level, const TileLayout& layout, int tile, bool written)>;

    struct Level {
        TileLayout layout;
        int nextTileRow = 0;
    };

    MipmapWriter(const Path& source, const std::vector<TileLayout>& layouts, ImageFileFormat format, bool progressive,
        ImageCompressionHint hint, TilePathFunction tilePath, TileCallback onTile);
    ~MipmapWriter() override;

    // One step: a level in simple mode, the whole decode in progressive mode; true while
    // more steps remain.
    bool ProcessNextChunk();
    bool ProcessAll();
    bool IsFinished() const;
    bool GetResult() const;

    bool OnInfo(const ImageFileInfo& info) override;
    bool OnRow(const uint8_t* row) override;

    bool WriteMipmapsProgressive();
    void WriteSimpleNext();
    bool WriteMipmapSimple();
    void WriteCompletedTiles(int level);
    void WriteTileRow(int level, int row);
    static int GetTileRowMinY(const TileLayout& layout, int row);
    static int GetTileRowMaxY(const TileLayout& layout, int row);

private:
    void Fail() { m_failed = true; }
    // Reports the tiles written so far in order; with `all`, first waits for every queued one.
    // A tile that could not be written fails the writer.
    void ReportEncodedTiles(bool all);

    Path m_source;
    std::vector<TileLayout> m_layouts;
    ImageFileFormat m_format;
    bool m_progressive;
    ImageCompressionHint m_hint;
    ImageType m_type = ImageType::RGBA;
    bool m_failed = false;
    bool m_succeeded = true;
    bool m_loadPending = true;
    UniqueImageData m_image;
    int m_nextLevel = 0;
    MultiLevelResampler m_resampler;
    std::vector<Level> m_levels;
    TilePathFunction m_tilePath;
    TileCallback m_onTile;
    std::unique_ptr<TileEncoders> m_encoders;
};

// Turns one source image file into a single level held in memory, simply or progressively
// as the writer does. Runs on the job thread.
class MipmapLoader final : public ImageLoaderCallbacks {
public:
    // The level `level`, which is the last of the layouts; null on failure.
    UniqueImageData LoadMipmap(const Path& source, int level, const std::vector<TileLayout>& layouts, bool progressive);
    UniqueImageData LoadMipmapSimple(const Path& source, int level, const std::vector<TileLayout>& layouts);
    UniqueImageData LoadMipmapProgressive(const Path& source, const std::vector<TileLayout>& layouts);

    bool OnInfo(const ImageFileInfo& info) override;
    bool OnRow(const uint8_t* row) override;

private:
    std::vector<TileLayout> m_layouts;
    ImageType m_type = ImageType::RGBA;
    MultiLevelResampler m_resampler;
    bool m_failed = false;
};

} // namespace kevra::render
