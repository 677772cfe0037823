/*
 * Checks what a TextModelLocal builds from shaped text: textured quads per level, vector shapes
 * for bullets and underlines, and the vector glyphs inside given bounds. UpdateTexturedBuffers
 * rasterises the glyphs into atlases and groups their quads into one mesh per atlas, splitting
 * where 16-bit indices run out. Those meshes and atlases live in shared caches that may drop them
 * at any time, so a level has to be emptied or rebuilt when that happens. Small registered boxes
 * stand in for real outlines, which lets sizes and texture coordinates be worked out by hand.
 */
#include "content_fixture.h"
#include "glyph_test_support.h"

#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/mesh_manager.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/text_model.h>
#include <kevra/text/character_style_container.h>
#include <kevra/text/text.h>
#include <kevra/text/text_view.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {

class TextModels : public ContentFixture {
protected:
    static TextShapes::Glyph Glyph(float x, float y, uint32_t glyph, float scale = 1, uint32_t colour = 0xff0000ff)
    {
        return TextShapes::Glyph { x, y, glyph, colour, 0, scale };
    }
    static TextShapes Shapes(std::vector<TextShapes::Glyph> glyphs)
    {
        TextShapes shapes;
        shapes.fonts = { kEmbeddedFace };
        shapes.glyphs = std::move(glyphs);
        return shapes;
    }
    // Returns a reference only for convenience; the model is created through the model manager and
    // is not released by going out of scope. The bounds are fixed and unrelated to the glyphs
    // passed in.
    TextModelLocal& Make(const TextShapes& shapes)
    {
        return *static_cast<TextModelLocal*>(models.CreateTextModel(shapes, TBounds2D<float>(glm::vec2(-50, -20), glm::vec2(50, 20))));
    }
    static std::vector<VertexPTC> Vertices(const TexturedBuffer& buffer)
    {
        // The mesh covers only part of the recorded buffer, so both offset and size are needed to
        // read its own vertices.
        const GPUBuffer& range = buffer.mesh->vertices;
        std::vector<uint8_t> bytes = kevra::render::testing::ReadRecordedBuffer(*range.buffer, range.offset, range.size);
        std::vector<VertexPTC> vertices(bytes.size() / sizeof(VertexPTC));
        std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(VertexPTC));
        return vertices;
    }

    RendererFontManager& fonts = renderer.GetGlyphManager();
};

TEST_F(TextModels, AModelOfAViewIsCentredOnTheOrigin)
{
    Text text("Centred text", 1000, CharacterStyleContainer::DEFAULT_FALLBACK);
    TextView view(*renderer.GetFontManager(), text, CharacterStyleContainer::DEFAULT_FALLBACK);
    int32_t before = Statistics::statics.text_models;
    auto* model = static_cast<TextModelLocal*>(models.CreateTextModel(view));
    EXPECT_EQ(Statistics::statics.text_models, before + 1);
    float w = float(view.GetWidth());
    float h = float(view.GetHeight());
    ASSERT_GT(w, 0.0f);
    // The layout starts at its top-left corner, so moving it by half its size puts the centre at
    // the origin. The bounds and the glyph positions must move by the same amount, which the
    // checks below compare with an unshifted layout.
    EXPECT_EQ(model->GetBounds().Mins(), glm::vec2(-w / 2, -h / 2));
    EXPECT_EQ(model->GetBounds().Maxs(), glm::vec2(w / 2, h / 2));
    TextShapes unshifted = view.GetShapes(0, 0);
    ASSERT_EQ(model->GetShapedText().glyphs.size(), unshifted.glyphs.size());
    ASSERT_FALSE(unshifted.glyphs.empty());
    EXPECT_FLOAT_EQ(model->GetShapedText().glyphs[0].x, unshifted.glyphs[0].x - w / 2);
    EXPECT_FLOAT_EQ(model->GetShapedText().glyphs[0].y, unshifted.glyphs[0].y - h / 2);
    models.ReleaseModel(model);
    EXPECT_EQ(Statistics::statics.text_models, before);
    EXPECT_TRUE(models.GetTextModels().IsEmpty());
}

TEST_F(TextModels, GlyphsOfOneAtlasBecomeOneBufferOfQuads)
{
    RegisterBox(fonts, 1, 10, 12);
    // An empty box takes up no quad: of the three glyphs only two are visible, giving 12 indices
    // and 8 vertices.
    RegisterBox(fonts, 2, 0, 0); // a space
    // At level 2 glyphs are rasterised at 24 pixels to the 24-unit em: 10 × 12 pixels;
    // a glyph of scale 2 makes them a quad of 20 × 24 units.
    TextModelLocal& model = Make(Shapes({ Glyph(0, 0, 1), Glyph(20, 0, 2), Glyph(30, 40, 1, 2) }));
    model.UpdateTexturedBuffers(2);
    const TextModelLocal::TexturedBuffers& buffers = model.GetTexturedBuffers(2);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].index_count, 12) << "six indices for each visible glyph";
    // The size is that of the scaled quad, not the extent of the text, which reaches to (50, 64).
    EXPECT_EQ(buffers[0].width, 20.0f);
    EXPECT_EQ(buffers[0].height, 24.0f);
    ASSERT_NE(buffers[0].mesh, nullptr);
    EXPECT_EQ(buffers[0].mesh->vertex_type, kVertexPTC);
    EXPECT_TRUE(model.GetTexturedBuffers(1).empty()) << "levels are built when asked for";

    // The box's top-left is the glyph origin; (2, 2) in a 512 atlas.
    std::vector<VertexPTC> v = Vertices(buffers[0]);
    ASSERT_EQ(v.size(), 8u);
    // Each quad has four vertices, so v[4] opens the second visible glyph at (30, 40). v[6] is the
    // opposite corner, at 30 + 20 and 40 + 24.
    EXPECT_EQ(v[4].x, 30.0f);
    EXPECT_EQ(v[4].y, 40.0f);
    EXPECT_EQ(v[6].x, 50.0f);
    EXPECT_EQ(v[6].y, 64.0f);
    EXPECT_FLOAT_EQ(v[0].u, 2.0f / 512);
    // The 10 × 12 pixel image starts at (2, 2), so it ends at 2 + 10 = 12 across and 2 + 12 = 14
    // down.
    EXPECT_FLOAT_EQ(v[2].u, 12.0f / 512);
    EXPECT_FLOAT_EQ(v[2].v, 14.0f / 512);
    EXPECT_EQ(v[0].color, PackColor(GetColor(0xff0000ffu)));
}

TEST_F(TextModels, ALevelIsRebuiltWholeWhenOneOfItsMeshesWasEvicted)
{
    // 100 pixels at level 0 fill a 128 atlas each.
    RegisterBox(fonts, 1, 400, 400);
    RegisterBox(fonts, 2, 400, 400);
    // Glyph 1 appears on both sides of glyph 2. Two buffers and not three show that quads are
    // grouped by atlas, not by runs in the text.
    TextModelLocal& model = Make(Shapes({ Glyph(0, 0, 1), Glyph(200, 0, 2), Glyph(400, 0, 1) }));
    model.UpdateTexturedBuffers(0);
    const TextModelLocal::TexturedBuffers& buffers = model.GetTexturedBuffers(0);
    ASSERT_EQ(buffers.size(), 2u);
    // Kept to tell a reused mesh from a newly made one, as the count alone would not show the
    // difference.
    MeshManagerEntry* kept = buffers[1].mesh;
    model.UpdateTexturedBuffers(0);
    EXPECT_EQ(buffers[1].mesh, kept) << "usable buffers stay";

    int meshesBefore = GetMeshManager()->GetStats().meshes;
    GetMeshManager()->DeleteCachedMesh(buffers[0].mesh);
    // The entry pointer is nulled by the cache itself, so the model can see that the mesh is gone
    // without following a dangling pointer.
    EXPECT_EQ(buffers[0].mesh, nullptr) << "the cache clears the owner's slot";
    model.UpdateTexturedBuffers(0);
    ASSERT_EQ(buffers.size(), 2u);
    std::set<Image*> atlases;
    for (const TexturedBuffer& buffer : buffers) {
        EXPECT_NE(buffer.mesh, nullptr);
        atlases.insert(buffer.atlas);
    }
    EXPECT_EQ(atlases.size(), 2u) << "each atlas once";
    // The count fell by one with the eviction. Remaking both buffers brings it back to the same
    // number only if the surviving mesh was released first; otherwise it would be one higher.
    EXPECT_EQ(GetMeshManager()->GetStats().meshes, meshesBefore) << "the other buffer's mesh was replaced, not doubled";

    model.Unload();
    EXPECT_TRUE(model.GetTexturedBuffers(0).empty());
    model.Load();
    EXPECT_TRUE(model.GetTexturedBuffers(0).empty());
    // Unload released the level's two meshes, and Load did not make them again; that waits for the
    // next update.
    EXPECT_EQ(GetMeshManager()->GetStats().meshes, meshesBefore - 2);
}

TEST_F(TextModels, MoreGlyphsThanSixteenBitIndicesReachAreSplitOverBuffers)
{
    RegisterBox(fonts, 1, 4, 4);
    // A quad needs four vertices and a 16-bit index reaches 65536 of them, so a buffer ends at
    // 65536 / 4 = 16384 glyphs. The three left over make 3 × 6 = 18 indices in a second buffer.
    std::vector<TextShapes::Glyph> glyphs(TextModelLocal::kMaxGlyphsPerBuffer + 3, Glyph(0, 0, 1));
    TextModelLocal& model = Make(Shapes(glyphs));
    model.UpdateTexturedBuffers(2);
    const TextModelLocal::TexturedBuffers& buffers = model.GetTexturedBuffers(2);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].index_count, TextModelLocal::kMaxGlyphsPerBuffer * 6);
    EXPECT_EQ(buffers[1].index_count, 18);
    EXPECT_EQ(buffers[0].atlas, buffers[1].atlas);
    EXPECT_EQ(buffers[0].mesh->vertices.size, 65536u * sizeof(VertexPTC));
}

TEST_F(TextModels, ADroppedAtlasTakesItsLevelAwayAndIsFreedAtFrameEnd)
{
    RegisterBox(fonts, 1, 10, 12);
    TextModelLocal& model = Make(Shapes({ Glyph(0, 0, 1) }));
    model.UpdateTexturedBuffers(2);
    ASSERT_EQ(model.GetTexturedBuffers(2).size(), 1u);
    Image* atlas = model.GetTexturedBuffers(2)[0].atlas;
    // The name is copied while the image exists. After the frame ends the pointer may dangle, so
    // the image is looked up by name instead.
    std::string name = atlas->GetName();

    // Fill the atlas memory past its limit with level-4 atlases of one big glyph each.
    for (int glyph = 10; glyph < 33; ++glyph) {
        // At level 4 the 24-unit em is 96 pixels, so each of the 23 boxes is 150 × 4 = 600 pixels
        // on a side.
        RegisterBox(fonts, glyph, 150, 150);
        fonts.GetTexturedGlyph(kEmbeddedFace, glyph, 4);
    }
    // The atlas is freed here, and the model's level that used it is emptied in the same step, so
    // no buffer is left pointing at a released image.
    renderer.EndFrame();
    EXPECT_TRUE(model.GetTexturedBuffers(2).empty());
    EXPECT_EQ(GetImageManager()->GetImage(name), nullptr) << "no longer held, so no longer leaked";

    renderer.BeginFrame(800, 600, 1.0f);
    model.UpdateTexturedBuffers(2);
    // The update finds the level empty, rasterises the glyph again and refers to an atlas the
    // cache now holds.
    ASSERT_EQ(model.GetTexturedBuffers(2).size(), 1u);
    EXPECT_TRUE(fonts.GetTextureCache().HasImage(model.GetTexturedBuffers(2)[0].atlas));
}

TEST_F(TextModels, BulletsAndUnderlinesBecomeVectorShapes)
{
    TextShapes shapes = Shapes({});
    shapes.bullets.push_back({ 10, 5, 3, 0x00ff00ff });
    shapes.underlines.push_back({ 1, 20, 30, 2, 0x0000ffff });
    TextModelLocal& model = Make(shapes);
    model.GenerateVectorShapes();
    const auto& items = model.GetVectorShapes();
    ASSERT_EQ(items.size(), 2u);

    // The circle is built around its own origin with radius 3, from -3 to 3, and only the
    // transform moves it to (10, 5).
    Rectangle circle = items[0].shape->GetShape2D().GetBounds();
    EXPECT_NEAR(circle.x, -3, 1e-9);
    EXPECT_NEAR(circle.y, -3, 1e-9);
    EXPECT_NEAR(circle.width, 6, 1e-9);
    EXPECT_EQ(items[0].transform, Transform2D(10, 5, 1, 0));
    EXPECT_EQ(items[0].material.color, GetColor(0x00ff00ffu));
    EXPECT_EQ(items[0].constants.type, kConstantsSolidFill);

    Rectangle line = items[1].shape->GetShape2D().GetBounds();
    EXPECT_EQ(line.x, 1);
    // The underline's y of 20 is its lower edge: with a thickness of 2 it covers 18 to 20. Its
    // position is part of the shape, so the transform stays the identity.
    EXPECT_EQ(line.y, 18);
    EXPECT_EQ(line.width, 30);
    EXPECT_EQ(line.height, 2);
    EXPECT_EQ(items[1].transform, Transform2D());

    model.GenerateVectorShapes();
    EXPECT_EQ(model.GetVectorShapes().size(), 2u) << "made again, not added to";
}

TEST_F(TextModels, VectorGlyphsInBoundsAreThoseWhoseBoxesOverlapThem)
{
    // Boxes 10 units high standing on the baseline.
    RegisterBox(fonts, 1, 10, 10, 0, -10);
    // The first box covers x 0 to 10 and y -10 to 0. The second, at scale 2, covers x 100 to 120
    // and y -20 to 0.
    TextModelLocal& model = Make(Shapes({ Glyph(0, 0, 1), Glyph(100, 0, 1, 2) }));
    auto within = [&](glm::vec2 min, glm::vec2 max) { return model.GetVectorGlyphsInBounds(TBounds2D<float>(min, max)); };

    EXPECT_TRUE(within({ 200, 200 }, { 300, 300 }).empty());
    // These bounds share the edge x = 10 with the first box and x = 100 with the second, so the
    // comparison has to be strict.
    EXPECT_TRUE(within({ 10, -10 }, { 100, 0 }).empty()) << "touching is no overlap";
    // The lower edge at -15 is above an unscaled box, which ends at -10. The glyph is found only
    // if its scale is applied to the box before the comparison.
    auto second = within({ 110, -30 }, { 130, -15 });
    ASSERT_EQ(second.size(), 1u) << "the scaled glyph reaches 20 units up";
    EXPECT_EQ(second[0].transform, Transform2D(100, 0, 2, 0));
    // The result points at the cached outline itself; the glyph's position and scale are carried
    // by the transform.
    EXPECT_EQ(second[0].shape, fonts.GetGlyphShape(kEmbeddedFace, 1));
    EXPECT_EQ(within({ -100, -100 }, { 300, 100 }).size(), 2u);
}

} // namespace
