/*
 * Checks how pages, stack chapters and planet chapters sort their children into contents, visuals,
 * covers and subtopics, and how they work out their world boxes. The fixture builds one document
 * in code and loads it into a scene; the tests then look objects up by id and only query them.
 * Boxes are compared as world rectangles, whose numbers follow from the centres and sizes given in
 * the fixture's constructor. Objects have to be added before the builder's Build call, which moves
 * the model into the Document that the scene is initialised from.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/bounds_utils.h>
#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/topic.h>
#include <kevra/viewer/scene/z_objects.h>

#include <log_capture.h>

#include <gtest/gtest.h>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

using Behaviour = tinykdom2::TopicChildBehaviour::ConstructorType;

tinykdom2::TopicChild Child(const char* id, Behaviour behaviour = Behaviour::kContent)
{
    tinykdom2::TopicChild child;
    child.SetChild(id);
    child.SetBehaviour(tinykdom2::TopicChildBehaviour::CreateByType(behaviour));
    return child;
}

std::unique_ptr<tinykdom2::Position> Absolute(double x, double y, double scale)
{
    auto position = std::make_unique<tinykdom2::Absolute>();
    position->SetLocalToWorld(tinykdom2::Transform(x, y, scale, 0));
    return position;
}

template <class... Items>
std::vector<tinykdom2::TopicChild> Children(Items... children)
{
    // Elements of an initializer list can only be copied, so the vector is filled by moving
    // instead. The comma fold runs left to right, which keeps the children in argument order.
    std::vector<tinykdom2::TopicChild> list;
    (list.push_back(std::move(children)), ...);
    return list;
}

Rectangle WorldBox(const TransformedBounds2Dd& bounds) { return Rectangle(bounds.GetTransform(), Rectangle(bounds.GetBounds())); }

// A stack chapter of two pages placed by the chapter's absolute position, a planet chapter
// with a baseline among its contents, and a top-level page holding [A, chapter, B].
class Topics : public ::testing::Test {
protected:
    Topics()
    {
        ModelBuilder builder(tinykdom2::KevraType::kBrio);
        auto stack = std::make_unique<tinykdom2::StackChapter>();
        stack->SetPosition(Absolute(100, 100, 2));
        stack->SetTopicChildren(Children(Child("p1"), Child("p2"), Child("cover", Behaviour::kCover)));
        builder.Add<tinykdom2::ZTopicContainer>("stack").SetTopic(std::move(stack));
        auto p1 = std::make_unique<tinykdom2::Page>();
        p1->SetChildren({ "far" });
        builder.Add<tinykdom2::ZTopicContainer>("p1").SetTopic(std::move(p1));
        builder.Add<tinykdom2::ZTopicContainer>("p2").SetTopic(std::make_unique<tinykdom2::Page>());
        // Lies well outside the page box, so it shows that a visual widens the chapter's box but
        // leaves the box of its own page alone.
        builder.AddBox<tinykdom2::ZSquare>("far", 300, 300, 10, 10);
        builder.AddBox<tinykdom2::ZSquare>("cover", 1000, 1000, 10, 10);

        auto planet = std::make_unique<tinykdom2::PlanetChapter>();
        planet->SetPosition(std::make_unique<tinykdom2::WrapChildrenNoBaseline>());
        // No object is added under the id "lost", so the planet must go without that child and log
        // a warning.
        planet->SetTopicChildren(Children(Child("moon"), Child("baseline"), Child("ring", Behaviour::kVisual), Child("lost")));
        auto structure = std::make_unique<tinykdom2::LinearSmartStructure>();
        structure->SetChildren({ "moon" });
        structure->SetBaseline(tinykdom2::Ref("baseline"));
        planet->SetSmartStructure(std::move(structure));
        builder.Add<tinykdom2::ZTopicContainer>("planet").SetTopic(std::move(planet));
        builder.AddBox<tinykdom2::ZSquare>("moon", 0, 0, 10, 10);
        builder.AddBox<tinykdom2::ZSquare>("ring", 20, 0, 10, 10);
        // Placed so far off that the planet's box would change at once if the baseline were
        // counted.
        builder.AddBox<tinykdom2::ZSquare>("baseline", 5000, 5000, 10, 10);

        auto page = std::make_unique<tinykdom2::Page>();
        page->SetChildren({ "a", "planet", "b" });
        builder.Add<tinykdom2::ZTopicContainer>("page").SetTopic(std::move(page));
        builder.AddBox<tinykdom2::ZSquare>("a", -50, -50, 10, 10);
        builder.AddBox<tinykdom2::ZSquare>("b", 50, 50, 10, 10);
        builder.AddBox<tinykdom2::ZSquare>("loose", 9, 9, 1, 1);
        document = builder.Build();
        scene.Init(*document, {});
    }
    ZObject* Object(const char* id) { return scene.GetObjectByStringId(id); }
    // The cast is unchecked, so the id must name a topic container that is in the scene.
    Topic& TopicOf(const char* id) { return static_cast<ZTopicContainer*>(Object(id))->GetTopic(); }

    // Member order matters: the log is capturing before the constructor body runs Init, and the
    // document is destroyed after the scene whose objects point into it.
    LogCapture log;
    std::unique_ptr<Document> document;
    Scene scene;
};

// Far spans 295 to 305 on both axes. Joined with the page box, x runs from 84 to 305 and y from 91
// to 305, which gives the chapter's 221 × 214.
TEST_F(Topics, PagesOfAStackChapterShareItsAbsoluteBox)
{
    Rectangle pageBox(84, 91, 32, 18); // 16 × 9 at scale 2 around (100, 100)
    EXPECT_EQ(WorldBox(TopicOf("p1").ComputeTransformedWorldBounds()), pageBox);
    EXPECT_EQ(WorldBox(TopicOf("p2").ComputeTransformedWorldBounds()), pageBox);
    // The chapter wraps both boxes and the first page's visual; its cover takes no part.
    EXPECT_EQ(WorldBox(TopicOf("stack").ComputeTransformedWorldBounds()), Rectangle(84, 91, 221, 214));
    EXPECT_EQ(TopicOf("stack").GetCovers(), (std::vector<ZObject*> { Object("cover") }));
    EXPECT_TRUE(IsCoverObject(Object("cover")));
    EXPECT_FALSE(IsVisualObject(Object("cover")));
    EXPECT_TRUE(IsVisualObject(Object("far")));
    EXPECT_EQ(TopicOf("p1").GetParent(), &TopicOf("stack"));
    EXPECT_EQ(GetFirstPageOfChapter(&TopicOf("stack")), Object("p1"));
    EXPECT_EQ(GetHierarchyAncestor(Object("p1")), nullptr); // the stack chapter has no parent
    EXPECT_EQ(GetHierarchyAncestor(Object("far")), Object("p1"));
}

// The moon covers x from -5 to 5 and the ring from 15 to 25, so the wrap is 30 wide and 10 high.
// The baseline is still listed among the contents; it is left out only of the box.
TEST_F(Topics, APlanetChapterLeavesItsBaselineOut)
{
    Topic& planet = TopicOf("planet");
    EXPECT_EQ(planet.GetContents(), (std::vector<ZObject*> { Object("moon"), Object("baseline") }));
    EXPECT_EQ(planet.GetVisuals(), (std::vector<ZObject*> { Object("ring") }));
    EXPECT_EQ(WorldBox(planet.ComputeTransformedWorldBounds()), Rectangle(-5, -5, 30, 10));
    EXPECT_TRUE(IsBaselineObject(scene, Object("baseline")));
    EXPECT_FALSE(IsBaselineObject(scene, Object("moon")));
    EXPECT_FALSE(IsBaselineObject(scene, Object("loose"))); // the overview has no structure
    EXPECT_EQ(log.LevelOf("Missing entity \"lost\" from scene"), static_cast<int>(LOG_WARN));
}

// The planet shows up twice: its container object is one of the page's visuals, in document order,
// and its topic is the page's subtopic.
TEST_F(Topics, APageListsItsChildrenAsVisualsAndItsChaptersAsSubtopics)
{
    Topic& page = TopicOf("page");
    EXPECT_EQ(page.GetVisuals(), (std::vector<ZObject*> { Object("a"), Object("planet"), Object("b") }));
    EXPECT_EQ(page.GetSubtopics(), (std::vector<Topic*> { &TopicOf("planet") }));
    EXPECT_EQ(TopicOf("planet").GetParent(), &page);
    EXPECT_EQ(Object("planet")->GetParent(), Object("page"));
    EXPECT_TRUE(IsInSubtopic(&page, Object("moon")));
    EXPECT_TRUE(IsInTopic(&page, Object("a")));
    EXPECT_TRUE(IsInTheSameTopic(Object("a"), Object("b")));
    EXPECT_FALSE(IsInTheSameTopic(Object("a"), Object("moon")));
    // A null topic stands for the top level, where an object that no topic lists belongs.
    EXPECT_TRUE(IsInTopic(nullptr, Object("loose")));
    // The planet is a chapter too, but it sits inside a page, and the page is top-level without
    // being a chapter.
    EXPECT_EQ(GetTopLevelChapters(scene.GetZObjects()), (std::vector<ZObject*> { Object("stack") }));
    EXPECT_EQ(ToString(&page, "none"), "[TopicContainer id:page]");
}

// A page outside every stack chapter keeps the default wrap: its own box is the wrap itself,
// so asking for it must end.
TEST_F(Topics, APageWithTheDefaultWrapFramesItsChildren)
{
    // A spans -55 to -45 and B 45 to 55 on both axes, hence 110 × 110; the planet between them
    // adds nothing. The topic and its container object must give the same box.
    EXPECT_EQ(WorldBox(TopicOf("page").ComputeTransformedWorldBounds()), Rectangle(-55, -55, 110, 110));
    EXPECT_EQ(WorldBox(ComputeTransformedWorldBounds(*Object("page"))), Rectangle(-55, -55, 110, 110));
}

} // namespace
