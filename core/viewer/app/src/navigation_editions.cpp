#include <kevra/viewer/navigation_editions.h>

#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/scene/document.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object.h>

namespace kevra::viewer {

namespace {

NavigationParts CreatePathNavigation(const NavigationContext& context)
{
    NavigationParts parts;
    parts.navigator = std::make_unique<PathNavigationSystem>(context.camera, context.path, context.tracker);
    return parts;
}

} // namespace

NavigationEditions NavigationEditions::Default()
{
    // Both editions follow the path until their own navigation systems are registered here.
    NavigationEditions editions;
    editions.Set(0, CreatePathNavigation);
    editions.Set(1, CreatePathNavigation);
    return editions;
}

NavigationParts NavigationEditions::Create(int kevraType, const NavigationContext& context) const
{
    auto found = m_factories.find(kevraType);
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
    GetCommandRouter().SetSource(this);
    GetCommandRouter().SetHandlers({ this });
    if (const Document* document = scene.GetDocument())
        m_start = document->FindStartPathPosition();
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
        if (const StepCommand* step = command.GetIf<StepCommand>(); step && m_navigator.Step(step->forward))
            MoveTo(m_navigator.GetPosition());
        break;
    case Type::GoToPath:
        if (const GoToPathCommand* go = command.GetIf<GoToPathCommand>(); go && m_navigator.SetPosition(go->path_position))
            MoveTo(go->path_position);
        break;
    case Type::Up:
        Focus(nullptr);
        break;
    case Type::FlyToObject:
        if (const FlyToObjectCommand* fly = command.GetIf<FlyToObjectCommand>())
            Focus(fly->object);
        break;
    case Type::SetCamera:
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
    MoveTo(m_navigator.GetPosition());
}

void PathNavigationSystem::SaveState(Json::Value& value) const
{
    value["step"] = GetPathPosition().step;
    value["action"] = GetPathPosition().action;
}

void PathNavigationSystem::RestoreState(const Json::Value& value)
{
    if (!value.isObject() || !value["step"].isInt() || !value["action"].isInt())
        return;
    PathPosition position(value["step"].asInt(), value["action"].asInt());
    if (m_navigator.SetPosition(position))
        MoveTo(position);
}

ZObject* PathNavigationSystem::GetFocusObjectForPathPosition(const PathPosition& position) const
{
    const std::vector<ZPathStep>& steps = GetPath().GetSteps();
    if (position.step < 0 || position.step >= static_cast<int>(steps.size()))
        return nullptr;
    return steps[std::size_t(position.step)].target;
}

void PathNavigationSystem::MoveTo(const PathPosition& position) { Focus(GetFocusObjectForPathPosition(position)); }

void PathNavigationSystem::Focus(ZObject* object)
{
    m_focus.Set(object);
    m_focusId.Set(object ? object->GetStringId() : std::string());
    GetCanvasCamera().SetCamera(CameraForTarget(object));
    SetUpButtonEnabled(object != nullptr);
}

} // namespace kevra::viewer
