/*
 * Checks the scene's objects: which class and type each document kind becomes, how they print,
 * when they are visible, what their model bounds are, and how the helpers walk the object tree and
 * choose zoom areas. Most tests build a small document, initialise a scene from it and look
 * objects up by id or by document order. The visibility and tree tests construct topic containers
 * directly, without a scene. Where a scene is used, its document has to stay alive, because the
 * objects point back into the document's model.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/camera.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/z_object_utils.h>
#include <kevra/viewer/scene/z_objects.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <typeinfo>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::Printed;
using KdomType = tinykdom2::ZObject::ConstructorType;

namespace {

// One document kind with the type and class it must become. The type_info is held by reference
// because it cannot be copied; what typeid yields lives until the program ends.
struct KindCase {
    KdomType constructor;
    ObjectType type;
    const std::type_info& viewerClass;
};

// The test creates the objects in this order and compares them by index, so a row stands for the
// same position in the document and in the scene.
const KindCase kKinds[] = {
    { KdomType::kZGroup, ObjectType::Group, typeid(ZGroup) },
    { KdomType::kZBracketFrame, ObjectType::BracketFrame, typeid(ZBracketFrame) },
    { KdomType::kZCircle, ObjectType::Circle, typeid(ZCircle) },
    { KdomType::kZCircleFrame, ObjectType::CircleFrame, typeid(ZCircleFrame) },
    { KdomType::kZInvisibleFrame, ObjectType::InvisibleFrame, typeid(ZInvisibleFrame) },
    { KdomType::kZZoomArea, ObjectType::ZoomArea, typeid(ZZoomArea) },
    { KdomType::kZShape, ObjectType::Shape, typeid(ZShape) },
    { KdomType::kZRectangleFrame, ObjectType::RectangleFrame, typeid(ZRectangleFrame) },
    { KdomType::kZSquare, ObjectType::Square, typeid(ZSquare) },
    { KdomType::kZTriangle, ObjectType::Triangle, typeid(ZTriangle) },
    { KdomType::kZSwfGraphics, ObjectType::SwfGraphics, typeid(ZSwfGraphics) },
    { KdomType::kZPdf, ObjectType::Pdf, typeid(ZPdf) },
    { KdomType::kZChartPdf, ObjectType::ChartPdf, typeid(ZChartPdf) },
    { KdomType::kZImage, ObjectType::Image, typeid(ZImage) },
    { KdomType::kZPlaceholder, ObjectType::Placeholder, typeid(ZPlaceholder) },
    { KdomType::kZLine, ObjectType::Line, typeid(ZLine) },
    { KdomType::kZArrow, ObjectType::Arrow, typeid(ZArrow) },
    { KdomType::kZText, ObjectType::Text, typeid(ZText) },
    { KdomType::kZVideo, ObjectType::Video, typeid(ZVideo) },
    { KdomType::kZMarker, ObjectType::Marker, typeid(ZMarker) },
    { KdomType::kZPencil, ObjectType::Pencil, typeid(ZPencil) },
    { KdomType::kZTopicContainer, ObjectType::TopicContainer, typeid(ZTopicContainer) },
};

TEST(ViewerObjects, EveryDocumentKindBuildsItsClassAndType)
{
    tinykdom2::Kevra model;
    std::vector<std::unique_ptr<tinykdom2::ZObject>> objects;
    for (const KindCase& c : kKinds) {
        objects.push_back(tinykdom2::ZObject::CreateByType(c.constructor));
        // The kind's number makes the id unique, so objects cannot collide in lookups by id.
        objects.back()->SetId("o" + std::to_string(static_cast<int>(c.constructor)));
    }
    model.SetZObjects(std::move(objects));
    Document document(std::move(model));
    LogCapture log; // a topic container without a topic warns
    Scene scene;
    scene.Init(document, {});

    // Stops the test on a mismatch, as the loop below indexes the scene's list by the table's
    // length.
    ASSERT_EQ(scene.GetZObjects().size(), std::size(kKinds));
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const ZObject& object = *scene.GetZObjects()[i];
        SCOPED_TRACE(Printed(kKinds[i].type));
        EXPECT_EQ(object.GetObjectType(), kKinds[i].type);
        // Applied to a reference to a polymorphic object, typeid gives the dynamic class, so a
        // base or sibling class would not pass.
        EXPECT_EQ(typeid(object), kKinds[i].viewerClass);
        // The scene object refers to the document's own model object, not to a copy. This is why
        // the document must outlive the scene.
        EXPECT_EQ(object.GetTinyModel(), document.GetTinyKevra().GetZObjects()[i].get());
    }
}

TEST(ViewerObjects, OnlyGroupsFramesShapesAndTopicsHoldChildren)
{
    // Numeric values of ObjectType. The loop goes beyond both ends of the set, so values outside
    // it, including negative ones, must answer false.
    const std::set<int> holders { 1, 3, 4, 5, 6, 11, 12, 13, 22 };
    for (int type = -1; type <= 40; ++type)
        EXPECT_EQ(CanHaveChildren(static_cast<ObjectType>(type)), holders.count(type) == 1) << type;
}

TEST(ViewerObjects, TypeNamesAndTextForms)
{
    EXPECT_EQ(Printed(ObjectType::Unknown), "Unknown");
    EXPECT_EQ(Printed(ObjectType::SwfGraphics), "SwfGraphics");
    EXPECT_EQ(Printed(ObjectType::TopicContainer), "TopicContainer");
    // A value without a name prints as empty text.
    EXPECT_EQ(Printed(static_cast<ObjectType>(23)), "");

    ModelBuilder builder;
    builder.Add<tinykdom2::ZImage>("a1");
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    const ZObject* image = scene.GetZObjects()[0];
    EXPECT_EQ(Printed(*image), "[Image id:a1]");
    EXPECT_EQ(ToString(image, "[Overview]"), "[Image id:a1]");
    // The casts choose the overload, since a bare nullptr would convert to either pointer type.
    // For null, the second argument is returned as it is.
    EXPECT_EQ(ToString(static_cast<const ZObject*>(nullptr), "[Overview]"), "[Overview]");
    EXPECT_EQ(ToString(static_cast<const Topic*>(nullptr), "none"), "none");
    EXPECT_EQ(GetZObjectId(image), "a1");
    EXPECT_EQ(GetZObjectId(nullptr), "");
}

TEST(ViewerObjects, VisibilityFollowsAlphaAndDrawing)
{
    ZTopicContainer object("t", TOPIC_PAGE);
    EXPECT_TRUE(object.IsVisible());
    object.SetAlpha(0);
    EXPECT_FALSE(object.IsVisible());
    // Comparisons such as NaN > 0 are false, so a visibility test written that way would hide this
    // object. It has to stay visible.
    object.SetAlpha(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(object.IsVisible());
    // Switching drawing off hides the object whatever its alpha is.
    object.SetDrawingEnabled(false);
    EXPECT_FALSE(object.IsVisible());
    // An object that no scene has placed reports -1 for its order and index, and keeps the
    // identity transform.
    EXPECT_EQ(object.GetZOrder(), -1);
    EXPECT_EQ(object.GetIndex(), -1);
    EXPECT_EQ(object.GetTransform(), Transform2D());
    EXPECT_EQ(object.padding, 0);
}

// The child's world box runs from (110, 60) to (130, 70). Less the group's position, its centre is
// (20, 15), and that offset is not scaled. Dividing the size 20 × 10 by the scale 2 gives 10 × 5
// around the same centre, so the corner is (15, 12.5).
TEST(ViewerObjects, ModelBoundsOfGroupsVideosAndViewSizedKinds)
{
    ModelBuilder builder;
    auto& group = builder.Add<tinykdom2::ZGroup>("g", { 100, 50, 2, 0.7 });
    group.SetChildren({ "child" });
    builder.AddBox<tinykdom2::ZSquare>("child", 120, 65, 20, 10);
    builder.Add<tinykdom2::ZGroup>("empty");
    builder.Add<tinykdom2::ZVideo>("file").SetVideoType("video");
    builder.Add<tinykdom2::ZVideo>("tube").SetVideoType("youtube");
    builder.Add<tinykdom2::ZVideo>("other").SetVideoType("flash");
    builder.Add<tinykdom2::ZLine>("line", { 30, 40, 1, 0 });
    builder.Add<tinykdom2::ZText>("text", { 30, 40, 1, 0 });
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});

    // The result is dereferenced at once, so the id must belong to an object added above.
    auto bounds = [&](const char* id) { return scene.GetObjectByStringId(id)->GetModelBounds(); };
    EXPECT_EQ(scene.GetObjectByStringId("child")->GetWorldBounds(), Rectangle(110, 60, 20, 10));
    // The group's rotation is left out; its scale shrinks the box about its centre.
    EXPECT_EQ(bounds("g"), Rectangle(15, 12.5, 10, 5));
    EXPECT_EQ(bounds("empty"), Rectangle());
    // Only the type "video" gets the 480 × 270 box. Both "youtube" and a type such as "flash" get
    // 320 × 240, and each box is centred on the origin.
    EXPECT_EQ(bounds("file"), Rectangle(-240, -135, 480, 270));
    EXPECT_EQ(bounds("tube"), Rectangle(-160, -120, 320, 240));
    EXPECT_EQ(bounds("other"), Rectangle(-160, -120, 320, 240));
    // Without a size from elsewhere, a line is a point at its own position, and a text likewise
    // has no extent.
    EXPECT_EQ(scene.GetObjectByStringId("line")->GetWorldBounds(), Rectangle(30, 40, 0, 0));
    EXPECT_EQ(scene.GetObjectByStringId("text")->GetWorldBounds().Size(), glm::dvec2(0, 0));
}

TEST(ViewerObjects, PlaceholdersStartHiddenAndShapesKnowTheirKind)
{
    ModelBuilder builder;
    builder.Add<tinykdom2::ZImage>("placeholder").SetIsPlaceholder(true);
    builder.Add<tinykdom2::ZImage>("image");
    builder.Add<tinykdom2::ZChartPdf>("chart");
    builder.Add<tinykdom2::ZShape>("oval").SetShapeType(tinykdom2::ShapeType::kOval);
    builder.Add<tinykdom2::ZShape>("triangle").SetShapeType(tinykdom2::ShapeType::kTriangle);
    builder.Add<tinykdom2::ZShape>("unknown").SetShapeType(tinykdom2::ShapeType::kUnknown);
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});

    // The placeholder flag of the model turns drawing off when the scene is built; an image
    // without the flag is drawn.
    EXPECT_FALSE(scene.GetObjectByStringId("placeholder")->IsDrawingEnabled());
    EXPECT_TRUE(scene.GetObjectByStringId("image")->IsDrawingEnabled());
    EXPECT_TRUE(scene.GetObjectByStringId("chart")->IsEverVisible());
    // The cast is unchecked, so this is only for ids that were added as shapes.
    auto shape = [&](const char* id) { return static_cast<ZShape*>(scene.GetObjectByStringId(id))->GetShapeType(); };
    EXPECT_EQ(shape("oval"), 1);
    EXPECT_EQ(shape("triangle"), 3);
    EXPECT_EQ(shape("unknown"), 0);
}

TEST(ViewerObjects, TopicContainerWithAnUnknownTopicIsAPage)
{
    ModelBuilder builder(tinykdom2::KevraType::kBrio);
    // "moon" is no known topic tag, so the container must fall back to a page topic that still
    // points back to its container.
    builder.Add<tinykdom2::ZTopicContainer>("tc").SetTopic(tinykdom2::Topic::CreateByName("moon"));
    auto document = builder.Build();
    // Has to exist before Init, which is where the warning is logged.
    LogCapture log;
    Scene scene;
    scene.Init(*document, {});
    auto* container = static_cast<ZTopicContainer*>(scene.GetObjectByStringId("tc"));
    EXPECT_EQ(container->GetTopic().GetTopicType(), TOPIC_PAGE);
    EXPECT_EQ(container->GetTopic().GetTopicContainer(), container);
    // Counts rather than searches, so that a second warning for the same container fails the test.
    // Each matching line adds one.
    int warnings = 0;
    for (const auto& line : log.Lines())
        warnings += line.message == "Invalid Topic tag in topic container: \"tc\"" && line.level == LOG_WARN;
    EXPECT_EQ(warnings, 1);
}

// A tree by hand: A has B and F, B has D, F has E.
class ObjectTree : public ::testing::Test {
protected:
    ObjectTree()
    {
        Link(a, { &b, &f });
        Link(b, { &d });
        Link(f, { &e });
    }
    // Sets both directions together. The descendants are found from the children and ancestry from
    // the parents, so a link set on one side only would make the helpers disagree.
    static void Link(ZObject& parent, std::vector<ZObject*> children)
    {
        parent.SetChildren(children);
        for (ZObject* child : children)
            child->SetParent(&parent);
    }
    ZTopicContainer a { "A", TOPIC_PAGE }, b { "B", TOPIC_PAGE }, d { "D", TOPIC_PAGE }, e { "E", TOPIC_PAGE }, f { "F", TOPIC_PAGE };
};

// Children are listed together before any grandchildren, then the last child's line is followed
// first: B and F, then F's child E, then B's child D. A plain depth-first walk would give B, D, F,
// E.
TEST_F(ObjectTree, DescendantsTakeTheLastChildsLineFirst)
{
    EXPECT_EQ(GetDescendants(a), (std::vector<ZObject*> { &b, &f, &e, &d }));
    EXPECT_TRUE(GetDescendants(d).empty());
}

// The distance counts steps upwards from the second object: D to B to A is 2. When the first
// object is never met, the steps to the end of the chain are returned, so a positive distance
// alone does not prove ancestry. An object is not its own ancestor, and a null ancestor counts as
// above D.
TEST_F(ObjectTree, DistancesAndAncestry)
{
    EXPECT_EQ(GetParentChildDistance(a, d), 2);
    EXPECT_EQ(GetParentChildDistance(a, a), 0);
    EXPECT_EQ(GetParentChildDistance(d, a), 1); // the chain ends at A
    EXPECT_TRUE(IsAncestor(&a, &d));
    EXPECT_FALSE(IsAncestor(&d, &a));
    EXPECT_FALSE(IsAncestor(&a, &a));
    EXPECT_FALSE(IsAncestor(&b, &e));
    EXPECT_TRUE(IsAncestor(nullptr, &d));
    EXPECT_FALSE(IsAncestor(&a, nullptr));
}

// The camera is 1000 wide. The larger candidate is the narrowest area above that, 1200 rather than
// 1500, and of two equal widths the earlier one wins. The smaller candidate is "tall", whose
// height of 400 stretches to a width of 800.
TEST(ViewerObjects, ZoomAreaCandidatesCompareStretchedWidths)
{
    ModelBuilder builder;
    // Stretched to the camera's 2:1, the widths are 1500, 1200 and 800 (the last from its height).
    builder.AddBox<tinykdom2::ZZoomArea>("wide", 0, 0, 1500, 10);
    builder.AddBox<tinykdom2::ZZoomArea>("wider-than-camera", 0, 0, 1200, 100);
    builder.AddBox<tinykdom2::ZZoomArea>("tall", 0, 0, 100, 400);
    builder.AddBox<tinykdom2::ZZoomArea>("same-width-later", 0, 0, 1200, 600);
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    Camera camera({ 0, 0 }, 0, { 1000, 500 });
    const std::vector<ZObject*>& all = scene.GetZObjects();

    // Comparing ids keeps a failure readable: a null candidate gives empty text instead of being
    // dereferenced.
    EXPECT_EQ(GetZObjectId(GetLargerZoomAreaCandidate(camera, all)), "wider-than-camera");
    EXPECT_EQ(GetZObjectId(GetSmallerZoomAreaCandidate(camera, all)), "tall");
    std::vector<ZObject*> wideOnly { all[0], all[1] };
    // Both areas are wider than the camera, so nothing qualifies; an empty list gives null as
    // well.
    EXPECT_EQ(GetSmallerZoomAreaCandidate(camera, wideOnly), nullptr);
    EXPECT_EQ(GetLargerZoomAreaCandidate(camera, {}), nullptr);
}

} // namespace
