/*
 * Declares the on-screen side of an open document, which Viewer holds by value and to which it
 * forwards window resizes and saved state. Scene, path, scene view and camera are direct members
 * and exist for the object's whole life. Navigator, model maps, interaction and logo are held
 * through pointers that start out null, so users of their getters have to check them. The document
 * and the render window are only pointed to, never owned.
 */
#pragma once

#include <kevra/foundation/path.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/navigation_editions.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/view/logo_watermark.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>

#include <json/value.h>

#include <memory>
#include <string>
#include <utility>

namespace kevra::platform {
// Only pointers and references to these types appear below, so their headers are not needed here.
class RenderWindow;
struct Event;
} // namespace kevra::platform

namespace kevra::render {
class RendererInterface;
}

namespace kevra::viewer {

class AssetManager;
class Document;
class SoundManager;
struct ViewerConfig;

// 0 no logo, 1 the document's own logo, 2 the built-in watermark.
enum class LogoType : int32_t { None = 0, Document = 1, BuiltIn = 2 };

// Everything one open document needs on screen: scene, path, navigation of its edition,
// camera, views and logo. Reused for every document; its render window comes with the first
// OnResize, and a document opened before that gets its canvas interaction then.
class CanvasWindow final {
public:
    explicit CanvasWindow(NavigationEditions editions = NavigationEditions::Default());
    ~CanvasWindow();
    // Deleting the copy operations also leaves the class without moves, so the scene, path and
    // camera handed out by reference keep their addresses as long as the object lives.
    CanvasWindow(const CanvasWindow&) = delete;
    CanvasWindow& operator=(const CanvasWindow&) = delete;

    // Only stores the path; until then the member holds an empty default path.
    void Init(const Path& cacheDirectory) { m_cacheDirectory = cacheDirectory; }
    void Open(const std::string& oid, Document& document, UserActivityTracker& tracker, const ViewerConfig& config, LogoType logo,
        SoundManager* sounds, AssetManager* assets);
    void Clear();
    void Update(double time);

    bool Draw(render::RendererInterface* renderer, bool requireComplete);
    bool DrawScene(render::RendererInterface* renderer, const Camera& camera, const render::Viewport& viewport, bool requireComplete);
    bool DrawThumbnail(render::RendererInterface* renderer, const PathPosition& position, int width, int height);
    void RenderBackground(render::RendererInterface* renderer, const render::Viewport& viewport) const;

    bool OnEvent(const platform::Event& event);
    void OnResize(platform::RenderWindow* window);
    // Sets a flag and leaves the interaction object itself in place, so it can be switched back on
    // without building it again.
    void EnableCanvasInteraction(bool enabled) { m_interactionEnabled = enabled; }
    void SetCanvasAspectRatio(double ratio);
    double GetCanvasAspectRatio() const { return m_canvasAspectRatio; }
    double GetDocumentAspectRatio() const;
    double GetWindowAspectRatio() const;
    std::pair<int, int> GetWindowSize() const;
    std::pair<int, int> GetDrawableSize() const;
    float GetPointFactor() const;
    render::IntRect CalcCanvasViewport(const render::IntRect& rect) const;
    render::IntRect GetCanvasViewport() const { return m_camera.GetViewport(); }

    NavigationSystemBase* GetNavigator() { return m_navigator.get(); }
    const NavigationSystemBase* GetNavigator() const { return m_navigator.get(); }
    Scene& GetScene() { return m_scene; }
    const Scene& GetScene() const { return m_scene; }
    const ZPath& GetPath() const { return m_path; }
    const SceneView& GetSceneView() const { return m_sceneView; }
    CanvasCamera& GetCanvasCamera() { return m_camera; }
    const CanvasCamera& GetCanvasCamera() const { return m_camera; }
    const LogoWatermark* GetLogo() const { return m_logo.get(); }
    const ModelMaps* GetModelMaps() const { return m_maps.get(); }
    UIResponder* GetCanvasInteraction() { return m_interaction.get(); }

    void SaveState(Json::Value& value) const;
    void RestoreState(const Json::Value& value);

private:
    void UpdateViewport();
    void SetupLogo(AssetManager* assets, LogoType logo);

    // Kept after construction because the edition's navigation is looked up anew for each document
    // that is opened.
    NavigationEditions m_editions;
    Path m_cacheDirectory { DEFAULT, "" };
    // Not owned. Viewer declares its document before its canvas, and members are destroyed in
    // reverse order, so the canvas goes first.
    Document* m_document = nullptr;
    Scene m_scene;
    ZPath m_path;
    std::unique_ptr<NavigationSystemBase> m_navigator;
    std::unique_ptr<ModelMaps> m_maps;
    SceneView m_sceneView;
    std::unique_ptr<UIResponder> m_interaction;
    // Lets the interaction be built later for a document opened without a window. It can be empty,
    // and calling an empty std::function throws, so it must be tested first.
    std::function<std::unique_ptr<UIResponder>(platform::RenderWindow&)> m_createInteraction;
    CanvasCamera m_camera;
    std::unique_ptr<LogoWatermark> m_logo;
    double m_lastUpdateTime = -1;
    // Not owned, and null until a window is supplied, so code that asks for sizes has to handle
    // its absence.
    platform::RenderWindow* m_window = nullptr;
    bool m_interactionEnabled = true;
    // Starts at 0, which GetCanvasAspectRatio returns as it is, so check for zero before dividing
    // by it.
    double m_canvasAspectRatio = 0.0;
};

} // namespace kevra::viewer
