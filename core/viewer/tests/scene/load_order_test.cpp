/*
 * Checks two orders that a scene derives from a navigation path: the order in which views are
 * asked to load their assets, and the order of a topic's subtopics. For loading, a recorder view
 * sits on each object and background layer and notes its entity when asked to load; the notes are
 * then read back as ids. The fixture's scene is empty until Build has run, so each test calls it
 * before looking up objects or loading.
 */
#include "scene_test_support.h"

#include <kevra/viewer/assets/asset_manager.h>
#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/entity_view.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

// Notes the order in which the scene asks views to load.
class LoadRecorder final : public EntityView {
public:
    // Holds the list by reference so that all recorders write into one sequence; the list must
    // outlive them.
    LoadRecorder(SceneEntity& entity, std::vector<const SceneEntity*>& order) : EntityView(entity), m_order(order) {}
    void Load(AssetManager&) override { m_order.push_back(&GetSceneEntity()); }

private:
    std::vector<const SceneEntity*>& m_order;
};

class LoadOrderTest : public ::testing::Test {
protected:
    void Build()
    {
        // Document order: far away first, then the second stop, then the first stop.
        builder.AddBox<tinykdom2::ZSquare>("far", 100000, 100000, 10, 10);
        builder.AddBox<tinykdom2::ZSquare>("second", 3000, 0, 100, 100);
        builder.AddBox<tinykdom2::ZSquare>("first", 0, 0, 100, 100);
        tinykdom2::Background background;
        background.SetLayerType(tinykdom2::BackgroundLayerType::kOpaque);
        std::vector<std::unique_ptr<tinykdom2::BackgroundLayer>> layers;
        auto layer = std::make_unique<tinykdom2::BackgroundImage>();
        layer->SetOnlineAssetId("sky");
        layer->SetDepth(10);
        layer->SetWidth(100);
        layer->SetHeight(50);
        layers.push_back(std::move(layer));
        background.SetLayers(std::move(layers));
        builder.Model().SetBackground(std::move(background));
        document = builder.Build();
        scene.Init(*document, {});
        // Views come after Init because they bind to entities that Init creates. They are never
        // passed to the scene: constructing an EntityView on an entity is what connects it.
        for (ZObject* object : scene.GetZObjects())
            views.push_back(std::make_unique<LoadRecorder>(*object, order));
        for (BackgroundLayer* l = scene.GetBackgroundLayers().Front(); l; l = scene.GetBackgroundLayers().Next(l))
            views.push_back(std::make_unique<LoadRecorder>(*l, order));
        // Runs once the views are in place, so the bounds are taken with them attached.
        scene.EntityBoundsChanged();
    }
    std::vector<std::string> Loaded() const
    {
        std::vector<std::string> ids;
        for (const SceneEntity* entity : order) {
            // The kind is tested before the cast, since a background layer is not a ZObject and
            // has no string id to read here.
            if (entity->GetEntityKind() == kevra::viewer::ENTITY_KIND_BACKGROUND_LAYER)
                ids.push_back("layer");
            else
                ids.push_back(static_cast<const ZObject*>(entity)->GetStringId());
        }
        return ids;
    }
    ZObject* Object(const char* id) const { return scene.GetObjectByStringId(id); }

    // Members are destroyed in reverse order: the views go before the list they write to and
    // before the scene whose entities they refer to, and the scene goes before its document.
    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    std::vector<const SceneEntity*> order;
    std::vector<std::unique_ptr<EntityView>> views;
    AssetManager assets;
};

TEST_F(LoadOrderTest, WhatTheFirstFlightShowsLoadsFirst)
{
    Build();
    ZPath path({ ZPathStep(Object("first")), ZPathStep(Object("second")) });
    scene.LoadMediaAssets(path, assets);
    // Document order is "far", "second", "first". The path turns the two stops around and leaves
    // "far", which lies well off the flight, until last. The layer comes ahead of the objects.
    EXPECT_EQ(Loaded(), (std::vector<std::string> { "layer", "first", "second", "far" }));
}

TEST_F(LoadOrderTest, WithoutANavigablePathDocumentOrderStays)
{
    Build();
    // A flight needs two stops, so an empty path and a path with a single step are treated alike.
    for (const ZPath& path : { ZPath(), ZPath({ ZPathStep(Object("first")) }) }) {
        // Recorders append, so without this the second round would hold eight entries instead of
        // four.
        order.clear();
        scene.LoadMediaAssets(path, assets);
        EXPECT_EQ(Loaded(), (std::vector<std::string> { "layer", "far", "second", "first" }));
    }
}

TEST(SubtopicOrder, ByTheLastStepThatTargetsEachUntargetedLast)
{
    ModelBuilder builder(tinykdom2::KevraType::kBrio);
    for (const char* id : { "parent", "a", "b", "c", "d" })
        builder.Add<tinykdom2::ZTopicContainer>(id).SetTopic(std::make_unique<tinykdom2::Page>());
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    // The unchecked cast holds because this document contains nothing but topic containers.
    auto topic = [&](const char* id) { return &static_cast<ZTopicContainer*>(scene.GetObjectByStringId(id))->GetTopic(); };
    // Starts as the exact reverse of the expected result, so no subtopic is in its place by
    // accident.
    topic("parent")->SetSubtopics({ topic("d"), topic("a"), topic("c"), topic("b") });

    // a at steps 2 and 7, c at 5, b at 0, d nowhere.
    std::vector<ZPathStep> steps(8, ZPathStep(nullptr));
    steps[0] = ZPathStep(scene.GetObjectByStringId("b"));
    steps[2] = ZPathStep(scene.GetObjectByStringId("a"));
    steps[5] = ZPathStep(scene.GetObjectByStringId("c"));
    steps[7] = ZPathStep(scene.GetObjectByStringId("a"));
    scene.InitSubtopicOrder(ZPath(std::move(steps)));
    // The last visits are b at 0, c at 5 and a at 7. Going by first visits would put "a", at step
    // 2, ahead of "c".
    EXPECT_EQ(topic("parent")->GetSubtopics(), (std::vector<Topic*> { topic("b"), topic("c"), topic("a"), topic("d") }));
}

} // namespace
