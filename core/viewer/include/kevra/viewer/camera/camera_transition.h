#pragma once

#include <kevra/viewer/scene/camera.h>

#include <memory>
#include <string>

namespace kevra::viewer {

// A timed camera flight; times in milliseconds.
class CameraTransition {
public:
    virtual ~CameraTransition() = default;
    virtual float GetFlyingTime() const = 0;
    // The start camera at or before 0, the end camera at or after the flying time.
    virtual Camera Evaluate(float time) const = 0;
    virtual std::string GetName() const = 0;
};

// Between two cameras; the start rotation is moved by a full turn when that makes the turn
// the short way.
class FlightTransition : public CameraTransition {
public:
    FlightTransition(const Camera& start, const Camera& end, float flyingTime);
    float GetFlyingTime() const override { return m_flyingTime; }
    const Camera& GetStart() const { return m_start; }
    const Camera& GetEnd() const { return m_end; }
    float GetStartRotation() const { return m_startRotation; }
    float GetEndRotation() const { return m_endRotation; }

protected:
    Camera m_start;
    Camera m_end;
    float m_startRotation;
    float m_endRotation;
    float m_flyingTime;
};

struct EagleParams {
    double directionX = 0;
    double directionY = 0;
    double rho = 0;
    double r0 = 0;
    double u0 = 0;
    double u1 = 0;
    double w0 = 0;
    double w1 = 0;
    double S = 0;
};

// The zoom-and-pan curve that zooms out, travels and zooms in, along the direction of travel.
class EagleTransition : public FlightTransition {
public:
    EagleTransition(const Camera& start, const Camera& end, float flyingTime, const EagleParams& params)
        : FlightTransition(start, end, flyingTime), m_params(params)
    {
    }
    Camera Evaluate(float time) const override;
    // The fraction of the curve travelled at the time.
    virtual double FunctionT(double time) const = 0;
    double FunctionU(double s) const;
    double FunctionW(double s) const;
    const EagleParams& GetParams() const { return m_params; }

protected:
    EagleParams m_params;
};

// Eases in and out over the whole flight.
class PathEagleTransition final : public EagleTransition {
public:
    using EagleTransition::EagleTransition;
    double FunctionT(double time) const override;
    std::string GetName() const override { return "PathEagle"; }
};

// Half the curve in the first quarter of the time, then easing out.
class FreeNavEagleTransition final : public EagleTransition {
public:
    using EagleTransition::EagleTransition;
    double FunctionT(double time) const override;
    std::string GetName() const override { return "FreeNavEagle"; }
};

// Straight: position and reciprocal width ease in and out, the rotation turns evenly.
class SlideshowTransition final : public FlightTransition {
public:
    using FlightTransition::FlightTransition;
    Camera Evaluate(float time) const override;
    std::string GetName() const override { return "Slideshow"; }
};

enum EagleTransitionType : int { EAGLE_PATH = 0, EAGLE_FREE_NAVIGATION = 1 };

// An eagle flight, or a slideshow for short hops and flights without movement; the speed
// divides the duration.
std::unique_ptr<CameraTransition> CreateFlightTransition(const Camera& start, const Camera& end, EagleTransitionType type, float speed);

} // namespace kevra::viewer
