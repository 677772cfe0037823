/*
 * Runs playback of a path through a scene, sitting between user commands, the navigation
 * controller, the camera, audio and video. A command walks an ordered chain of preprocessors, goes
 * to the command router, and is then either handled here as a media or autoplay request or passed
 * to the controller. The transition, fade and slideshow methods carry out a move, and Update
 * advances the running ones and reports their end to the controller and the audio control. The
 * scene must be set through Init before state can be restored or objects faded. For saving, the
 * position is reduced to a path position plus a focus, which is an object id or a free camera.
 */
#include <kevra/viewer/playback/brio/navigation_system.h>

#include <kevra/engine/media_player.h>
#include <kevra/foundation/log.h>
#include <kevra/viewer/camera/camera_transition.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/brio/smart_navigation.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/media_views.h>
#include <kevra/viewer/viewer_config.h>

namespace kevra::viewer::brio {

namespace {

// AnimateSceneToCurrentState divides by this speed too, so it has to be positive before any fade
// is scheduled. The test is a negated greater-than so that NaN, which fails every comparison, is
// replaced as well: 0, -2 and NaN all become 1.
NavigationSystem::Config Sanitized(NavigationSystem::Config config)
{
    // The step speed divides flight times: a non-positive one would stall or reverse flights.
    if (!(config.path_step_speed > 0)) {
        LogWarn("NavigationSystem: path step speed %f is not positive, using 1", static_cast<double>(config.path_step_speed));
        config.path_step_speed = 1;
    }
    return config;
}

} // namespace

bool NavigationState::operator==(const NavigationState& other) const
{
    // Comparing the alternative index first guarantees that both sides hold the same type, so the
    // GetIf results of the other state can be dereferenced below.
    if (path_position != other.path_position || focus.GetIndex() != other.focus.GetIndex())
        return false;
    if (const auto* id = focus.GetIf<std::string>())
        return *id == *other.focus.GetIf<std::string>();
    if (const auto* camera = focus.GetIf<Camera>())
        return *camera == *other.focus.GetIf<Camera>();
    // Reached when the focus holds neither an id nor a camera; equal path positions are then
    // enough.
    return true;
}

// Writes at most one of the two focus keys, because DeSerialize tells the cases apart by whether
// "focus_object" is present.
void Serialize(Json::Value& value, const NavigationState& state)
{
    Serialize(value["path"], state.path_position);
    if (const auto* id = state.focus.GetIf<std::string>())
        value["focus_object"] = *id;
    else if (const auto* camera = state.focus.GetIf<Camera>())
        Serialize(value["camera"], *camera);
}

void DeSerialize(const Json::Value& value, NavigationState& state)
{
    // Looking up a key in a JSON string, number or array is an error, so such input leaves the
    // state as the caller passed it.
    if (!value.isObject())
        return;
    DeSerialize(value["path"], state.path_position);
    // The object id wins if both keys are present. Without it the focus ends up as a camera, even
    // if the "camera" key is missing and its reader gets a null value.
    if (value.isMember("focus_object")) {
        state.focus = value["focus_object"].asString();
        return;
    }
    Camera camera;
    DeSerialize(value["camera"], camera);
    state.focus = camera;
}

// Gives the wait before a fade and the length of the fade, before path_step_speed is applied.
// FlyToTopic, for instance, holds objects for 450 and then fades them for 300, so the scene
// changes late in the flight.
std::pair<int, int> GetAnimationData(AnimationType type)
{
    switch (type) {
    case AnimationType::PageFade:
        return { 150, 200 };
    case AnimationType::FlyToOverview:
        return { 250, 300 };
    case AnimationType::FlyToTopic:
        return { 450, 300 };
    case AnimationType::Action:
        return { 0, 280 };
    case AnimationType::Instant:
        break;
    }
    return { 0, 0 };
}

// m_focusObjectId listens to a signal owned by m_controller. Members are initialised in the order
// of their declaration, so the controller has to stay declared before it.
NavigationSystem::NavigationSystem(CanvasCamera& camera, const ZPath& path, SoundManager& sounds,
    UserActivityTracker& tracker, const Config& config)
    : NavigationSystemBase(camera, path, tracker)
    , m_config(Sanitized(config))
    , m_sounds(sounds)
    , m_controller(*this, path)
    , m_audioPlayer(sounds)
    , m_audioController(m_audioPlayer, sounds, path)
    , m_focusObjectId(m_controller.GetFocusObjectSignal(), [](ZObject* object) { return GetZObjectId(object); })
{
    // The observer captures this, which is why its handle is kept and removed in the destructor.
    auto changed = [this](ZObject* const& object) { FocusObjectChanged(object); };
    m_focusObserver = m_controller.GetFocusObjectSignal().AddObserver(
        std::make_unique<StaticObserver<ZObject*, decltype(changed)>>(changed), false);
}

NavigationSystem::~NavigationSystem()
{
    // Removed first, so that a focus change during the rest of the teardown cannot reach
    // FocusObjectChanged.
    m_controller.GetFocusObjectSignal().RemoveObserver(m_focusObserver);
    // The camera outlives this system in the canvas window: its flight must not call back.
    if (m_controller.IsInEagleFlight())
        GetCanvasCamera().StopTransition();
}

void NavigationSystem::Init(Scene& scene)
{
    NavigationSystemBase::Init(scene);
    // Bit i of a visibility mask is applied to entry i of GetZObjects() when fading, so the masks
    // must be built from that same list in the same order.
    m_visibility.Init(scene.GetZObjects(), GetPath());
    m_startPosition = scene.GetDocument() ? scene.GetDocument()->FindStartPathPosition() : PathPosition(0, 0);
    // Has to come before the audio and the preprocessors: the audio starts at the controller's
    // position, and CameraConstraints already asks the controller for its current topic while
    // being constructed.
    m_controller.Init(m_startPosition);
    // The audio control takes only positions of existing steps.
    if (!GetPath().GetSteps().empty())
        m_audioController.InitPosition(m_controller.GetPathPosition());

    CanvasCamera& camera = GetCanvasCamera();
    // The order matters. ZoomIn and ZoomOut must become Zoom before SmartNavigator, which looks
    // only at Zoom, and the constraints come after it so that a zoom can turn into a flight before
    // it is limited. Clearing first lets Init run again without doubling the chain.
    m_preprocessors.clear();
    m_preprocessors.push_back(std::make_unique<RotateFilter>());
    m_preprocessors.push_back(std::make_unique<ZoomInOutPreprocessor>(camera));
    auto smart = std::make_unique<SmartNavigator>(m_controller, *this, scene, camera, GetUserActivityTracker());
    smart->SetSnapEntityRatios(m_config.zoom_in_snap_ratio, m_config.zoom_out_snap_ratio);
    smart->SetSnapCenterDistanceRatio(m_config.zoom_snap_center_distance_ratio);
    m_preprocessors.push_back(std::move(smart));
    auto constraints = std::make_unique<CameraConstraints>(camera, m_controller, *this);
    constraints->SetPanSpringFactor(m_config.pan_spring_factor);
    constraints->SetZoomSpringFactor(m_config.zoom_min_spring_factor, m_config.zoom_max_spring_factor);
    constraints->SetPanToCameraBoundsRatio(m_config.pan_bounds_ratio);
    constraints->SetMaxZoomSizeToCameraBoundsRatio(m_config.max_zoom_size_ratio);
    m_preprocessors.push_back(std::move(constraints));
    m_preprocessors.push_back(std::make_unique<UpNavigator>(m_controller));

    // This system is both the source and the handler of its commands, so a dispatched command
    // comes back to it after the preprocessors are done.
    GetCommandRouter().SetSource(this);
    GetCommandRouter().SetHandlers({ this });
}

void NavigationSystem::Update(float step)
{
    NavigationSystemBase::Update(step);
    m_animations.Update(step);
    m_audioController.Update(step);
    if (m_slideshowActive) {
        // The slideshow ends in the update that reaches or passes zero, and any overshoot is
        // dropped: with 10 left and a step of 16 it ends now.
        m_slideshowRemaining -= step;
        if (m_slideshowRemaining <= 0) {
            // Cleared before the controller is told, so that a StartSlideshowTimer call made in
            // response is not switched off again here.
            m_slideshowActive = false;
            m_controller.ProcessSlideshowEndedEvent();
            m_audioController.JumpModeEnd();
        }
    }
    // Evaluated after the updates above, so that it reflects fades started or finished during this
    // step.
    SetTransitionActive(m_animations.GetAnimationsCount() != 0 || GetCanvasCamera().IsInTransition());
    // Up is disabled only when all three hold: on the path, no current topic and no focused
    // object. Away from the path it stays enabled even without a topic.
    SetUpButtonEnabled(!(m_controller.IsOnPath() && !m_controller.GetCurrentTopic() && !m_controller.GetFocusObject()));
}

void NavigationSystem::ExecuteCommand(const NavigationCommand& command)
{
    // Without constraints the command is dispatched as it came, so ZoomIn, ZoomOut and Up are not
    // translated and Rotate is not dropped.
    if (!AreNavigationConstraintsEnabled()) {
        GetCommandRouter().DispatchCommand(this, command);
        return;
    }
    NavigationCommand current = command;
    // Each preprocessor gets the result of the one before. A ZoomIn can become a Zoom and then a
    // FlyToObject, while a None ends the chain with nothing dispatched.
    for (const auto& preprocessor : m_preprocessors) {
        current = preprocessor->ProcessCommand(current);
        if (current.GetType() == NavigationCommand::Type::None)
            return;
    }
    GetCommandRouter().DispatchCommand(this, current);
}

void NavigationSystem::ExecuteDispatchedCommand(const NavigationCommand& command)
{
    using Type = NavigationCommand::Type;
    // Null when no media is open; play, pause and seek commands are then ignored.
    MediaPlayer* player = GetMediaPlayer();
    switch (command.GetType()) {
    case Type::StopVideoPlay:
        StopVideo();
        break;
    case Type::StartAutoPlay:
        if (const auto* start = command.GetIf<StartAutoPlayCommand>())
            GetAutoplay().Start(start->interval);
        break;
    case Type::StartAutoPlayWithVoiceover:
        // Paced by each step's voice-over, as in the other edition; the host sees it started.
        GetAutoplay().StartWithVoiceover();
        break;
    case Type::StopAutoPlay:
        GetAutoplay().Stop();
        break;
    case Type::ResumeVideo:
        if (player)
            player->Play();
        break;
    case Type::PauseVideo:
        if (player)
            player->Pause();
        break;
    case Type::SeekVideo:
        if (const auto* seek = command.GetIf<SeekVideoCommand>(); seek && player)
            player->SeekTo(seek->seek_position);
        break;
    default:
        m_controller.ProcessEvent(command);
        break;
    }
}

ZObject* NavigationSystem::GetFocusObjectForPathPosition(const PathPosition& position) const
{
    // The namespace qualifier is needed: inside the class the plain name finds this member, which
    // takes no path.
    return brio::GetFocusObjectForPathPosition(GetPath(), position);
}

SceneState NavigationSystem::GetSceneStateAt(const PathPosition& position)
{
    if (!GetScene())
        return {};
    // The topic is derived from the given position, not from the controller, so any position can
    // be queried without moving there.
    return m_visibility.GetVisibility(GetCurrentTopicForPathPosition(GetPath(), position), position);
}

void NavigationSystem::PanCamera(const glm::dvec2& position) { GetCanvasCamera().SetTargetPosition(position); }

void NavigationSystem::ZoomCamera(const glm::dvec2& center, const glm::dvec2& size)
{
    GetCanvasCamera().SetTargetSize(center, size);
}

void NavigationSystem::RotateCamera(const glm::dvec2& center, float angle)
{
    GetCanvasCamera().SetTargetRotation(center, angle);
}

void NavigationSystem::MoveCamera(const Camera& camera) { GetCanvasCamera().MoveCamera(camera); }

void NavigationSystem::SetCamera(const Camera& camera) { GetCanvasCamera().SetCamera(camera); }

void NavigationSystem::SetCameraTo(ZObject* target) { GetCanvasCamera().SetCamera(CameraForTarget(target)); }

void NavigationSystem::TransitionToObject(ZObject* target, TransitionType transition, float speed)
{
    CanvasCamera& camera = GetCanvasCamera();
    const EagleTransitionType kind = transition == TransitionType::FreeEagle ? EAGLE_FREE_NAVIGATION : EAGLE_PATH;
    // The flight starts at the camera's present pose, so it can take over from a moving camera.
    // The speeds multiply: a speed of 2 with a path step speed of 1.5 flies at 3.
    camera.StartTransition(
        CreateFlightTransition(camera.GetCamera(), CameraForTarget(target), kind, speed * m_config.path_step_speed), [this] {
            m_controller.ProcessFlightEndedEvent();
            m_audioController.EndTransition();
        });
    // The audio heads for the position the controller holds at this moment, so the controller must
    // have moved to the new position before calling this method.
    m_audioController.StartTransitionTo(m_controller.GetPathPosition());
}

void NavigationSystem::AnimateSceneToCurrentState(Topic* topic, const PathPosition& position, AnimationType animation)
{
    if (!GetScene())
        return;
    const SceneState visible = m_visibility.GetVisibility(topic, position);
    auto [delay, fade] = GetAnimationData(animation);
    // Scaled so that fades keep pace with flights, then cut to whole numbers: at speed 1.5 a delay
    // of 450 becomes 300 and a fade of 300 becomes 200.
    delay = static_cast<int>(static_cast<float>(delay) / m_config.path_step_speed);
    fade = static_cast<int>(static_cast<float>(fade) / m_config.path_step_speed);
    const std::vector<ZObject*>& objects = GetScene()->GetZObjects();
    for (std::size_t i = 0; i < visible.size() && i < objects.size(); ++i) {
        ZObject* object = objects[i];
        const float target = visible.test(i) ? 1.0f : 0.0f;
        // Any earlier fade is cancelled before the alpha is compared. An object may still be at
        // its target while an old fade waits to start, and that fade would later pull it away.
        if (auto it = m_fadeIds.find(object); it != m_fadeIds.end()) {
            m_animations.CancelAnimation(it->second);
            m_fadeIds.erase(it);
        }
        if (object->GetAlpha() == target)
            continue;
        if (animation == AnimationType::Instant) {
            object->SetAlpha(target);
            continue;
        }
        // The fade starts from the present alpha, so one interrupted at 0.4 continues from 0.4
        // without a jump. The id is kept so that the next call can cancel it.
        m_fadeIds[object] = m_animations.StartAnimation(AnimationSequence(CreateWaitAnimation(static_cast<float>(delay)),
            CreateAlphaFadeAnimation(object, object->GetAlpha(), target, static_cast<float>(fade))));
    }
}

void NavigationSystem::StartSlideshowTimer()
{
    // Calling this while a slideshow runs restarts the full duration. The audio's jump mode begun
    // here is ended by Update when the time is up.
    m_slideshowActive = true;
    m_slideshowRemaining = kSlideshowDuration;
    m_audioController.JumpTo(m_controller.GetPathPosition());
}

void NavigationSystem::FocusObjectChanged(ZObject* object)
{
    // Runs for every focus change, including one to null, so a video never keeps playing after its
    // object has lost focus.
    StopVideo();
    if (object && object->GetObjectType() == ObjectType::Video)
        PlayVideoObject(static_cast<ZVideo&>(*object));
}

void NavigationSystem::PlayVideoObject(ZVideo& video)
{
    // The view may be absent or of another kind, and its URL may be empty. In those cases nothing
    // starts and the audio control is not told of a video.
    auto* view = dynamic_cast<VideoView*>(video.GetView());
    if (!view || view->GetVideoUrl().empty())
        return;
    m_audioController.VideoStarted();
    PlayVideo(view->GetVideoType(), view->GetVideoUrl());
    // Fetched only after PlayVideo, and still checked for null, because the view needs the surface
    // of the player now in use.
    if (MediaPlayer* player = GetMediaPlayer())
        view->ShowVideo(player->GetVideoSurface());
}

// False also when there is no player, so it cannot be used to tell whether media is open.
bool NavigationSystem::HasMediaEnded() const { return GetMediaPlayer() && GetMediaPlayer()->HasEnded(); }

int NavigationSystem::GetVoiceoverDuration(const PathPosition& position) const
{
    const auto& steps = GetPath().GetSteps();
    // The negative check must precede the cast to an unsigned index. A position outside the path
    // and a step without a track both give 0.
    if (position.step < 0 || position.step >= static_cast<int>(steps.size()))
        return 0;
    const std::string& track = steps[static_cast<std::size_t>(position.step)].trackId;
    return track.empty() ? 0 : m_sounds.GetTrackDuration(track);
}

bool NavigationSystem::IsVoiceoverPlaying() const { return m_audioPlayer.IsVoiceoverPlaying(); }

// The focus is stored by string id because a pointer means nothing in a later session. With no
// object the camera's present pose is stored instead.
void NavigationSystem::SaveState(Json::Value& value) const
{
    NavigationState state;
    state.path_position = m_controller.GetPathPosition();
    // A flight is saved as where it goes.
    ZObject* object = m_controller.IsInEagleFlight() ? m_controller.GetFlightTarget() : m_controller.GetFocusObject();
    if (object)
        state.focus = object->GetStringId();
    else
        state.focus = GetCanvasCamera().GetCamera();
    Serialize(value, state);
}

void NavigationSystem::RestoreState(const Json::Value& value)
{
    if (!GetScene())
        return;
    NavigationState state;
    DeSerialize(value, state);
    // Both branches apply the state without a flight. If the focus holds neither alternative, the
    // controller keeps its position.
    if (const auto* id = state.focus.GetIf<std::string>()) {
        SetNavigationStateFocused(state.path_position, *id, false, TransitionType::Instant, 1.0f);
    } else if (const auto* camera = state.focus.GetIf<Camera>()) {
        SetNavigationStateFree(
            state.path_position, camera->GetPosition(), camera->GetRotation(), camera->GetSize(), false, false);
    }
    // Done after the state is applied, so that the audio picks up the restored position; an empty
    // path has none to offer.
    if (!GetPath().GetSteps().empty())
        m_audioController.InitPosition(m_controller.GetPathPosition());
}

// Copies values unchecked; the path step speed is only corrected when a NavigationSystem is
// constructed from the result. The snap, pan bounds and size ratios come from the brio_ settings,
// the rest from the shared ones.
NavigationSystem::Config CreateNavigationSystemConfig(const ViewerConfig& config)
{
    NavigationSystem::Config out;
    out.pan_spring_factor = config.pan_spring_factor;
    out.zoom_min_spring_factor = config.zoom_min_spring_factor;
    out.zoom_max_spring_factor = config.zoom_max_spring_factor;
    out.rotate_snap_threshold = config.rotate_snap_threshold;
    out.path_step_speed = config.path_step_speed;
    out.zoom_in_snap_ratio = config.brio_zoom_in_snap_ratio;
    out.zoom_out_snap_ratio = config.brio_zoom_out_snap_ratio;
    out.zoom_snap_center_distance_ratio = config.brio_zoom_snap_center_distance_ratio;
    out.pan_bounds_ratio = config.brio_pan_bounds_ratio;
    out.max_zoom_size_ratio = config.brio_max_size_ratio;
    return out;
}

} // namespace kevra::viewer::brio
