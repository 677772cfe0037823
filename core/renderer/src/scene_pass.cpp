/*
 * Draws a scene for one view, from loading its entities to executing or discarding the draw
 * commands. RenderScene updates the scene, gathers and culls candidates, and stamps the survivors;
 * the walk from the root then draws only entities carrying the current stamp, so the tree and not
 * the visible list sets the order. Masks nest through the stencil buffer: the size of m_maskStack
 * is the depth a pixel must hold for content to be drawn there. Hooks registered per entity type
 * take precedence over the built-in drawing and preloading.
 */
#include <kevra/foundation/log.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/level_select.h>
#include <kevra/renderer/offscreen.h>
#include <kevra/renderer/shader.h>
#include <kevra/renderer/taa.h>
#include <kevra/renderer/text_entity_impl.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>

#include <glm/ext/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace kevra::render {

namespace {
// The low seven bits of a pixel's stencil value hold its mask depth; the top bit belongs
// to bitmap fills.
constexpr std::size_t kMaxMaskDepth = 127;
constexpr uint8_t kMaskDepthBits = 0x7f;

// The reference is cut to eight bits, which loses nothing because callers pass a mask depth of at
// most 127. Pixels failing the stencil or depth test keep their value.
RenderState StencilState(uint8_t readMask, uint8_t writeMask, std::size_t ref, StencilFunction func, StencilOp pass)
{
    RenderState state = RenderState::kDefaultRenderState;
    state.stencil_enable = true;
    state.stencil_read_mask = readMask;
    state.stencil_write_mask = writeMask;
    state.stencil_ref = static_cast<uint8_t>(ref);
    state.stencil_func = func;
    state.stencil_fail_op = kStencilKeep;
    state.stencil_depth_fail_op = kStencilKeep;
    state.stencil_pass_op = pass;
    return state;
}
} // namespace

namespace {
// An empty hook removes the entry: the kind goes back to its built-in drawing.
template <typename Hooks, typename Hook>
void SetHook(Hooks& hooks, int32_t type, Hook hook)
{
    auto it = std::find_if(hooks.begin(), hooks.end(), [type](const auto& entry) { return entry.first == type; });
    if (!hook) {
        if (it != hooks.end())
            hooks.erase(it);
    } else if (it != hooks.end()) {
        it->second = std::move(hook);
    } else {
        hooks.emplace_back(type, std::move(hook));
    }
}
} // namespace

// The hook's return value also decides whether RenderNode goes on to the children of a group.
void Renderer::SetEntityDraw(int32_t type, EntityDraw draw)
{
    SetHook(m_entityDraws, type, std::move(draw));
}

void Renderer::SetEntityPreload(int32_t type, EntityPreload preload)
{
    SetHook(m_entityPreloads, type, std::move(preload));
}

// Returns true when nothing is left to wait for, which includes an image without a local model. A
// registered hook replaces the built-in check entirely.
bool Renderer::PreloadEntity(EntityImpl& entity, const View& view)
{
    for (auto& [type, preload] : m_entityPreloads) {
        if (type == entity.GetType())
            return preload(entity, view);
    }
    if (entity.GetType() == Entity::kImage) {
        auto& image = static_cast<ImageEntityImpl&>(entity);
        auto* model = dynamic_cast<ImageModelLocal*>(image.GetModel());
        if (!model)
            return true;
        if (!model->IsLoaded())
            model->Load();
        return PreloadImageLOD(entity, *model, image.GetModelMatrix(), image.GetClipRect(), view);
    }
    if (entity.GetType() == Entity::kCanvas) {
        auto& canvas = static_cast<CanvasEntityImpl&>(entity);
        return PreloadShapeLODs(canvas.GetShapes(), ShapeModelLocal::GetShapeLODForScale(canvas.GetWindowScale(view)));
    }
    return true;
}

void Renderer::LoadScene(const std::shared_ptr<Scene>& scene)
{
    if (!scene)
        return;
    SceneImpl& impl = scene->GetImpl();
    for (const auto& entity : impl.GetEntities())
        LoadEntity(*entity);
    // This reference keeps the scene alive after its caller lets go. Ready then spares later
    // passes the load.
    m_loadedScenes.push_back(scene);
    impl.Ready();
}

void Renderer::LoadEntity(EntityImpl& entity)
{
    switch (entity.GetType()) {
    case Entity::kImage:
        LoadEntity(static_cast<ImageEntityImpl&>(entity));
        break;
    case Entity::kCanvas:
        LoadEntity(static_cast<CanvasEntityImpl&>(entity));
        break;
    default:
        break;
    }
}

void Renderer::LoadEntity(ImageEntityImpl& entity)
{
    entity.Preload();
}

void Renderer::LoadEntity(CanvasEntityImpl& entity)
{
    entity.Precache();
}

bool Renderer::PreloadLODs(const std::vector<EntityImpl*>& entities, const View& view)
{
    bool ready = true;
    for (EntityImpl* entity : entities) {
        switch (entity->GetType()) {
        case Entity::kGroup:
        case Entity::kText:
        case Entity::kXVG:
            break;
        case Entity::kImage:
        case Entity::kCanvas:
            // Every entity is asked, so that each requests what it lacks.
            if (!PreloadEntity(*entity, view))
                ready = false;
            break;
        default: // movies are never known to be complete
            ready = false;
            break;
        }
    }
    return ready;
}

// An offscreen target's own point size wins over supersampling, which applies only when drawing
// without one.
float Renderer::GetPassPointSize() const
{
    if (m_currentOffscreen)
        return static_cast<float>(m_currentOffscreen->GetPointSize());
    return m_antialiasMode == kAntialiasSSAA ? static_cast<float>(kSupersamplingFactor) : 1.0f;
}

View Renderer::MakePassView(const ViewDef& def) const
{
    float pointSize = GetPassPointSize();
    Viewport viewport = def.viewport;
    // Scaled values are cut toward zero, so a width of 101 at point size 1.5 becomes 151. The
    // viewport takes only the factor of the pass, while the View also receives the window's
    // m_pointSize.
    if (pointSize != 1.0f) {
        viewport.x = static_cast<int32_t>(static_cast<float>(viewport.x) * pointSize);
        viewport.y = static_cast<int32_t>(static_cast<float>(viewport.y) * pointSize);
        viewport.width = static_cast<int32_t>(static_cast<float>(viewport.width) * pointSize);
        viewport.height = static_cast<int32_t>(static_cast<float>(viewport.height) * pointSize);
    }
    View view(ViewDef { def.camera, viewport }, pointSize * m_pointSize);
    if (m_antialiasMode == kAntialiasTAA && !m_currentOffscreen) {
        // World bounds and culling keep the unjittered projection: the jitter is under a pixel.
        view.projection = TAA::JitterProjection(view.projection, viewport.width, viewport.height, m_frameIndex);
        // The product has to be formed again, or drawing would use a matrix that disagrees with
        // the jittered projection.
        view.view_projection = view.projection * view.view_matrix;
    }
    return view;
}

TBounds2D<float> GetLocalViewBounds(const EntityImpl& entity, const glm::dmat4& matrix, const View& view)
{
    if (!view.IsPerspective())
        return transform::GlobalBoundsToLocal(matrix, view.world_bounds);
    // Under perspective the visible area depends on distance, so the bounds are taken at the
    // view-space depth of the entity's position.
    double depth = (view.view_matrix * glm::dvec4(entity.GetPosition(), 1.0)).z;
    return transform::GlobalBoundsToLocal(matrix, view.ComputeWorldBounds(depth));
}

// The output must be empty on entry, because its final size is subtracted from the entity count
// for the statistics. A perspective view asks for all entities, and culling is then left to
// CullViewEntities.
void Renderer::GetEntitiesInView(SceneImpl& scene, const TBounds2D<double>& bounds, bool all, std::vector<EntityImpl*>& out) const
{
    if (all)
        scene.AddAllEntities(out);
    else
        scene.AddViewEntities(bounds, out);
    m_currentStatistics->spatial_culled += static_cast<int32_t>(scene.GetNumEntities()) - static_cast<int32_t>(out.size());
}

bool Renderer::CullViewEntity(const EntityImpl& entity, const View& view) const
{
    if (entity.IsDisabled())
        return true;
    if (entity.GetAlpha() == 0.0f) {
        ++m_currentStatistics->alpha_culled;
        return true;
    }
    const glm::dmat4& p = view.projection;
    double depth = glm::dot(entity.GetPosition() - view.eye_position, view.view_axis);
    // This is the clip-space w at the entity's depth, so the smallest radius kept grows with w.
    // With w of 10 and a factor of 0.01, a radius below 0.1 is culled and one of exactly 0.1
    // stays. An orthographic projection has w of 1 everywhere, which leaves the factor itself as
    // the limit.
    double w = depth * p[2][3] + p[3][3];
    double threshold = w * view.cull_radius_factor;
    if (threshold > const_cast<EntityImpl&>(entity).GetWorldRadius()) {
        ++m_currentStatistics->size_culled;
        return true;
    }
    return false;
}

// Fills a gap with the last element and tests that slot again. Culling B from A, B, C, D leaves A,
// D, C with D tested next. The changed order does no harm, since the list is only used for
// stamping.
void Renderer::CullViewEntities(std::vector<EntityImpl*>& entities, const View& view) const
{
    for (std::size_t i = 0; i < entities.size();) {
        if (CullViewEntity(*entities[i], view)) {
            entities[i] = entities.back();
            entities.pop_back();
        } else {
            ++i;
        }
    }
}

RenderPassFlags Renderer::RenderScene(const std::shared_ptr<Scene>& scene, const ViewDef& def, bool discard)
{
    if (!scene)
        return {};
    View view = MakePassView(def);
    SceneImpl& impl = scene->GetImpl();
    if (!impl.IsReady())
        LoadScene(scene);
    // The quad tree has to reflect recent moves before it is queried below.
    impl.Update();

    m_visibleEntities.clear();
    GetEntitiesInView(impl, view.world_bounds, view.IsPerspective(), m_visibleEntities);
    CullViewEntities(m_visibleEntities, view);
    RenderPassFlags flags = RenderViewEntities(impl.GetRootEntity(), m_visibleEntities, view);
    // Even with discard set, a pass that is neither loading nor incomplete is executed.
    if (discard && (flags.loading || flags.incomplete))
        DiscardDrawCommands();
    else
        ExecuteDrawCommands(view.viewport);
    return flags;
}

void Renderer::BeginPass(const std::vector<EntityImpl*>& visible)
{
    m_passFlags = {};
    // A new stamp makes the marks of earlier passes stale at once, without visiting the entities
    // that carry them.
    ++m_renderStamp;
    for (EntityImpl* entity : visible)
        entity->SetRenderStamp(m_renderStamp);
    m_maskStack.clear();
    m_maskMode = false;
}

RenderPassFlags Renderer::RenderViewEntities(EntityImpl* root, const std::vector<EntityImpl*>& visible, const View& view)
{
    BeginPass(visible);
    if (root)
        RenderNode(root, view);
    return m_passFlags;
}

bool Renderer::IsVisibleInPass(const EntityImpl& entity) const
{
    return entity.GetRenderStamp() == m_renderStamp;
}

void Renderer::RenderNode(EntityImpl* entity, const View& view)
{
    // An entity that is not visible takes its whole subtree with it. Masks are skipped here
    // because they are drawn through the entity they belong to.
    if (!IsVisibleInPass(*entity) || entity->IsMask())
        return;
    bool pushed = false;
    if (EntityImpl* mask = entity->GetMask()) {
        // A mask outside the view lets nothing through, so the entity and its children are
        // dropped.
        if (!IsVisibleInPass(*mask))
            return;
        if (m_maskStack.size() < kMaxMaskDepth) {
            // The mask is drawn before it is pushed, so it tests against the outer depth n and
            // raises matching pixels to n + 1. After the push, content tests for n + 1 and so
            // appears only inside the mask.
            m_maskMode = true;
            RenderMaskNode(mask, view);
            m_maskMode = false;
            m_maskStack.push_back(mask);
            pushed = true;
        } else {
            // A deeper mask would carry into the bit that bitmap fills own.
            LogError("Renderer::RenderNode: masks nested deeper than %d are not applied", static_cast<int>(kMaxMaskDepth));
        }
    }
    if (RenderEntity(*entity, view) && entity->IsGroup()) {
        static_cast<EntityGroupImpl*>(entity)->GetChildren().ForEach([&](EntityImpl* child) { RenderNode(child, view); });
    }
    if (pushed) {
        EntityImpl* mask = m_maskStack.back();
        // Popped before the state is built, so the reference is the outer depth n. Where n is less
        // than the stored depth, the pixel is set back to n: for an outermost mask, 1 returns to
        // 0. The write mask leaves the top bit alone.
        m_maskStack.pop_back();
        RenderState pop = StencilState(kMaskDepthBits, kMaskDepthBits, m_maskStack.size(), kStencilLess, kStencilReplace);
        pop.color_writes_off = true;
        DrawCoverGeometry(*mask, view, pop);
    }
}

// Unlike RenderNode, this does not look at an entity's own mask, so a mask within a mask has no
// effect.
void Renderer::RenderMaskNode(EntityImpl* entity, const View& view)
{
    if (!IsVisibleInPass(*entity))
        return;
    if (RenderEntity(*entity, view) && entity->IsGroup()) {
        static_cast<EntityGroupImpl*>(entity)->GetChildren().ForEach([&](EntityImpl* child) { RenderMaskNode(child, view); });
    }
}

// The result says whether to descend into children. Built-in drawing always answers true, and a
// group draws nothing itself.
bool Renderer::RenderEntity(EntityImpl& entity, const View& view)
{
    ++m_currentStatistics->entities_visited;
    for (auto& [type, draw] : m_entityDraws) {
        if (type == entity.GetType())
            return draw(entity, view);
    }
    if (entity.GetType() == Entity::kCanvas)
        RenderShapeEntity(static_cast<CanvasEntityImpl&>(entity), view);
    else if (entity.GetType() == Entity::kImage)
        RenderImageEntity(static_cast<ImageEntityImpl&>(entity), view);
    else if (entity.GetType() == Entity::kText)
        RenderTextEntity(static_cast<TextEntityImpl&>(entity), view);
    return true;
}

RenderState Renderer::GetRenderStateForEntity(const EntityImpl&) const
{
    // Testing for equality also keeps overlapping mask shapes from counting twice: once a pixel
    // has gone from 0 to 1, a second shape no longer matches 0.
    RenderState state = StencilState(
        kMaskDepthBits, kMaskDepthBits, m_maskStack.size(), kStencilEqual, m_maskMode ? kStencilIncrement : kStencilKeep);
    state.color_writes_off = m_maskMode;
    return state;
}

RenderState Renderer::GetRenderStateForBitmapFillMask() const
{
    // The test reads all eight bits but writes only the top one. At depth 1 a pixel goes from 0x01
    // to 0x81 and then fails the test, so overlapping geometry cannot flip it back.
    RenderState state = StencilState(0xff, 0x80, m_maskStack.size(), kStencilEqual, kStencilInvert);
    state.color_writes_off = true;
    return state;
}

void Renderer::DrawCoverGeometry(EntityImpl& entity, const View& view, const RenderState& state)
{
    TBounds2D<float> bounds = entity.GetBounds();
    glm::dvec2 size = glm::dvec2(bounds.GetSize());
    // Stretches the unit quad over the entity's local bounds: for bounds from (10, 20) to (110,
    // 70), corner (0, 0) lands on (10, 20) and (1, 1) on (110, 70). The product stays in double
    // precision until the final cast.
    glm::dmat4 model = entity.GetTransform() * glm::scale(glm::translate(glm::dmat4(1.0), glm::dvec3(glm::dvec2(bounds.Mins()), 0.0)), glm::dvec3(size, 1.0));
    ShapeSubmesh quad;
    quad.topology = kTopologyTriangles;
    // Six indices make the two triangles of a single quad.
    quad.index_count = 6;
    DrawToStencil(GetUnitQuadMesh(), quad, glm::mat4(view.view_projection * model), state, "Renderer::DrawCoverGeometry: out of frame memory");
}

} // namespace kevra::render
