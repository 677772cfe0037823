/*
 * Holds what one open document needs on screen: scene, path, camera, navigator, input handling and
 * logo. Open clears the earlier document and builds the new one step by step, later parts
 * referring to earlier ones. From then on Update carries time from the scene to the views, Draw
 * paints background, views and logo, and OnEvent passes input to the interaction. The window may
 * arrive after the document, in which case OnResize completes the work that depends on it. The
 * document itself is borrowed and must live until Clear.
 */
#include <kevra/viewer/canvas_window.h>

#include <kevra/engine/event.h>
#include <kevra/engine/render_window.h>
#include <kevra/foundation/color.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/view/entity_view.h>
#include <kevra/viewer/viewer_config.h>

#include <cmath>

namespace kevra::viewer {

namespace {

// The oid comes from the service: one that could leave the cache directory gets the
// folder of an unknown oid instead.
std::string CacheFolderName(const std::string& oid)
{
    // Both slashes are tested because either separates folders on Windows. An oid "a/b" ends up in
    // the shared fallback folder, while "a.b" is used as it stands.
    if (oid.empty() || oid == "." || oid == ".." || oid.find_first_of("/\\") != std::string::npos)
        return "unknown-oid";
    return oid;
}

} // namespace

CanvasWindow::CanvasWindow(NavigationEditions editions) : m_editions(std::move(editions)) {}

// Clear releases the parts in its own order; plain member destruction would follow the reverse
// order of declaration.
CanvasWindow::~CanvasWindow() { Clear(); }

// Both sounds and assets may be null. Without sounds the editions fall back to plain path
// navigation; without assets no media is loaded and a document's own logo is left out.
void CanvasWindow::Open(const std::string& oid, Document& document, UserActivityTracker& tracker, const ViewerConfig& config,
    LogoType logo, SoundManager* sounds, AssetManager* assets)
{
    Clear();
    m_document = &document;
    m_scene.Init(document, Scene::Config { config.disable_video_download, config.show_video_play_button });
    // Path steps point at scene objects, so the scene is filled first; the subtopic order below in
    // turn needs the finished path.
    m_path.Init(document.GetTinyKevra().GetPath(), m_scene);
    m_scene.InitSubtopicOrder(m_path);
    m_maps = std::make_unique<ModelMaps>(Join(m_cacheDirectory, CacheFolderName(oid)));

    const int type = static_cast<int>(document.GetTinyKevra().GetKevraType().GetValue());
    NavigationParts parts;
    // A type without an edition leaves parts empty and ends in the error below, with the scene
    // filled but no navigator. Methods that need a navigator test for it for this reason.
    if (m_editions.Has(type))
        parts = m_editions.Create(type, NavigationContext { m_scene, m_camera, m_path, sounds, tracker, config, m_window });
    if (!parts.navigator) {
        LogError("Unsupported kevra type %s", std::to_string(type).c_str());
        return;
    }
    // The interaction is null when no window is known yet. The factory is kept beside it so that
    // OnResize can build one.
    m_interaction = std::move(parts.interaction);
    m_createInteraction = std::move(parts.createInteraction);
    m_navigator = std::move(parts.navigator);

    // Each open starts from the document's ratio, which drops a ratio set earlier through
    // SetCanvasAspectRatio.
    m_canvasAspectRatio = GetDocumentAspectRatio();
    UpdateViewport();
    m_sceneView.Init(&m_scene, m_maps.get());
    SetupLogo(assets, logo);
    m_navigator->Init(m_scene);
    if (assets)
        m_scene.LoadMediaAssets(m_path, *assets);
    // The start camera is chosen once viewport and navigator are set up. Updating the views right
    // after it lets a frame be drawn before the first Update.
    m_navigator->InitializeCamera();
    m_sceneView.Update();
}

void CanvasWindow::Clear()
{
    // Views refer to objects of the scene, so they go before the scene is cleared.
    m_sceneView.Clear();
    m_logo.reset();
    m_document = nullptr;
    // The interaction drives the navigator: it goes first.
    m_interaction.reset();
    // Its captures include a raw pointer to the navigator. Left in place, it could build an
    // interaction on a deleted navigator at the next resize.
    m_createInteraction = nullptr;
    m_navigator.reset();
    m_scene.Clear();
    if (m_maps)
        m_maps->Clear();
    m_camera = CanvasCamera();
    m_path = ZPath();
}

void CanvasWindow::Update(double time)
{
    // The first call counts as its own predecessor and gives a step of 0 instead of a jump from
    // the negative start value.
    if (m_lastUpdateTime < 0)
        m_lastUpdateTime = time;
    // Times arrive in seconds and steps go on in milliseconds: from 10.000 to 10.016 the step is
    // 16.
    const float step = static_cast<float>((time - m_lastUpdateTime) * 1000.0);
    m_lastUpdateTime = time;
    m_scene.Update();
    if (m_interaction)
        m_interaction->Update(step);
    if (m_navigator)
        m_navigator->Update(step);
    // The camera moves after interaction and navigator have had their say, and the views follow
    // last, so a frame shows this update's camera and not the one before.
    m_camera.Update(step);
    m_sceneView.Update();
}

void CanvasWindow::UpdateViewport()
{
    const std::pair<int, int> size = GetWindowSize();
    const render::IntRect rect = CalcCanvasViewport(render::IntRect { 0, 0, size.first, size.second });
    // A movement under way was worked out for the old viewport, so it is ended before the size
    // changes; the navigator then refocuses for the new one.
    m_camera.FinishFreeMovement();
    m_camera.FinishTransition();
    m_camera.SetViewport(rect);
    if (m_navigator)
        m_navigator->RefocusCamera();
}

render::IntRect CanvasWindow::CalcCanvasViewport(const render::IntRect& rect) const
{
    // 0.0 stands for no fixed ratio: the canvas takes the whole rectangle.
    if (m_canvasAspectRatio == 0.0)
        return rect;
    return AdjustViewportForAspectRatio(rect, m_canvasAspectRatio);
}

bool CanvasWindow::Draw(render::RendererInterface* renderer, bool requireComplete)
{
    // Cleared even without a document, so the picture of a closed one does not stay.
    renderer->ClearFramebuffer();
    if (!m_scene.GetDocument())
        return false;
    // The camera's viewport is in points and the renderer works in pixels: at a factor of 2, a
    // width of 800 covers 1600.
    const render::Viewport viewport = render::Viewport::CreateFromWindowRect(m_camera.GetViewport(), GetPointFactor());
    RenderBackground(renderer, viewport);
    if (!m_sceneView.Render(m_camera.GetCamera(), viewport, renderer, requireComplete))
        return false;
    if (m_logo) {
        const std::pair<int, int> size = GetWindowSize();
        m_logo->Draw(*renderer, size.first, size.second, GetPointFactor());
    }
    return true;
}

bool CanvasWindow::DrawScene(render::RendererInterface* renderer, const Camera& camera, const render::Viewport& viewport, bool requireComplete)
{
    RenderBackground(renderer, viewport);
    return m_sceneView.Render(camera, viewport, renderer, requireComplete);
}

// Borrows the live navigator: its scene state is swapped for the one at the position, drawn, and
// then put back. The second view update is needed too, or the next frame would still show the
// thumbnail's state. The live camera is not touched, since GetCameraAt returns one of its own.
bool CanvasWindow::DrawThumbnail(render::RendererInterface* renderer, const PathPosition& position, int width, int height)
{
    if (!m_scene.GetDocument() || !m_navigator)
        return false;
    const std::pair<int, int> pixels = GetDrawableSize();
    // The drawing goes into the window's own framebuffer, so a 320 by 180 thumbnail fails in a
    // window 300 pixels wide.
    if (pixels.first < width || pixels.second < height) {
        LogError("CanvasWindow::DrawThumbnail: Window is too small for thumbnail");
        return false;
    }
    const render::IntRect rect { 0, 0, width, height };
    const Camera camera = m_navigator->GetCameraAt(position, rect);
    const SceneState saved = m_navigator->GetSceneState();
    m_navigator->SetSceneState(m_navigator->GetSceneStateAt(position));
    m_sceneView.Update();
    render::Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    RenderBackground(renderer, viewport);
    m_sceneView.Render(camera, viewport, renderer, false);
    m_navigator->SetSceneState(saved);
    m_sceneView.Update();
    return true;
}

void CanvasWindow::RenderBackground(render::RendererInterface* renderer, const render::Viewport& viewport) const
{
    const Background* background = m_scene.GetBackground();
    if (!background)
        return;
    const HasFillComponent& fill = background->GetFill();
    const float x = static_cast<float>(viewport.x), y = static_cast<float>(viewport.y);
    const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
    render::FillStyle style;
    if (fill.fillType == FILL_RADIAL_GRADIENT) {
        const float cx = x + w / 2, cy = y + h / 2;
        // Half the diagonal, so the end colour falls on the corners: 800 by 600 gives 400 and 300,
        // hence a radius of 500.
        const float radius = std::sqrt((w / 2) * (w / 2) + (h / 2) * (h / 2));
        style = render::CreateRadialGradient(cx, cy, radius, cx, cy,
            { { GetColor(fill.gradStartColor, fill.gradStartAlpha), 0.0f }, { GetColor(fill.gradEndColor, fill.gradEndAlpha), 1.0f } },
            render::kSpreadPad, render::kUnitPoint);
    } else {
        style = CreateFillStyle(fill);
    }
    renderer->FillRect(x, y, w, h, style);
}

bool CanvasWindow::OnEvent(const platform::Event& event)
{
    // Plain path navigation has no interaction, and an edition has none until a window is known;
    // in both cases the event is reported as not handled.
    if (!m_interaction || !m_interactionEnabled)
        return false;
    return m_interaction->HandleEvent(event);
}

void CanvasWindow::OnResize(platform::RenderWindow* window)
{
    if (!m_window)
        m_window = window;
    // Serves a document that was opened before the window arrived. Once built, the interaction is
    // not built again by later resizes.
    if (!m_interaction && m_createInteraction && m_window)
        m_interaction = m_createInteraction(*m_window);
    if (m_navigator)
        UpdateViewport();
}

void CanvasWindow::SetCanvasAspectRatio(double ratio)
{
    m_canvasAspectRatio = ratio;
    UpdateViewport();
}

double CanvasWindow::GetDocumentAspectRatio() const
{
    if (!m_document)
        return 0.0;
    switch (m_document->GetAspectRatio()) {
    case ASPECT_RATIO_4_3:
        return 4.0 / 3.0;
    case ASPECT_RATIO_16_9:
        return 16.0 / 9.0;
    default:
        return 0.0;
    }
}

double CanvasWindow::GetWindowAspectRatio() const
{
    const std::pair<int, int> size = GetWindowSize();
    if (!m_window || size.second == 0)
        return 1.0;
    return double(size.first) / double(size.second);
}

std::pair<int, int> CanvasWindow::GetWindowSize() const
{
    if (!m_window)
        return { 0, 0 };
    const platform::Size size = m_window->GetPointSize();
    return { size.width, size.height };
}

// Pixels, as captures and thumbnails need them; GetWindowSize gives points, which are fewer when
// the point factor is above 1.
std::pair<int, int> CanvasWindow::GetDrawableSize() const
{
    if (!m_window)
        return { 0, 0 };
    const platform::Size size = m_window->GetPixelSize();
    return { size.width, size.height };
}

float CanvasWindow::GetPointFactor() const { return m_window ? m_window->GetPointFactor() : 1.0f; }

void CanvasWindow::SetupLogo(AssetManager* assets, LogoType logo)
{
    if (logo == LogoType::BuiltIn) {
        m_logo = std::make_unique<LogoWatermark>();
    } else if (logo == LogoType::Document && assets && m_document) {
        if (const auto& model = m_document->GetTinyKevra().GetLogo())
            m_logo = std::make_unique<LogoWatermark>(*assets, MediaAssetComponent(*model));
    }
}

void CanvasWindow::SaveState(Json::Value& value) const
{
    if (m_navigator)
        m_navigator->SaveState(value);
}

// Without a navigator the value is ignored, so state has to be restored after Open and not before.
void CanvasWindow::RestoreState(const Json::Value& value)
{
    if (m_navigator)
        m_navigator->RestoreState(value);
}

} // namespace kevra::viewer
