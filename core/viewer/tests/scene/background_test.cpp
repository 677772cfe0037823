/*
 * Checks background layers twice: first as scene entities built from a document model, then as
 * render entities whose alpha follows the camera. The scene tests build a model, give it to
 * Scene::Init and read the linked layers back. The render tests share a fixture that creates one
 * entity group per layer, sets up a common_viewer Background over them, and moves the camera
 * before reading an alpha. Init must therefore run before AlphaAt.
 */
#include "scene_test_support.h"

#include <kevra/viewer/common/background.h>
#include <kevra/viewer/scene/background.h>
#include <kevra/viewer/scene/scene.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;
namespace cv = kevra::common_viewer;

namespace {

// Layer is the concrete model type, while the caller gets the base pointer that SetLayers takes.
// The size is fixed at 100 by 50 and x becomes the centre, so x = 2 gives world bounds that start
// at 2 - 50 = -48 and -25.
template <class Layer>
std::unique_ptr<tinykdom2::BackgroundLayer> MakeLayer(const char* id, double depth, double x = 0)
{
    auto layer = std::make_unique<Layer>();
    layer->SetOnlineAssetId(id);
    layer->SetDepth(depth);
    layer->SetLocalToWorld(tinykdom2::Transform(x, 0, 1, 0));
    layer->SetWidth(100);
    layer->SetHeight(50);
    return layer;
}

TEST(Backgrounds, TheSceneLinksTheLayersInDocumentOrder)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("s", 0, 0, 10, 10);
    tinykdom2::Background background;
    background.SetLayerType(tinykdom2::BackgroundLayerType::kOpaque);
    std::vector<std::unique_ptr<tinykdom2::BackgroundLayer>> layers;
    layers.push_back(MakeLayer<tinykdom2::BackgroundSwfGraphics>("deep", 30));
    layers.push_back(MakeLayer<tinykdom2::BackgroundImage>("near", 10, 2));
    background.SetLayers(std::move(layers));
    builder.Model().SetBackground(std::move(background));
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    scene.EntityBoundsChanged();

    ASSERT_NE(scene.GetBackground(), nullptr);
    EXPECT_EQ(scene.GetBackground()->GetFadeMode(), cv::FADE_MODE_OPAQUE);
    std::vector<const BackgroundLayer*> linked;
    // Next takes a pointer to a mutable layer, so the cast is there only to walk the list.
    for (const BackgroundLayer* layer = scene.GetBackgroundLayers().Front(); layer; layer = scene.GetBackgroundLayers().Next(const_cast<BackgroundLayer*>(layer)))
        linked.push_back(layer);
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked[0]->GetBackgroundType(), BACKGROUND_SWF_GRAPHICS);
    EXPECT_EQ(linked[0]->GetMediaAsset().GetOnlineAssetId(), "deep");
    EXPECT_EQ(linked[1]->GetBackgroundType(), BACKGROUND_IMAGE);
    EXPECT_EQ(linked[1]->GetDepth(), 10);
    EXPECT_EQ(linked[1]->GetEntityKind(), ENTITY_KIND_BACKGROUND_LAYER);
    EXPECT_EQ(linked[1]->GetZOrder(), -1);
    EXPECT_EQ(linked[1]->GetWorldBounds(), Rectangle(-48, -25, 100, 50));
    // Layers are never in the index, and never in the scene's bounds.
    EXPECT_EQ(scene.GetEntitiesInRect({ -100, -100, 200, 200 }).size(), 1u);
    EXPECT_EQ(scene.GetBounds(), Rectangle(-5, -5, 10, 10));

    // A second Init on the same scene has to drop the layers of the first document rather than add
    // to them.
    ModelBuilder next;
    auto empty = next.Build();
    scene.Init(*empty, {});
    EXPECT_TRUE(scene.GetBackgroundLayers().IsEmpty());
}

TEST(Backgrounds, LayerTypesChooseTheFadeMode)
{
    struct Case {
        tinykdom2::BackgroundLayerType::Value type;
        cv::BackgroundLayerFadeMode mode;
    } cases[] = { { tinykdom2::BackgroundLayerType::kAllLayersFullAlpha, cv::FADE_MODE_FULL_ALPHA },
        { tinykdom2::BackgroundLayerType::kFadeBetweenTransparentLayers, cv::FADE_MODE_FADE_BETWEEN },
        { tinykdom2::BackgroundLayerType::kOpaque, cv::FADE_MODE_OPAQUE }, { tinykdom2::BackgroundLayerType::kUnknown, cv::FADE_MODE_UNKNOWN } };
    // An empty document is enough here, since it only supplies the styles that the style block is
    // calculated from.
    Document document { tinykdom2::Kevra() };
    for (const Case& c : cases) {
        tinykdom2::Background model;
        model.SetLayerType(c.type);
        EXPECT_EQ(Background(model, model.GetCalculatedStyleBlock(document.GetKevraStyles())).GetFadeMode(), c.mode) << c.type;
    }
}

// Render-side layers over a real render scene; the camera sits at z = depth - d.
class RenderLayers : public ::testing::Test {
protected:
    // Entities are stored in the order given, not by depth, and that order is the index AlphaAt
    // expects.
    void Init(cv::BackgroundLayerFadeMode mode, std::vector<std::pair<double, double>> depthsAndScales)
    {
        std::vector<cv::Background::LayerDesc> descs;
        for (auto [depth, scale] : depthsAndScales) {
            render::Entity* entity = scene.CreateEntityGroup();
            entities.push_back(entity);
            descs.push_back({ entity, depth, scale });
        }
        background.InitLayers(scene, descs, Rectangle(0, 0, 100, 50), mode);
    }
    // Here d is the distance from the camera to the layer: positive while the layer lies ahead,
    // negative once the camera has passed it. The caller repeats the layer's depth, which has to
    // match the one given to Init. Update must run before the alpha is read, because it applies
    // the new camera position to the entities.
    float AlphaAt(std::size_t layer, double depth, double d)
    {
        render::ViewDef view;
        view.camera.z = depth - d;
        background.Update(view);
        return entities[layer]->GetAlpha();
    }

    // Declared before the background, so it is destroyed after the background that was set up with
    // it. The entity pointers below come from this scene and the fixture does not delete them.
    render::Scene scene;
    cv::Background background;
    std::vector<render::Entity*> entities;
};

TEST_F(RenderLayers, NearerLayersFadeInTowardsTheirFadeDepth)
{
    Init(cv::FADE_MODE_FADE_BETWEEN, { { 10, 0.1 }, { 30, 0.1 } });
    // The layer is invisible up to a distance of 15 and full from 20 on. In between the curve is
    // logarithmic: 17.5 is halfway, and the base-2 logarithm of 1 + 0.5 is about 0.585, not 0.5.
    // The constant 1.4427 is 1 / ln 2, which turns the natural logarithm into base 2.
    struct Case {
        double d;
        float alpha;
    } cases[] = { { 14.9, 0 }, { 15, 0 }, { 17.5, static_cast<float>(std::log(1.5) * 1.44269504089) }, { 20, 1 }, { 25, 1 } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AlphaAt(0, 10, c.d), c.alpha) << c.d;
    for (double d : { -50.0, 0.0, 15.0, 1000.0 })
        EXPECT_EQ(AlphaAt(1, 30, d), 1.0f) << "the deepest layer never fades";
    EXPECT_EQ(entities[0]->GetPosition().z, 10);
    EXPECT_EQ(entities[1]->GetParent(), scene.GetRootEntity());
}

TEST_F(RenderLayers, OpaqueLayersHideOutsideTheirRangeBehindAMask)
{
    Init(cv::FADE_MODE_OPAQUE, { { 10, 0.1 }, { 30, 0.1 } });
    // Both ends of the range count as visible: 0 and 40 give full alpha, and a tenth beyond either
    // end gives none. There is no partial alpha in this mode.
    EXPECT_EQ(AlphaAt(1, 30, -0.1), 0.0f);
    EXPECT_EQ(AlphaAt(1, 30, 0), 1.0f);
    EXPECT_EQ(AlphaAt(1, 30, 40), 1.0f); // 30 - 10 + 20
    EXPECT_EQ(AlphaAt(1, 30, 40.1), 0.0f);
    // The nearest layer hangs directly under the root, while the deeper one sits in an extra group
    // that carries the mask.
    EXPECT_EQ(entities[0]->GetParent(), scene.GetRootEntity());
    render::EntityGroup* masked = entities[1]->GetParent();
    ASSERT_NE(masked, nullptr);
    EXPECT_NE(masked, scene.GetRootEntity());
    EXPECT_NE(masked->GetMask(), nullptr);
}

TEST_F(RenderLayers, FullAlphaLayersNeverFadeAndDepthsAreSorted)
{
    Init(cv::FADE_MODE_FULL_ALPHA, { { 30, 0.1 }, { 10, 0.1 }, { 20, 0.1 } });
    EXPECT_EQ(background.GetDeepestDepth(), 30);
    // Sorted from nearest to deepest: depths 10, 20 and 30 were given at indices 1, 2 and 0.
    EXPECT_EQ(background.GetLayerEntities(), (std::vector<render::Entity*> { entities[1], entities[2], entities[0] }));
    for (double d : { -10.0, 12.0, 500.0 }) {
        EXPECT_EQ(AlphaAt(1, 10, d), 1.0f);
        EXPECT_EQ(AlphaAt(2, 20, d), 1.0f);
    }
}

// A fade scale of 0 would fade over an infinite depth; the layer stays opaque instead.
TEST_F(RenderLayers, AZeroFadeScaleDisablesFading)
{
    Init(cv::FADE_MODE_FADE_BETWEEN, { { 10, 0 }, { 30, 0.1 } });
    // With a scale of 0.1 the same layer would have alpha 0 at a distance of 15, so that value
    // shows the fade is really off.
    for (double d : { 0.0, 15.0, 1e6 }) {
        float alpha = AlphaAt(0, 10, d);
        EXPECT_EQ(alpha, 1.0f) << d;
    }
}

} // namespace
