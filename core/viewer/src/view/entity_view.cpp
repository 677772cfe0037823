/*
 * Ties a scene entity to the render entity that draws it. Update passes on a changed transform and
 * the current alpha, while SetRenderEntity pushes transform, alpha and enabled state at once to an
 * entity that has just been attached. Bounds are read back from the render entity when there is
 * one and otherwise come from the model. The free functions at the end turn border and fill
 * components into renderer styles.
 */
#include <kevra/viewer/view/entity_view.h>

#include <kevra/foundation/color.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/scene.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/scene_entity.h>
#include <kevra/viewer/scene/z_object.h>

#include <algorithm>
#include <cmath>

namespace kevra::viewer {

// Registers itself with the entity, whose GetBounds asks this view from then on.
EntityView::EntityView(SceneEntity& entity) : m_entity(entity) { entity.SetView(this); }

void EntityView::Update()
{
    if (m_entity.HasTransformedComponent()) {
        TransformedComponent& transformed = m_entity.GetTransformedComponent();
        if (transformed.transformChanged) {
            UpdateTransform();
            // Cleared once the transform has been passed on, so code that also needs the flag must
            // read it before calling Update.
            transformed.transformChanged = false;
        }
    }
    UpdateAlpha();
}

Rectangle EntityView::GetLocalBounds() const
{
    if (!m_renderEntity)
        return m_entity.GetModelBounds();
    TBounds2D<float> bounds = m_renderEntity->GetBounds();
    glm::vec2 size = bounds.GetSize();
    return Rectangle(bounds.Mins().x, bounds.Mins().y, size.x, size.y);
}

Rectangle EntityView::GetWorldBounds() const { return m_entity.GetWorldBounds(); }

// The point is in the entity's local coordinates, and points on the edges count as hits.
bool EntityView::HitTest(const glm::dvec2& point) const
{
    Rectangle bounds = GetLocalBounds();
    return bounds.x <= point.x && point.x <= bounds.x + bounds.width && bounds.y <= point.y && point.y <= bounds.y + bounds.height;
}

void EntityView::UpdateTransform()
{
    if (!m_renderEntity)
        return;
    const Transform2D& t = m_entity.GetTransform();
    // Flipping mirrors the x axis only; scale 2 becomes (-2, 2).
    double sx = m_entity.IsFlipped() ? -t.scale : t.scale;
    m_renderEntity->SetTransform(glm::dvec2(t.x, t.y), glm::dvec2(sx, t.scale), t.rotation);
}

void EntityView::UpdateAlpha()
{
    if (!m_renderEntity)
        return;
    float alpha = m_entity.GetAlpha();
    // NaN on either side never compares equal, so it is written.
    if (!(alpha == m_renderEntity->GetAlpha()))
        m_renderEntity->SetAlpha(alpha);
}

void EntityView::InitWithShape(std::unique_ptr<render::DrawingInterface> shape, std::shared_ptr<render::Scene>& scene)
{
    render::CanvasEntity* entity = scene->CreateCanvasEntity();
    entity->Insert(std::shared_ptr<render::DrawingInterface>(std::move(shape)));
    SetRenderEntity(entity);
}

void EntityView::InitWithModel(render::ShapeModel* model, std::shared_ptr<render::Scene>& scene)
{
    render::CanvasEntity* entity = scene->CreateCanvasEntity();
    entity->Insert(model);
    SetRenderEntity(entity);
}

// A new render entity knows nothing of the model's state, and Update would skip an unchanged
// transform, so everything is pushed here.
void EntityView::SetRenderEntity(render::Entity* entity)
{
    m_renderEntity = entity;
    UpdateTransform();
    UpdateAlpha();
    UpdateEnabledness();
}

void EntityView::UpdateEnabledness()
{
    if (m_renderEntity)
        m_renderEntity->SetDisabled(!m_entity.IsDrawingEnabled());
}

// The cast is unchecked, so call this only on a view whose entity is a ZObject.
ZObject& EntityView::GetZObject() { return static_cast<ZObject&>(m_entity); }
const ZObject& EntityView::GetZObject() const { return static_cast<const ZObject&>(m_entity); }

// A twentieth of the shorter side: 200 by 100 gives 5.
double GetRectangleRatio(double width, double height) { return std::min(width, height) / 20; }

void SetBorderStrokeStyle(render::DrawingInterface& drawing, const HasBorderComponent& border)
{
    // Written as a negated comparison so that NaN is turned away along with negative values; a
    // thickness of 0 still sets the style.
    if (!(border.borderThickness >= 0))
        return;
    drawing.SetLineStyle(render::FillStyle(GetColor(border.borderColor, border.borderAlpha)), border.borderThickness,
        render::kCapRound, render::kJoinRound, 3.0f);
}

render::FillStyle CreateFillStyle(const HasFillComponent& fill)
{
    switch (fill.fillType) {
    case FILL_SOLID:
        return render::FillStyle(GetColor(fill.color, fill.alpha));
    case FILL_LINEAR_GRADIENT:
        return render::CreateVerticalGradient(GetColor(fill.gradStartColor, fill.gradStartAlpha), GetColor(fill.gradEndColor, fill.gradEndAlpha));
    case FILL_RADIAL_GRADIENT:
        // From the centre of the shape's box outwards, start colour inside.
        return render::CreateRadialGradient(0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
            { { GetColor(fill.gradStartColor, fill.gradStartAlpha), 0.0f }, { GetColor(fill.gradEndColor, fill.gradEndAlpha), 1.0f } },
            render::kSpreadPad, render::kUnitRatio);
    // An unknown fill type is logged and drawn in black, so the caller gets a usable style in
    // every case.
    default:
        LogWarn("CreateFillStyle: unsupported fill style");
        return render::FillStyle(Color { 0, 0, 0, 1 });
    }
}

} // namespace kevra::viewer
