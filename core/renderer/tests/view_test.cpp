/*
 * Checks the arithmetic behind drawing with numbers small enough to work out by hand: fitting a
 * viewport, deriving a view from a camera, moving points between local, world, device and window
 * space, and the byte layout of vertices. Each test builds its own inputs and shares no state, and
 * none opens a window. The view tests fill a ViewDef, mostly through one orthographic helper, and
 * read what the View holds once constructed. Results are compared exactly where the inputs allow
 * it and within a tolerance where rounding may creep in.
 */
#include <kevra/renderer/transform.h>
#include <kevra/renderer/vertex_types.h>
#include <kevra/renderer/view.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace kr = kevra::render;

namespace {

TEST(Viewport, CreateFitsTheContentCentredAndScalesByTheFramebuffer)
{
    struct Case {
        glm::ivec2 window, framebuffer, content;
        kr::Viewport expected;
    };
    for (Case c : {
             // The fit is made in window units and scaled afterwards: 500 high at 4:3 is 666 wide
             // after truncation, the left margin is (1000 - 666) / 2 = 167, and the framebuffer
             // ratio of 2 turns that into 334, 1332 and 1000. Scaling first would give a width of
             // 1333.
             Case { { 1000, 500 }, { 2000, 1000 }, { 4, 3 }, { 334, 0, 1332, 1000 } },
             Case { { 1000, 500 }, { 1500, 750 }, { 4, 3 }, { 167, 0, 666, 500 } }, // 1.5 wide scales by 1
             Case { { 400, 800 }, { 400, 800 }, { 4, 3 }, { 0, 250, 400, 300 } },   // a taller window
             Case { { 400, 300 }, { 400, 300 }, { 4, 3 }, { 0, 0, 400, 300 } },     // equal ratios
         }) {
        EXPECT_EQ(kr::Viewport::Create(c.window, c.framebuffer, c.content), c.expected) << c.expected;
    }
}

TEST(Viewport, WindowRectanglesScaleAndTruncate)
{
    // 101 * 1.5 = 151.5 and 51 * 1.5 = 76.5 both drop their fraction, so rounding to nearest would
    // fail here.
    EXPECT_EQ(kr::Viewport::CreateFromWindowRect({ 10, 20, 101, 51 }, 1.5f), (kr::Viewport { 15, 30, 151, 76 }));
    EXPECT_EQ((kr::Viewport { 1, 2, 3, 4 } * 2), (kr::Viewport { 2, 4, 6, 8 }));
    std::ostringstream out;
    out << kr::Viewport { 1, -2, 3, 4 };
    EXPECT_EQ(out.str(), "Viewport(1, -2, 3, 4)");
}

// The camera stays at its default position unless the caller moves it, and the depth range is -1
// to 1. World units per pixel are (right - left) / width, which the tests choose to be 1 where
// they compare sizes in pixels.
kr::ViewDef OrthoView(double left, double right, double bottom, double top, int width, int height)
{
    kr::ViewDef def;
    def.camera.SetOrtho(left, right, bottom, top, -1, 1);
    def.viewport = { 0, 0, width, height };
    return def;
}

TEST(View, OneWorldUnitPerPixelCullsBelowTwo)
{
    // 1000 units across 1000 pixels and 500 across 500 make one unit per pixel on both axes.
    kr::View view(OrthoView(-500, 500, -250, 250, 1000, 500), 1.0f);
    EXPECT_EQ(view.cull_radius_factor, 2.0);
    EXPECT_FALSE(view.IsPerspective());
    EXPECT_EQ(view.world_bounds.Mins(), glm::dvec2(-500, -250));
    EXPECT_EQ(view.world_bounds.Maxs(), glm::dvec2(500, 250));
    EXPECT_EQ(view.scale, 1.0f);
}

TEST(View, TakesEyeAndAxisFromTheViewMatrix)
{
    kr::ViewDef def = OrthoView(-10, 10, -10, 10, 100, 100);
    def.camera.x = 30;
    def.camera.y = -20;
    kr::View view(def, 2.0f);
    EXPECT_EQ(view.eye_position, glm::dvec3(30, -20, 0));
    EXPECT_EQ(view.view_axis, glm::dvec3(0, 0, 1));
    // The camera's position shifts the whole box: 30 - 10 = 20 and -20 - 10 = -30 at the low
    // corner, 40 and -10 at the high one.
    EXPECT_EQ(view.world_bounds.Mins(), glm::dvec2(20, -30));
    EXPECT_EQ(view.world_bounds.Maxs(), glm::dvec2(40, -10));
    // The box is given in device coordinates, where 0 is the centre and 1 the right or top edge,
    // so 0 to 1 selects the upper right quarter: x from 30 to 40 and y from -20 to -10. The
    // distance of 5 has no effect on an orthographic view.
    kevra::TBounds2D<double> half = view.ComputeWorldBounds(kevra::TBounds2D<float>({ 0, 0 }, { 1, 1 }), 5);
    EXPECT_EQ(half.Mins(), glm::dvec2(30, -20));
    EXPECT_EQ(half.Maxs(), glm::dvec2(40, -10));
}

TEST(View, APerspectiveViewSeesMoreFurtherAway)
{
    kr::ViewDef def;
    def.camera.SetFrustum(-1, 1, -1, 1, 1, 100);
    def.viewport = { 0, 0, 200, 200 };
    kr::View view(def, 1.0f);
    EXPECT_TRUE(view.IsPerspective());
    // The frustum is 1 to each side at distance 1, so at distance 10 it reaches 10 * 1 / 1 = 10 to
    // each side.
    kevra::TBounds2D<double> atTen = view.ComputeWorldBounds(10);
    EXPECT_NEAR(atTen.Maxs().x, 10, 1e-9);
    EXPECT_NEAR(atTen.Mins().y, -10, 1e-9);
}

TEST(Transform, PointsAndBoundsGoThroughThe2DPartAndBack)
{
    glm::dmat4 m(1.0);
    // glm indexes by column first, so m[1][0] is the share of y in the new x. Together the entries
    // give x' = 5 - 2y and y' = 7 + 2x, which takes (1, 0) to (5, 9) and (0, 1) to (3, 7).
    m[0][0] = 0;
    m[0][1] = 2;
    m[1][0] = -2;
    m[1][1] = 0; // turn a quarter and double
    m[3][0] = 5;
    m[3][1] = 7;
    m[2][2] = 9; // ignored
    glm::vec2 local[2] = { { 1, 0 }, { 0, 1 } };
    glm::dvec2 global[2];
    kr::transform::LocalPointsToGlobal(m, 2, local, global);
    EXPECT_EQ(global[0], glm::dvec2(5, 9));
    EXPECT_EQ(global[1], glm::dvec2(3, 7));
    glm::vec2 back[2];
    kr::transform::GlobalPointsToLocal(m, 2, global, back);
    EXPECT_EQ(back[0], local[0]);
    EXPECT_EQ(back[1], local[1]);

    // The quarter turn swaps the axes: y from 0 to 2 gives x from 5 down to 1, so the minimum and
    // maximum must be sorted again after the transform. The way back restores the box exactly only
    // because a quarter turn keeps it parallel to the axes.
    kevra::TBounds2D<double> bounds = kr::transform::LocalBoundsToGlobal(m, kevra::TBounds2D<float>({ 0, 0 }, { 1, 2 }));
    EXPECT_EQ(bounds.Mins(), glm::dvec2(1, 7));
    EXPECT_EQ(bounds.Maxs(), glm::dvec2(5, 9));
    kevra::TBounds2D<float> local2 = kr::transform::GlobalBoundsToLocal(m, bounds);
    EXPECT_EQ(local2.Mins(), glm::vec2(0, 0));
    EXPECT_EQ(local2.Maxs(), glm::vec2(1, 2));

    glm::mat3 t(1.0f);
    t[2][0] = 3;
    t[2][1] = 4;
    kevra::TBounds2D<float> moved = kr::transform::TransformBounds(kevra::TBounds2D<float>({ 0, 0 }, { 1, 1 }), t);
    EXPECT_EQ(moved.Mins(), glm::vec2(3, 4));
    // The translation moves from the third column of the 3x3 matrix to the fourth of the 4x4 one,
    // and z passes through unchanged.
    glm::mat4 m4 = kr::transform::Mat3ToMat4(t);
    EXPECT_EQ(m4[3], glm::vec4(3, 4, 0, 1));
    EXPECT_EQ(m4[2], glm::vec4(0, 0, 1, 0));
}

TEST(Transform, WindowAndDeviceCoordinatesMeetAtTheViewport)
{
    kr::Viewport viewport { 100, 50, 200, 100 };
    // Device y points up and window y points down, so device (-1, 1) is the viewport's top left
    // corner. The viewport's own offset is included, which puts its centre at (100 + 200 / 2, 50 +
    // 100 / 2) = (200, 100).
    EXPECT_EQ(kr::transform::DeviceToWindow({ -1, 1, 0 }, viewport), glm::vec2(100, 50));
    EXPECT_EQ(kr::transform::DeviceToWindow({ 1, -1, 0 }, viewport), glm::vec2(300, 150));
    EXPECT_EQ(kr::transform::WindowToDevice({ 200, 100 }, viewport), glm::vec2(0, 0));
    EXPECT_EQ(kr::transform::WindowToDevice({ 100, 50 }, viewport), glm::vec2(-1, 1));
    EXPECT_EQ(kr::transform::ClipToDevice({ 2, 4, 6, 2 }), glm::vec3(1, 2, 3));

    kr::View view(OrthoView(-100, 100, -50, 50, 200, 100), 1.0f);
    kr::Viewport whole { 0, 0, 200, 100 };
    EXPECT_EQ(kr::transform::WorldPointToWindow({ 0, 0, 0 }, view.view_projection, whole), glm::vec2(100, 50));
    EXPECT_EQ(kr::transform::WorldPointToWindow({ 100, 50, 0 }, view.view_projection, whole), glm::vec2(200, 0));
    // Window (150, 25) is device (0.5, 0.5), and half of the 100 by 50 half extents is world (50,
    // 25).
    glm::vec3 world = kr::transform::WindowPointToWorld({ 150, 25 }, view.view_projection, whole);
    EXPECT_FLOAT_EQ(world.x, 50);
    EXPECT_FLOAT_EQ(world.y, 25);
}

TEST(Transform, LocalSizesReachTheWindowWithoutTranslation)
{
    kr::View view(OrthoView(-100, 100, -50, 50, 200, 100), 1.0f);
    glm::mat4 mvp(view.view_projection);
    mvp[3][0] = 0.5f; // a translation does not change a size
    auto near = [](glm::vec2 a, glm::vec2 b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f; };
    EXPECT_TRUE(near(kr::transform::LocalVectorToWindow({ 10, 0 }, mvp, view.viewport), { 10, 0 }));
    EXPECT_TRUE(near(kr::transform::LocalVectorToWindow({ 0, 10 }, mvp, view.viewport), { 0, -10 })) << "y grows downward";
    // A vector keeps its sign, a size does not: the same flip of y that gives -10 above must leave
    // 20 positive here.
    EXPECT_TRUE(near(kr::transform::LocalSizeToWindow({ 10, 20 }, mvp, view.viewport), { 10, 20 }));
    EXPECT_NEAR(kr::transform::LocalSizeToWindowArea({ 10, 20 }, mvp, view.viewport), 200.0f, 1e-3f);
}

TEST(VertexTypes, SizesAndPositionFirst)
{
    // Both tables are indexed by the enum's value, so reordering the vertex types breaks them. A
    // type added at the end finds zeros here and fails until its row is filled in.
    const int sizes[kr::kNumVertexTypes] = { 8, 16, 16, 16, 20, 28 };
    const int members[kr::kNumVertexTypes] = { 1, 2, 2, 2, 3, 4 };
    for (int i = 0; i < kr::kNumVertexTypes; ++i) {
        auto type = static_cast<kr::VertexType>(i);
        EXPECT_EQ(kr::GetVertexSize(type), sizes[i]) << i;
        EXPECT_EQ(kr::GetPositionAttribOffset(type), 0) << i;
        int count = 0;
        const kr::VertexMember* layout = kr::GetVertexMembers(type, count);
        // This has to stop the test rather than merely record a failure, since the lines below
        // index the layout by count.
        ASSERT_EQ(count, members[i]) << i;
        EXPECT_EQ(layout[0].attribute, kr::kAttribPosition);
        EXPECT_EQ(layout[0].offset, 0);
        const kr::VertexMember& last = layout[count - 1];
        // A normalized byte component takes one byte and any other four, so four normalized bytes
        // end 4 past their offset and two floats end 8 past it.
        int lastBytes = last.normalized_bytes ? last.components : last.components * 4;
        EXPECT_EQ(last.offset + lastBytes, sizes[i]) << "tightly packed, layout " << i;
    }
    // Starting from -1 shows that the call itself writes the zero for a value outside the table; 6
    // is one past the last type listed above.
    int count = -1;
    EXPECT_EQ(kr::GetVertexMembers(static_cast<kr::VertexType>(6), count), nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace
