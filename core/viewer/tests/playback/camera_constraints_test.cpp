/*
 * Feeds navigation commands through the camera constraints and compares what comes out: pans and
 * zooms are clamped to soft limits, rotations snap to zero, and the end of a gesture becomes a
 * camera move back inside the hard limits, or nothing. The constraints read the camera at the
 * moment a command is processed, so the tests place the camera first and then send the command.
 * Soft limits leave some spring room beyond the hard ones while a gesture runs.
 */
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/camera_constraints.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace kevra::viewer;

namespace {

std::string Text(const NavigationCommand& command)
{
    std::ostringstream out;
    out << command;
    return out.str();
}

class CameraConstraintsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera.SetViewport({ 0, 0, 100, 100 });
        camera.SetCamera(Camera({ 0, 0 }, 0, { 100, 100 }));
        constraints.SetPanBounds({ 0, 0 }, { 1000, 1000 }, 0);
        constraints.SetZoomLimits({ 10, 10 }, { 1000, 1000 });
    }

    CanvasCamera camera;
    // Built on the camera above, so it must stay declared after it: members are initialised in
    // declaration order.
    CameraConstraintsBase constraints { camera };
};

TEST_F(CameraConstraintsTest, PanStaysInsideTheBoundsPlusTheSpringMargin)
{
    struct Case {
        glm::dvec2 viewSize;
        glm::dvec2 pan;
        glm::dvec2 expected;
    };
    // Half range: (0.2 x view + |1000 - view|) / 2.
    const Case cases[] = {
        { { 100, 100 }, { -100, 50 }, { -100, 50 } },
        { { 100, 100 }, { 460, -460 }, { 460, -460 } },
        { { 100, 100 }, { 1000, 0 }, { 460, 0 } },
        { { 100, 100 }, { -5000, 5000 }, { -460, 460 } },
        { { 200, 200 }, { 1000, 0 }, { 420, 0 } },
        // A view wider than the bounds may still travel, by how much it overhangs them.
        { { 3000, 3000 }, { 5000, 0 }, { 1300, 0 } },
    };
    for (const Case& c : cases) {
        // The allowed range depends on the current view size, so the camera is set anew for each
        // case. With a 100 wide view the half range is (20 + 900) / 2 = 460, with a 200 wide one
        // (40 + 800) / 2 = 420.
        camera.SetCamera(Camera({ 0, 0 }, 0, c.viewSize));
        NavigationCommand out = constraints.ProcessCommand(NavigationCommand::Pan(c.pan));
        EXPECT_EQ(out, NavigationCommand::Pan(c.expected)) << Text(out);
    }
}

TEST_F(CameraConstraintsTest, PanBoundsMayBeTurned)
{
    // The bounds are centred on x = 100, so the limits count from there: along y up to (20 + 900)
    // / 2 = 460, across it up to 100 + 60 = 160. The comparison is approximate because turning the
    // bounds brings in rounding.
    constraints.SetPanBounds({ 100, 0 }, { 1000, 200 }, 90);
    // Turned a quarter, the long side of the bounds runs along y.
    NavigationCommand inside = constraints.ProcessCommand(NavigationCommand::Pan({ 100, 460 }));
    ASSERT_NE(inside.GetIf<PanCommand>(), nullptr);
    EXPECT_NEAR(inside.GetIf<PanCommand>()->position.x, 100, 1e-9);
    EXPECT_NEAR(inside.GetIf<PanCommand>()->position.y, 460, 1e-9);
    NavigationCommand across = constraints.ProcessCommand(NavigationCommand::Pan({ 1000, 0 }));
    ASSERT_NE(across.GetIf<PanCommand>(), nullptr);
    // Across the short side the half range is (20 + 100) / 2.
    EXPECT_NEAR(across.GetIf<PanCommand>()->position.x, 160, 1e-9) << Text(across);
    EXPECT_NEAR(across.GetIf<PanCommand>()->position.y, 0, 1e-9) << Text(across);
}

TEST_F(CameraConstraintsTest, ZoomStaysBetweenTheLimitsSoftenedBySprings)
{
    constraints.SetZoomSpringFactor(0.5, 2);
    struct Case {
        glm::dvec2 size;
        glm::dvec2 expected;
    };
    // The soft limits are the hard ones divided by the factors: 10 / 2 = 5 at the deep end and
    // 1000 / 0.5 = 2000 at the far end. For a 2:1 view the limits first grow to that aspect, 20 x
    // 10 and 2000 x 1000, which gives 10 x 5 and 4000 x 2000.
    const Case cases[] = {
        { { 50, 50 }, { 50, 50 } },
        { { 1, 1 }, { 5, 5 } }, // the maximum factor lets the view go twice as deep
        { { 3000, 3000 }, { 2000, 2000 } }, // the minimum factor lets it go twice as far out
        { { 4000, 2000 }, { 4000, 2000 } }, // limits take the asked aspect
        { { 5000, 2500 }, { 4000, 2000 } },
        { { 2, 1 }, { 10, 5 } },
    };
    for (const Case& c : cases) {
        NavigationCommand out = constraints.ProcessCommand(NavigationCommand::Zoom({ 7, 8 }, c.size));
        EXPECT_EQ(out, NavigationCommand::Zoom({ 7, 8 }, c.expected)) << Text(out);
    }
}

TEST_F(CameraConstraintsTest, ZoomWithoutLimitsIsLeftAlone)
{
    // A fresh object with neither pan bounds nor zoom limits: a zoom passes as it is, and the end
    // of a gesture finds nothing to settle.
    CameraConstraintsBase unlimited(camera);
    NavigationCommand zoom = NavigationCommand::Zoom({ 1, 2 }, { 30, 40 });
    EXPECT_EQ(unlimited.ProcessCommand(zoom), zoom);
    camera.SetCamera(Camera({ 0, 0 }, 0, { 30, 40 }));
    EXPECT_EQ(unlimited.ProcessCommand(NavigationCommand::EndGesture()), NavigationCommand::None());
}

TEST_F(CameraConstraintsTest, RotationSnapsToZeroNearIt)
{
    constraints.SetRotationSnapThreshold(1.0f);
    struct Case {
        float current;
        float angle;
        float expected;
    };
    // The distance to zero is measured around the circle, and the threshold itself is excluded:
    // 359.5 is half a degree away and snaps, while 358.9 is 1.1 away and 1.0 is exactly on the
    // threshold, so both stay.
    const Case cases[] = {
        { 0, 359.5f, 0 },
        { 0, 358.9f, 358.9f },
        { 0, 0.5f, 0 },
        { 0, 1.0f, 1.0f },
        { 0, 180, 180 },
        { 359.5f, 359.5f, 359.5f }, // no turn asked: nothing to snap
    };
    for (const Case& c : cases) {
        camera.SetCamera(Camera({ 0, 0 }, c.current, { 100, 100 }));
        NavigationCommand out = constraints.ProcessCommand(NavigationCommand::Rotate({ 3, 4 }, c.angle));
        EXPECT_EQ(out, NavigationCommand::Rotate({ 3, 4 }, c.expected)) << c.angle << " " << Text(out);
    }
}

TEST_F(CameraConstraintsTest, EndOfGestureSettlesInsideTheHardLimits)
{
    constraints.SetZoomSpringFactor(0.5, 2);
    struct Case {
        Camera in;
        NavigationCommand expected;
    };
    // No spring room is left here: a 100 wide view may sit (1000 - 100) / 2 = 450 from the centre.
    // Size is settled before position: the 2000 wide view shrinks to 1000, which leaves no room to
    // pan, so its x goes from 300 to 0. The camera's rotation is kept.
    const Case cases[] = {
        { Camera({ 0, 0 }, 0, { 100, 100 }), NavigationCommand::None() },
        { Camera({ 450, -450 }, 0, { 100, 100 }), NavigationCommand::None() },
        { Camera({ 460, 0 }, 30, { 100, 100 }), NavigationCommand::MoveCamera(Camera({ 450, 0 }, 30, { 100, 100 })) },
        { Camera({ 0, 0 }, 0, { 5, 5 }), NavigationCommand::MoveCamera(Camera({ 0, 0 }, 0, { 10, 10 })) },
        { Camera({ 300, 0 }, 0, { 2000, 2000 }), NavigationCommand::MoveCamera(Camera({ 0, 0 }, 0, { 1000, 1000 })) },
        { Camera({ 0, 0 }, 0, { 2000, 1000 }), NavigationCommand::None() }, // the limit takes the view's aspect
        { Camera({ 0, 0 }, 0, { 3000, 1500 }), NavigationCommand::MoveCamera(Camera({ 0, 0 }, 0, { 2000, 1000 })) },
    };
    for (const Case& c : cases) {
        camera.SetCamera(c.in);
        NavigationCommand out = constraints.ProcessCommand(NavigationCommand::EndGesture());
        EXPECT_EQ(out, c.expected) << c.in << " -> " << Text(out);
    }
}

TEST_F(CameraConstraintsTest, OtherCommandsPassUnchanged)
{
    // The camera moves lie far outside the bounds and the zoom limits on purpose: commands that
    // carry a whole camera are not clamped.
    const NavigationCommand cases[] = { NavigationCommand::Step(true), NavigationCommand::ZoomIn(),
        NavigationCommand::BeginGesture(), NavigationCommand::MoveCamera(Camera({ 1e6, 0 }, 0, { 1, 1 })),
        NavigationCommand::SetCamera(Camera({ -1e6, 0 }, 0, { 1e6, 1e6 })) };
    for (const NavigationCommand& c : cases)
        EXPECT_EQ(constraints.ProcessCommand(c), c) << Text(c);
    EXPECT_EQ(constraints.Name(), "CameraConstraints");
}

} // namespace
