/*
 * Joins the navigation machine to the camera, the scene's fades, the voice-over and the video.
 * Control runs in a loop: a command goes through the preprocessors to the controller, the machine
 * calls back through the INavigationSystemActions overrides, and the ends of flights and of the
 * slideshow timer return to the controller as events. Update carries the work that takes time from
 * frame to frame. Position and focus are read from the controller, with no second copy kept here.
 */
#pragma once

#include <kevra/foundation/signal.h>
#include <kevra/foundation/variant.h>
#include <kevra/viewer/playback/animation_manager.h>
#include <kevra/viewer/playback/brio/audio_control.h>
#include <kevra/viewer/playback/brio/navigation_controller.h>
#include <kevra/viewer/playback/brio/navigation_sm.h>
#include <kevra/viewer/playback/brio/visibility.h>
#include <kevra/viewer/playback/navigation_system.h>

#include <json/value.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kevra::viewer {
class SoundManager;
struct ViewerConfig;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

// What saved state restores: the path position and the object the camera rests on, or the
// free camera.
struct NavigationState {
    PathPosition path_position;
    Variant<std::string, Camera> focus;
    bool operator==(const NavigationState& other) const;
};

void Serialize(Json::Value& value, const NavigationState& state);
void DeSerialize(const Json::Value& value, NavigationState& state);

// Delay and fade of a scene animation, milliseconds.
std::pair<int, int> GetAnimationData(AnimationType type);

// The navigation of a topic-organised document: commands pass the edition's preprocessors
// into the navigation machine, whose requests this system carries out as camera moves,
// flights, scene fades and quick-stepping; it keeps each step's voice-over going and plays
// a focused video.
class NavigationSystem final : public NavigationSystemBase, public INavigationSystemActions {
public:
    // At 16 ms a frame this spans 75 frames.
    static constexpr float kSlideshowDuration = 1200; // ms

    // The snap and bounds ratios repeat the defaults of SmartNavigator and CameraConstraints, so a
    // changed default has to be changed in both places. Those classes take doubles: 0.6f passed to
    // them becomes about 0.60000002, not exactly 0.6.
    struct Config {
        float pan_spring_factor = 0.2f;
        float zoom_min_spring_factor = 1.0f;
        float zoom_max_spring_factor = 1.0f;
        float rotate_snap_threshold = 1.0f;
        float path_step_speed = 1.0f;
        float zoom_in_snap_ratio = 0.6f;
        float zoom_out_snap_ratio = 1.6f;
        float zoom_snap_center_distance_ratio = 0.2f;
        float pan_bounds_ratio = 1.1f;
        float max_zoom_size_ratio = 1.05f;
    };

    // The sound manager and the path are held by reference and must outlive the system; the config
    // is copied.
    NavigationSystem(CanvasCamera& camera, const ZPath& path, SoundManager& sounds, UserActivityTracker& tracker,
        const Config& config);
    ~NavigationSystem() override;

    void Init(Scene& scene) override;
    void Update(float step) override;
    void ExecuteCommand(const NavigationCommand& command) override;
    void ExecuteDispatchedCommand(const NavigationCommand& command) override;

    PathPosition GetPathPosition() const override { return m_controller.GetPathPosition(); }
    Signal<PathPosition>& GetPathPositionSignal() override { return m_controller.GetPathPositionSignal(); }
    ZObject* GetFocusObject() const override { return m_controller.GetFocusObject(); }
    Signal<ZObject*>& GetFocusObjectSignal() override { return m_controller.GetFocusObjectSignal(); }
    Signal<std::string>& GetFocusObjectIdSignal() override { return m_focusObjectId; }
    PathPosition GetStartPathPosition() const override { return m_startPosition; }
    bool IsEagleActive() const override { return m_controller.IsInEagleFlight(); }
    Topic* GetCurrentTopic() const { return m_controller.GetCurrentTopic(); }
    ZObject* GetFlightTarget() const { return m_controller.GetFlightTarget(); }
    // Hides the free function of the same name inside this class, so a call to that one from a
    // member needs its namespace in front.
    ZObject* GetFocusObjectForPathPosition(const PathPosition& position) const override;
    SceneState GetSceneStateAt(const PathPosition& position) override;
    void SaveState(Json::Value& value) const override;
    void RestoreState(const Json::Value& value) override;
    void PlayVideoObject(ZVideo& video) override;
    // Covers video only; autoplay asks about the voice-over separately, through
    // IsVoiceoverPlaying.
    bool IsMediaActive() const override { return IsVideoActive(); }
    bool HasMediaEnded() const override;
    // Voice-over-paced autoplay reads these.
    int GetVoiceoverDuration(const PathPosition& position) const override;
    bool IsVoiceoverPlaying() const override;
    void InitializeCamera() override {}
    void EntityBoundsChanged(const std::vector<SceneEntity*>&) override {}

    // The machine calls this and the overrides after it while it is still processing an event, so
    // they run before the command that caused them returns.
    void PanCamera(const glm::dvec2& position) override;
    void ZoomCamera(const glm::dvec2& center, const glm::dvec2& size) override;
    void RotateCamera(const glm::dvec2& center, float angle) override;
    void MoveCamera(const Camera& camera) override;
    void SetCamera(const Camera& camera) override;
    void SetCameraTo(ZObject* target) override;
    void TransitionToObject(ZObject* target, TransitionType transition, float speed) override;
    void AnimateSceneToCurrentState(Topic* topic, const PathPosition& position, AnimationType animation) override;
    void StartSlideshowTimer() override;

    const Config& GetConfig() const { return m_config; }
    // Commands given straight to the controller skip the preprocessors, and with them the
    // filtering, snapping and camera limits.
    NavigationController& GetController() { return m_controller; }
    const NavigationController& GetController() const { return m_controller; }
    const std::vector<std::unique_ptr<NavCmdPreprocessor>>& GetPreprocessors() const { return m_preprocessors; }
    AnimationManager& GetAnimationManager() { return m_animations; }
    const AudioController& GetAudioController() const { return m_audioController; }
    bool IsSlideshowActive() const { return m_slideshowActive; }

private:
    void FocusObjectChanged(ZObject* object);

    Config m_config;
    SoundManager& m_sounds;
    NavigationController m_controller;
    // Order matters, since each may replace the command the next one sees: zoom keys must become
    // zooms before SmartNavigator can snap them. Declared after the controller because some hold a
    // reference to it, and so are destroyed first.
    std::vector<std::unique_ptr<NavCmdPreprocessor>> m_preprocessors;
    VisibilitySystem m_visibility;
    AnimationManager m_animations;
    // Animation ids start at 1 and are not reused, so a stale entry cannot cancel a newer fade: if
    // fade 1 has ended and fade 2 runs, cancelling 1 leaves 2 alone.
    std::unordered_map<ZObject*, int> m_fadeIds;
    AudioPlayer m_audioPlayer;
    // Keeps a reference to the player, so it must stay declared after m_audioPlayer.
    AudioController m_audioController;
    PathPosition m_startPosition { 0, 0 };
    MappedSignal<std::string, ZObject*> m_focusObjectId;
    ObserverHandle m_focusObserver = 0;
    float m_slideshowRemaining = 0;
    // IsSlideshowActive reads this flag and not the remaining time, so the two have to be updated
    // together.
    bool m_slideshowActive = false;
};

NavigationSystem::Config CreateNavigationSystemConfig(const ViewerConfig& config);

} // namespace kevra::viewer::brio
