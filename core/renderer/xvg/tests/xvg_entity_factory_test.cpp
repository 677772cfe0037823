/*
 * Each test sets up placed instances by hand, builds entities from them and checks the tree that
 * hangs below the root group. The fixture first loads a real one-square SWF, so that a valid shape
 * id and shape model exist, and then Build replaces the frame's instances. Sprites must be added
 * to the frame before Build is called. The cases cover clip layers, which become a mask entity
 * followed by a group, as well as linked buttons, missing definitions and transforms inherited
 * from parents.
 */
#include "content_fixture.h"
#include "swf_writer.h"

#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/xvg/xvg_entity_factory.h>
#include <kevra/renderer/xvg/xvg_model.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kevra;
using namespace kevra::render;
using namespace ::xvg::testing;
using kevra::xvg::Instance;
using ::testing::support::TempDir;
namespace fs = std::filesystem;

namespace {

// A loaded model of one square, whose frame the tests then place as they like.
class XVGEntityFactoryTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        Bytes bytes = BuildSwf({ SquareShapeTag(1), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() });
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Load reads it.
        std::ofstream(dir / "m.swf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        fs::create_directories(dir / "cache");
        model = static_cast<XVGModelLocal*>(models.CreateXVGModel("m", Path(NONE, (dir / "m.swf").string()), Path(NONE, (dir / "cache").string())));
        model->Load();
        // Loading is carried out by queued jobs, so the frame can only be inspected once they have
        // run.
        jobs.RunUntilIdle();
        ASSERT_TRUE(model->IsSupported());
        ASSERT_FALSE(model->GetFrame()->shapes.empty());
        square = model->GetFrame()->shapes.begin()->first;
    }
    void TearDown() override
    {
        // The scene goes first, while everything the base fixture set up for it still exists.
        scene.reset();
        ContentFixture::TearDown();
    }

    // A clip of 0 places an ordinary shape. Any other value makes it a mask for the following
    // instances up to and including that depth.
    Instance Shape(uint16_t depth, uint16_t clip = 0) const
    {
        Instance i;
        i.kind = kevra::xvg::kKindShape;
        i.id = square;
        i.depth = depth;
        i.clipDepth = clip;
        return i;
    }
    static Instance Sprite(int32_t id, uint16_t depth, uint16_t clip = 0)
    {
        Instance i;
        i.kind = kevra::xvg::kKindSprite;
        i.id = id;
        i.depth = depth;
        i.clipDepth = clip;
        return i;
    }
    kevra::xvg::XVGEntities Build(std::vector<Instance> instances)
    {
        model->GetFrame()->instances = std::move(instances);
        return kevra::xvg::CreateXVGEntities(*model, root, *scene);
    }
    // The cast is unchecked, so the entity passed in must be a group; a canvas here would be
    // undefined behaviour.
    static std::vector<EntityImpl*> Children(EntityImpl* group)
    {
        std::vector<EntityImpl*> out;
        static_cast<EntityGroupImpl*>(group)->GetChildren().ForEach([&](EntityImpl* child) { out.push_back(child); });
        return out;
    }

    TempDir dir;
    GlyphShapeCache& glyphs = renderer.GetGlyphManager().GetShapeCache();
    XVGModels xvg { models, glyphs };
    XVGModelLocal* model = nullptr;
    int32_t square = 0;
    std::unique_ptr<SceneImpl> scene = std::make_unique<SceneImpl>();
    // Created from the scene, so it has to be declared after it.
    EntityGroupImpl* root = scene->CreateEntityGroup();
};

TEST_F(XVGEntityFactoryTest, AClipLayerThatIsLastGetsAnEmptyMaskedGroup)
{
    // The layer would cover depths 2 to 5, but nothing follows. It must still be closed at the end
    // of the list, or its group would be left without a mask.
    auto built = Build({ Shape(1, 5) });
    auto top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->GetType(), Entity::kCanvas);
    EXPECT_TRUE(Children(top[1]).empty());
    EXPECT_EQ(top[1]->GetMask(), top[0]);
    EXPECT_EQ(built.entities.size(), 2u);
}

TEST_F(XVGEntityFactoryTest, NestedClipLayersNestTheirGroupsAndCloseInnerFirst)
{
    // Depth 1 masks up to 10 and depth 3 up to 5. Depth 4 falls within the inner layer; depth 6 is
    // past 5, which closes that layer, but still within 10, so it lands in the outer group.
    Build({ Shape(1, 10), Shape(2), Shape(3, 5), Shape(4), Shape(6) });
    auto top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    EntityImpl* outer = top[1];
    EXPECT_EQ(outer->GetMask(), top[0]);
    auto inside = Children(outer);
    ASSERT_EQ(inside.size(), 4u) << "depth 2, the inner mask, its group, depth 6";
    EXPECT_EQ(inside[2]->GetMask(), inside[1]);
    EXPECT_EQ(Children(inside[2]).size(), 1u) << "only depth 4 is clipped by the inner layer";
    EXPECT_EQ(inside[3]->GetType(), Entity::kCanvas);
}

TEST_F(XVGEntityFactoryTest, AClipDepthBelowItsOwnDepthNeverCloses)
{
    // The clip depth 3 is already behind the layer's own depth 5. The group is still made and
    // collects depths 6 and 7, but it gets no mask, unlike a layer that is merely last.
    Build({ Shape(5, 3), Shape(6), Shape(7) });
    auto top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[1]->GetMask(), nullptr);
    EXPECT_EQ(Children(top[1]).size(), 2u);
}

TEST_F(XVGEntityFactoryTest, ASpriteUsedAsAMaskMakesNoMasksInside)
{
    auto& sprites = model->GetFrame()->sprites;
    sprites[100].instances = { Shape(1, 2), Shape(2) };
    Build({ Sprite(100, 1, 4), Shape(2) });
    auto top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    auto inner = Children(top[0]);
    ASSERT_EQ(inner.size(), 2u);
    // The count of two alone proves little, since a mask and its group would also be two entities.
    // The type check shows that the inner clip depth was ignored and both shapes became plain
    // canvases.
    for (EntityImpl* e : inner) {
        EXPECT_EQ(e->GetType(), Entity::kCanvas);
        EXPECT_EQ(e->GetMask(), nullptr);
    }
    EXPECT_EQ(top[1]->GetMask(), top[0]);
}

TEST_F(XVGEntityFactoryTest, ALinkedButtonWithAnEmptyUpStateHoldsOnlyItsGroup)
{
    // Indexing creates the sprite with no instances, so the only entity the button can hold is the
    // sprite's own group.
    model->GetFrame()->sprites[101].url = "https://127.0.0.1/next";
    auto built = Build({ Sprite(101, 1) });
    ASSERT_EQ(built.buttons.size(), 1u);
    EXPECT_EQ(built.buttons[0].url, "https://127.0.0.1/next");
    ASSERT_EQ(built.buttons[0].entities.size(), 1u);
    EXPECT_EQ(built.buttons[0].entities[0], Children(root)[0]->GetInterface());
}

TEST_F(XVGEntityFactoryTest, MissingDefinitionsAreSkippedAndTheBuildGoesOn)
{
    Instance ghost = Shape(1);
    ghost.id = 999;
    // Neither the unknown shape nor the unknown sprite may leave an empty entity behind, so only
    // the square at depth 3 remains.
    Build({ ghost, Sprite(555, 2), Shape(3) });
    auto top = Children(root);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->GetType(), Entity::kCanvas);
}

TEST_F(XVGEntityFactoryTest, TransformsAndColourTransformsMultiplyDownTheTree)
{
    ColorTransform half;
    // Alpha stays at 1 and only the colour channels are halved. Applied by both sprite and child,
    // red becomes 0.5 * 0.5 = 0.25.
    half.mul = Color { 0.5f, 0.5f, 0.5f, 1 };
    Instance child = Shape(1);
    child.colorTransform = half;
    child.transform = glm::mat3(2, 0, 0, 0, 1, 0, 10, 0, 1); // x scaled by 2, moved by 10
    model->GetFrame()->sprites[100].instances = { child };
    Instance sprite = Sprite(100, 1);
    sprite.colorTransform = half;
    sprite.transform = glm::mat3(1, 0, 0, 0, 1, 0, 0, 5, 1);
    Build({ sprite });
    EntityImpl* canvas = Children(Children(root)[0])[0];
    ASSERT_NE(canvas->GetColorTransform(), nullptr);
    EXPECT_FLOAT_EQ(canvas->GetColorTransform()->mul.r, 0.25f);
    EXPECT_DOUBLE_EQ(canvas->GetTransform()[0][0], 2.0) << "a filled shape keeps the non-uniform scale";
    EXPECT_DOUBLE_EQ(canvas->GetTransform()[3][0], 10.0);
    // The 5 comes from the sprite and the 10 from the child, so the canvas carries the product of
    // the transforms above it, not just its own placement.
    EXPECT_DOUBLE_EQ(canvas->GetTransform()[3][1], 5.0);
    auto& shapes = static_cast<CanvasEntityImpl*>(canvas)->GetShapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0], model->GetShapeModel(square)) << "and its shared model";
}

} // namespace
