/*
 * Brings the mip levels of one image to its callbacks, from tiles already on disk or fetched
 * through the mipmap service. m_firstStaticLevel splits the levels: those below it are handed over
 * one tile path at a time, the rest are loaded together by one job. Both ways end in FinishLevel,
 * which records levels as bits and reports the end. A failure passes the image back to the
 * manager, which destroys this object, so a weak token is checked after callbacks before members
 * are touched again.
 */
#include <kevra/renderer/mipmap/mipmap_downloader.h>

#include <kevra/engine/job_system.h>
#include <kevra/foundation/file_system.h>
#include <kevra/image/mipmap_jobs.h>
#include <kevra/renderer/mipmap/mipmap_manager.h>

#include <algorithm>
#include <bit>

namespace kevra::render {

MipmapDownloader::MipmapDownloader(MipmapManager& manager, const Path& filePath, const Path& mipmapDirectory, bool,
    IMipmapCallbacks* callbacks, IMipmapService* service, int32_t id)
    : m_manager(manager)
    , m_filePath(filePath)
    , m_mipmapDirectory(mipmapDirectory)
    , m_callbacks(callbacks)
    , m_service(service)
    , m_id(id)
{
}

MipmapDownloader::~MipmapDownloader()
{
    CancelDownloading();
}

void MipmapDownloader::StartDownloading()
{
    const std::vector<TileLayout>& layouts = m_item.layouts;
    // An answer without levels has nothing to fetch: the source image is generated instead.
    if (layouts.empty()) {
        FinishWithFailure();
        return;
    }
    std::weak_ptr<bool> alive = Token();
    m_callbacks->OnMipmapLayoutCalculated(layouts[0].width, layouts[0].height, layouts);
    if (alive.expired())
        return;
    m_state.layoutReported = true;
    // The clamp keeps at least one level static: with 10 levels an answer of 12 becomes 9, and a
    // negative one becomes 0.
    m_firstStaticLevel = std::clamp(m_callbacks->GetFirstStaticLevel(), 0, NumLevels() - 1);
    uint64_t cached = CheckCachedLevels();
    m_service->SetMipmapDir(m_item.id, m_mipmapDirectory);
    for (int level = m_firstStaticLevel; level >= 0 && !alive.expired(); --level) {
        if (cached & (uint64_t(1) << (level % 64))) {
            if (level < m_firstStaticLevel)
                OnDynamicLevelCallbacks(level);
            else
                LoadStaticLevels();
        } else {
            m_service->DownloadMiplevel(m_item.id, level, [this, level](bool ok) { CompleteDownloadedLevel(level, ok); });
        }
    }
}

// Sets a bit for each level whose tiles all exist on disk; one missing tile leaves the bit clear.
// With levels 0 and 2 complete the mask is 5.
uint64_t MipmapDownloader::CheckCachedLevels() const
{
    uint64_t mask = 0;
    FileSystem& files = FileSystem::Get();
    for (int level = 0; level < NumLevels(); ++level) {
        bool all = true;
        for (int tile = 0; tile < m_item.layouts[level].GetNumTiles() && all; ++tile)
            all = files.Exists(GetMipmapTilePath(m_mipmapDirectory, level, tile, m_item.format));
        if (all)
            mask |= uint64_t(1) << (level % 64);
    }
    return mask;
}

void MipmapDownloader::CompleteDownloadedLevel(int level, bool ok)
{
    if (!ok) {
        FinishWithFailure();
        return;
    }
    if (level < m_firstStaticLevel)
        OnDynamicLevelCallbacks(level);
    else if (level == m_firstStaticLevel)
        LoadStaticLevels();
}

void MipmapDownloader::OnDynamicLevelCallbacks(int level)
{
    std::weak_ptr<bool> alive = Token();
    for (int tile = 0; tile < m_item.layouts[level].GetNumTiles(); ++tile) {
        m_callbacks->OnTile(level, tile, GetMipmapTilePath(m_mipmapDirectory, level, tile, m_item.format));
        if (alive.expired())
            return;
    }
    FinishLevel(level);
}

void MipmapDownloader::FinishLevel(int level)
{
    // Setting a bit twice changes nothing, so a level counts once. With 4 levels the end comes at
    // mask 15, popcount 4.
    m_state.deliveredLevels |= uint64_t(1) << (level % 64);
    std::weak_ptr<bool> alive = Token();
    m_callbacks->OnMiplevelFinished(level);
    if (alive.expired())
        return;
    if (std::popcount(m_state.deliveredLevels) == NumLevels()) {
        m_state.finished = true;
        m_callbacks->OnMipmapFinished(true);
    }
}

void MipmapDownloader::LoadStaticLevels()
{
    // With 10 levels and m_firstStaticLevel 6, the job gets the layouts of levels 0 to 6, the
    // start level 6 and a count of 4.
    std::vector<TileLayout> layouts(m_item.layouts.begin(), m_item.layouts.begin() + m_firstStaticLevel + 1);
    MipmapLoaderJobData data(m_firstStaticLevel, NumLevels() - m_firstStaticLevel, m_item.format, 0, m_filePath,
        m_mipmapDirectory, std::move(layouts));
    m_jobId = GetJobSystem()->Add<MipmapLoaderJob>(IJobSystem::kPriorityNormal, std::move(data),
        [this](int32_t, const MipmapLoaderJobResult& result) { LoadJobComplete(result); });
}

void MipmapDownloader::LoadJobComplete(const MipmapLoaderJobResult& result)
{
    // Cleared first, so that a cancel further down does not reach for a job that has ended.
    m_jobId = 0;
    if (result.IsFailed()) {
        FinishWithFailure();
        return;
    }
    m_state.staticLevelsLoaded = true;
    std::weak_ptr<bool> alive = Token();
    for (int level = m_firstStaticLevel; level < NumLevels() && !alive.expired(); ++level) {
        // The job's images count from the first static level: if that is 6, level 8 is image 2. A
        // null image yields no tile, yet its level still finishes.
        ImageData* image = result.GetImage(level - m_firstStaticLevel);
        if (image)
            m_callbacks->OnTile(level, 0, *image);
        if (!alive.expired())
            FinishLevel(level);
    }
}

// FallbackToLocal resets the manager's pointer to this downloader, so the object is gone when that
// call returns and callers must leave at once.
void MipmapDownloader::FinishWithFailure()
{
    CancelDownloading();
    m_manager.FallbackToLocal(m_id);
}

// The flag lets the body run once: after FinishWithFailure has cancelled, the destructor's call
// returns here.
void MipmapDownloader::CancelDownloading()
{
    if (m_state.finished || m_cancelled)
        return;
    m_cancelled = true;
    if (m_jobId != 0) {
        GetJobSystem()->Cancel(m_jobId);
        m_jobId = 0;
    }
    m_service->Cancel(m_item.id);
}

void MipmapDownloader::RequestMiplevel(int level)
{
    if (m_state.finished || (m_state.staticLevelsLoaded && level >= m_firstStaticLevel))
        return;
    m_service->PrioritizeMiplevel(m_item.id, level);
}

void MipmapDownloader::RequestStaticLevels()
{
    if (!m_state.staticLevelsLoaded && !m_state.finished)
        m_service->PrioritizeMiplevel(m_item.id, m_firstStaticLevel);
}

} // namespace kevra::render
