#pragma once

#include <kevra/viewer/input/ui_responder.h>
#include <kevra/viewer/playback/navigation_system.h>
#include <kevra/viewer/path/z_path.h>

#include <functional>
#include <map>
#include <memory>

namespace kevra::platform {
class RenderWindow;
}

namespace kevra::viewer {

class CanvasCamera;
class Scene;
class SoundManager;
struct ViewerConfig;

// What an edition's navigation is built from when a document opens.
struct NavigationContext {
    Scene& scene;
    CanvasCamera& camera;
    const ZPath& path;
    SoundManager* sounds;
    UserActivityTracker& tracker;
    const ViewerConfig& config;
    platform::RenderWindow* window;
};

// One edition's navigation system and the canvas interaction that drives it; the
// interaction may be empty. An edition that has an interaction also says how to build it
// on a window, for a document opened before the canvas had one.
struct NavigationParts {
    std::unique_ptr<NavigationSystemBase> navigator;
    std::unique_ptr<UIResponder> interaction;
    std::function<std::unique_ptr<UIResponder>(platform::RenderWindow&)> createInteraction;
};

using NavigationFactory = std::function<NavigationParts(const NavigationContext&)>;

// The navigation of each document edition (`tinykdom2::KevraType`), looked up when a
// document opens. By default the zooming edition gets `core::NavigationSystem` and Brio
// `brio::NavigationSystem`, each with its canvas interaction when the canvas has a window;
// opened without a sound manager, either falls back to `PathNavigationSystem`.
class NavigationEditions final {
public:
    // The editions this build knows.
    static NavigationEditions Default();

    void Set(int kevraType, NavigationFactory factory) { m_factories[kevraType] = std::move(factory); }
    bool Has(int kevraType) const { return m_factories.count(kevraType) > 0; }
    // Empty parts for an edition that is not registered.
    NavigationParts Create(int kevraType, const NavigationContext& context) const;

private:
    std::map<int, NavigationFactory> m_factories;
};

// The least navigation over the base: it follows the path step by step, cutting the camera
// to each step's target, and shows the overview for Up and the overview command.
class PathNavigationSystem : public NavigationSystemBase {
public:
    PathNavigationSystem(CanvasCamera& camera, const ZPath& path, UserActivityTracker& tracker);

    void Init(Scene& scene) override;
    void Update(float dt) override;
    void ExecuteCommand(const NavigationCommand& command) override;
    void ExecuteDispatchedCommand(const NavigationCommand& command) override;

    PathPosition GetPathPosition() const override { return m_navigator.GetPosition(); }
    PathPosition GetStartPathPosition() const override { return m_start; }
    Signal<PathPosition>& GetPathPositionSignal() override { return m_navigator.GetPathPositionSignal(); }
    Signal<std::string>& GetFocusObjectIdSignal() override { return m_focusId; }
    void InitializeCamera() override;
    void SaveState(Json::Value& value) const override;
    void RestoreState(const Json::Value& value) override;
    void PlayVideoObject(ZVideo&) override {}
    bool IsMediaActive() const override { return IsVideoActive(); }
    bool HasMediaEnded() const override { return false; }
    ZObject* GetFocusObject() const override { return m_focus.Get(); }
    Signal<ZObject*>& GetFocusObjectSignal() override { return m_focus; }
    void EntityBoundsChanged(const std::vector<SceneEntity*>&) override {}
    SceneState GetSceneStateAt(const PathPosition&) override { return GetSceneState(); }
    bool IsEagleActive() const override { return false; }
    ZObject* GetFocusObjectForPathPosition(const PathPosition& position) const override;

private:
    void MoveTo(const PathPosition& position);
    void Focus(ZObject* object);

    PathNavigator m_navigator;
    PathPosition m_start { 0, 0 };
    Signal<std::string> m_focusId;
    Signal<ZObject*> m_focus { nullptr };
};

} // namespace kevra::viewer
