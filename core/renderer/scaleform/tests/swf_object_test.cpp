/*
 * Measures, transforms, fades and clips single movie instances built in memory, without a player,
 * jobs or files. Each test describes display objects in twips, turns them into an instance and
 * loads it into an SWFObject, which answers in pixels, 20 twips each. Changes made through the
 * object are then read back from the movie's root or from the draw counter.
 */
#include <kevra/renderer/scaleform/swf_object.h>

#include <platform/scaleform/scripted_kit.h>

#include <gtest/gtest.h>

namespace kr = kevra::render;
namespace sf = platform::scaleform;

namespace {

// The stage is 400 by 300 pixels. Each spec holds a rectangle in twips, its matrix and a clip
// depth, where 0 means an ordinary object and any other value here a mask layer.
std::shared_ptr<sf::Movie> Instance(const std::vector<sf::DisplayObjectSpec>& objects, int frames = 1, float rate = 0)
{
    auto def = std::make_shared<sf::MovieDef>("m.swf", sf::ScriptedKit::MakeHeader(400, 300, frames, rate));
    for (const auto& spec : objects)
        def->AddObject(spec);
    return def->CreateInstance({}, true, {}, nullptr);
}

// Column 3 holds the translation; the rest stays the identity.
sf::Matrix2x4 At(float tx, float ty)
{
    sf::Matrix2x4 m;
    m.M[0][3] = tx;
    m.M[1][3] = ty;
    return m;
}

TEST(SWFObject, MeasuresTheUnionOfItsObjectsInPixels)
{
    kr::SWFObject object;
    // In twips the first object covers 100 to 300 by 0 to 400 and the second -20 to 0 by 1000 to
    // 1020. Their union, -20 to 300 by 0 to 1020, divided by 20 gives -1, 0, 15, 51.
    ASSERT_TRUE(object.Load(Instance({ { { 0, 0, 200, 400 }, At(100, 0), 0 }, { { 0, 0, 20, 20 }, At(-20, 1000), 0 } })));
    EXPECT_EQ(object.GetBounds(), (std::array<float, 4> { -1, 0, 15, 51 }));
    EXPECT_EQ(object.GetSize(), glm::vec2(16, 51));
    EXPECT_EQ(object.GetOrigin(), glm::vec2(-1, 0));
    EXPECT_TRUE(object.CanRenderToTexture());
}

TEST(SWFObject, EmptyBoundsMeasureZeroYetAClipLayerStillMasks)
{
    kr::SWFObject empty;
    // An empty rectangle and one without width both add nothing to the union.
    ASSERT_TRUE(empty.Load(Instance({ { sf::RectF::Empty(), {}, 0 }, { { 5, 5, 5, 9 }, {}, 0 } })));
    EXPECT_EQ(empty.GetBounds(), (std::array<float, 4> {}));
    EXPECT_TRUE(empty.CanRenderToTexture());

    kr::SWFObject clip;
    ASSERT_TRUE(clip.Load(Instance({ { { 5, 5, 5, 9 }, {}, 2 } })));
    EXPECT_FALSE(clip.CanRenderToTexture()) << "a mask layer, even without area";
}

TEST(SWFObject, OnlyAMovieThatPlaysFramesIsAnimated)
{
    struct Case {
        int frames;
        float rate;
        bool animated;
    };
    // It takes both more than one frame and a rate above 0; an animated movie cannot be a still
    // texture.
    for (Case c : { Case { 1, 24, false }, Case { 2, 0, false }, Case { 2, 12, true } }) {
        kr::SWFObject object;
        ASSERT_TRUE(object.Load(Instance({}, c.frames, c.rate)));
        EXPECT_EQ(object.IsAnimated(), c.animated) << c.frames << " " << c.rate;
        EXPECT_EQ(object.CanRenderToTexture(), !c.animated);
    }
}

TEST(SWFObject, AlphaZeroHidesAndSkipsDrawingUntilALaterAlphaShowsItInPercent)
{
    sf::SingleThreadCommandQueue queue;
    kr::ScaleformHAL hal(&queue);
    kr::SWFObject object;
    ASSERT_TRUE(object.Load(Instance({ { { 0, 0, 20, 20 }, {}, 0 } })));
    sf::Value root;
    ASSERT_TRUE(object.GetMovieRoot(root));
    object.Display(&hal);
    EXPECT_EQ(hal.GetDrawCount(), 1);

    object.SetAlpha(0);
    EXPECT_FALSE(object.GetMovie()->GetVisible());
    // The count stays at 1: a hidden movie is not submitted at all.
    object.Display(&hal);
    EXPECT_EQ(hal.GetDrawCount(), 1);

    object.SetAlpha(0.5f);
    EXPECT_TRUE(object.GetMovie()->GetVisible());
    EXPECT_DOUBLE_EQ(root.GetObject()->GetAlpha(), 50.0);
    object.Display(&hal);
    EXPECT_EQ(hal.GetDrawCount(), 2);
}

TEST(SWFObject, TheTransformPutsTheShownAreaCentreAtTheMatrixTranslation)
{
    kr::SWFObject object;
    // In pixels the area runs from (100, 50) to (200, 150). With a scale of 2, a translation of
    // (-70, -60) meets the expectation: 2 * 150 - 70 = 230 and 2 * 100 - 60 = 140.
    ASSERT_TRUE(object.Load(Instance({ { { 2000, 1000, 4000, 3000 }, {}, 0 } })));
    sf::Matrix2x4 m = At(30, -10);
    m.M[0][0] = 2;
    m.M[1][1] = 2;
    object.SetTransform(m, {});
    sf::Value root;
    ASSERT_TRUE(object.GetMovieRoot(root));
    const sf::Matrix2x4& d = root.GetObject()->GetMatrix();
    // The area's centre (150, 100) lands at the stage centre (200, 150) plus (30, -10).
    float x = d.M[0][0] * 150 + d.M[0][1] * 100 + d.M[0][3];
    float y = d.M[1][0] * 150 + d.M[1][1] * 100 + d.M[1][3];
    EXPECT_FLOAT_EQ(x, 230);
    EXPECT_FLOAT_EQ(y, 140);
}

TEST(SWFObject, AClipRectangleMasksTheRootAndBecomesTheShownArea)
{
    kr::SWFObject object;
    ASSERT_TRUE(object.Load(Instance({ { { 200, 200, 4000, 4000 }, {}, 0 } })));
    object.SetClipRect(kevra::Rectangle(20, 30, 50, 40));
    sf::Value root;
    ASSERT_TRUE(object.GetMovieRoot(root));
    const auto& mask = root.GetObject()->GetRenderNode()->GetMaskNode();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->outline.size(), 4u);
    // The corner opposite the origin, in twips: (20 + 50) * 20 and (30 + 40) * 20.
    EXPECT_EQ(mask->outline[2], std::make_pair(1400.0f, 1400.0f));
    EXPECT_EQ(mask->fillColor, 0xffffffffu);
    EXPECT_EQ(object.GetSize(), glm::vec2(50, 40));
    // The clip is reported relative to the movie's origin at (10, 10): 20 - 10 = 10 and 30 - 10 =
    // 20.
    EXPECT_EQ(object.GetClipRect().x, 10);
    EXPECT_EQ(object.GetClipRect().y, 20);
    EXPECT_FALSE(object.CanRenderToTexture());
}

} // namespace
