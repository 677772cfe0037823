#pragma once

#include <kevra/image/image_resampler.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kevra::render {

// Turns source rows, delivered top to bottom, into a chain of smaller levels without
// holding the source or a large level whole: each level is resampled from the one before
// in bands of at most 64 rows as soon as a band's rows are present, and rows no later band
// needs are dropped from the front of a level's buffer. One thread at a time.
class MultiLevelResampler final {
public:
    static constexpr int kBandRows = 64;

    struct LevelParams {
        int width = 0;
        int height = 0;
        // Extra rows the level's consumer holds on to; when nonzero the rows are released
        // only through MarkProcessed.
        int keptRows = 0;
    };

    struct Level {
        int width = 0;
        int height = 0;
        int keptRows = 0;
        int firstRow = 0;
        int lastFilledRow = -1;
        int bufferRows = 0;
        std::unique_ptr<uint32_t[]> buffer;
        image::ImageResampler resampler;

        // Allocates the buffer; the byte count, or -1 when it cannot be allocated.
        int64_t Init(int w, int h, int kept, int rows);
        void MoveDownTo(int y);
        // Level row y inside the buffer, or null when the buffer does not hold it.
        uint8_t* RowPointer(int y);
    };

    // Sets up every level, the last first; the total bytes allocated, or -1 when a
    // buffer cannot be allocated.
    int64_t Init(const std::vector<LevelParams>& levels);
    int64_t InitLevel(int index, int width, int height, int srcWidth, int srcHeight, int keptRows);

    // Appends one source row of level 0's width; the highest level n that received rows.
    int AddRow(const uint8_t* row);
    int OnRowsAdded(int level);
    int ResampleIfPossible(int level);
    void MarkProcessed(int level, int y);
    void MoveDownTo(int level, int y);
    int GetLastFilledY(int level) const;
    int GetMinYNeededToResampleFrom(int level) const;
    int DstToSrcHeight(int level, int dstRows) const;
    void ResampleBand(int firstRow, int endRow, image::ImageResampler& resampler, Level& src, Level& dst);
    void FreeBuffers();
    void AssertSrcLevel(int level) const;

    int GetNumLevels() const { return int(m_levels.size()); }
    Level& GetLevel(int index) { return m_levels[std::size_t(index)]; }
    // Set when a row did not fit a buffer: the consumer kept rows beyond what it said.
    bool HasOverflowed() const { return m_overflowed; }

private:
    std::vector<Level> m_levels;
    bool m_overflowed = false;
};

} // namespace kevra::render
