/*
 * Checks how a path is built from document objects and how a navigator walks it. A position pairs
 * a step with an action number, and action 0 stands for arriving at the step before its first
 * action. The walking tests use bare paths made from action counts, because targets play no part
 * there. The building test sends document steps through a real Scene into ZPath::Init, then reads
 * back the steps, the printed text and the lookup helpers.
 */
#include "../scene/scene_test_support.h"

#include <kevra/viewer/path/z_path.h>
#include <kevra/viewer/scene/scene.h>

#include <log_capture.h>

#include <gtest/gtest.h>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;
using kevra::viewer::testing::Printed;

namespace {

// For { 2, 0, 1 } this gives three steps with null targets, holding two, zero and one identical
// zoom actions. A count must not be negative, since the cast to size_t would turn it into a huge
// length.
ZPath PathOfActionCounts(std::initializer_list<int> counts)
{
    std::vector<ZPathStep> steps;
    for (int count : counts)
        steps.emplace_back(nullptr, std::vector<PathAction>(static_cast<std::size_t>(count), PathAction(ZoomToAction(nullptr))));
    return ZPath(std::move(steps));
}

TEST(PathNavigator, WalksEveryActionOfEveryStep)
{
    ZPath path = PathOfActionCounts({ 2, 0, 1 });
    PathNavigator navigator(path);
    std::vector<PathPosition> heard;
    navigator.GetPathPositionSignal().AddObserver(std::make_unique<DynamicObserver<PathPosition>>([&](const PathPosition& p) { heard.push_back(p); }));

    // A step with n actions has n + 1 positions, so { 2, 0, 1 } has 3 + 1 + 2 = 6. Starting from
    // (0, 0) leaves five moves.
    std::vector<PathPosition> forward { { 0, 1 }, { 0, 2 }, { 1, 0 }, { 2, 0 }, { 2, 1 } };
    for (const PathPosition& expected : forward) {
        EXPECT_TRUE(navigator.Next());
        EXPECT_EQ(navigator.GetPosition(), expected);
    }
    EXPECT_FALSE(navigator.Next());
    EXPECT_EQ(heard, forward) << "each change once, nothing for the refusal";

    ASSERT_TRUE(navigator.SetPosition({ 2, 0 }));
    // Going backwards enters the earlier step at its last action, not at 0: (2, 0), then (1, 0),
    // then (0, 2).
    EXPECT_TRUE(navigator.Step(false));
    EXPECT_EQ(navigator.GetPosition(), PathPosition(1, 0));
    EXPECT_TRUE(navigator.Prev());
    EXPECT_EQ(navigator.GetPosition(), PathPosition(0, 2));

    heard.clear();
    // Setting the position already held succeeds but sends no signal. The first Reset sends (0, 0)
    // and the second changes nothing, so one entry is heard.
    EXPECT_TRUE(navigator.SetPosition({ 0, 2 }));
    navigator.Reset();
    navigator.Reset();
    EXPECT_EQ(heard, (std::vector<PathPosition> { { 0, 0 } }));
    EXPECT_FALSE(navigator.Prev());
}

TEST(PathNavigator, RefusesPositionsOutsideThePath)
{
    // The action number may equal the action count: step 0 has two actions, so (0, 2) passes and
    // (0, 3) fails.
    struct Case {
        PathPosition position;
        bool accepted;
    } cases[] = { { { 0, 2 }, true }, { { 0, 3 }, false }, { { 0, -1 }, false }, { { 2, 1 }, true }, { { 3, 0 }, false }, { { -1, 0 }, false } };
    ZPath path = PathOfActionCounts({ 2, 0, 1 });
    for (const Case& c : cases) {
        PathNavigator navigator(path);
        EXPECT_EQ(navigator.SetPosition(c.position), c.accepted) << c.position;
        EXPECT_EQ(CheckPathPosition(path, c.position), c.accepted) << c.position;
    }

    ZPath empty;
    PathNavigator navigator(empty);
    EXPECT_FALSE(navigator.Next());
    EXPECT_FALSE(navigator.Prev());
    EXPECT_FALSE(navigator.SetPosition({ 0, 0 }));
    EXPECT_EQ(navigator.GetActionCount(0), 0);
    EXPECT_FALSE(empty.IsNavigable());
    // Navigable means having somewhere to go: { 0 } has the single position (0, 0), while { 1 }
    // and { 0, 0 } have two.
    EXPECT_FALSE(PathOfActionCounts({ 0 }).IsNavigable());
    EXPECT_TRUE(PathOfActionCounts({ 1 }).IsNavigable());
    EXPECT_TRUE(PathOfActionCounts({ 0, 0 }).IsNavigable());
}

std::unique_ptr<tinykdom2::PathStep> FlyTo(const char* target)
{
    auto step = std::make_unique<tinykdom2::FlyToObject>();
    step->SetTarget(target);
    return step;
}

TEST(ZPath, BuildsStepsAndActionsFromTheDocument)
{
    ModelBuilder builder;
    builder.Add<tinykdom2::ZSquare>("a");
    builder.Add<tinykdom2::ZSquare>("b");
    auto document = builder.Build();
    Scene scene;
    scene.Init(*document, {});
    ZObject* a = scene.GetObjectByStringId("a");
    ZObject* b = scene.GetObjectByStringId("b");

    std::vector<std::unique_ptr<tinykdom2::PathStep>> steps;
    steps.push_back(FlyTo("a"));
    tinykdom2::Sound voice;
    voice.SetOnlineAssetId("voice-1");
    steps.back()->SetSound(std::move(voice));
    std::vector<std::unique_ptr<tinykdom2::PathAction>> actions;
    auto fadeIn = std::make_unique<tinykdom2::FadeInObject>();
    fadeIn->SetTarget("b");
    actions.push_back(std::move(fadeIn));
    auto fadeOut = std::make_unique<tinykdom2::FadeOutObjects>();
    // Names missing from the scene drop out of a fade, leaving a and b in order.
    fadeOut->SetTargets({ "a", "gone", "b" });
    actions.push_back(std::move(fadeOut));
    auto zoom = std::make_unique<tinykdom2::ZoomToObject>();
    // A zoom to a missing object gets a null target, the same result as ZoomToOverview.
    zoom->SetTarget("nowhere");
    actions.push_back(std::move(zoom));
    actions.push_back(std::make_unique<tinykdom2::ZoomToOverview>());
    steps.back()->SetActions(std::move(actions));
    steps.push_back(FlyTo("ghost"));
    steps.back()->SetSound(tinykdom2::Sound());
    steps.push_back(std::make_unique<tinykdom2::FlyToOverview>());
    steps.push_back(FlyTo("a"));

    LogCapture log;
    ZPath path;
    path.Init(steps, scene);
    ASSERT_EQ(path.GetSteps().size(), 4u);
    const ZPathStep& first = path.GetSteps()[0];
    EXPECT_EQ(first.target, a);
    EXPECT_EQ(first.trackId, "voice-1");
    ASSERT_EQ(first.actions.size(), 4u);
    EXPECT_EQ(*first.actions[0].GetIf<FadeAction>(), FadeAction(true, b));
    EXPECT_EQ(*first.actions[1].GetIf<FadeAction>(), FadeAction(false, std::vector<ZObject*> { a, b }));
    EXPECT_EQ(*first.actions[2].GetIf<ZoomToAction>(), ZoomToAction(nullptr));
    EXPECT_EQ(*first.actions[3].GetIf<ZoomToAction>(), ZoomToAction(nullptr));
    EXPECT_EQ(path.GetSteps()[1].target, nullptr);
    int warnings = 0;
    for (const auto& line : log.Lines())
        warnings += line.message == "ZPath: Target of path step points to nonexistent object: ghost";
    EXPECT_EQ(warnings, 1);

    EXPECT_EQ(Printed(path), "Path:\n- Steps: 4\nPathStep(track_id=voice-1,action_count=4)\nPathStep(action_count=0)\n"
                             "PathStep(action_count=0)\nPathStep(action_count=0)\n");
    EXPECT_TRUE(IsInFadeInAction(path, b));
    EXPECT_FALSE(IsInFadeInAction(path, a));
    // Object a is the target of steps 0 and 3, and the first wins. Object b appears in actions but
    // is no step's target, so it has no position.
    EXPECT_EQ(FindFirstStepForObject(path, a), PathPosition(0, 0));
    EXPECT_EQ(FindFirstStepForObject(path, b), PathPosition::Invalid());
}

} // namespace
