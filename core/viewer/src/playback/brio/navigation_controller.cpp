/*
 * Translates general navigation commands into the typed events of the navigation state machine and
 * publishes the machine's focus object as a signal. Init has to come first, because it starts the
 * machine. After that, commands and the notices that a flight or slideshow has ended each pass
 * through the machine and end in Publish, so listeners see the focus once the event is fully
 * handled. The getters read the machine directly.
 */
#include <kevra/viewer/playback/brio/navigation_controller.h>

namespace kevra::viewer::brio {

struct NavigationController::Impl {
    Impl(INavigationSystemActions& actions, const ZPath& path) : machine(actions, path) {}
    // The machine holds its focus object as a plain pointer, so the signal goes stale unless this
    // follows each call that may change the machine.
    void Publish() { focusObject.Set(machine.GetFocusObject()); }

    NavigationSM machine;
    Signal<ZObject*> focusObject { nullptr };
};

NavigationController::NavigationController(INavigationSystemActions& actions, const ZPath& path)
    : m_impl(std::make_unique<Impl>(actions, path))
{
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
NavigationController::~NavigationController() = default;

void NavigationController::Init(const PathPosition& start)
{
    m_impl->machine.Init(start);
    m_impl->Publish();
}

void NavigationController::ProcessEvent(const NavigationCommand& command)
{
    using Type = NavigationCommand::Type;
    NavigationSM& machine = m_impl->machine;
    // The type picks the case and GetIf fetches the payload. If the two do not match, GetIf gives
    // null and no event is sent.
    switch (command.GetType()) {
    case Type::Step:
        if (const auto* step = command.GetIf<StepCommand>())
            machine.ProcessEvent(EvStep { step->forward });
        break;
    // A command to go to a path position is tagged as path navigation, while FlyToObject passes on
    // the trigger it came with. The machine picks the camera transition from this tag.
    case Type::GoToPath:
        if (const auto* go = command.GetIf<GoToPathCommand>())
            machine.ProcessEvent(EvGoToPath { go->path_position, FlightTrigger::PathNavigation });
        break;
    case Type::FlyToObject:
        if (const auto* fly = command.GetIf<FlyToObjectCommand>())
            machine.ProcessEvent(EvFlyToObject { fly->object, fly->trigger });
        break;
    // Pan, zoom, rotation and camera moves share one event that carries the command itself. The
    // machine leaves the path for all four alike and tells them apart afterwards.
    case Type::Pan:
        if (const auto* pan = command.GetIf<PanCommand>())
            machine.ProcessEvent(EvFreeNavigation { *pan });
        break;
    case Type::Zoom:
        if (const auto* zoom = command.GetIf<ZoomCommand>())
            machine.ProcessEvent(EvFreeNavigation { *zoom });
        break;
    case Type::Rotate:
        if (const auto* rotation = command.GetIf<RotationCommand>())
            machine.ProcessEvent(EvFreeNavigation { *rotation });
        break;
    case Type::MoveCamera:
        if (const auto* move = command.GetIf<MoveCameraCommand>())
            machine.ProcessEvent(EvFreeNavigation { *move });
        break;
    case Type::SetNavigationStateFocused:
        if (const auto* focused = command.GetIf<SetNavigationStateFocusedCommand>()) {
            machine.ProcessEvent(EvSetNavigationStateFocused { focused->path_position, focused->focus_target,
                focused->animate_scene, focused->transition_type, focused->speed });
        }
        break;
    case Type::SetNavigationStateFree:
        if (const auto* free = command.GetIf<SetNavigationStateFreeCommand>())
            machine.ProcessEvent(EvSetNavigationStateFree { free->path_position, free->camera, free->animate_scene, free->animate_camera });
        break;
    default:
        break;
    }
    m_impl->Publish();
}

void NavigationController::ProcessFlightEndedEvent()
{
    // The focus object is null during a flight, so this is where the flight's target reaches the
    // focus signal.
    m_impl->machine.ProcessEvent(EvFlightEnded {});
    m_impl->Publish();
}

void NavigationController::ProcessSlideshowEndedEvent()
{
    m_impl->machine.ProcessEvent(EvSlidehowEnded {});
    m_impl->Publish();
}

PathPosition NavigationController::GetPathPosition() const { return m_impl->machine.GetPathNavigator().GetPosition(); }
// This signal belongs to the machine's navigator, and Publish has no part in it.
Signal<PathPosition>& NavigationController::GetPathPositionSignal() { return m_impl->machine.GetPathNavigator().GetPathPositionSignal(); }
Topic* NavigationController::GetCurrentTopic() const { return m_impl->machine.GetCurrentTopic(); }
ZObject* NavigationController::GetFocusObject() const { return m_impl->machine.GetFocusObject(); }
Signal<ZObject*>& NavigationController::GetFocusObjectSignal() { return m_impl->focusObject; }
ZObject* NavigationController::GetFlightTarget() const { return m_impl->machine.GetFlightTarget(); }
ZObject* NavigationController::GetFlightOrigin() const { return m_impl->machine.GetFlightOrigin(); }
// Judged by the trigger and not by the machine's state: quick stepping in slideshow mode clears
// the trigger, so it does not count as a flight.
bool NavigationController::IsInEagleFlight() const { return m_impl->machine.GetFlightTrigger() != FlightTrigger::None; }
FlightTrigger NavigationController::GetFlightTrigger() const { return m_impl->machine.GetFlightTrigger(); }
bool NavigationController::IsOnPath() const { return m_impl->machine.IsOnPath(); }
MachineState NavigationController::GetMachineState() const { return m_impl->machine.GetState(); }

} // namespace kevra::viewer::brio
