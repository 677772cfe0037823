/*
 * Holds the two jobs that make mipmap files and images, with the byte forms of their inputs and
 * results. The loader job takes one level from the cache or the source and halves it into smaller
 * levels packed in a single memory block; the writer job cuts the larger levels into tile files
 * unless all of them are already on disk. The loader's block is a header with a table of offsets,
 * followed by the images, each an ImageData header with its rows behind it. Both jobs name their
 * files through GetMipmapTilePath, and a file found under such a name is taken as finished work.
 */
#include <kevra/image/mipmap_jobs.h>

#include <kevra/foundation/chrono.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/stream.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/image_ops.h>
#include <kevra/image/mipmap_levels.h>
#include <kevra/image/mipmap_writer.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kevra::render {

namespace {

// More levels than any image can have (the delivered-levels mask holds 64).
constexpr int kMaxLayouts = 1024;

// The layouts are written as raw memory after their count, so the writing and reading sides must
// agree on the exact structure of TileLayout.
void WriteLayouts(Stream& stream, const std::vector<TileLayout>& layouts)
{
    stream.WriteInt(int32_t(layouts.size()));
    if (!layouts.empty())
        stream.Write(layouts.data(), int(layouts.size() * sizeof(TileLayout)));
}

// Every refusal returns an empty vector, which callers cannot tell from a list that was empty when
// written.
std::vector<TileLayout> ReadLayouts(Stream& stream)
{
    int32_t count = 0;
    if (stream.ReadInt(count) != 4 || count <= 0 || count > kMaxLayouts)
        return {};
    int64_t remaining = stream.Remaining();
    // Checked before allocating, so that a wrong count does not reserve memory for layouts the
    // stream cannot hold. A negative Remaining means the length is unknown, and the Read below
    // decides.
    if (remaining >= 0 && remaining < int64_t(count) * int64_t(sizeof(TileLayout)))
        return {};
    std::vector<TileLayout> layouts(static_cast<std::size_t>(count));
    int bytes = count * int(sizeof(TileLayout));
    if (stream.Read(layouts.data(), bytes) != bytes)
        return {};
    return layouts;
}

// A negative size from the file system becomes 0, so the input size in a job result is not
// negative.
int64_t FileSizeOf(const Path& path)
{
    int64_t size = FileSystem::Get().GetFileSize(path);
    return size < 0 ? 0 : size;
}

// Rounds up at each step, so a positive side never drops below 1: 5 becomes 3, then 2, then 1, and
// stays there. A side of 0 stays 0.
int Halved(int side, int times)
{
    for (int i = 0; i < times; ++i)
        side = (side + 1) / 2;
    return side;
}

} // namespace

MipmapLoaderJobData::MipmapLoaderJobData(int firstLevel, int numLevels, ImageFileFormat fileFormat, uint8_t options,
    Path filePath, Path mipmapDir, std::vector<TileLayout> layouts)
    : m_firstLevel(firstLevel)
    , m_numLevels(numLevels)
    , m_fileFormat(fileFormat)
    , m_options(options)
    , m_filePath(std::move(filePath))
    , m_mipmapDir(std::move(mipmapDir))
    , m_layouts(std::move(layouts))
{
}

bool MipmapLoaderJobData::GetData(Stream& stream) const
{
    stream.WriteInt(m_firstLevel);
    stream.WriteInt(m_numLevels);
    stream.WriteInt(int32_t(m_fileFormat));
    stream.WriteByte(m_options);
    WriteFilePath(stream, m_filePath);
    WriteFilePath(stream, m_mipmapDir);
    WriteLayouts(stream, m_layouts);
    return true;
}

// Reads in the order GetData writes. If the layouts are refused, the list is empty while the other
// fields keep what was read.
MipmapLoaderJobData MipmapLoaderJobData::Create(Stream& stream, int)
{
    MipmapLoaderJobData data;
    int32_t format = int32_t(ImageFileFormat::PNG);
    stream.ReadInt(data.m_firstLevel);
    stream.ReadInt(data.m_numLevels);
    stream.ReadInt(format);
    data.m_fileFormat = ImageFileFormat(format);
    stream.ReadByte(data.m_options);
    data.m_filePath = ReadFilePath(stream);
    data.m_mipmapDir = ReadFilePath(stream);
    data.m_layouts = ReadLayouts(stream);
    return data;
}

// A new result counts as failed until a block with images replaces this one, so the early returns
// in Create need no extra marking.
MipmapLoaderJobResult::MipmapLoaderJobResult()
{
    MakeFailed();
}

// Installs a block that is only a header, with the failed flag set and no images. If even that
// cannot be allocated, m_block is null, which IsFailed also reports as failure.
void MipmapLoaderJobResult::MakeFailed()
{
    m_owned.reset(static_cast<uint8_t*>(std::calloc(sizeof(MipmapLoaderJobResultHeader), 1)));
    m_block = m_owned.get();
    m_size = m_block ? int(sizeof(MipmapLoaderJobResultHeader)) : 0;
    if (m_block) {
        auto* header = reinterpret_cast<MipmapLoaderJobResultHeader*>(m_block);
        for (int32_t& offset : header->offsets)
            offset = -1;
        header->failed = 1;
    }
}

// Lays out the block and fills in the image headers; the pixels stay zero until the job writes
// them. Image 0 has the size of base and each further one is half the one before: a base of 100 x
// 60 with count 3 gives 100 x 60, 50 x 30 and 25 x 15.
MipmapLoaderJobResult::MipmapLoaderJobResult(const ImageData& base, int count)
{
    // A larger request is cut to the number of slots in the header, so a caller who needs every
    // level must compare GetNumImages with what it asked for.
    count = std::clamp(count, 0, MipmapLoaderJobResultHeader::kMaxImages);
    int64_t sizes[MipmapLoaderJobResultHeader::kMaxImages] = {};
    int64_t total = sizeof(MipmapLoaderJobResultHeader);
    for (int i = 0; i < count; ++i) {
        sizes[i] = image::CheckedImageDataSize(Halved(base.width, i), Halved(base.height, i), ImageAllocPadding::PowerOfTwo);
        // A negative size means that the image cannot be laid out. The total of -1 then skips the
        // allocation and leads to the failed result below.
        if (sizes[i] < 0) {
            total = -1;
            break;
        }
        total += sizes[i];
    }
    // m_size and the offsets in the header are 32-bit, so the whole block has to stay within an
    // int.
    if (total > 0 && total <= std::numeric_limits<int>::max())
        m_owned.reset(static_cast<uint8_t*>(std::calloc(std::size_t(total), 1)));
    if (!m_owned) {
        LogError("MipmapLoaderJobResult: couldn't allocate image data (%d bytes)",
            int(std::min<int64_t>(total, std::numeric_limits<int>::max())));
        MakeFailed();
        return;
    }
    m_block = m_owned.get();
    m_size = int(total);
    auto* header = reinterpret_cast<MipmapLoaderJobResultHeader*>(m_block);
    std::memset(header, 0, sizeof *header);
    int64_t offset = 0;
    for (int i = 0; i < MipmapLoaderJobResultHeader::kMaxImages; ++i) {
        // Unused slots need an explicit -1, because 0 is a valid offset: it is that of the first
        // image.
        if (i >= count) {
            header->offsets[i] = -1;
            continue;
        }
        // Offsets count from the end of the block header, not from the start of the block;
        // GetImage and IsConsistent add the header size again.
        header->offsets[i] = int32_t(offset);
        auto* image = reinterpret_cast<ImageData*>(m_block + sizeof(MipmapLoaderJobResultHeader) + offset);
        image->type = base.type;
        image->width = Halved(base.width, i);
        image->height = Halved(base.height, i);
        image->allocWidth = int32_t(image::PadImageSide(image->width, ImageAllocPadding::PowerOfTwo));
        image->allocHeight = int32_t(image::PadImageSide(image->height, ImageAllocPadding::PowerOfTwo));
        // Four bytes per pixel over the padded width. IsConsistent refuses a block whose stride
        // differs from this.
        image->stride = image->allocWidth * 4;
        offset += sizes[i];
    }
}

// Uses the caller's block without owning it: m_owned stays empty, so the memory must outlive this
// result. A null or inconsistent block is replaced by an owned, failed one.
MipmapLoaderJobResult::MipmapLoaderJobResult(uint8_t* block, int size)
    : m_block(block)
    , m_size(size)
{
    if (!m_block || !IsConsistent())
        MakeFailed();
}

const MipmapLoaderJobResultHeader* MipmapLoaderJobResult::GetHeader() const
{
    return reinterpret_cast<const MipmapLoaderJobResultHeader*>(m_block);
}

bool MipmapLoaderJobResult::IsFailed() const
{
    return !m_block || GetHeader()->failed != 0;
}

// Counts up to the first negative offset, so images must fill the slots from 0 without gaps. The
// header is read without a null test; check IsFailed first when the block may be missing.
int MipmapLoaderJobResult::GetNumImages() const
{
    int count = 0;
    while (count < MipmapLoaderJobResultHeader::kMaxImages && GetHeader()->offsets[count] >= 0)
        ++count;
    return count;
}

// The pointer leads into the block and is good only while that memory lives.
ImageData* MipmapLoaderJobResult::GetImage(int i) const
{
    if (i < 0 || i >= GetNumImages())
        return nullptr;
    return reinterpret_cast<ImageData*>(m_block + sizeof(MipmapLoaderJobResultHeader) + GetHeader()->offsets[i]);
}

// Proves that every image GetImage can hand out lies inside the block. The body size leaves out
// the header, because offsets are counted from its end.
bool MipmapLoaderJobResult::IsConsistent() const
{
    if (m_size < int(sizeof(MipmapLoaderJobResultHeader)))
        return false;
    const int64_t body = int64_t(m_size) - int64_t(sizeof(MipmapLoaderJobResultHeader));
    for (int i = 0; i < MipmapLoaderJobResultHeader::kMaxImages; ++i) {
        int64_t offset = GetHeader()->offsets[i];
        // Stops where GetNumImages stops, so slots after the first negative one are neither
        // checked nor reachable.
        if (offset < 0)
            break;
        if (offset + int64_t(sizeof(ImageData)) > body)
            return false;
        ImageData h;
        // Copied out rather than read in place, as an offset from a stream need not be aligned for
        // ImageData. The test above has already made sure that a whole header fits.
        std::memcpy(&h, m_block + sizeof(MipmapLoaderJobResultHeader) + offset, sizeof h);
        // The rows must also end within the body. For an image at offset 0 with stride 256 and
        // allocHeight 32, that is 8192 bytes plus one ImageData.
        if (h.width < 0 || h.height < 0 || h.allocWidth < h.width || h.allocHeight < h.height
            || int64_t(h.allocWidth) * 4 != h.stride
            || offset + int64_t(sizeof(ImageData)) + int64_t(h.stride) * h.allocHeight > body)
            return false;
    }
    return true;
}

bool MipmapLoaderJobResult::GetData(Stream& stream) const
{
    stream.WriteDouble(m_timeTaken);
    stream.WriteInt(m_inputFileSize);
    stream.WriteInt(m_size);
    if (m_block && m_size > 0)
        stream.Write(m_block, m_size);
    return true;
}

MipmapLoaderJobResult MipmapLoaderJobResult::Create(Stream& stream, int)
{
    MipmapLoaderJobResult result;
    int32_t inputSize = 0;
    int32_t blockSize = 0;
    stream.ReadDouble(result.m_timeTaken);
    stream.ReadInt(inputSize);
    stream.ReadInt(blockSize);
    result.m_inputFileSize = inputSize;
    // A size of zero or less carries no block, and the result stays failed as constructed, though
    // it keeps the time and input size read above.
    if (blockSize <= 0)
        return result;
    int64_t remaining = stream.Remaining();
    uint8_t* block = remaining >= 0 && remaining < blockSize ? nullptr : static_cast<uint8_t*>(std::malloc(std::size_t(blockSize)));
    if (!block) {
        LogError("MipmapLoaderJobResult::Create: couldn't allocate %d bytes", blockSize);
        // Moves past the announced block so that the stream does not stand in the middle of this
        // result.
        stream.Seek(blockSize, 1);
        return result;
    }
    // Owns the memory from here on, so a short read frees it while the result keeps its failed
    // header.
    std::unique_ptr<uint8_t, FreeBlock> owned(block);
    if (stream.Read(block, blockSize) != blockSize)
        return result;
    result.m_owned = std::move(owned);
    result.m_block = block;
    result.m_size = blockSize;
    if (!result.IsConsistent())
        result.MakeFailed();
    return result;
}

MipmapLoaderJobResult MipmapLoaderJob::Execute(int, const MipmapLoaderJobData& data)
{
    double start = Chrono::Now();
    FileSystem& files = FileSystem::Get();
    // The first requested level is cached as one file, under the name of its tile 0. Only that
    // level is kept on disk; the smaller ones are derived again on each run.
    Path cached = GetMipmapTilePath(data.GetMipmapDir(), data.GetFirstLevel(), 0, data.GetFileFormat());
    UniqueImageData image;
    if (files.Exists(cached))
        image = LoadImageFile(cached, false);
    // A cached file that no longer decodes is made again from the source.
    if (!image) {
        MipmapLoader loader;
        image = loader.LoadMipmap(data.GetFilePath(), data.GetFirstLevel(), data.GetTileLayouts(), data.IsProgressive());
        // Reached only for an image made from the source, so a cached file that decodes is not
        // written again.
        if (image && !data.IsFileCacheDisabled())
            image::WriteImage(*image, 0, 0, image->width, image->height, cached, data.GetFileFormat(), ImageCompressionHint::Fast);
        if (!image)
            LogError("LoadMipmapCached: couldn't generate mipmap %d for %s", data.GetFirstLevel(), data.GetFilePath().GetString());
    }
    MipmapLoaderJobResult result;
    if (image) {
        // The block takes its sizes from the decoded image and may hold fewer levels than
        // requested.
        result = MipmapLoaderJobResult(*image, data.GetNumLevels());
        if (!result.IsFailed()) {
            std::vector<ImageData*> levels;
            for (int i = 0; i < result.GetNumImages(); ++i)
                levels.push_back(result.GetImage(i));
            // Until here the block had headers but no picture; this step fills its images from the
            // decoded one, starting with the level of equal size.
            CreateMipmapPremultiplied(image.get(), levels.size(), levels);
        }
    }
    // Set on both outcomes, so a failed result also tells how long the attempt took.
    result.SetTimeTaken(Chrono::Now() - start);
    result.SetInputFileSize(int(std::min<int64_t>(FileSizeOf(data.GetFilePath()), std::numeric_limits<int>::max())));
    return result;
}

MipmapWriterJobData::MipmapWriterJobData(Path source, Path dir, std::vector<TileLayout> levels, ImageFileFormat format,
    bool isProgressive)
    : sourcePath(std::move(source))
    , mipmapDir(std::move(dir))
    , layouts(std::move(levels))
    , fileFormat(format)
    , progressive(isProgressive)
{
}

bool MipmapWriterJobData::GetData(Stream& stream) const
{
    WriteFilePath(stream, sourcePath);
    WriteFilePath(stream, mipmapDir);
    WriteLayouts(stream, layouts);
    int32_t format = int32_t(fileFormat);
    // Written as four raw bytes, unlike the format in the loader's data, which goes through
    // WriteInt. Create reads it back the same way, so the two must change together.
    stream.Write(&format, 4);
    stream.WriteBool(progressive);
    stream.WriteBool(deleteSourceAfterProcessing);
    return true;
}

MipmapWriterJobData MipmapWriterJobData::Create(Stream& stream, int)
{
    MipmapWriterJobData data;
    data.sourcePath = ReadFilePath(stream);
    data.mipmapDir = ReadFilePath(stream);
    data.layouts = ReadLayouts(stream);
    int32_t format = int32_t(ImageFileFormat::PNG);
    // After a short read, fileFormat keeps the value it was constructed with.
    if (stream.Read(&format, 4) == 4)
        data.fileFormat = ImageFileFormat(format);
    stream.ReadBool(data.progressive);
    stream.ReadBool(data.deleteSourceAfterProcessing);
    return data;
}

bool MipmapWriterJobResult::GetData(Stream& stream) const
{
    stream.WriteInt(returnCode);
    stream.WriteInt(inputFileSize);
    stream.WriteDouble(timeTaken);
    stream.WriteInt(int32_t(tiles.size()));
    for (const MipmapWriterTileResult& tile : tiles) {
        stream.WriteInt(tile.level);
        stream.WriteInt(tile.tile);
        WriteFilePath(stream, tile.path);
    }
    return true;
}

MipmapWriterJobResult MipmapWriterJobResult::Create(Stream& stream, int)
{
    MipmapWriterJobResult result;
    stream.ReadInt(result.returnCode);
    stream.ReadInt(result.inputFileSize);
    stream.ReadDouble(result.timeTaken);
    int32_t count = 0;
    stream.ReadInt(count);
    // Each tile takes at least 16 bytes: a count the stream cannot hold is refused.
    int64_t remaining = stream.Remaining();
    if (count <= 0 || (remaining >= 0 && int64_t(count) * 16 > remaining))
        return result;
    // When the stream length is unknown, count has not been checked against it. Reserving at most
    // 65536 entries limits what a wrong count can claim up front; the vector still grows if there
    // really are more tiles.
    result.tiles.reserve(std::size_t(std::min(count, 1 << 16)));
    for (int i = 0; i < count; ++i) {
        MipmapWriterTileResult tile;
        // A stream that ends early keeps the tiles read so far.
        if (stream.ReadInt(tile.level) != 4 || stream.ReadInt(tile.tile) != 4)
            break;
        tile.path = ReadFilePath(stream);
        result.tiles.push_back(std::move(tile));
    }
    return result;
}

// A level counts as cached only if all of its tiles exist, so one missing tile is enough to say
// no. The level must be a valid index into data.layouts.
bool IsMipmapCached(int level, MipmapWriterJobData& data)
{
    const TileLayout& layout = data.layouts[std::size_t(level)];
    for (int tile = 0; tile < layout.GetNumTiles(); ++tile) {
        if (!FileSystem::Get().Exists(GetMipmapTilePath(data.mipmapDir, level, tile, data.fileFormat)))
            return false;
    }
    return true;
}

// Names every tile of every level without touching the disk. It replaces the list the writer would
// have collected, so it is used only once all the files are known to exist.
std::vector<MipmapWriterTileResult> CreateTileResults(MipmapWriterJobData& data)
{
    std::vector<MipmapWriterTileResult> tiles;
    for (int level = 0; level < int(data.layouts.size()); ++level) {
        for (int tile = 0; tile < data.layouts[std::size_t(level)].GetNumTiles(); ++tile)
            tiles.push_back({ level, tile, GetMipmapTilePath(data.mipmapDir, level, tile, data.fileFormat) });
    }
    return tiles;
}

// Works all or nothing: a single missing tile in any level sends every level through the writer
// again. An empty list of layouts counts as cached and succeeds at once.
MipmapWriterJobResult MipmapWriterJob::Execute(int jobId, MipmapWriterJobData data)
{
    MipmapWriterJobResult result;
    // Taken before any work, because the source may be deleted further down.
    int64_t inputSize = FileSizeOf(data.sourcePath);
    double start = Chrono::Now();
    bool allCached = true;
    for (int level = 0; level < int(data.layouts.size()) && allCached; ++level)
        allCached = IsMipmapCached(level, data);
    if (allCached) {
        result.returnCode = 0;
        result.tiles = CreateTileResults(data);
    } else {
        // Declared before the writer, whose callback refers to it, so that it outlives the writer.
        std::vector<MipmapWriterTileResult> written;
        Path dir = data.mipmapDir;
        MipmapWriter writer(
            data.sourcePath, data.layouts, data.fileFormat, data.progressive, ImageCompressionHint::Fast,
            [dir](const Path&, int level, int tile, ImageFileFormat format) { return GetMipmapTilePath(dir, level, tile, format); },
            [&written](const Path& file, int level, const TileLayout&, int tile, bool) { written.push_back({ level, tile, file }); });
        IJobSystem* jobs = GetJobSystem();
        // Cancellation is looked at between chunks, so a cancelled job still completes the chunk
        // it is in. Without a job system the loop simply runs until the writer is finished.
        while (!(jobs && jobs->IsCancelled(jobId)) && !writer.IsFinished())
            writer.ProcessNextChunk();
        // A cancelled run leaves the writer unfinished and so ends as a failure. The source is
        // deleted only after a complete success, since another attempt would need it.
        if (writer.IsFinished() && writer.GetResult()) {
            if (data.deleteSourceAfterProcessing && !FileSystem::Get().Delete(data.sourcePath))
                LogWarn("MipmapWriterJob::Execute: couldn't delete processed file '%s'", data.sourcePath.GetString());
            result.returnCode = 0;
            result.tiles = std::move(written);
        } else {
            // The tile list stays empty here, even if some tiles were already written before the
            // run stopped.
            result.returnCode = -1;
        }
    }
    result.SetTimeTaken(Chrono::Now() - start);
    result.SetInputFileSize(int(std::min<int64_t>(inputSize, std::numeric_limits<int>::max())));
    return result;
}

} // namespace kevra::render
