/*
 * Turns navigation requests into commands and computes the cameras, scene visibility and video
 * playback that go with them. The public navigation calls build a NavigationCommand and send it
 * through ExecuteInteractiveCommand, which first stops a running autoplay if the command calls for
 * it and then runs ExecuteCommand. Camera queries all end in CameraForTarget or CameraForOverview,
 * where a null object stands for the overview. Scene lookups depend on m_scene, which may be null,
 * so the methods that use it check it first. Video calls share one m_mediaPlayer, which is null
 * when no video is loaded.
 */
#include <kevra/viewer/playback/navigation_system.h>

#include <kevra/engine/host_interface.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/log.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object.h>

namespace kevra::viewer {

// The bits are addressed by ZObject::GetIndex, not by position in the vector; the vector only
// supplies the size.
SceneState CreateVisibilityMap(const std::vector<ZObject*>& objects, bool visible)
{
    SceneState state(objects.size());
    if (visible)
        state.set();
    return state;
}

void SetVisibility(SceneState& state, ZObject* object, bool visible)
{
    // A null object gets index -1 and so takes the same early return as an object outside the set.
    const int index = object ? object->GetIndex() : -1;
    // An object of another scene has no bit here; leave the set alone rather than write past it.
    if (index < 0 || static_cast<std::size_t>(index) >= state.size())
        return;
    state[static_cast<std::size_t>(index)] = visible;
}

void SetVisibility(SceneState& state, const std::vector<ZObject*>& objects, bool visible)
{
    for (ZObject* object : objects)
        SetVisibility(state, object, visible);
}

// These numbers go to HostInterface::CreateMediaPlayer and must agree with the host. Local video
// takes the default and gives 2; the sound manager asks for its players with 3.
MediaPlayer::Type VideoTypeToMediaPlayerType(VideoType type)
{
    switch (type) {
    case VideoType::YouTube:
        return 0;
    case VideoType::Vimeo:
        return 1;
    default:
        return 2;
    }
}

// The camera, path and tracker are held by reference, so they must outlive this object. m_autoplay
// receives this before construction has finished.
NavigationSystemBase::NavigationSystemBase(CanvasCamera& camera, const ZPath& path, UserActivityTracker& tracker)
    : m_camera(camera)
    , m_path(path)
    , m_autoplay(this)
    , m_userActivityTracker(tracker)
{
}

NavigationSystemBase::~NavigationSystemBase() = default;

void NavigationSystemBase::GoToOverview()
{
    ExecuteInteractiveCommand(NavigationCommand::FlyToOverview(FlightTrigger::FreeNavigation));
}

void NavigationSystemBase::FlyToObject(ZObject* object)
{
    ExecuteInteractiveCommand(NavigationCommand::FlyToObject(object, FlightTrigger::FreeNavigation));
}

void NavigationSystemBase::FlyToObjectId(const std::string& id)
{
    if (!m_scene)
        return;
    // An empty id is a request for the null object, which CameraForTarget frames as the overview.
    // An unknown id, by contrast, issues no command at all.
    if (id.empty()) {
        FlyToObject(nullptr);
        return;
    }
    if (ZObject* object = m_scene->GetObjectByStringId(id)) // the scene logs a miss itself
        FlyToObject(object);
}

void NavigationSystemBase::ZoomIn()
{
    // The zoom runs as a complete gesture of its own, so the begin and end calls must stay paired
    // around the command.
    BeginGesture();
    ExecuteInteractiveCommand(NavigationCommand::ZoomIn());
    EndGesture();
}

void NavigationSystemBase::ZoomOut()
{
    BeginGesture();
    ExecuteInteractiveCommand(NavigationCommand::ZoomOut());
    EndGesture();
}

void NavigationSystemBase::SetNavigationStateFree(const PathPosition& position, const glm::dvec2& cameraPosition,
    float rotation, const glm::dvec2& size, bool animateScene, bool animateCamera)
{
    // The requested size is fitted to the aspect of the camera's target before the command is
    // built, so the command already carries the adjusted view.
    const Camera camera(cameraPosition, rotation, StretchToTargetAspect(size, m_camera.GetTargetSize()));
    ExecuteInteractiveCommand(NavigationCommand::SetNavigationStateFree(position, camera, animateScene, animateCamera));
}

void NavigationSystemBase::SetNavigationStateFocused(const PathPosition& position, const std::string& objectId,
    bool animateScene, TransitionType transition, float speed)
{
    // The target stays null for an empty id, an unknown id or a missing scene. The command is
    // still executed then, so the path position is passed on even without a focus object.
    ZObject* target = nullptr;
    if (!objectId.empty() && m_scene) {
        target = m_scene->GetObjectByStringId(objectId);
        if (!target)
            LogWarn("SetNavigationStateFocused: unknown object_id \"%s\"", objectId.c_str());
    }
    ExecuteInteractiveCommand(NavigationCommand::SetNavigationStateFocused(position, target, animateScene, transition, speed));
}

std::string NavigationSystemBase::GetFocusObjectIdForPathPosition(const PathPosition& position) const
{
    return GetZObjectId(GetFocusObjectForPathPosition(position));
}

int NavigationSystemBase::GetActionCount(int step) const
{
    const std::vector<ZPathStep>& steps = m_path.GetSteps();
    // Steps count from 0: in a path of 3 steps, 0 to 2 are valid, and -1 or 3 report no actions
    // instead of indexing outside the vector.
    if (step < 0 || step >= static_cast<int>(steps.size()))
        return 0;
    return static_cast<int>(steps[static_cast<std::size_t>(step)].actions.size());
}

int NavigationSystemBase::GetPathLength() const { return static_cast<int>(m_path.GetSteps().size()); }

std::string NavigationSystemBase::GetFocusObjectId() const { return GetZObjectId(GetFocusObject()); }

// Decides which commands count as the user taking over. The SetNavigationState commands fall to
// the default, so autoplay goes on through them although they pass through
// ExecuteInteractiveCommand, as do gesture begin and end.
bool NavigationSystemBase::CommandStopsAutoplay(const NavigationCommand& command) const
{
    using Type = NavigationCommand::Type;
    switch (command.GetType()) {
    case Type::Step:
    case Type::GoToPath:
    case Type::Up:
    case Type::SetCamera:
    case Type::FlyToObject:
    case Type::ZoomIn:
    case Type::ZoomOut:
    case Type::Pan:
    case Type::Zoom:
    case Type::Rotate:
    case Type::MoveCamera:
    case Type::StopVideoPlay:
        return true;
    default:
        return false;
    }
}

void NavigationSystemBase::ExecuteInteractiveCommand(const NavigationCommand& command)
{
    // Autoplay is stopped before the command runs, so the command acts on a system where autoplay
    // is already off. Since Step is one of the stopping types, autoplay would end itself if it
    // sent its own steps through here.
    if (m_autoplay.IsStarted() && CommandStopsAutoplay(command))
        m_autoplay.Stop();
    ExecuteCommand(command);
}

void NavigationSystemBase::RefocusCamera()
{
    ZObject* object = GetFocusObject();
    // Without a focus object the camera stays where it is; passing null on to CameraForTarget
    // would jump to the overview. A running transition is left to finish, because SetCamera would
    // set a view in the middle of it.
    if (!object || m_camera.IsInTransition())
        return;
    m_camera.SetCamera(CameraForTarget(object));
}

SceneState NavigationSystemBase::GetSceneState() const
{
    if (!m_scene)
        return {};
    const std::vector<ZObject*>& objects = m_scene->GetZObjects();
    SceneState state = CreateVisibilityMap(objects, true);
    // Alpha is reduced to one bit. An object at 0.3 is recorded as visible, and SetSceneState
    // brings it back at 1.0, so partial fades do not survive a save and restore.
    for (ZObject* object : objects)
        SetVisibility(state, object, object->GetAlpha() > 0);
    return state;
}

void NavigationSystemBase::SetSceneState(const SceneState& state)
{
    if (!m_scene)
        return;
    for (ZObject* object : m_scene->GetZObjects()) {
        const int index = object->GetIndex();
        // A state of another scene has fewer bits: objects beyond it keep their alpha.
        if (index < 0 || static_cast<std::size_t>(index) >= state.size())
            continue;
        object->SetAlpha(state[static_cast<std::size_t>(index)] ? 1.0f : 0.0f);
    }
}

// Computes the view for a viewport that need not be the live one, and does not move the camera.
Camera NavigationSystemBase::GetCameraAt(const PathPosition& position, const render::IntRect& viewport) const
{
    return CameraForTarget(GetFocusObjectForPathPosition(position), viewport);
}

bool NavigationSystemBase::IsVideoActive() const
{
    // A player that is visible but paused still counts as active, and so does one that plays while
    // hidden.
    return m_mediaPlayer && (m_mediaPlayer->IsVisible() || m_mediaPlayer->IsPlaying());
}

Camera NavigationSystemBase::CameraForOverview() const { return CameraForOverview(m_camera.GetViewport()); }

Camera NavigationSystemBase::CameraForOverview(const render::IntRect& viewport) const
{
    // Without a scene there are no bounds to frame, so a default camera is returned.
    if (!m_scene)
        return Camera();
    return CameraForWorldBounds(ZoomBoundsForOverview(*m_scene), viewport);
}

Camera NavigationSystemBase::CameraForTarget(ZObject* object) const { return CameraForTarget(object, m_camera.GetViewport()); }

Camera NavigationSystemBase::CameraForTarget(ZObject* object, const render::IntRect& viewport) const
{
    if (!object)
        return CameraForOverview(viewport);
    const TransformedBounds2Dd bounds = ViewBoundsForZObject(*object, viewport);
    // A degenerate object does not move the camera.
    if (bounds.GetTransform().scale == 0 || object->transform.scale == 0)
        return m_camera.GetCamera();
    return CameraForTransformedBounds(bounds);
}

void NavigationSystemBase::ReportVideoPlay(VideoType type)
{
    switch (type) {
    case VideoType::Local:
        m_userActivityTracker.Report(kUserActivityLocalVideo);
        break;
    case VideoType::YouTube:
        m_userActivityTracker.Report(kUserActivityYouTubeVideo);
        break;
    case VideoType::Vimeo:
        m_userActivityTracker.Report(kUserActivityVimeoVideo);
        break;
    default:
        break;
    }
}

void NavigationSystemBase::PlayVideo(VideoType type, const std::string& url)
{
    std::shared_ptr<HostInterface> host = Services().Get<HostInterface>();
    // A missing host and a refused player both leave the member null, which IsVideoActive and
    // StopVideo accept.
    m_mediaPlayer = host ? host->CreateMediaPlayer(VideoTypeToMediaPlayerType(type)) : nullptr;
    if (!m_mediaPlayer) {
        LogError("NavigationSystemBase::PlayVideo: couldn't create media player for %s", url.c_str());
        return;
    }
    // Reported only once a player exists, so a failed start is not counted as a play.
    ReportVideoPlay(type);
    m_mediaPlayer->Load(url);
    m_mediaPlayer->Show();
    // With autoplay of videos disabled, the player stays loaded and visible but is not started
    // here.
    if (m_videoAutoplayEnabled)
        m_mediaPlayer->Play();
}

void NavigationSystemBase::StopVideo()
{
    if (!m_mediaPlayer)
        return;
    m_mediaPlayer->Stop();
    m_mediaPlayer->Hide();
    // Dropping the player makes IsVideoActive false and turns a second StopVideo into a no-op.
    m_mediaPlayer.reset();
}

} // namespace kevra::viewer
