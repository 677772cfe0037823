/*
 * Pins down the arithmetic of progress trees and of the registry that finds their nodes by
 * identifier. A child is added with a share of its parent's units, and its completed fraction
 * times that share goes into the parent's count, and so on up to the root. Recorders attached as
 * delegates write into a log owned by the test, which shows both order and silence. The last suite
 * runs registry calls that must raise AssertionFailure.
 */
#include <app/foundation/async/progress.h>

#include <platform/base/assert.h>

#include <gtest/gtest.h>

namespace {

// Holds the log by reference so that several recorders can share one vector and show their order;
// the vector must outlive them.
struct Recorder final : QVProgressDelegate {
    explicit Recorder(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void progressDidUpdateFractionCompleted(QVProgress&, double fraction) override { log.push_back(name + " " + std::to_string(fraction)); }
    std::string name;
    std::vector<std::string>& log;
};

TEST(Progress, WeightedChildrenSumTruncated)
{
    auto root = QVProgress::discreteProgressWithTotalUnitCount(100);
    auto half = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(10, root, 47);
    auto whole = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(4, root, 5);
    half->setCompletedUnitCount(5);
    whole->setCompletedUnitCount(4);
    EXPECT_EQ(root->completedUnitCount(), 28); // 23.5 + 5.0
    // The fraction comes from the truncated count, 28 of 100, and not from the 28.5 that the
    // shares add up to.
    EXPECT_DOUBLE_EQ(root->fractionCompleted(), 0.28);
}

TEST(Progress, LoweringNeverLowersTheFractionNorTellsTheParent)
{
    std::vector<std::string> log;
    auto root = QVProgress::discreteProgressWithTotalUnitCount(10);
    auto recorder = std::make_shared<Recorder>("root", log);
    root->setDelegate(recorder);
    auto child = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(10, root, 10);
    child->setCompletedUnitCount(6);
    ASSERT_EQ(log.size(), 1u);
    // Going back from 6 to 3 of 10 leaves the child's fraction at 0.6, the highest value reached,
    // and root's delegate gets no second call.
    child->setCompletedUnitCount(3);
    EXPECT_DOUBLE_EQ(child->fractionCompleted(), 0.6);
    EXPECT_EQ(log.size(), 1u);
    child->setCompletedUnitCount(-5);
    EXPECT_EQ(child->completedUnitCount(), 0);
}

TEST(Progress, OverfullKeepsChildrenOnlyExactlyOneLetsGo)
{
    auto node = QVProgress::discreteProgressWithTotalUnitCount(10);
    auto child = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(1, node, 1);
    // 12 of 10 gives 1.2, uncapped. Children are let go when the fraction is exactly 1, as in the
    // second half, so overshooting keeps this one.
    node->setCompletedUnitCount(12);
    EXPECT_DOUBLE_EQ(node->fractionCompleted(), 1.2);
    EXPECT_EQ(node->children().size(), 1u);

    auto exact = QVProgress::discreteProgressWithTotalUnitCount(10);
    QVProgress::progressWithTotalUnitCountParentPendingUnitCount(1, exact, 1);
    exact->setCompletedUnitCount(10);
    EXPECT_TRUE(exact->children().empty());
}

TEST(Progress, IndeterminateNodeCompletesAsOneOfOne)
{
    auto parent = QVProgress::discreteProgressWithTotalUnitCount(4);
    auto node = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(0, parent, 2);
    EXPECT_EQ(node->fractionCompleted(), 0.0);
    // A total of 0 reads as fraction 0 until completion turns the node into 1 of 1; the parent
    // then gets the whole share, 2 of its 4 units.
    node->setCompleted();
    EXPECT_EQ(node->totalUnitCount(), 1);
    EXPECT_EQ(node->completedUnitCount(), 1);
    EXPECT_EQ(node->fractionCompleted(), 1.0);
    EXPECT_EQ(parent->completedUnitCount(), 2);
}

TEST(Progress, DelegatesHigherUpAreToldFirstLeavesNever)
{
    std::vector<std::string> log;
    auto root = QVProgress::discreteProgressWithTotalUnitCount(1);
    auto middle = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(1, root, 1);
    auto leaf = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(2, middle, 1);
    auto r = std::make_shared<Recorder>("root", log), m = std::make_shared<Recorder>("middle", log), l = std::make_shared<Recorder>("leaf", log);
    root->setDelegate(r);
    middle->setDelegate(m);
    leaf->setDelegate(l);
    // Finishing the leaf fills middle and through it root, yet root's delegate is told before
    // middle's. The leaf's own delegate hears nothing although its count changed.
    leaf->setCompletedUnitCount(2);
    EXPECT_EQ(log, (std::vector<std::string> { "root 1.000000", "middle 1.000000" }));
}

TEST(Progress, AChildTwiceUnderOneParentIsABrokenPrecondition)
{
    auto parent = QVProgress::discreteProgressWithTotalUnitCount(1);
    auto child = QVProgress::progressWithTotalUnitCountParentPendingUnitCount(1, parent, 1);
    EXPECT_THROW(parent->addChildWithPendingUnitCount(child, 1), platform::base::AssertionFailure);
    EXPECT_NE(parent->children().begin()->second.debugDescription().find("W: 1, Progress "), std::string::npos);
}

TEST(ProgressRegistry, TemplateDownloadTree)
{
    QVProgressRegistry registry(200);
    registry.addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount("t1", 100, 100);
    registry.addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount("t2", 100, 100);
    registry.addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount("t1.xml", 1, "t1", 50);
    registry.addIndeterminateProgressWithIDToParentWithIDWithContributionUnitCount("t1.preview", "t1", 50);
    EXPECT_EQ(registry.parentIDForID("t1.xml"), "t1");

    // t1.xml holds 50 of t1's 100 units and t1 holds 100 of root's 200, so root gets 100 * 50 /
    // 100 = 50.
    registry.completeProgressWithID("t1.xml");
    EXPECT_EQ(registry.progressForID("t1")->completedUnitCount(), 50);
    EXPECT_EQ(registry.rootProgress()->completedUnitCount(), 50);
    registry.completeProgressWithID("t1.preview");
    EXPECT_EQ(registry.rootProgress()->completedUnitCount(), 100);
    // The parent of t2 is the root itself, which is completed outright although t2 never advanced.
    registry.completeParentOfProgressWithID("t2");
    EXPECT_DOUBLE_EQ(registry.rootProgress()->fractionCompleted(), 1.0);
}

TEST(ProgressRegistry, ReplacedEntryCountsNothingOnceGone)
{
    QVProgressRegistry registry(10);
    auto first = registry.addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount("a", 1, 5);
    first->setCompletedUnitCount(1);
    EXPECT_EQ(registry.rootProgress()->completedUnitCount(), 5);
    // The test's own handle must go too, or the first node would outlive its replaced entry and
    // still count its 5 units.
    first.reset();
    registry.addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount("a", 2, 5);
    // 1 of 2 with a share of 5 gives 2.5, truncated to 2.
    registry.progressForID("a")->setCompletedUnitCount(1);
    // The first node is gone and counts 0; the fraction of the root never falls, so its count stays.
    EXPECT_EQ(registry.rootProgress()->completedUnitCount(), 2);
    EXPECT_DOUBLE_EQ(registry.rootProgress()->fractionCompleted(), 0.5);
}

// One wrong call; the name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct MisuseCase {
    const char* name;
    std::function<void(QVProgressRegistry&)> call;
};

class ProgressMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(ProgressMisuseTest, IsABrokenPrecondition)
{
    QVProgressRegistry registry(10);
    // Gives the cases one known node directly under the root, so that asking for the parent of
    // "top" fails for want of a parent identifier and not because the node is unknown.
    registry.addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount("top", 1, 1);
    EXPECT_THROW(GetParam().call(registry), platform::base::AssertionFailure);
}

INSTANTIATE_TEST_SUITE_P(ProgressRegistry, ProgressMisuseTest, ::testing::Values(
    MisuseCase { "parent_of_a_node_under_the_root", [](auto& r) { r.parentIDForID("top"); } },
    MisuseCase { "parent_of_unknown", [](auto& r) { r.parentIDForID("nobody"); } },
    MisuseCase { "unknown_parent", [](auto& r) { r.addProgressWithIDOwnTotalCountToParentWithIDWithContributionUnitCount("x", 1, "nobody", 1); } },
    MisuseCase { "empty_identifier", [](auto& r) { r.addProgressToRootProgressWithIDOwnTotalCountWithContributionUnitCount("", 1, 1); } },
    MisuseCase { "complete_unknown", [](auto& r) { r.completeProgressWithID("nobody"); } },
    MisuseCase { "complete_parent_of_unknown", [](auto& r) { r.completeParentOfProgressWithID("nobody"); } }),
    [](auto& info) { return std::string(info.param.name); });

} // namespace
