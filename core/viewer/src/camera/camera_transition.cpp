/*
 * Plans and evaluates camera flights between two views. CreateFlightTransition measures the move,
 * solves for a curve that joins pan and zoom, derives a duration and picks a transition. Evaluate
 * then gives the camera for a time since the start, in the unit of the flying time, and outside
 * the flight returns the exact start or end camera.
 */
#include <kevra/viewer/camera/camera_transition.h>

#include <kevra/viewer/camera/flight_constants.h>

#include <glm/geometric.hpp>

#include <cmath>

namespace kevra::viewer {

namespace {

// The start rotation a full turn away when that turns the short way.
float ShortWayStart(float a0, float a1)
{
    // From 350 to 10 the difference is 340, so the start becomes -10 and the turn is 20 degrees.
    // At most one turn is shifted, which is enough while both angles lie in the same full turn.
    if (std::fabs(a1 - a0) > 180.0f)
        return a0 < a1 ? a0 + 360.0f : a0 - 360.0f;
    return a0;
}

double EaseInOut(double x)
{
    if (x < 1)
        return 0.5 * x * x;
    return -0.5 * ((x - 3) * (x - 1) - 1);
}

Camera WithRotation(const glm::dvec2& position, const glm::dvec2& size, float rotation)
{
    Camera camera(position, 0.0f, size);
    camera.SetRotation(rotation);
    return camera;
}

} // namespace

FlightTransition::FlightTransition(const Camera& start, const Camera& end, float flyingTime)
    : m_start(start)
    , m_end(end)
    , m_startRotation(ShortWayStart(start.GetRotation(), end.GetRotation()))
    , m_endRotation(end.GetRotation())
    , m_flyingTime(flyingTime)
{
}

// Distance travelled along the direction at curve position s. The quotient equals sinh(rho * s) /
// cosh(rho * s + r0), so s = 0 gives u0.
double EagleTransition::FunctionU(double s) const
{
    const EagleParams& p = m_params;
    double x = p.rho * s + p.r0;
    return (std::exp(x - p.r0) - std::exp(p.r0 - x)) / (std::exp(-x) + std::exp(x)) * p.w0 / (p.rho * p.rho) + p.u0;
}

double EagleTransition::FunctionW(double s) const { return std::cosh(m_params.r0) * m_params.w0 / std::cosh(m_params.rho * s + m_params.r0); }

Camera EagleTransition::Evaluate(float time) const
{
    // These two tests also keep a flight of zero length from reaching the divisions by
    // m_flyingTime.
    if (time <= 0)
        return m_start;
    if (time >= m_flyingTime)
        return m_end;
    double tau = FunctionT(time);
    double s = m_params.S * tau;
    glm::dvec2 position = m_start.GetPosition() + FunctionU(s) * glm::dvec2(m_params.directionX, m_params.directionY);
    double width = FunctionW(s);
    double height = width / (m_start.GetSize().x / m_start.GetSize().y);
    auto rotation = static_cast<float>(m_startRotation + (m_endRotation - m_startRotation) * tau);
    return WithRotation(position, { width, height }, rotation);
}

double PathEagleTransition::FunctionT(double time) const { return EaseInOut(time / (m_flyingTime * 0.5)); }

// The first quarter of the time covers half the curve at constant speed, and the rest slows to a
// stop. At x = 1 both formulas give 0.5; at x = 4, a is 0 and the result is 1.
double FreeNavEagleTransition::FunctionT(double time) const
{
    double x = time / (m_flyingTime * 0.25);
    if (x < 1)
        return 0.5 * x;
    double a = (x - 1) / 3 - 1;
    return 0.5 * (a * a * a + 2);
}

Camera SlideshowTransition::Evaluate(float time) const
{
    if (time <= 0)
        return m_start;
    if (time >= m_flyingTime)
        return m_end;
    double e = EaseInOut(time / (m_flyingTime * 0.5));
    glm::dvec2 position = m_start.GetPosition() + (m_end.GetPosition() - m_start.GetPosition()) * e;
    double w0 = m_start.GetSize().x, w1 = m_end.GetSize().x;
    // Blends the inverse widths, so magnification changes evenly with e: from 100 to 50, halfway
    // gives about 66.7, not 75.
    double width = 1.0 / (1.0 / w0 + (1.0 / w1 - 1.0 / w0) * e);
    double height = width / (w0 / m_start.GetSize().y);
    auto rotation = static_cast<float>(m_startRotation + (m_endRotation - m_startRotation) * time / m_flyingTime);
    return WithRotation(position, { width, height }, rotation);
}

std::unique_ptr<CameraTransition> CreateFlightTransition(const Camera& start, const Camera& end, EagleTransitionType type, float speed)
{
    float a1 = end.GetRotation();
    float a0 = ShortWayStart(start.GetRotation(), a1);
    double dr = static_cast<double>(a0) - static_cast<double>(a1);
    glm::dvec2 delta = end.GetPosition() - start.GetPosition();
    double dist = glm::length(delta);
    double w0 = start.GetSize().x, w1 = end.GetSize().x;

    // The turn tolerance is relative to a0, so with a0 = 0 only an exact match counts. The empty
    // parameters are never read, as Evaluate returns early for a zero flight time.
    if (dist == 0 && std::fabs(a0) * flight::kSameCamera >= std::fabs(dr) && std::fabs(1 - w1 / w0) <= flight::kSameCamera)
        return std::make_unique<PathEagleTransition>(start, end, 0.0f, EagleParams {});

    EagleParams p;
    p.rho = type == EAGLE_PATH ? flight::kPathRho : flight::kFreeNavRho;
    p.u0 = 0;
    p.u1 = dist;
    p.directionX = delta.x / dist;
    p.directionY = delta.y / dist;
    p.w0 = w0;
    p.w1 = w1;
    double rho2 = p.rho * p.rho, rho4 = rho2 * rho2;
    double b0 = (w1 * w1 - w0 * w0 + rho4 * dist * dist) / (2 * rho2 * dist * w0);
    double b1 = (w1 * w1 - w0 * w0 - rho4 * dist * dist) / (2 * rho2 * dist * w1);
    p.r0 = std::log(std::sqrt(b0 * b0 + 1) - b0);
    double r1 = std::log(std::sqrt(b1 * b1 + 1) - b1);
    p.S = (r1 - p.r0) / p.rho;

    auto curve = static_cast<float>(p.S * 1000);
    float base;
    // With dist = 0 the divisions above leave S as NaN; base and pace carry that on, and the pace
    // test below chooses the slideshow, which does not use p.
    if (!std::isfinite(curve))
        base = std::nanf("");
    else if (curve < flight::kShortCurve)
        base = static_cast<float>(flight::kShortestBase);
    else if (curve > flight::kLongCurve)
        base = static_cast<float>(flight::kLongestBase);
    else
        base = static_cast<float>(static_cast<double>(curve - flight::kShortCurve) * flight::kBasePerCurve + flight::kShortestBase);
    auto paced = static_cast<float>((std::fabs(dr) / 180 + 1) * base);
    auto pace = static_cast<float>(paced / flight::kPaceDivisor);

    if (std::isnan(pace))
        return std::make_unique<SlideshowTransition>(start, end, flight::kStillFlight / speed);
    // The cap applies before speed, so a speed of 2 halves even the longest flight.
    float duration = std::min(pace, flight::kLongestFlight) / speed;

    // Small moves take the plain blend for both types, but only if turn, zoom and distance all
    // stay under their limits; distance is counted in end view widths.
    if (std::fabs(dr) < flight::kSlideshowMaxTurn && std::fabs(1 - w1 / w0) < flight::kSlideshowMaxZoomChange
        && dist < flight::kSlideshowMaxDistanceInWidths * w1)
        return std::make_unique<SlideshowTransition>(start, end, duration);
    if (type == EAGLE_PATH)
        return std::make_unique<PathEagleTransition>(start, end, duration, p);
    return std::make_unique<FreeNavEagleTransition>(start, end, duration, p);
}

} // namespace kevra::viewer
