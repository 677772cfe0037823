/*
 * Covers entities that draw a converted movie from child entities, from a shared impostor bitmap,
 * or through a fallback movie entity when the conversion fails. A model converts only once Load()
 * is called and the jobs have run; SetModel() builds the children at once if the model is ready
 * and otherwise when the conversion finishes. Entities with the same model and clip share one
 * impostor, whose bitmap is rendered by frames and finished by jobs. The last test takes a movie
 * through the whole path down to the pixels of the written file.
 */
#include "player_fixture.h"

#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/view.h>
#include <kevra/renderer/xvg/swf_entity_impl.h>
#include <kevra/renderer/xvg/xvg_entity_impl.h>
#include <kevra/renderer/xvg/xvg_impostor.h>
#include <kevra/renderer/xvg/xvg_model.h>

#include <swf_writer.h>

#include <glm/ext/matrix_transform.hpp>

#include <fstream>

#include <png.h>

namespace kr = kevra::render;
using kevra::NONE;
using kevra::Path;
using namespace ::xvg::testing;

namespace {

// The shorter side is rounded up to whole pixels, and the area grows to match so that pixels stay
// square. For 100 by 300 that is 256 * 100 / 300 = 85.3, so 86 pixels, and 86 * 300 / 256 =
// 100.78125 units.
TEST(XVGImpostorLayout, TheLongerSideHas256PixelsAndTheAreaTakesTheirAspect)
{
    struct Case {
        glm::vec2 bounds;
        glm::ivec2 resolution;
        glm::vec2 size;
    };
    const Case cases[] = {
        { { 400, 100 }, { 256, 64 }, { 400, 100 } },
        { { 100, 300 }, { 86, 256 }, { 100.78125f, 300 } },
        { { 50, 50 }, { 256, 256 }, { 50, 50 } },
    };
    for (const Case& c : cases) {
        glm::vec2 size;
        glm::ivec2 resolution;
        kr::XVGImpostor::ComputeLayout(c.bounds, size, resolution);
        EXPECT_EQ(resolution, c.resolution) << c.bounds.x << "x" << c.bounds.y;
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
    }
    glm::vec2 size;
    glm::ivec2 resolution;
    // Without height the computed row count is 0; it has to be raised to 1 to make a valid bitmap.
    kr::XVGImpostor::ComputeLayout({ 100, 0 }, size, resolution);
    EXPECT_EQ(resolution, glm::ivec2(256, 1)) << "a flat entity still gets a row";
}

// The scene and the models sit behind pointers so that TearDown can destroy them in a fixed order
// while the renderer still exists.
class XVGEntityTest : public PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        // Borrows the renderer's model manager and glyph shapes, so the base SetUp goes first and
        // TearDown resets the models before the base TearDown.
        xvg = std::make_unique<kr::XVGModels>(*static_cast<kr::ModelManager*>(renderer.GetModelManager()),
            renderer.GetGlyphManager().GetShapeCache());
        // The side of 400 twips makes a square 20 units wide, the size the drawing test at the end
        // relies on.
        Write("square.swf", { SquareShapeTag(1, 400), PlaceObject2Tag(1, 1, 200, 100), ShowFrameTag(), EndTag() });
        // A morph shape (code 46) is beyond what the converter draws.
        Write("morph.swf", { { 46, { 1, 0 } }, ShowFrameTag(), EndTag() });
    }
    void TearDown() override
    {
        // Entities withdraw from their model's impostor when they are deleted, so the scene goes
        // while the models are still there.
        scene.reset();
        xvg.reset();
        PlayerFixture::TearDown();
    }
    void Write(const std::string& name, const std::vector<SwfTag>& tags)
    {
        Bytes bytes = BuildSwf(tags);
        std::ofstream((m_dir / name).string(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Creates the model without converting anything, which lets a test attach an entity first.
    kr::XVGModelLocal& Model(const std::string& swf, const std::string& name)
    {
        return *static_cast<kr::XVGModelLocal*>(xvg->CreateXVGModel(name, Path(NONE, (m_dir / swf).string()), Path(NONE, Cache(""))));
    }
    // Returns once the conversion is over, whether it succeeded or not; callers check
    // IsSupported().
    kr::XVGModelLocal& Loaded(const std::string& swf, const std::string& name)
    {
        kr::XVGModelLocal& model = Model(swf, name);
        model.Load();
        jobs.RunUntilIdle();
        return model;
    }
    kr::XVGEntityImpl* Entity() { return scene->CreateEntity<kr::XVGEntityImpl>(); }
    // Counts direct children only, not their descendants.
    static std::size_t ChildCount(kr::EntityGroupImpl* group)
    {
        std::size_t n = 0;
        group->GetChildren().ForEach([&](kr::EntityImpl*) { ++n; });
        return n;
    }

    std::unique_ptr<kr::XVGModels> xvg;
    std::unique_ptr<kr::SceneImpl> scene = std::make_unique<kr::SceneImpl>();
    int completions = 0;
};

TEST_F(XVGEntityTest, ALoadedModelBuildsTheChildrenInsideSetModelCentredOnTheOrigin)
{
    kr::XVGModelLocal& model = Loaded("square.swf", "sq");
    ASSERT_TRUE(model.IsSupported());
    kr::XVGEntityImpl* entity = Entity();
    // The model is already converted, so children and callback are both done when this returns.
    // The state is kEntitiesCreated and not kLoaded, because the impostor's bitmap is still to be
    // rendered.
    entity->SetModel(&model, [&](kr::XVGEntity&) { ++completions; });
    EXPECT_EQ(entity->GetLoadState(), kr::XVGEntityImpl::kEntitiesCreated);
    EXPECT_TRUE(entity->IsSupported());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(entity->GetEntities().empty());
    kevra::TBounds2D<float> bounds = entity->GetBounds();
    // Opposite corners that differ only in sign mean the content is centred, although the square
    // is placed off the movie's origin.
    EXPECT_FLOAT_EQ(bounds.Mins().x, -bounds.Maxs().x);
    EXPECT_FLOAT_EQ(bounds.Mins().y, -bounds.Maxs().y);
    EXPECT_FLOAT_EQ(bounds.GetSize().x, model.GetModelBounds().GetSize().x);
    ASSERT_NE(entity->GetImpostorObject(), nullptr);
    EXPECT_NE(entity->GetImpostorObject()->GetRenderRequestId(), 0) << "its bitmap is queued for rendering";

    // Loading again replaces the tree rather than adding a second one.
    std::size_t children = ChildCount(entity);
    // The scene's total is compared as well: old entities that were detached but not deleted would
    // not show in the child count.
    std::size_t entities = scene->GetNumEntities();
    entity->SetModel(&model, {});
    EXPECT_EQ(ChildCount(entity), children);
    EXPECT_EQ(scene->GetNumEntities(), entities);
}

TEST_F(XVGEntityTest, AModelStillToLoadBuildsOnceItsFrameArrives)
{
    kr::XVGModelLocal& model = Model("square.swf", "later");
    kr::XVGEntityImpl* entity = Entity();
    entity->SetModel(&model, {});
    EXPECT_TRUE(entity->IsLoading());
    EXPECT_TRUE(entity->GetEntities().empty()) << "SetModel does not start the conversion";
    // Starts the conversion with the entity already waiting; its end alone builds the children,
    // with no second SetModel and no frame.
    model.Load();
    jobs.RunUntilIdle();
    EXPECT_EQ(entity->GetLoadState(), kr::XVGEntityImpl::kEntitiesCreated);
    EXPECT_FALSE(entity->GetEntities().empty());
}

TEST_F(XVGEntityTest, AClipRectangleMasksAndCentresUnlessItHasNoWidth)
{
    kr::XVGModelLocal& model = Loaded("square.swf", "clip");
    kr::XVGEntityImpl* flat = Entity();
    // Set before the model so that the build already sees it. A clip without width is ignored: no
    // mask is made and the model's full bounds stay.
    flat->SetClipRect(kevra::Rectangle(0, 0, 0, 10));
    flat->SetModel(&model, {});
    EXPECT_EQ(flat->GetClipMaskEntity(), nullptr);
    EXPECT_FLOAT_EQ(flat->GetBounds().GetSize().x, model.GetModelBounds().GetSize().x);

    kr::XVGEntityImpl* clipped = Entity();
    clipped->SetClipRect(kevra::Rectangle(210, 110, 50, 20));
    clipped->SetModel(&model, {});
    ASSERT_NE(clipped->GetClipMaskEntity(), nullptr);
    EXPECT_EQ(clipped->GetMask(), clipped->GetClipMaskEntity());
    // Only the clip's size counts here: 50 by 20 around the origin gives 25 and 10 to each side,
    // wherever the rectangle lies in the movie.
    EXPECT_EQ(clipped->GetBounds().Mins(), glm::vec2(-25, -10));
    EXPECT_EQ(clipped->GetBounds().Maxs(), glm::vec2(25, 10));
    kevra::TBounds2D<float> impostor = clipped->GetImpostorBounds();
    EXPECT_FLOAT_EQ(impostor.GetCenter().x, 0);
    EXPECT_FLOAT_EQ(impostor.GetCenter().y, 0);
    EXPECT_NE(clipped->GetImpostorObject(), flat->GetImpostorObject()) << "one impostor per clip rectangle";
}

TEST_F(XVGEntityTest, MovingTheEntityKeepsItsChildrenRelativeAndUpdatesTheQueuedRender)
{
    kr::XVGModelLocal& model = Loaded("square.swf", "move");
    kr::XVGEntityImpl* entity = Entity();
    entity->SetModel(&model, {});
    // A child's transform already includes the entity's, so a move has to be carried into each
    // child. The test takes the first one: its translation shifts by (100, -50) and its scale
    // stays.
    kr::EntityImpl* child = entity->GetEntities().front();
    glm::dmat4 before = child->GetTransform();
    entity->SetTransform(glm::translate(glm::dmat4(1.0), glm::dvec3(100, -50, 0)));
    EXPECT_DOUBLE_EQ(child->GetTransform()[3][0], before[3][0] + 100);
    EXPECT_DOUBLE_EQ(child->GetTransform()[3][1], before[3][1] - 50);
    EXPECT_DOUBLE_EQ(child->GetTransform()[0][0], before[0][0]);
}

TEST_F(XVGEntityTest, AQueuedImpostorRenderMovesToALivingSharerAndIsCancelledWithTheLast)
{
    kr::XVGModelLocal& model = Loaded("square.swf", "share");
    kr::XVGEntityImpl* first = Entity();
    kr::XVGEntityImpl* second = Entity();
    first->SetModel(&model, {});
    second->SetModel(&model, {});
    // Checked again after both entities are deleted, so the impostor must not belong to either of
    // them.
    kr::XVGImpostor* impostor = first->GetImpostorObject();
    ASSERT_EQ(second->GetImpostorObject(), impostor);
    EXPECT_EQ(impostor->GetEntity(), first);
    // The queued render needs a living entity to draw. With the first one gone the request passes
    // to the second and stays queued; with none left it is cancelled and its id returns to 0.
    scene->DeleteEntity(first);
    EXPECT_EQ(impostor->GetEntity(), second);
    EXPECT_NE(impostor->GetRenderRequestId(), 0);
    scene->DeleteEntity(second);
    EXPECT_EQ(impostor->GetEntity(), nullptr);
    EXPECT_EQ(impostor->GetRenderRequestId(), 0);
}

TEST_F(XVGEntityTest, AFailedConversionPlaysTheMovieThroughTheFallbackWhichFollowsTheEntity)
{
    kr::XVGModelLocal& model = Loaded("morph.swf", "deck");
    ASSERT_FALSE(model.IsSupported());
    kr::XVGEntityImpl* entity = Entity();
    // The conversion has failed, yet the callback does not run here: the entity counts as loading
    // until the fallback's movie has loaded.
    entity->SetModel(&model, [&](kr::XVGEntity&) { ++completions; });
    EXPECT_FALSE(entity->IsSupported());
    ASSERT_TRUE(entity->IsUsingScaleform());
    kr::SWFEntityImpl* fallback = entity->GetScaleformEntity();
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->IsDisabled()) << "drawn in the entity's place, not by the scene";
    EXPECT_EQ(fallback->GetImpostorName(), "deck-sf-impostor");
    EXPECT_EQ(entity->GetLoadState(), kr::XVGEntityImpl::kLoading);

    // Registers a scripted movie under the path the fallback will play. The 200 by 100 bounds
    // expected below come from this movie and not from morph.swf.
    AddMovie(kevra::FileSystem::Get().BuildOSPath(fallback->GetPlayablePath()));
    jobs.RunUntilIdle();
    Frame();
    EXPECT_EQ(entity->GetLoadState(), kr::XVGEntityImpl::kLoaded);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(entity->GetModelBounds().GetSize(), glm::vec2(200, 100)) << "the movie's bounds";
    EXPECT_EQ(entity->GetBounds().GetSize(), glm::vec2(200, 100));

    // The clip is passed on to the fallback, whose impostor name then carries it in twips: 1.5 *
    // 20 = 30, 2 * 20 = 40 and so on.
    entity->SetClipRect(kevra::Rectangle(1.5, 2, 100, 50));
    EXPECT_EQ(fallback->GetImpostorName(), "deck-sf-impostor-30_40_2000_1000");
    entity->SetTransform(glm::translate(glm::dmat4(1.0), glm::dvec3(30, 40, 0)));
    EXPECT_DOUBLE_EQ(fallback->GetTransform()[3][0], 30) << "the movie follows the entity";
}

TEST_F(XVGEntityTest, UseScaleformWithoutAModelDoesNothing)
{
    kr::XVGEntityImpl* entity = Entity();
    // The fallback plays the model's movie, so without a model there is nothing to create, and the
    // request does not switch the mode either.
    entity->UseScaleform(true);
    EXPECT_FALSE(entity->IsUsingScaleform());
    EXPECT_EQ(entity->GetScaleformEntity(), nullptr);
}

TEST_F(XVGEntityTest, AConvertedMovieIsDrawnFromItsVectorsUpCloseAndFromItsImpostorFarAway)
{
    kr::XVGModelLocal& model = Loaded("square.swf", "e2e");
    kr::XVGEntityImpl* entity = Entity();
    entity->SetModel(&model, {});
    // Frames render the impostor; jobs tessellate, write and load it.
    for (int i = 0; i < 20 && !entity->IsLoaded(); ++i) {
        renderer.BeginFrame(320, 240, 1.0f);
        renderer.EndFrame();
        jobs.RunUntilIdle();
    }
    ASSERT_TRUE(entity->IsLoaded());
    ASSERT_TRUE(entity->IsImpostorRenderable());

    // The bitmap shows the square: its middle is covered.
    std::string file = kevra::FileSystem::Get().BuildOSPath(entity->GetImpostor()->GetFilePath());
    png_image image {};
    // libpng's simplified reader wants a zeroed struct with the version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
    // Set after the header is read, since that call fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    ASSERT_EQ(image.width, 256u);
    // Row 128, column 128, four bytes a pixel: (128 * 256 + 128) * 4 = 131584. The alpha byte is 3
    // further on.
    std::size_t middle = (128u * image.width + 128u) * 4u;
    EXPECT_EQ(pixels[middle + 3], 255);

    auto draw = [&](double worldWidth) {
        kr::ViewDef def;
        // The height is 0.75 of the width, like 240 to 320, so units stay square on screen.
        def.camera.SetOrtho(-worldWidth / 2, worldWidth / 2, -worldWidth * 0.375, worldWidth * 0.375, -1, 1);
        def.viewport = { 0, 0, 320, 240 };
        kr::View view(def, 1.0f);
        renderer.BeginFrame(320, 240, 1.0f);
        std::vector<kr::EntityImpl*> all;
        scene->AddAllEntities(all);
        kr::RenderPassFlags flags = renderer.RenderViewEntities(scene->GetRootEntity(), all, view);
        // A copy, taken before the commands are executed and the frame ends, so later frames
        // cannot change the numbers.
        kevra::render::Statistics stats = renderer.GetStatistics();
        renderer.ExecuteDrawCommands(view.viewport);
        renderer.EndFrame();
        // Finishes what this frame asked for, so that a repeated draw can find it ready.
        jobs.RunUntilIdle();
        return std::make_pair(flags, stats);
    };
    // 20 units over 320 pixels: larger than the bitmap, so the vectors.
    auto [near, nearStats] = draw(20);
    // The first draw at a new scale may lack tessellated shapes and report itself incomplete; up
    // to five repeats give the jobs time to supply them.
    for (int i = 0; i < 5 && near.incomplete; ++i)
        std::tie(near, nearStats) = draw(20);
    EXPECT_GE(nearStats.canvas_entities, 1);
    EXPECT_EQ(nearStats.image_draw_calls, 0);
    // 200 units: 32 pixels, the impostor, and the children are not walked.
    auto [far, farStats] = draw(200);
    // The square now covers 20 / 200 * 320 = 32 pixels, well below the bitmap's 256. No canvas
    // entity may be counted, which shows that the image replaces the children and is not drawn on
    // top of them.
    for (int i = 0; i < 5 && far.incomplete; ++i)
        std::tie(far, farStats) = draw(200);
    EXPECT_EQ(farStats.canvas_entities, 0);
    EXPECT_GE(farStats.image_draw_calls, 1);
    EXPECT_FALSE(far.loading);
}

} // namespace
