/*
 * Picks the navigation for a document by its kevra type and supplies the plain path navigation
 * that stands in when an edition can't be built. A factory receives a NavigationContext and
 * returns the navigator, perhaps with an interaction or the means to build one later, and
 * CanvasWindow takes these over. In the plain system a command enters at ExecuteCommand, passes
 * through the router and returns to ExecuteDispatchedCommand. Moves to a path position or an
 * object then end in Focus, which keeps focus, camera and up button in step.
 */
#include <kevra/viewer/navigation_editions.h>

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/brio/canvas_interaction.h>
#include <kevra/viewer/playback/brio/navigation_system.h>
#include <kevra/viewer/playback/core/canvas_interaction.h>
#include <kevra/viewer/playback/core/navigation_system.h>
#include <kevra/viewer/playback/sound_manager.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object.h>
#include <kevra/viewer/viewer_config.h>

#include <core/kdom/model.h>

namespace kevra::viewer {

namespace {

// Returns neither an interaction nor a factory for one, so the canvas turns window input down and
// this navigation is moved by commands.
NavigationParts CreatePathNavigation(const NavigationContext& context)
{
    NavigationParts parts;
    parts.navigator = std::make_unique<PathNavigationSystem>(context.camera, context.path, context.tracker);
    return parts;
}

// An edition's own navigation and, when the canvas has a window to take input from, its
// canvas interaction (else the way to build it once the window arrives). Without a sound manager the edition's system can't be built, so the
// document follows the plain path instead.
template <class System, class Interaction, class SystemConfig, class InteractionConfig>
NavigationParts CreateEditionNavigation(
    const NavigationContext& context, SystemConfig (*systemConfig)(const ViewerConfig&), InteractionConfig (*interactionConfig)(const ViewerConfig&))
{
    if (!context.sounds)
        return CreatePathNavigation(context);
    NavigationParts parts;
    auto navigator = std::make_unique<System>(context.camera, context.path, *context.sounds, context.tracker, systemConfig(context.config));
    // Scene, camera and tracker are captured by reference and the navigator by raw pointer, so the
    // function may run later but only while they all live. The interaction's config is worked out
    // now and stored by value, so the context itself is not needed again.
    parts.createInteraction = [&scene = context.scene, &camera = context.camera, system = navigator.get(), &tracker = context.tracker,
                                  config = interactionConfig(context.config)](platform::RenderWindow& window) -> std::unique_ptr<UIResponder> {
        return std::make_unique<Interaction>(scene, camera, *system, tracker, window, config);
    };
    if (context.window)
        parts.interaction = parts.createInteraction(*context.window);
    // Moving the unique_ptr does not move the object it owns, so the raw pointer captured above
    // stays valid.
    parts.navigator = std::move(navigator);
    return parts;
}

NavigationParts CreateZoomingNavigation(const NavigationContext& context)
{
    return CreateEditionNavigation<core::NavigationSystem, core::CanvasInteraction>(
        context, core::CreateNavigationSystemConfig, core::CreateCanvasInteractionConfig);
}

NavigationParts CreateBrioNavigation(const NavigationContext& context)
{
    return CreateEditionNavigation<brio::NavigationSystem, brio::CanvasInteraction>(
        context, brio::CreateNavigationSystemConfig, brio::CreateCanvasInteractionConfig);
}

} // namespace

// Registers two types; Create answers any type without a factory with empty parts.
NavigationEditions NavigationEditions::Default()
{
    NavigationEditions editions;
    editions.Set(static_cast<int>(tinykdom2::KevraType::kConvertedFromCore), CreateZoomingNavigation);
    editions.Set(static_cast<int>(tinykdom2::KevraType::kBrio), CreateBrioNavigation);
    return editions;
}

NavigationParts NavigationEditions::Create(int kevraType, const NavigationContext& context) const
{
    auto found = m_factories.find(kevraType);
    // An empty function is treated like a missing entry, because calling an empty std::function
    // would throw.
    if (found == m_factories.end() || !found->second)
        return {};
    return found->second(context);
}

PathNavigationSystem::PathNavigationSystem(CanvasCamera& camera, const ZPath& path, UserActivityTracker& tracker)
    : NavigationSystemBase(camera, path, tracker), m_navigator(path)
{
}

void PathNavigationSystem::Init(Scene& scene)
{
    NavigationSystemBase::Init(scene);
    // The system is named both as the source of commands and as their one handler, which is what
    // brings a dispatched command back to this class.
    GetCommandRouter().SetSource(this);
    GetCommandRouter().SetHandlers({ this });
    if (const Document* document = scene.GetDocument())
        m_start = document->FindStartPathPosition();
    // Covers a missing document as well as a start that is not on the path. The position is only
    // noted here; InitializeCamera moves to it.
    if (!CheckPathPosition(GetPath(), m_start))
        m_start = PathPosition(0, 0);
}

void PathNavigationSystem::Update(float dt) { NavigationSystemBase::Update(dt); }

void PathNavigationSystem::ExecuteCommand(const NavigationCommand& command) { GetCommandRouter().DispatchCommand(this, command); }

void PathNavigationSystem::ExecuteDispatchedCommand(const NavigationCommand& command)
{
    using Type = NavigationCommand::Type;
    switch (command.GetType()) {
    case Type::Step:
        // When the navigator refuses the step, focus and camera stay where they are.
        if (const StepCommand* step = command.GetIf<StepCommand>(); step && m_navigator.Step(step->forward))
            MoveTo(m_navigator.GetPosition());
        break;
    case Type::GoToPath:
        if (const GoToPathCommand* go = command.GetIf<GoToPathCommand>(); go && m_navigator.SetPosition(go->path_position))
            MoveTo(go->path_position);
        break;
    case Type::Up:
        // Clears the focus but leaves the path position alone, so the next Step continues from the
        // same place. Flying to an object below does the same.
        Focus(nullptr);
        break;
    case Type::FlyToObject:
        if (const FlyToObjectCommand* fly = command.GetIf<FlyToObjectCommand>())
            Focus(fly->object);
        break;
    case Type::SetCamera:
        // Moves the camera alone; the focus and the up button keep their state.
        if (const SetCameraCommand* set = command.GetIf<SetCameraCommand>())
            GetCanvasCamera().SetCamera(set->camera);
        break;
    case Type::StartAutoPlay:
        if (const StartAutoPlayCommand* start = command.GetIf<StartAutoPlayCommand>())
            GetAutoplay().Start(start->interval);
        break;
    case Type::StartAutoPlayWithVoiceover:
        GetAutoplay().StartWithVoiceover();
        break;
    case Type::StopAutoPlay:
        GetAutoplay().Stop();
        break;
    default:
        break;
    }
}

void PathNavigationSystem::InitializeCamera()
{
    m_navigator.SetPosition(m_start);
    // The position is read back from the navigator, so the camera goes where it really stands even
    // if it did not accept m_start.
    MoveTo(m_navigator.GetPosition());
}

void PathNavigationSystem::SaveState(Json::Value& value) const
{
    value["step"] = GetPathPosition().step;
    value["action"] = GetPathPosition().action;
}

void PathNavigationSystem::RestoreState(const Json::Value& value)
{
    // Lookup by name is meant for JSON objects, so the kind is tested first. A value without two
    // integers, such as one with a step but no action, changes nothing.
    if (!value.isObject() || !value["step"].isInt() || !value["action"].isInt())
        return;
    PathPosition position(value["step"].asInt(), value["action"].asInt());
    // The navigator accepts the position before the camera moves, so a state saved on a longer
    // path can't send the camera to a step that is missing here.
    if (m_navigator.SetPosition(position))
        MoveTo(position);
}

ZObject* PathNavigationSystem::GetFocusObjectForPathPosition(const PathPosition& position) const
{
    const std::vector<ZPathStep>& steps = GetPath().GetSteps();
    // With three steps the valid values are 0 to 2; others give null, which Focus takes as no
    // target. The action is not looked at, so all actions of a step share its target.
    if (position.step < 0 || position.step >= static_cast<int>(steps.size()))
        return nullptr;
    return steps[std::size_t(position.step)].target;
}

void PathNavigationSystem::MoveTo(const PathPosition& position) { Focus(GetFocusObjectForPathPosition(position)); }

// Focus pointer, string id, camera and up button change here together. Setting one of them
// elsewhere would let listeners see a focus that doesn't match the camera.
void PathNavigationSystem::Focus(ZObject* object)
{
    m_focus.Set(object);
    m_focusId.Set(object ? object->GetStringId() : std::string());
    GetCanvasCamera().SetCamera(CameraForTarget(object));
    SetUpButtonEnabled(object != nullptr);
}

} // namespace kevra::viewer
