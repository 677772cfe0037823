/*
 * Checks scene entities: type names, transforms, bounds, colour transforms, group membership,
 * child order and mask pairs. The entity tests build a scene on the stack and get raw pointers
 * from it, which must not be used after the scene ends or after DeleteEntity takes them. Tests
 * that look at bounds or the changed-area queue work on SceneImpl, while the child order and mask
 * tests go through Scene. The order of calls matters most for groups, because a group's box
 * depends on what it covered before as well as on where its children are now.
 */
#include <kevra/foundation/transform2d.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace kevra;
using namespace kevra::render;

namespace {
// Takes an int so that values without a name, such as 3 or 16, can go through the stream operator
// too; for those the result is an empty string.
std::string Print(int type)
{
    std::ostringstream out;
    out << static_cast<Entity::Type>(type);
    return out.str();
}

// The tolerance absorbs single-precision storage: 0.1 held as a float is off by about 1.5e-9,
// which an exact comparison would reject.
void ExpectBounds(const TBounds2D<double>& b, double x0, double y0, double x1, double y1)
{
    EXPECT_NEAR(b.Mins().x, x0, 1e-6);
    EXPECT_NEAR(b.Mins().y, y0, 1e-6);
    EXPECT_NEAR(b.Maxs().x, x1, 1e-6);
    EXPECT_NEAR(b.Maxs().y, y1, 1e-6);
}
} // namespace

TEST(EntityType, PrintsItsNameAndNothingForOtherValues)
{
    struct Case {
        int type;
        const char* name;
    };
    // Names go by the whole value, not by bits: 3 is 1 | 2 yet prints nothing, and 17 has a name
    // while 16 has none.
    for (Case c : { Case { 1, "group" }, Case { 2, "image" }, Case { 4, "canvas" }, Case { 8, "text" }, Case { 17, "xvg" },
             Case { 32, "swf" }, Case { 3, "" }, Case { 16, "" }, Case { 0, "" } })
        EXPECT_EQ(Print(c.type), c.name) << c.type;
}

TEST(EntityImpl, IdentityTransformGivesTheUnitSquare)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    ExpectBounds(e->GetWorldBounds(), 0, 0, 1, 1);
    // The radius is half the diagonal of the box: sqrt(0.5 * 0.5 + 0.5 * 0.5) = sqrt(0.5).
    EXPECT_DOUBLE_EQ(e->GetWorldRadius(), std::sqrt(0.5));
    EXPECT_EQ(e->GetRenderStamp(), 0);
    EXPECT_EQ(e->GetColorTransform(), nullptr);
}

TEST(EntityImpl, SetPositionStoresSinglePrecision)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    // 0.1 and 0.3 have no exact float form, so they reveal the narrowing; 2.5 has one and comes
    // back unchanged.
    e->SetPosition(glm::dvec3(0.1, 2.5, 0.3));
    EXPECT_EQ(e->GetTransform()[3][0], static_cast<double>(0.1f));
    EXPECT_NE(e->GetTransform()[3][0], 0.1);
    EXPECT_EQ(e->GetPosition(), glm::dvec3(static_cast<double>(0.1f), 2.5, static_cast<double>(0.3f)));
    ExpectBounds(e->GetWorldBounds(), 0.1, 2.5, 1.1, 3.5);
}

TEST(EntityImpl, SetTransformTranslatesRotatesThenScales)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    e->SetPosition(glm::dvec3(0, 0, 7));
    // A quarter turn makes the first column 4 * (cos, sin) = (0, 4) and the second 5 * (-sin, cos)
    // = (-5, 0). Moved by (2, 3), the unit square spans x from 2 - 5 = -3 to 2 and y from 3 to 3 +
    // 4 = 7. The depth 7 set before must survive, since this call passes none.
    e->SetTransform(glm::dvec2(2, 3), glm::dvec2(4, 5), std::numbers::pi / 2);
    const glm::dmat4& m = e->GetTransform();
    EXPECT_NEAR(m[0][0], 0, 1e-12);
    EXPECT_NEAR(m[0][1], 4, 1e-12);
    EXPECT_NEAR(m[1][0], -5, 1e-12);
    EXPECT_NEAR(m[1][1], 0, 1e-12);
    EXPECT_EQ(m[3], glm::dvec4(2, 3, 7, 1));
    ExpectBounds(e->GetWorldBounds(), -3, 3, 2, 7);

    e->SetTransform(Transform2D(1, 1, 2, 0));
    ExpectBounds(e->GetWorldBounds(), 1, 1, 3, 3);
    EXPECT_DOUBLE_EQ(e->GetWorldRadius(), std::sqrt(2.0));
}

TEST(EntityImpl, ColorTransformIsCopiedAndCleared)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    ColorTransform ct;
    e->SetColorTransform(ct);
    ASSERT_NE(e->GetColorTransform(), nullptr);
    // The entity holds its own copy, so the caller's object may change or end without affecting
    // it.
    EXPECT_NE(e->GetColorTransform(), &ct);
    e->ClearColorTransform();
    EXPECT_EQ(e->GetColorTransform(), nullptr);
}

TEST(EntityGroupImpl, BoundsCoverChildrenAndOnlyGrowUntilTheGroupMoves)
{
    SceneImpl scene;
    EntityGroupImpl* a = scene.CreateEntityGroup();
    EntityGroupImpl* b = scene.CreateEntityGroup();
    EXPECT_EQ(scene.CreateEntityGroup()->GetBounds(), EntityImpl::kDefaultLocalBounds);

    EntityImpl* child = scene.CreateCanvasEntity();
    a->AddChild(child);
    child->SetPosition(glm::dvec3(4, 4, 0));
    // A's box is first read here, with the child already in place, so it is the child's box alone
    // and leaves out the unit square of an empty group.
    ExpectBounds(a->GetWorldBounds(), 4, 4, 5, 5);
    scene.Update();

    // Setting a child's transform marks its group, the root and the scene's queue.
    child->SetPosition(glm::dvec3(10, 4, 0));
    EXPECT_TRUE(scene.IsChangedAreaQueued(child));
    EXPECT_TRUE(scene.IsChangedAreaQueued(a));
    EXPECT_TRUE(scene.IsChangedAreaQueued(scene.GetRootEntity()));
    // The union of the child's old box, x from 4 to 5, and its new one, x from 10 to 11: the area
    // the child left stays covered.
    ExpectBounds(a->GetWorldBounds(), 4, 4, 11, 5);

    // B was measured empty by the tree's build; it grows from its unit square.
    b->AddChild(child);
    ExpectBounds(b->GetWorldBounds(), 0, 0, 11, 5);
    ExpectBounds(a->GetWorldBounds(), 4, 4, 11, 5); // A keeps its size
    // Adding the child to B also unlinked it from A, so it has one parent at a time.
    EXPECT_EQ(a->GetChildren().Front(), nullptr);

    a->SetTransform(glm::dmat4(1.0)); // a full recalculation: no children
    ExpectBounds(a->GetWorldBounds(), 0, 0, 1, 1);
    ExpectBounds(scene.GetRootEntity()->GetWorldBounds(), 0, 0, 11, 5);
}

TEST(EntityGroupImpl, GroupBoundsLiveInTheGroupsOwnSpace)
{
    SceneImpl scene;
    EntityGroupImpl* g = scene.CreateEntityGroup();
    g->SetTransform(glm::dvec2(10, 0), glm::dvec2(2, 2), 0.0);
    EntityImpl* child = scene.CreateCanvasEntity();
    g->AddChild(child);
    // A child's transform is in world space even inside a group: its box is (12, 2) to (14, 4).
    // The group's local box undoes the move by (10, 0) and the scale of 2, so (12 - 10) / 2 = 1
    // and (14 - 10) / 2 = 2.
    child->SetTransform(glm::dvec2(12, 2), glm::dvec2(2, 2), 0.0);
    TBounds2D<float> local = g->GetBounds();
    EXPECT_EQ(local, TBounds2D<float>(glm::vec2(1, 1), glm::vec2(2, 2)));
    ExpectBounds(g->GetWorldBounds(), 12, 2, 14, 4);
}

TEST(EntityGroupImpl, ChildOrderMoves)
{
    Scene scene;
    EntityGroup* g = scene.CreateEntityGroup();
    Entity* a = scene.CreateCanvasEntity();
    Entity* b = scene.CreateCanvasEntity();
    Entity* c = scene.CreateCanvasEntity();
    auto order = [&] {
        std::vector<const Entity*> v;
        for (const Entity& e : g->GetChildren())
            v.push_back(&e);
        return v;
    };
    for (Entity* e : { a, b, c })
        g->AddChild(e);
    EXPECT_EQ(order(), (std::vector<const Entity*> { a, b, c }));
    // The first argument is the sibling that stays, the second the entity that moves. Calls that
    // ask for the present place, or name one entity twice, must leave the list intact.
    g->AddChildAfter(a, b); // already follows directly
    g->AddChildBefore(b, b);
    EXPECT_EQ(order(), (std::vector<const Entity*> { a, b, c }));
    g->AddChildBefore(a, c);
    EXPECT_EQ(order(), (std::vector<const Entity*> { c, a, b }));
    g->AddChildAfter(b, c);
    EXPECT_EQ(order(), (std::vector<const Entity*> { a, b, c }));
    Entity* root = scene.GetRootEntity();
    Entity* d = scene.CreateCanvasEntity();
    g->AddChildAfter(a, d); // from the root's children
    EXPECT_EQ(order(), (std::vector<const Entity*> { a, d, b, c }));
    EXPECT_EQ(d->GetParent(), g);
    EXPECT_NE(d->GetParent(), root);
    auto it = g->GetChildren().begin();
    EXPECT_EQ(&*it++, a);
    EXPECT_EQ(&*it, d);
    EXPECT_EQ(&*--it, a);
    scene.DeleteEntity(d);
    EXPECT_EQ(order(), (std::vector<const Entity*> { a, b, c }));
}

TEST(MaskNode, PairsOneToOne)
{
    Scene scene;
    Entity* a = scene.CreateCanvasEntity();
    Entity* b = scene.CreateCanvasEntity();
    Entity* m = scene.CreateCanvasEntity();
    EXPECT_EQ(a->GetMask(), nullptr);
    b->SetMask(m);
    EXPECT_TRUE(m->IsMask());
    EXPECT_EQ(m->GetMaskedEntity(), b);
    // Taking a mask that is in use moves it: b loses m in the same call, which keeps the links on
    // both sides in step.
    a->SetMask(m);
    EXPECT_EQ(b->GetMask(), nullptr);
    EXPECT_EQ(a->GetMask(), m);
    EXPECT_EQ(m->GetMaskedEntity(), a);
    a->SetMask(b); // a's old mask is released
    EXPECT_FALSE(m->IsMask());
    EXPECT_EQ(b->GetMaskedEntity(), a);
    a->SetMask(nullptr);
    EXPECT_FALSE(b->IsMask());
    EXPECT_EQ(a->GetMask(), nullptr);
}

TEST(MaskNode, DeletingEitherSideUnpairs)
{
    Scene scene;
    Entity* a = scene.CreateCanvasEntity();
    Entity* m = scene.CreateCanvasEntity();
    a->SetMask(m);
    // Deletion must clear the partner's link, or the surviving entity would keep a pointer to a
    // deleted one. The second half checks the same from the masked side.
    scene.DeleteEntity(m);
    EXPECT_EQ(a->GetMask(), nullptr);

    Entity* n = scene.CreateCanvasEntity();
    a->SetMask(n);
    scene.DeleteEntity(a);
    EXPECT_FALSE(n->IsMask());
    EXPECT_EQ(n->GetMaskedEntity(), nullptr);
}
