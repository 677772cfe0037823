/*
 * Carries out navigation commands by moving the camera, walking the path, fading objects and
 * playing sound. ExecuteCommand applies the constraints if enabled and hands over to the router,
 * for which this object is both source and handler. A path move either starts a flight through
 * EagleTo, whose end in EagleFinish sets the focus and starts media, or fades the objects of one
 * action. m_navigationMode is 1 while walking the path and 0 in free navigation. The fades work on
 * animation groups, which are derived from the path and the autogroups and must be rebuilt after
 * them.
 */
#include <kevra/viewer/playback/core/navigation_system.h>

#include <kevra/engine/media_player.h>
#include <kevra/foundation/log.h>
#include <kevra/viewer/camera/camera_transition.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/viewer_config.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace kevra::viewer::core {

namespace {

// Zooming in divides the target size and zooming out multiplies it, so one of each cancels out:
// 1400 becomes 1000 and then 1400 again.
constexpr double kZoomStepFactor = 1.4;
constexpr float kDuckedBackgroundVolume = 0.6f;

// Gives the fade only if it shows exactly one non-null object. Other actions yield null, so they
// form no animation group and change no visibility when the path is walked.
const FadeAction* SingleObjectFadeIn(const PathAction& action)
{
    const auto* fade = action.GetIf<FadeAction>();
    if (!fade || !fade->fadeIn || fade->objects.size() != 1 || !fade->objects.front())
        return nullptr;
    return fade;
}

// Swapping with the last element avoids shifting the rest but loses the order, so a caller that
// needs sorted members must sort afterwards. An absent object changes nothing.
void RemoveFirst(std::vector<ZObject*>& members, ZObject* object)
{
    auto it = std::find(members.begin(), members.end(), object);
    if (it == members.end())
        return;
    std::iter_swap(it, members.end() - 1);
    members.pop_back();
}

// Both inputs must be sorted with std::less on the pointers, as BuildAnimationGroups leaves them;
// set_difference gives wrong results otherwise.
std::vector<ZObject*> Difference(const std::vector<ZObject*>& a, const std::vector<ZObject*>& b)
{
    std::vector<ZObject*> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), std::less<ZObject*>());
    return out;
}

} // namespace

void Serialize(Json::Value& value, const NavigationState& state)
{
    Json::Value& cameraState = value["camera_state"];
    Serialize(cameraState["camera"], state.camera_state.camera);
    cameraState["focus"]["object_id"] = state.camera_state.object_id;
    cameraState["type"] = state.camera_state.type;
    Serialize(value["path"], state.path);
}

// Fields that are missing or of the wrong type keep the value already in the state, so the
// caller's defaults survive partial input.
void DeSerialize(const Json::Value& value, NavigationState& state)
{
    if (!value.isObject())
        return;
    const Json::Value& cameraState = value["camera_state"];
    if (cameraState.isObject()) {
        if (cameraState.isMember("camera"))
            DeSerialize(cameraState["camera"], state.camera_state.camera);
        const Json::Value& focus = cameraState["focus"];
        if (focus.isObject() && focus["object_id"].isString())
            state.camera_state.object_id = focus["object_id"].asString();
        const Json::Value& type = cameraState["type"];
        if (type.isInt()) {
            // A number outside the three known types is ignored, so later comparisons on the type
            // meet only known values from here.
            int t = type.asInt();
            if (t == NavigationState::CameraState::kFree || t == NavigationState::CameraState::kFocused
                || t == NavigationState::CameraState::kOnPath)
                state.camera_state.type = t;
        }
    }
    if (value.isMember("path"))
        DeSerialize(value["path"], state.path);
}

// The channels made here belong to this system until the destructor removes them from the sound
// manager.
NavigationSystem::NavigationSystem(CanvasCamera& camera, const ZPath& path, SoundManager& sounds,
    UserActivityTracker& tracker, const Config& config)
    : NavigationSystemBase(camera, path, tracker)
    , m_config(config)
    , m_soundManager(sounds)
    , m_pathNavigator(path)
    , m_cameraConstraints(camera)
    , m_focusObjectIdSignal(m_focusObject, [](ZObject* object) { return GetZObjectId(object); })
    , m_backgroundChannel(sounds.CreateChannel())
    , m_voiceoverChannel(sounds.CreateChannel())
{
    m_cameraConstraints.SetPanSpringFactor(config.pan_spring_factor);
    m_cameraConstraints.SetZoomSpringFactor(config.zoom_min_spring_factor, config.zoom_max_spring_factor);
    m_cameraConstraints.SetRotationSnapThreshold(config.rotate_snap_threshold);
}

NavigationSystem::~NavigationSystem()
{
    // The camera outlives this system in the canvas window: its flight must not call back.
    if (m_eagleActive)
        GetCanvasCamera().StopTransition();
    // The callback captures this, so it must not stay registered with a scene that lives on. A
    // handle of -1 means nothing is registered.
    if (GetScene() && m_boundsChangedHandle != -1)
        GetScene()->DeregisterBoundsChangedCallback(m_boundsChangedHandle);
    m_soundManager.RemoveChannel(m_backgroundChannel);
    m_soundManager.RemoveChannel(m_voiceoverChannel);
}

void NavigationSystem::Init(Scene& scene)
{
    // On a repeated call the old callback has to go first, while GetScene still gives the scene it
    // was registered with.
    if (GetScene() && m_boundsChangedHandle != -1)
        GetScene()->DeregisterBoundsChangedCallback(m_boundsChangedHandle);
    NavigationSystemBase::Init(scene);
    m_autogroups = BuildAutogroups(scene);
    // Reads m_autogroups, so it has to follow the line above.
    m_animationGroups = BuildAnimationGroups();
    if (const Document* document = scene.GetDocument()) {
        const tinykdom2::Sound* sound = document->GetBackgroundSound();
        if (sound && sound->GetOnlineAssetId())
            m_backgroundChannel->Load(sound->GetOnlineAssetId()->str());
    }
    GetCommandRouter().SetSource(this);
    GetCommandRouter().SetHandlers({ this });
    // Needs the animation groups to exist: it hides their members, so that objects with a fade-in
    // start out invisible.
    ResetPathInternal();
    m_boundsChangedHandle = scene.RegisterBoundsChangedCallback(
        [this](const std::vector<SceneEntity*>& entities) { EntityBoundsChanged(entities); });
}

void NavigationSystem::Update(float dt)
{
    NavigationSystemBase::Update(dt);
    m_animationManager.Update(dt);
    // A transition counts as active until both the flight and the last fade are over.
    SetTransitionActive(m_eagleActive || m_animationManager.GetAnimationsCount() > 0);
}

void NavigationSystem::ExecuteCommand(const NavigationCommand& command)
{
    if (AreNavigationConstraintsEnabled())
        GetCommandRouter().DispatchCommand(this, m_cameraConstraints.ProcessCommand(command));
    else
        GetCommandRouter().DispatchCommand(this, command);
}

// Whatever the command, a playing video stops first. The state is recorded at the end, when the
// camera has already been changed.
void NavigationSystem::ExecuteDispatchedCommand(const NavigationCommand& command)
{
    using Type = NavigationCommand::Type;
    CanvasCamera& camera = GetCanvasCamera();
    // Cleared for each command, so that only a flight started by FlyToObject uses fly_to_speed.
    m_flyToRequested = false;
    StopVideo();
    if (CommandStartsBackgroundSound(command))
        PlayBackgroundSound();

    switch (command.GetType()) {
    case Type::Step:
        if (const auto* step = command.GetIf<StepCommand>())
            MoveAlongPath(step->forward);
        break;
    case Type::GoToPath:
        if (const auto* go = command.GetIf<GoToPathCommand>())
            StepOntoPath(go->path_position);
        break;
    case Type::FlyToObject:
        if (const auto* fly = command.GetIf<FlyToObjectCommand>()) {
            // Free mode is set first, but GoToObject switches back to the path if the object is
            // the target of a step.
            m_navigationMode = 0;
            m_flyToRequested = true;
            GoToObject(fly->object);
        }
        break;
    case Type::SetCamera:
        if (const auto* set = command.GetIf<SetCameraCommand>()) {
            camera.SetCamera(set->camera);
            ClearFocusObject();
        }
        break;
    case Type::ZoomIn:
    case Type::ZoomOut: {
        glm::dvec2 size = command.GetType() == Type::ZoomIn ? camera.GetTargetSize() / kZoomStepFactor
                                                            : camera.GetTargetSize() * kZoomStepFactor;
        camera.SetTargetSize(camera.GetZoomCenter(), size);
        ClearFocusObject();
        break;
    }
    case Type::Pan:
        // A pan is dropped during a flight, while a zoom or rotation goes through and ends the
        // flight by way of ClearFocusObject.
        if (const auto* pan = command.GetIf<PanCommand>(); pan && !IsEagleActive()) {
            camera.SetTargetPosition(pan->position);
            ClearFocusObject();
        }
        break;
    case Type::Zoom:
        if (const auto* zoom = command.GetIf<ZoomCommand>()) {
            camera.SetTargetSize(zoom->center, zoom->size);
            ClearFocusObject();
        }
        break;
    case Type::Rotate:
        if (const auto* rotate = command.GetIf<RotationCommand>()) {
            camera.SetTargetRotation(rotate->center, rotate->angle);
            ClearFocusObject();
        }
        break;
    case Type::MoveCamera:
        if (const auto* move = command.GetIf<MoveCameraCommand>()) {
            camera.MoveCamera(move->camera);
            ClearFocusObject();
        }
        break;
    case Type::StopVideoPlay:
        StopVideo();
        break;
    case Type::StartAutoPlay:
        BeforeStartAutoplay();
        if (const auto* start = command.GetIf<StartAutoPlayCommand>())
            GetAutoplay().Start(start->interval);
        break;
    case Type::StartAutoPlayWithVoiceover:
        BeforeStartAutoplay();
        GetAutoplay().StartWithVoiceover();
        break;
    case Type::StopAutoPlay:
        StopSound(*m_backgroundChannel);
        StopSound(*m_voiceoverChannel);
        // A voice-over may have left the background at the ducked volume, so full volume is
        // restored for the next time it plays.
        if (m_backgroundChannel->HasSound())
            m_backgroundChannel->SetChannelVolume(1.0f);
        GetAutoplay().Stop();
        break;
    default:
        break;
    }
    UpdateStateFromCommand(command);
}

// Null means either a step out of range or an overview step, which has no target. EagleTo treats
// both as a flight to the overview.
ZObject* NavigationSystem::GetStepTarget(int step) const
{
    const auto& steps = GetPath().GetSteps();
    if (step < 0 || step >= static_cast<int>(steps.size()))
        return nullptr;
    return steps[static_cast<std::size_t>(step)].target;
}

ZObject* NavigationSystem::GetFocusObjectForPathPosition(const PathPosition& position) const
{
    return GetStepTarget(position.step);
}

// Places the camera without a flight, then enters the path at its first position. An empty path
// gives a free overview instead, zoomed by overview_zoom.
void NavigationSystem::InitializeCamera()
{
    CanvasCamera& camera = GetCanvasCamera();
    if (GetScene())
        SetCameraLimits(GetScene()->GetPaddedBounds());
    const auto& steps = GetPath().GetSteps();
    if (steps.empty()) {
        Camera overview = CameraForOverview();
        overview.Zoom(m_config.overview_zoom);
        camera.SetCamera(overview);
        m_navigationMode = 0;
        m_state.camera_state.type = NavigationState::CameraState::kFree;
    } else {
        // An overview first step starts from the overview, as a target step starts from its target.
        ZObject* target = steps.front().target;
        camera.SetCamera(target ? CameraForTarget(target) : CameraForOverview());
        StepOntoPath({ 0, 0 });
        m_state.camera_state.type = NavigationState::CameraState::kOnPath;
    }
    m_state.camera_state.camera = camera.GetCamera();
}

void NavigationSystem::SetCameraLimits(const Rectangle& bounds)
{
    // Empty bounds keep the limits set before, since a zero extent would leave no room to zoom or
    // pan.
    if (bounds.width == 0 || bounds.height == 0)
        return;
    glm::dvec2 size = bounds.Size();
    m_cameraConstraints.SetZoomLimits({ 0, 0 }, size);
    // Bounds of 1000 by 600 at the origin give a centre of (500, 300) and an extent of 1500 by
    // 900.
    m_cameraConstraints.SetPanBounds(bounds.Corner() + size / 2.0, 1.5 * size, 0);
}

// Hands the camera over to free navigation. The path position is kept, so the next step can return
// to it.
void NavigationSystem::ClearFocusObject()
{
    m_navigationMode = 0;
    m_eagleActive = false;
    GetCanvasCamera().StopTransition();
    m_focusObject.Set(nullptr);
    m_eagleTarget = nullptr;
}

// Jumps to a position by resetting the path and replaying it up to there. An invalid step is
// logged and leaves everything as it was.
void NavigationSystem::StepOntoPath(const PathPosition& position)
{
    if (position.step < 0 || position.step >= GetPathLength()) {
        LogError("NavigationSystem::StepOntoPath: path step %i is out of range", position.step);
        return;
    }
    // Must be read before the reset, which sends the navigator back to the start.
    bool forward = GetPathPosition() < position;
    ResetPathInternal();
    // Mode 0 makes MoveAlongPath take its returning branch, which flies to the position just set
    // and does not advance past it.
    m_navigationMode = 0;
    m_pathNavigator.SetPosition(position);
    MoveAlongPath(forward);
}

void NavigationSystem::MoveAlongPath(bool forward)
{
    if (GetPath().GetSteps().empty())
        return;
    if (m_navigationMode == 0) {
        // From free navigation the walk first returns to where it was on the path.
        m_navigationMode = 1;
        PathPosition position = m_pathNavigator.GetPosition();
        EagleTo(GetStepTarget(position.step));
        // A separate navigator replays the earlier actions without animation, so that everything
        // shown before this position is visible at once. The real position does not move.
        PathNavigator replay(GetPath());
        while (replay.GetPosition() < position) {
            ExecutePathStepAction(replay.GetPosition(), true, false);
            if (!replay.Next())
                break;
        }
        // The action at the position itself fades in only for a forward move; otherwise it appears
        // immediately.
        ExecutePathStepAction(position, true, forward);
        return;
    }
    PathPosition before = m_pathNavigator.GetPosition();
    m_pathNavigator.Step(forward);
    PathPosition after = m_pathNavigator.GetPosition();
    // A move to another step starts a flight and no fade. Within a step, going forward shows the
    // action arrived at and going back hides the one just left: from action 1 to 2 fades in the
    // second action, and from 2 to 1 fades it out again.
    if (after.step != before.step)
        EagleTo(GetStepTarget(after.step));
    else if (after.action != before.action)
        ExecutePathStepAction(forward ? after : before, forward, true);
}

// An object that is the target of a step is reached through the path, so that its fades and
// position match. Any other object, or null for the overview, is flown to directly.
void NavigationSystem::GoToObject(ZObject* object)
{
    if (object) {
        PathPosition position = FindFirstStepForObject(GetPath(), object);
        if (position.IsValid()) {
            StepOntoPath(position);
            return;
        }
    }
    EagleTo(object);
}

void NavigationSystem::EagleTo(ZObject* target)
{
    // A repeated request for the target already being flown to lets the flight run on instead of
    // restarting it.
    if (target == m_eagleTarget && m_eagleActive)
        return;
    // There is no focus during a flight; EagleFinish sets it on arrival.
    m_focusObject.Set(nullptr);
    m_eagleTarget = target;
    m_eagleActive = true;
    UpdateEagleSettings();
}

void NavigationSystem::UpdateEagleSettings()
{
    CanvasCamera& camera = GetCanvasCamera();
    Camera to = CameraForTarget(m_eagleTarget);
    float speed = m_flyToRequested ? m_config.fly_to_speed : m_config.path_step_speed;
    // The flight starts from where the camera is now, so a new target chosen halfway continues
    // from that point without a jump.
    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), to, EAGLE_PATH, speed), [this] { EagleFinish(); });
}

void NavigationSystem::EagleFinish()
{
    m_eagleActive = false;
    ZObject* target = m_eagleTarget;
    // The focus is already null here, because EagleTo cleared it when the flight began.
    if (!target) {
        // An overview step has its voice-over too.
        if (m_navigationMode == 1 && !m_firstFlight)
            PlayForegroundSound();
        m_firstFlight = false;
        return;
    }
    if (target->GetObjectType() == ObjectType::Video)
        PlayVideoObject(static_cast<ZVideo&>(*target));
    // The first flight follows loading, not the user: nothing speaks yet.
    if (!m_firstFlight)
        PlayForegroundSound();
    m_focusObject.Set(target);
    m_eagleTarget = nullptr;
    m_firstFlight = false;
}

// Plays the voice-over of the current step with the background ducked to 0.6. A step without a
// track releases the voice-over channel and brings the background back to full volume.
void NavigationSystem::PlayForegroundSound()
{
    const auto& steps = GetPath().GetSteps();
    int step = m_pathNavigator.GetPosition().step;
    if (steps.empty() || step < 0 || step >= static_cast<int>(steps.size()))
        return;
    const std::string& track = steps[static_cast<std::size_t>(step)].trackId;
    if (!track.empty()) {
        m_backgroundChannel->SetChannelVolume(kDuckedBackgroundVolume);
        m_voiceoverChannel->Load(track);
        m_voiceoverChannel->Play();
    } else {
        m_backgroundChannel->SetChannelVolume(1.0f);
        m_voiceoverChannel->Release();
    }
}

void NavigationSystem::PlayBackgroundSound()
{
    // The check on playing keeps repeated commands from starting the music over.
    if (m_backgroundChannel->HasSound() && !m_backgroundChannel->IsPlaying()) {
        m_backgroundChannel->SetLooping(true);
        m_backgroundChannel->Play();
    }
}

void NavigationSystem::BeforeStartAutoplay()
{
    PlayBackgroundSound();
    // In free navigation the camera is not at a path step, so no voice-over is started there.
    if (m_navigationMode == 1)
        PlayForegroundSound();
}

void NavigationSystem::StopSound(ISoundChannel& channel)
{
    if (channel.HasSound() && channel.IsPlaying())
        channel.Stop();
}

void NavigationSystem::PlayVideoObject(ZVideo& video)
{
    // The cast also gives null for a missing view or one of another type. In these cases, as with
    // an empty URL, the sounds are left as they are.
    auto* view = dynamic_cast<VideoView*>(video.GetView());
    if (!view || view->GetVideoUrl().empty())
        return;
    m_backgroundChannel->Stop();
    m_voiceoverChannel->Release();
    PlayVideo(view->GetVideoType(), view->GetVideoUrl());
    if (MediaPlayer* player = GetMediaPlayer())
        view->ShowVideo(player->GetVideoSurface());
}

bool NavigationSystem::HasMediaEnded() const
{
    // The player is dereferenced only once a video is known to be active.
    return IsVideoActive() && GetMediaPlayer()->HasEnded();
}

// Zero stands for a step out of range as well as for one without a voice-over.
int NavigationSystem::GetVoiceoverDuration(const PathPosition& position) const
{
    const auto& steps = GetPath().GetSteps();
    if (position.step < 0 || position.step >= static_cast<int>(steps.size()))
        return 0;
    const std::string& track = steps[static_cast<std::size_t>(position.step)].trackId;
    return track.empty() ? 0 : m_soundManager.GetTrackDuration(track);
}

bool NavigationSystem::IsVoiceoverPlaying() const
{
    return m_voiceoverChannel->IsPlaying();
}

// The path position is taken from the navigator at the time of the call, since
// UpdateStateFromCommand maintains only the camera part.
NavigationState NavigationSystem::GetCurrentState() const
{
    NavigationState state = m_state;
    state.path = m_pathNavigator.GetPosition();
    return state;
}

void NavigationSystem::UpdateStateFromCommand(const NavigationCommand& command)
{
    using Type = NavigationCommand::Type;
    switch (command.GetType()) {
    case Type::SetCamera:
    case Type::Pan:
    case Type::Zoom:
    case Type::Rotate:
    case Type::MoveCamera:
        m_state.camera_state.type = NavigationState::CameraState::kFree;
        m_state.camera_state.camera = GetCanvasCamera().GetCamera();
        break;
    case Type::Step:
    case Type::GoToPath:
        // On an empty path these commands move nothing, so the recorded type stays as it was.
        if (!GetPath().GetSteps().empty())
            m_state.camera_state.type = NavigationState::CameraState::kOnPath;
        break;
    case Type::FlyToObject:
        if (const auto* fly = command.GetIf<FlyToObjectCommand>()) {
            m_state.camera_state.type = NavigationState::CameraState::kFocused;
            m_state.camera_state.object_id = GetZObjectId(fly->object);
        }
        break;
    default:
        break;
    }
}

void NavigationSystem::ResetPathInternal()
{
    m_pathNavigator.Reset();
    HideAllGroups();
}

void NavigationSystem::HideAllGroups()
{
    // A duration of zero sets the alpha at once and also cancels fades still running on these
    // objects.
    for (const auto& [leader, group] : m_animationGroups)
        UpdateObjectVisibility(group, false, 0);
}

std::vector<ZObject*> NavigationSystem::GetAnimatedObjects(const PathPosition& position) const
{
    const auto& steps = GetPath().GetSteps();
    if (position.step < 0 || position.step >= static_cast<int>(steps.size()))
        return {};
    const auto& actions = steps[static_cast<std::size_t>(position.step)].actions;
    // Action 0 is the point before any action has run, and action n belongs to actions[n - 1].
    // With three actions the valid range is therefore 1 to 3, and the size itself is allowed.
    if (position.action <= 0 || position.action > static_cast<int>(actions.size()))
        return {};
    const FadeAction* fade = SingleObjectFadeIn(actions[static_cast<std::size_t>(position.action - 1)]);
    if (!fade)
        return {};
    // The fade names only its leader; the group adds the objects that appear together with it.
    auto it = m_animationGroups.find(fade->objects.front());
    return it == m_animationGroups.end() ? std::vector<ZObject*>() : it->second;
}

void NavigationSystem::ExecutePathStepAction(const PathPosition& position, bool forward, bool animated)
{
    float duration = !animated ? 0.0f : forward ? m_config.fade_in_duration : m_config.fade_out_duration;
    UpdateObjectVisibility(GetAnimatedObjects(position), forward, duration);
}

void NavigationSystem::UpdateObjectVisibility(const std::vector<ZObject*>& objects, bool visible, float duration)
{
    float target = visible ? 1.0f : 0.0f;
    for (ZObject* object : objects) {
        // An earlier fade has to be cancelled first, or it would keep writing its own alpha over
        // the new one.
        if (auto it = m_fadeAnimations.find(object); it != m_fadeAnimations.end()) {
            m_animationManager.CancelAnimation(it->second);
            m_fadeAnimations.erase(it);
        }
        // The fade starts from the present alpha, so an object caught at 0.4 goes on from 0.4
        // without a flash.
        if (duration > 0)
            m_fadeAnimations[object] = m_animationManager.StartAnimation(
                CreateAlphaFadeAnimation(object, object->GetAlpha(), target, duration));
        else
            object->SetAlpha(target);
    }
}

// Maps each object with a fade-in of its own to everything that fades with it, itself included.
// The first pass collects these leaders and the second assigns members in path order.
std::map<ZObject*, std::vector<ZObject*>> NavigationSystem::BuildAnimationGroups() const
{
    const ZPath& path = GetPath();
    // Collected over the whole path beforehand, because an object whose own fade comes later must
    // also stay out of earlier groups.
    std::set<ZObject*> fadedAlone;
    for (const ZPathStep& step : path.GetSteps()) {
        for (const PathAction& action : step.actions) {
            if (const FadeAction* fade = SingleObjectFadeIn(action))
                fadedAlone.insert(fade->objects.front());
        }
    }

    std::map<ZObject*, std::vector<ZObject*>> groups;
    std::map<ZObject*, ZObject*> owner;
    // True if an earlier fade has already claimed the object for another leader. If frames A and B
    // both hold a picture and A fades in first, the picture goes with A and B's group leaves it
    // out.
    auto ledByOther = [&owner](ZObject* object, ZObject* leader) {
        auto it = owner.find(object);
        return it != owner.end() && it->second != leader;
    };
    for (const ZPathStep& step : path.GetSteps()) {
        for (const PathAction& action : step.actions) {
            const FadeAction* fade = SingleObjectFadeIn(action);
            if (!fade)
                continue;
            ZObject* leader = fade->objects.front();
            std::vector<ZObject*> members;
            std::set<ZObject*> excluded;
            if (leader->GetObjectType() == ObjectType::Group) {
                // A group brings its children directly, without looking at the autogroups.
                members = leader->GetChildren();
            } else {
                for (ZObject* n : m_autogroups.GetOutgoing(leader)) {
                    members.push_back(n);
                    if (excluded.count(n))
                        continue;
                    if (ledByOther(n, leader))
                        excluded.insert(n);
                    // An object with a fade of its own keeps it, and what it holds stays with it.
                    if (IsInFadeInAction(path, n)) {
                        // What the nested object holds is usually held by the leader too, so it
                        // has to be taken out here to wait for the nested object's own fade.
                        for (ZObject* m : m_autogroups.GetOutgoing(n)) {
                            if (!ledByOther(m, n))
                                excluded.insert(m);
                        }
                        excluded.insert(n);
                    }
                }
            }
            // Exclusions are applied only after the loop, since an object can be excluded before
            // or after it has been added to the members.
            for (ZObject* object : excluded)
                RemoveFirst(members, object);
            for (ZObject* object : fadedAlone)
                RemoveFirst(members, object);
            for (ZObject* member : members)
                owner[member] = leader;
            // The leader is itself in fadedAlone, so it can be added only after the removals
            // above.
            members.push_back(leader);
            // UpdateAnimationGroups compares old and new groups with Difference, which needs this
            // order.
            std::sort(members.begin(), members.end(), std::less<ZObject*>());
            groups[leader] = std::move(members);
        }
    }
    return groups;
}

// Brings visibility in line with regrouped objects, without animation: members a group has gained
// are hidden and those it has lost are shown. Leaders without an earlier group are skipped.
void NavigationSystem::UpdateAnimationGroups()
{
    std::map<ZObject*, std::vector<ZObject*>> old = std::move(m_animationGroups);
    m_animationGroups = BuildAnimationGroups();
    for (const auto& [leader, group] : m_animationGroups) {
        auto it = old.find(leader);
        if (it == old.end())
            continue;
        UpdateObjectVisibility(Difference(group, it->second), false, 0);
        UpdateObjectVisibility(Difference(it->second, group), true, 0);
    }
}

void NavigationSystem::EntityBoundsChanged(const std::vector<SceneEntity*>& entities)
{
    if (entities.empty() || !GetScene())
        return;
    // The order matters: the animation groups are derived from the new autogroups, and comparing
    // them against old ones would miss the change.
    m_autogroups = BuildAutogroups(*GetScene());
    UpdateAnimationGroups();
    SetCameraLimits(GetScene()->GetPaddedBounds());
}

// Computes visibility for any position without touching the objects or the real navigator.
SceneState NavigationSystem::GetSceneStateAt(const PathPosition& position)
{
    if (!GetScene())
        return {};
    SceneState state = CreateVisibilityMap(GetScene()->GetZObjects(), true);
    PathNavigator navigator(GetPath());
    navigator.SetPosition(position);
    // Everything starts visible, and the objects of later fades are then hidden. Next runs before
    // the first lookup, so the objects faded in at the given position itself stay visible.
    while (navigator.Next())
        SetVisibility(state, GetAnimatedObjects(navigator.GetPosition()), false);
    return state;
}

void NavigationSystem::SaveState(Json::Value& value) const
{
    NavigationState state = GetCurrentState();
    // The camera is read afresh because path steps and flights do not update the one kept in
    // m_state.
    state.camera_state.camera = GetCanvasCamera().GetCamera();
    Serialize(value["presentation_state"], state);
    m_soundManager.SaveState(value);
}

void NavigationSystem::RestoreState(const Json::Value& value)
{
    // Saved state without navigation (another edition's, or none) leaves the camera where it is.
    if (value.isObject() && value.isMember("presentation_state")) {
        NavigationState state;
        DeSerialize(value["presentation_state"], state);
        Camera camera = state.camera_state.camera;
        // The saved size may come from a window of another shape, so it is fitted to the present
        // aspect ratio.
        camera.SetSize(StretchToTargetAspect(camera.GetSize(), GetCanvasCamera().GetTargetSize()));
        ExecuteCommand(NavigationCommand::SetCamera(camera));
        // Going to the path position replays its fades but also starts a flight to the step. In
        // free mode the camera is therefore set a second time, which stops that flight, and in
        // focused mode a flight to the saved object follows.
        ExecuteCommand(NavigationCommand::GoToPath(state.path));
        if (state.camera_state.type == NavigationState::CameraState::kFree) {
            ExecuteCommand(NavigationCommand::SetCamera(camera));
        } else if (state.camera_state.type == NavigationState::CameraState::kFocused) {
            const std::string& id = state.camera_state.object_id;
            ZObject* object = id.empty() || !GetScene() ? nullptr : GetScene()->GetObjectByStringId(id);
            ExecuteCommand(NavigationCommand::FlyToObject(object, FlightTrigger::FreeNavigation));
        }
    }
    // Runs last, since the commands above can start or stop sounds themselves, and it runs even
    // without a saved presentation state.
    m_soundManager.RestoreState(value);
}

NavigationSystem::Config CreateNavigationSystemConfig(const ViewerConfig& config)
{
    NavigationSystem::Config out;
    out.pan_spring_factor = config.pan_spring_factor;
    out.zoom_min_spring_factor = config.zoom_min_spring_factor;
    out.zoom_max_spring_factor = config.zoom_max_spring_factor;
    out.rotate_snap_threshold = config.rotate_snap_threshold;
    out.fade_in_duration = config.fade_in_duration;
    out.fade_out_duration = config.fade_out_duration;
    out.fly_to_speed = config.fly_to_speed;
    out.path_step_speed = config.path_step_speed;
    // The one field whose source goes by a different name.
    out.overview_zoom = config.core_overview_zoom;
    return out;
}

} // namespace kevra::viewer::core
