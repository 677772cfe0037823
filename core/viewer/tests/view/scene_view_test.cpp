/*
 * Exercises a scene view from Init through Render to Clear, together with the hit test and the
 * spinners its views rely on. Init creates a canvas scene and the views for a built scene, Render
 * draws them and tells whether the frame counts as done, and Clear drops them again. The model
 * maps are shared by the views and spinners, so a test clears those first and the maps last. The
 * final test adds a background image that is still undecoded, to show when a frame has to be
 * reported as incomplete.
 */
#include "content_fixture.h"
#include "../scene/scene_test_support.h"

#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>

using kevra::NONE;
using kevra::Path;
using kevra::viewer::LoadingSpinner;
using kevra::viewer::ModelMaps;
using kevra::viewer::Scene;
using kevra::viewer::SceneView;
using kevra::viewer::testing::ModelBuilder;

namespace {

class SceneViewTest : public ContentFixture {
protected:
    // Tests call this themselves instead of getting it from SetUp, because whatever they add to
    // the builder, such as a background, must be there before the document is built.
    void Build()
    {
        builder.AddBox<tinykdom2::ZSquare>("square", 0, 0, 40, 20);
        builder.Add<tinykdom2::ZGroup>("group");
        document = builder.Build();
        scene.Init(*document, {});
        scene.EntityBoundsChanged();
    }
    ModelBuilder builder;
    std::unique_ptr<kevra::viewer::Document> document;
    Scene scene;
    ModelMaps maps { Path(NONE, "/nonexistent/doc"), &models };
};

TEST_F(SceneViewTest, EmptyScenesRenderCompleteAndClearLeavesNothing)
{
    Build();
    SceneView view;
    view.Init(&scene, &maps);
    ASSERT_NE(view.GetCanvasScene(), nullptr);
    ASSERT_NE(view.GetBackgroundView(), nullptr);
    EXPECT_EQ(view.GetBackgroundView()->GetMaxDepth(), 0) << "no layers, nothing deep";
    kevra::viewer::Camera camera;
    kevra::render::Viewport viewport;
    viewport.width = 800;
    viewport.height = 600;
    // The last argument asks for a complete frame. There are no images to wait for here, so even
    // that succeeds at once.
    EXPECT_TRUE(view.Render(camera, viewport, kevra::render::RendererInterface::Get(), true));

    SceneView moved;
    moved = std::move(view);
    // Moving hands over the canvas scene and leaves the source with none, so only one view ever
    // clears it.
    EXPECT_EQ(view.GetCanvasScene(), nullptr);
    EXPECT_NE(moved.GetCanvasScene(), nullptr);
    moved.Clear();
    EXPECT_EQ(moved.GetCanvasScene(), nullptr);
    EXPECT_TRUE(moved.GetViews().empty());
    maps.Clear();
}

TEST_F(SceneViewTest, TheDefaultHitTestIncludesTheRightAndBottomEdges)
{
    Build();
    kevra::viewer::ZObject& square = *scene.GetObjectByStringId("square");
    kevra::viewer::EntityView view(square);
    // The edges are taken from the view's own bounds, so the test holds whatever origin they use.
    // Both opposite corners count as hits, and 0.001 beyond the right edge does not.
    kevra::Rectangle bounds = view.GetLocalBounds();
    EXPECT_TRUE(view.HitTest({ bounds.x + bounds.width, bounds.y + bounds.height }));
    EXPECT_TRUE(view.HitTest({ bounds.x, bounds.y }));
    EXPECT_FALSE(view.HitTest({ bounds.x + bounds.width + 0.001, bounds.y }));
}

TEST_F(SceneViewTest, SpinnersTurnTogetherOncePerSecond)
{
    auto canvas = kevra::render::RendererInterface::Get()->CreateScene();
    {
        LoadingSpinner first(canvas, maps);
        LoadingSpinner second(canvas, maps);
        EXPECT_EQ(first.GetImageEntity()->GetAlpha(), 0) << "hidden until its image is there";
        LoadingSpinner::UpdateAll(12.25);
        // The angle comes from the fraction of the current second alone: 12.25 leaves 0.25, a
        // quarter turn. It does not depend on when a spinner was made, so all of them stay in
        // step.
        EXPECT_FLOAT_EQ(first.GetAngle(), float(0.25 * 6.28318530718));
        EXPECT_FLOAT_EQ(second.GetAngle(), float(0.25 * 6.28318530718));
    }
    LoadingSpinner::UpdateAll(3.5); // none left: nothing to touch
    maps.Clear();
}

TEST_F(SceneViewTest, ACompleteFrameWaitsForTheBackgroundImages)
{
    tinykdom2::Background background;
    background.SetLayerType(tinykdom2::BackgroundLayerType::kOpaque);
    std::vector<std::unique_ptr<tinykdom2::BackgroundLayer>> layers;
    auto layer = std::make_unique<tinykdom2::BackgroundImage>();
    layer->SetOnlineAssetId("sky");
    layer->SetOnlineAssetUrl(tinykdom2::String("https://media.example/sky.png"));
    layer->SetDepth(10);
    layer->SetWidth(400);
    layer->SetHeight(300);
    layers.push_back(std::move(layer));
    background.SetLayers(std::move(layers));
    // The background has to reach the model before Build turns it into a document.
    builder.Model().SetBackground(std::move(background));
    Build();

    ::testing::support::TempDir dir;
    kevra::viewer::AssetManager assets;
    // Without a download interface the image can only come from disk, which is why the file is
    // copied to the place the path generator names.
    assets.Init(nullptr, nullptr);
    assets.SetPathGenerator(std::make_unique<kevra::viewer::AssetPathGenerator>(Path(NONE, (dir / "doc").string()), Path(NONE, (dir / "shared").string())));
    // The file is there; its image is still being decoded (the jobs wait) when the frame is drawn.
    const kevra::viewer::BackgroundLayer& sky = *scene.GetBackgroundLayers().Front();
    Path file = assets.GetPathGenerator()->GetImagePath(sky.GetMediaAsset());
    // copy_file does not create missing directories.
    std::filesystem::create_directories(std::filesystem::path(file.GetString()).parent_path());
    std::filesystem::copy_file(std::filesystem::path(KEVRA_SOURCE_DIR) / "resources/images/placeholder.png", file.GetString());

    // The renderer fetches images through the asset manager, as the viewer sets it up.
    kevra::viewer::ImageDownloader images;
    images.SetAssetManager(&assets);
    kevra::render::RendererInterface::Get()->SetImageDownloader(&images);

    SceneView view;
    view.Init(&scene, &maps);
    ASSERT_EQ(view.GetBackgroundView()->GetViews().size(), 1u);
    scene.LoadMediaAssets(kevra::viewer::ZPath(), assets);
    kevra::viewer::Camera camera({ 0, 0 }, 0, { 800, 600 });
    kevra::render::Viewport viewport { 0, 0, 800, 600 };
    // The same undecoded image gives two answers: a frame that must be complete is reported as
    // unfinished, while one that need not be is accepted as it is.
    EXPECT_FALSE(view.Render(camera, viewport, kevra::render::RendererInterface::Get(), true));
    EXPECT_TRUE(view.Render(camera, viewport, kevra::render::RendererInterface::Get(), false));
    view.Clear();
    maps.Clear();
    // The renderer is shared and outlives this test, whereas the downloader is a local variable,
    // so the pointer must be taken back before the function returns.
    kevra::render::RendererInterface::Get()->SetImageDownloader(nullptr);
}

} // namespace
