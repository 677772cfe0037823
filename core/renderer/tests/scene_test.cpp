/*
 * Checks how a scene stores its entities and finds them by area. Entities live in an indexed array
 * with the root group first, and a quadtree over their world bounds answers area queries. Changes
 * are only queued when they happen; Update re-files the queued entities or rebuilds the tree, so
 * the tests call it between moving something and querying. The remaining tests cover deletion,
 * including entities that delete others from their destructors, and the public Scene on top.
 */
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
// Places a unit-square entity's world box at (x, y) with the given size.
void Place(EntityImpl* e, double x, double y, double size = 1)
{
    e->SetTransform(glm::dvec2(x, y), glm::dvec2(size, size), 0.0);
}

std::vector<EntityImpl*> Query(const SceneImpl& scene, double x0, double y0, double x1, double y1)
{
    std::vector<EntityImpl*> out;
    scene.AddViewEntities(TBounds2D<double>(glm::dvec2(x0, y0), glm::dvec2(x1, y1)), out);
    return out;
}

bool Has(const std::vector<EntityImpl*>& v, const EntityImpl* e)
{
    return std::find(v.begin(), v.end(), e) != v.end();
}

// An entity whose destructor deletes another entity through the scene, as kinds that
// own entities of their own do.
class OwningEntity final : public EntityImpl {
public:
    // The base gets a reference to m_facade before that member is constructed, so the base
    // constructor may bind it but must not use it.
    explicit OwningEntity(SceneImpl& scene) : EntityImpl(scene, Entity::kCanvas, m_facade) {}
    ~OwningEntity() override
    {
        if (owned)
            GetScene().DeleteEntity(owned);
    }
    TBounds2D<float> GetBounds() override { return kDefaultLocalBounds; }
    EntityImpl* owned = nullptr;

private:
    CanvasEntity m_facade { this };
};
} // namespace

// No tree exists until the first Update, so even a query over a huge area finds nothing before it.
// Afterwards the root is filed like any other entity.
TEST(SceneImpl, StartsWithTheRootAloneAndNoTree)
{
    SceneImpl scene;
    ASSERT_EQ(scene.GetNumEntities(), 1u);
    EXPECT_EQ(scene.GetEntities()[0].get(), scene.GetRootEntity());
    EXPECT_EQ(scene.GetRootEntity()->GetIndex(), 0);
    EXPECT_EQ(scene.GetRootEntity()->GetType(), Entity::kGroup);
    EXPECT_FALSE(scene.IsReady());
    EXPECT_TRUE(scene.GetQuadtreeBounds().IsCleared());
    EXPECT_TRUE(Query(scene, -1e9, -1e9, 1e9, 1e9).empty());
    scene.Update();
    EXPECT_EQ(Query(scene, -1e9, -1e9, 1e9, 1e9), std::vector<EntityImpl*> { scene.GetRootEntity() });
    scene.Ready();
    EXPECT_TRUE(scene.IsReady());
}

// Deleting fills the gap with the last entry, so no other entries shift. With root, a, b, c at 0
// to 3, deleting a moves c from 3 to 1 and leaves b at 2. Array order is therefore not creation
// order, and stored indices can change.
TEST(SceneImpl, DeletingMovesTheLastEntityIntoTheGap)
{
    SceneImpl scene;
    EntityImpl* a = scene.CreateCanvasEntity();
    EntityImpl* b = scene.CreateImageEntity();
    EntityImpl* c = scene.CreateEntityGroup();
    scene.Update();
    scene.DeleteEntity(a);
    ASSERT_EQ(scene.GetNumEntities(), 3u);
    EXPECT_EQ(c->GetIndex(), 1);
    EXPECT_EQ(scene.GetEntities()[1].get(), c);
    EXPECT_EQ(b->GetIndex(), 2);
    // No Update has run since the delete, so the entity must leave the tree at once; a later query
    // would otherwise return a dangling pointer.
    EXPECT_EQ(scene.GetQuadTree()->Size(), 3u);
    std::vector<EntityImpl*> all;
    scene.AddAllEntities(all);
    EXPECT_EQ(all, (std::vector<EntityImpl*> { scene.GetRootEntity(), c, b }));
}

// An index alone does not prove ownership, since both scenes have an entity at index 1. The scene
// must compare the stored pointer as well, or the second call would delete `mine`.
TEST(SceneImpl, IgnoresEntitiesItDoesNotHold)
{
    SceneImpl scene;
    SceneImpl other;
    EntityImpl* foreign = other.CreateCanvasEntity();
    scene.DeleteEntity(foreign); // index 1 is beyond this scene's count
    EntityImpl* mine = scene.CreateCanvasEntity();
    scene.DeleteEntity(foreign); // index 1 is taken here by another entity
    EXPECT_EQ(scene.GetNumEntities(), 2u);
    EXPECT_EQ(other.GetNumEntities(), 2u);
    EXPECT_EQ(mine->GetIndex(), 1);
}

// Queuing an entity again moves it to the end and adds no second entry: a, b, a leaves b, a.
// Queuing the one already at the end changes nothing, and Update empties the queue.
TEST(SceneImpl, QueuesAChangedEntityOnceAtTheEnd)
{
    SceneImpl scene;
    EntityImpl* a = scene.CreateCanvasEntity();
    EntityImpl* b = scene.CreateCanvasEntity();
    scene.Update();
    scene.UpdateSceneArea(a);
    scene.UpdateSceneArea(b);
    scene.UpdateSceneArea(a);
    EXPECT_EQ(scene.GetLastChangedArea(), a);
    scene.UpdateSceneArea(a);
    EXPECT_EQ(scene.GetLastChangedArea(), a);
    scene.Update();
    EXPECT_FALSE(scene.IsChangedAreaQueued(a));
    EXPECT_FALSE(scene.IsChangedAreaQueued(b));
}

TEST(SceneImpl, RefilesMovesInsideTheTreeAndRebuildsForMovesOutside)
{
    SceneImpl scene;
    EntityImpl* a = scene.CreateCanvasEntity();
    EntityImpl* b = scene.CreateCanvasEntity();
    Place(a, 0, 0);
    Place(b, 99, 99);
    scene.Update();
    TBounds2D<double> tree = scene.GetQuadtreeBounds();
    // The two boxes span 0 to 100, so the center is 50 and the half size 50. The tree adds a
    // margin of 1.2, giving about -10 to 110. The factor is cast from float because 1.2f and 1.2
    // differ as doubles.
    EXPECT_DOUBLE_EQ(tree.Mins().x, 50 - 50 * static_cast<double>(1.2f));
    EXPECT_DOUBLE_EQ(tree.Maxs().y, 50 + 50 * static_cast<double>(1.2f));

    Place(a, 60, 60);
    scene.Update();
    EXPECT_EQ(scene.GetQuadtreeBounds(), tree); // re-filed, not rebuilt
    EXPECT_FALSE(Has(Query(scene, 0, 0, 1, 1), a));
    EXPECT_TRUE(Has(Query(scene, 60.5, 60.5, 60.6, 60.6), a));

    // The box now ends at 501, far past the tree's edge near 110, so no cell can hold it and the
    // tree has to grow.
    Place(a, 500, 500);
    scene.Update();
    EXPECT_FALSE(scene.GetQuadtreeBounds() == tree);
    EXPECT_GE(scene.GetQuadtreeBounds().Maxs().x, 501.0);
    EXPECT_TRUE(Has(Query(scene, 500.5, 500.5, 500.6, 500.6), a));
    EXPECT_EQ(scene.GetQuadTree()->Size(), 3u);
}

TEST(SceneImpl, AQueryOverTheWholeTreeTakesCellsWhole)
{
    SceneImpl scene;
    std::vector<EntityImpl*> made;
    for (int i = 0; i < 10; ++i) {
        made.push_back(scene.CreateCanvasEntity());
        // Multiplying by 37 modulo 100 scatters the rows: y runs 0, 37, 74, 11 and so on while x
        // rises by 10.
        Place(made.back(), i * 10, (i * 37) % 100);
    }
    scene.Update();
    TBounds2D<double> tree = scene.GetQuadtreeBounds();
    std::vector<EntityImpl*> found;
    scene.AddViewEntities(tree.ScaleAroundCenter(2.0), found);
    EXPECT_EQ(found.size(), scene.GetNumEntities());
    // Cells taken whole are not tested: an entity filed there is returned even when its
    // bounds have since moved away, until the tree is updated.
    made[3]->SetTransform(glm::dvec2(1e6, 1e6), glm::dvec2(1, 1), 0.0);
    found.clear();
    scene.AddViewEntities(tree.ScaleAroundCenter(2.0), found);
    EXPECT_TRUE(Has(found, made[3]));
}

TEST(SceneImpl, ACornerCellBeyondTheTopIsTakenWhole)
{
    SceneImpl scene;
    EntityImpl* far = scene.CreateCanvasEntity();
    EntityImpl* corner = scene.CreateCanvasEntity();
    Place(far, 63, 63);
    // Tall enough to be filed in a coarse cell on the tree's top row.
    corner->SetTransform(glm::dvec2(0.1, 0.1), glm::dvec2(0.2, 20), 0.0);
    scene.Update();
    // The query reaches beyond the tree's top but not its left; the corner entity lies
    // left of it and is still returned from the first row's cells.
    TBounds2D<double> tree = scene.GetQuadtreeBounds();
    std::vector<EntityImpl*> found = Query(scene, 0.5, tree.Mins().y - 10, 20, 10);
    EXPECT_TRUE(Has(found, corner));
    // Not reaching beyond the top, the cell is tested and the entity left out.
    found = Query(scene, 0.5, 0.2, 20, 10);
    EXPECT_FALSE(Has(found, corner));
}

// Guards against entities ending up in coarse cells when the scene is large, which would make each
// query test nearly everything.
TEST(SceneImpl, FilesEntitiesOfWideScenesInFineCells)
{
    // A root hundreds of units wide still spreads its entities over the finest cells.
    SceneImpl scene;
    std::vector<EntityImpl*> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back(scene.CreateCanvasEntity());
        Place(made.back(), (i % 10) * 100, (i / 10) * 100);
    }
    scene.Update();
    const SceneImpl::EntityTree& tree = *scene.GetQuadTree();
    // The finest level is stored last and has CellsPerSide² cells, so subtracting that from the
    // total gives its first cell.
    int finest = tree.CellCount() - tree.CellsPerSide() * tree.CellsPerSide();
    int filedFine = 0;
    for (int cell = finest; cell < tree.CellCount(); ++cell)
        filedFine += static_cast<int>(tree.CellAt(cell).size());
    EXPECT_GT(filedFine, 50);
    // Entity 50 sits at column 0, row 5, so its box starts at (0, 500) and contains this small
    // query. Fewer than ten results show that distant cells were skipped.
    std::vector<EntityImpl*> found = Query(scene, 0.2, 500.2, 0.4, 500.4);
    EXPECT_TRUE(Has(found, made[50]));
    EXPECT_LT(found.size(), 10u);
}

// During Clear the owner's destructor still calls DeleteEntity. The scene ignores that call,
// because the owned entity is being destroyed by Clear anyway and would otherwise be deleted
// twice.
TEST(SceneImpl, ClearDestroysEverythingAndIgnoresDeletesMeanwhile)
{
    SceneImpl scene;
    auto* owner = scene.CreateEntity<OwningEntity>();
    owner->owned = scene.CreateCanvasEntity();
    scene.Update();
    scene.UpdateSceneArea(owner);
    scene.Clear();
    EXPECT_EQ(scene.GetNumEntities(), 0u);
    EXPECT_EQ(scene.GetRootEntity(), nullptr);
    EXPECT_TRUE(scene.GetQuadtreeBounds().IsCleared());
    // Made after Clear: in no group, and no tree is built without a root.
    EntityImpl* late = scene.CreateCanvasEntity();
    EXPECT_EQ(late->GetParent(), nullptr);
    scene.Update();
    EXPECT_TRUE(scene.GetQuadtreeBounds().IsCleared());
}

// Here the nested delete must take effect, leaving only the root. The array has to be consistent
// before the owner's destructor runs, since the inner call rearranges it again.
TEST(SceneImpl, DeletingAnOwningEntityOutsideClearDeletesWhatItOwns)
{
    SceneImpl scene;
    auto* owner = scene.CreateEntity<OwningEntity>();
    owner->owned = scene.CreateCanvasEntity();
    scene.DeleteEntity(owner);
    EXPECT_EQ(scene.GetNumEntities(), 1u);
}

TEST(Scene, FacadeCreatesEntitiesUnderTheRoot)
{
    Scene scene;
    EntityGroup* root = scene.GetRootEntity();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(root->GetChildren().begin(), root->GetChildren().end());

    EntityGroup* group = scene.CreateEntityGroup();
    CanvasEntity* canvas = scene.CreateCanvasEntity();
    ImageEntity* image = scene.CreateImageEntity();
    EXPECT_EQ(canvas->GetType(), Entity::kCanvas);
    EXPECT_EQ(image->GetType(), Entity::kImage);
    // Children can be walked backwards from end(), and the newest child comes last.
    EXPECT_EQ(&*--root->GetChildren().end(), image);
    EXPECT_EQ(image->GetParent(), root);

    // An entity has one parent, so adding the canvas to the group also takes it out of the root's
    // children.
    group->AddChild(canvas);
    std::vector<const Entity*> children;
    for (const Entity& child : root->GetChildren())
        children.push_back(&child);
    EXPECT_EQ(children, (std::vector<const Entity*> { group, image }));
    EXPECT_EQ(canvas->GetParent(), group);
    const EntityGroup& constGroup = *group;
    EXPECT_EQ(&*constGroup.GetChildren().begin(), canvas);

    scene.DeleteEntity(nullptr);
    // Deleting null does nothing: root, group, canvas and image remain.
    EXPECT_EQ(scene.GetImpl().GetNumEntities(), 4u);
    scene.DeleteEntity(group);
    // Deleting a group does not delete its children. The canvas stays in the scene without a
    // parent, so root, canvas and image make three.
    EXPECT_EQ(canvas->GetParent(), nullptr);
    EXPECT_EQ(scene.GetImpl().GetNumEntities(), 3u);
    scene.Clear();
    EXPECT_EQ(scene.GetRootEntity(), nullptr);
}
