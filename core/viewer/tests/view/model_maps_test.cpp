/*
 * Checks that model maps hand out one model per id, and that logo watermarks get the right size
 * and place. A counting factory is installed in the fixture's model manager, so a request for a
 * vector-graphics model that passes through the maps ends in a stub that records its loads, cache
 * directory and release. Image models are counted by walking the manager's own list. The logo
 * tests are plain arithmetic and need no fixture.
 */
#include "content_fixture.h"

#include <kevra/renderer/image/image_model.h>
#include <kevra/viewer/view/logo_watermark.h>
#include <kevra/viewer/view/model_maps.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kevra::NONE;
using kevra::Path;
using kevra::viewer::ModelMaps;

namespace {

class CountingXVGModel final : public kevra::render::XVGModel {
public:
    void Load() override { ++loads; }
    int AddLoadCallback(const LoadCallback&) override { return 0; }
    void RemoveLoadCallback(int) override {}
    const kevra::TBounds2D<float>& GetModelBounds() const override { return bounds; }
    float GetWidth() const override { return 0; }
    float GetHeight() const override { return 0; }
    bool IsSupported() const override { return true; }
    int loads = 0;
    kevra::TBounds2D<float> bounds;
};

// The seam through which the vector-graphics library plugs its models in.
class CountingXVGFactory final : public kevra::render::XVGModelFactory {
public:
    kevra::render::XVGModel* CreateXVGModel(const std::string&, const Path&, const Path& cacheDir) override
    {
        cacheDirs.push_back(cacheDir);
        // The factory owns the models and gives out raw pointers. These stay valid when the vector
        // grows, because only the unique_ptrs move.
        models.push_back(std::make_unique<CountingXVGModel>());
        return models.back().get();
    }
    // Releasing only counts. The model lives on until the factory goes, so tests can still read
    // its counters afterwards.
    void ReleaseModel(kevra::render::XVGModel*) override { ++released; }
    void UnloadAllModels() override {}
    void ReloadAllModels() override {}
    void ReleaseAllModels() override {}
    int32_t GetNumLoadJobs() const override { return 0; }
    std::vector<std::unique_ptr<CountingXVGModel>> models;
    std::vector<Path> cacheDirs;
    int released = 0;
};

class ModelMapsTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        models.SetXVGModelFactory(&xvg);
    }
    void TearDown() override
    {
        // The factory is a member of this class and is destroyed before the base fixture's model
        // manager, so the manager has to forget it first.
        models.SetXVGModelFactory(nullptr);
        ContentFixture::TearDown();
    }
    int ImageModelCount() const
    {
        int n = 0;
        for (auto* model = models.GetImageModels().Front(); model; model = models.GetImageModels().Next(model))
            ++n;
        return n;
    }
    CountingXVGFactory xvg;
};

TEST_F(ModelMapsTest, OneModelPerIdCreatedAndLoadedOnce)
{
    ModelMaps maps(Path(NONE, "/cache/doc"), &models);
    auto* first = maps.GetImageModel("img", Path(NONE, "/nonexistent/a.png"));
    // The id alone decides: this overload names another URL and another file, yet the existing
    // model comes back and the new source is ignored.
    auto* again = maps.GetImageModel("img", "https://media.example/other.png", Path(NONE, "/nonexistent/b.png"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(ImageModelCount(), 1);
    EXPECT_EQ(static_cast<kevra::render::ImageModelLocal*>(first)->GetState(), kevra::render::ImageModelLocal::kLoading);

    // The same id in the vector-graphics map is another model.
    auto* swf = maps.GetXVGModel("img", Path(NONE, "/nonexistent/a.swf"));
    EXPECT_EQ(maps.GetXVGModel("img", Path(NONE, "/elsewhere.swf")), swf);
    ASSERT_EQ(xvg.models.size(), 1u);
    // Two lookups led to one creation and one Load, so the maps start loading only when they
    // create the model.
    EXPECT_EQ(xvg.models[0]->loads, 1);
    EXPECT_EQ(xvg.cacheDirs[0], Path(NONE, "/cache/doc/swfs"));

    maps.Clear();
    EXPECT_EQ(ImageModelCount(), 0);
    EXPECT_EQ(xvg.released, 1);
    maps.GetImageModel("img", Path(NONE, "/nonexistent/a.png"));
    EXPECT_EQ(ImageModelCount(), 1) << "after Clear the id makes a new model";
    // The lookup above made a new model, which is given back before the fixture tears down the
    // manager.
    maps.Clear();
}

TEST(LogoWatermarkSize, LargeLogosFitTheBestBox)
{
    using kevra::viewer::ComputeLogoSize;
    using kevra::viewer::LogoSize;
    struct Case {
        int w, h;
        bool builtIn;
        LogoSize size;
    };
    // A logo of 400 by 160 keeps its size, and larger ones shrink with their aspect kept: 500 by
    // 100 is halved to 250 by 50, and 200 by 400 is quartered to 50 by 100. A built-in logo is
    // halved even though it is small. A zero side gives an empty size instead of a division by
    // zero.
    const Case cases[] = {
        { 400, 160, false, { 400, 160 } },
        { 300, 150, false, { 300, 150 } },
        { 500, 100, false, { 250, 50 } },
        { 200, 400, false, { 50, 100 } },
        { 200, 80, true, { 100, 40 } },
        { 0, 80, false, { 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeLogoSize(c.w, c.h, c.builtIn), c.size) << c.w << "x" << c.h;
    // One unit over the width that is still kept is enough to trigger the shrinking, and the
    // aspect must survive it.
    LogoSize justOver = ComputeLogoSize(401, 160, false);
    EXPECT_LT(justOver.width, 401);
    EXPECT_FLOAT_EQ(justOver.width / justOver.height, 401.0f / 160.0f);
}

TEST(LogoWatermarkSize, SitsAboveTheBottomLeftCornerScaled)
{
    // At scale 2 the logo becomes 160 by 80 and the view 1200 high. The top at 1094 puts the
    // bottom edge at 1174, which leaves 26 below the logo and 20 to its left.
    auto at = kevra::viewer::PlaceLogo({ 80, 40 }, 600, 2.0f);
    EXPECT_EQ(at, (kevra::viewer::LogoPlacement { 20, 1094, 160, 80 }));
}

} // namespace
