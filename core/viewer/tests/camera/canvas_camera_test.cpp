/*
 * Checks the flights between two cameras and the camera object that plays them. The first tests
 * build a flight with CreateFlightTransition and sample it by time through Evaluate. The later
 * ones hand flights to a CanvasCamera, or give it targets to approach, and advance it with Update,
 * whose argument is the milliseconds since the previous frame. Callbacks are counted because a
 * flight must report its end once, and a stopped or replaced flight not at all.
 */
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/camera/flight_constants.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kevra;
using namespace kevra::viewer;

namespace {

// Rotation comes before the size, so a pure zoom has to spell out its rotation of 0.
Camera At(double x, double y, float rotation = 0, double width = 1000, double height = 1000) { return Camera({ x, y }, rotation, { width, height }); }

struct FlightCase {
    const char* name;
    Camera end;
    float speed;
    const char* kind;
    float duration; // milliseconds, to within 0.1
    // Speed and turning leave S alone: both long hops expect 2.5704. A nonzero value belongs only
    // on a PathEagle row, because the test casts the flight to EagleTransition on the strength of
    // it.
    double curve;   // S, to within 1e-4; 0 when not an eagle flight
};

TEST(Flights, ChoiceAndLength)
{
    // The turning row goes from 10 to 350, a turn of 20 degrees. Its time is the plain long hop's
    // 1505.5 lengthened by 20/180 to about 1672.8, then halved by speed 2 to 836.4.
    const FlightCase cases[] = {
        { "short hop", At(1000, 0), 1, "Slideshow", 1147.7f, 0 },
        { "long hop", At(3000, 0), 1, "PathEagle", 1505.5f, 2.5704 },
        { "long hop turning, twice as fast", At(3000, 0, 350), 2, "PathEagle", 836.4f, 2.5704 },
        { "zoom in place", At(0, 0, 0, 500, 500), 1, "Slideshow", 1200, 0 },
        { "zoom in place, twice as fast", At(0, 0, 0, 500, 500), 2, "Slideshow", 600, 0 },
    };
    for (const FlightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is part of the input: only a row with "turning" in it starts rotated.
        Camera start = At(0, 0, std::string(c.name).find("turning") != std::string::npos ? 10 : 0);
        auto flight = CreateFlightTransition(start, c.end, EAGLE_PATH, c.speed);
        EXPECT_EQ(flight->GetName(), c.kind);
        EXPECT_NEAR(flight->GetFlyingTime(), c.duration, 0.1);
        if (c.curve != 0) {
            EXPECT_NEAR(static_cast<EagleTransition&>(*flight).GetParams().S, c.curve, 1e-4);
        }
    }
    // The short hop's curve sets its length even though it flies straight.
    EXPECT_EQ(CreateFlightTransition(At(0, 0), At(3000, 0), EAGLE_FREE_NAVIGATION, 1)->GetName(), "FreeNavEagle");
}

TEST(Flights, DurationsStayWithinTheirBounds)
{
    for (float speed : { 0.5f, 1.0f, 3.0f }) {
        for (double distance : { 1.0, 100.0, 1500.0, 10000.0, 1e6 }) {
            for (double width : { 10.0, 1000.0, 1e5 }) {
                for (float rotation : { 0.0f, 90.0f, 180.0f }) {
                    auto flight = CreateFlightTransition(At(0, 0), At(distance, 0, rotation, width, width), EAGLE_PATH, speed);
                    // Both limits scale with speed: about 895.5 to 5000 at speed 1, about 1791 to
                    // 10000 at speed 0.5. The 0.01 leaves room for rounding at the lower limit.
                    EXPECT_GE(flight->GetFlyingTime(), 1200 / 1.34 / speed - 0.01) << distance << " " << width << " " << rotation;
                    EXPECT_LE(flight->GetFlyingTime(), 5000 / speed) << distance << " " << width << " " << rotation;
                }
            }
        }
    }
}

TEST(Flights, TurnTheShortWay)
{
    auto flight = CreateFlightTransition(At(0, 0, 10), At(3000, 0, 350), EAGLE_PATH, 1);
    // From 10 to 350 is 20 degrees through 0 but 340 the other way, so halfway must read 0 and not
    // 180.
    float half = flight->GetFlyingTime() / 2;
    EXPECT_FLOAT_EQ(flight->Evaluate(half).GetRotation(), 0.0f);
    for (float t = 0; t <= flight->GetFlyingTime(); t += 50) {
        float r = flight->Evaluate(t).GetRotation();
        EXPECT_TRUE(r <= 10.0f || r >= 350.0f) << t << ": " << r;
    }
    auto back = CreateFlightTransition(At(0, 0, 350), At(0, 0, 10, 500, 500), EAGLE_PATH, 1);
    // The same turn upwards: a quarter of the time gives a quarter of the 20 degrees, 350 + 5 =
    // 355.
    float quarter = back->GetFlyingTime() / 4;
    EXPECT_FLOAT_EQ(back->Evaluate(quarter).GetRotation(), 355.0f);
    EXPECT_EQ(back->Evaluate(back->GetFlyingTime()), At(0, 0, 10, 500, 500));
}

TEST(Flights, EagleCurveZoomsOutOnTheWay)
{
    auto flight = CreateFlightTransition(At(0, 0), At(3000, 0), EAGLE_PATH, 1);
    Camera middle = flight->Evaluate(flight->GetFlyingTime() / 2);
    EXPECT_GT(middle.GetSize().x, 1000);
    EXPECT_DOUBLE_EQ(middle.GetSize().x, middle.GetSize().y);
    EXPECT_NEAR(middle.GetPosition().x, 1500, 1e-6);
    // Times outside the flight are held to its ends, so a late frame cannot overshoot.
    EXPECT_EQ(flight->Evaluate(-1), At(0, 0));
    EXPECT_EQ(flight->Evaluate(1e9), At(3000, 0));
}

class CanvasCameraTest : public ::testing::Test {
protected:
    CanvasCameraTest()
    {
        camera.SetCamera(At(0, 0, 0, 1000, 1000));
        camera.SetViewport({ 0, 0, 1000, 1000 });
    }
    CanvasCamera camera;
    int callbacks = 0;
};

TEST_F(CanvasCameraTest, IdenticalCamerasGiveAnInstantFlight)
{
    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), camera.GetCamera(), EAGLE_PATH, 1), [this] { ++callbacks; });
    EXPECT_EQ(camera.GetTransitionDuration(), 0);
    camera.Update(16);
    EXPECT_FALSE(camera.IsInTransition());
    EXPECT_EQ(callbacks, 1);
    camera.Update(16);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(CanvasCameraTest, FlightsRunFrameByFrameAndEndOnce)
{
    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(1000, 0), EAGLE_PATH, 1), [this] { ++callbacks; });
    float duration = camera.GetTransitionDuration();
    camera.Update(duration / 2);
    EXPECT_NEAR(camera.GetCamera().GetPosition().x, 500, 1e-6);
    // Half a duration has already passed, so this frame runs half a duration over; the camera
    // still lands exactly on the end.
    camera.Update(duration);
    EXPECT_EQ(camera.GetCamera(), At(1000, 0));
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(camera.IsInTransition());
}

TEST_F(CanvasCameraTest, StoppedFlightsNeverCallBack)
{
    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(1000, 0), EAGLE_PATH, 1), [this] { ++callbacks; });
    camera.StopTransition();
    camera.FinishTransition();
    camera.Update(5000);
    EXPECT_EQ(callbacks, 0);

    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(1000, 0), EAGLE_PATH, 1), [this] { ++callbacks; });
    // Unlike a stop, finishing jumps to the end camera and does run the callback.
    camera.FinishTransition();
    EXPECT_EQ(camera.GetCamera(), At(1000, 0));
    EXPECT_EQ(callbacks, 1);
}

// A callback that starts the next flight keeps it, and the next callback with it.
TEST_F(CanvasCameraTest, ACallbackMayStartTheNextFlight)
{
    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(1000, 0), EAGLE_PATH, 1), [this] {
        // The callbacks add 1, 10 and 100, so the total shows which have run: 1, then 11, then
        // 111.
        ++callbacks;
        // This works only if the camera lets go of the finished flight and its callback before
        // calling; clearing them afterwards would wipe out the new ones.
        camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(2000, 0), EAGLE_PATH, 1), [this] { callbacks += 10; });
    });
    // Far longer than both flights together, yet the new one is still running afterwards: leftover
    // time is not spent on it.
    camera.Update(10000);
    EXPECT_EQ(callbacks, 1);
    ASSERT_TRUE(camera.IsInTransition());
    camera.Update(10000);
    EXPECT_EQ(camera.GetCamera(), At(2000, 0));
    EXPECT_EQ(callbacks, 11);

    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(0, 0), EAGLE_PATH, 1), [this] {
        camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(500, 0), EAGLE_PATH, 1), [this] { callbacks += 100; });
    });
    camera.FinishTransition();
    EXPECT_TRUE(camera.IsInTransition());
    camera.FinishTransition();
    EXPECT_EQ(callbacks, 111);
}

TEST_F(CanvasCameraTest, ApproachesSnapAtTheirThresholds)
{
    // One window unit is one world unit here.
    camera.SetTargetPosition({ 0.4, 0 });
    camera.Update(16);
    EXPECT_EQ(camera.GetCamera().GetPosition(), glm::dvec2(0.4, 0));
    EXPECT_EQ(camera.GetTargetPosition(), glm::dvec2(0.4, 0));

    camera.SetTargetPosition({ 100.4, 0 });
    camera.Update(16);
    // After 16 ms the distance still to go is kApproachBase to the power of 16, so f is the share
    // covered of the 100 units from 0.4 to 100.4.
    double f = 1 - std::pow(flight::kApproachBase, 16.0);
    EXPECT_DOUBLE_EQ(camera.GetCamera().GetPosition().x, 0.4 + 100 * f);

    // 1000 / size within 5e-6 of 1000 / target (over both axes) snaps; further away approaches.
    camera.SetCamera(At(0, 0));
    // Per axis 1000 / 1000 and 1000 / 1000.004 differ by 4e-6; as a length over both axes that is
    // about 5.7e-6, too far to snap. For 1000.003 it is about 4.2e-6, which snaps, though a plain
    // sum of 6e-6 would not.
    camera.SetTargetSize({ 0, 0 }, { 1000.004, 1000.004 });
    camera.Update(16);
    EXPECT_LT(camera.GetCamera().GetSize().x, 1000.004);
    camera.SetCamera(At(0, 0));
    camera.SetTargetSize({ 0, 0 }, { 1000.003, 1000.003 });
    camera.Update(16);
    EXPECT_DOUBLE_EQ(camera.GetCamera().GetSize().x, 1000.003);
    EXPECT_DOUBLE_EQ(camera.GetCamera().GetSize().y, 1000.003);
    camera.SetTargetSize({ 0, 0 }, { 500, 500 });
    camera.Update(16);
    EXPECT_GT(camera.GetCamera().GetSize().x, 500);
    EXPECT_LT(camera.GetCamera().GetSize().x, 1000);

    // 359.97 and 0.01 are only 0.04 degrees apart across the wrap, so the rotation snaps.
    camera.SetCamera(At(0, 0, 359.97f));
    camera.SetTargetRotation({ 0, 0 }, 0.01f);
    camera.Update(16);
    EXPECT_FLOAT_EQ(camera.GetCamera().GetRotation(), 0.01f);
    camera.SetTargetRotation({ 0, 0 }, 350);
    camera.Update(16);
    EXPECT_LT(camera.GetCamera().GetRotation(), 0.01f + 360);
    EXPECT_GT(camera.GetCamera().GetRotation(), 350);
}

TEST_F(CanvasCameraTest, ZoomKeepsItsCentreOnScreen)
{
    camera.SetTargetSize({ 250, 250 }, { 500, 500 });
    glm::vec2 before = camera.WorldPointToWindow({ 250, 250 });
    for (int i = 0; i < 200; ++i)
        camera.Update(16);
    EXPECT_NEAR(camera.GetCamera().GetSize().x, 500, 1e-6);
    glm::vec2 after = camera.WorldPointToWindow({ 250, 250 });
    EXPECT_NEAR(after.x, before.x, 1e-2);
    EXPECT_NEAR(after.y, before.y, 1e-2);
}

struct CancelCase {
    const char* call;
    // The first three say whether that target still differs from the camera after both calls, so
    // whether the movement is still pending. The last says whether the camera ends up where
    // MoveCamera put it.
    bool pan, zoom, rotation, move;
};

TEST_F(CanvasCameraTest, EachTargetCancelsWhatItMust)
{
    // Zoom and rotation live side by side, whichever is set first, while a pan drops a pending
    // zoom and a move leaves nothing pending.
    const CancelCase cases[] = {
        { "pan", true, false, false, false },
        { "zoom", false, true, true, false },
        { "rotation", false, true, true, false },
        { "move", false, false, false, true },
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.call);
        CanvasCamera fresh;
        fresh.SetViewport({ 0, 0, 1000, 1000 });
        fresh.StartTransition(CreateFlightTransition(fresh.GetCamera(), At(1000, 0), EAGLE_PATH, 1), [this] { ++callbacks; });
        // Another kind first, then the call under test.
        std::string call = c.call;
        if (call == "pan") {
            fresh.SetTargetSize({ 1, 1 }, { 10, 10 });
            fresh.SetTargetPosition({ 300, 300 });
        } else if (call == "zoom") {
            fresh.SetTargetRotation({ 2, 2 }, 45);
            fresh.SetTargetSize({ 1, 1 }, { 20, 20 });
        } else if (call == "rotation") {
            fresh.SetTargetSize({ 1, 1 }, { 10, 10 });
            fresh.SetTargetRotation({ 2, 2 }, 90);
        } else {
            fresh.SetTargetPosition({ 300, 300 });
            fresh.MoveCamera(At(5, 5, 0, 100, 100));
        }
        EXPECT_FALSE(fresh.IsInTransition());
        EXPECT_EQ(fresh.GetTargetPosition() != fresh.GetCamera().GetPosition(), c.pan);
        EXPECT_EQ(fresh.GetTargetSize() != fresh.GetCamera().GetSize(), c.zoom);
        EXPECT_EQ(fresh.GetTargetRotation() != fresh.GetCamera().GetRotation(), c.rotation);
        fresh.FinishFreeMovement();
        EXPECT_EQ(fresh.GetCamera() == At(5, 5, 0, 100, 100), c.move);
    }
    EXPECT_EQ(callbacks, 0);
}

TEST_F(CanvasCameraTest, RepeatingTheSameZoomChangesNothing)
{
    camera.SetTargetSize({ 10, 10 }, { 500, 500 });
    camera.FinishFreeMovement();
    camera.StartTransition(CreateFlightTransition(camera.GetCamera(), At(3000, 0), EAGLE_PATH, 1), [this] { ++callbacks; });
    // Centre and size match the previous request, so it is ignored and the flight goes on; 400 is
    // a new request and cancels the flight without a callback.
    camera.SetTargetSize({ 10, 10 }, { 500, 500 });
    EXPECT_TRUE(camera.IsInTransition());
    camera.SetTargetSize({ 10, 10 }, { 400, 400 });
    EXPECT_FALSE(camera.IsInTransition());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(CanvasCameraTest, TheViewportReshapesTheCamera)
{
    // The camera takes the viewport's shape and keeps its smaller side at 1000, so the second
    // viewport gives 1000 by 4000 and not 2000 by 8000.
    camera.SetViewport({ 0, 0, 200, 100 });
    EXPECT_EQ(camera.GetCamera().GetSize(), glm::dvec2(2000, 1000));
    camera.SetViewport({ 0, 0, 100, 400 });
    EXPECT_EQ(camera.GetCamera().GetSize(), glm::dvec2(1000, 4000));
}

} // namespace
