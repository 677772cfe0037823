/*
 * Declares the navigation of one kind of document, with the settings it runs on and the state
 * saved for it. Requests arrive as NavigationCommand values; the camera constraints are a stage
 * that can rewrite them, and ExecuteDispatchedCommand is the entry a router calls. The path
 * position lives in the path navigator and the focused object in a signal, and the public getters
 * read straight from those, so callers and listeners see the same values. Flights and fades last
 * longer than one call, so their progress is held in members between updates.
 */
#pragma once

#include <kevra/foundation/signal.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/playback/animation_manager.h>
#include <kevra/viewer/playback/camera_constraints.h>
#include <kevra/viewer/playback/core/autogroups.h>
#include <kevra/viewer/playback/navigation_system.h>

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace kevra::viewer {
class ISoundChannel;
class SoundManager;
struct ViewerConfig;
} // namespace kevra::viewer

namespace kevra::viewer::core {

// What saved state restores: the path position and how the camera got where it is.
struct NavigationState {
    struct CameraState {
        enum Type : int { kFree = 0, kFocused = 1, kOnPath = 2 };
        // An int and not a Type, so a number read from saved state may lie outside the three
        // enumerators; a switch over it needs a branch for that.
        int type = kFree;
        Camera camera;
        // An id and not a pointer, because a pointer means nothing once the document is loaded
        // again. A default free state has an empty id too, so read `type` first.
        std::string object_id; // the focused object's, empty for the overview
        // Compares every member, even those the type does not need: two focused states with one
        // object_id but different cameras are unequal.
        bool operator==(const CameraState&) const = default;
    };
    PathPosition path { 0, 0 };
    CameraState camera_state;
    bool operator==(const NavigationState&) const = default;
};

void Serialize(Json::Value& value, const NavigationState& state);
// Members missing or of another kind leave the state's values as they are.
void DeSerialize(const Json::Value& value, NavigationState& state);

// The navigation of a zooming-edition document: camera flights along the presentation path,
// step actions shown as fades of whole object groups, voice-over and background sound, the
// video of a video object reached by a flight, and free camera commands kept inside limits.
class NavigationSystem final : public NavigationSystemBase {
public:
    struct Config {
        // With a view 1000 units wide, 0.2 lets the centre go 200 units past the hard range during
        // a drag.
        float pan_spring_factor = 0.2f;
        float zoom_min_spring_factor = 1.0f;
        float zoom_max_spring_factor = 1.0f;
        float rotate_snap_threshold = 1.0f;
        float fade_in_duration = 300.0f; // ms
        // Shorter than a frame at usual rates, so hiding looks immediate, while the 300 ms fade-in
        // spans about 18 frames at 60 per second.
        float fade_out_duration = 1.0f; // ms
        float fly_to_speed = 1.0f;
        float path_step_speed = 1.0f;
        float overview_zoom = 0.9f;
    };

    // The sound manager is kept by reference, and the constraints keep their camera the same way,
    // so both must outlive this object; the config is held as a copy.
    NavigationSystem(CanvasCamera& camera, const ZPath& path, SoundManager& sounds, UserActivityTracker& tracker,
        const Config& config);
    ~NavigationSystem() override;

    void Init(Scene& scene) override;
    void Update(float dt) override;
    void ExecuteCommand(const NavigationCommand& command) override;
    void ExecuteDispatchedCommand(const NavigationCommand& command) override;
    PathPosition GetPathPosition() const override { return m_pathNavigator.GetPosition(); }
    // Equals the path position of a default NavigationState, so a fresh state and the start of the
    // path agree.
    PathPosition GetStartPathPosition() const override { return { 0, 0 }; }
    Signal<PathPosition>& GetPathPositionSignal() override { return m_pathNavigator.GetPathPositionSignal(); }
    ZObject* GetFocusObject() const override { return m_focusObject.Get(); }
    Signal<ZObject*>& GetFocusObjectSignal() override { return m_focusObject; }
    Signal<std::string>& GetFocusObjectIdSignal() override { return m_focusObjectIdSignal; }
    ZObject* GetFocusObjectForPathPosition(const PathPosition& position) const override;
    void InitializeCamera() override;
    void SaveState(Json::Value& value) const override;
    void RestoreState(const Json::Value& value) override;
    void EntityBoundsChanged(const std::vector<SceneEntity*>& entities) override;
    SceneState GetSceneStateAt(const PathPosition& position) override;
    void PlayVideoObject(ZVideo& video) override;
    bool IsMediaActive() const override { return IsVideoActive() || IsVoiceoverPlaying(); }
    bool HasMediaEnded() const override;
    int GetVoiceoverDuration(const PathPosition& position) const override;
    bool IsVoiceoverPlaying() const override;
    bool IsEagleActive() const override { return m_eagleActive; }

    const Autogroups& GetAutogroups() const { return m_autogroups; }
    // 0 free, 1 on the path.
    int GetNavigationMode() const { return m_navigationMode; }
    NavigationState GetCurrentState() const;
    // Refers to the live map, whose contents may change when the groups are updated; copy it to
    // keep a result.
    const std::map<ZObject*, std::vector<ZObject*>>& GetAnimationGroups() const { return m_animationGroups; }
    const CameraConstraintsBase& GetCameraConstraints() const { return m_cameraConstraints; }
    ISoundChannel& GetBackgroundChannel() const { return *m_backgroundChannel; }
    ISoundChannel& GetVoiceoverChannel() const { return *m_voiceoverChannel; }
    void ResetPath() { ResetPathInternal(); }

    // The objects a step action fades: the group of a single-object fade-in, else none.
    std::vector<ZObject*> GetAnimatedObjects(const PathPosition& position) const;

private:
    void ResetPathInternal();
    void MoveAlongPath(bool forward);
    void StepOntoPath(const PathPosition& position);
    void GoToObject(ZObject* object);
    void EagleTo(ZObject* target);
    void UpdateEagleSettings();
    void EagleFinish();
    void ClearFocusObject();
    void ExecutePathStepAction(const PathPosition& position, bool forward, bool animated);
    void UpdateObjectVisibility(const std::vector<ZObject*>& objects, bool visible, float duration);
    void HideAllGroups();
    std::map<ZObject*, std::vector<ZObject*>> BuildAnimationGroups() const;
    void UpdateAnimationGroups();
    void UpdateStateFromCommand(const NavigationCommand& command);
    void PlayForegroundSound();
    void PlayBackgroundSound();
    // The commands that interrupt autoplay are also the ones that start the background sound, so a
    // change to CommandStopsAutoplay changes both behaviours.
    bool CommandStartsBackgroundSound(const NavigationCommand& command) const { return CommandStopsAutoplay(command); }
    void BeforeStartAutoplay();
    static void StopSound(ISoundChannel& channel);
    void SetCameraLimits(const Rectangle& bounds);
    ZObject* GetStepTarget(int step) const;

    Config m_config;
    SoundManager& m_soundManager;
    int m_boundsChangedHandle = -1;
    Autogroups m_autogroups;
    int m_navigationMode = 0;
    PathNavigator m_pathNavigator;
    bool m_eagleActive = false;
    bool m_flyToRequested = false;
    CameraConstraintsBase m_cameraConstraints;
    NavigationState m_state;
    // Null can also stand for the overview, as in FlyToObjectCommand, so m_eagleActive and not
    // this pointer tells whether a flight is running.
    ZObject* m_eagleTarget = nullptr;
    Signal<ZObject*> m_focusObject { nullptr };
    // Declared after m_focusObject, so it is constructed later and destroyed earlier than the
    // signal it maps.
    MappedSignal<std::string, ZObject*> m_focusObjectIdSignal;
    AnimationManager m_animationManager;
    std::map<ZObject*, int> m_fadeAnimations;
    // Walking the map follows pointer values, which can differ between runs; the order inside a
    // group's vector is kept, so results should depend on that order alone.
    std::map<ZObject*, std::vector<ZObject*>> m_animationGroups;
    bool m_firstFlight = true;
    // Neither channel pointer has an initialiser here, so the constructor has to set both: the
    // getters dereference them without a check.
    ISoundChannel* m_backgroundChannel;
    ISoundChannel* m_voiceoverChannel;
};

NavigationSystem::Config CreateNavigationSystemConfig(const ViewerConfig& config);

} // namespace kevra::viewer::core
