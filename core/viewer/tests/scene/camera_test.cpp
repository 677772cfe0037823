/*
 * Pins down the camera's geometry: its stored state, its mapping between world, viewport and
 * window, and the render views made from it. A camera is a world position, a rotation in degrees
 * and the world size it shows. Viewport coordinates run from -1 to 1 across that size, and window
 * coordinates add the window's origin and pixel size. Most checks go one way with worked numbers
 * and then back again, because the conversions must stay inverse to each other.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/camera.h>

#include <gtest/gtest.h>

#include <cmath>

using kevra::Rectangle;
using kevra::Transform2D;
using kevra::render::IntRect;
using kevra::render::Viewport;
using namespace kevra::viewer;
using kevra::viewer::testing::Printed;

namespace {

void ExpectNear(const glm::dvec2& actual, const glm::dvec2& expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST(Camera, DefaultsAndText)
{
    Camera camera;
    EXPECT_EQ(Printed(camera), "Camera(px=0, py=0, r=0, sx=1000, sy=1000)");
    EXPECT_EQ(Printed(Camera({ 1.5, -2 }, 45.5f, { 640, 480 })), "Camera(px=1.5, py=-2, r=45.5, sx=640, sy=480)");
}

TEST(Camera, RotationIsNormalisedExceptByTheConstructor)
{
    // Setting a rotation brings it into [0, 360): -90 becomes 270, and 725 loses two full turns
    // and becomes 5. Rotate follows the same rule, so 350 + 20 gives 10.
    const std::vector<std::pair<float, float>> table { { 360, 0 }, { -90, 270 }, { 725, 5 }, { 0, 0 }, { 359.5f, 359.5f }, { -720, 0 } };
    for (auto [given, stored] : table) {
        Camera camera;
        camera.SetRotation(given);
        EXPECT_FLOAT_EQ(camera.GetRotation(), stored) << given;
    }
    Camera turned;
    turned.SetRotation(350);
    turned.Rotate(20);
    EXPECT_FLOAT_EQ(turned.GetRotation(), 10);

    EXPECT_FLOAT_EQ(Camera({ 0, 0 }, 400, { 1, 1 }).GetRotation(), 400);
    // Equality compares the stored numbers, so 0 and 360 differ although they show the same
    // picture. Code that compares cameras has to set rotations through SetRotation first.
    EXPECT_NE(Camera({ 0, 0 }, 0, { 1, 1 }), Camera({ 0, 0 }, 360, { 1, 1 }));
    EXPECT_EQ(Camera({ 1, 2 }, 30, { 3, 4 }), Camera({ 1, 2 }, 30, { 3, 4 }));
}

TEST(Camera, ZoomTranslateAndBoundingRectangle)
{
    Camera camera({ 10, 20 }, 0, { 1000, 500 });
    // Zooming in divides the size: a factor of 2 makes the camera show half as much world in both
    // directions.
    camera.Zoom(2);
    ExpectNear(camera.GetSize(), { 500, 250 });
    camera.Zoom(0.5);
    ExpectNear(camera.GetSize(), { 1000, 500 });
    camera.Translate({ -10, -20 });
    ExpectNear(camera.GetPosition(), { 0, 0 });

    Rectangle upright = camera.GetAABB();
    EXPECT_NEAR(upright.x, -500, 1e-9);
    EXPECT_NEAR(upright.width, 1000, 1e-9);
    camera.SetRotation(90);
    camera.SetPosition({ 100, 50 });
    // At a quarter turn the 1000 by 500 view covers 500 by 1000 of the world, still centred on the
    // camera's position.
    Rectangle turned = camera.GetAABB();
    EXPECT_NEAR(turned.width, 500, 1e-6);
    EXPECT_NEAR(turned.height, 1000, 1e-6);
    EXPECT_NEAR(turned.x + turned.width / 2, 100, 1e-6);
    EXPECT_NEAR(turned.y + turned.height / 2, 50, 1e-6);
}

TEST(Camera, WorldViewportAndWindowAgree)
{
    IntRect window { 20, 10, 800, 600 };
    Camera camera({ 300, -40 }, 0, { 400, 300 });
    EXPECT_EQ(camera.WorldPointToViewport(camera.GetPosition()), glm::vec2(0, 0));
    glm::dvec2 rightMiddle = camera.GetPosition() + glm::dvec2(camera.GetSize().x / 2, 0);
    EXPECT_EQ(camera.WorldPointToViewport(rightMiddle), glm::vec2(1, 0));
    // Viewport (1, 0) is the middle of the right edge: 20 + 800 = 820 across and 10 + 600 / 2 =
    // 310 down.
    glm::vec2 onWindow = WorldPointToWindow(rightMiddle, camera, window);
    EXPECT_FLOAT_EQ(onWindow.x, 820);
    EXPECT_FLOAT_EQ(onWindow.y, 310);
    EXPECT_EQ(ViewportPointToWindow({ -1, -1 }, window), glm::vec2(20, 10));
    EXPECT_EQ(WindowPointToViewport({ 820, 610 }, window), glm::vec2(1, 1));
    // Vectors scale by half the window size and ignore its origin, so (1, -1) becomes (400, -300)
    // without the offset of (20, 10).
    EXPECT_EQ(ViewportVectorToWindow({ 1, -1 }, window), glm::vec2(400, -300));
    EXPECT_EQ(WindowVectorToViewport({ 400, -300 }, window), glm::vec2(1, -1));

    // Turned cameras invert too, points and vectors alike.
    Camera turned({ 5, 7 }, 30, { 200, 100 });
    // The tolerances are wider than the default because viewport and window values pass through
    // single precision floats on the way.
    for (glm::dvec2 p : { glm::dvec2(5, 7), glm::dvec2(60, -20), glm::dvec2(-100, 33) }) {
        ExpectNear(turned.ViewportPointToWorld(turned.WorldPointToViewport(p)), p, 1e-4);
        ExpectNear(WindowPointToWorld(WorldPointToWindow(p, turned, window), turned, window), p, 1e-3);
        ExpectNear(WindowVectorToWorld(WorldVectorToWindow(p, turned, window), turned, window), p, 1e-3);
    }
    // A quarter turn shows the world's +y to the right of the view's centre... and x downwards.
    Camera quarter({ 0, 0 }, 90, { 2, 2 });
    glm::vec2 v = quarter.WorldPointToViewport({ 1, 0 });
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 1, 1e-6);
}

TEST(Camera, FittingToAnAspect)
{
    // A height of 500 at 4:3 allows a width of 666.67, which is cut to 666 and centred with 167 on
    // the left. In the square case the height shrinks instead, to 450, with 175 above it. An area
    // that already has the right ratio keeps its origin and size.
    EXPECT_EQ(AdjustViewportForAspectRatio({ 0, 0, 1000, 500 }, 4.0 / 3.0), (IntRect { 167, 0, 666, 500 }));
    EXPECT_EQ(AdjustViewportForAspectRatio({ 0, 0, 800, 800 }, 16.0 / 9.0), (IntRect { 0, 175, 800, 450 }));
    EXPECT_EQ(AdjustViewportForAspectRatio({ 10, 20, 1000, 500 }, 2.0), (IntRect { 10, 20, 1000, 500 }));
    EXPECT_EQ(AdjustViewportForAspect({ 0, 0, 1000, 500 }, { 4, 3 }), (IntRect { 167, 0, 666, 500 }));
    EXPECT_EQ(AdjustViewportForAspect({ 0, 0, 800, 800 }, { 16, 9 }), (IntRect { 0, 175, 800, 450 }));
    // Stretching goes the other way and only enlarges: 50 by 100 at 2:1 keeps the height and
    // widens to 200.
    ExpectNear(StretchToTargetAspect({ 100, 50 }, { 1, 1 }), { 100, 100 });
    ExpectNear(StretchToTargetAspect({ 50, 100 }, { 2, 1 }), { 200, 100 });
}

TEST(Camera, CamerasThatFrameBounds)
{
    // The camera takes the aspect of the window and still holds the whole 100 by 50 box: a square
    // window adds height, and a 4:1 window adds width.
    Camera square = CameraForWorldBounds(Rectangle(0, 0, 100, 50), IntRect { 0, 0, 800, 800 });
    EXPECT_EQ(square, Camera({ 50, 25 }, 0, { 100, 100 }));
    Camera wide = CameraForWorldBounds(Rectangle(0, 0, 100, 50), IntRect { 0, 0, 400, 100 });
    EXPECT_EQ(wide, Camera({ 50, 25 }, 0, { 200, 50 }));

    // The local centre (2, 1) scales to (4, 2), turns by 90 degrees to (-2, 4) and moves to (8,
    // 24). The camera's rotation is the opposite turn, -90, stored as 270. Its size is the box
    // times the scale, 8 by 4.
    Camera framed = CameraForTransformedBounds(Transform2D(10, 20, 2, M_PI / 2), Rectangle(0, 0, 4, 2));
    ExpectNear(framed.GetPosition(), { 8, 24 });
    EXPECT_FLOAT_EQ(framed.GetRotation(), 270);
    ExpectNear(framed.GetSize(), { 8, 4 });
    TransformedBounds2Dd box(Transform2D(10, 20, 2, M_PI / 2), kevra::Bounds2Dd({ 0, 0 }, { 4, 2 }));
    EXPECT_EQ(CameraForTransformedBounds(box), framed);
    // The framed object stands upright: its local x axis runs along the view's x axis.
    glm::vec2 along = framed.WorldVectorToViewport(box.Transform({ 4, 1 }) - box.Transform({ 0, 1 }));
    // The box fills the view, so its full local width spans the viewport from -1 to 1, a length of
    // 2.
    EXPECT_NEAR(along.x, 2, 1e-5);
    EXPECT_NEAR(along.y, 0, 1e-5);
}

TEST(Camera, TransformConversionsAreInverse)
{
    IntRect window { 0, 0, 800, 400 };
    Camera camera({ 12, -3 }, 30, { 200, 100 });
    Transform2D transform = CameraToTransform(camera, window);
    // The scale is window pixels per world unit: 800 / 200 = 4. The transform's rotation is in
    // radians and has the opposite sign to the camera's degrees.
    EXPECT_DOUBLE_EQ(transform.scale, 4);
    EXPECT_NEAR(transform.rotation, -30 * M_PI / 180, 1e-7);
    Camera back = TransformToCamera(transform, window);
    ExpectNear(back.GetPosition(), camera.GetPosition());
    ExpectNear(back.GetSize(), camera.GetSize());
    EXPECT_NEAR(back.GetRotation(), 30, 1e-4);

    Transform2D again = CameraToTransform(TransformToCamera(Transform2D(1, 2, 0.5, 0.75), window), window);
    // The same turn: the camera keeps its rotation in [0, 360).
    EXPECT_NEAR(std::remainder(again.rotation - 0.75, 2 * M_PI), 0, 1e-6);
    EXPECT_DOUBLE_EQ(again.scale, 0.5);
}

TEST(Camera, RenderViews)
{
    Camera camera({ 100, 200 }, 30, { 400, 300 });
    kevra::render::ViewDef ortho = CreateOrthographicView(camera, Viewport { 1, 2, 3, 4 });
    EXPECT_FALSE(ortho.camera.IsPerspective());
    EXPECT_EQ(ortho.camera.x, 100);
    EXPECT_EQ(ortho.camera.y, 200);
    // The render camera turns opposite to the viewer camera, and its edges are half the size on
    // either side of the position. Bottom is positive and top negative because y grows downwards.
    EXPECT_FLOAT_EQ(ortho.camera.rotation, -30);
    EXPECT_EQ(ortho.camera.left, -200);
    EXPECT_EQ(ortho.camera.right, 200);
    EXPECT_EQ(ortho.camera.bottom, 150);
    EXPECT_EQ(ortho.camera.top, -150);
    EXPECT_EQ(ortho.camera.near, -50000);
    EXPECT_EQ(ortho.camera.far, 50000);
    EXPECT_EQ(ortho.viewport, (Viewport { 1, 2, 3, 4 }));

    kevra::render::ViewDef flat = Create2DView(IntRect { 0, 0, 640, 480 }, 2.0f);
    EXPECT_EQ(flat.camera.x, 0);
    EXPECT_EQ(flat.camera.left, -320);
    EXPECT_EQ(flat.camera.bottom, 240);
    // The factor of 2 enlarges only the pixel viewport; the camera still spans 640 by 480 units.
    EXPECT_EQ(flat.viewport, (Viewport { 0, 0, 1280, 960 }));

    kevra::render::ViewDef deep = CreatePerspectiveView(Camera({ 5, 6 }, 10, { 1024, 768 }), Viewport { 0, 0, 1024, 768 }, 300);
    EXPECT_TRUE(deep.camera.IsPerspective());
    // Measured from z = -1, the near distance of 1 reaches z = 0, and the far distance of 302
    // reaches z = 301, just past the 300 passed in.
    EXPECT_DOUBLE_EQ(deep.camera.z, -1);
    EXPECT_FLOAT_EQ(deep.camera.rotation, -10);
    EXPECT_DOUBLE_EQ(deep.camera.right, 512);
    EXPECT_DOUBLE_EQ(deep.camera.bottom, 384);
    EXPECT_DOUBLE_EQ(deep.camera.top, -384);
    EXPECT_DOUBLE_EQ(deep.camera.near, 1);
    EXPECT_DOUBLE_EQ(deep.camera.far, 302);
}

} // namespace
