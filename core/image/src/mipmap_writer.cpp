/*
 * Cuts an image into tiles at several sizes and writes them as files, or loads a single level
 * without tiles. MipmapWriter either holds whole levels, making each from the previous one, or
 * feeds decoded rows to a resampler and cuts tiles as soon as their rows are complete. Both ways
 * queue tiles in TileEncoders, whose threads compress them while ReportEncodedTiles passes
 * finished ones to the callback in queue order. A recorded failure ends the writer's work.
 * MipmapLoader uses the same resampler but keeps the full last level as its result.
 */
#include <kevra/image/mipmap_writer.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_ops.h>
#include <kevra/image/mipmap_levels.h>
#include <kevra/image/row_pipeline.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kevra::render {

// Tiles waiting to be compressed and written, in the order they are to be reported. Helper
// threads take the first waiting tile; the writer's thread takes one too while it waits.
class TileEncoders final {
public:
    struct Tile {
        Path path;
        int level = 0;
        int index = 0;
        const TileLayout* layout = nullptr;
        bool written = false; // false: the file was there already
        std::function<bool()> encode;
    };

    TileEncoders()
    {
        int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
        // One less than the number of encoders, because the writer's thread works too while it
        // waits. With a single hardware thread, or when the count is unknown and reported as 0,
        // there are no helpers and that thread does everything.
        m_helpers = std::min(kMaxTileEncoders, hardware) - 1;
    }

    // A running tile still writes its state into the queue when it ends, so the queue can be
    // cleared only after waiting for it. m_stopping is set under the lock, then all helpers are
    // woken to leave Serve before they are joined.
    ~TileEncoders()
    {
        {
            std::unique_lock lock(m_lock);
            DropWaiting();
            m_changed.wait(lock, [&] { return !AnyRunning(); });
            m_queue.clear();
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Queues a tile; `tile.encode` may be empty (nothing to write).
    void Add(Tile tile)
    {
        StartHelpers();
        State state = tile.encode ? State::Waiting : State::Succeeded;
        std::lock_guard guard(m_lock);
        m_queue.push_back({ std::move(tile), state });
        m_changed.notify_all();
    }

    std::size_t Pending()
    {
        std::lock_guard guard(m_lock);
        return m_queue.size();
    }

    // Takes the tiles finished at the front of the queue, in order, up to the first failed one.
    // With `wait`, first lends this thread until the front tile is done (or until all are, with
    // `all`). Returns false when a tile failed; the tiles behind it are dropped, not written.
    bool TakeFinished(bool wait, bool all, std::vector<Tile>& finished)
    {
        std::unique_lock lock(m_lock);
        while (wait) {
            if (std::any_of(m_queue.begin(), m_queue.end(), [](const Entry& e) { return e.state == State::Failed; }))
                DropWaiting();
            // Without all, only the front counts: with the states Succeeded, Running, Waiting the
            // wait ends at once and the first tile is handed out, while all would wait for the
            // other two as well.
            bool done = all ? !AnyRunning() && !AnyWaiting() : m_queue.empty() || !Busy(m_queue.front());
            if (done)
                break;
            if (!RunOne(lock))
                m_changed.wait(lock);
        }
        while (!m_queue.empty() && m_queue.front().state == State::Succeeded) {
            finished.push_back(std::move(m_queue.front().tile));
            m_queue.pop_front();
        }
        // A front still in work is no failure, just not ready yet. Otherwise the front is Failed
        // or Dropped, and everything behind it goes, even tiles that succeeded.
        if (m_queue.empty() || Busy(m_queue.front()))
            return true;
        // A tile failed: nothing still waiting is started; what runs already is waited for.
        DropWaiting();
        m_changed.wait(lock, [&] { return !AnyRunning(); });
        m_queue.clear();
        return false;
    }

private:
    // Waiting goes to Running and then to Succeeded or Failed; Dropped is a waiting tile given up
    // after a failure or at destruction. A queued entry changes state only under m_lock.
    enum class State { Waiting, Running, Succeeded, Failed, Dropped };
    struct Entry {
        Tile tile;
        State state;
    };

    static bool Busy(const Entry& entry) { return entry.state == State::Waiting || entry.state == State::Running; }
    bool AnyRunning() const
    {
        return std::any_of(m_queue.begin(), m_queue.end(), [](const Entry& e) { return e.state == State::Running; });
    }
    bool AnyWaiting() const
    {
        return std::any_of(m_queue.begin(), m_queue.end(), [](const Entry& e) { return e.state == State::Waiting; });
    }
    void DropWaiting()
    {
        for (Entry& entry : m_queue) {
            if (entry.state == State::Waiting)
                entry.state = State::Dropped;
        }
    }

    void StartHelpers()
    {
        if (m_started)
            return;
        m_started = true;
        for (int i = 0; i < m_helpers; ++i) {
            try {
                m_threads.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break; // fewer helpers: the writer's thread does the rest
            }
        }
    }

    // Runs the first waiting tile with the lock released; false when none waits.
    bool RunOne(std::unique_lock<std::mutex>& lock)
    {
        auto it = std::find_if(m_queue.begin(), m_queue.end(), [](const Entry& e) { return e.state == State::Waiting; });
        if (it == m_queue.end())
            return false;
        // Marked before the lock is released, so no other thread picks the same tile and nobody
        // removes it from the queue: entries leave only when they aren't running.
        it->state = State::Running;
        // Deque entries keep their address while others are added at the back.
        Entry* entry = &*it;
        lock.unlock();
        bool ok = entry->tile.encode();
        entry->tile.encode = nullptr; // the pixels it held go now
        lock.lock();
        entry->state = ok ? State::Succeeded : State::Failed;
        m_changed.notify_all();
        return true;
    }

    // A helper's whole life: encode while tiles wait, otherwise sleep. m_stopping is checked under
    // the lock, so the wake-up from the destructor can't slip in between the check and the wait.
    void Serve()
    {
        std::unique_lock lock(m_lock);
        while (!m_stopping) {
            if (!RunOne(lock))
                m_changed.wait(lock);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads;
    int m_helpers = 0;
    bool m_started = false;
    bool m_stopping = false;
};

MipmapWriter::MipmapWriter(const Path& source, const std::vector<TileLayout>& layouts, ImageFileFormat format,
    bool progressive, ImageCompressionHint hint, TilePathFunction tilePath, TileCallback onTile)
    : m_source(source)
    , m_layouts(layouts)
    , m_format(format)
    , m_progressive(progressive)
    , m_hint(hint)
    , m_tilePath(std::move(tilePath))
    , m_onTile(std::move(onTile))
    , m_encoders(std::make_unique<TileEncoders>())
{
}

MipmapWriter::~MipmapWriter() = default;

// Hands finished tiles to the callback on the calling thread, in queue order, including those
// ahead of a failed one, before the failure is recorded. With all it waits for everything queued;
// without, it blocks only while more than limit tiles are pending.
void MipmapWriter::ReportEncodedTiles(bool all)
{
    std::vector<TileEncoders::Tile> finished;
    // A few tile rows of the widest level wait at most, so the copies stay a bounded part of
    // the memory the band buffers take.
    std::size_t limit = std::size_t(kMaxTileEncoders) * 4;
    bool wait = all || m_encoders->Pending() > limit;
    bool ok = true;
    do {
        ok = m_encoders->TakeFinished(wait, all, finished);
        for (TileEncoders::Tile& tile : finished) {
            if (m_onTile)
                m_onTile(tile.path, tile.level, *tile.layout, tile.index, tile.written);
        }
        finished.clear();
        wait = ok && !all && m_encoders->Pending() > limit;
    } while (wait);
    if (!ok)
        Fail();
}

bool MipmapWriter::IsFinished() const
{
    return m_failed || m_nextLevel >= int(m_layouts.size());
}

bool MipmapWriter::GetResult() const
{
    return IsFinished() && m_succeeded;
}

// The progressive way does all its work in a single call and returns false; the other one makes
// and writes one level per call, returning true while levels remain.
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

// The first call loads the image at the size of level 0; each later one replaces m_image by the
// next level made from it, so levels can't be skipped. m_nextLevel has to name the current level
// during the write, since WriteMipmapSimple reads it, and moves on afterwards.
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
    ImageData& image = *m_image;
    for (int tile = 0; tile < layout.GetNumTiles(); ++tile) {
        TileEncoders::Tile entry { m_tilePath(m_source, m_nextLevel, tile, m_format), m_nextLevel, tile, &layout, false, {} };
        if (!FileSystem::Get().Exists(entry.path)) {
            entry.written = true;
            int x, y, w, h;
            layout.GetFullTileRect(tile, x, y, w, h);
            // The level stays whole until every tile of it is written.
            entry.encode = [&image, x, y, w, h, path = entry.path, format = m_format, hint = m_hint] {
                return image::WriteImage(image, x, y, w, h, path, format, hint);
            };
        }
        m_encoders->Add(std::move(entry));
    }
    // Waits for every tile because the queued lambdas refer to *m_image, and the caller replaces
    // it for the next level.
    ReportEncodedTiles(true);
    return !m_failed;
}

bool MipmapWriter::WriteMipmapsProgressive()
{
    // m_levels is filled completely before the decode and not resized during it, as queued tiles
    // point to the layouts in it.
    m_levels.clear();
    for (const TileLayout& layout : m_layouts)
        m_levels.push_back({ layout, 0 });
    // The rows are resampled and cut into tiles on a thread beside the decode.
    RowPipeline rows(*this);
    bool decoded = LoadImageFileProgressive(m_source, rows);
    // Finish comes before the checks because OnRow changes m_levels, m_failed and the resampler on
    // the pipeline's thread.
    rows.Finish();
    ReportEncodedTiles(true);
    if (!decoded || m_failed || m_resampler.HasOverflowed())
        return false;
    // A decode that ended early without an error must not pass for a complete set.
    for (const Level& level : m_levels) {
        if (level.nextTileRow < level.layout.tilesY)
            return false;
    }
    return true;
}

// Level 0 of the resampler is the source itself, so layout i sits at resampler level i + 1 in the
// methods below. Returning false only stops the decode, and the JPEG reader reports such a stop as
// true, so Fail has to be called as well for the run to count as failed.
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
    // With a step of 254 and two tile rows written, nextY is 508 and the rows up to 507 are given
    // up; the next tile row starts at 508.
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
        TileEncoders::Tile entry { m_tilePath(m_source, i, tile, m_format), i, tile, &layout, false, {} };
        if (!FileSystem::Get().Exists(entry.path)) {
            // The first and last line of the tile must both still be in the band before anything
            // is copied. If not, the tiles already queued are finished and reported before the
            // failure is recorded.
            uint8_t* first = buffer.RowPointer(y);
            if (!first || !buffer.RowPointer(y + h - 1)) {
                LogError("MipmapWriter: rows %d to %d of level %d are no longer held", y, y + h - 1, i);
                ReportEncodedTiles(true);
                Fail();
                return;
            }
            // The band moves on before the tile is compressed, so the tile takes its pixels along.
            std::size_t rowBytes = std::size_t(w) * 4;
            std::shared_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * std::size_t(h)]);
            // Lines of the band lie layout.width * 4 bytes apart, while the copy is packed at w *
            // 4. In a level 1000 wide, a tile at x 254 and 256 wide starts 1016 bytes into a line
            // and steps by 4000 there, but by 1024 in the copy.
            for (int r = 0; r < h; ++r)
                std::memcpy(pixels.get() + rowBytes * std::size_t(r), first + std::ptrdiff_t(layout.width) * 4 * r + std::ptrdiff_t(x) * 4, rowBytes);
            entry.written = true;
            entry.encode = [pixels, rowBytes, w, h, type = m_type, path = entry.path, format = m_format, hint = m_hint] {
                return image::WriteImage(int(rowBytes), pixels.get(), type, w, h, path, format, hint);
            };
        }
        m_encoders->Add(std::move(entry));
    }
    ReportEncodedTiles(false);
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
    // Every level is made from the one before it, as the writer does, so level 2 needs 0 and 1
    // first. A failed step leaves image null, which ends the loop and is returned.
    for (int i = 1; i <= level && image; ++i)
        image = GenerateMipmap(*image, layouts[std::size_t(i)].width, layouts[std::size_t(i)].height);
    return image;
}

UniqueImageData MipmapLoader::LoadMipmapProgressive(const Path& source, const std::vector<TileLayout>& layouts)
{
    // Kept for OnInfo, which gets no layouts of its own. Resetting m_failed keeps an earlier
    // failed load from spoiling this one.
    m_layouts = layouts;
    m_failed = false;
    RowPipeline rows(*this);
    bool decoded = LoadImageFileProgressive(source, rows);
    rows.Finish();
    if (!decoded || m_failed || m_resampler.HasOverflowed())
        return nullptr;
    const TileLayout& last = m_layouts.back();
    MultiLevelResampler::Level& level = m_resampler.GetLevel(m_resampler.GetNumLevels() - 1);
    // A complete result holds rows 0 to height - 1: for a height of 64, firstRow is 0 and
    // lastFilledRow is 63. A decode that ended early is refused here.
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
    // For layouts of heights 512, 256 and 128 the last values passed are 0, 0 and 128, after the 0
    // of the source.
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

// No tiles are cut here: the rows collect in the last level, and LoadMipmapProgressive copies them
// out after the decode.
bool MipmapLoader::OnRow(const uint8_t* row)
{
    m_resampler.AddRow(row);
    return !m_resampler.HasOverflowed();
}

} // namespace kevra::render
