#include <app/foundation/values/array_helpers.h>
#include <app/foundation/values/collection_helpers.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CollectionHelpers, ChangedCopiesLeaveTheReceiverAlone)
{
    const std::map<std::string, int> table { { "a", 1 }, { "b", 2 } };
    EXPECT_EQ(qv_dictionaryByAddingEntriesFromDictionary(table, { { "b", 3 }, { "c", 4 } }),
        (std::map<std::string, int> { { "a", 1 }, { "b", 3 }, { "c", 4 } }));
    EXPECT_EQ(qv_dictionaryByRemovingEntriesForKeys(table, std::vector<std::string> { "a", "zz" }), (std::map<std::string, int> { { "b", 2 } }));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(qv_arrayByRemovingObjectsInArray<int>({ 1, 2, 1, 3 }, { 1 }), (std::vector<int> { 2, 3 }));
    EXPECT_EQ(qv_setByRemovingObjectsInArray<int>({ 1, 2, 3 }, { 2, 9 }), (std::set<int> { 1, 3 }));
}

TEST(CollectionHelpers, FlipReadsATableBackwards)
{
    EXPECT_EQ(qv_flip(std::map<std::string, int> { { "public", 1 }, { "private", 0 } }), (std::map<int, std::string> { { 0, "private" }, { 1, "public" } }));
    EXPECT_TRUE(qv_flip(std::map<std::string, int> {}).empty());
    EXPECT_THROW(qv_flip(std::map<std::string, int> { { "a", 1 }, { "b", 1 } }), platform::base::AssertionFailure);
}

struct Folder {
    std::string name;
    std::vector<Folder> children;
    bool operator==(const Folder& other) const { return name == other.name; }
};
const std::vector<Folder>& childrenOf(const Folder& folder) { return folder.children; }

TEST(ArrayHelpers, IndexPathsFindNodesInPreorder)
{
    std::vector<Folder> tree { { "a", {} }, { "b", { { "wanted", {} }, { "c", { { "wanted", {} } } } } } };
    auto path = qv_indexPathOfNode(tree, std::optional<Folder>(Folder { "wanted", {} }), childrenOf);
    EXPECT_EQ(path, (QVIndexPath { 1, 0 }));
    EXPECT_EQ(qv_indexPathOfNode(tree, std::optional<Folder>(Folder { "none", {} }), childrenOf), std::nullopt);
    EXPECT_EQ(qv_indexPathOfNode(tree, std::optional<Folder>(), childrenOf), std::nullopt);

    EXPECT_EQ(qv_nodeAtIndexPath(tree, std::optional<QVIndexPath>(QVIndexPath { 1, 0 }), childrenOf)->name, "wanted");
    EXPECT_EQ(qv_nodeAtIndexPath(tree, std::optional<QVIndexPath>(QVIndexPath { 1, 1, 0 }), childrenOf)->name, "wanted");
    EXPECT_FALSE(qv_nodeAtIndexPath(tree, std::optional<QVIndexPath>(QVIndexPath { 1, 5 }), childrenOf));
    EXPECT_FALSE(qv_nodeAtIndexPath(tree, std::optional<QVIndexPath>(QVIndexPath { 7 }), childrenOf));
    EXPECT_FALSE(qv_nodeAtIndexPath(tree, std::optional<QVIndexPath>(QVIndexPath {}), childrenOf));
    EXPECT_FALSE(qv_nodeAtIndexPath(tree, std::optional<QVIndexPath>(), childrenOf));
}

TEST(ArrayHelpers, MovesAndRemovesFirst)
{
    std::vector<std::string> letters { "a", "b", "c", "b" };
    EXPECT_EQ(qv_moveObjectToIndex(letters, std::string("b"), 0), (std::vector<std::string> { "b", "a", "c" }));
    EXPECT_EQ(qv_moveObjectToIndex(letters, std::string("z"), 4), (std::vector<std::string> { "a", "b", "c", "b", "z" }));
    EXPECT_THROW(qv_moveObjectToIndex(letters, std::string("b"), 3), platform::base::AssertionFailure);
    EXPECT_EQ(qv_arrayByRemovingFirstObject(letters), (std::vector<std::string> { "b", "c", "b" }));
    EXPECT_TRUE(qv_arrayByRemovingFirstObject(std::vector<int> {}).empty());
}

} // namespace
