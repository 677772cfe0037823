#include "brio_scene.h"

#include <kevra/viewer/playback/brio/visibility.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using namespace kevra::viewer::brio;
using kevra::viewer::testing::BrioScene;

namespace {

class BrioVisibility : public ::testing::Test, public BrioScene {
protected:
    // Four steps without targets; `fades` lists (step, fade in, object) in path order.
    struct Fade {
        int step;
        bool fadeIn;
        std::vector<std::string> ids;
    };
    ZPath PathOf(std::initializer_list<Fade> fades)
    {
        std::vector<ZPathStep> steps(4, ZPathStep(nullptr));
        for (const Fade& fade : fades) {
            std::vector<ZObject*> objects;
            for (const std::string& id : fade.ids)
                objects.push_back(id.empty() ? nullptr : Object(id));
            steps[static_cast<std::size_t>(fade.step)].actions.emplace_back(FadeAction(fade.fadeIn, objects));
        }
        return ZPath(std::move(steps));
    }
    std::string PathVisible(const ZPath& path, const PathPosition& position)
    {
        PathVisibilitySystem system;
        system.Init(scene.GetZObjects(), path);
        return Visible(system.GetVisibility(position));
    }

    // The words of `ids` that `visible` holds, in the order given.
    static std::string Among(const std::string& visible, std::initializer_list<const char*> ids)
    {
        std::string shown;
        for (const char* id : ids) {
            if ((" " + visible + " ").find(std::string(" ") + id + " ") != std::string::npos)
                shown += (shown.empty() ? "" : " ") + std::string(id);
        }
        return shown;
    }

    LogCapture log;
};

TEST_F(BrioVisibility, TopicsShowThemselvesTheirDoorsAndTheFramesAroundThem)
{
    TopicVisibilitySystem topics;
    topics.Init(scene.GetZObjects());
    struct Case {
        const char* topic;
        const char* visible;
    };
    const Case cases[] = {
        { "stack", "stack cover" }, // a stack chapter shows its covers, not its pages
        { "p1", "stack p1 x" },
        { "p2", "stack p2 y" },
        { "solo", "solo w planet ring shell" }, // the planet chapter is a door: container, visual, cover
        { "planet", "solo w planet moon ring" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visible(topics.GetVisibility(TopicOf(c.topic))), c.visible) << c.topic;
}

TEST_F(BrioVisibility, TheOverviewHidesTheInsidesOfTopLevelChapters)
{
    TopicVisibilitySystem topics;
    topics.Init(scene.GetZObjects());
    // Only the stack chapter is a top-level chapter; the planet lies inside a page.
    EXPECT_EQ(Visible(topics.GetVisibility(nullptr)), "stack cover solo w planet moon ring shell loose");
}

TEST_F(BrioVisibility, PerformedFadesDecideAndAFadeAheadShowsTheObjectBeforeIt)
{
    struct Case {
        const char* name;
        ZPath path;
        std::vector<std::pair<PathPosition, const char*>> expected; // position, visible among x y z
    };
    const Case cases[] = {
        { "untouched", PathOf({}), { { { 0, 0 }, "p2 x y" }, { { 3, 0 }, "p2 x y" } } },
        { "fade-in at step 2", PathOf({ { 2, true, { "x" } } }),
            { { { 0, 0 }, "p2 y" }, { { 2, 0 }, "p2 y" }, { { 2, 1 }, "p2 x y" }, { { 3, 0 }, "p2 x y" } } },
        { "out at 1, in at 3", PathOf({ { 1, false, { "x" } }, { 3, true, { "x" } } }),
            { { { 1, 0 }, "p2 x y" }, { { 1, 1 }, "p2 y" }, { { 3, 0 }, "p2 y" }, { { 3, 1 }, "p2 x y" } } },
        // The child's own fade-in ahead is nearer than the parent's performed one.
        { "parent at 1, child at 3", PathOf({ { 1, true, { "p2" } }, { 3, true, { "y" } } }),
            { { { 0, 0 }, "x" }, { { 2, 0 }, "p2 x" }, { { 3, 1 }, "p2 x y" } } },
        // A performed fade of the parent reaches the child, whatever the distance.
        { "child in at 1, parent out at 2", PathOf({ { 1, true, { "y" } }, { 2, false, { "p2" } } }),
            { { { 1, 1 }, "p2 x y" }, { { 2, 1 }, "x" } } },
        // Ahead of both, the nearer fade-out decides for the page and its child: shown before it.
        { "chapter in, then its page out", PathOf({ { 1, true, { "stack" } }, { 1, false, { "p2" } } }),
            { { { 0, 0 }, "p2 y" }, { { 1, 1 }, "p2 x y" }, { { 1, 2 }, "x" } } },
    };
    for (const Case& c : cases) {
        for (const auto& [position, visible] : c.expected)
            EXPECT_EQ(Among(PathVisible(c.path, position), { "p2", "x", "y" }), visible) << c.name << " at " << kevra::viewer::testing::Printed(position);
    }
}

TEST_F(BrioVisibility, AFadeTargetMissingFromTheSceneIsSkipped)
{
    // The path keeps a null entry for an object the scene lacks.
    const ZPath path = PathOf({ { 1, true, { "", "x" } } });
    EXPECT_EQ(PathVisible(path, { 0, 0 }), "stack p1 p2 y cover solo w planet moon ring shell loose");
    EXPECT_EQ(PathVisible(path, { 1, 1 }), "stack p1 p2 x y cover solo w planet moon ring shell loose");
}

TEST_F(BrioVisibility, AnswersAreCachedAndCombineTopicAndPath)
{
    const ZPath path = PathOf({ { 1, true, { "x" } } });
    VisibilitySystem visibility;
    visibility.Init(scene.GetZObjects(), path);
    EXPECT_EQ(Visible(visibility.GetVisibility(TopicOf("p1"), { 0, 0 })), "stack p1");
    EXPECT_EQ(Visible(visibility.GetVisibility(TopicOf("p1"), { 1, 1 })), "stack p1 x");
    EXPECT_EQ(Visible(visibility.GetVisibility(nullptr, { 0, 0 })), "stack cover solo w planet moon ring shell loose");
    EXPECT_EQ(Visible(visibility.GetVisibility(nullptr, { 0, 0 })), "stack cover solo w planet moon ring shell loose");
    EXPECT_EQ(visibility.GetTopicSystem().GetCacheSize(), 2u);
    EXPECT_EQ(visibility.GetPathSystem().GetCacheSize(), 2u);

    CachedPathVisibilitySystem cached;
    cached.Init(scene.GetZObjects(), path);
    const SceneState& first = cached.GetVisibility({ 1, 1 });
    for (int step = 0; step < 4; ++step)
        cached.GetVisibility({ step, 0 });
    EXPECT_EQ(&cached.GetVisibility({ 1, 1 }), &first); // references stay put as the cache grows
    EXPECT_EQ(cached.GetCacheSize(), 5u);
}

TEST(PathPositionHash, SpreadsActionsByTheStepCount)
{
    EXPECT_EQ(PathPositionHash(4)(PathPosition(1, 2)), 9u);
    EXPECT_EQ(PathPositionHash(0)(PathPosition(1, 2)), 3u); // no steps counts as one
    EXPECT_EQ(PathPositionHash(1 << 30)(PathPosition(0, 4)), std::size_t(1) << 32); // no 32-bit overflow
}

} // namespace
