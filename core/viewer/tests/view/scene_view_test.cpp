#include "content_fixture.h"
#include "../scene/scene_test_support.h"

#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/viewport.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/view/model_maps.h>
#include <kevra/viewer/view/scene_view.h>

#include <gtest/gtest.h>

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
    EXPECT_TRUE(view.Render(camera, viewport, kevra::render::RendererInterface::Get(), true));

    SceneView moved;
    moved = std::move(view);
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
        EXPECT_FLOAT_EQ(first.GetAngle(), float(0.25 * 6.28318530718));
        EXPECT_FLOAT_EQ(second.GetAngle(), float(0.25 * 6.28318530718));
    }
    LoadingSpinner::UpdateAll(3.5); // none left: nothing to touch
    maps.Clear();
}

} // namespace
