/*
 * Turns a scene into render entities and draws them in two passes. SceneView::Init creates two
 * render scenes, fills the background one with layer views and gives the canvas at most one view
 * per scene object. Update refreshes the canvas views, and Render draws the background in
 * perspective before the orthographic canvas. Views own entities inside those render scenes, so
 * teardown destroys the views first and the scenes after them. Loading spinners register in one
 * shared list, through which UpdateAll turns them together.
 */
#include <kevra/viewer/view/scene_view.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/entity.h>
#include <kevra/renderer/hittest/geometry_hit_test.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/view.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/shape_views.h>
#include <kevra/viewer/view/swf_view.h>
#include <kevra/viewer/view/text_view.h>

#include <cmath>
#include <limits>

namespace kevra::viewer {

namespace {

// Destroys views newest first: a view's spinner leaves the render scene while it goes.
void DestroyViews(std::vector<std::unique_ptr<EntityView>>& views)
{
    // Popping fixes the order; vector::clear() leaves the order of destruction unspecified.
    while (!views.empty())
        views.pop_back();
}

} // namespace

BackgroundView::BackgroundView(
    std::shared_ptr<render::Scene>& scene, LayerList& layers, common_viewer::BackgroundLayerFadeMode mode, ModelMaps& maps)
{
    if (layers.IsEmpty())
        return;
    // The views must exist before InitLayers, because each layer description carries the render
    // entity of its view.
    auto [descriptions, reference] = CreateViewsAndGenerateLayerInfoByDepth(scene, layers, maps);
    m_background.InitLayers(*scene, descriptions, reference, mode);
}

// Makes the layer views and, in the same pass, picks the reference rectangle from the nearest
// layer. With image layers at depths 5, 2 and 9, the reference moves from the first view's bounds
// to the second's and stays there. On equal depths the earlier layer wins, and without any view
// the rectangle keeps its initial value.
std::pair<std::vector<common_viewer::Background::LayerDesc>, Rectangle> BackgroundView::CreateViewsAndGenerateLayerInfoByDepth(
    std::shared_ptr<render::Scene>& scene, LayerList& layers, ModelMaps& maps)
{
    std::vector<common_viewer::Background::LayerDesc> descriptions;
    Rectangle reference;
    double nearest = std::numeric_limits<double>::max();
    for (BackgroundLayer* layer = layers.Front(); layer; layer = layers.Next(layer)) {
        switch (layer->GetBackgroundType()) {
        case BACKGROUND_IMAGE:
            m_views.push_back(std::make_unique<ImageView>(scene, static_cast<BackgroundImage&>(*layer), maps));
            descriptions.push_back({ m_views.back()->GetRenderEntity(), layer->GetDepth(), layer->GetFadeScale() });
            break;
        case BACKGROUND_SWF_GRAPHICS:
            m_views.push_back(std::make_unique<SwfView>(scene, static_cast<BackgroundSwfGraphics&>(*layer), maps));
            descriptions.push_back({ m_views.back()->GetRenderEntity(), layer->GetDepth(), layer->GetFadeScale() });
            break;
        case BACKGROUND_UNSUPPORTED:
            LogWarn("BackgroundView::Update: unsupported background type");
            break;
        default:
            break;
        }
        if (layer->GetDepth() < nearest && !m_views.empty()) {
            reference = m_views.back()->GetLocalBounds();
            nearest = layer->GetDepth();
        }
    }
    return { std::move(descriptions), reference };
}

void BackgroundView::UpdateForView(const render::ViewDef& view) { m_background.Update(view); }

SceneView::SceneView() = default;

SceneView::~SceneView() { Release(); }

SceneView::SceneView(SceneView&& other) noexcept { *this = std::move(other); }

// The views held so far are destroyed while their render scenes still exist, since m_scenes is
// replaced only further down.
SceneView& SceneView::operator=(SceneView&& other) noexcept
{
    if (this == &other)
        return *this;
    DestroyViews(m_views);
    m_backgroundView.reset();
    m_scene = std::exchange(other.m_scene, nullptr);
    m_views = std::move(other.m_views);
    // A moved-from vector is valid but has unspecified contents; clearing it makes sure the
    // source's Release finds no views to destroy.
    other.m_views.clear();
    m_backgroundView = std::move(other.m_backgroundView);
    m_scenes = std::move(other.m_scenes);
    m_modelMaps = std::exchange(other.m_modelMaps, nullptr);
    m_hitTester = std::move(other.m_hitTester);
    return *this;
}

// Frees what Init built but keeps m_scene and m_modelMaps, which Clear drops in addition. A second
// call finds nothing left to do, so Init, Clear and the destructor can all call it in any state.
void SceneView::Release()
{
    DestroyViews(m_views);
    m_backgroundView.reset();
    if (m_scenes) {
        // The render scenes are shared pointers that the getters hand out, so they are emptied
        // explicitly: another holder may keep the object itself alive after the reset below.
        if (m_scenes->canvas)
            m_scenes->canvas->Clear();
        if (m_scenes->background)
            m_scenes->background->Clear();
    }
    m_scenes.reset();
    // Goes after the views, because the line, arrow, marker and pencil views were given a raw
    // pointer to it.
    m_hitTester.reset();
}

void SceneView::Clear()
{
    Release();
    m_scene = nullptr;
    m_modelMaps = nullptr;
}

// Can be called again to switch scenes, as the old state is released first. A null scene is
// accepted and yields two empty render scenes; null maps leave out the background and the views
// that need models.
void SceneView::Init(Scene* scene, ModelMaps* maps)
{
    Release();
    m_scene = scene;
    m_modelMaps = maps;
    // Must be set before CreateEntityViews, where AddViewFor passes it on to the stroked shapes.
    m_hitTester = render::hittest::IGeometryHitTest::CreateInstance();
    render::RendererInterface* renderer = render::RendererInterface::Get();
    m_scenes = std::make_unique<RenderScenes>();
    m_scenes->canvas = renderer->CreateScene();
    m_scenes->background = renderer->CreateScene();
    CreateBackgroundView();
    CreateEntityViews();
    if (m_scene)
        m_scene->EntityBoundsChanged();
}

void SceneView::CreateBackgroundView()
{
    if (!m_scene || !m_modelMaps)
        return;
    const Background* background = m_scene->GetBackground();
    // A scene without a background object still gets its layers drawn, with the fade mode reported
    // as unknown.
    common_viewer::BackgroundLayerFadeMode mode = background ? background->GetFadeMode() : common_viewer::FADE_MODE_UNKNOWN;
    m_backgroundView = std::make_unique<BackgroundView>(m_scenes->background, m_scene->GetBackgroundLayers(), mode, *m_modelMaps);
}

void SceneView::CreateEntityViews()
{
    if (!m_scene)
        return;
    for (ZObject* object : m_scene->GetZObjects())
        AddViewFor(*object);
}

// Picks the view class from the object's type tag, and the static_casts rely on that tag matching
// the real class. Before Init, or after Release, there is no canvas and the call does nothing.
void SceneView::AddViewFor(ZObject& object)
{
    if (!m_scenes)
        return;
    std::shared_ptr<render::Scene>& canvas = m_scenes->canvas;
    std::unique_ptr<EntityView> view;
    // Borrowed pointer: m_hitTester stays the owner, and the stroked views merely keep the
    // address.
    auto* hits = m_hitTester.get();
    switch (object.GetObjectType()) {
    case ObjectType::BracketFrame:
        view = std::make_unique<BracketView>(canvas, static_cast<ZBracketFrame&>(object));
        break;
    case ObjectType::RectangleFrame:
        view = std::make_unique<RectangleView>(canvas, static_cast<ZRectangleFrame&>(object));
        break;
    case ObjectType::CircleFrame:
        view = std::make_unique<EllipseView>(canvas, static_cast<ZCircleFrame&>(object));
        break;
    case ObjectType::Line:
        view = std::make_unique<LineView>(canvas, static_cast<ZLine&>(object), hits);
        break;
    case ObjectType::Square:
        view = std::make_unique<RectangleView>(canvas, static_cast<ZSquare&>(object));
        break;
    case ObjectType::Circle:
        view = std::make_unique<EllipseView>(canvas, static_cast<ZCircle&>(object));
        break;
    case ObjectType::Triangle:
        view = std::make_unique<TriangleView>(canvas, static_cast<ZTriangle&>(object));
        break;
    case ObjectType::Arrow:
        view = std::make_unique<ArrowView>(canvas, static_cast<ZArrow&>(object), hits);
        break;
    case ObjectType::Marker:
        view = std::make_unique<MarkerView>(canvas, static_cast<ZMarker&>(object), hits);
        break;
    case ObjectType::Pencil:
        view = std::make_unique<PencilView>(canvas, static_cast<ZPencil&>(object), hits);
        break;
    case ObjectType::Shape: {
        auto& shape = static_cast<ZShape&>(object);
        // Shape type 0 has nothing to draw.
        if (shape.GetShapeType() == 1)
            view = std::make_unique<EllipseView>(canvas, shape);
        else if (shape.GetShapeType() == 2)
            view = std::make_unique<RectangleView>(canvas, shape);
        else if (shape.GetShapeType() == 3)
            view = std::make_unique<TriangleView>(canvas, shape);
        break;
    }
    case ObjectType::Image:
        // Views that load a model need the cache; without it the object is silently left without a
        // view. The same holds for the video, SWF and PDF cases.
        if (m_modelMaps)
            view = std::make_unique<ImageView>(canvas, static_cast<ZImage&>(object), *m_modelMaps);
        break;
    case ObjectType::Video:
        if (m_modelMaps)
            view = std::make_unique<VideoView>(canvas, static_cast<ZVideo&>(object), *m_modelMaps);
        break;
    case ObjectType::Text:
        view = std::make_unique<TextView>(canvas, static_cast<ZText&>(object));
        break;
    case ObjectType::SwfGraphics:
        if (m_modelMaps)
            view = std::make_unique<SwfView>(canvas, static_cast<ZSwfGraphics&>(object), *m_modelMaps);
        break;
    case ObjectType::Pdf:
        if (m_modelMaps)
            view = std::make_unique<SwfView>(canvas, static_cast<ZPdf&>(object), *m_modelMaps);
        break;
    case ObjectType::ChartPdf:
        if (m_modelMaps)
            view = std::make_unique<SwfView>(canvas, static_cast<ZChartPdf&>(object), *m_modelMaps);
        break;
    default:
        // Groups, placeholders, invisible frames, zoom areas and topic containers draw nothing.
        break;
    }
    // Null results are dropped here, so Update can dereference each entry of m_views without a
    // check.
    if (view)
        m_views.push_back(std::move(view));
}

const std::shared_ptr<render::Scene>& SceneView::GetCanvasScene() const
{
    // The getter returns a reference, so the case without scenes needs an object that outlives the
    // call; callers then see a null pointer.
    static const std::shared_ptr<render::Scene> none;
    return m_scenes ? m_scenes->canvas : none;
}

const std::shared_ptr<render::Scene>& SceneView::GetBackgroundScene() const
{
    static const std::shared_ptr<render::Scene> none;
    return m_scenes ? m_scenes->background : none;
}

void SceneView::Update()
{
    TextView::InvalidateStaleGlyphCache();
    for (auto& view : m_views)
        view->Update();
}

// Needs m_scenes, which Render checks beforehand. The depth reported by the background view goes
// into the perspective view, or 0 if there is none.
bool SceneView::RenderBackground(const Camera& camera, const render::Viewport& viewport, render::RendererInterface* renderer, bool requireComplete)
{
    double depth = m_backgroundView ? m_backgroundView->GetMaxDepth() : 0;
    render::ViewDef view = CreatePerspectiveView(camera, viewport, depth);
    if (m_backgroundView)
        m_backgroundView->UpdateForView(view);
    render::RenderPassFlags flags = renderer->RenderScene(m_scenes->background, view, requireComplete);
    return !(flags.loading || flags.incomplete);
}

bool SceneView::RenderCanvas(const Camera& camera, const render::Viewport& viewport, render::RendererInterface* renderer, bool requireComplete)
{
    render::RenderPassFlags flags = renderer->RenderScene(m_scenes->canvas, CreateOrthographicView(camera, viewport), requireComplete);
    return !(flags.loading || flags.incomplete);
}

// Returns false when there is no renderer or Init has not run. Otherwise the result reports
// completeness only if the caller asked for it: with requireComplete false, a canvas that is still
// loading gives true.
bool SceneView::Render(const Camera& camera, const render::Viewport& viewport, render::RendererInterface* renderer, bool requireComplete)
{
    if (!renderer || !m_scenes)
        return false;
    bool backgroundComplete = RenderBackground(camera, viewport, renderer, requireComplete);
    // An incomplete background already decides the answer, so the canvas pass is skipped.
    if (requireComplete && !backgroundComplete)
        return false;
    bool canvasComplete = RenderCanvas(camera, viewport, renderer, requireComplete);
    return !requireComplete || canvasComplete;
}

// Every living spinner, oldest first; main thread only.
static LinkedList<LoadingSpinner, &LoadingSpinner::node_>& Spinners()
{
    // Being local to the function, the list is built on first use and so exists before the first
    // spinner is added.
    static LinkedList<LoadingSpinner, &LoadingSpinner::node_> spinners;
    return spinners;
}

LoadingSpinner::LoadingSpinner(std::shared_ptr<render::Scene>& scene, ModelMaps& maps) : m_scene(scene)
{
    m_image = m_scene->CreateImageEntity();
    // Must come before SetModel: if the callback runs during that call, hiding the image
    // afterwards would undo its SetAlpha(1).
    m_image->SetAlpha(0);
    // The fixed id lets all spinners made with the same maps share one cached model.
    render::ImageModel* model = maps.GetImageModel("__loading", Path(RESOURCES, "images/loading.png"));
    // Shown only once its image is there; a failed load keeps it invisible.
    m_image->SetModel(model, [](render::ImageEntity& entity, bool loaded) {
        if (loaded)
            entity.SetAlpha(1);
    });
    m_image->SetSize(100, 100);
    UpdateTransform();
    Spinners().PushBack(this);
}

LoadingSpinner::~LoadingSpinner()
{
    if (m_scene && m_image)
        m_scene->DeleteEntity(m_image);
    // Without this, UpdateAll would walk into a destroyed spinner.
    Spinners().Remove(this);
}

void LoadingSpinner::SetSize(float size) { m_image->SetSize(size, size); }

void LoadingSpinner::SetPosition(const glm::dvec2& position)
{
    m_position = position;
    UpdateTransform();
}

void LoadingSpinner::SetAngle(float angle)
{
    m_angle = angle;
    UpdateTransform();
}

void LoadingSpinner::UpdateTransform() { m_image->SetTransform(m_position, glm::dvec2(1, 1), m_angle); }

// Moves the spinner under the entity's own parent, directly after the entity. An entity without a
// parent leaves the spinner where it is.
void LoadingSpinner::SetDepthRelativeTo(render::Entity* entity)
{
    if (entity && entity->GetParent())
        entity->GetParent()->AddChildAfter(entity, m_image);
}

// One full turn per unit of time, with the same angle for each spinner. A time of 12.25 leaves the
// fraction 0.25, which becomes about 1.571 radians, a quarter turn. The whole part is removed in
// double precision before the cast to float, so the motion stays smooth at large times.
void LoadingSpinner::UpdateAll(double time)
{
    double whole = 0;
    float angle = float(std::modf(time, &whole) * 6.28318530718);
    auto& spinners = Spinners();
    for (LoadingSpinner* spinner = spinners.Front(); spinner; spinner = spinners.Next(spinner))
        spinner->SetAngle(angle);
}

} // namespace kevra::viewer
