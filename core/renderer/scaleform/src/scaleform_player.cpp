/*
 * Runs the Scaleform kit for the renderer: it starts and stops the kit, turns queued requests into
 * movies, and draws still pictures of movies that a background job writes as PNG. BeginFrame
 * drives the work and takes at most one ready load and one ready picture per call, loads first, so
 * a movie made in a frame can be pictured in that same frame. A load request passes from the load
 * queue into the map of movies, a picture request from the render requests into the pending
 * writes. Callbacks carry no result, so a requester asks GetSWF or looks for the file.
 */
#include <kevra/renderer/scaleform/scaleform_player.h>

#include <kevra/engine/job_system.h>
#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory.h>
#include <kevra/image/image_jobs.h>
#include <kevra/image/image_ops.h>
#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/renderer.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kevra::render {

namespace sf = ::platform::scaleform;

namespace {

// Empty until the first Init fills it. Shutdown leaves it in place, so the same allocator serves a
// later Init too.
std::unique_ptr<ScaleformAllocator>& AllocatorInstance()
{
    static std::unique_ptr<ScaleformAllocator> allocator;
    return allocator;
}

// The kit's messages are formatted, then dropped.
class KitLog final : public sf::Log {
public:
    void LogMessageVarg(int, const char* format, va_list args) override
    {
        char buffer[256];
        // Writes at most 254 characters and the terminator; longer messages are cut.
        std::vsnprintf(buffer, 255, format, args);
    }
};

// FS commands of a movie are ignored.
class CommandHandler final : public sf::FSCommandHandler {
public:
    void Callback(sf::Movie*, const char*, const char*) override {}
};

// Both uses share these settings and differ only in the texture count: 2 for ordinary drawing, 0
// while a movie is drawn into the picture texture.
sf::GlyphCacheParams GlyphParams(int textures)
{
    sf::GlyphCacheParams params;
    params.textureWidth = 1024;
    params.textureHeight = 1024;
    params.numTextures = textures;
    params.maxSlotHeight = 48;
    params.slotPadding = 2;
    params.texUpdWidth = 256;
    params.texUpdHeight = 512;
    params.maxRasterScale = 1.0f;
    params.maxVectorCacheSize = 500;
    params.fauxItalicAngle = 0.25f;
    params.fauxBoldRatio = 0.045f;
    params.outlineRatio = 0.01f;
    params.shadowQuality = 1.0f;
    params.useAutoFit = true;
    params.useVectorOnFullCache = true;
    params.fenceWaitOnFullCache = true;
    return params;
}

constexpr sf::RectF kRTTFrame { 0, 0, float(ScaleformPlayer::kRTTWidth), float(ScaleformPlayer::kRTTHeight) };

} // namespace

// Over-allocates by align bytes, returns an aligned address inside the block and notes how far it
// lies from the block's start. The mask arithmetic needs align to be a power of two.
void* ScaleformAllocator::Alloc(std::size_t size, std::size_t align)
{
    auto* block = static_cast<unsigned char*>(mem::Allocate(size + align));
    if (!block)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned = (address + align - 1) & ~(uintptr_t(align) - 1);
    // An address that is already aligned moves up a whole step, or there would be no room in front
    // for the offset. With align 16, 0x1000 becomes 0x1010 with offset 16, and 0x1008 becomes
    // 0x1010 with offset 8. The offset never exceeds align, so size bytes still fit behind it.
    if (aligned == address)
        aligned += align;
    uint64_t offset = aligned - address;
    // Free finds the real block through these eight bytes below the returned pointer, so the
    // layout must stay the same in both methods.
    std::memcpy(reinterpret_cast<unsigned char*>(aligned) - 8, &offset, sizeof offset);
    return reinterpret_cast<void*>(aligned);
}

// Sizes and alignment are not needed here, because the stored offset alone leads back to the block
// that mem::Allocate returned.
void ScaleformAllocator::Free(void* p, std::size_t, std::size_t)
{
    if (!p)
        return;
    uint64_t offset = 0;
    std::memcpy(&offset, static_cast<unsigned char*>(p) - 8, sizeof offset);
    mem::Free(static_cast<unsigned char*>(p) - offset);
}

// Moves to a new block even when shrinking. If that allocation fails, p stays valid and still
// belongs to the caller; a null p makes this a plain Alloc.
void* ScaleformAllocator::Realloc(void* p, std::size_t oldSize, std::size_t newSize, std::size_t align)
{
    void* block = Alloc(newSize, align);
    if (!block)
        return nullptr;
    if (p) {
        // Growing from 100 to 300 bytes copies 100 and leaves the other 200 unset; shrinking
        // copies just the new size.
        std::memcpy(block, p, std::min(oldSize, newSize));
        Free(p, oldSize, align);
    }
    return block;
}

ScaleformAllocator* ScaleformPlayer::GetAllocator()
{
    return AllocatorInstance().get();
}

ScaleformPlayer::~ScaleformPlayer()
{
    Shutdown();
    m_rttTarget.reset();
    m_loader.reset();
    m_hal.reset();
}

// Without rendering there is no HAL and no command queue, yet movies can still be loaded; picture
// requests are then answered without a file being written.
bool ScaleformPlayer::Init(bool withRendering)
{
    if (!AllocatorInstance())
        AllocatorInstance() = std::make_unique<ScaleformAllocator>();
    LogInfo("Scaleform Init...");
    sf::HeapDesc desc;
    desc.flags = 0;
    desc.minAlign = 16;
    desc.granularity = 16384;
    desc.reserve = 16384;
    desc.threshold = 262144;
    desc.limit = 0;
    desc.heapId = 1;
    desc.arena = 0;
    sf::System::Init(desc, AllocatorInstance().get());
    m_initialized = true;
    // Zero matches no framebuffer that BeginFrame accepts, so the first non-zero one it meets gets
    // a render target.
    m_framebuffer = 0;
    m_targetWidth = 0;
    m_targetHeight = 0;

    if (withRendering) {
        m_commandQueue = std::make_unique<sf::SingleThreadCommandQueue>();
        m_hal = std::make_shared<ScaleformHAL>(m_commandQueue.get());
        // The queue and the HAL refer to each other: the HAL takes the queue when it is built, so
        // the way back can be set only now.
        m_commandQueue->pHAL = m_hal.get();
        // Remembered so that the caller's framebuffer is bound again once the HAL has started.
        unsigned saved = ScaleformHAL::GetBoundFramebuffer();

        Path cache(CACHE, "sf_cache");
        FileSystem::Get().CreateDirectoryPath(cache);
        m_cachePath = FileSystem::Get().BuildOSPath(cache) + "/";
        m_hal->SetGlyphCacheParams(GlyphParams(2));

        sf::HALInitParams params;
        params.configFlags = 0x04000004;
        // The calling thread is named as the render thread, so Init belongs on the thread that
        // draws.
        params.renderThread = std::this_thread::get_id();
        params.threadedParam = 256;
        params.cachePath = m_cachePath;
        if (!m_hal->InitHAL(params)) {
            LogError("pRenderHAL->InitHAL failed");
            // Nothing stays started, so that a later Init can try again.
            m_hal.reset();
            m_commandQueue.reset();
            sf::System::Destroy();
            m_initialized = false;
            return false;
        }
        m_hal->BindFramebuffer(saved);
    }
    InitLoader();
    return true;
}

// Builds a fresh loader with the default file opener on each Init, so a custom opener has to be
// set again afterwards through SetFileOpener.
void ScaleformPlayer::InitLoader()
{
    // No script support is registered: movies come from other people's documents.
    m_loader = std::make_unique<sf::Loader>(std::make_shared<sf::FileOpener>());
    m_loader->SetLog(std::make_shared<KitLog>());
    m_loader->SetActionControl({ 2 });
    m_loader->SetParseControl({ 0 });
    m_loader->SetFileOpener(std::make_shared<sf::FileOpener>());
    m_loader->SetFSCommandHandler(std::make_shared<CommandHandler>());
}

// Adopts the framebuffer bound by the caller as the HAL's target, then serves both queues. The
// size matters only for noticing a change.
void ScaleformPlayer::BeginFrame(int width, int height)
{
    if (m_hal && m_hal->IsInitialized()) {
        unsigned framebuffer = ScaleformHAL::GetBoundFramebuffer();
        // A new target is made only when the framebuffer or its size differs from the last one
        // adopted. With framebuffer 0 bound, the HAL keeps the target it has.
        if (framebuffer != 0 && (framebuffer != m_framebuffer || width != m_targetWidth || height != m_targetHeight)) {
            m_framebuffer = framebuffer;
            m_targetWidth = width;
            m_targetHeight = height;
            std::shared_ptr<sf::RenderTarget> target = m_hal->CreateRenderTarget(framebuffer);
            m_hal->SetRenderTarget(target, false);
            m_hal->BindFramebuffer(framebuffer);
        }
    }
    // Both queues run before the HAL's BeginFrame, because drawing a picture opens and closes a
    // HAL frame of its own, which must not nest in this one.
    ProcessLoadQueue();
    ProcessRTTQueue();
    if (m_hal)
        m_hal->BeginFrame();
}

void ScaleformPlayer::EndFrame()
{
    if (m_hal)
        m_hal->EndFrame();
}

// Instantiates the first fully loaded movie and stops there, which spreads the cost over frames.
// Movies still loading are passed over and do not hold up those behind them.
void ScaleformPlayer::ProcessLoadQueue()
{
    for (auto it = m_loadQueue.begin(); it != m_loadQueue.end(); ++it) {
        const sf::MovieDef& def = *it->movieDef;
        // With 3 frames, loading frame 2 still waits and loading frame 3 goes ahead.
        if (def.GetLoadingFrame() < def.GetFrameCount())
            continue;
        // The entry leaves the queue before its callback runs, so the callback may queue further
        // movies; the iterator is not used after the erase.
        MovieLoaderDef entry = std::move(*it);
        m_loadQueue.erase(it);
        if (m_movies.count(entry.id) == 0) {
            // A failed instance is stored as null and the callback runs all the same, so the
            // requester learns of it from GetSWF.
            m_movies[entry.id] = CreateSWF(entry);
            if (entry.callback)
                entry.callback();
        }
        return;
    }
}

// Returns null, after logging the file's URL, when the kit refuses an instance or the movie has no
// usable root.
std::unique_ptr<SWFObject> ScaleformPlayer::CreateSWF(const MovieLoaderDef& def)
{
    sf::MemoryParams params;
    params.desc.flags = 0;
    params.desc.minAlign = 16;
    params.desc.granularity = 8192;
    params.desc.reserve = 8192;
    params.desc.threshold = ~std::size_t(0);
    params.desc.limit = 0;
    params.heapLimitMultiplier = 0.25f;
    std::shared_ptr<sf::Movie> movie
        = def.movieDef->CreateInstance(params, true, m_loader ? m_loader->GetActionControl() : sf::ActionControl {}, m_commandQueue.get());
    if (!movie) {
        LogError("CreateInstance failed: %s", def.movieDef->GetFileURL().c_str());
        return nullptr;
    }
    auto object = std::make_unique<SWFObject>();
    if (!object->Load(std::move(movie))) {
        LogError("Failed to Load: %s", def.movieDef->GetFileURL().c_str());
        return nullptr;
    }
    return object;
}

// Opens the movie and leaves instantiation to ProcessLoadQueue. The callback may run before this
// returns: when the id is already queued or loaded, or when the file cannot be opened.
void ScaleformPlayer::Queue(const MovieLoaderDef& def, bool waitForFirstFrame)
{
    bool queued = std::any_of(m_loadQueue.begin(), m_loadQueue.end(), [&](const MovieLoaderDef& d) { return d.id == def.id; });
    auto loaded = m_movies.find(def.id);
    if (queued || (loaded != m_movies.end() && loaded->second)) {
        // For an id that is still queued this call comes before the movie exists, so the requester
        // must be ready for GetSWF to return null.
        if (def.callback)
            def.callback();
        return;
    }
    std::shared_ptr<sf::MovieDef> movieDef;
    if (m_loader)
        movieDef = m_loader->CreateMovie(def.path, waitForFirstFrame ? sf::Loader::LoadWaitFrame1 : sf::Loader::LoadAll, 0);
    if (!movieDef) {
        LogError("CreateMovie failed: %s", def.path.c_str());
        // The requester hears of it and finds no movie, so it does not stay loading.
        if (def.callback)
            def.callback();
        return;
    }
    MovieLoaderDef entry = def;
    entry.movieDef = std::move(movieDef);
    m_loadQueue.push_back(std::move(entry));
}

// Null stands for an unknown id, one still loading, or one that failed. The player keeps
// ownership, and the pointer ends with Shutdown.
SWFObject* ScaleformPlayer::GetSWF(uint32_t id) const
{
    auto it = m_movies.find(id);
    return it == m_movies.end() ? nullptr : it->second.get();
}

void ScaleformPlayer::GenerateImpostorAsync(uint32_t id, const Path& path, const std::function<void()>& callback)
{
    // The job id stays -1 until the picture has been drawn and a write job exists.
    m_renderRequests.push_back({ id, path, callback, -1 });
}

// Clears the callbacks of this id at every stage but lets the work go on, so the movie still loads
// and the file is still written. Call it before anything the callback captured goes away.
void ScaleformPlayer::Withdraw(uint32_t id)
{
    for (MovieLoaderDef& def : m_loadQueue) {
        if (def.id == id)
            def.callback = nullptr;
    }
    for (MovieRTTDef& request : m_renderRequests) {
        if (request.id == id)
            request.callback = nullptr;
    }
    for (MovieRTTDef& write : m_pendingWrites) {
        if (write.id == id)
            write.callback = nullptr;
    }
}

// Draws at most one picture per call. A request whose movie is not there yet stays queued and lets
// later ones pass; the texture is kept while any request remains and released with the last.
void ScaleformPlayer::ProcessRTTQueue()
{
    if (m_renderRequests.empty()) {
        m_rttTarget.reset();
        return;
    }
    for (auto it = m_renderRequests.begin(); it != m_renderRequests.end(); ++it) {
        SWFObject* movie = GetSWF(it->id);
        if (!movie)
            continue;
        MovieRTTDef request = std::move(*it);
        m_renderRequests.erase(it);
        ProcessRTTRequest(std::move(request), *movie);
        break;
    }
    if (m_renderRequests.empty())
        m_rttTarget.reset();
}

// Answers at once if the file already exists or no picture can be made; otherwise the callback
// waits for the write job.
void ScaleformPlayer::ProcessRTTRequest(MovieRTTDef request, SWFObject& movie)
{
    if (FileSystem::Get().Exists(request.path)) {
        if (request.callback)
            request.callback();
        return;
    }
    UniqueImageData image = RenderToTexture(movie);
    IJobSystem* jobs = GetJobSystem();
    if (!image || !jobs) {
        if (request.callback)
            request.callback();
        return;
    }
    BackgroundPngWriterJobData data;
    data.filePath = request.path;
    data.image = std::move(image);
    request.jobId = jobs->Add<BackgroundPngWriterJob>(
        IJobSystem::kPriorityNormal, std::move(data), [this](int32_t job, const bool&) { OnWriteComplete(job); });
    // OnWriteComplete finds the request by job id and ignores unknown ids, so the request must be
    // listed before the job's completion is delivered.
    m_pendingWrites.push_back(std::move(request));
}

void ScaleformPlayer::OnWriteComplete(int32_t job)
{
    auto it = std::find_if(m_pendingWrites.begin(), m_pendingWrites.end(), [job](const MovieRTTDef& w) { return w.jobId == job; });
    if (it == m_pendingWrites.end())
        return;
    // Taken out of the list before it is called, so that the callback may add requests or withdraw
    // others.
    std::function<void()> callback = std::move(it->callback);
    m_pendingWrites.erase(it);
    if (callback)
        callback();
}

bool ScaleformPlayer::InitRTTRenderTarget()
{
    sf::TextureManager* textures = m_hal ? m_hal->GetTextureManager() : nullptr;
    std::shared_ptr<sf::Texture> texture = textures ? textures->CreateTexture(1, 1, kRTTWidth, kRTTHeight, 0x400) : nullptr;
    if (!texture) {
        LogError("Scaleform could not create an rtt texture.");
        return false;
    }
    m_rttTarget = m_hal->CreateRenderTarget(texture, true);
    if (!m_rttTarget) {
        LogError("Scaleform could not create an rtt render target.");
        return false;
    }
    return true;
}

UniqueImageData ScaleformPlayer::RenderToTexture(SWFObject& movie)
{
    // A target can only have been made through the HAL, so past this check m_hal is not null.
    if (!m_rttTarget && !InitRTTRenderTarget())
        return nullptr;
    RenderBackend* backend = GetRenderer() ? GetRenderer()->GetBackend() : nullptr;
    if (!backend)
        return nullptr;
    m_hal->BeginFrame();
    m_hal->PushRenderTarget(m_rttTarget, 8, kRTTFrame, 0);
    m_hal->BeginScene();
    m_hal->ClearSolidRectangle(kRTTFrame, 0, false);
    m_hal->ApplyBlendMode(1, false, true);
    sf::GlyphCacheParams saved = m_hal->GetGlyphCacheParams();
    // The screen's glyph settings are put back after drawing.
    m_hal->SetGlyphCacheParams(GlyphParams(0));
    if (sf::Movie* m = movie.GetMovie()) {
        m->SetViewScaleMode(sf::SM_NoScale);
        sf::Viewport viewport;
        viewport.bufferWidth = kRTTWidth;
        viewport.bufferHeight = kRTTHeight;
        viewport.width = kRTTWidth;
        viewport.height = kRTTHeight;
        // Viewport and display matrix are not restored afterwards, so a movie that is also shown
        // on screen needs both set again before its next Display.
        m->SetViewport(viewport);
        sf::Matrix2x4 fit;
        // Stretches the shown area over the whole texture without keeping its proportions: for a
        // 200 by 100 movie and a 256 by 256 texture the factors are 1.28 and -2.56.
        fit.M[0][0] = float(kRTTWidth) / movie.GetSize().x;
        fit.M[1][1] = -float(kRTTHeight) / movie.GetSize().y;
        movie.SetTransform(fit, {});
        movie.Display(m_hal.get());
    }
    m_hal->SetGlyphCacheParams(saved);
    m_hal->EndScene();
    m_hal->PopRenderTarget(0);
    m_hal->EndFrame();
    m_hal->ApplyBlendMode(1, false, false);

    UniqueImageData image = image::AllocImageData(kRTTWidth, kRTTHeight, ImageType::RGBA, ImageAllocPadding::None);
    if (!image)
        return nullptr;
    // Drawing has ended and popped the target, so it is pushed once more for ReadPixels to read
    // from.
    m_hal->PushRenderTarget(m_rttTarget, 1, kRTTFrame, 0);
    backend->ReadPixels(kRTTWidth, kRTTHeight, image->Pixels());
    m_hal->PopRenderTarget(0);
    backend->SetRenderTarget(nullptr, false);
    // Read bottom row first; files are written top row first.
    image::VerticalFlip(image->Pixels(), kRTTWidth, kRTTHeight);
    return image;
}

void ScaleformPlayer::SetUserMatrix(const sf::Matrix2x4& m)
{
    if (m_hal)
        m_hal->GetMatrices()->SetUserMatrix(m);
}

void ScaleformPlayer::SetFileOpener(std::shared_ptr<sf::FileOpener> opener)
{
    if (m_loader)
        m_loader->SetFileOpener(std::move(opener));
}

// The picture texture is dropped along with the HAL's own resources; RenderToTexture makes a new
// one when next needed.
void ScaleformPlayer::PrepareForReset()
{
    m_rttTarget.reset();
    if (m_hal)
        m_hal->PrepareForReset();
}

void ScaleformPlayer::DestroyRenderTarget()
{
    m_rttTarget.reset();
}

void ScaleformPlayer::RestoreAfterReset()
{
    if (m_hal)
        m_hal->RestoreAfterReset();
}

// Ends everything in order of dependence and may be called twice. Requests still open are dropped
// without their callbacks being run.
void ScaleformPlayer::Shutdown()
{
    if (!m_initialized)
        return;
    m_loadQueue.clear();
    m_renderRequests.clear();
    if (IJobSystem* jobs = GetJobSystem()) {
        // Completion handlers hold a plain pointer to this player, so outstanding writes are
        // cancelled before their entries go.
        for (const MovieRTTDef& write : m_pendingWrites)
            jobs->Cancel(write.jobId);
    }
    m_pendingWrites.clear();
    m_loader.reset();
    // Movies were created with the command queue and draw through the HAL, so they go first, then
    // the HAL, then the queue; the kit's system, whose heaps they live in, ends last.
    m_movies.clear();
    m_rttTarget.reset();
    if (m_hal) {
        LogInfo("Scaleform HAL shutdown");
        m_hal->ShutdownHAL();
        m_hal.reset();
    }
    m_commandQueue.reset();
    LogInfo("Scaleform GFx::System shutdown");
    sf::System::Destroy();
    LogInfo("Scaleform shutdown completed.");
    m_initialized = false;
}

} // namespace kevra::render
