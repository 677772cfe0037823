/*
 * Checks how a scene turns into draw calls: which entities are culled, the order in which the
 * group tree is walked, the stencil state that masks give, and which image and shape levels are
 * used or requested. The pass tests build a small scene and hand the renderer a View and a list of
 * visible entities; a draw hook appends each canvas and its render state to `drawn`, which is then
 * compared. The level tests use fakes that report chosen levels as loaded and log requests.
 * Comparing a second walk within one test needs `drawn` cleared first.
 */
#include "renderer_fixture.h"

#include <kevra/renderer/level_select.h>
#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/taa.h>
#include <kevra/renderer/view.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
// An orthographic view over (0, 0)–(w, h) world units drawn into `pixels` × `pixels` × h / w.
ViewDef OrthoView(double w, double h, int widthPixels, int heightPixels)
{
    ViewDef def;
    def.camera.SetOrtho(0, w, 0, h, -1, 1);
    def.viewport = Viewport { 0, 0, widthPixels, heightPixels };
    return def;
}

// With unit-square bounds, the default size covers 10 × 10 world units, so Place(e, 10, 10) lies
// inside a 100-unit view and Place(e, 500, 500) lies outside it.
void Place(EntityImpl* e, double x, double y, double size = 10)
{
    e->SetTransform(glm::dvec2(x, y), glm::dvec2(size, size), 0.0);
}

// What each drawn canvas saw: its place in the walk and the stencil state it would draw with.
struct Drawn {
    EntityImpl* entity;
    RenderState state;
};

class ScenePass : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        StartFrame();
        renderer.SetEntityDraw(Entity::kCanvas, [this](EntityImpl& entity, const View&) {
            // The state has to be read here, during the walk. It depends on how many masks are
            // open at this moment, and once the walk ends the depth is back at 0.
            drawn.push_back({ &entity, renderer.GetRenderStateForEntity(entity) });
            return true;
        });
    }
    // The hooks capture the test object, so they are removed before it goes away. The image hook
    // is cleared too because one test sets it, and clearing it here also covers a test that stops
    // at a failed ASSERT. Walk records mask pops without executing them, so they are dropped
    // before the base fixture tears down.
    void TearDown() override
    {
        renderer.SetEntityDraw(Entity::kCanvas, nullptr);
        renderer.SetEntityDraw(Entity::kImage, nullptr);
        renderer.DiscardDrawCommands();
        RendererFixture::TearDown();
    }

    std::vector<EntityImpl*> DrawnEntities() const
    {
        std::vector<EntityImpl*> out;
        for (const Drawn& d : drawn)
            out.push_back(d.entity);
        return out;
    }
    // Everything of the scene counts as visible; the walk alone decides.
    void Walk(SceneImpl& scene, const ViewDef& def = OrthoView(100, 100, 100, 100))
    {
        std::vector<EntityImpl*> all;
        scene.AddAllEntities(all);
        View view(def, 1.0f);
        renderer.RenderViewEntities(scene.GetRootEntity(), all, view);
    }

    std::vector<Drawn> drawn;
};

EntityImpl* Impl(Entity* e)
{
    return EntityImpl::GetImplForEntity(e);
}
} // namespace

// One canvas is reused for every case, so each round sets alpha, disabled and transform anew and
// nothing carries over. Only an alpha of exactly 0 counts as transparent; 0.001 is still drawn.
TEST_F(ScenePass, CullsDisabledTransparentAndTinyEntities)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    struct Case {
        const char* what;
        float alpha;
        bool disabled;
        double radius;
        int pixels; // across 100 world units
        bool culled;
    };
    for (Case c : {
             Case { "opaque", 1, false, 10, 100, false },
             Case { "transparent", 0, false, 10, 100, true },
             Case { "nearly transparent", 0.001f, false, 10, 100, false },
             Case { "disabled", 1, true, 10, 100, true },
             Case { "under two pixels", 1, false, 1.5, 100, true },
             Case { "three pixels", 1, false, 1.5, 200, false },
         }) {
        e->SetAlpha(c.alpha);
        e->SetDisabled(c.disabled);
        // The world radius is half the diagonal of the square, side × √0.5. For a radius of 1.5
        // the side is about 2.12, and the ASSERT below confirms the round trip before the cull
        // result is judged.
        double side = c.radius / std::sqrt(0.5);
        e->SetTransform(glm::dvec2(50, 50), glm::dvec2(side, side), 0.0);
        ASSERT_NEAR(e->GetWorldRadius(), c.radius, 1e-9);
        // Only the pixel count changes the scale: a radius of 1.5 units is 1.5 pixels at 100
        // across and is culled, but 3 pixels at 200 across and is kept.
        View view(OrthoView(100, 100, c.pixels, c.pixels), 1.0f);
        EXPECT_EQ(renderer.CullViewEntity(*e, view), c.culled) << c.what;
    }
}

// Draw order is child order, depth first, and not creation order. The second half shows that
// culling and walking are separate filters: an entity can pass the first and still be dropped by
// the second.
TEST_F(ScenePass, WalksChildrenInOrderAndHidesDisabledSubtrees)
{
    Scene scene;
    // New entities are appended to the root, so its children start as a, g, c1, c2, b. Adding c1
    // and c2 to the group takes them out of the root's list.
    Entity* a = scene.CreateCanvasEntity();
    EntityGroup* g = scene.CreateEntityGroup();
    Entity* c1 = scene.CreateCanvasEntity();
    Entity* c2 = scene.CreateCanvasEntity();
    Entity* b = scene.CreateCanvasEntity();
    g->AddChild(c2);
    // The sibling comes first and the entity to insert second, so the group ends up as c1, c2.
    g->AddChildBefore(c2, c1);
    scene.GetRootEntity()->AddChild(b);
    for (Entity* e : { a, c1, c2, b })
        Place(Impl(e), 10, 10);
    Walk(scene.GetImpl());
    EXPECT_EQ(DrawnEntities(), (std::vector<EntityImpl*> { Impl(a), Impl(c1), Impl(c2), Impl(b) }));
    // The hook records no commands of its own and there is no mask to pop, so the list must stay
    // empty.
    EXPECT_TRUE(renderer.GetDrawCommands().empty());

    drawn.clear();
    g->SetDisabled(true); // the walk stops at the group even though its children are visible
    std::vector<EntityImpl*> kept;
    scene.GetImpl().AddAllEntities(kept);
    View view(OrthoView(100, 100, 100, 100), 1.0f);
    // Culling filters the list in place and looks at each entity alone. It keeps c1 because c1
    // itself is enabled, which is why the walk has to honour the disabled group.
    renderer.CullViewEntities(kept, view);
    EXPECT_TRUE(std::find(kept.begin(), kept.end(), Impl(c1)) != kept.end());
    renderer.RenderViewEntities(scene.GetImpl().GetRootEntity(), kept, view);
    EXPECT_EQ(DrawnEntities(), (std::vector<EntityImpl*> { Impl(a), Impl(b) }));
}

// Masks nest by counting in the stencil. Drawing a mask raises the count by one where the pixel
// already equals the current depth, and content passes only where the count equals the number of
// masks around it. Popping a mask lowers those pixels again.
TEST_F(ScenePass, MasksDrawIntoTheStencilOnlyThroughWhatTheyMask)
{
    Scene scene;
    EntityGroup* g = scene.CreateEntityGroup();
    Entity* inner = scene.CreateCanvasEntity();
    Entity* mask = scene.CreateCanvasEntity(); // a direct child of the root
    Entity* innerMask = scene.CreateCanvasEntity();
    g->AddChild(inner);
    g->SetMask(mask);
    inner->SetMask(innerMask);
    Walk(scene.GetImpl());

    // The outer mask is drawn before the group's content, and the inner mask just before `inner`.
    // Both masks are also children of the root, yet neither is drawn a second time there as
    // ordinary content.
    ASSERT_EQ(DrawnEntities(), (std::vector<EntityImpl*> { Impl(mask), Impl(innerMask), Impl(inner) }));
    struct Expected {
        int ref;
        bool colorOff;
        uint8_t pass;
    };
    // The outer mask tests against 0 and leaves 1, the inner mask tests against 1 and leaves 2,
    // and `inner` tests against 2 without changing it. Only `inner` writes color.
    Expected expected[] = { { 0, true, kStencilIncrement }, { 1, true, kStencilIncrement }, { 2, false, kStencilKeep } };
    for (int i = 0; i < 3; ++i) {
        const RenderState& s = drawn[static_cast<std::size_t>(i)].state;
        EXPECT_TRUE(s.stencil_enable);
        // The low seven bits hold the mask depth. The top bit is kept out of both masks because
        // bitmap fill masks use it.
        EXPECT_EQ(s.stencil_read_mask, 0x7f);
        EXPECT_EQ(s.stencil_write_mask, 0x7f);
        EXPECT_EQ(s.stencil_func, kStencilEqual);
        EXPECT_EQ(s.stencil_ref, expected[i].ref) << i;
        EXPECT_EQ(s.color_writes_off, expected[i].colorOff) << i;
        EXPECT_EQ(s.stencil_pass_op, expected[i].pass) << i;
    }
    // Each pop covers the mask's bounds and puts every deeper pixel back.
    const auto& commands = renderer.GetDrawCommands();
    // The canvas hook adds no commands, so the two entries are exactly the two pops.
    ASSERT_EQ(commands.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const RenderState& s = commands[i].state;
        EXPECT_EQ(commands[i].shader, kShaderSolidFill);
        EXPECT_EQ(commands[i].mesh, renderer.GetUnitQuadMesh());
        EXPECT_EQ(s.stencil_func, kStencilLess);
        EXPECT_EQ(s.stencil_pass_op, kStencilReplace);
        EXPECT_TRUE(s.color_writes_off);
        // Pops run innermost first. The test is ref < stencil, so the first one, with ref 1, turns
        // pixels at 2 back into 1, and the second, with ref 0, turns 1 back into 0.
        EXPECT_EQ(s.stencil_ref, i == 0 ? 1 : 0);
    }
    EXPECT_EQ(renderer.GetMaskDepth(), 0u);

    // The fill mask may write only the top bit, so inverting flips 0x80 and leaves the depth count
    // below it intact, while the read mask lets its test see both.
    RenderState fill = renderer.GetRenderStateForBitmapFillMask();
    EXPECT_EQ(fill.stencil_read_mask, 0xff);
    EXPECT_EQ(fill.stencil_write_mask, 0x80);
    EXPECT_EQ(fill.stencil_pass_op, kStencilInvert);
}

// A mask that is not visible lets nothing through, so what it masks must vanish as well. Drawing
// the entity unmasked would show parts that should be hidden.
TEST_F(ScenePass, AnEntityWhoseMaskIsCulledIsNotDrawn)
{
    Scene scene;
    Entity* masked = scene.CreateCanvasEntity();
    Entity* mask = scene.CreateCanvasEntity();
    Entity* other = scene.CreateCanvasEntity();
    masked->SetMask(mask);
    // `mask` is deliberately left out of the list, just as if culling had removed it; the entity
    // it masks is still in it.
    std::vector<EntityImpl*> visible { scene.GetImpl().GetRootEntity(), Impl(masked), Impl(other) };
    renderer.RenderViewEntities(scene.GetImpl().GetRootEntity(), visible, View(OrthoView(100, 100, 100, 100), 1.0f));
    EXPECT_EQ(DrawnEntities(), std::vector<EntityImpl*> { Impl(other) });
}

// Seven bits count up to 127, so a 128th nested mask has no value left. It is skipped and logged,
// and the content inside it is still drawn, tested against depth 127.
TEST_F(ScenePass, MasksBeyondTheStencilsDepthAreNotAppliedAndLogged)
{
    LogCapture log;
    SceneImpl scene;
    EntityGroupImpl* parent = scene.GetRootEntity();
    EntityImpl* deepest = nullptr;
    for (int depth = 0; depth < 128; ++depth) {
        EntityGroupImpl* g = scene.CreateEntityGroup();
        parent->AddChild(g);
        // The mask stays a child of the root, outside the chain of groups, so the chain itself
        // holds just the groups and the deepest canvas.
        g->SetMask(scene.CreateCanvasEntity());
        parent = g;
    }
    deepest = scene.CreateCanvasEntity();
    parent->AddChild(deepest);
    Walk(scene);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().entity, deepest);
    EXPECT_EQ(drawn.back().state.stencil_ref, 127); // the 128th mask was left out
    EXPECT_TRUE(log.Contains("masks nested deeper than 127 are not applied"));
    // One pop for each mask that was applied; the skipped one must not be popped, or the depth
    // would drop below its start.
    EXPECT_EQ(renderer.GetDrawCommands().size(), 127u);
}

TEST_F(ScenePass, RenderSceneGathersWhatTheViewCovers)
{
    auto scene = std::make_shared<Scene>();
    Entity* near = scene->CreateCanvasEntity();
    Entity* far = scene->CreateCanvasEntity();
    Impl(near)->SetPosition(glm::dvec3(10, 10, 0));
    Place(Impl(near), 10, 10);
    Place(Impl(far), 500, 500);
    // No Update or Ready is called beforehand: RenderScene has to bring the scene up to date
    // itself, which the IsReady check confirms.
    RenderPassFlags flags = renderer.RenderScene(scene, OrthoView(100, 100, 100, 100), true);
    EXPECT_FALSE(flags.loading);
    EXPECT_FALSE(flags.incomplete);
    EXPECT_TRUE(scene->GetImpl().IsReady());
    EXPECT_EQ(DrawnEntities(), std::vector<EntityImpl*> { Impl(near) });
    // `far` was dropped by the spatial query and never reached the per-entity cull.
    EXPECT_GE(renderer.GetStatistics().spatial_culled, 1);

    // A perspective view gathers every entity and culls them one by one.
    drawn.clear();
    ViewDef perspective;
    perspective.camera.perspective = true;
    perspective.camera.SetFrustum(-1, 1, -1, 1, 1, 1000);
    perspective.camera.z = -100;
    perspective.viewport = Viewport { 0, 0, 100, 100 };
    View view(perspective, 1.0f);
    ASSERT_TRUE(view.IsPerspective());
    std::vector<EntityImpl*> gathered;
    renderer.GetEntitiesInView(scene->GetImpl(), view.world_bounds, true, gathered);
    // The count includes the root and `far`, although `far` lies well outside the 100-unit
    // orthographic view used above.
    EXPECT_EQ(gathered.size(), scene->GetImpl().GetNumEntities());
}

// The last argument of RenderScene decides what happens to a pass that is still loading: true
// drops its commands, false executes them. The flags report loading either way, so a caller can
// tell that the frame is not final.
TEST_F(ScenePass, DiscardingAnUnfinishedPassExecutesNothing)
{
    auto scene = std::make_shared<Scene>();
    Entity* image = scene->CreateImageEntity();
    Entity* masked = scene->CreateCanvasEntity();
    Place(Impl(image), 10, 10);
    Place(Impl(masked), 30, 30);
    // The mask makes the pass record a pop, so there is a real command to drop in the first pass
    // and to find in the second.
    masked->SetMask(scene->CreateCanvasEntity());
    Place(Impl(masked->GetMask()), 30, 30);
    renderer.SetEntityDraw(Entity::kImage, [this](EntityImpl&, const View&) {
        renderer.SetPassLoading(); // still loading: drawn with a placeholder
        return true;
    });
    // Earlier back end calls, such as those made while starting the frame, would otherwise be
    // searched as well.
    calls->Clear();
    RenderPassFlags flags = renderer.RenderScene(scene, OrthoView(100, 100, 100, 100), true);
    EXPECT_TRUE(flags.loading);
    EXPECT_FALSE(flags.incomplete);
    EXPECT_TRUE(renderer.GetDrawCommands().empty());
    for (const std::string& call : calls->calls)
        EXPECT_EQ(call.find("Draw"), std::string::npos) << call;

    // Kept, the same pass reaches the back end with the stencil states.
    flags = renderer.RenderScene(scene, OrthoView(100, 100, 100, 100), false);
    EXPECT_TRUE(flags.loading);
    // The covering quad has six indices, two triangles. The canvas and image hooks draw nothing,
    // so this call comes from the mask's pop.
    bool drewCover = std::any_of(calls->calls.begin(), calls->calls.end(),
        [](const std::string& call) { return call.find("DrawIndexedPrimitives(6") != std::string::npos; });
    // With a single mask, the pop returns to depth 0, hence ref=0; 127 is the 0x7f depth mask in
    // decimal.
    bool stencilLess = std::any_of(calls->calls.begin(), calls->calls.end(),
        [](const std::string& call) { return call.find("stencil=1 read=127 write=127 ref=0 func=1") != std::string::npos; });
    EXPECT_TRUE(drewCover);
    EXPECT_TRUE(stencilLess);
}

namespace {
// Stands in for an image whose levels halve in size: 1024 × 512, 512 × 256, 256 × 128, 128 × 64
// and 64 × 32 for levels 0 to 4. A level counts as loaded whatever area is asked about.
struct FakeImage {
    std::vector<int> loaded;
    std::vector<int> requested;
    int levels = 5;
    int GetNumLevels() const { return levels; }
    glm::ivec2 GetLevelSize(int level) const { return glm::ivec2(1024 >> level, 512 >> level); }
    bool IsAreaLoaded(int level, const TBounds2D<float>&, bool) const
    {
        return std::find(loaded.begin(), loaded.end(), level) != loaded.end();
    }
    void LoadAreaAsync(int level, const TBounds2D<float>&, bool) { requested.push_back(level); }
};

// Shape levels run the other way from image levels: a higher number is finer. Each level's mesh
// value is level × 100, so a result shows which level it came from.
struct FakeShape {
    std::vector<int> cached;
    std::vector<int> generated;
    bool IsLODCached(int level) const { return std::find(cached.begin(), cached.end(), level) != cached.end(); }
    void GenerateLOD(int level, bool) { generated.push_back(level); }
    int GetDrawMeshes(int level) const { return level * 100; }
};
} // namespace

// The wanted level is used when loaded, otherwise a finer one, then a coarser one, and -1 when
// there is none. With only level 4 loaded and 2 wanted, 4 is used and 3 is requested, so detail
// improves one step at a time.
TEST(LevelSelect, ImageLevelsFallBackToTheNearestLoaded)
{
    struct Case {
        std::vector<int> loaded;
        int wanted;
        int used;
        std::vector<int> requested;
    };
    for (const Case& c : {
             Case { { 2 }, 2, 2, {} },
             Case { { 4 }, 2, 4, { 3 } },
             Case { { 0, 4 }, 2, 0, { 2 } }, // a finer level wins over a coarser one
             Case { {}, 2, -1, {} },
         }) {
        FakeImage image;
        image.loaded = c.loaded;
        EXPECT_EQ(SelectImageLOD(image, TBounds2D<float>(glm::vec2(0), glm::vec2(10)), c.wanted, false), c.used);
        EXPECT_EQ(image.requested, c.requested);
    }
    FakeImage image;
    // The coarsest level that still covers the size on both axes wins: level 4 is 64 × 32 and too
    // small for 100 × 50.
    EXPECT_EQ(BestImageLevel(image, glm::vec2(100, 50)), 3); // 128 × 64
    // Even level 0 is only 1024 wide, so the finest level is the best available answer.
    EXPECT_EQ(BestImageLevel(image, glm::vec2(2000, 10)), 0);
    image.levels = 1;
    EXPECT_EQ(BestImageLevel(image, glm::vec2(1, 1)), 0);
    image.levels = 0;
    EXPECT_EQ(BestImageLevel(image, glm::vec2(1, 1)), -1);
}

// A miss always generates the wanted level, whatever is used meanwhile. With 1 and 4 cached and 2
// wanted, 4 is drawn because it is finer, and 2 is generated.
TEST(LevelSelect, ShapeLevelsPreferFinerCachedLevels)
{
    struct Case {
        std::vector<int> cached;
        int wanted;
        int used;
        int meshes;
        std::vector<int> generated;
    };
    for (const Case& c : {
             Case { { 2 }, 2, 2, 200, {} },
             Case { { 1, 4 }, 2, 4, 400, { 2 } },
             Case { { 1 }, 2, 1, 100, { 2 } },
             Case { {}, 3, -1, 0, { 3 } },
         }) {
        FakeShape shape;
        shape.cached = c.cached;
        auto [meshes, used] = GetDrawMeshesForShape(shape, c.wanted);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(meshes, c.meshes);
        EXPECT_EQ(shape.generated, c.generated);
    }
}

namespace {
// An image model whose levels load as the test says; it records the areas asked about.
struct FakeImageModel : FakeImage {
    bool isLoaded = true;
    bool failed = false;
    mutable std::vector<TBounds2D<float>> areas;
    bool IsLoaded() const { return isLoaded; }
    bool HasFailed() const { return failed; }
    int GetWidth() const { return 1024; }
    int GetHeight() const { return 512; }
    // Hides the base method and does not override it, so the area is recorded only when the caller
    // sees the static type FakeImageModel. `areas` is mutable because this query is const.
    bool IsAreaLoaded(int level, const TBounds2D<float>& area, bool repeat) const
    {
        areas.push_back(area);
        return FakeImage::IsAreaLoaded(level, area, repeat);
    }
};

// glm matrices are indexed by column first, so m[3] holds the translation.
glm::dmat4 SquareAt(double x, double y, double side)
{
    glm::dmat4 m(1.0);
    m[0][0] = m[1][1] = side;
    m[3][0] = x;
    m[3][1] = y;
    return m;
}
} // namespace

TEST_F(ScenePass, LocalViewBoundsFollowTheMatrixAndThePerspectiveDepth)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    View ortho(OrthoView(100, 100, 100, 100), 1.0f);
    TBounds2D<float> local = GetLocalViewBounds(*e, SquareAt(10, 20, 2), ortho);
    // The world bounds 0 to 100 go through the inverse matrix: x gives (0 − 10) / 2 = -5 and (100
    // − 10) / 2 = 45, y gives -10 and 40.
    EXPECT_EQ(local, TBounds2D<float>(glm::vec2(-5, -10), glm::vec2(45, 40)));

    ViewDef def;
    def.camera.perspective = true;
    def.camera.SetFrustum(-1, 1, -1, 1, 1, 1000);
    def.camera.z = -100;
    def.viewport = Viewport { 0, 0, 100, 100 };
    View perspective(def, 1.0f);
    // The camera sits at z = -100, so the entity is 150 away and the plane at z = 0 is 100 away,
    // which makes the visible slice one and a half times as wide.
    e->SetPosition(glm::dvec3(0, 0, 50)); // deeper than the plane at z = 0 sees more
    double depth = (perspective.view_matrix * glm::dvec4(e->GetPosition(), 1.0)).z;
    // The matrix is the identity, so the depth can only have come from the entity's own position.
    TBounds2D<float> far = GetLocalViewBounds(*e, glm::dmat4(1.0), perspective);
    TBounds2D<double> expected = perspective.ComputeWorldBounds(depth);
    EXPECT_NEAR(far.GetSize().x, expected.GetSize().x, 1e-3);
    EXPECT_GT(far.GetSize().x, static_cast<float>(perspective.world_bounds.GetSize().x));
}

// Ready means the best level itself is loaded, so even a finer one does not count and level 3 is
// still requested. A failed model is ready because waiting would never end, and a loading model is
// not ready but requests nothing yet.
TEST_F(ScenePass, ImagesAreReadyOnlyAtTheirBestLevel)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateImageEntity();
    View view(OrthoView(100, 100, 100, 100), 1.0f);
    glm::dmat4 model = SquareAt(0, 0, 50); // the whole image shows 50 × 50 pixels
    struct Case {
        const char* what;
        bool loaded;
        bool failed;
        std::vector<int> levels;
        bool ready;
        std::vector<int> requested;
    };
    for (const Case& c : {
             Case { "best level loaded", true, false, { 3 }, true, {} }, // 128 × 64 covers 50 × 50
             Case { "only a coarser level", true, false, { 4 }, false, { 3 } },
             Case { "a finer level", true, false, { 1 }, false, { 3 } },
             Case { "model loading", false, false, {}, false, {} },
             Case { "model failed", false, true, {}, true, {} },
         }) {
        FakeImageModel image;
        image.isLoaded = c.loaded;
        image.failed = c.failed;
        image.loaded = c.levels;
        // Level 4 is only 32 pixels high and cannot cover 50, so 3 is the best level in every
        // case, whatever is loaded.
        EXPECT_EQ(BestImageEntityLOD(image, model, view), 3) << c.what;
        EXPECT_EQ(PreloadImageLOD(*e, image, model, TBounds2D<float>(glm::vec2(0), glm::vec2(1)), view), c.ready) << c.what;
        EXPECT_EQ(image.requested, c.requested) << c.what;
        if (c.loaded) {
            // The view covers twice the image; the clip keeps it, in full-resolution pixels.
            ASSERT_FALSE(image.areas.empty());
            EXPECT_EQ(image.areas.front(), TBounds2D<float>(glm::vec2(0), glm::vec2(1024, 512))) << c.what;
        }
    }

    // A clip to the left half asks only for that half.
    FakeImageModel image;
    image.loaded = { 3 };
    // The clip is given in fractions of the image, so half the width becomes 512 of the 1024
    // full-resolution pixels.
    EXPECT_TRUE(PreloadImageLOD(*e, image, model, TBounds2D<float>(glm::vec2(0), glm::vec2(0.5f, 1)), view));
    EXPECT_EQ(image.areas.front(), TBounds2D<float>(glm::vec2(0), glm::vec2(512, 512)));
}

// The visible part of the submesh is mapped back through the fill matrix: 50 units at 0.1 units
// per image pixel come to 500 pixels on each axis. The comparison has a tolerance because 0.1f is
// not exact.
TEST_F(ScenePass, BitmapFillsAskForTheAreaTheViewShowsInImagePixels)
{
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    View view(OrthoView(100, 100, 100, 100), 1.0f);
    glm::mat3 fill(1.0f); // image pixels into the entity's space, ten to the unit
    fill[0][0] = fill[1][1] = 0.1f;
    TBounds2D<float> submesh(glm::vec2(0), glm::vec2(50, 50));
    FakeImageModel image;
    image.loaded = { 3 }; // 128 × 64 covers the 102.4 × 51.2 pixels the fill's image takes
    EXPECT_TRUE(PreloadBitmapFillLOD(*e, image, glm::dmat4(1.0), fill, submesh, true, view));
    ASSERT_EQ(image.areas.size(), 1u);
    EXPECT_NEAR(image.areas[0].Maxs().x, 500, 1e-3);
    EXPECT_NEAR(image.areas[0].Maxs().y, 500, 1e-3);
    // Level 2 is finer than needed, but as with image entities only the best level makes the fill
    // ready.
    image.loaded = { 2 };
    EXPECT_FALSE(PreloadBitmapFillLOD(*e, image, glm::dmat4(1.0), fill, submesh, true, view));
    EXPECT_EQ(image.requested, std::vector<int> { 3 });
}

TEST_F(ScenePass, PreloadingAsksEveryEntityAndNeverTrustsMovies)
{
    SceneImpl scene;
    EntityImpl* image = scene.CreateImageEntity();
    EntityImpl* canvas = scene.CreateCanvasEntity();
    EntityImpl* group = scene.CreateEntityGroup();
    View view(OrthoView(100, 100, 100, 100), 1.0f);
    std::vector<EntityImpl*> list { image, canvas, group };
    EXPECT_TRUE(renderer.PreloadLODs(list, view)) << "kinds without content wait for nothing";

    std::vector<EntityImpl*> asked;
    renderer.SetEntityPreload(Entity::kImage, [&](EntityImpl& entity, const View&) {
        asked.push_back(&entity);
        return false;
    });
    renderer.SetEntityPreload(Entity::kCanvas, [&](EntityImpl& entity, const View&) {
        asked.push_back(&entity);
        return true;
    });
    // The image's false must not end the loop early. Otherwise the canvas would not start loading
    // until the image was done.
    EXPECT_FALSE(renderer.PreloadLODs(list, view));
    EXPECT_EQ(asked, (std::vector<EntityImpl*> { image, canvas })) << "the canvas still asks for its levels";
    // The hooks hold a reference to the local `asked`, so they are removed before it goes out of
    // scope.
    renderer.SetEntityPreload(Entity::kImage, nullptr);
    renderer.SetEntityPreload(Entity::kCanvas, nullptr);

    struct Movie final : EntityImpl {
        explicit Movie(SceneImpl& s) : EntityImpl(s, Entity::kSWF, facade) {}
        TBounds2D<float> GetBounds() override { return kDefaultLocalBounds; }
        Entity facade { this };
    };
    Movie* movie = scene.CreateEntity<Movie>();
    // No hook is set for this kind, yet unlike the group it makes the whole list count as not
    // ready.
    EXPECT_FALSE(renderer.PreloadLODs({ group, movie }, view));

    FakeShape levels, missing;
    levels.cached = { 2 };
    std::vector<FakeShape*> shapes { &levels, &missing };
    // One missing shape makes the result false, and its level is generated by the same call, so
    // calling again later can succeed.
    EXPECT_FALSE(PreloadShapeLODs(shapes, 2));
    EXPECT_EQ(missing.generated, std::vector<int> { 2 });
    EXPECT_TRUE(PreloadShapeLODs(std::vector<FakeShape*> { &levels }, 2));
}

// Supersampling doubles the pixel viewport, origin included, but not the world area. Temporal
// antialiasing shifts only the projection, and the bounds and cull factor stay unjittered so that
// culling does not change from frame to frame.
TEST_F(ScenePass, SupersamplingScalesThePassAndTemporalAntialiasingJittersIt)
{
    ViewDef def = OrthoView(100, 100, 100, 100);
    def.viewport = Viewport { 10, 20, 100, 100 };
    View plain = renderer.MakePassView(def);
    EXPECT_EQ(plain.scale, 1.0f);
    EXPECT_EQ(plain.viewport.width, 100);

    renderer.SetAntialiasMode(kAntialiasSSAA);
    View ssaa = renderer.MakePassView(def);
    EXPECT_EQ(ssaa.scale, 2.0f);
    EXPECT_EQ(ssaa.viewport.x, 20);
    EXPECT_EQ(ssaa.viewport.y, 40);
    EXPECT_EQ(ssaa.viewport.width, 200);
    EXPECT_EQ(ssaa.viewport.height, 200);
    EXPECT_EQ(ssaa.world_bounds, plain.world_bounds);
    // Twice the pixels: a radius of 1.5 units covers three of them and is drawn.
    SceneImpl scene;
    EntityImpl* e = scene.CreateCanvasEntity();
    double side = 1.5 / std::sqrt(0.5);
    e->SetTransform(glm::dvec2(50, 50), glm::dvec2(side, side), 0.0);
    EXPECT_TRUE(renderer.CullViewEntity(*e, plain));
    EXPECT_FALSE(renderer.CullViewEntity(*e, ssaa));

    renderer.SetAntialiasMode(kAntialiasTAA);
    View taa = renderer.MakePassView(def);
    glm::dmat4 jittered = TAA::JitterProjection(plain.projection, 100, 100, renderer.GetFrameIndex());
    EXPECT_EQ(taa.projection, jittered);
    // The combined matrix has to be rebuilt from the jittered projection; leaving the plain one in
    // place would cancel the jitter for anything that uses it.
    EXPECT_EQ(taa.view_projection, jittered * plain.view_matrix);
    EXPECT_NE(taa.view_projection, plain.view_projection);
    EXPECT_EQ(taa.world_bounds, plain.world_bounds);
    EXPECT_EQ(taa.cull_radius_factor, plain.cull_radius_factor);
    renderer.SetAntialiasMode(kAntialiasNone);

    auto shared = std::make_shared<Scene>();
    renderer.LoadScene(shared);
    EXPECT_TRUE(shared->GetImpl().IsReady());
    ASSERT_FALSE(renderer.GetLoadedScenes().empty());
    // The list holds weak pointers, so being in it does not keep a scene alive, and an entry must
    // be locked before use.
    EXPECT_EQ(renderer.GetLoadedScenes().back().lock(), shared);
}
