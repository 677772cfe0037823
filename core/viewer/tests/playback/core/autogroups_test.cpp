/*
 * Builds small scenes of boxes, derives from them the graph of which object holds which, and
 * checks both the graph and the choice of focus target made with it. Build does the whole setup in
 * a fixed order: document, scene, views for the plain shapes, then the graph, which reads the
 * finished scene. Held and FocusAt query that graph afterwards, so a test calls Build once and
 * first.
 */
#include "../../scene/scene_test_support.h"

#include <kevra/viewer/playback/core/autogroups.h>
#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/view/entity_view.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

// x and y are the centre, not a corner: a box at 100, 100 with size 40 spans 80 to 120 on both
// axes.
struct Box {
    const char* id;
    double x, y, w, h;
    bool shape = false; // a plain shape (no frame), hit-tested through a view
};

class AutogroupsTest : public ::testing::Test {
protected:
    // The shape flag wins over the id; otherwise an id starting with "frame" makes a rectangle
    // frame and the rest become squares. Ids therefore decide types here, so renaming a box can
    // change what a test covers.
    void Build(std::initializer_list<Box> boxes)
    {
        for (const Box& b : boxes) {
            if (b.shape)
                builder.AddBox<tinykdom2::ZShape>(b.id, b.x, b.y, b.w, b.h);
            else if (std::string(b.id).rfind("frame", 0) == 0)
                builder.AddBox<tinykdom2::ZRectangleFrame>(b.id, b.x, b.y, b.w, b.h);
            else
                builder.AddBox<tinykdom2::ZSquare>(b.id, b.x, b.y, b.w, b.h);
        }
        document = builder.Build();
        scene.Init(*document, {});
        scene.EntityBoundsChanged();
        // Plain shapes are hit-tested through their views, so these must exist before the graph is
        // built and stay alive while points are queried.
        for (ZObject* object : scene.GetZObjects()) {
            if (object->GetObjectType() == ObjectType::Shape)
                views.push_back(std::make_unique<EntityView>(*object));
        }
        graph = core::BuildAutogroups(scene);
    }
    ZObject* Object(const std::string& id) const { return scene.GetObjectByStringId(id); }
    // Returns a set, so the order in which the graph lists its edges does not matter to the
    // checks.
    std::set<std::string> Held(const std::string& id) const
    {
        std::set<std::string> ids;
        for (ZObject* o : graph.GetOutgoing(Object(id)))
            ids.insert(o->GetStringId());
        return ids;
    }
    // The camera is square and centred on the origin, so the visible area is cameraSize squared
    // wherever the tested point lies.
    ZObject* FocusAt(const glm::dvec2& point, double cameraSize, ZObject* current) const
    {
        return core::SelectFocusTargetAtPoint(point, scene.GetObjectsAtPoint(point), graph,
            Camera({ 0, 0 }, 0, { cameraSize, cameraSize }), current);
    }

    ModelBuilder builder;
    std::unique_ptr<Document> document;
    Scene scene;
    std::vector<std::unique_ptr<EntityView>> views;
    core::Autogroups graph;
};

TEST_F(AutogroupsTest, FramesHoldWhatLiesVisiblyInsideThem)
{
    // The frame's right side is at 100. Across, "edge" spans 70 to 110 and its middle half 80 to
    // 100, which just fits; "half" spans 75 to 115 with a middle half of 85 to 105, which does
    // not.
    Build({
        { "frame", 0, 0, 200, 200 },
        { "square", 0, 0, 100, 100 },
        { "text", 10, 10, 20, 10, true },
        { "edge", 90, -60, 40, 40, true }, // its left edge and the far half of its middle lie in the frame
        { "corner", 100, 100, 40, 40, true }, // a quarter inside, centre on the corner
        { "half", 95, 0, 40, 40, true }, // centre inside, but its middle sticks out
        { "outside", 400, 0, 20, 20, true },
    });
    EXPECT_EQ(Held("frame"), (std::set<std::string> { "square", "text", "edge" }));
    EXPECT_EQ(Held("square"), std::set<std::string> { "text" });
    EXPECT_TRUE(graph.GetOutgoing(Object("text")).empty());
    // Holding is recorded for each container, not just the nearest: the text is held by both the
    // square and the frame around it.
    EXPECT_EQ(graph.GetIncoming(Object("text")).size(), 2u);
    EXPECT_TRUE(graph.AreConnected(Object("frame"), Object("square")));
    EXPECT_FALSE(graph.AreConnected(Object("square"), Object("frame")));
}

TEST_F(AutogroupsTest, OfTwoEqualFramesTheFirstHoldsTheSecond)
{
    // Equal bounds contain each other, so scene order has to break the tie; edges both ways would
    // form a cycle.
    Build({ { "frame1", 0, 0, 100, 100 }, { "frame2", 0, 0, 100, 100 } });
    EXPECT_TRUE(graph.AreConnected(Object("frame1"), Object("frame2")));
    EXPECT_FALSE(graph.AreConnected(Object("frame2"), Object("frame1")));
}

TEST_F(AutogroupsTest, AClickFocusesBySizeOnScreen)
{
    // Frame areas are 160000 and 10000. At camera size 1000 the threshold is 200000, so both pass
    // and the larger wins; at 500 it is 50000 and only the small one passes; at 100 it is 2000 and
    // neither does.
    Build({ { "frameBig", 0, 0, 400, 400 }, { "frameSmall", 0, 0, 100, 100 }, { "dot", 0, 0, 20, 20, true },
        { "alone", 1000, 0, 20, 20, true } });
    struct Case {
        const char* why;
        glm::dvec2 point;
        double cameraSize;
        const char* current;
        const char* expected;
    };
    // A fifth of the visible area is the threshold below which frames are focused whole.
    const Case cases[] = {
        { "both frames small on screen: the larger", { 0, 0 }, 1000, "", "frameBig" },
        { "only the small frame below the threshold", { 0, 0 }, 500, "", "frameSmall" },
        { "frames too large: the object itself", { 0, 0 }, 100, "", "dot" },
        { "again on the focused object: its smallest frame", { 0, 0 }, 100, "dot", "frameSmall" },
        { "the focused object in no frame keeps the focus", { 1000, 0 }, 100, "alone", "alone" },
        { "nothing there", { 5000, 0 }, 100, "", "" },
    };
    for (const Case& c : cases) {
        // An empty current id stands for no focus, and an empty expected id for a null result.
        ZObject* current = *c.current ? Object(c.current) : nullptr;
        ZObject* focus = FocusAt(c.point, c.cameraSize, current);
        EXPECT_EQ(GetZObjectId(focus), c.expected) << c.why;
    }
}

} // namespace
