#include <kevra/image/mipmap_writer.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_ops.h>
#include <kevra/image/mipmap_levels.h>

#include <cstring>

namespace kevra::render {

MipmapWriter::MipmapWriter(const Path& source, const std::vector<TileLayout>& layouts, ImageFileFormat format,
    bool progressive, ImageCompressionHint hint, TilePathFunction tilePath, TileCallback onTile)
    : m_source(source)
    , m_layouts(layouts)
    , m_format(format)
    , m_progressive(progressive)
    , m_hint(hint)
    , m_tilePath(std::move(tilePath))
    , m_onTile(std::move(onTile))
{
}

bool MipmapWriter::IsFinished() const
{
    return m_failed || m_nextLevel >= int(m_layouts.size());
}

bool MipmapWriter::GetResult() const
{
    return IsFinished() && m_succeeded;
}

bool MipmapWriter::ProcessNextChunk()
{
    if (IsFinished())
        return false;
    if (m_progressive) {
        m_succeeded = WriteMipmapsProgressive();
        m_nextLevel = int(m_layouts.size());
        return false;
    }
    WriteSimpleNext();
    return !IsFinished();
}

bool MipmapWriter::ProcessAll()
{
    while (!IsFinished())
        ProcessNextChunk();
    return GetResult();
}

void MipmapWriter::WriteSimpleNext()
{
    if (m_loadPending) {
        m_loadPending = false;
        m_image = LoadAndResizeImage(m_source, m_layouts[0].width, m_layouts[0].height);
        if (!m_image) {
            LogError("MipmapWriter::WriteMipmapsSimple: couldn't load '%s'", m_source.GetString());
            Fail();
        } else {
            m_nextLevel = 0;
            if (!WriteMipmapSimple()) {
                LogError("MipmapWriter::WriteMipmapsSimple: couldn't write mipmap 0 for '%s'", m_source.GetString());
                Fail();
            }
            ++m_nextLevel;
        }
    } else {
        const TileLayout& layout = m_layouts[std::size_t(m_nextLevel)];
        m_image = GenerateMipmap(*m_image, layout.width, layout.height);
        if (!m_image) {
            LogError("MipmapWriterJob::Execute: failed to generate mipmap %i for '%s'", m_nextLevel, m_source.GetString());
            Fail();
        } else {
            if (!WriteMipmapSimple()) {
                LogError("MipmapWriterJob::Execute: failed to write mipmap %i for '%s'", m_nextLevel, m_source.GetString());
                Fail();
            }
            ++m_nextLevel;
        }
    }
    if (IsFinished())
        m_succeeded = !m_failed;
}

bool MipmapWriter::WriteMipmapSimple()
{
    const TileLayout& layout = m_layouts[std::size_t(m_nextLevel)];
    for (int tile = 0; tile < layout.GetNumTiles(); ++tile) {
        Path path = m_tilePath(m_source, m_nextLevel, tile, m_format);
        bool exists = FileSystem::Get().Exists(path);
        if (!exists) {
            int x, y, w, h;
            layout.GetFullTileRect(tile, x, y, w, h);
            if (!image::WriteImage(*m_image, x, y, w, h, path, m_format, m_hint))
                return false;
        }
        if (m_onTile)
            m_onTile(path, m_nextLevel, layout, tile, !exists);
    }
    return true;
}

bool MipmapWriter::WriteMipmapsProgressive()
{
    m_levels.clear();
    for (const TileLayout& layout : m_layouts)
        m_levels.push_back({ layout, 0 });
    bool decoded = LoadImageFileProgressive(m_source, *this);
    if (!decoded || m_failed || m_resampler.HasOverflowed())
        return false;
    // A decode that ended early without an error must not pass for a complete set.
    for (const Level& level : m_levels) {
        if (level.nextTileRow < level.layout.tilesY)
            return false;
    }
    return true;
}

bool MipmapWriter::OnInfo(const ImageFileInfo& info)
{
    if (info.interlaced) {
        LogError("Interlaced image encountered in progressive MipmapWriter");
        Fail();
        return false;
    }
    m_type = info.type;
    std::vector<MultiLevelResampler::LevelParams> params;
    params.push_back({ info.width, info.height, 0 });
    for (const TileLayout& layout : m_layouts)
        params.push_back({ layout.width, layout.height, layout.tileSize });
    if (m_resampler.Init(params) < 0) {
        LogError("MipmapWriter: couldn't allocate the level buffers for '%s'", m_source.GetString());
        Fail();
        return false;
    }
    return true;
}

bool MipmapWriter::OnRow(const uint8_t* row)
{
    int levels = m_resampler.AddRow(row);
    for (int i = 0; i < levels && i < int(m_levels.size()) && !m_failed; ++i)
        WriteCompletedTiles(i);
    return !m_failed && !m_resampler.HasOverflowed();
}

int MipmapWriter::GetTileRowMinY(const TileLayout& layout, int row)
{
    int x, y, w, h;
    layout.GetFullTileRect(row * layout.tilesX, x, y, w, h);
    return y;
}

int MipmapWriter::GetTileRowMaxY(const TileLayout& layout, int row)
{
    int x, y, w, h;
    layout.GetFullTileRect(row * layout.tilesX, x, y, w, h);
    return y + h - 1;
}

void MipmapWriter::WriteCompletedTiles(int i)
{
    Level& level = m_levels[std::size_t(i)];
    int last = m_resampler.GetLastFilledY(i + 1);
    while (level.nextTileRow < level.layout.tilesY && !m_failed) {
        if (last < GetTileRowMaxY(level.layout, level.nextTileRow))
            break;
        WriteTileRow(i, level.nextTileRow);
        ++level.nextTileRow;
    }
    // The rows above the next tile row go; rows the next level still needs stay.
    int nextY = level.nextTileRow * level.layout.GetStep();
    m_resampler.MarkProcessed(i + 1, nextY - 1);
}

void MipmapWriter::WriteTileRow(int i, int row)
{
    const TileLayout& layout = m_levels[std::size_t(i)].layout;
    MultiLevelResampler::Level& buffer = m_resampler.GetLevel(i + 1);
    for (int column = 0; column < layout.tilesX && !m_failed; ++column) {
        int tile = row * layout.tilesX + column;
        int x, y, w, h;
        layout.GetFullTileRect(tile, x, y, w, h);
        Path path = m_tilePath(m_source, i, tile, m_format);
        bool exists = FileSystem::Get().Exists(path);
        if (!exists) {
            uint8_t* first = buffer.RowPointer(y);
            if (!first || !buffer.RowPointer(y + h - 1)) {
                LogError("MipmapWriter: rows %d to %d of level %d are no longer held", y, y + h - 1, i);
                Fail();
                return;
            }
            if (!image::WriteImage(layout.width * 4, first + std::ptrdiff_t(x) * 4, m_type, w, h, path, m_format, m_hint)) {
                Fail();
                return;
            }
        }
        if (m_onTile)
            m_onTile(path, i, layout, tile, !exists);
    }
}

UniqueImageData MipmapLoader::LoadMipmap(const Path& source, int level, const std::vector<TileLayout>& layouts,
    bool progressive)
{
    if (layouts.empty() || level < 0 || level >= int(layouts.size()))
        return nullptr;
    return progressive ? LoadMipmapProgressive(source, layouts) : LoadMipmapSimple(source, level, layouts);
}

UniqueImageData MipmapLoader::LoadMipmapSimple(const Path& source, int level, const std::vector<TileLayout>& layouts)
{
    UniqueImageData image = LoadAndResizeImage(source, layouts[0].width, layouts[0].height);
    if (!image) {
        LogError("MipmapLoader: couldn't load base image: %s", source.GetString());
        return nullptr;
    }
    for (int i = 1; i <= level && image; ++i)
        image = GenerateMipmap(*image, layouts[std::size_t(i)].width, layouts[std::size_t(i)].height);
    return image;
}

UniqueImageData MipmapLoader::LoadMipmapProgressive(const Path& source, const std::vector<TileLayout>& layouts)
{
    m_layouts = layouts;
    m_failed = false;
    if (!LoadImageFileProgressive(source, *this) || m_failed || m_resampler.HasOverflowed())
        return nullptr;
    const TileLayout& last = m_layouts.back();
    MultiLevelResampler::Level& level = m_resampler.GetLevel(m_resampler.GetNumLevels() - 1);
    if (level.lastFilledRow != last.height - 1 || level.firstRow != 0)
        return nullptr;
    UniqueImageData image = image::AllocImageData(last.width, last.height, m_type, ImageAllocPadding::Even);
    if (!image)
        return nullptr;
    for (int y = 0; y < last.height; ++y)
        std::memcpy(image->Row(y), level.RowPointer(y), std::size_t(last.width) * 4);
    return image;
}

bool MipmapLoader::OnInfo(const ImageFileInfo& info)
{
    if (info.interlaced) {
        LogError("Interlaced image encountered in progressive MipmapLoader");
        m_failed = true;
        return false;
    }
    m_type = info.type;
    std::vector<MultiLevelResampler::LevelParams> params;
    params.push_back({ info.width, info.height, 0 });
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        // The last level keeps all its rows: that is the result.
        int kept = i + 1 == m_layouts.size() ? m_layouts[i].height : 0;
        params.push_back({ m_layouts[i].width, m_layouts[i].height, kept });
    }
    if (m_resampler.Init(params) < 0) {
        m_failed = true;
        return false;
    }
    return true;
}

bool MipmapLoader::OnRow(const uint8_t* row)
{
    m_resampler.AddRow(row);
    return !m_resampler.HasOverflowed();
}

} // namespace kevra::render
