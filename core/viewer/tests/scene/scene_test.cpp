/*
 * Checks a whole Scene on small documents built in memory: bounds, point and rectangle queries,
 * the quad tree behind them, group links, callbacks and video settings. A scene is set up by Init
 * and then EntityBoundsChanged, which BuiltScene runs together. Later changes take one route:
 * alter the object or its view, call SetBoundsChanged(true), then Update, after which the queries
 * answer from the new bounds. Test boxes are given by centre and size, while a Rectangle is given
 * by corner and size.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object_utils.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/entity_view.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

std::vector<std::string> Ids(const std::vector<SceneEntity*>& entities)
{
    std::vector<std::string> ids;
    // The cast is valid for objects only, so an entity of another kind shows up as "?" and fails
    // the comparison instead of being misread.
    for (const SceneEntity* entity : entities)
        ids.push_back(entity->GetEntityKind() == ENTITY_KIND_OBJECT ? static_cast<const ZObject*>(entity)->GetStringId() : "?");
    return ids;
}

std::vector<std::string> Ids(const std::vector<ZObject*>& objects)
{
    // Naming the SceneEntity vector selects the other overload; passing the objects straight on
    // would call this function again.
    return Ids(std::vector<SceneEntity*>(objects.begin(), objects.end()));
}

// For results whose order a test does not want to fix. Works on its own copy.
std::vector<std::string> Sorted(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A view whose drawn content has the size the test gives it.
class SizedView final : public EntityView {
public:
    using EntityView::EntityView;
    // Local to the object: the scene adds the object's transform before filing it.
    Rectangle GetLocalBounds() const override { return bounds; }
    Rectangle bounds;
};

struct BuiltScene {
    // The document is declared before the scene, so it is built first and destroyed last.
    explicit BuiltScene(ModelBuilder& builder, Scene::Config config = {}) : document(builder.Build())
    {
        scene.Init(*document, config);
        scene.EntityBoundsChanged();
    }
    // Dereferences the lookup unchecked, so the id must be one the document really has.
    ZObject& Object(const char* id) { return *scene.GetObjectByStringId(id); }
    std::unique_ptr<Document> document;
    Scene scene;
};

TEST(Scene, AnEmptyDocumentHasZeroBoundsAndAnswersNothing)
{
    ModelBuilder builder;
    BuiltScene built(builder);
    Scene& scene = built.scene;
    EXPECT_TRUE(scene.GetZObjects().empty());
    // With nothing to add up, the bounds are a plain zero rectangle.
    EXPECT_EQ(scene.GetBounds(), Rectangle());
    EXPECT_EQ(scene.GetPaddedBounds(), Rectangle());
    EXPECT_TRUE(scene.GetEntitiesAtPoint({ 0, 0 }).empty());
    EXPECT_TRUE(scene.GetObjectsAtPoint({ 0, 0 }).empty());
    EXPECT_TRUE(scene.GetEntitiesInRect({ -10, -10, 20, 20 }).empty());
    EXPECT_TRUE(scene.GetEntitiesWithin({ -10, -10, 20, 20 }).empty());
    EXPECT_NE(scene.GetOverview(), nullptr);
}

TEST(Scene, QueriesAnswerFrontMostFirstAndCountTouchingEdges)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("back", 5, 5, 10, 10);    // (0, 0)-(10, 10)
    builder.AddBox<tinykdom2::ZSquare>("front", 10, 10, 10, 10); // (5, 5)-(15, 15)
    builder.AddBox<tinykdom2::ZSquare>("far", 95, 95, 10, 10);   // (90, 90)-(100, 100)
    BuiltScene built(builder);
    Scene& scene = built.scene;

    // "front" comes later in the document, so it lies on top and is answered first.
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ 7, 7 })), (std::vector<std::string> { "front", "back" }));
    EXPECT_EQ(Ids(scene.GetObjectsAtPoint({ 7, 7 })), (std::vector<std::string> { "front", "back" }));
    // The point's unit square (-1, -1)-(0, 0) only touches "back" at its corner.
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ -1, -1 })), (std::vector<std::string> { "back" }));
    // The unit square (15, 15)-(16, 16) meets "front" in a single corner, which counts as a hit.
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ 15, 15 })), (std::vector<std::string> { "front" }));
    EXPECT_TRUE(scene.GetEntitiesAtPoint({ 50, 50 }).empty());
    // The query spans (12, 12)-(92, 92): it reaches "front", which ends at 15, and "far", which
    // starts at 90, but misses "back", which ends at 10.
    EXPECT_EQ(Ids(scene.GetEntitiesInRect({ 12, 12, 80, 80 })), (std::vector<std::string> { "far", "front" }));
    // Within asks for full containment. "front" ends exactly on the query's edge at 15 and still
    // counts.
    EXPECT_EQ(Sorted(Ids(scene.GetEntitiesWithin({ 0, 0, 15, 15 }))), (std::vector<std::string> { "back", "front" }));
    EXPECT_EQ(scene.GetBounds(), Rectangle(0, 0, 100, 100));
}

TEST(Scene, TopicContainersStayOutOfBoundsAndQueries)
{
    ModelBuilder builder(tinykdom2::KevraType::kBrio);
    auto page = std::make_unique<tinykdom2::Page>();
    page->SetChildren({ "s" });
    builder.Add<tinykdom2::ZTopicContainer>("near", { 10, 10, 1, 0 }).SetTopic(std::move(page));
    builder.Add<tinykdom2::ZTopicContainer>("far", { 50, 60, 1, 0 }).SetTopic(std::make_unique<tinykdom2::Page>());
    BuiltScene containersOnly(builder);
    EXPECT_EQ(containersOnly.scene.GetBounds(), Rectangle());
    // With no other content, the padded bounds fall back on the container positions: from (10, 10)
    // to (50, 60) is 40 by 50.
    EXPECT_EQ(containersOnly.scene.GetPaddedBounds(), Rectangle(10, 10, 40, 50));

    ModelBuilder mixed(tinykdom2::KevraType::kBrio);
    mixed.Add<tinykdom2::ZTopicContainer>("tc", { 10, 10, 1, 0 }).SetTopic(std::make_unique<tinykdom2::Page>());
    mixed.AddBox<tinykdom2::ZSquare>("s", 10, 10, 4, 4);
    BuiltScene built(mixed);
    // The container and the square share the position (10, 10), yet only the square is answered.
    EXPECT_EQ(Ids(built.scene.GetEntitiesAtPoint({ 10, 10 })), (std::vector<std::string> { "s" }));
    EXPECT_EQ(Ids(built.scene.GetEntitiesInRect({ -100, -100, 200, 200 })), (std::vector<std::string> { "s" }));
    EXPECT_FALSE(built.scene.GetQuadTree()->Contains(&built.Object("tc")));
}

TEST(Scene, MovesInsideTheRootRefileAndMovesOutsideRebuild)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("a", 5, 5, 10, 10);
    builder.AddBox<tinykdom2::ZSquare>("b", 95, 95, 10, 10);
    builder.AddBox<tinykdom2::ZSquare>("moving", 50, 50, 2, 2);
    BuiltScene built(builder);
    Scene& scene = built.scene;
    ZObject& moving = built.Object("moving");
    // Kept for its address alone: the same pointer after Update means the index was refiled and
    // not rebuilt.
    const QuadTree<SceneEntity>* index = scene.GetQuadTree();

    moving.SetTransform(Transform2D(20, 80, 1, 0));
    // Update works from this flag and clears it once the object has been filed again.
    moving.SetBoundsChanged(true);
    scene.Update();
    EXPECT_FALSE(moving.IsBoundsChanged());
    EXPECT_EQ(scene.GetQuadTree(), index);
    // The new place (19, 79)-(21, 81) lies inside the root, so the root stays as it was.
    EXPECT_EQ(scene.GetQuadTree()->Root(), Rectangle(0, 0, 100, 100));
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ 20, 80 })), (std::vector<std::string> { "moving" }));
    EXPECT_TRUE(scene.GetEntitiesAtPoint({ 50, 50 }).empty());
    // Refiling keeps the stacking: third in the document means 1000 + 2.
    EXPECT_EQ(moving.GetZOrder(), 1002);

    moving.SetTransform(Transform2D(300, 300, 1, 0));
    moving.SetBoundsChanged(true);
    scene.Update();
    // A box of side 2 centred on 300 ends at 301, outside the old root, so the root has to grow to
    // hold it.
    EXPECT_EQ(scene.GetQuadTree()->Root(), Rectangle(0, 0, 301, 301));
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ 300, 300 })), (std::vector<std::string> { "moving" }));
    EXPECT_EQ(scene.GetBounds(), Rectangle(0, 0, 301, 301));
}

TEST(Scene, ViewsDecideTheBoundsTheIndexFiles)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("a", 0, 0, 100, 100);
    builder.Add<tinykdom2::ZText>("text", { 20, 20, 1, 0 });
    auto document = builder.Build();
    Scene scene;
    // Set up by hand and not through BuiltScene, because the view must be attached before the
    // bounds are first taken.
    scene.Init(*document, {});
    ZObject& text = *scene.GetObjectByStringId("text");
    SizedView view(text);
    // Placed at (20, 20), this covers (15, 15)-(25, 25), which takes in the point (24, 24).
    view.bounds = Rectangle(-5, -5, 10, 10);
    scene.EntityBoundsChanged();
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ 24, 24 })), (std::vector<std::string> { "text", "a" }));

    // Now covers (-10, -10)-(0, 0), although the object itself has not moved. The old place must
    // stop answering and the new one start.
    view.bounds = Rectangle(-30, -30, 10, 10);
    text.SetBoundsChanged(true);
    scene.Update();
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ 24, 24 })), (std::vector<std::string> { "a" }));
    EXPECT_EQ(Ids(scene.GetEntitiesAtPoint({ -5, -5 })), (std::vector<std::string> { "text", "a" }));
}

TEST(Scene, BoundsCallbacksHearEachChangedFrameOnce)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("a", 5, 5, 10, 10);
    builder.AddBox<tinykdom2::ZSquare>("b", 50, 50, 10, 10);
    BuiltScene built(builder);
    Scene& scene = built.scene;

    // One outer entry for each call received, holding the entities that call reported.
    std::vector<std::vector<SceneEntity*>> heardByFirst, heardBySecond, heardByGone;
    EXPECT_EQ(scene.RegisterBoundsChangedCallback([&](const auto& changed) { heardByFirst.push_back(changed); }), 1);
    EXPECT_EQ(scene.RegisterBoundsChangedCallback([&](const auto& changed) { heardByGone.push_back(changed); }), 2);
    EXPECT_EQ(scene.RegisterBoundsChangedCallback([&](const auto& changed) { heardBySecond.push_back(changed); }), 3);
    scene.DeregisterBoundsChangedCallback(2);
    scene.DeregisterBoundsChangedCallback(99);
    // Handles count up and are not reused: 2 was given back, yet the next one is 4. Removing the
    // unknown handle 99 has no effect.
    EXPECT_EQ(scene.RegisterBoundsChangedCallback([](const auto&) {}), 4);

    // Nothing is flagged since the scene was built, so the callbacks are not called at all, not
    // even with an empty list.
    scene.Update();
    EXPECT_TRUE(heardByFirst.empty());

    built.Object("b").SetBoundsChanged(true);
    scene.Update();
    // The first Update cleared the flag, so this one has nothing to report and each list keeps a
    // single entry.
    scene.Update();
    std::vector<std::vector<SceneEntity*>> once { { &built.Object("b") } };
    EXPECT_EQ(heardByFirst, once);
    EXPECT_EQ(heardBySecond, once);
    EXPECT_TRUE(heardByGone.empty());

    // A second document keeps the callbacks and the handle count.
    ModelBuilder next;
    next.AddBox<tinykdom2::ZSquare>("c", 5, 5, 10, 10);
    auto document = next.Build();
    scene.Init(*document, {});
    EXPECT_EQ(scene.RegisterBoundsChangedCallback([](const auto&) {}), 5);
}

TEST(Scene, VideosFollowTheConfiguration)
{
    struct Case {
        // As the cases show, the first setting turns downloads off and the second shows the play
        // button. The default gives both downloads and button.
        Scene::Config config;
        bool downloads;
        bool playButton;
    } cases[] = { { {}, true, true }, { { true, false }, false, false }, { { false, false }, true, false } };
    for (const Case& c : cases) {
        ModelBuilder builder;
        builder.Add<tinykdom2::ZVideo>("v").SetVideoType("video");
        BuiltScene built(builder, c.config);
        auto& video = static_cast<ZVideo&>(built.Object("v"));
        EXPECT_EQ(video.IsVideoDownloadEnabled(), c.downloads);
        EXPECT_EQ(video.IsPlayButtonVisible(), c.playButton);
    }
}

TEST(Scene, ConvertedDocumentsLinkGroupChildrenInDocumentOrder)
{
    ModelBuilder builder;
    // The group names children that are added after it, so links can be made only once all the
    // objects exist.
    builder.Add<tinykdom2::ZGroup>("g").SetChildren({ "c2", "gone", "c1" });
    builder.Add<tinykdom2::ZSquare>("c1");
    builder.Add<tinykdom2::ZSquare>("c2");
    builder.Add<tinykdom2::ZImage>("image");
    LogCapture log;
    BuiltScene built(builder);
    ZObject& group = built.Object("g");
    // The order is that of the group's own list, not the order in which the squares were added.
    // The missing id closes up without a gap.
    EXPECT_EQ(Ids(group.GetChildren()), (std::vector<std::string> { "c2", "c1" }));
    EXPECT_EQ(built.Object("c1").GetParent(), &group);
    EXPECT_EQ(built.Object("c2").GetParent(), &group);
    EXPECT_FALSE(built.Object("image").HasParent());
    EXPECT_TRUE(log.Contains("Couldn't find object for id: 'gone'"));
    EXPECT_EQ(log.LevelOf("Missing entity \"gone\" from scene"), static_cast<int>(LOG_WARN));

    // Topic-organised documents build no group tree.
    ModelBuilder brio(tinykdom2::KevraType::kBrio);
    brio.Add<tinykdom2::ZGroup>("g").SetChildren({ "c1" });
    brio.Add<tinykdom2::ZSquare>("c1");
    BuiltScene flat(brio);
    // Both objects exist; it is just the link between them that is not made.
    EXPECT_FALSE(flat.Object("g").HasChildren());
}

// A reference that would make an object its own descendant is left out when the tree is
// built, so bounds, tree walks and the index all end.
TEST(Scene, ChildReferencesThatCloseACycleAreLeftOut)
{
    ModelBuilder builder;
    builder.Add<tinykdom2::ZGroup>("self").SetChildren({ "self", "s1" });
    builder.AddBox<tinykdom2::ZSquare>("s1", 10, 10, 4, 4);
    // Groups are linked in document order: "a" takes "b" first, so it is the later reference from
    // "b" back to "a" that closes the circle and is dropped.
    builder.Add<tinykdom2::ZGroup>("a").SetChildren({ "b" });
    builder.Add<tinykdom2::ZGroup>("b").SetChildren({ "a", "s2" });
    builder.AddBox<tinykdom2::ZSquare>("s2", 50, 50, 4, 4);
    // Shared, not circular: "c" holds "d" and "e", and "e" holds "d" too.
    builder.Add<tinykdom2::ZGroup>("c").SetChildren({ "d", "e" });
    builder.Add<tinykdom2::ZGroup>("e").SetChildren({ "d" });
    builder.AddBox<tinykdom2::ZSquare>("d", 100, 100, 4, 4);
    LogCapture log;
    BuiltScene built(builder);
    Scene& scene = built.scene;

    EXPECT_EQ(Ids(built.Object("self").GetChildren()), (std::vector<std::string> { "s1" }));
    EXPECT_EQ(Ids(built.Object("a").GetChildren()), (std::vector<std::string> { "b" }));
    EXPECT_EQ(Ids(built.Object("b").GetChildren()), (std::vector<std::string> { "s2" }));
    // Sharing is allowed: "d" stays a child of both "c" and "e", because neither link leads back
    // to a group above it.
    EXPECT_EQ(Ids(built.Object("c").GetChildren()), (std::vector<std::string> { "d", "e" }));
    EXPECT_EQ(Ids(built.Object("e").GetChildren()), (std::vector<std::string> { "d" }));
    EXPECT_TRUE(log.Contains("Left out child \"self\" of \"self\": it would contain itself"));
    EXPECT_TRUE(log.Contains("Left out child \"a\" of \"b\": it would contain itself"));
    EXPECT_EQ(log.LevelOf("Left out child \"a\" of \"b\": it would contain itself"), static_cast<int>(LOG_WARN));

    // A box of side 4 centred on 10 runs from 8 to 12. The group has no extent of its own and
    // takes that of its child.
    EXPECT_EQ(built.Object("self").GetWorldBounds(), Rectangle(8, 8, 4, 4));
    EXPECT_EQ(built.Object("a").GetWorldBounds(), Rectangle(48, 48, 4, 4));
    EXPECT_EQ(built.Object("c").GetWorldBounds(), Rectangle(98, 98, 4, 4));
    // From 8, the low edge of "s1", to 102, the high edge of "d", is 94.
    EXPECT_EQ(scene.GetBounds(), Rectangle(8, 8, 94, 94));
    // The two are "b" and "s2"; a circle left in place would keep this walk from ending.
    EXPECT_EQ(GetDescendants(built.Object("a")).size(), 2u);
    EXPECT_FALSE(IsAncestor(&built.Object("a"), &built.Object("b")) && IsAncestor(&built.Object("b"), &built.Object("a")));
}

// Groups g0 … g999 each holding the next, the last a square: every group is summed once,
// without a call per level.
TEST(Scene, ADeepChainOfGroupsHasTheBoundsOfItsInnermostChild)
{
    constexpr int kDepth = 1000;
    ModelBuilder builder;
    for (int i = 0; i < kDepth; ++i)
        builder.Add<tinykdom2::ZGroup>("g" + std::to_string(i)).SetChildren({ i + 1 < kDepth ? "g" + std::to_string(i + 1) : "s" });
    builder.AddBox<tinykdom2::ZSquare>("s", 20, 30, 10, 10);
    BuiltScene built(builder);
    EXPECT_EQ(built.Object("g0").GetWorldBounds(), Rectangle(15, 25, 10, 10));
    EXPECT_EQ(built.scene.GetBounds(), Rectangle(15, 25, 10, 10));
    // 999 links lead from g0 to g999 and one more to the square, which makes 1000.
    EXPECT_EQ(GetParentChildDistance(built.Object("g0"), built.Object("s")), kDepth);

    // A child that changes size is seen through every group above it.
    SizedView view(built.Object("s"));
    view.bounds = Rectangle(-10, -10, 20, 20);
    // Only the square is flagged. The groups above it are not, yet g0 must still give the new
    // bounds: (20, 30) moved by -10 is (10, 20).
    built.Object("s").SetBoundsChanged(true);
    built.scene.Update();
    EXPECT_EQ(built.Object("g0").GetWorldBounds(), Rectangle(10, 20, 20, 20));
    EXPECT_EQ(built.scene.GetBounds(), Rectangle(10, 20, 20, 20));
}

// Over a wide scene every small object lands in a fine cell of its own place, not in one
// cell of the whole scene.
TEST(Scene, AWideSceneFilesSmallObjectsInFineCells)
{
    ModelBuilder builder;
    builder.AddBox<tinykdom2::ZSquare>("first", 5, 5, 10, 10);
    // The two boxes stretch the scene to (0, 0)-(100000, 100000), so a cell on the finest level,
    // one sixteenth of each side, is 6250 wide.
    builder.AddBox<tinykdom2::ZSquare>("last", 99995, 99995, 10, 10);
    BuiltScene built(builder);
    const QuadTree<SceneEntity>& index = *built.scene.GetQuadTree();
    // Cells are numbered level by level, and the coarser four hold 1 + 4 + 16 + 64 = 85.
    constexpr int finest = 85; // the first cell of the finest of five levels
    // The first fine cell is the corner at the origin, where "first" lies.
    EXPECT_EQ(index.CellAt(finest).size(), 1u);
    // The finest level is 16 by 16, so column 15 of row 15 is cell 15 + 240 = 255 of that level,
    // and 85 + 255 = 340 is the last cell of all.
    EXPECT_EQ(index.CellAt(finest + 15 + (15 << 4)), (std::vector<SceneEntity*> { &built.Object("last") }));
    EXPECT_EQ(Ids(built.scene.GetEntitiesAtPoint({ 99999, 99999 })), (std::vector<std::string> { "last" }));
}

} // namespace
