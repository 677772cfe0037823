/*
 * Feeds commands and the ends of flights and slideshows into the navigation machine, and answers
 * what came of them: path position, focus object and flight end points. The preprocessors that
 * need these answers hold the interface by const reference, so they can read the state but can
 * neither send events nor reach the signals, whose getters are not const. Init supplies the start
 * position and comes before the events.
 */
#pragma once

#include <kevra/foundation/signal.h>
#include <kevra/viewer/playback/brio/navigation_sm.h>
#include <kevra/viewer/playback/navigation_command.h>
#include <kevra/viewer/scene/path_position.h>

#include <memory>

namespace kevra::viewer {
class Topic;
class ZObject;
class ZPath;
} // namespace kevra::viewer

namespace kevra::viewer::brio {

// What the preprocessors and the navigation system read of, and drive, the navigation.
class INavigationController {
public:
    virtual ~INavigationController() = default;
    virtual void Init(const PathPosition& start) = 0;
    virtual void ProcessEvent(const NavigationCommand& command) = 0;
    // Closes the flight that the machine asked for through TransitionToObject; without it the
    // machine would go on treating the flight as running.
    virtual void ProcessFlightEndedEvent() = 0;
    virtual void ProcessSlideshowEndedEvent() = 0;
    virtual PathPosition GetPathPosition() const = 0;
    virtual Signal<PathPosition>& GetPathPositionSignal() = 0;
    virtual Topic* GetCurrentTopic() const = 0;
    virtual ZObject* GetFocusObject() const = 0;
    virtual Signal<ZObject*>& GetFocusObjectSignal() = 0;
    virtual ZObject* GetFlightTarget() const = 0;
    virtual ZObject* GetFlightOrigin() const = 0;
    virtual bool IsInEagleFlight() const = 0;
    virtual FlightTrigger GetFlightTrigger() const = 0;
    virtual bool IsOnPath() const = 0;
};

// Turns navigation commands into events of the navigation machine and publishes the focus
// object after each.
class NavigationController final : public INavigationController {
public:
    // The machine keeps references to both arguments, so they must outlive the controller.
    NavigationController(INavigationSystemActions& actions, const ZPath& path);
    ~NavigationController() override;

    void Init(const PathPosition& start) override;
    // Commands the machine has no event for process nothing.
    void ProcessEvent(const NavigationCommand& command) override;
    void ProcessFlightEndedEvent() override;
    void ProcessSlideshowEndedEvent() override;
    PathPosition GetPathPosition() const override;
    Signal<PathPosition>& GetPathPositionSignal() override;
    Topic* GetCurrentTopic() const override;
    ZObject* GetFocusObject() const override;
    Signal<ZObject*>& GetFocusObjectSignal() override;
    ZObject* GetFlightTarget() const override;
    ZObject* GetFlightOrigin() const override;
    bool IsInEagleFlight() const override;
    FlightTrigger GetFlightTrigger() const override;
    bool IsOnPath() const override;

    MachineState GetMachineState() const;

private:
    struct Impl;
    // Impl is incomplete here, so the destructor has to be defined where its full definition is
    // visible.
    std::unique_ptr<Impl> m_impl;
};

} // namespace kevra::viewer::brio
