/*
 * Checks how models are made, listed, loaded and released, and how dash patterns become images.
 * The fixture-based tests work on the shared `models` and `renderer` objects: they create
 * something, release it, lose the context or reset, and then compare pointers, list lengths and
 * counters. The image paths need no real file behind them, because no check looks at loaded
 * pixels. Model pointers end with the release or reset, so later steps ask the manager instead of
 * the model. The dash pattern test needs no fixture and reads the built image pixel by pixel.
 */
#include "content_fixture.h"

#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/material_manager.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
// Walks the list by the links between its models, so the result is what is really linked and not a
// stored count. An empty list, whose Front is null, gives 0.
template <typename List>
int Length(const List& list)
{
    int n = 0;
    for (auto* model = list.Front(); model; model = list.Next(model))
        ++n;
    return n;
}

// Gives a new 10 by 10 filled square on each call, so two models made from it do not share a
// drawing. The rectangle has to be drawn between BeginPath and EndPath.
std::shared_ptr<Shape2D> Square()
{
    auto shape = std::make_shared<Shape2D>();
    shape->BeginPath(FillStyle(Color { 1, 0, 0, 1 }));
    shape->DrawRectangle(0, 0, 10, 10);
    shape->EndPath();
    return shape;
}

using ModelManagerTest = ContentFixture;
} // namespace

TEST_F(ModelManagerTest, EveryKindIsListedUntilReleased)
{
    ImageModel* image = models.CreateImageModel("photo", Path(NONE, "/nonexistent/photo.png"), false);
    ShapeModel* shape = models.CreateShapeModel(std::shared_ptr<DrawingInterface>(Square()));
    StaticImage* still = models.CreateStaticImage(Path(NONE, "/nonexistent/still.png"), {});
    // Stops here if one of the three is null, since the counts below would then mean nothing.
    ASSERT_TRUE(image && shape && still);
    EXPECT_EQ(Length(models.GetImageModels()), 1);
    EXPECT_EQ(Length(models.GetShapeModels()), 1);
    EXPECT_EQ(Length(models.GetStaticImages()), 1);

    // One of a name at a time: the second static image is refused and links nothing.
    EXPECT_EQ(models.CreateStaticImage(Path(NONE, "/nonexistent/still.png"), {}), nullptr);
    EXPECT_EQ(Length(models.GetStaticImages()), 1);

    ShapeModel* second = models.CreateShapeModel(std::shared_ptr<DrawingInterface>(Square()));
    models.ReleaseModel(second);
    // The cast gives the null pointer a model type for the call. Releasing null leaves the count
    // at 1.
    models.ReleaseModel(static_cast<ShapeModel*>(nullptr));
    EXPECT_EQ(Length(models.GetShapeModels()), 1);
    EXPECT_EQ(models.GetShapeModels().Front(), shape);

    models.ReleaseAllModels();
    EXPECT_TRUE(models.GetImageModels().IsEmpty());
    EXPECT_TRUE(models.GetShapeModels().IsEmpty());
    EXPECT_TRUE(models.GetStaticImages().IsEmpty());
    EXPECT_EQ(models.GetImageLoadStats(), ImageLoadStats {});
}

// Entities still alive when every model is released learn of it: they let go of their
// models, and neither they nor their end touch what is gone.
TEST_F(ModelManagerTest, ReleasingEveryModelLeavesLiveEntitiesWithoutThem)
{
    // Held by a pointer so that the scene can be destroyed inside the test, after the models have
    // gone.
    auto scene = std::make_unique<SceneImpl>();
    CanvasEntityImpl* canvas = scene->CreateCanvasEntity();
    // Inserting a drawing makes a shape model on the canvas's behalf; the test holds no pointer to
    // it and can see it go only through the lists.
    ASSERT_TRUE(canvas->Insert(std::shared_ptr<DrawingInterface>(Square())));
    ImageEntityImpl* image = scene->CreateImageEntity();
    ImageModel* photo = models.CreateImageModel("photo", Path(NONE, "/nonexistent/photo.png"), false);
    image->SetModel(photo, [](ImageEntity&, bool) {});
    TextEntityImpl* text = scene->CreateTextEntity();
    text->SetModel(models.CreateTextModel(TextShapes {}, TBounds2D<float>(glm::vec2(0), glm::vec2(10))));

    models.ReleaseAllModels();
    EXPECT_TRUE(models.GetShapeModels().IsEmpty());
    EXPECT_TRUE(canvas->GetShapes().empty());
    // `photo` is gone by now: its address is compared but never followed.
    EXPECT_NE(image->GetModel(), photo);
    EXPECT_EQ(text->GetModel(), nullptr);
    // The canvas's own model and the image's load callback are not released a second time.
    scene.reset();
}

TEST_F(ModelManagerTest, LoadingCountsFollowTheImagesAndTheContext)
{
    EXPECT_EQ(models.GetNumLoadingModels(), 0);
    EXPECT_EQ(models.GetNumProcessingModels(), 0);
    // Load and GetState are reached through ImageModelLocal. The cast is unchecked and relies on
    // CreateImageModel making that type for this path.
    auto* image = static_cast<ImageModelLocal*>(models.CreateImageModel("photo", Path(NONE, "/nonexistent/photo.png"), false));
    image->Load();
    EXPECT_EQ(models.GetNumLoadingModels(), 1);
    // Right after Load the one image counts both as loading and as processing.
    EXPECT_EQ(models.GetNumProcessingModels(), 1);

    // A lost context unloads every model; a new one starts loading them again.
    renderer.OnContextLoss();
    // The model object survives the loss and only its state changes, so `image` can still be used
    // up to the reset.
    EXPECT_EQ(image->GetState(), ImageModelLocal::kUnloaded);
    EXPECT_EQ(models.GetNumLoadingModels(), 0);
    renderer.OnNewContext();
    EXPECT_EQ(image->GetState(), ImageModelLocal::kLoading);

    // A reset destroys the models.
    renderer.Reset();
    EXPECT_TRUE(models.GetImageModels().IsEmpty());
    EXPECT_EQ(models.GetNumLoadingModels(), 0);
}

// The drawing handed over is an empty pointer. The result is null, and no half-made model stays in
// the list.
TEST_F(ModelManagerTest, ANonVectorDrawingMakesNoShapeModel)
{
    EXPECT_EQ(models.CreateShapeModel(std::shared_ptr<DrawingInterface>()), nullptr);
    EXPECT_TRUE(models.GetShapeModels().IsEmpty());
}

// Each pattern alternates dash and gap lengths, scaled so that one full repeat fills 512 pixels. A
// pattern with an odd number of entries is run through twice, so that dashes and gaps change
// places in the second half: { 10 } becomes 10 on and 10 off, with a total of 20.
TEST(DashPatterns, DashesArePixelRunsOfTheirShareOfTheLength)
{
    using Runs = std::vector<std::pair<int, int>>; // first and last pixel set
    struct Case {
        std::vector<float> pattern;
        float total;
        Runs runs;
    };
    for (const Case& c : {
             // For { 5, 10, 5 } the total is 40, so one unit is 12.8 pixels. The lengths 5 on, 10
             // off, 5 on, 5 off, 10 on, 5 off put the edges at 0, 64, 192, 256, 320, 448 and 512.
             // The dash of 0.005 in 10.005 covers about 0.26 pixel and sets none.
             Case { { 10, 10 }, 20, { { 0, 255 } } },
             Case { { 10 }, 20, { { 0, 255 } } },
             Case { { 5, 10, 5 }, 40, { { 0, 63 }, { 192, 255 }, { 320, 447 } } },
             Case { { 0.005f, 10 }, 10.005f, {} }, // under half a pixel's share
             Case { { 1, 3 }, 4, { { 0, 127 }, } },
         }) {
        DashedLineMaterial material(0, c.pattern);
        EXPECT_FLOAT_EQ(material.GetTotalLength(), c.total);
        UniqueImageData image = DashedLineMaterial::BuildPatternImage(c.pattern, material.GetTotalLength());
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 512);
        ASSERT_EQ(image->height, 1);
        Runs runs;
        const uint8_t* p = image->Pixels();
        for (int x = 0; x < 512; ++x) {
            // Pixels are four bytes wide. The first and the fourth byte must agree, both 255 in a
            // dash and both 0 in a gap, with no blended values at the edges.
            bool on = p[x * 4] == 255;
            EXPECT_EQ(p[x * 4 + 3], on ? 255 : 0) << x;
            EXPECT_TRUE(on || p[x * 4] == 0) << x;
            // A set pixel opens a new run unless it directly follows the last one, which it then
            // extends. For { 1, 3 } pixel 0 opens (0, 0) and pixels 1 to 127 stretch it to (0,
            // 127).
            if (on && (runs.empty() || runs.back().second != x - 1))
                runs.emplace_back(x, x);
            else if (on)
                runs.back().second = x;
        }
        EXPECT_EQ(runs, c.runs) << c.pattern.size() << " entries, total " << c.total;
    }
}

TEST_F(ModelManagerTest, DashMaterialsAreIndexedAndLoadWithTheBackEnd)
{
    MaterialManager& materials = renderer.GetMaterials();
    ASSERT_EQ(renderer.GetMaterialManager(), &materials);
    ASSERT_TRUE(materials.IsLoaded());
    EXPECT_EQ(materials.CreateDashedLineStyle({ 4, 2 }), 0);
    EXPECT_EQ(materials.CreateDashedLineStyle({ 4, 2 }), 1) << "equal patterns are not shared";
    const DashedLineMaterial* first = materials.GetDashedLineMaterial(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetImage(), nullptr) << "made at once while loaded";
    // The image is registered under "dash_" and the material's index, so the same image is found
    // by name and through the material.
    EXPECT_EQ(GetImageManager()->GetImage("dash_1"), materials.GetDashedLineMaterial(1)->GetImage());
    EXPECT_EQ(materials.GetDashedLineMaterial(2), nullptr);

    {
        LogCapture log;
        // No entries, a total of zero, a negative length and NaN are refused with -1. A refused
        // pattern uses up no index, so the count stays at 2.
        for (const std::vector<float>& bad : std::vector<std::vector<float>> { {}, { 0, 0 }, { 3, -1 }, { 1, NAN } })
            EXPECT_EQ(materials.CreateDashedLineStyle(bad), -1);
        EXPECT_EQ(materials.GetNumMaterials(), 2u);
    }

    renderer.OnContextLoss();
    EXPECT_FALSE(materials.IsLoaded());
    // The material itself outlives the context and `first` stays valid; just its image is dropped,
    // to be made again by the next load.
    EXPECT_EQ(first->GetImage(), nullptr);
    EXPECT_EQ(materials.CreateDashedLineStyle({ 1, 1 }), 2);
    EXPECT_EQ(materials.GetDashedLineMaterial(2)->GetImage(), nullptr) << "waits for the next load";
    renderer.OnNewContext();
    EXPECT_NE(materials.GetDashedLineMaterial(2)->GetImage(), nullptr);
    EXPECT_NE(first->GetImage(), nullptr);

    materials.Reset();
    EXPECT_EQ(materials.GetNumMaterials(), 0u);
    EXPECT_EQ(GetImageManager()->GetImage("dash_0"), nullptr);
    // After a reset the indices start again at 0, so an index kept from before would now mean
    // another pattern.
    EXPECT_EQ(materials.CreateDashedLineStyle({ 2, 2 }), 0);
}
