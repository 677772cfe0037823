/*
 * Checks the store that creates and owns a scene's entities: lookup by id, storage across many
 * blocks and destruction order, first on its own and then as Scene::Init fills it from a document.
 * Tracked objects write their id to a list on destruction, which shows both the order and the
 * number of objects destroyed. Bulky objects carry a byte pattern that shows whether neighbouring
 * objects wrote over them.
 */
#include "scene_test_support.h"

#include <kevra/viewer/scene/scene.h>
#include <kevra/viewer/scene/scene_entity_store.h>
#include <kevra/viewer/scene/z_objects.h>

#include <log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::viewer;
using kevra::viewer::testing::ModelBuilder;

namespace {

// Records its destruction, to see the order objects go in.
class Tracked final : public ZObject {
public:
    Tracked(std::string id, std::vector<std::string>& destroyed) : ZObject(std::move(id), ObjectType::Group), m_destroyed(destroyed) {}
    // The id is still readable here because the ZObject part is destroyed after this body has run.
    ~Tracked() override { m_destroyed.push_back(GetStringId()); }
    Rectangle GetModelBounds() const override { return {}; }

private:
    std::vector<std::string>& m_destroyed;
};

TEST(SceneEntityStore, FirstObjectKeepsADuplicateIdAndEmptyIdsAreNotIndexed)
{
    // Declared before the store so that it outlives it: objects still alive when the test ends
    // write to this list from their destructors.
    std::vector<std::string> destroyed;
    LogCapture log;
    SceneEntityStore store;
    Tracked& first = store.CreateObject<Tracked>("a", destroyed);
    store.CreateObject<Tracked>("b", destroyed);
    Tracked& duplicate = store.CreateObject<Tracked>("a", destroyed);
    store.CreateObject<Tracked>("", destroyed);

    // Being left out of the id index does not mean being dropped: the duplicate and the object
    // with the empty id are stored in creation order like the others.
    EXPECT_EQ(store.GetEntities().size(), 4u);
    EXPECT_EQ(store.GetEntities()[2], &duplicate);
    EXPECT_EQ(store.GetObject("a"), &first);
    EXPECT_EQ(store.GetObject(""), nullptr);
    EXPECT_EQ(store.GetObject("zz"), nullptr);
    // The duplicate is the one thing logged; the empty id passes silently.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LOG_WARN);
    EXPECT_EQ(log.Lines()[0].message, "Duplicate entity id \"a\" in SceneEntityStore");

    store.Clear();
    // Strictly the reverse of creation: the empty id, the duplicate "a", "b", then the first "a".
    EXPECT_EQ(destroyed, (std::vector<std::string> { "", "a", "b", "a" }));
    EXPECT_TRUE(store.GetEntities().empty());
    EXPECT_EQ(store.GetObject("a"), nullptr);
    // Clearing an empty store must not destroy anything a second time, so the count stays at four.
    store.Clear();
    EXPECT_EQ(destroyed.size(), 4u);
}

// Larger than one of the store's blocks, to sit in a block of its own between small objects.
class Bulky final : public ZObject {
public:
    explicit Bulky(std::string id) : ZObject(std::move(id), ObjectType::Group) { m_payload.fill(std::byte { 0x5a }); }
    Rectangle GetModelBounds() const override { return {}; }
    bool Intact() const
    {
        return std::all_of(m_payload.begin(), m_payload.end(), [](std::byte b) { return b == std::byte { 0x5a }; });
    }

private:
    std::array<std::byte, 100 * 1024> m_payload;
};

TEST(SceneEntityStore, ManyObjectsOverManyBlocksAreAllFoundAndAllGo)
{
    std::vector<std::string> destroyed;
    SceneEntityStore store;
    std::vector<const ZObject*> made;
    for (int i = 0; i < 5000; ++i) {
        std::string id = "object-" + std::to_string(i);
        // Objects 7, 1007, 2007, 3007 and 4007 are bulky. The cast gives both branches a common
        // pointer type.
        made.push_back(i % 1000 == 7 ? static_cast<ZObject*>(&store.CreateObject<Bulky>(id))
                                     : &store.CreateObject<Tracked>(id, destroyed));
    }
    // Lookups wait until everything exists, so the compared addresses also show that later blocks
    // did not move earlier objects.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(store.GetObject("object-" + std::to_string(i)), made[i]) << i;
    // One past the last id, and then a bare prefix shared by all ids: neither may match.
    EXPECT_EQ(store.GetObject("object-5000"), nullptr);
    EXPECT_EQ(store.GetObject("object-"), nullptr);
    for (int i = 7; i < 5000; i += 1000)
        EXPECT_TRUE(static_cast<const Bulky*>(made[i])->Intact()) << i;
    EXPECT_EQ(store.GetEntities().size(), 5000u);

    store.Clear();
    // The five bulky objects do not record themselves, which leaves 5000 - 5 = 4995 entries.
    ASSERT_EQ(destroyed.size(), 4995u);
    EXPECT_EQ(destroyed.front(), "object-4999");
    EXPECT_EQ(destroyed.back(), "object-0");
    // The store is as new: the same ids are free again.
    Tracked& again = store.CreateObject<Tracked>("object-3", destroyed);
    EXPECT_EQ(store.GetObject("object-3"), &again);
}

TEST(SceneEntityStore, UnknownDocumentObjectsAreLoggedAndLeaveNoGap)
{
    ModelBuilder builder;
    builder.Add<tinykdom2::ZSquare>("a");
    builder.AddUnknown("ghost");
    builder.Add<tinykdom2::ZSquare>("b");
    auto document = builder.Build();
    LogCapture log;
    Scene scene;
    scene.Init(*document, {});

    // Fatal, because index 1 is read below.
    ASSERT_EQ(scene.GetZObjects().size(), 2u);
    EXPECT_EQ(scene.GetEntityStore().GetEntities().size(), 2u);
    const ZObject* b = scene.GetZObjects()[1];
    EXPECT_EQ(b->GetStringId(), "b");
    // "b" is third in the document but second among the objects created, so its index is 1 and its
    // z-order 1000 + 1 = 1001. Counting "ghost" would have given 2 and 1002.
    EXPECT_EQ(b->GetIndex(), 1);
    EXPECT_EQ(b->GetZOrder(), 1001);
    EXPECT_EQ(scene.GetZObjects()[0]->GetZOrder(), 1000);
    EXPECT_EQ(log.LevelOf("Failed to load a KDOM ZObject \"ghost\""), static_cast<int>(LOG_ERROR));
}

TEST(SceneEntityStore, ObjectsGetTheStyleTheirDocumentObjectComputes)
{
    auto document = kevra::viewer::testing::LoadFixture("objects.xml");
    Scene scene;
    scene.Init(*document, {});
    // The checked cast covers two failures at once: an id that is not found and an object
    // converted to another type.
    auto* rect = dynamic_cast<ZRectangleFrame*>(scene.GetObjectByStringId("rect"));
    ASSERT_NE(rect, nullptr);
    // Styled by the "#rect" declaration of the document style.
    EXPECT_DOUBLE_EQ(rect->borderThickness, 4);
    EXPECT_DOUBLE_EQ(rect->padding, 7);
    EXPECT_EQ(rect->fillType, FILL_RADIAL_GRADIENT);
    EXPECT_EQ(rect->GetTransform(), Transform2D(10, -20, 3, 0.5));
}

} // namespace
