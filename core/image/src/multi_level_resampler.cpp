/*
 * Resamples an image through a chain of levels while its rows are still arriving, with a sliding
 * window of rows per level. After Init, AddRow copies a row into level 0; once the source rows of
 * a band are there, the next level is filled by that band, and the check repeats down the chain. A
 * window drops rows by itself if its level keeps none, or else when MarkProcessed is called. A row
 * or band that does not fit sets m_overflowed, which stops the resampling until Init or
 * FreeBuffers clears it.
 */
#include <kevra/image/multi_level_resampler.h>

#include <kevra/foundation/log.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kevra::render {

int64_t MultiLevelResampler::Level::Init(int w, int h, int kept, int rows)
{
    width = std::max(w, 0);
    height = std::max(h, 0);
    keptRows = std::max(kept, 0);
    bufferRows = std::max(rows, 0);
    firstRow = 0;
    lastFilledRow = -1;
    std::size_t pixels = std::size_t(width) * std::size_t(bufferRows);
    // At least one pixel is allocated, so a null buffer means a failed allocation and not an empty
    // level; the size returned leaves that pixel out.
    buffer.reset(new (std::nothrow) uint32_t[std::max<std::size_t>(pixels, 1)]);
    if (!buffer) {
        bufferRows = 0;
        return -1;
    }
    return int64_t(pixels) * 4;
}

void MultiLevelResampler::Level::MoveDownTo(int y)
{
    // Rows already dropped cannot come back.
    if (y <= firstRow)
        return;
    if (lastFilledRow >= y) {
        // With firstRow 10, lastFilledRow 19 and y 14, the 6 rows 14 to 19 move to the start of
        // the buffer. Source and target can overlap, hence memmove.
        std::size_t rows = std::size_t(lastFilledRow - y + 1);
        std::memmove(buffer.get(), buffer.get() + std::size_t(y - firstRow) * std::size_t(width),
            rows * std::size_t(width) * 4);
    }
    firstRow = y;
}

uint8_t* MultiLevelResampler::Level::RowPointer(int y)
{
    if (!buffer || y < firstRow || y - firstRow >= bufferRows)
        return nullptr;
    return reinterpret_cast<uint8_t*>(buffer.get() + std::size_t(y - firstRow) * std::size_t(width));
}

int64_t MultiLevelResampler::Init(const std::vector<LevelParams>& levels)
{
    FreeBuffers();
    m_levels.resize(levels.size());
    int64_t total = 0;
    // Each level's buffer depends on the next level's kernels, so the last comes first.
    for (int i = int(levels.size()) - 1; i >= 0; --i) {
        int srcWidth = i > 0 ? levels[std::size_t(i - 1)].width : 0;
        int srcHeight = i > 0 ? levels[std::size_t(i - 1)].height : 0;
        const LevelParams& p = levels[std::size_t(i)];
        int64_t bytes = InitLevel(i, p.width, p.height, srcWidth, srcHeight, p.keptRows);
        if (bytes < 0) {
            FreeBuffers();
            return -1;
        }
        total += bytes;
    }
    return total;
}

int64_t MultiLevelResampler::InitLevel(int index, int width, int height, int srcWidth, int srcHeight, int keptRows)
{
    Level& level = m_levels[std::size_t(index)];
    if (index > 0 && !level.resampler.Init(srcWidth, srcHeight, width, height))
        return -1;
    int extra = 0;
    if (index + 1 < int(m_levels.size())) {
        Level& next = m_levels[std::size_t(index + 1)];
        if (next.height > 0) {
            // The window must span the source rows of a whole band. The first terms add up the
            // kernel's reach at both ends: for height 1000 and next height 500, if row 0 reads up
            // to 2 and row 499 reads from 997, they give 2 + 2 - 997 + 1000 = 7. The last term
            // then adds 2 * kBandRows.
            extra = 2 + next.resampler.GetMaxSourceRow(0) - next.resampler.GetMinSourceRow(next.height - 1) + height
                + int(float(height) / float(next.height) * float(kBandRows));
        }
    }
    return level.Init(width, height, keptRows, keptRows + extra + 72);
}

int MultiLevelResampler::AddRow(const uint8_t* row)
{
    if (m_levels.empty())
        return 0;
    Level& level = m_levels[0];
    if (level.lastFilledRow + 1 >= level.height)
        return 0;
    uint8_t* target = level.RowPointer(level.lastFilledRow + 1);
    if (!target) {
        if (!m_overflowed)
            LogError("MultiLevelResampler: level 0 has no room for row %d", level.lastFilledRow + 1);
        m_overflowed = true;
        return 0;
    }
    std::memcpy(target, row, std::size_t(level.width) * 4);
    ++level.lastFilledRow;
    return OnRowsAdded(0);
}

// The result counts how many levels further down gained rows. From AddRow it is thus the index of
// the deepest level reached: 0 if no band was ready, 2 if a band of level 1 also completed one of
// level 2.
int MultiLevelResampler::OnRowsAdded(int level)
{
    int most = 0;
    for (int n; (n = ResampleIfPossible(level)) != 0;)
        most = std::max(most, n);
    return most;
}

int MultiLevelResampler::ResampleIfPossible(int d)
{
    if (d < 0 || d >= int(m_levels.size()) - 1 || m_overflowed)
        return 0;
    Level& src = m_levels[std::size_t(d)];
    Level& next = m_levels[std::size_t(d + 1)];
    if (next.lastFilledRow == next.height - 1)
        return 0;
    int start = next.lastFilledRow + 1;
    int end = std::min(next.lastFilledRow + 1 + kBandRows, next.height);
    if (src.lastFilledRow < next.resampler.GetMaxSourceRow(end - 1))
        return 0;
    ResampleBand(start, end, next.resampler, src, next);
    if (m_overflowed)
        return 0;
    // After the last band there is no further row whose kernel could name the first source row
    // still needed, so the window stays put.
    if (src.keptRows == 0 && end != next.height)
        MoveDownTo(d, next.resampler.GetMinSourceRow(end));
    return 1 + OnRowsAdded(d + 1);
}

void MultiLevelResampler::ResampleBand(int firstRow, int endRow, image::ImageResampler& resampler, Level& src, Level& dst)
{
    int srcFirst = resampler.GetMinSourceRow(firstRow);
    int srcLast = resampler.GetMaxSourceRow(endRow - 1);
    uint8_t* from = src.RowPointer(srcFirst);
    uint8_t* to = dst.RowPointer(firstRow);
    // Both bands must lie inside their buffers; a consumer that keeps more rows than it
    // declared would otherwise make the resampler write past the level's allocation.
    if (!from || !src.RowPointer(srcLast) || !to || !dst.RowPointer(endRow - 1)) {
        if (!m_overflowed)
            LogError("MultiLevelResampler: rows %d to %d do not fit the level buffers", firstRow, endRow - 1);
        m_overflowed = true;
        return;
    }
    resampler.ResampleRows(firstRow, endRow - 1, from, src.width * 4, to, dst.width * 4);
    dst.lastFilledRow = endRow - 1;
}

void MultiLevelResampler::MarkProcessed(int level, int y)
{
    if (level < 0 || level >= int(m_levels.size()))
        return;
    // Row y is done with, so the window may start at y + 1, but not past the first source row of
    // the next level's coming band: for y 40 and a band reading from row 35, it moves to 35.
    int target = y + 1;
    if (level + 1 < int(m_levels.size())) {
        Level& next = m_levels[std::size_t(level + 1)];
        if (next.lastFilledRow != next.height - 1)
            target = std::min(target, next.resampler.GetMinSourceRow(next.lastFilledRow + 1));
    }
    MoveDownTo(level, target);
}

void MultiLevelResampler::MoveDownTo(int level, int y)
{
    if (level >= 0 && level < int(m_levels.size()))
        m_levels[std::size_t(level)].MoveDownTo(y);
}

int MultiLevelResampler::GetLastFilledY(int level) const
{
    return m_levels[std::size_t(level)].lastFilledRow;
}

// The level must have a next one that is still short of its last row, since the kernel asked is
// that of the row after the last filled.
int MultiLevelResampler::GetMinYNeededToResampleFrom(int level) const
{
    const Level& next = m_levels[std::size_t(level + 1)];
    return next.resampler.GetMinSourceRow(next.lastFilledRow + 1);
}

// The same sum as in InitLevel, seen from the level being filled and for dstRows rows instead of a
// band; level must be 1 or more.
int MultiLevelResampler::DstToSrcHeight(int level, int dstRows) const
{
    const Level& l = m_levels[std::size_t(level)];
    const Level& previous = m_levels[std::size_t(level - 1)];
    return 2 + l.resampler.GetMaxSourceRow(0) - l.resampler.GetMinSourceRow(l.height - 1) + previous.height
        + int(float(previous.height) / float(l.height) * float(dstRows));
}

void MultiLevelResampler::FreeBuffers()
{
    m_levels.clear();
    m_overflowed = false;
}

void MultiLevelResampler::AssertSrcLevel(int) const
{
}

} // namespace kevra::render
