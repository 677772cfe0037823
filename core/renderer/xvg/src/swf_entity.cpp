/*
 * Plays an SWF movie through the Scaleform player and shows it as vectors or as an impostor
 * bitmap. Load has a job write a copy without script tags into the cache; OnStripped and Init then
 * queue that copy with the player, and LoadCallback takes over the movie's bounds and chooses
 * between vectors and bitmap. These steps run asynchronously and capture the entity, so the job,
 * the queued movie and the image callback are each withdrawn in the destructor. The bitmap's image
 * model hangs on the SWFModel, which the entity only points to.
 */
#include <kevra/renderer/xvg/swf_entity_impl.h>

#include "movie_placement.h"

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/scaleform/scaleform_player.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/view.h>
#include <kevra/swf/strip_tags.h>

#include <glm/ext/matrix_transform.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kevra::render {

namespace {

// The first entity gets 0, so 0 is a valid movie id and cannot stand for "no movie".
std::atomic<uint32_t> g_nextEntityId { 0 };

// Null covers no renderer, no player and a player not yet initialized, so callers need a single
// test. It is asked anew at each use and not kept.
ScaleformPlayer* Player()
{
    Renderer* renderer = GetRenderer();
    ScaleformPlayer* player = renderer ? renderer->GetScaleformPlayer() : nullptr;
    return player && player->IsInitialized() ? player : nullptr;
}

// Resolves links and ".." even when the last part of the path does not exist yet, as for a copy
// still to be written. For example, sf_cache/../a.swf loses its sf_cache parent and then fails the
// comparison in Load.
std::filesystem::path Resolved(const std::string& os)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(os, error), error);
    return error ? std::filesystem::path() : resolved;
}

} // namespace

// Returns 0 in each case and the completion ignores it: the outcome shows only in the copy on
// disk.
int32_t SWFStripJob::Execute(int, const SWFStripJobData& data)
{
    // Load leaves both paths empty when there is nothing to copy; the job still runs, so that
    // OnStripped follows in the usual way.
    if (data.source.empty() || data.copy.empty())
        return 0;
    std::error_code error;
    // A failure here is not tested, because the copy below then fails too and sets the error anew.
    std::filesystem::create_directories(std::filesystem::path(data.copy).parent_path(), error);
    std::filesystem::copy_file(data.source, data.copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        LogError("SWFStripJob: could not copy %s", data.source.c_str());
        // A copy from an earlier load may still lie there, and the player would open it in place
        // of the current source.
        std::filesystem::remove(data.copy, error);
        return 0;
    }
    Path copy(NONE, data.copy);
    if (swf::StripTags(copy, swf::kScriptTagcodes) < 0) {
        // No half-written twin may stay beside the withdrawn copy.
        Path temporary = copy;
        temporary.SetFileExtension("tmp");
        std::filesystem::remove(FileSystem::Get().BuildOSPath(temporary), error);
    }
    return 0;
}

void SWFEntity::Load(const std::string& name, const Path& swfPath, const Path& cacheDir, const std::function<void(SWFEntity&)>& done)
{
    Impl().Load(name, swfPath, cacheDir, done);
}

void SWFEntity::SetClipRect(const Rectangle& rect) { Impl().SetClipRect(rect); }
void SWFEntity::SetSize(const glm::vec2& size) { Impl().SetSize(size); }
void SWFEntity::SetOrigin(const glm::vec2& origin) { Impl().SetOrigin(origin); }
void SWFEntity::SetForceRTT(bool force) { Impl().SetForceRTT(force); }
TBounds2D<float> SWFEntity::GetModelBounds() const { return Impl().GetModelBounds(); }
// The static_cast relies on the facade belonging to an SWFEntityImpl, as m_swfFacade does.
SWFEntityImpl& SWFEntity::Impl() const { return *static_cast<SWFEntityImpl*>(EntityImpl::GetImplForEntity(const_cast<SWFEntity&>(*this))); }

// The base gets a reference to m_swfFacade before that member is constructed, so it may keep the
// reference but must not read through it yet.
SWFEntityImpl::SWFEntityImpl(SceneImpl& scene)
    : EntityImpl(scene, Entity::kSWF, m_swfFacade)
    , m_entityId(g_nextEntityId.fetch_add(1))
{
}

SWFEntityImpl::~SWFEntityImpl()
{
    // The job's completion captures this entity and must not run after it is gone.
    if (m_stripJob != 0) {
        if (IJobSystem* jobs = GetJobSystem())
            jobs->Cancel(m_stripJob);
    }
    // The player outlives this entity's callbacks only as empty slots.
    if (ScaleformPlayer* player = Player())
        player->Withdraw(m_movieId);
    ReleaseImpostorCallback();
}

// Only forgets the id. Going through ReleaseImpostorCallback instead would follow m_swfModel to a
// model that no longer exists.
void SWFEntityImpl::ForgetModels()
{
    // The movie's model belonged to its vector graphics model, which went with the rest.
    m_swfModel = nullptr;
    m_impostorCallback = 0;
}

// An id of 0 means nothing is registered, so a repeated call does nothing.
void SWFEntityImpl::ReleaseImpostorCallback()
{
    if (m_impostorCallback != 0 && m_swfModel && m_swfModel->impostorModel)
        m_swfModel->impostorModel->RemoveLoadCallback(m_impostorCallback);
    m_impostorCallback = 0;
}

// The name depends on m_name alone: entities with the same name share one copy, whatever their
// clip.
Path SWFEntityImpl::GetPlayablePath() const
{
    if (m_swfPath.GetString().empty())
        return Path(NONE);
    Path cache(CACHE, "sf_cache");
    cache.Append(placement::Digest("swf", m_name) + ".swf");
    return cache;
}

// May be called again on the same entity; the state of the earlier load is reset before new work
// starts. The callback runs only once the movie has opened, while a failure shows only in
// m_loadState.
void SWFEntityImpl::Load(const std::string& name, const Path& swfPath, const Path& cacheDir, const Callback& done)
{
    // Must come before m_queued is cleared, or the player would keep a callback for the movie
    // being replaced.
    if (ScaleformPlayer* player = Player(); player && m_queued)
        player->Withdraw(m_movieId);
    m_name = name;
    m_swfPath = swfPath;
    m_cacheDir = cacheDir;
    m_movieId = m_entityId;
    m_callback = done;
    UpdateBounds();
    m_loadState = kNone;
    m_impostorLoaded = false;
    m_queued = false;

    IJobSystem* jobs = GetJobSystem();
    if (m_stripJob != 0 && jobs)
        jobs->Cancel(m_stripJob);
    SWFStripJobData data;
    Path copy = GetPlayablePath();
    if (!copy.GetString().empty()) {
        FileSystem& fs = FileSystem::Get();
        std::string copyOS = fs.BuildOSPath(copy);
        std::filesystem::path root = Resolved(fs.BuildOSPath(Path(CACHE, "sf_cache")));
        std::filesystem::path resolved = Resolved(copyOS);
        // The copy's name is a digest, yet only a path inside the cache is ever written.
        if (!root.empty() && resolved.parent_path() == root) {
            data.source = fs.BuildOSPath(swfPath);
            data.copy = copyOS;
        } else {
            LogError("SWFEntity::Load: '%s' lies outside the player's cache", copyOS.c_str());
        }
    }
    // OnStripped runs inside this call, so m_loadState is no longer kNone when Load returns.
    if (!jobs) {
        OnStripped();
        return;
    }
    m_stripJob = jobs->Add<SWFStripJob>(IJobSystem::kPriorityNormal, std::move(data), [this](int32_t, const int32_t&) { OnStripped(); });
}

void SWFEntityImpl::OnStripped()
{
    m_stripJob = 0;
    m_bitmapReady = false;
    Init();
}

// Goes through once per Load, which sets the state back to kNone; in any other state it returns at
// once.
void SWFEntityImpl::Init()
{
    if (m_loadState != kNone)
        return;
    m_bitmapReady = false;
    m_loadState = kLoading;
    Path playable = GetPlayablePath();
    if (m_swfPath.GetString().empty() || playable.GetString().empty()) {
        m_loadState = kFailed;
        return;
    }
    LogInfo("Loading swf '%s'", m_swfPath.GetString());
    ScaleformPlayer* player = Player();
    if (!player) {
        // Nothing can play it: the entity does not wait for ever.
        m_loadState = kFailed;
        return;
    }
    ScaleformPlayer::MovieLoaderDef def;
    def.id = m_movieId;
    def.path = FileSystem::Get().BuildOSPath(playable);
    def.callback = [this] { LoadCallback(); };
    m_queued = true;
    player->Queue(def, false);
    InvalidateWorldBounds();
}

SWFObject* SWFEntityImpl::GetSWFObject() const
{
    ScaleformPlayer* player = Player();
    return player ? player->GetSWF(m_movieId) : nullptr;
}

// The size, origin and clip go to the movie after the user's callback, because SetSize and its
// like only store values here: whatever the callback sets through the facade still reaches the
// movie. The model bounds are set earlier so that the callback can read them.
void SWFEntityImpl::LoadCallback()
{
    SWFObject* movie = GetSWFObject();
    if (!movie) {
        m_loadState = kFailed;
        return;
    }
    m_loadState = kLoaded;
    const auto& b = movie->GetBounds();
    m_modelBounds = TBounds2D<float>({ b[0], b[1] }, { b[2], b[3] });
    if (m_callback)
        m_callback(m_swfFacade);
    movie->SetSize(m_size);
    movie->SetOrigin(m_origin);
    if (HasClipRect())
        movie->SetClipRect(m_clipRect);
    UpdateBitmapGfx();
    m_vectorOnly = !movie->CanRenderToTexture() && !m_forceRTT;
    // A bitmap already in the cache was attached by UpdateBitmapGfx, so only a missing one is
    // rendered.
    if (!m_vectorOnly && !m_bitmapReady) {
        if (ScaleformPlayer* player = Player())
            player->GenerateImpostorAsync(m_movieId, GetImpostorPath(), [this] { RTTCallback(); });
    }
    m_vectorsReady = true;
}

// Attaches the bitmap when its file exists. m_bitmapReady then means that an image model is
// attached, not that its pixels have arrived; m_impostorLoaded follows later.
void SWFEntityImpl::UpdateBitmapGfx()
{
    Path path = GetImpostorPath();
    if (!FileSystem::Get().Exists(path) || !m_swfModel)
        return;
    bool created = false;
    if (!m_swfModel->impostorModel) {
        RendererInterface* renderer = RendererInterface::Get();
        ModelManager* models = renderer ? renderer->GetModelManager() : nullptr;
        if (!models)
            return;
        m_swfModel->impostorModel = models->CreateImageModel(GetImpostorName(), path, m_cacheDir, false);
        created = true;
    }
    if (!m_swfModel->impostorModel)
        return;
    ReleaseImpostorCallback();
    // The success flag is ignored, so m_impostorLoaded is set after a failed load too;
    // IsImpostorRenderable therefore also asks the image itself.
    m_impostorCallback = m_swfModel->impostorModel->AddLoadCallback([this](bool) {
        m_impostorCallback = 0;
        m_impostorLoaded = true;
    });
    // Started after the callback is registered, so that a load finishing at once is not missed. An
    // entity that finds the model already made only listens.
    if (created)
        m_swfModel->impostorModel->Load();
    m_bitmapReady = true;
}

// When rendering left no file, m_bitmapReady is still false and the entity stays with vectors.
void SWFEntityImpl::RTTCallback()
{
    UpdateBitmapGfx();
    m_vectorOnly = !m_bitmapReady;
}

bool SWFEntityImpl::IsImpostorRenderable() const
{
    return m_impostorLoaded && GetImpostor() && GetImpostor()->IsLoaded();
}

glm::ivec2 SWFEntityImpl::GetImpostorResolution() const
{
    return { ScaleformPlayer::kRTTWidth, ScaleformPlayer::kRTTHeight };
}

// The clip is written in twentieths, cut to whole numbers: x 1.5, y 0, width 10, height 5.25 gives
// "-30_0_200_105". Clips that differ by less than that share a bitmap.
std::string SWFEntityImpl::GetImpostorName() const
{
    std::string name = m_name + "-impostor";
    if (HasClipRect()) {
        name += "-" + std::to_string(static_cast<int>(m_clipRect.x * 20)) + "_" + std::to_string(static_cast<int>(m_clipRect.y * 20)) + "_"
            + std::to_string(static_cast<int>(m_clipRect.width * 20)) + "_" + std::to_string(static_cast<int>(m_clipRect.height * 20));
    }
    return name;
}

Path SWFEntityImpl::GetImpostorPath() const
{
    Path path = m_cacheDir;
    path.Append(GetImpostorName() + ".png");
    return path;
}

glm::vec2 SWFEntityImpl::GetCenter() const
{
    return placement::Center(m_clipRect, m_origin, m_size);
}

TBounds2D<float> SWFEntityImpl::GetImpostorBounds() const
{
    return placement::ImpostorBounds(m_size, m_clipRect, m_modelBounds, GetCenter());
}

glm::dmat4 SWFEntityImpl::GetBitmapTransform() const
{
    return placement::BitmapTransform(GetTransform(), m_clipRect, m_modelBounds, GetCenter());
}

// Reduces the full transform to the player's 2x4 matrix in pixels around the viewport's centre,
// which is passed separately. In an 800 by 600 viewport, a translation of 0.5 in x and y becomes
// 200 and -150; y changes sign because it points down on the screen.
void SWFEntityImpl::UpdateVectorGfx(int targetWidth, int targetHeight, const View& view)
{
    SWFObject* movie = GetSWFObject();
    if (!m_vectorsReady || !movie)
        return;
    movie->SetViewport(targetWidth, targetHeight, view.viewport.x, view.viewport.y, view.viewport.width, view.viewport.height);
    glm::dmat4 M;
    if (view.IsPerspective()) {
        glm::dvec3 position(GetTransform()[3]);
        // The view-space z of the entity's origin. A 2x4 matrix has no row for a perspective
        // divide per point, so the whole movie is scaled by this one depth.
        double depth = glm::dot(glm::dvec3(view.view_matrix[0][2], view.view_matrix[1][2], view.view_matrix[2][2]), position)
            + view.view_matrix[3][2];
        // An origin in the camera's plane would otherwise divide by zero.
        if (depth == 0)
            depth = 1;
        glm::dmat4 projection = view.projection;
        for (int c = 0; c < 3; ++c)
            projection[c] /= depth;
        M = projection * view.view_matrix * GetTransform();
    } else {
        M = view.view_projection * GetTransform();
    }
    double hw = view.viewport.width * 0.5, hh = view.viewport.height * 0.5;
    ::platform::scaleform::Matrix2x4 m;
    m.M[0][0] = static_cast<float>(M[0][0] * hw);
    m.M[0][1] = static_cast<float>(M[1][0] * hw);
    m.M[0][2] = 0;
    m.M[0][3] = static_cast<float>(M[3][0] * hw);
    m.M[1][0] = static_cast<float>(-M[0][1] * hh);
    m.M[1][1] = static_cast<float>(-M[1][1] * hh);
    m.M[1][2] = 0;
    m.M[1][3] = static_cast<float>(-M[3][1] * hh);
    movie->SetAlpha(GetAlpha());
    movie->SetTransform(m, { static_cast<float>(hw), static_cast<float>(hh) });
}

void SWFEntityImpl::SetSize(const glm::vec2& size)
{
    m_size = size;
    UpdateBounds();
}

// Bounds lie around the local origin and a clip wins over the size: a 200 by 100 clip gives -100,
// -50 to 100, 50.
void SWFEntityImpl::UpdateBounds()
{
    glm::vec2 half = HasClipRect() ? glm::vec2(static_cast<float>(m_clipRect.width * 0.5), static_cast<float>(m_clipRect.height * 0.5))
                                   : m_size * 0.5f;
    m_localBounds = TBounds2D<float>(-half, half);
    InvalidateWorldBounds();
}

SWFEntityImpl* CreateSWFEntity(SceneImpl& scene, SWFModel* model, const std::string& name, const Path& swfPath, const Path& cacheDir,
    const glm::dmat4& transform, const Rectangle& clip, float alpha, const SWFEntityImpl::Callback& done)
{
    auto* entity = scene.CreateEntity<SWFEntityImpl>();
    entity->SetTransform(transform);
    entity->SetAlpha(alpha);
    entity->SetClipRect(clip);
    entity->SetSWFModel(model);
    // Comes last, since Load computes the bounds from the clip and the later steps need the model
    // for the impostor.
    entity->Load(name, swfPath, cacheDir, done);
    return entity;
}

} // namespace kevra::render
