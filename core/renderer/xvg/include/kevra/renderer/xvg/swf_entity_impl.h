#pragma once

#include <kevra/engine/job_system.h>
#include <kevra/foundation/bounds.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/swf_model.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace kevra::render {

class SceneImpl;
class SWFEntityImpl;
class SWFObject;
class View;

class SWFEntity : public Entity {
public:
    using Entity::Entity;
    ~SWFEntity() override = default;

    void Load(const std::string& name, const Path& swfPath, const Path& cacheDir, const std::function<void(SWFEntity&)>& done);
    void SetClipRect(const Rectangle& rect);
    void SetSize(const glm::vec2& size);
    void SetOrigin(const glm::vec2& origin);
    void SetForceRTT(bool force);
    TBounds2D<float> GetModelBounds() const;

private:
    SWFEntityImpl& Impl() const;
};

// The copy of a movie in the player's cache, stripped of its scripts. The stored file is
// never touched.
struct SWFStripJobData {
    std::string source; // operating-system paths
    std::string copy;
};

struct SWFStripJob final : Job<int32_t, SWFStripJobData> {
    static int32_t Execute(int jobId, const SWFStripJobData& data);
};

// A movie played by the fallback player: its scripts are stripped on the job thread, then
// it is queued with the player and drawn as live vectors or through a 256 × 256 impostor
// the player renders once into the cache.
class SWFEntityImpl final : public EntityImpl {
public:
    using Callback = std::function<void(SWFEntity&)>;
    enum LoadState : int32_t { kNone = 0, kLoading = 1, kLoaded = 2, kFailed = 3 };

    explicit SWFEntityImpl(SceneImpl& scene);
    ~SWFEntityImpl() override;

    SWFEntity* GetSWFInterface() { return &m_swfFacade; }

    void Load(const std::string& name, const Path& swfPath, const Path& cacheDir, const Callback& done);
    // Queues the stripped movie with the player; only while nothing is loading.
    void Init();
    int32_t GetLoadState() const { return m_loadState; }
    bool IsRenderable() const { return m_loadState == kLoaded; }
    SWFObject* GetSWFObject() const;

    bool HasImpostor() const { return !m_vectorOnly; }
    bool IsImpostorRenderable() const;
    ImageModel* GetImpostor() const { return m_swfModel ? m_swfModel->impostorModel : nullptr; }
    const glm::vec2& GetImpostorSize() const { return m_size; }
    glm::ivec2 GetImpostorResolution() const;
    TBounds2D<float> GetImpostorBounds() const;
    glm::dmat4 GetBitmapTransform() const;
    glm::vec2 GetCenter() const;
    std::string GetImpostorName() const;
    Path GetImpostorPath() const;
    // The stripped copy the player opens.
    Path GetPlayablePath() const;

    // Places the movie for this frame's view of a render target of that size.
    void UpdateVectorGfx(int targetWidth, int targetHeight, const View& view);

    void SetSize(const glm::vec2& size);
    void SetOrigin(const glm::vec2& origin) { m_origin = origin; }
    void SetClipRect(const Rectangle& rect) { m_clipRect = rect; }
    void SetForceRTT(bool force) { m_forceRTT = force; }
    TBounds2D<float> GetBounds() override { return m_localBounds; }
    void ForgetModels() override;
    const TBounds2D<float>& GetModelBounds() const { return m_modelBounds; }
    void SetSWFModel(SWFModel* model) { m_swfModel = model; }
    bool IsVectorOnly() const { return m_vectorOnly; }
    bool IsVectorsReady() const { return m_vectorsReady; }
    bool IsBitmapReady() const { return m_bitmapReady; }
    uint32_t GetMovieId() const { return m_movieId; }
    int32_t GetStripJobId() const { return m_stripJob; }

    void LoadCallback();
    void RTTCallback();
    void UpdateBitmapGfx();

private:
    bool HasClipRect() const { return m_clipRect.width != 0 && m_clipRect.height != 0; }
    void UpdateBounds();
    void OnStripped();
    void ReleaseImpostorCallback();

    SWFEntity m_swfFacade { this };
    uint32_t m_entityId;
    int32_t m_loadState = kNone;
    glm::vec2 m_size { 0.0f };
    glm::vec2 m_origin { 0.0f };
    Rectangle m_clipRect;
    bool m_forceRTT = false;
    TBounds2D<float> m_localBounds;
    TBounds2D<float> m_modelBounds;
    Callback m_callback;
    Path m_swfPath { NONE };
    uint32_t m_movieId = 0;
    std::string m_name;
    Path m_cacheDir { NONE };
    SWFModel* m_swfModel = nullptr;
    bool m_bitmapReady = false;
    bool m_vectorOnly = false;
    bool m_impostorLoaded = false;
    bool m_vectorsReady = false;
    int32_t m_stripJob = 0;
    int32_t m_impostorCallback = 0;
    bool m_queued = false;
};

// Makes a fallback entity in the scene, placed and shown like its creator, and starts it.
SWFEntityImpl* CreateSWFEntity(SceneImpl& scene, SWFModel* model, const std::string& name, const Path& swfPath, const Path& cacheDir,
    const glm::dmat4& transform, const Rectangle& clip, float alpha, const SWFEntityImpl::Callback& done);

} // namespace kevra::render
