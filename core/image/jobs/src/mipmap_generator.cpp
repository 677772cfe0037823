/*
 * Drives the making of an image's mipmap levels as a chain of jobs, each started once the step
 * before it is done: image info, an optional deinterlacing pass, the small static levels held in
 * memory, then the large dynamic levels written as tile files. Level numbers grow as images
 * shrink, and m_firstStaticLevel is where the static levels begin. m_jobId names the job in flight
 * and is 0 when there is none. m_state remembers what was already reported, so a generator built
 * with an earlier state does not deliver the same levels twice.
 */
#include <kevra/image/mipmap_generator.h>

#include <kevra/foundation/log.h>
#include <kevra/image/image_jobs.h>
#include <kevra/engine/job_system.h>
#include <kevra/image/mipmap_jobs.h>

#include <algorithm>

namespace kevra::render {

MipmapGenerator::MipmapGenerator(const Path& source, const Path& mipmapDirectory, bool powerOfTwo,
    IMipmapCallbacks* callbacks, const MipmapLoadState& state)
    : m_source(source)
    , m_mipmapDirectory(mipmapDirectory)
    , m_powerOfTwo(powerOfTwo)
    , m_callbacks(callbacks)
    , m_workPath(source)
    , m_state(state)
{
}

namespace {

IJobSystem& Jobs()
{
    return *GetJobSystem();
}

} // namespace

// The completion callbacks capture this, so a job still in flight is cancelled when the generator
// goes away.
MipmapGenerator::~MipmapGenerator()
{
    if (m_jobId)
        Jobs().Cancel(m_jobId);
}

// Unlike Finish, this ends the work without calling OnMipmapFinished.
void MipmapGenerator::Cancel()
{
    if (m_jobId)
        Jobs().Cancel(m_jobId);
    m_jobId = 0;
    m_state.finished = true;
}

// Static levels arrive as a group, so once they are loaded a request for one of them changes
// nothing. With m_firstStaticLevel 3, level 4 is then ignored, while level 1 still moves the
// current job forward.
void MipmapGenerator::RequestMiplevel(int level)
{
    bool available = m_state.staticLevelsLoaded && level >= m_firstStaticLevel;
    if (m_jobId && !m_state.finished && !available)
        Jobs().MoveToFront(m_jobId);
}

void MipmapGenerator::RequestStaticLevels()
{
    if (m_jobId && !m_state.staticLevelsLoaded && !m_state.finished)
        Jobs().MoveToFront(m_jobId);
}

void MipmapGenerator::MoveCurrentJobToFront()
{
    if (m_jobId)
        Jobs().MoveToFront(m_jobId);
}

// The range test comes first because shifting a 64-bit value by 64 or more is undefined. Levels
// outside the mask count as not delivered.
bool MipmapGenerator::IsDelivered(int level) const
{
    return level >= 0 && level < 64 && (m_state.deliveredLevels >> level) & 1u;
}

void MipmapGenerator::MarkDelivered(int level)
{
    // The widened 1 matters: a plain int could not be shifted to the bits above 31.
    if (level >= 0 && level < 64)
        m_state.deliveredLevels |= uint64_t(1) << level;
}

// The state is settled before the callback runs, so the listener already sees a finished generator
// with no job.
void MipmapGenerator::Finish(bool success)
{
    m_jobId = 0;
    m_state.finished = true;
    m_callbacks->OnMipmapFinished(success);
}

void MipmapGenerator::GenerateAsync()
{
    GetImageInfoJobData data;
    data.filePath = m_source;
    m_jobId = Jobs().Add<GetImageInfoJob>(IJobSystem::kPriorityNormal, std::move(data), [this](int32_t, const GetImageInfoJobResult& result) {
        // Cleared before the next step, not after it: ImageInfoReceived may start another job and
        // store its id here, which a later reset would lose.
        m_jobId = 0;
        ImageInfoReceived(result);
    });
}

void MipmapGenerator::ImageInfoReceived(const GetImageInfoJobResult& result)
{
    if (result.IsFailed()) {
        LogError("MipmapGenerator: failed to get image info of %s", m_source.GetString());
        Finish(false);
        return;
    }
    const ImageFileInfo& info = result.GetInfo();
    m_width = info.width;
    m_height = info.height;
    m_sourceFormat = info.format;
    m_tileFormat = m_sourceFormat == ImageFileFormat::JPG ? ImageFileFormat::JPG : ImageFileFormat::PNG;
    // Multiplied in 64 bits, since the product of two large sides can exceed an int.
    m_progressive = int64_t(m_width) * int64_t(m_height) > kProgressivePixels;
    m_deinterlace = m_progressive && info.interlaced;
    // A source with the base name "photo" becomes "photo-di.png" in the mipmap directory. The
    // later jobs read m_workPath, so they need not know whether that pass took place.
    m_workPath = m_deinterlace ? Join(m_mipmapDirectory, m_source.ExtractFileBase() + "-di.png") : m_source;
    m_layouts = CreateLayoutsForMipmapping(m_width, m_height, MipmapParams { 8, 64, 512, m_powerOfTwo ? 1 : 0 });
    // The delivered-levels mask holds 64 levels; no image of a decodable size has more.
    if (m_layouts.empty() || m_layouts.size() > 64) {
        LogError("MipmapGenerator: no levels for %s", m_source.GetString());
        Finish(false);
        return;
    }
    if (!m_state.layoutReported) {
        m_callbacks->OnMipmapLayoutCalculated(m_width, m_height, m_layouts);
        m_state.layoutReported = true;
    }
    // 0 makes every level static, and the number of levels makes every level dynamic; both ends
    // are handled further on.
    m_firstStaticLevel = std::clamp(m_callbacks->GetFirstStaticLevel(), 0, int(m_layouts.size()));
    DeinterlaceSourceImage();
}

void MipmapGenerator::DeinterlaceSourceImage()
{
    if (!m_deinterlace) {
        LoadStaticLevels();
        return;
    }
    m_jobId = Jobs().Add<DeinterlacerJob>(IJobSystem::kPriorityNormal, DeinterlacerJobInput(m_source, m_workPath, m_sourceFormat),
        [this](int32_t, const bool& done) {
            m_jobId = 0;
            if (!done) {
                LogError("MipmapGenerator::DeinterlaceSourceImage: couldn't deinterlace image %s", m_source.GetString());
                Finish(false);
                return;
            }
            LoadStaticLevels();
        });
}

void MipmapGenerator::LoadStaticLevels()
{
    int a = m_firstStaticLevel;
    int n = int(m_layouts.size());
    if (a >= n) {
        // Every level is dynamic: nothing to hold in memory.
        m_state.staticLevelsLoaded = true;
        WriteDynamicLevels();
        return;
    }
    // Includes level a itself, because the loader job has to produce that level from the source:
    // for a = 3 it gets the four layouts 0 to 3.
    std::vector<TileLayout> layouts(m_layouts.begin(), m_layouts.begin() + a + 1);
    MipmapLoaderJobData data(a, n - a, m_tileFormat, m_progressive ? MipmapLoaderJobData::Progressive : 0, m_workPath,
        m_mipmapDirectory, std::move(layouts));
    m_jobId = Jobs().Add<MipmapLoaderJob>(IJobSystem::kPriorityNormal, std::move(data), [this](int32_t, const MipmapLoaderJobResult& result) {
        m_jobId = 0;
        StaticLevelsLoaded(result);
    });
}

void MipmapGenerator::StaticLevelsLoaded(const MipmapLoaderJobResult& result)
{
    int a = m_firstStaticLevel;
    int n = int(m_layouts.size());
    if (result.IsFailed())
        return Finish(false);
    // A block holds eight levels at most; levels it could not hold are not faked.
    if (result.GetNumImages() < n - a) {
        LogError("MipmapGenerator: %d static levels asked for %s, %d made", n - a, m_source.GetString(), result.GetNumImages());
        return Finish(false);
    }
    for (int i = a; i < n; ++i) {
        if (IsDelivered(i))
            continue;
        // Images in the block count from 0 while levels count from a: with a = 3, level 5 is image
        // 2. A static level is delivered whole, as tile 0.
        m_callbacks->OnTile(i, 0, *result.GetImage(i - a));
        m_callbacks->OnMiplevelFinished(i);
        MarkDelivered(i);
    }
    m_state.staticLevelsLoaded = true;
    WriteDynamicLevels();
}

void MipmapGenerator::WriteDynamicLevels()
{
    // With m_firstStaticLevel 0 the list is empty; the writer job then finds nothing to make and
    // succeeds, which still leads to Finish(true).
    std::vector<TileLayout> layouts(m_layouts.begin(), m_layouts.begin() + std::min<std::size_t>(std::size_t(m_firstStaticLevel), m_layouts.size()));
    MipmapWriterJobData data(m_workPath, m_mipmapDirectory, std::move(layouts), m_tileFormat, m_progressive);
    m_jobId = Jobs().Add<MipmapWriterJob>(IJobSystem::kPriorityLow, std::move(data), [this](int32_t, const MipmapWriterJobResult& result) {
        m_jobId = 0;
        WriteJobComplete(result);
    });
}

void MipmapGenerator::WriteJobComplete(const MipmapWriterJobResult& result)
{
    if (result.GetReturnCode() != 0) {
        LogError("MipmapGenerator::WriteJobComplete: failed for image '%s'", m_source.GetString());
        return Finish(false);
    }
    // All tiles are passed on before any level is marked. Marking inside this loop would make
    // IsDelivered hold back the remaining tiles of the same level.
    for (const MipmapWriterTileResult& tile : result.GetGeneratedImagePaths()) {
        if (!IsDelivered(tile.level))
            m_callbacks->OnTile(tile.level, tile.tile, tile.path);
    }
    for (int i = 0; i < m_firstStaticLevel && i < int(m_layouts.size()); ++i) {
        if (IsDelivered(i))
            continue;
        m_callbacks->OnMiplevelFinished(i);
        MarkDelivered(i);
    }
    Finish(true);
}

} // namespace kevra::render
