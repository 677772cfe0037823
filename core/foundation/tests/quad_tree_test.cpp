/*
 * Checks a quad tree that files pointers to elements in cells numbered level by level from the
 * root down. The tree gets an element's bounds through the function passed to its constructor, so
 * after bounds change, Refile must be called for the element to be found in its new place. The
 * tree does not own the elements, and the tests keep them alive while it holds them. Queries are
 * compared by sorted names, as the order of the results depends on the cells.
 */
#include <kevra/foundation/quad_tree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kevra;

namespace {
struct Element {
    std::string name;
    Rectangle bounds;
};

Rectangle BoundsOf(const Element* e)
{
    return e->bounds;
}

std::vector<std::string> Names(std::vector<Element*> elements)
{
    std::vector<std::string> names;
    for (Element* e : elements)
        names.push_back(e->name);
    // Removal reorders a cell, so an unsorted result would make the comparisons depend on history.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Query(const QuadTree<Element>& tree, const Rectangle& q)
{
    std::vector<Element*> found;
    tree.QueryRect(q, found);
    return Names(found);
}

bool InCell(const QuadTree<Element>& tree, int index, const Element* e)
{
    auto& cell = tree.CellAt(index);
    return std::find(cell.begin(), cell.end(), e) != cell.end();
}
} // namespace

TEST(QuadTree, LaysOutLevelsOneAfterAnother)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    EXPECT_EQ(tree.CellsPerSide(), 4);
    // Three levels have 1 + 4 + 16 = 21 cells; five add 64 and 256 to reach 341.
    EXPECT_EQ(tree.CellCount(), 21);
    EXPECT_EQ(QuadTree<Element>(Rectangle(0, 0, 8, 8), 5, &BoundsOf).CellCount(), 341);
}

TEST(QuadTree, AnElementLivesInTheDeepestCellHoldingBothCorners)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    Element small { "small", Rectangle(1, 1, 0.5, 0.5) };
    Element wide { "wide", Rectangle(1, 1, 4, 4) };
    Element quarter { "quarter", Rectangle(4.5, 0.5, 3, 3) };
    Element lastCell { "last", Rectangle(6.5, 6.5, 1, 1) };
    for (Element* e : { &small, &wide, &quarter, &lastCell })
        tree.Insert(e);
    // The 2 by 2 cells of the deepest level start at index 5, after 1 + 4 others, and "small" lies
    // in the first of them.
    EXPECT_TRUE(InCell(tree, 5, &small));
    // Reaches from 1 to 5 and so crosses the middle at 4, which leaves only the root.
    EXPECT_TRUE(InCell(tree, 0, &wide));
    // Crosses x = 6 and y = 2, the borders of the deepest level, but fits the right upper cell of
    // the middle level: 1 + 1 = 2.
    EXPECT_TRUE(InCell(tree, 2, &quarter));
    // Column 3 and row 3 of the deepest level give 5 + 3 * 4 + 3 = 20.
    EXPECT_TRUE(InCell(tree, 20, &lastCell));
    EXPECT_EQ(Query(tree, Rectangle(0, 0, 8, 8)), (std::vector<std::string> { "last", "quarter", "small", "wide" }));
}

TEST(QuadTree, QueryFindsOverlappingElementsOnEveryLevel)
{
    QuadTree<Element> tree(Rectangle(0, 0, 16, 16), 4, &BoundsOf);
    std::vector<Element> elements {
        { "a", Rectangle(1, 1, 1, 1) }, { "b", Rectangle(9, 9, 1, 1) }, { "c", Rectangle(3, 3, 6, 6) },
        { "d", Rectangle(13, 1, 2, 2) }, { "e", Rectangle(2.5, 2.5, 0.2, 0.2) }, { "f", Rectangle(4, 12, 1, 1) },
    };
    // The tree keeps these addresses, so the vector must not grow after this loop.
    for (Element& e : elements)
        tree.Insert(&e);
    struct Case {
        Rectangle q;
        std::vector<std::string> expected;
    };
    // Touching edges count as overlap: "a" ends at 2, where the sixth query begins, and "f" meets
    // the last query only in the corner (5, 13). The fifth finds nothing, since "b" ends at 10 and
    // "c" at 9.
    const Case cases[] = {
        { Rectangle(0, 0, 2.4, 2.4), { "a" } },
        { Rectangle(0, 0, 3, 3), { "a", "c", "e" } },
        { Rectangle(8.5, 8.5, 1, 1), { "b", "c" } },
        { Rectangle(12, 0, 4, 4), { "d" } },
        { Rectangle(10.5, 10.5, 1, 1), {} },
        { Rectangle(2, 2, 0.1, 0.1), { "a" } },
        { Rectangle(5, 13, 10, 2), { "f" } },
    };
    for (auto& c : cases)
        EXPECT_EQ(Query(tree, c.q), c.expected) << c.q.x << "," << c.q.y << " " << c.q.width << "x" << c.q.height;
}

TEST(QuadTree, ElementsOutsideTheRootAreClampedIntoTheEdgeCells)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    Element outside { "outside", Rectangle(-5, 2, 1, 1) };
    Element below { "below", Rectangle(3, 20, 1, 1) };
    tree.Insert(&outside);
    tree.Insert(&below);
    // The query lies left of the root as well, so it has to be clamped in the same way as the
    // element to reach its cell; the real bounds then decide.
    EXPECT_EQ(Query(tree, Rectangle(-6, 1.5, 2, 2)), (std::vector<std::string> { "outside" }));
    EXPECT_EQ(Query(tree, Rectangle(2, 19, 3, 3)), (std::vector<std::string> { "below" }));
    EXPECT_EQ(Query(tree, Rectangle(-100, -100, 300, 300)), (std::vector<std::string> { "below", "outside" }));
}

TEST(QuadTree, AQueryBeyondEverySideTakesEveryElementUntested)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    // Bounds that no rectangle overlaps show that nothing was tested.
    Element odd { "odd", Rectangle(3, 3, -50, -50) };
    tree.Insert(&odd);
    // Reaching from -2 to 10, the query passes the root's 0 to 8 on every side.
    EXPECT_EQ(Query(tree, Rectangle(-2, -2, 12, 12)), (std::vector<std::string> { "odd" }));
}

TEST(QuadTree, QueryContainsKeepsOnlyElementsWithinTheRectangle)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    // The query spans 0.5 to 3.5. "equal" shares all its edges and counts as within, while
    // "touching" begins at 3.5 and merely meets the border.
    std::vector<Element> elements {
        { "inside", Rectangle(1, 1, 1, 1) }, { "equal", Rectangle(0.5, 0.5, 3, 3) }, { "crossing", Rectangle(3, 3, 2, 2) },
        { "touching", Rectangle(3.5, 1, 1, 1) }, { "far", Rectangle(6, 6, 1, 1) },
    };
    for (Element& e : elements)
        tree.Insert(&e);
    EXPECT_EQ(Names(tree.QueryContains(Rectangle(0.5, 0.5, 3, 3))), (std::vector<std::string> { "equal", "inside" }));
}

TEST(QuadTree, ARootNarrowerThanOneStillFindsItsElements)
{
    // The deepest cells are 0.5 / 4 = 0.125 wide, so cell numbers have to be scaled by the root's
    // size; whole coordinates would put both elements into one cell.
    QuadTree<Element> tree(Rectangle(0, 0, 0.5, 0.5), 3, &BoundsOf);
    Element a { "a", Rectangle(0.1, 0.1, 0.1, 0.1) };
    Element b { "b", Rectangle(0.4, 0.4, 0.05, 0.05) };
    tree.Insert(&a);
    tree.Insert(&b);
    EXPECT_EQ(Query(tree, Rectangle(0.35, 0.35, 0.2, 0.2)), (std::vector<std::string> { "b" }));
}

TEST(QuadTree, RemovingMovesTheCellsLastElementIntoTheGap)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    Element a { "a", Rectangle(1, 1, 0.5, 0.5) };
    Element b { "b", Rectangle(1.2, 1.2, 0.5, 0.5) };
    Element c { "c", Rectangle(1.4, 1.4, 0.5, 0.5) };
    for (Element* e : { &a, &b, &c })
        tree.Insert(e);
    // The three share one cell in the order a, b, c, so c fills the first slot.
    tree.Remove(&a);
    EXPECT_FALSE(tree.Contains(&a));
    EXPECT_EQ(tree.Size(), 2u);
    EXPECT_EQ(Query(tree, Rectangle(0, 0, 8, 8)), (std::vector<std::string> { "b", "c" }));
    // The moved element's recorded place was updated: removing it next leaves only b.
    tree.Remove(&c);
    // Removing an element that is no longer in the tree must do nothing.
    tree.Remove(&c);
    EXPECT_EQ(Query(tree, Rectangle(0, 0, 8, 8)), (std::vector<std::string> { "b" }));
}

TEST(QuadTree, RefilingFollowsChangedBounds)
{
    QuadTree<Element> tree(Rectangle(0, 0, 8, 8), 3, &BoundsOf);
    Element e { "e", Rectangle(1, 1, 0.5, 0.5) };
    tree.Insert(&e);
    e.bounds = Rectangle(6.5, 6.5, 0.5, 0.5);
    // The old cell has to be found by the recorded place, because the bounds already describe the
    // new one.
    tree.Refile(&e);
    EXPECT_TRUE(Query(tree, Rectangle(0.5, 0.5, 1.5, 1.5)).empty());
    EXPECT_EQ(Query(tree, Rectangle(6, 6, 1, 1)), (std::vector<std::string> { "e" }));
    // Still one element: it was moved, not filed a second time.
    EXPECT_EQ(tree.Size(), 1u);
}
