/*
 * Follows a text entity from its model to the draw commands, mainly the choice between textured
 * and vector glyphs. UpdateViewState works out how many pixels the em covers on screen, picks a
 * textured level or gathers the vector glyphs in view, and starts jobs for outlines that have no
 * mesh yet. Textures fill in until those jobs have run, so several cases update, run the jobs and
 * update again. Other cases cover model ownership, bounds, entity counts and clearing of the glyph
 * caches.
 */
#include "content_fixture.h"
#include "glyph_test_support.h"

#include <kevra/renderer/scene.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/text_entity_impl.h>
#include <kevra/renderer/view.h>
#include <kevra/text/character_style_container.h>
#include <kevra/text/text.h>
#include <kevra/text/text_view.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {

using Flags = std::pair<int32_t, int32_t>;

// Provides a scene with one text entity and a single registered glyph, number 1 of the embedded
// face. Flags holds the pair returned by UpdateViewState: the second value is 1 when vectors are
// wanted, the first when what is wanted can be drawn without textures standing in.
class TextEntities : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        // A box 10 units high standing on the baseline, in a 24-unit em.
        RegisterBox(fonts, 1, 10, 10, 0, -10);
    }
    // Entities go before the renderer's reset releases the models they own.
    void TearDown() override
    {
        scene.reset();
        ContentFixture::TearDown();
    }
    // World units 0 … 100 on both axes over a square viewport of `pixels`.
    static View ViewOf(int pixels)
    {
        // One unit covers pixels / 100 pixels, so ViewOf(400) shows 4 pixels a unit and
        // ViewOf(800) shows 8.
        ViewDef def;
        def.camera.SetOrtho(0, 100, 0, 100, -1, 1);
        def.viewport = Viewport { 0, 0, pixels, pixels };
        return View(def, 1.0f);
    }
    TextModelLocal* Model(std::vector<TextShapes::Glyph> glyphs)
    {
        TextShapes shapes;
        shapes.fonts = { kEmbeddedFace };
        shapes.glyphs = std::move(glyphs);
        // The bounds are fixed at 0 to 100 and do not come from the glyphs, so a glyph may lie far
        // outside them. The model belongs to the manager's caller, not to the entity it is later
        // set on.
        return static_cast<TextModelLocal*>(models.CreateTextModel(shapes, TBounds2D<float>(glm::vec2(0, 0), glm::vec2(100, 100))));
    }
    static TextShapes::Glyph At(float x, float y, float scale = 1) { return TextShapes::Glyph { x, y, 1, 0xffffffff, 0, scale }; }

    RendererFontManager& fonts = renderer.GetGlyphManager();
    // Must stay declared before entity, whose initializer already calls into the scene.
    std::unique_ptr<SceneImpl> scene = std::make_unique<SceneImpl>();
    TextEntityImpl* entity = scene->CreateTextEntity();
};

TEST_F(TextEntities, TheOnScreenEmSizePicksTexturesOrVectors)
{
    TextModelLocal* model = Model({ At(50, 50) });
    entity->SetModel(model);

    // 4 pixels a unit: the 24-unit em is exactly 96 pixels, still textured, at the finest level.
    EXPECT_FLOAT_EQ(entity->GetWindowScale(ViewOf(400)), 96.0f);
    EXPECT_EQ(entity->UpdateViewState(ViewOf(400)), Flags(0, 0));
    // Level 4 is used at 96 pixels to the em and, below, level 2 at 24.
    EXPECT_EQ(entity->GetTexturedLevel(), 4);
    EXPECT_EQ(entity->GetTexturedBuffers().size(), 1u);

    EXPECT_EQ(entity->UpdateViewState(ViewOf(100)), Flags(0, 0));
    EXPECT_EQ(entity->GetTexturedLevel(), 2) << "24 pixels to the em";

    // Larger: vectors are wanted, but the glyph has no mesh yet, so textures stand in while it is made.
    EXPECT_EQ(entity->UpdateViewState(ViewOf(800)), Flags(0, 1));
    EXPECT_EQ(entity->GetTexturedLevel(), 4);
    EXPECT_FALSE(entity->GetTexturedBuffers().empty());
    ASSERT_EQ(entity->GetVectorGlyphs().size(), 1u);
    EXPECT_EQ(jobs.NumWaitingJobs(), 1) << "its tessellation was started";
    EXPECT_EQ(entity->UpdateViewState(ViewOf(800)), Flags(0, 1));
    EXPECT_EQ(jobs.NumWaitingJobs(), 1) << "and not again";

    jobs.RunUntilIdle();
    // With the mesh finished, the first flag turns to 1 and no textures are needed.
    EXPECT_EQ(entity->UpdateViewState(ViewOf(800)), Flags(1, 1));
    // The argument is the scale of the 800 pixel view, 8 pixels a unit.
    EXPECT_TRUE(entity->CacheVectorGlyphModels(8.0));
}

TEST_F(TextEntities, VectorsWantedWithNoGlyphInViewDrawNothing)
{
    entity->SetModel(Model({ At(500, 500) }));
    // Nothing in view means nothing is missing, so the state counts as complete and no job is
    // posted for the glyph at (500, 500).
    EXPECT_EQ(entity->UpdateViewState(ViewOf(800)), Flags(1, 1));
    EXPECT_TRUE(entity->GetVectorGlyphs().empty());
    EXPECT_TRUE(entity->GetTexturedBuffers().empty()) << "no textured update";
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);

    // The entity's transform carries the view into the model: moved by -450 the glyph is in view.
    entity->SetTransform(glm::dvec2(-450, -450), glm::dvec2(1, 1), 0);
    // 500 - 450 = 50 lies within the view's 0 to 100. The glyph now counts, has no mesh, and
    // brings the first flag back to 0.
    EXPECT_EQ(entity->UpdateViewState(ViewOf(800)), Flags(0, 1));
    EXPECT_EQ(entity->GetVectorGlyphs().size(), 1u);
}

TEST_F(TextEntities, TheLargestGlyphScaleFollowsTheModelButNotAnEmptyOne)
{
    EXPECT_EQ(entity->GetLargestGlyphScale(), 1.0f);
    EXPECT_EQ(entity->GetBounds().Mins(), EntityImpl::kDefaultLocalBounds.Mins());
    TextModelLocal* empty = Model({});
    entity->SetModel(empty);
    EXPECT_EQ(entity->GetLargestGlyphScale(), 1.0f);
    // An empty model asks for neither kind of drawing, even at a size where vectors would be
    // wanted.
    EXPECT_EQ(entity->UpdateViewState(ViewOf(800)), Flags(0, 0));

    entity->SetModel(Model({ At(0, 0, 1), At(10, 0, 3), At(20, 0, 2) }));
    EXPECT_EQ(entity->GetLargestGlyphScale(), 3.0f);
    // The largest glyph decides, wherever it stands in the list: 24 units × 3 × 1 pixel a unit =
    // 72.
    EXPECT_FLOAT_EQ(entity->GetWindowScale(ViewOf(100)), 72.0f);
    EXPECT_EQ(entity->GetBounds().Maxs(), glm::vec2(100, 100));
    entity->SetModel(empty);
    // An empty model has no glyph to take a scale from, so the previous value of 3 stays rather
    // than going back to 1.
    EXPECT_EQ(entity->GetLargestGlyphScale(), 3.0f);
}

TEST_F(TextEntities, SetViewReplacesTheModelItOwns)
{
    Text text("Some text", 1000, CharacterStyleContainer::DEFAULT_FALLBACK);
    TextView view(*renderer.GetFontManager(), text, CharacterStyleContainer::DEFAULT_FALLBACK);
    int32_t before = Statistics::statics.text_models;
    entity->SetView(view);
    TextModel* first = entity->GetModel();
    entity->SetView(view);
    EXPECT_NE(entity->GetModel(), nullptr);
    EXPECT_EQ(Statistics::statics.text_models, before + 1) << "the first was released";
    // Front and back being the same shows that the list holds exactly one model.
    EXPECT_EQ(models.GetTextModels().Front(), models.GetTextModels().Back());
    EXPECT_EQ(entity->GetShapedText().glyphs.size(), view.GetShapes(0, 0).glyphs.size());
    (void)first;

    // A model set from outside is the caller's; the owned one goes with the entity.
    TextModelLocal* outside = Model({ At(0, 0) });
    entity->SetModel(outside);
    // Three steps lead to the count below: the owned model made before + 1, the outside one before
    // + 2, and deleting the entity releases only the owned one.
    scene->DeleteEntity(entity);
    EXPECT_EQ(Statistics::statics.text_models, before + 1) << "only the caller's model is left";
    EXPECT_EQ(models.GetTextModels().Front(), outside);
}

TEST_F(TextEntities, ScenesMakeTextEntitiesThatLayTextOut)
{
    int32_t entitiesBefore = Statistics::statics.text_entities;
    Scene facadeScene;
    TextEntity* text = facadeScene.CreateTextEntity();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetType(), Entity::kText);
    // A new entity is attached to the scene's root without a separate call.
    EXPECT_EQ(text->GetParent(), facadeScene.GetRootEntity());
    EXPECT_EQ(Statistics::statics.text_entities, entitiesBefore + 1);
    text->Create("Hello", 1000, CharacterStyleContainer::DEFAULT_FALLBACK);
    EXPECT_EQ(text->GetShapedText().glyphs.size(), 5u);
    EXPECT_GT(text->GetBounds().GetSize().x, 0.0f);
    facadeScene.DeleteEntity(text);
    EXPECT_EQ(Statistics::statics.text_entities, entitiesBefore);
}

TEST_F(TextEntities, InvalidatingTheGlyphCacheDropsAtlasesAndOrdinaryOutlines)
{
    TextModelLocal* model = Model({ At(50, 50) });
    entity->SetModel(model);
    entity->UpdateViewState(ViewOf(400));
    ASSERT_EQ(model->GetTexturedBuffers(4).size(), 1u);
    // Asks for a glyph of an ordinary face so that its outline is in the shape cache and there is
    // something to drop.
    fonts.GetGlyphShape(FontFaceId::DEFAULT, 3);

    // Called on the class, not on the entity, yet it empties the buffers of the model as well as
    // the shared caches.
    TextEntity::InvalidateRendererGlyphCache();
    EXPECT_TRUE(model->GetTexturedBuffers(4).empty());
    EXPECT_TRUE(fonts.GetTextureCache().GetAtlases().empty());
    EXPECT_FALSE(fonts.GetShapeCache().Contains({ FontFaceId::DEFAULT, 3 }));
    // The embedded outline was registered by hand in SetUp, and the rebuild below still draws from
    // it.
    EXPECT_TRUE(fonts.GetShapeCache().Contains({ kEmbeddedFace, 1 }));

    entity->UpdateViewState(ViewOf(400));
    EXPECT_EQ(model->GetTexturedBuffers(4).size(), 1u) << "rebuilt on the next draw";
}

} // namespace

namespace {

// Lists the shader of each queued draw in order, so a comparison checks both the number of draws
// and their kind.
std::vector<int> Programs(const Renderer& renderer)
{
    std::vector<int> out;
    for (const Renderer::DrawCommand& c : renderer.GetDrawCommands())
        out.push_back(static_cast<int>(c.shader));
    return out;
}

TEST_F(TextEntities, LargeTextIsDrawnFromVectorGlyphsOnceTheyAreReadyAndSmallTextFromTextures)
{
    entity->SetModel(Model({ At(50, 50) }));
    View view = ViewOf(400); // 96 pixels to the em at scale 1
    auto draw = [&](double emPixels) {
        // The view gives 96 pixels at scale 1, so dividing by 96 makes the em exactly emPixels
        // high: 90 gives a scale of 0.9375.
        entity->SetTransform(glm::dvec2(0, 0), glm::dvec2(emPixels / 96.0, emPixels / 96.0), 0);
        // Without this, commands from the previous draw would still be in the list that Programs
        // reads.
        renderer.DiscardDrawCommands();
        return renderer.RenderViewEntities(entity, { entity }, view);
    };

    RenderPassFlags flags = draw(100);
    EXPECT_TRUE(flags.incomplete) << "textures stand in while the outline is made";
    EXPECT_EQ(Programs(renderer), std::vector<int>({ kShaderAlphaCutout }));
    jobs.RunUntilIdle();
    flags = draw(100);
    EXPECT_FALSE(flags.incomplete);
    std::vector<int> programs = Programs(renderer);
    ASSERT_FALSE(programs.empty());
    // Every command must be a solid fill. The number of commands is left open, but the check above
    // rules out an empty list, for which this would hold trivially.
    EXPECT_EQ(std::count(programs.begin(), programs.end(), int(kShaderSolidFill)), std::ptrdiff_t(programs.size()));
    EXPECT_EQ(renderer.GetStatistics().vector_texts, 1);

    // 90 is back under the 96 pixel limit, so textures are used even though the outline's mesh is
    // ready.
    draw(90);
    EXPECT_EQ(Programs(renderer), std::vector<int>({ kShaderAlphaCutout }));
    // Compares addresses: the command points at the entity's own constants, so these must outlive
    // the queued command.
    EXPECT_EQ(renderer.GetDrawCommands()[0].constants, &entity->GetConstants());
    ColorTransform tint;
    tint.mul = Color { 1, 0, 0, 1 };
    entity->SetColorTransform(tint);
    // The constants are read after this draw. The tint also moves the text to the shader variant
    // that applies a colour transform.
    draw(90);
    EXPECT_EQ(Programs(renderer), std::vector<int>({ kShaderAlphaCutoutCxform }));
    // Index 1 is green, which the tint multiplies by 0.
    EXPECT_EQ(entity->GetConstants().color_mul[1], 0.0f);
    EXPECT_GE(renderer.GetStatistics().text_entities, 1);
}

} // namespace
