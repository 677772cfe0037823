/*
 * Checks the ring of ListNode and the LinkedList that threads elements through a node they carry
 * themselves. An unlinked node points to itself in both directions, which spares null checks when
 * linking and unlinking. The lists do not own their elements: the tests keep these on the stack
 * and expect them to outlive removal and the list.
 */
#include <kevra/foundation/list.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kevra;

namespace {
struct Entity {
    explicit Entity(std::string n) : name(std::move(n)) {}
    std::string name;
    // The only link an Entity has, so it can be in one EntityList at a time.
    ListNode loadNode;
};
using EntityList = LinkedList<Entity, &Entity::loadNode>;

std::vector<std::string> Names(const EntityList& list)
{
    std::vector<std::string> names;
    for (Entity* e = list.Front(); e; e = list.Next(e))
        names.push_back(e->name);
    return names;
}
} // namespace

TEST(ListNode, NewNodeIsSelfLinkedAndUnlinkOfAnUnlinkedNodeIsHarmless)
{
    ListNode node;
    EXPECT_FALSE(node.IsLinked());
    node.Unlink();
    EXPECT_EQ(node.next, &node);
    EXPECT_EQ(node.prev, &node);
}

TEST(ListNode, InsertBeforePlacesTheNodeAndUnlinkJoinsItsNeighbours)
{
    // The head is an ordinary node, and inserting before it appends, because the ring closes
    // there.
    ListNode head, a, b;
    a.InsertBefore(&head);
    b.InsertBefore(&head);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &head);
    EXPECT_EQ(head.prev, &b);
    a.Unlink();
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.prev, &head);
    EXPECT_FALSE(a.IsLinked());
}

TEST(ListNode, MoveConstructionTakesTheLinkedNodesPlace)
{
    ListNode head, a, b;
    a.InsertBefore(&head);
    b.InsertBefore(&head);
    // Both neighbours must be redirected to the new node, or they would go on pointing at a.
    ListNode moved(std::move(a));
    EXPECT_FALSE(a.IsLinked());
    EXPECT_EQ(head.next, &moved);
    EXPECT_EQ(moved.prev, &head);
    EXPECT_EQ(moved.next, &b);
    EXPECT_EQ(b.prev, &moved);

    ListNode lone;
    // Copying the pointers of a self-linked node would leave the new one pointing at lone instead
    // of at itself.
    ListNode fromLone(std::move(lone));
    EXPECT_FALSE(fromLone.IsLinked());
}

TEST(ListNode, MoveAssignmentLeavesTheOldRingFirst)
{
    ListNode head1, head2, a, b;
    a.InsertBefore(&head1);
    b.InsertBefore(&head2);
    a = std::move(b);
    EXPECT_FALSE(head1.IsLinked());
    EXPECT_EQ(head2.next, &a);
    EXPECT_FALSE(b.IsLinked());
    // Leaving the ring first would lose the place here, so self-assignment has to change nothing.
    a = std::move(a);
    EXPECT_EQ(head2.next, &a);
}

TEST(ListNode, DestroyingALinkedNodeLeavesTheRingConsistent)
{
    ListNode head, a;
    {
        // Destroyed while still linked; its neighbours must be joined, or they would point into
        // dead storage.
        ListNode middle;
        middle.InsertBefore(&head);
        a.InsertBefore(&head);
    }
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.prev, &head);
}

TEST(LinkedList, AppendsInOrderAndAppendingTheLastAgainChangesNothing)
{
    Entity x("x"), y("y"), z("z");
    EntityList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Front(), nullptr);
    list.PushBack(&x);
    list.PushBack(&y);
    list.PushBack(&y);
    list.PushBack(&z);
    EXPECT_EQ(Names(list), (std::vector<std::string> { "x", "y", "z" }));
    // An element already in the list moves to the end and does not appear twice.
    list.PushBack(&x);
    EXPECT_EQ(Names(list), (std::vector<std::string> { "y", "z", "x" }));
    EXPECT_EQ(list.Back(), &x);
}

TEST(LinkedList, AppendingAnElementOfAnotherListMovesIt)
{
    Entity x("x"), y("y");
    EntityList first, second;
    first.PushBack(&x);
    first.PushBack(&y);
    second.PushBack(&x);
    EXPECT_EQ(Names(first), (std::vector<std::string> { "y" }));
    EXPECT_EQ(Names(second), (std::vector<std::string> { "x" }));
    // Needs no list object, since the node knows its neighbours.
    EntityList::Remove(&y);
    EXPECT_TRUE(first.IsEmpty());
}

TEST(LinkedList, DestroyingTheListUnlinksButKeepsItsElements)
{
    Entity x("x"), y("y");
    {
        EntityList list;
        list.PushBack(&x);
        list.PushBack(&y);
    }
    EXPECT_FALSE(x.loadNode.IsLinked());
    EXPECT_FALSE(y.loadNode.IsLinked());
    EXPECT_EQ(x.name, "x");
}
