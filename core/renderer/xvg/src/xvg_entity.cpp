/*
 * Keeps an XVG entity in step with its model, from loading to drawing, as a tree of child
 * entities, an impostor image or a Scaleform movie. SetModel registers for the load; success
 * builds the children, a clip mask if needed and an impostor, while failure switches to a fallback
 * SWF entity. Children carry their own full transforms, so each change to this entity's transform
 * is passed on to them. While the fallback is in use, size, origin, clip rectangle and bounds are
 * those of the fallback.
 */
#include <kevra/renderer/xvg/xvg_entity_impl.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/xvg/swf_entity_impl.h>
#include <kevra/renderer/xvg/xvg_impostor.h>
#include <kevra/renderer/xvg/xvg_model.h>

#include "movie_placement.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace kevra::render {

namespace {
// The entity's address identifies its impostor callback, so the callback has to be removed before
// the address can be reused.
uint64_t Key(const XVGEntityImpl* entity)
{
    return reinterpret_cast<uint64_t>(entity);
}
} // namespace

XVGEntityImpl& XVGEntity::Impl() const
{
    return *static_cast<XVGEntityImpl*>(EntityImpl::GetImplForEntity(const_cast<XVGEntity&>(*this)));
}
void XVGEntity::SetModel(XVGModel* model, const std::function<void(XVGEntity&)>& done) { Impl().SetModel(model, done); }
void XVGEntity::SetClipRect(const Rectangle& rect) { Impl().SetClipRect(rect); }
void XVGEntity::SetSize(const glm::vec2& size) { Impl().SetSize(size); }
void XVGEntity::SetOrigin(const glm::vec2& origin) { Impl().SetOrigin(origin); }
void XVGEntity::SetForceRTT(bool force) { Impl().SetForceRTT(force); }
bool XVGEntity::IsSupported() const { return Impl().IsSupported(); }
TBounds2D<float> XVGEntity::GetModelBounds() const { return Impl().GetModelBounds(); }
const std::vector<XVGButton>& XVGEntity::GetButtons() const { return Impl().GetButtons(); }

XVGEntityImpl::XVGEntityImpl(SceneImpl& scene) : EntityGroupImpl(scene, Entity::kXVG, m_xvgFacade)
{
    m_impostorHandler = [this](bool loaded) { ImpostorLoadComplete(loaded); };
    ++Statistics::statics.xvg_entities;
}

XVGEntityImpl::~XVGEntityImpl()
{
    // The handler captures this entity, so it must not stay registered after the entity is gone.
    if (m_impostor)
        m_impostor->RemoveLoadCallback(Key(this));
    SceneImpl& scene = GetScene();
    if (m_clipMask)
        scene.DeleteEntity(m_clipMask);
    if (m_fallback)
        scene.DeleteEntity(m_fallback);
    for (EntityImpl* child : m_entities)
        scene.DeleteEntity(child);
    if (m_model && m_modelCallback != 0)
        m_model->RemoveLoadCallback(m_modelCallback);
    --Statistics::statics.xvg_entities;
}

// Drops the pointers without unregistering, so the destructor makes no further calls into the
// model or the impostor.
void XVGEntityImpl::ForgetModels()
{
    // The entities made from the model are the scene's and learn of it themselves.
    m_model = nullptr;
    m_modelCallback = 0;
    m_impostor = nullptr;
}

void XVGEntityImpl::SetModel(XVGModel* model, const Callback& done)
{
    if (m_model && m_modelCallback != 0)
        m_model->RemoveLoadCallback(m_modelCallback);
    m_modelCallback = 0;
    m_loadState = kLoading;
    m_localBounds = TBounds2D<float>(glm::vec2(0), glm::vec2(1));
    InvalidateWorldBounds();
    m_callback = done;
    m_model = model;
    if (auto* local = dynamic_cast<XVGModelLocal*>(model))
        m_swfPath = local->GetFilePath();
    // Registering comes last, so a callback that fires at once would already find the new model,
    // state and done callback in place.
    if (m_model)
        m_modelCallback = m_model->AddLoadCallback([this](XVGModel::LoadResult result) { OnModelLoaded(result); });
}

void XVGEntityImpl::OnModelLoaded(XVGModel::LoadResult result)
{
    if (result != XVGModel::kLoaded) {
        m_supported = false;
        LogWarn("XVG load was not successful, falling back to Scaleform");
        if (m_model) {
            m_usingScaleform = true;
            if (!m_fallback)
                CreateScaleformEntity();
            InvalidateWorldBounds();
        }
        return;
    }
    m_supported = true;
    if (!m_model->GetModelBounds().IsCleared())
        m_modelBounds = m_model->GetModelBounds();
    CreateEntities();
    PreloadEntities();
    PrepareImpostor();
    // An impostor that finished during PrepareImpostor has already set kLoaded, and that must not
    // be taken back.
    if (m_loadState != kLoaded)
        m_loadState = kEntitiesCreated;
}

void XVGEntityImpl::CreateScaleformEntity()
{
    auto* model = dynamic_cast<XVGModelLocal*>(m_model);
    if (!model)
        return;
    m_fallback = render::CreateSWFEntity(GetScene(), &model->GetSWFModel(), model->GetName() + "-sf", m_swfPath, model->GetCacheDir(),
        GetTransform(), m_clipRect, GetAlpha(), [this](SWFEntity&) { OnFallbackLoaded(); });
    // The renderer draws it in this entity's place.
    m_fallback->SetDisabled(true);
}

void XVGEntityImpl::OnFallbackLoaded()
{
    TBounds2D<float> bounds = GetModelBounds();
    SetSize(bounds.GetSize());
    SetOrigin(bounds.Mins());
    if (m_callback) {
        // The callback is moved out and cleared before it runs, so it is called once and may
        // itself set a new one.
        Callback callback = std::move(m_callback);
        m_callback = nullptr;
        callback(m_xvgFacade);
    }
    InvalidateWorldBounds();
    m_loadState = kLoaded;
}

void XVGEntityImpl::DeleteChildren()
{
    SceneImpl& scene = GetScene();
    if (m_clipMask) {
        // The mask is detached before it is deleted, so the entity does not keep pointing at it.
        SetMask(nullptr);
        scene.DeleteEntity(m_clipMask);
        m_clipMask = nullptr;
    }
    for (EntityImpl* child : m_entities)
        scene.DeleteEntity(child);
    m_entities.clear();
    m_buttons.clear();
}

void XVGEntityImpl::CreateEntities()
{
    auto* model = dynamic_cast<XVGModelLocal*>(m_model);
    if (!model || !model->GetFrame() || model->GetFrame()->instances.empty())
        return;
    // A model that loads again must not leave the earlier tree to be drawn twice.
    DeleteChildren();
    glm::dmat4 transform = GetTransform();
    // The tree is built under the identity transform because toWorld below brings in the real one;
    // a transform picked up by the builder would count twice. The base class method is called to
    // bypass the override, which also updates the mask and the impostor.
    EntityImpl::SetTransform(glm::dmat4(1.0));
    xvg::XVGEntities built = xvg::CreateXVGEntities(*model, this, GetScene());
    EntityImpl::SetTransform(transform);
    m_buttons = std::move(built.buttons);
    m_entities = std::move(built.entities);
    TBounds2D<float> bounds = GetModelBounds();
    SetSize(bounds.GetSize());
    SetOrigin(bounds.Mins());
    // The callback runs before the centre, matrix and bounds are worked out, so a clip rectangle
    // or origin it sets still takes part in them.
    if (m_callback)
        m_callback(m_xvgFacade);
    glm::dmat4 toWorld = ComputeModelToWorldTransform();
    for (EntityImpl* child : m_entities) {
        child->SetAlpha(GetAlpha());
        child->SetTransform(toWorld * child->GetTransform());
    }
    if (HasClipRect()) {
        m_localBounds = TBounds2D<float>(glm::vec2(float(m_clipRect.x), float(m_clipRect.y)),
            glm::vec2(float(m_clipRect.x + m_clipRect.width), float(m_clipRect.y + m_clipRect.height)));
    } else {
        m_localBounds = m_modelBounds;
    }
    // Bounds are kept relative to the centre. A clip at (10, 20), 100 by 50, spans (10, 20) to
    // (110, 70); with a centre of (60, 45) that becomes (-50, -25) to (50, 25).
    glm::vec2 centre = GetCenter();
    m_localBounds = TBounds2D<float>(m_localBounds.Mins() - centre, m_localBounds.Maxs() - centre);
    if (HasClipRect())
        SetupClipMask();
    InvalidateWorldBounds();
}

void XVGEntityImpl::SetupClipMask()
{
    auto shape = std::make_shared<Shape2D>();
    shape->BeginPath();
    // A unit square around the origin lets GetClipMaskTransform give it its size by scale alone:
    // at width 100, -0.5 to 0.5 becomes -50 to 50.
    shape->DrawRectangle(-0.5, -0.5, 0.5, 0.5);
    shape->EndPath();
    CanvasEntityImpl* mask = GetScene().CreateCanvasEntity();
    mask->Insert(std::shared_ptr<DrawingInterface>(shape));
    m_clipMask = mask;
    mask->SetTransform(GetClipMaskTransform());
    SetMask(mask);
}

// Tries the cheapest source first: an impostor the model already has for this clip rectangle, then
// a cached one, then a new one that has to be rendered. If none is available the load state does
// not reach kLoaded here.
void XVGEntityImpl::PrepareImpostor()
{
    auto* model = dynamic_cast<XVGModelLocal*>(m_model);
    if (!model)
        return;
    if (XVGImpostor* found = model->GetImpostor(m_clipRect)) {
        m_impostor = found;
        m_impostor->RegisterLoadCallback(Key(this), m_impostorHandler);
    } else if (XVGImpostor* cached = model->LoadImpostor(this, m_clipRect)) {
        m_impostor = cached;
        m_impostor->RegisterLoadCallback(Key(this), m_impostorHandler);
    } else if (XVGImpostor* created = model->CreateImpostor(this, m_clipRect)) {
        m_impostor = created;
        m_impostor->QueueRTTRequest(Key(this), m_impostorHandler);
    }
}

void XVGEntityImpl::ImpostorLoadComplete(bool)
{
    // The result is ignored, so a failed impostor also ends loading; IsImpostorRenderable asks
    // separately for the bitmap.
    m_loadState = kLoaded;
}

bool XVGEntityImpl::IsImpostorRenderable() const
{
    return m_impostor && m_impostor->IsBitmapLoaded();
}

ImageModel* XVGEntityImpl::GetImpostor() const
{
    return m_impostor ? m_impostor->GetImageModel() : nullptr;
}

glm::ivec2 XVGEntityImpl::GetImpostorResolution() const
{
    return m_impostor ? m_impostor->GetResolution() : glm::ivec2(0);
}

glm::vec2 XVGEntityImpl::GetImpostorSize() const
{
    return m_impostor ? m_impostor->GetSize() : glm::vec2(0);
}

TBounds2D<float> XVGEntityImpl::GetImpostorBounds() const
{
    return placement::ImpostorBounds(GetImpostorSize(), m_clipRect, m_modelBounds, GetCenter());
}

glm::dmat4 XVGEntityImpl::GetBitmapTransform() const
{
    return placement::BitmapTransform(GetTransform(), m_clipRect, m_modelBounds, GetCenter());
}

glm::dmat4 XVGEntityImpl::GetClipMaskTransform() const
{
    glm::dmat4 m = GetTransform();
    // Scaling the first two columns applies the size before the entity's own transform, so the
    // mask turns and moves with it.
    m[0] *= m_clipRect.width;
    m[1] *= m_clipRect.height;
    return m;
}

glm::vec2 XVGEntityImpl::GetCenter() const
{
    return placement::Center(m_clipRect, m_origin, m_size);
}

glm::dmat4 XVGEntityImpl::ComputeModelToWorldTransform() const
{
    glm::vec2 c = GetCenter();
    // The translation applies before the entity's transform, so the model's centre lands on the
    // entity's position. With a centre of (60, 45) and the entity moved to (200, 100) unscaled,
    // the point (70, 45) lands at (210, 100).
    return glm::translate(GetTransform(), glm::dvec3(-c.x, -c.y, 0.0));
}

void XVGEntityImpl::PreloadEntities()
{
    for (EntityImpl* child : m_entities) {
        if (child->GetType() == Entity::kImage)
            static_cast<ImageEntityImpl*>(child)->Preload();
        else if (child->GetType() == Entity::kCanvas)
            static_cast<CanvasEntityImpl*>(child)->Precache();
    }
}

// The fallback is made once and kept when the entity switches back, so a later switch reuses it.
// Without a model the call does nothing.
void XVGEntityImpl::UseScaleform(bool use)
{
    if (!m_model)
        return;
    m_usingScaleform = use;
    if (use && !m_fallback)
        CreateScaleformEntity();
    InvalidateWorldBounds();
}

void XVGEntityImpl::SetSize(const glm::vec2& size)
{
    // Both tests are needed: m_usingScaleform can be set with no fallback, since
    // CreateScaleformEntity makes one only for an XVGModelLocal.
    if (m_usingScaleform && m_fallback)
        m_fallback->SetSize(size);
    else
        m_size = size;
}

void XVGEntityImpl::SetOrigin(const glm::vec2& origin)
{
    if (m_usingScaleform && m_fallback)
        m_fallback->SetOrigin(origin);
    else
        m_origin = origin;
}

// This only stores the rectangle. The mask, local bounds and impostor take it up when the model
// loads, so it has to be set by then.
void XVGEntityImpl::SetClipRect(const Rectangle& rect)
{
    if (m_usingScaleform && m_fallback)
        m_fallback->SetClipRect(rect);
    else
        m_clipRect = rect;
}

void XVGEntityImpl::SetForceRTT(bool force)
{
    m_forceRTT = force;
    if (m_usingScaleform && m_fallback)
        m_fallback->SetForceRTT(force);
}

void XVGEntityImpl::SetAlpha(float alpha)
{
    EntityGroupImpl::SetAlpha(alpha);
    for (EntityImpl* child : m_entities)
        child->SetAlpha(alpha);
    if (m_fallback)
        m_fallback->SetAlpha(alpha);
}

void XVGEntityImpl::SetTransform(const glm::dmat4& transform)
{
    // The delta must be taken before the base class stores the new transform. Moving from x 10 to
    // x 30 gives a delta of 20, which takes a child at 15 to 35. The old transform has to be
    // invertible.
    glm::dmat4 delta = transform * glm::inverse(GetTransform());
    EntityGroupImpl::SetTransform(transform);
    for (EntityImpl* child : m_entities)
        child->SetTransform(delta * child->GetTransform());
    if (m_clipMask)
        m_clipMask->SetTransform(GetClipMaskTransform());
    if (m_impostor)
        m_impostor->UpdateRTTRequest();
    // The movie follows the entity it stands in for.
    if (m_fallback)
        m_fallback->SetTransform(transform);
}

TBounds2D<float> XVGEntityImpl::GetBounds()
{
    if (m_usingScaleform && m_fallback)
        return m_fallback->GetBounds();
    return m_localBounds;
}

TBounds2D<float> XVGEntityImpl::GetModelBounds() const
{
    if (m_usingScaleform && m_fallback)
        return m_fallback->GetModelBounds();
    return m_modelBounds;
}

} // namespace kevra::render
