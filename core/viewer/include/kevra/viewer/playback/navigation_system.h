/*
 * Carries navigation requests from the host and the canvas to the code that moves along the path
 * and the camera. NavigationSystemBase wraps the requests it defines inline in a NavigationCommand
 * and passes them to ExecuteInteractiveCommand, so buttons and gestures share one route and one
 * place where autoplay can be ended. Simple queries bypass that route and read the base's own
 * state: the autoplay object, two signals and a few flags. Init has to supply the scene before
 * anything that relies on GetScene. The base is still abstract: the path position, the focus
 * object and saved state are left for a subclass to implement.
 */
#pragma once

#include <kevra/engine/media_player.h>
#include <kevra/foundation/signal.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/assets/media_asset.h>
#include <kevra/viewer/input/ui_responder.h>
#include <kevra/viewer/playback/autoplay.h>
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/path_position.h>
#include <kevra/viewer/transition_type.h>

#include <boost/dynamic_bitset.hpp>
#include <glm/vec2.hpp>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

namespace kevra::viewer {

class CanvasCamera;
class Scene;
class SceneEntity;
class ZObject;
class ZPath;
class ZVideo;

// One bit per scene object, by the object's index; a set bit means visible.
using SceneState = boost::dynamic_bitset<unsigned long>;

// The bit position is the object's index, so a map fits only the scene whose objects it was built
// from. With indices 0, 1 and 2 and only the second object visible, bit 1 is set and bits 0 and 2
// are clear.
SceneState CreateVisibilityMap(const std::vector<ZObject*>& objects, bool visible);
// Writes to the caller's bitset. One obtained from GetSceneState is a copy, so the change has to
// be handed back through SetSceneState to reach the scene.
void SetVisibility(SceneState& state, const std::vector<ZObject*>& objects, bool visible);
void SetVisibility(SceneState& state, ZObject* object, bool visible);

// The navigator the viewer hands to its host.
class INavigator {
public:
    virtual ~INavigator() = default;

    virtual void GoToOverview() = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    virtual void Step(bool forward) = 0;
    virtual void Up() = 0;
    virtual void GoToPath(const PathPosition& position) = 0;
    virtual void FlyToObjectId(const std::string& id) = 0;
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void StopVideoPlay() = 0;
    // Milliseconds.
    virtual void StartAutoplay(int interval) = 0;
    virtual void StartAutoplayWithVoiceover() = 0;
    virtual void StopAutoplay() = 0;
    virtual bool IsAutoplayStarted() = 0;
    virtual bool IsUpButtonEnabled() const = 0;
    virtual int GetAutoplayInterval() = 0;
    // The view is spelled out by cameraPosition, rotation and size, the same three values that
    // make up a Camera. Scene and camera have separate animation flags, so one can jump while the
    // other moves.
    virtual void SetNavigationStateFree(const PathPosition& position, const glm::dvec2& cameraPosition, float rotation,
        const glm::dvec2& size, bool animateScene, bool animateCamera)
        = 0;
    // The view follows from an object's id instead of coordinates. There is no animateCamera flag
    // here; the transition type and speed are passed in its place.
    virtual void SetNavigationStateFocused(const PathPosition& position, const std::string& objectId, bool animateScene,
        TransitionType transition, float speed)
        = 0;
    virtual void ResumeVideo() = 0;
    virtual void PauseVideo() = 0;
    virtual void SeekVideo(int position) = 0;
    virtual void EnableVideoAutoplay(bool enabled) = 0;
    // This interface names objects by id, so a host needs no ZObject; INavigationSystem adds the
    // counterpart that returns the pointer.
    virtual std::string GetFocusObjectIdForPathPosition(const PathPosition& position) const = 0;
    virtual PathPosition GetPathPosition() const = 0;
    virtual int GetActionCount(int step) const = 0;
    virtual int GetPathLength() const = 0;
    virtual std::string GetFocusObjectId() const = 0;
    virtual Signal<std::string>& GetFocusObjectIdSignal() = 0;
    virtual PathPosition GetStartPathPosition() const = 0;
    virtual Signal<PathPosition>& GetPathPositionSignal() = 0;
    virtual Signal<bool>& GetTransitionActiveSignal() = 0;
    virtual Signal<bool>& GetUpButtonEnabledSignal() = 0;
    virtual Signal<int>& GetAutoplayIntervalSignal() = 0;
    virtual void EnableNavigationConstraints(bool enabled) = 0;
    void GoTo(int step, int action) { GoToPath(PathPosition(step, action)); }
};

// The wider navigation interface the canvas window, the canvas interaction and autoplay use.
class INavigationSystem : public INavigator, public AutoplayOwner {
public:
    using INavigator::GetActionCount;
    using INavigator::GetPathLength;
    using INavigator::GetPathPosition;

    virtual void Init(Scene& scene) = 0;
    // Milliseconds.
    virtual void Update(float dt) = 0;
    virtual void FlyToObject(ZObject* object) = 0;
    // User navigation: stops autoplay where the command asks for it, then executes it.
    virtual void ExecuteInteractiveCommand(const NavigationCommand& command) = 0;
    virtual void BeginGesture() = 0;
    virtual void EndGesture() = 0;
    virtual void Pan(const glm::dvec2& position) = 0;
    virtual void Zoom(const glm::dvec2& center, const glm::dvec2& size) = 0;
    virtual void Rotate(const glm::dvec2& center, float angle) = 0;
    virtual void InitializeCamera() = 0;
    virtual void SaveState(Json::Value& value) const = 0;
    virtual void RestoreState(const Json::Value& value) = 0;
    virtual void PlayVideoObject(ZVideo& video) = 0;
    virtual ZObject* GetFocusObject() const = 0;
    // Separate from the id signal of INavigator, so an implementation has to keep the two in step
    // when the focus changes.
    virtual Signal<ZObject*>& GetFocusObjectSignal() = 0;
    virtual void RefocusCamera() = 0;
    virtual void EntityBoundsChanged(const std::vector<SceneEntity*>& entities) = 0;
    // Returned by value: editing the result leaves the scene as it is.
    virtual SceneState GetSceneState() const = 0;
    virtual SceneState GetSceneStateAt(const PathPosition& position) = 0;
    virtual void SetSceneState(const SceneState& state) = 0;
    virtual Camera GetCameraAt(const PathPosition& position, const render::IntRect& viewport) const = 0;
    virtual Camera CameraForOverview() const = 0;
    virtual Camera CameraForOverview(const render::IntRect& viewport) const = 0;
    virtual Camera CameraForTarget(ZObject* object) const = 0;
    virtual Camera CameraForTarget(ZObject* object, const render::IntRect& viewport) const = 0;
    virtual ZObject* GetFocusObjectForPathPosition(const PathPosition& position) const = 0;
};

// Media player kind of a video: YouTube 0, Vimeo 1, everything else the local player 2.
MediaPlayer::Type VideoTypeToMediaPlayerType(VideoType type);

// What both editions' navigation systems share: every navigator request becomes a command
// run through ExecuteInteractiveCommand, and the base owns autoplay, the video player, the
// overview and target cameras and the scene's visibility state. The editions add the path
// walk and execute the dispatched commands.
class NavigationSystemBase : public INavigationSystem, public NavigationCommandSource, public NavigationCommandHandler {
public:
    // The camera, path and tracker are kept by reference and not owned, so all three must outlive
    // this object.
    NavigationSystemBase(CanvasCamera& camera, const ZPath& path, UserActivityTracker& tracker);
    ~NavigationSystemBase() override;

    void GoToOverview() override;
    // Next and Previous are Step with a fixed direction, so all three produce the same kind of
    // command and a handler needs one case for them.
    void Next() override { ExecuteInteractiveCommand(NavigationCommand::Step(true)); }
    void Previous() override { ExecuteInteractiveCommand(NavigationCommand::Step(false)); }
    void Step(bool forward) override { ExecuteInteractiveCommand(NavigationCommand::Step(forward)); }
    void Up() override { ExecuteInteractiveCommand(NavigationCommand::Up()); }
    // GoTo(2, 1) arrives here too, as PathPosition(2, 1), because INavigator::GoTo is a
    // non-virtual shorthand for this call.
    void GoToPath(const PathPosition& position) override { ExecuteInteractiveCommand(NavigationCommand::GoToPath(position)); }
    void FlyToObjectId(const std::string& id) override;
    void ZoomIn() override;
    void ZoomOut() override;
    void StopVideoPlay() override { ExecuteInteractiveCommand(NavigationCommand::StopVideoPlay()); }
    void StartAutoplay(int interval) override { ExecuteInteractiveCommand(NavigationCommand::StartAutoPlay(interval)); }
    void StartAutoplayWithVoiceover() override { ExecuteInteractiveCommand(NavigationCommand::StartAutoPlayWithVoiceover()); }
    void StopAutoplay() override { ExecuteInteractiveCommand(NavigationCommand::StopAutoPlay()); }
    bool IsAutoplayStarted() override { return m_autoplay.IsStarted(); }
    // Reads the signal that GetUpButtonEnabledSignal hands out, so polling and observing cannot
    // disagree. It is false until SetUpButtonEnabled says otherwise.
    bool IsUpButtonEnabled() const override { return m_upButtonEnabled.Get(); }
    int GetAutoplayInterval() override { return m_autoplay.GetInterval(); }
    void SetNavigationStateFree(const PathPosition& position, const glm::dvec2& cameraPosition, float rotation,
        const glm::dvec2& size, bool animateScene, bool animateCamera) override;
    void SetNavigationStateFocused(const PathPosition& position, const std::string& objectId, bool animateScene,
        TransitionType transition, float speed) override;
    void ResumeVideo() override { ExecuteInteractiveCommand(NavigationCommand::ResumeVideo()); }
    void PauseVideo() override { ExecuteInteractiveCommand(NavigationCommand::PauseVideo()); }
    void SeekVideo(int position) override { ExecuteInteractiveCommand(NavigationCommand::SeekVideo(position)); }
    // Only stores the flag. No command is issued, so a running autoplay is not ended by this call;
    // subclasses read the value through IsVideoAutoplayEnabled.
    void EnableVideoAutoplay(bool enabled) override { m_videoAutoplayEnabled = enabled; }
    std::string GetFocusObjectIdForPathPosition(const PathPosition& position) const override;
    int GetActionCount(int step) const override;
    int GetPathLength() const override;
    std::string GetFocusObjectId() const override;
    Signal<bool>& GetTransitionActiveSignal() override { return m_transitionActive; }
    Signal<bool>& GetUpButtonEnabledSignal() override { return m_upButtonEnabled; }
    Signal<int>& GetAutoplayIntervalSignal() override { return m_autoplay.GetIntervalSignal(); }
    void EnableNavigationConstraints(bool enabled) override { m_navigationConstraintsEnabled = enabled; }

    // Keeps the address only: the scene must outlive its use here, and GetScene returns null until
    // this has run. A subclass that overrides Init has to call this version or set no store by
    // GetScene.
    void Init(Scene& scene) override { m_scene = &scene; }
    // Passes the elapsed time on to autoplay. An override must still call this or update autoplay
    // itself, otherwise autoplay receives no time.
    void Update(float dt) override { m_autoplay.Update(dt); }
    void FlyToObject(ZObject* object) override;
    // The inline requests meet here through a virtual call, so a change in an override reaches
    // host buttons, gestures and video controls alike. Next(), for example, becomes Step(true) and
    // then enters here.
    void ExecuteInteractiveCommand(const NavigationCommand& command) override;
    // The start and end of a gesture take the same route as its pan, zoom and rotate steps, so the
    // commands are issued in the order of the calls.
    void BeginGesture() override { ExecuteInteractiveCommand(NavigationCommand::BeginGesture()); }
    void EndGesture() override { ExecuteInteractiveCommand(NavigationCommand::EndGesture()); }
    void Pan(const glm::dvec2& position) override { ExecuteInteractiveCommand(NavigationCommand::Pan(position)); }
    void Zoom(const glm::dvec2& center, const glm::dvec2& size) override
    {
        ExecuteInteractiveCommand(NavigationCommand::Zoom(center, size));
    }
    void Rotate(const glm::dvec2& center, float angle) override
    {
        ExecuteInteractiveCommand(NavigationCommand::Rotate(center, angle));
    }
    // Zero here and false below stand for having no voiceover; a subclass that plays one must
    // override both so that they agree.
    int GetVoiceoverDuration(const PathPosition&) const override { return 0; }
    bool IsVoiceoverPlaying() const override { return false; }
    void RefocusCamera() override;
    SceneState GetSceneState() const override;
    void SetSceneState(const SceneState& state) override;
    Camera GetCameraAt(const PathPosition& position, const render::IntRect& viewport) const override;
    bool IsVideoActive() const override;
    Camera CameraForOverview() const override;
    Camera CameraForOverview(const render::IntRect& viewport) const override;
    // The result is a separate Camera value; changing it does not move the canvas camera.
    Camera CameraForTarget(ZObject* object) const override;
    Camera CameraForTarget(ZObject* object, const render::IntRect& viewport) const override;

    // Hands out the live camera given to the constructor. Changes made through it take effect
    // without a command, so they do not pass the autoplay check in the command route.
    CanvasCamera& GetCanvasCamera() { return m_camera; }
    const CanvasCamera& GetCanvasCamera() const { return m_camera; }
    NavigationCommandRouter& GetCommandRouter() { return m_commandRouter; }
    // User navigation that ends autoplay: moving along the path or the camera, and stopping a video.
    bool CommandStopsAutoplay(const NavigationCommand& command) const;
    void PlayVideo(VideoType type, const std::string& url);
    void StopVideo();
    void ReportVideoPlay(VideoType type);

protected:
    Scene* GetScene() const { return m_scene; }
    const ZPath& GetPath() const { return m_path; }
    Autoplay& GetAutoplay() { return m_autoplay; }
    // Null while there is no player, so check before use. The base keeps ownership, and the
    // pointer must not be held across PlayVideo or StopVideo, which may replace or destroy the
    // player.
    MediaPlayer* GetMediaPlayer() const { return m_mediaPlayer.get(); }
    UserActivityTracker& GetUserActivityTracker() { return m_userActivityTracker; }
    bool AreNavigationConstraintsEnabled() const { return m_navigationConstraintsEnabled; }
    bool IsVideoAutoplayEnabled() const { return m_videoAutoplayEnabled; }
    // Sets the very signal that GetTransitionActiveSignal returns, so this is how a subclass tells
    // observers that a transition starts or ends.
    void SetTransitionActive(bool active) { m_transitionActive.Set(active); }
    void SetUpButtonEnabled(bool enabled) { m_upButtonEnabled.Set(enabled); }

private:
    CanvasCamera& m_camera;
    const ZPath& m_path;
    Scene* m_scene = nullptr;
    NavigationCommandRouter m_commandRouter;
    // Constructed before m_userActivityTracker is bound, since members are initialised in
    // declaration order. A constructor that passes the tracker on to autoplay has to use its
    // parameter, not the member.
    Autoplay m_autoplay;
    std::unique_ptr<MediaPlayer> m_mediaPlayer;
    // Constraints and video autoplay are both on until the host turns them off.
    bool m_navigationConstraintsEnabled = true;
    bool m_videoAutoplayEnabled = true;
    UserActivityTracker& m_userActivityTracker;
    // The two signals are declared last and so destroyed first. Nothing that runs while the media
    // player or autoplay is being destroyed may still set them.
    Signal<bool> m_transitionActive { false };
    Signal<bool> m_upButtonEnabled { false };
};

} // namespace kevra::viewer
