/*
 * Declares the scene node for a converted movie in two halves: a facade that callers hold and the
 * implementation behind it, which contains that facade as a member. The implementation follows its
 * model through a load state and keeps the entities, buttons, impostor and clip mask that go with
 * it, or a pointer to a fallback entity. Drawing code asks it for readiness, impostor size and
 * resolution to choose between bitmap and vectors. Its bounds are kept as its own fields, apart
 * from those of its children.
 */
#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/xvg/xvg_entity_factory.h>
#include <kevra/renderer/xvg_model.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <functional>
#include <vector>

namespace kevra::render {

class ImageModel;
class SWFEntity;
class SWFEntityImpl;
class XVGEntityImpl;
class XVGImpostor;

class XVGEntity : public EntityGroup {
public:
    using EntityGroup::EntityGroup;
    ~XVGEntity() override = default;

    // Leaving out the callback passes an empty std::function, which throws if it is called, so it
    // must be tested before use.
    void SetModel(XVGModel* model, const std::function<void(XVGEntity&)>& done = {});
    void SetClipRect(const Rectangle& rect);
    void SetSize(const glm::vec2& size);
    void SetOrigin(const glm::vec2& origin);
    void SetForceRTT(bool force);
    bool IsSupported() const;
    TBounds2D<float> GetModelBounds() const;
    // Refers to the entity's own list, not a copy, so the reference must not outlive the entity.
    const std::vector<XVGButton>& GetButtons() const;

private:
    XVGEntityImpl& Impl() const;
};

// One converted movie in the scene: a group of the entities made from its first frame,
// centred on the entity's origin and optionally clipped, with a bitmap impostor of the
// whole; a movie that cannot be converted is played by a fallback entity instead.
class XVGEntityImpl final : public EntityGroupImpl {
public:
    using Callback = std::function<void(XVGEntity&)>;
    // The predicates below overlap on purpose of drawing early: kEntitiesCreated counts as both
    // loading and renderable, while IsLoaded is true for kLoaded alone. A new state has to be
    // placed in each of them.
    enum LoadState : int32_t { kNone = 0, kLoading = 1, kEntitiesCreated = 2, kLoaded = 3, kFailed = 4 };

    explicit XVGEntityImpl(SceneImpl& scene);
    ~XVGEntityImpl() override;

    // The facade lives inside this object, so the pointer is valid exactly as long as the entity
    // is.
    XVGEntity* GetXVGInterface() { return &m_xvgFacade; }

    void SetModel(XVGModel* model, const Callback& done);
    XVGModel* GetModel() const { return m_model; }
    int32_t GetLoadState() const { return m_loadState; }
    bool IsLoading() const { return m_loadState == kLoading || m_loadState == kEntitiesCreated; }
    bool IsRenderable() const { return m_loadState == kEntitiesCreated || m_loadState == kLoaded; }
    bool IsLoaded() const { return m_loadState == kLoaded; }
    bool IsFailed() const { return m_loadState == kFailed; }
    // Starts out false, so false alone does not tell an unsupported movie from one that has not
    // loaded; read it together with the load state.
    bool IsSupported() const { return m_supported; }

    // CalcXVGRenderMode is a template that calls this, IsRenderable, IsImpostorRenderable and the
    // size and resolution getters by name, so they must keep the names and meanings they share
    // with SWFEntityImpl. With this constant, only the renderer's own switch can rule the impostor
    // out.
    bool HasImpostor() const { return true; }
    bool IsImpostorRenderable() const;
    ImageModel* GetImpostor() const;
    glm::ivec2 GetImpostorResolution() const;
    glm::vec2 GetImpostorSize() const;
    TBounds2D<float> GetImpostorBounds() const;
    XVGImpostor* GetImpostorObject() const { return m_impostor; }
    glm::dmat4 GetBitmapTransform() const;
    glm::dmat4 GetClipMaskTransform() const;
    glm::vec2 GetCenter() const;
    glm::dmat4 ComputeModelToWorldTransform() const;

    const std::vector<EntityImpl*>& GetEntities() const { return m_entities; }
    const std::vector<XVGButton>& GetButtons() const { return m_buttons; }
    void PreloadEntities();
    EntityImpl* GetClipMaskEntity() const { return m_clipMask; }

    void UseScaleform(bool use);
    bool IsUsingScaleform() const { return m_usingScaleform; }
    SWFEntityImpl* GetScaleformEntity() const { return m_fallback; }

    void SetSize(const glm::vec2& size);
    void SetOrigin(const glm::vec2& origin);
    void SetClipRect(const Rectangle& rect);
    void SetForceRTT(bool force);
    // As last asked; only the fallback player draws through a texture pass.
    bool IsForcingRTT() const { return m_forceRTT; }
    void SetAlpha(float alpha) override;
    void SetTransform(const glm::dmat4& transform) override;
    using EntityImpl::SetTransform;
    TBounds2D<float> GetBounds() override;
    TBounds2D<float> GetModelBounds() const;
    // The entity's bounds never follow its children.
    void InvalidateChildBounds(EntityImpl*) override {}
    void InvalidateFullBounds() override {}
    void ForgetModels() override;

    void ImpostorLoadComplete(bool loaded);

private:
    // Both sides must be non-zero, so a rectangle of 100 by 0 means no clipping. The position is
    // not looked at.
    bool HasClipRect() const { return m_clipRect.width != 0 && m_clipRect.height != 0; }
    void OnModelLoaded(XVGModel::LoadResult result);
    void CreateScaleformEntity();
    void OnFallbackLoaded();
    void CreateEntities();
    void DeleteChildren();
    void PrepareImpostor();
    void SetupClipMask();

    // Receives this while the entity is still being constructed, so the facade's constructor may
    // store the pointer but must not call through it.
    XVGEntity m_xvgFacade { this };
    // Both boxes start as a single point at the origin, giving them a defined value before a model
    // supplies one.
    TBounds2D<float> m_modelBounds { glm::vec2(0), glm::vec2(0) };
    TBounds2D<float> m_localBounds { glm::vec2(0), glm::vec2(0) };
    Rectangle m_clipRect;
    glm::vec2 m_origin { 0.0f };
    glm::vec2 m_size { 0.0f };
    std::vector<EntityImpl*> m_entities;
    XVGImpostor* m_impostor = nullptr;
    std::function<void(bool)> m_impostorHandler;
    EntityImpl* m_clipMask = nullptr;
    SWFEntityImpl* m_fallback = nullptr;
    Path m_swfPath { NONE };
    int m_modelCallback = 0;
    Callback m_callback;
    XVGModel* m_model = nullptr;
    // The one source for the loading, renderable, loaded and failed predicates; no separate flags
    // need to be kept in step with it.
    int32_t m_loadState = kNone;
    bool m_supported = false;
    bool m_usingScaleform = false;
    bool m_forceRTT = false;
    std::vector<XVGButton> m_buttons;
};

} // namespace kevra::render
