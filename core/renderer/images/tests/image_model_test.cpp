/*
 * Exercises ImageModelLocal from construction to unloading: which mip levels count as static, when
 * a load is reported, how a failure is answered and where tiles are cached on disk. The fixture
 * puts a MipmapManager on top of the base fixture's image manager and installs it globally.
 * Nothing runs by itself: a test calls Load, steps the job system and checks state, callbacks and
 * counters in between. The loading and preprocessing counters are static and so shared between
 * models; a load that ends, well or badly, must leave them at zero.
 */
#include "image_test_fixture.h"

#include <kevra/foundation/file_system.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/mipmap/mipmap_manager.h>
#include <kevra/renderer/statistics.h>

#include <filesystem>
#include <fstream>

using namespace kevra;
using namespace kevra::render;
using namespace imagetest;

namespace {

class ImageModelTest : public ImageRuntimeTest {
protected:
    // The mipmap manager takes a reference to the image manager, so the base set-up must have
    // built that first.
    void SetUp() override
    {
        ImageRuntimeTest::SetUp();
        mipmaps = std::make_unique<MipmapManager>(*manager);
        SwapMipmapManager(mipmaps.get());
    }
    void TearDown() override
    {
        // The global pointer is cleared before its target is destroyed, and the mipmap manager
        // goes before the image manager it was built on.
        SwapMipmapManager(nullptr);
        mipmaps.reset();
        ImageRuntimeTest::TearDown();
    }
    Path CacheDir() const { return folder.PathOf("cache"); }

    std::unique_ptr<MipmapManager> mipmaps;
};

// staticLevels lists the expected static level indices in rising order and must not be empty,
// because the test reads its front() as the first static level.
struct StaticCase {
    int width;
    int height;
    bool pot;
    std::vector<int> staticLevels;
};

class StaticLevelTest : public ImageModelTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticLevelTest, TheCoarseTailOfOneTileAndAtMost256IsStatic)
{
    const StaticCase& c = GetParam();
    ImageModelLocal model("m", folder.PathOf("m.png"), CacheDir(), c.pot);
    // The layout is handed over directly, without Load, so m.png need not exist and no job has to
    // run.
    model.OnMipmapLayoutCalculated(c.width, c.height,
        CreateLayoutsForMipmapping(c.width, c.height, MipmapParams { 8, 64, 512, c.pot ? 1 : 0 }));
    std::vector<int> levels;
    for (std::size_t i = 0; i < model.GetLODs().size(); ++i) {
        if (model.GetLODs()[i].isStatic)
            levels.push_back(int(i));
    }
    EXPECT_EQ(levels, c.staticLevels);
    EXPECT_EQ(model.GetFirstStaticLevel(), c.staticLevels.front());
}

// If each level halves the one before, 1000 by 700 gives 500 by 350 at level 1, still over 256,
// and 250 by 175 at level 2, the first static one. The 200 by 150 case expects only level 1, so
// level 0 is not static there although both sides are below 256.
INSTANTIATE_TEST_SUITE_P(Chains, StaticLevelTest,
    ::testing::Values(StaticCase { 1000, 700, false, { 2, 3 } }, StaticCase { 1000, 700, true, { 2, 3, 4 } },
        StaticCase { 4000, 3000, false, { 4, 5 } }, StaticCase { 200, 150, false, { 1 } }));

TEST_F(ImageModelTest, LocalModelIsLoadedOnceItsStaticLevelsArrive)
{
    auto image = MakeImage(1000, 700, ImageType::RGBA, Pattern, ImageAllocPadding::None);
    ASSERT_TRUE(image::WritePNG(folder.PathOf("photo.png"), 1000, 700, image->stride, image->Pixels(), ImageType::RGBA, true));
    ImageModelLocal model("photo", folder.PathOf("photo.png"), CacheDir(), false);
    std::vector<bool> results;
    model.AddLoadCallback([&results](bool ok) { results.push_back(ok); });
    model.Load();
    EXPECT_EQ(model.GetState(), ImageModelLocal::kLoading);
    EXPECT_EQ(ImageModelLocal::GetNumLoadingImages(), 1);
    // Jobs are run one at a time so that the loop stops as soon as the model counts as loaded. It
    // also stops when no job is left, so a load that never completes fails the assertion below
    // instead of hanging.
    while (!model.IsLoaded() && jobs.RunNextJob())
        jobs.Frame(0);
    ASSERT_TRUE(model.IsLoaded());
    EXPECT_EQ(results, std::vector<bool> { true });
    EXPECT_EQ(model.GetWidth(), 1000);
    EXPECT_EQ(ImageModelLocal::GetNumLoadingImages(), 0);
    TBounds2D<float> all(glm::vec2(0, 0), glm::vec2(1000, 700));
    EXPECT_TRUE(model.IsAreaLoaded(3, all, false));
    EXPECT_TRUE(model.IsAreaLoaded(99, all, false)) << "past the last level means the last";
    EXPECT_FALSE(model.IsAreaLoaded(0, all, false));

    jobs.RunUntilIdle();
    EXPECT_TRUE(model.IsMipmapFinished());
    EXPECT_EQ(ImageModelLocal::GetNumPreprocessingImages(), 0);
    // Level 0's tiles are managed files: drawn, decoded and uploaded, then resident.
    Frame(1);
    model.LoadAreaAsync(0, all, false);
    manager->EndFrame();
    Settle();
    Settle();
    EXPECT_TRUE(model.IsAreaLoaded(0, all, false));

    model.Unload();
    EXPECT_EQ(model.GetState(), ImageModelLocal::kUnloaded);
    EXPECT_FALSE(mipmaps->IsImageRegistered(0));
    EXPECT_EQ(manager->GetImage("photo_3_0"), nullptr);
}

TEST_F(ImageModelTest, FailedModelAnswersCallbacksAtOnce)
{
    LogCapture log;
    ImageModelLocal model("lost", folder.PathOf("missing.png"), CacheDir(), false);
    std::vector<bool> results;
    int first = model.AddLoadCallback([&results](bool ok) { results.push_back(ok); });
    model.Load();
    jobs.RunUntilIdle();
    ASSERT_TRUE(model.IsFailed());
    EXPECT_TRUE(log.Contains(4, "ImageModel: couldn't load lost"));
    EXPECT_EQ(results, std::vector<bool> { false });
    // Added after the failure, this callback is called inside AddLoadCallback itself; no job is
    // run before the result is checked.
    int second = model.AddLoadCallback([&results](bool ok) { results.push_back(ok); });
    EXPECT_EQ(results, (std::vector<bool> { false, false }));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(ImageModelLocal::GetNumLoadingImages(), 0);
    EXPECT_EQ(ImageModelLocal::GetNumPreprocessingImages(), 0);
}

TEST_F(ImageModelTest, UnloadOfAnUnloadedModelOnlyDropsCallbacks)
{
    ImageModelLocal model("idle", folder.PathOf("idle.png"), CacheDir(), false);
    bool called = false;
    model.AddLoadCallback([&called](bool) { called = true; });
    int loading = ImageModelLocal::GetNumLoadingImages();
    model.Unload();
    EXPECT_EQ(ImageModelLocal::GetNumLoadingImages(), loading);
    // The callback sets the flag whatever the result of the load is, so the flag stays false only
    // if Unload has dropped the callback.
    model.Load();
    jobs.RunUntilIdle();
    EXPECT_FALSE(called);
}

TEST_F(ImageModelTest, OneLevelModelsBorrowTheGrayImage)
{
    LogCapture log;
    int before = Statistics::statics.image_models;
    {
        auto data = Solid(8, 8);
        ImageModelLocal fallback("_gray", *data);
        EXPECT_TRUE(log.Contains(4, "Could not create image from ImageData, creating default"));
        EXPECT_TRUE(fallback.IsLoaded());
        EXPECT_EQ(Statistics::statics.image_models, before + 1);
        fallback.Unload();
        ImageModelLocal own("own", *data);
        EXPECT_EQ(own.GetWidth(), 8);
        EXPECT_NE(manager->GetImage("own"), nullptr);
    }
    // The inner block has destroyed both models by now. The shared gray image must outlive the
    // model that borrowed it, while the image named own goes with its model.
    EXPECT_EQ(manager->GetImage("_gray"), manager->GetGrayImage());
    EXPECT_NE(manager->GetGrayImage(), nullptr);
    EXPECT_EQ(manager->GetImage("own"), nullptr);
    EXPECT_EQ(Statistics::statics.image_models, before);
}

TEST_F(ImageModelTest, CacheDirectoryIsNamedByAHashAndStaysInside)
{
    ImageModelLocal model("../../outside", folder.PathOf("x.png"), CacheDir(), false);
    Path directory = model.GetImageCacheDir();
    std::string text = directory.GetString();
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(text.rfind(CacheDir().GetString() + "/", 0), 0u) << text;
    EXPECT_EQ(text.find(".."), std::string::npos);

    std::filesystem::create_directories(folder.OsPath("cache"));
    std::filesystem::create_directories(folder.OsPath("elsewhere"));
    std::ofstream(folder.OsPath("elsewhere/keep.txt")) << "keep";
    // A link planted where the directory should be is not followed.
    std::filesystem::create_directory_symlink(folder.OsPath("elsewhere"), FileSystem::Get().BuildOSPath(directory));
    EXPECT_FALSE(model.DeleteCacheFiles());
    EXPECT_TRUE(folder.Exists("elsewhere/keep.txt"));

    std::filesystem::remove(FileSystem::Get().BuildOSPath(directory));
    std::filesystem::create_directories(FileSystem::Get().BuildOSPath(directory));
    std::ofstream(FileSystem::Get().BuildOSPath(Join(directory, "0_0.png"))) << "tile";
    EXPECT_TRUE(model.DeleteCacheFiles());
    EXPECT_FALSE(FileSystem::Get().Exists(directory));
}

} // namespace
