#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/viewer/common/background.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/view/entity_view.h>

#include <glm/vec2.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace kevra::render {
class Entity;
class ImageEntity;
class RendererInterface;
class Scene;
struct ViewDef;
struct Viewport;
namespace hittest {
class IGeometryHitTest;
}
} // namespace kevra::render

namespace kevra::viewer {

class BackgroundLayer;
class Camera;
class ModelMaps;
class ZObject;

// The views of the background layers and their depth effect.
class BackgroundView final {
public:
    using LayerList = LinkedList<BackgroundLayer, &BackgroundLayer::layer_list_node_>;

    BackgroundView(std::shared_ptr<render::Scene>& scene, LayerList& layers, common_viewer::BackgroundLayerFadeMode mode, ModelMaps& maps);
    // One description per created view, in layer order, and the frame of the nearest layer.
    std::pair<std::vector<common_viewer::Background::LayerDesc>, Rectangle> CreateViewsAndGenerateLayerInfoByDepth(
        std::shared_ptr<render::Scene>& scene, LayerList& layers, ModelMaps& maps);
    void UpdateForView(const render::ViewDef& view);
    double GetMaxDepth() const { return m_background.GetDeepestDepth(); }
    const std::vector<std::unique_ptr<EntityView>>& GetViews() const { return m_views; }

private:
    std::vector<std::unique_ptr<EntityView>> m_views;
    common_viewer::Background m_background;
};

// The two render scenes of an open document, one view per drawn object in the canvas scene
// and the background layers in the other; updates the views every frame and draws both.
class SceneView final {
public:
    SceneView();
    ~SceneView();
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;
    SceneView(SceneView&& other) noexcept;
    SceneView& operator=(SceneView&& other) noexcept;

    void Init(Scene* scene, ModelMaps* maps);
    // Back to the state of a new SceneView.
    void Clear();
    void CreateBackgroundView();
    void CreateEntityViews();
    void AddViewFor(ZObject& object);
    void Update();
    // With requireComplete, false (and the canvas left undrawn) while the background is not
    // fully loaded, and false when the canvas is not.
    bool Render(const Camera& camera, const render::Viewport& viewport, render::RendererInterface* renderer, bool requireComplete);
    bool RenderBackground(const Camera& camera, const render::Viewport& viewport, render::RendererInterface* renderer, bool requireComplete);
    bool RenderCanvas(const Camera& camera, const render::Viewport& viewport, render::RendererInterface* renderer, bool requireComplete);

    const std::shared_ptr<render::Scene>& GetCanvasScene() const;
    const std::shared_ptr<render::Scene>& GetBackgroundScene() const;
    const std::vector<std::unique_ptr<EntityView>>& GetViews() const { return m_views; }
    const BackgroundView* GetBackgroundView() const { return m_backgroundView.get(); }

private:
    void Release();

    Scene* m_scene = nullptr;
    std::vector<std::unique_ptr<EntityView>> m_views;
    std::unique_ptr<BackgroundView> m_backgroundView;
    // Views keep a reference to their scene's pointer: it stays at one address when the
    // SceneView moves.
    struct RenderScenes {
        std::shared_ptr<render::Scene> canvas;
        std::shared_ptr<render::Scene> background;
    };
    std::unique_ptr<RenderScenes> m_scenes;
    ModelMaps* m_modelMaps = nullptr;
    std::unique_ptr<render::hittest::IGeometryHitTest> m_hitTester;
};

// A turning "loading" image over an object; all living spinners turn together.
class LoadingSpinner final {
public:
    LoadingSpinner(std::shared_ptr<render::Scene>& scene, ModelMaps& maps);
    ~LoadingSpinner();
    LoadingSpinner(const LoadingSpinner&) = delete;
    LoadingSpinner& operator=(const LoadingSpinner&) = delete;

    void SetSize(float size);
    void SetPosition(const glm::dvec2& position);
    void SetAngle(float angle);
    void UpdateTransform();
    // Draws just above the given entity, in its group.
    void SetDepthRelativeTo(render::Entity* entity);
    float GetAngle() const { return m_angle; }
    render::ImageEntity* GetImageEntity() const { return m_image; }

    // One turn per second of `time`, all spinners in phase.
    static void UpdateAll(double time);

    ListNode node_;

private:
    std::shared_ptr<render::Scene>& m_scene;
    glm::dvec2 m_position { 0, 0 };
    float m_angle = 0;
    render::ImageEntity* m_image = nullptr;
};

} // namespace kevra::viewer
