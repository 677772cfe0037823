/*
 * Checks how bounds are padded, how the overview's zoom bounds are chosen, and how an object's
 * bounds become a view and a camera for a viewport. Padding is tested on plain rectangles; the
 * other tests load a small built model into a Scene and query it. Objects without an area take a
 * separate path, which yields a default camera and a cleared flag.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/scene.h>

#include <gtest/gtest.h>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

HasPaddingComponent Padding(double p)
{
    HasPaddingComponent padding;
    padding.padding = p;
    return padding;
}

TEST(BoundsUtils, PaddingScalesAboutTheCentre)
{
    // Padding is a factor, not a margin. For 1.5 the 10 by 20 box becomes 15 by 30 about its
    // centre (5, 10), so it starts at 5 - 7.5 = -2.5 and 10 - 15 = -5. A factor of 0 leaves the
    // box as it was instead of collapsing it to a point.
    struct Case {
        double padding;
        Rectangle expected;
    } cases[] = { { 1.5, { -2.5, -5, 15, 30 } }, { 0, { 0, 0, 10, 20 } }, { 0.5, { 2.5, 5, 5, 10 } } };
    for (const Case& c : cases) {
        Rectangle r(0, 0, 10, 20);
        AddPaddingToBounds(r, Padding(c.padding));
        EXPECT_EQ(r, c.expected) << c.padding;

        // Transformed bounds are padded in their local frame, so the numbers match the plain case
        // and the scale of 2 plays no part.
        TransformedBounds2Dd t(Transform2D(5, 5, 2, 0), ToDBounds2D(Rectangle(0, 0, 10, 20)));
        AddPaddingToBounds(t, Padding(c.padding));
        EXPECT_EQ(Rectangle(t.GetBounds()), c.expected) << c.padding;
        EXPECT_EQ(t.GetTransform(), Transform2D(5, 5, 2, 0));
    }
}

TEST(BoundsUtils, OverviewGrowsOverItsMinimumScaleBox)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("s", 50, 25, 100, 50);
    tinykdom2::Overview overview;
    overview.SetMinimumScale(tinykdom2::Transform(50, 25, 10, 0));
    builder.Model().SetOverview(std::move(overview));
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    EXPECT_EQ(scene.GetBounds(), Rectangle(0, 0, 100, 50));
    // The box is centred on (50, 25) and measures 160 by 90, which is 16 by 9 times the minimum
    // scale of 10. It contains the scene's own 100 by 50.
    EXPECT_EQ(ZoomBoundsForOverview(scene), Rectangle(-30, -20, 160, 90));

    ModelBuilder plain;
    plain.AddBox<tinykdom2::ZSquare>("s", 50, 25, 100, 50);
    auto plainDocument = plain.Build();
    scene.Init(*plainDocument, {});
    // A document without an overview still gives a non-null overview object, only without a
    // minimum scale; the zoom bounds then fall back to the scene bounds.
    EXPECT_FALSE(scene.GetOverview()->GetMinimumScale());
    EXPECT_EQ(ZoomBoundsForOverview(scene), Rectangle(0, 0, 100, 50));
}

TEST(BoundsUtils, ObjectViewBoundsAndCamera)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("square", 10, 20, 40, 40);
    // Only the width is set, so the object has no height and hence no area to frame.
    builder.Add<tinykdom2::ZSquare>("flat", { 10, 20, 0, 0 }).SetWidth(40);
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    const ZObject& square = *scene.GetObjectByStringId("square");
    const ZObject& flat = *scene.GetObjectByStringId("flat");
    render::IntRect viewport { 0, 0, 200, 100 };

    // The viewport is twice as wide as it is high, so the 40 by 40 square is widened to 80 by 40
    // and keeps its centre.
    TransformedBounds2Dd view = ViewBoundsForZObject(square, viewport);
    EXPECT_EQ(view.GetCenter(), glm::dvec2(10, 20));
    EXPECT_EQ(view.GetSize(), glm::dvec2(80, 40));

    bool usable = false;
    Camera camera = CameraForObject(square, viewport, &usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(camera, Camera({ 10, 20 }, 0, { 80, 40 }));

    EXPECT_TRUE(ComputeTransformedWorldBounds(flat).IsCleared());
    // Preset to the opposite value, so that the check below proves the call writes false. The flag
    // pointer is optional, as the last call shows.
    usable = true;
    EXPECT_EQ(CameraForObject(flat, viewport, &usable), Camera());
    EXPECT_FALSE(usable);
    EXPECT_EQ(CameraForObject(flat, viewport), Camera());
}

} // namespace
