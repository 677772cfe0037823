/*
 * Checks the matrices a camera builds from its position, rotation and projection settings, and the
 * tables that turn a screen scale into a level of detail. The camera tests push known points
 * through the matrices and compare where they land. The level tests probe values on both sides of
 * the limits, along with out-of-range input.
 */
#include <kevra/renderer/camera.h>
#include <kevra/renderer/lod_util.h>

#include <glm/vec4.hpp>

#include <gtest/gtest.h>

namespace kr = kevra::render;

namespace {

TEST(Camera, DefaultsGiveIdentityMatrices)
{
    kr::Camera camera;
    EXPECT_FALSE(camera.IsPerspective());
    EXPECT_EQ(camera.ComputeViewMatrix(), glm::dmat4(1.0));
    EXPECT_EQ(camera.ComputeProjectionMatrix(), glm::dmat4(1.0));
}

TEST(Camera, WindowOrthoPutsTheOriginTopLeft)
{
    kr::Camera camera;
    // The arguments are left, right, bottom, top, near and far. With bottom 600 and top 0, y runs
    // downwards: y = 0 maps to 1 and y = 600 to -1.
    camera.SetOrtho(0, 800, 600, 0, -1, 1);
    glm::dmat4 p = camera.ComputeProjectionMatrix();
    glm::dvec4 topLeft = p * glm::dvec4(0, 0, 0, 1);
    glm::dvec4 bottomRight = p * glm::dvec4(800, 600, 0, 1);
    EXPECT_EQ(topLeft, glm::dvec4(-1, 1, 0, 1));
    EXPECT_EQ(bottomRight, glm::dvec4(1, -1, 0, 1));
    double l, r, b, t, n, f;
    camera.GetProjectionParams(l, r, b, t, n, f);
    EXPECT_EQ(r, 800);
    EXPECT_EQ(b, 600);
}

TEST(Camera, ViewMovesToThePositionThenTurnsAgainstTheRotation)
{
    kr::Camera camera;
    camera.x = 100;
    camera.y = 50;
    camera.rotation = 90;
    // Subtracting the position leaves (0, 10), and turning that by -90 degrees gives (10, 0).
    glm::dvec4 p = camera.ComputeViewMatrix() * glm::dvec4(100, 60, 0, 1);
    EXPECT_NEAR(p.x, 10, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);
    EXPECT_EQ(p.z, 0);
}

TEST(Camera, ProjectionsLookAlongPlusZ)
{
    kr::Camera camera;
    camera.SetFrustum(-1, 1, -1, 1, 1, 10);
    EXPECT_TRUE(camera.IsPerspective());
    glm::dmat4 p = camera.ComputeProjectionMatrix();
    // glm indexes by column first, so this is the entry that copies z into w. A projection looking
    // along -z would have -1 here.
    EXPECT_EQ(p[2][3], 1) << "w is the eye-space depth";
    EXPECT_EQ(p[3][3], 0);
    glm::dvec4 nearPoint = p * glm::dvec4(0, 0, 1, 1);
    glm::dvec4 farPoint = p * glm::dvec4(0, 0, 10, 1);
    EXPECT_DOUBLE_EQ(nearPoint.z / nearPoint.w, -1);
    EXPECT_DOUBLE_EQ(farPoint.z / farPoint.w, 1);

    camera.SetOrtho(0, 10, 0, 10, 0, 10);
    EXPECT_FALSE(camera.IsPerspective());
    glm::dvec4 inside = camera.ComputeProjectionMatrix() * glm::dvec4(5, 5, 10, 1);
    EXPECT_DOUBLE_EQ(inside.z, 1) << "the far plane lies at +z";
}

TEST(LODUtil, GetLimitsClampsTheLevel)
{
    // Addresses are compared, so a clamped level must yield the table's own first or last entry
    // and not a copy.
    EXPECT_EQ(&kr::LODUtil::GetLimits(-3), &kr::LODUtil::kLimits[0]);
    EXPECT_EQ(&kr::LODUtil::GetLimits(7), &kr::LODUtil::kLimits[4]);
    EXPECT_EQ(kr::LODUtil::GetLimits(2).glyph_scale, 192.0f);
    EXPECT_EQ(kr::LODUtil::GetLimits(0).angle_tolerance, 0.5585053606381855);
    EXPECT_EQ(kr::LODUtil::GetLimits(4).approximation_scale, 1280.0);
}

TEST(LODUtil, PicksTheHighestLevelWhoseLimitTheScaleReaches)
{
    struct Case {
        float scale;
        int shape;
        int glyph;
    };
    // Shapes reach level 1 at 32 and glyphs only at 48, so 47 gives 1 and 0. Negative scales reach
    // no limit, and NaN compares false with every limit, so both must end at level 0.
    for (Case c : { Case { 31.9f, 0, 0 }, Case { 32, 1, 0 }, Case { 47, 1, 0 }, Case { 48, 1, 1 }, Case { 2047, 3, 3 },
             Case { 5000, 4, 4 }, Case { -1, 0, 0 }, Case { std::nanf(""), 0, 0 } }) {
        EXPECT_EQ(kr::LODUtil::GetShapeLevelForScale(c.scale), c.shape) << c.scale;
        EXPECT_EQ(kr::LODUtil::GetGlyphLevelForScale(c.scale), c.glyph) << c.scale;
    }
}

} // namespace
