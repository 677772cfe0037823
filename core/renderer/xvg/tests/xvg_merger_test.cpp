/*
 * Builds frames by hand and checks how the merger rewrites them in place. Neighbouring instances
 * of compatible shapes or texts become one instance with a new definition, while other kinds,
 * masks, tints, unsuitable transforms and the size limit end a run. Construction fixes the next
 * free id, and Merge then replaces the instances and definitions and computes the model bounds.
 * Definition bounds are in twips, 20 to the pixel, while drawings, placements and model bounds are
 * in pixels.
 */
#include "log_lines.h"

#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/xvg/xvg_merger.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kevra;
using namespace kevra::xvg;

namespace {

// A filled path of exactly `commands` commands (at least 4): its moves, lines and closing
// line, as the drawing counts them.
std::shared_ptr<render::DrawingInterface> Drawing(int commands, double x = 0)
{
    // The loop draws commands - 3 lines and MoveTo adds one command; the other two come from
    // beginning and ending the path. The lowest point is therefore y = commands - 3, which is 4092
    // for 4095 commands, and x swings between 0 and 10.
    std::shared_ptr<render::DrawingInterface> d = render::DrawingInterface::Create();
    d->BeginPath(render::FillStyle(Color { 1, 0, 0, 1 }));
    d->MoveTo(x, 0);
    for (int i = 1; i < commands - 2; ++i)
        d->LineTo(x + (i % 2 ? 10 : 0), i);
    d->EndPath();
    return d;
}

void AddShape(FrameDef& frame, int32_t id, int commands = 4)
{
    ShapeDef& def = frame.shapes[id];
    def.id = id;
    def.shape = Drawing(commands);
    // 200 twips match the drawing's 10 pixels of width, but the height is commands - 1 pixels, two
    // more than is drawn. That lets a test tell whether a result came from these bounds or from
    // the geometry.
    def.bounds = { { 0, 0 }, { 200, 20 * float(commands - 1) } };
}

Instance Place(uint8_t kind, int32_t id, uint16_t depth, float tx = 0, float ty = 0)
{
    // Sets the translation column alone, in pixels; colour transform and clip depth stay at their
    // defaults unless a test changes them.
    Instance i;
    i.kind = kind;
    i.id = id;
    i.depth = depth;
    i.transform[2][0] = tx;
    i.transform[2][1] = ty;
    return i;
}

void AddText(FrameDef& frame, int32_t id, const std::string& family, int glyphs, glm::mat3 transform = glm::mat3(1))
{
    TextDef& def = frame.texts[id];
    def.id = id;
    def.transform = transform;
    def.bounds = { { 0, 0 }, { 400, 200 } };
    // One face per text, so all its glyphs use font index 0. With glyphs = 0 the text has a face
    // but nothing to draw.
    def.shapes.fonts.push_back(FontFaceId(family, 0x80));
    for (int g = 0; g < glyphs; ++g)
        def.shapes.glyphs.push_back({ 10.0f * g, 5, static_cast<uint32_t>(g), 0x000000FF, 0, 2 });
}

glm::mat3 Scaled(float s, float tx, float ty)
{
    glm::mat3 m(s);
    // glm::mat3(s) also puts s in the bottom right corner. Replacing the whole column sets that
    // back to 1 and keeps the matrix affine.
    m[2] = glm::vec3(tx, ty, 1);
    return m;
}

} // namespace

TEST(XVGMerger, AnEmptyFrameStartsIdsAtOneAndHasNoBounds)
{
    FrameDef frame;
    XVGMerger merger(frame, XVGMerger::kSizeLimit);
    EXPECT_EQ(merger.GetNextId(), 1);
    merger.Merge();
    EXPECT_TRUE(frame.modelBounds.IsCleared());
    EXPECT_TRUE(frame.instances.empty());
}

TEST(XVGMerger, CompatibleShapesBecomeOneShapeUpToTheSizeLimit)
{
    // The limit is tested to the command, so the helper's own count is checked first.
    ASSERT_EQ(Drawing(4095)->Size(), 4095);
    FrameDef frame;
    AddShape(frame, 1, 4095);
    AddShape(frame, 2, 4096);
    AddShape(frame, 3, 4);
    // The first two differ in translation, which does not prevent merging. The third would take
    // the run past the limit and starts a new one.
    frame.instances = { Place(kKindShape, 1, 1, 5, 0), Place(kKindShape, 2, 2, 0, 7), Place(kKindShape, 3, 3) };
    XVGMerger merger(frame, XVGMerger::kSizeLimit);
    // One above the highest id in use, which is 3. The merged shapes below then take 4 and 5.
    EXPECT_EQ(merger.GetNextId(), 4);
    merger.Merge();
    // 4095 + 4096 = 8191 commands merge; one more starts a new shape.
    ASSERT_EQ(frame.instances.size(), 2u);
    for (const Instance& i : frame.instances)
        EXPECT_EQ(i.transform, glm::mat3(1));
    EXPECT_EQ(frame.instances[0].id, 4);
    EXPECT_EQ(frame.instances[1].id, 5);
    // The three source definitions are gone; just the merged ones remain.
    EXPECT_EQ(frame.shapes.size(), 2u);
    const ShapeDef& merged = frame.shapes.at(4);
    EXPECT_EQ(merged.shape->Size(), 8190); // appending drops the empty shape's lone move
    // Geometry and twip bounds both carry the placements' translations.
    Rectangle drawn = merged.shape->GetBounds();
    // The first shape, shifted by 5, spans x 5 to 15, and the second, shifted down by 7, spans x 0
    // to 10 and ends at 4093 + 7. The union takes an edge from both.
    EXPECT_FLOAT_EQ(drawn.x, 0);
    EXPECT_FLOAT_EQ(drawn.y, 0);
    EXPECT_FLOAT_EQ(drawn.x + drawn.width, 15);
    EXPECT_FLOAT_EQ(drawn.y + drawn.height, 4093 + 7);
    EXPECT_EQ(merged.bounds.Mins(), glm::vec2(0, 0));
    // Translations are turned into twips first: 200 + 5 * 20 = 300 across, and 4095 * 20 + 7 * 20
    // = 82040 down.
    EXPECT_EQ(merged.bounds.Maxs(), glm::vec2(300, 4095 * 20 + 140));
    EXPECT_EQ(frame.modelBounds.Mins(), glm::vec2(0, 0));
    // The same bounds in pixels: 300 / 20 = 15 and 82040 / 20 = 4102.
    EXPECT_EQ(frame.modelBounds.Maxs(), glm::vec2(15, 4095 + 7));
}

TEST(XVGMerger, OtherKindsAndMasksSeparateRuns)
{
    LogLines log;
    FrameDef frame;
    AddShape(frame, 1);
    frame.images[2] = { Path(NONE, "2.png"), 10, 10 };
    frame.sprites[3] = {};
    Instance mask = Place(kKindShape, 1, 4);
    // The mask at depth 4 covers depths up to 6, so the shape at 5 is clipped and the one at 7 is
    // not. They are neighbours in the list but must not merge, or the clip would cover both or
    // neither.
    mask.clipDepth = 6;
    Instance tinted = Place(kKindShape, 1, 8);
    tinted.colorTransform = ColorTransform { { 1, 1, 1, 0.5f }, {} };
    // The same shape is used throughout, so only kind, mask and tint can separate the runs. The
    // instance without a kind and the one with the unknown id 99 are to be dropped, the latter
    // with a log line.
    frame.instances = { Place(kKindShape, 1, 1), Place(kKindImage, 2, 2), Place(kKindShape, 1, 3), mask, Place(kKindShape, 1, 5),
        Place(kKindShape, 1, 7), tinted, Place(kKindNone, 0, 9), Place(kKindSprite, 3, 10), Place(kKindShape, 99, 11) };
    XVGMerger merger(frame, XVGMerger::kSizeLimit);
    merger.Merge();
    std::vector<std::pair<uint8_t, uint16_t>> kinds;
    for (const Instance& i : frame.instances)
        kinds.emplace_back(i.kind, i.depth);
    // shape | image | shape | mask | shape under the mask | shape after it | tinted | sprite
    EXPECT_EQ(kinds, (std::vector<std::pair<uint8_t, uint16_t>> { { 1, 1 }, { 4, 2 }, { 1, 3 }, { 1, 4 }, { 1, 5 }, { 1, 7 },
                         { 1, 8 }, { 3, 10 } }));
    EXPECT_EQ(frame.instances[3].clipDepth, 6);
    // The mask keeps its geometry but no style of its own.
    auto& maskShape = dynamic_cast<render::Shape2D&>(*frame.shapes.at(frame.instances[3].id).shape);
    EXPECT_GE(maskShape.GetPaths().size(), 1u);
    EXPECT_LE(maskShape.GetFillStyles().size(), 1u);
    EXPECT_EQ(log.Messages(), (std::vector<std::string> { "XVGMerger::ProcessShape: def ID 99 not found" }));
}

TEST(XVGMerger, UniformTextsMergeWithTheirFacesOffset)
{
    FrameDef frame;
    AddText(frame, 1, "a", 2, Scaled(2, 20, 0));
    AddText(frame, 2, "b", 1, Scaled(1, 0, 0));
    AddText(frame, 3, "empty", 0);
    AddText(frame, 4, "rotated", 1, glm::mat3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    AddText(frame, 5, "c", 1);
    // The empty text lies between two that can merge and must vanish without ending their run. The
    // rotated one does end it, so text 5 cannot join the first run.
    frame.instances = { Place(kKindText, 1, 1, 10, 10), Place(kKindText, 3, 2), Place(kKindText, 2, 3, 30, 10),
        Place(kKindText, 4, 4), Place(kKindText, 5, 5) };
    XVGMerger merger(frame, XVGMerger::kSizeLimit);
    merger.Merge();
    ASSERT_EQ(frame.instances.size(), 3u);
    const Instance& run = frame.instances[0];
    // The run takes the first text's placement times its own transform: scale 2, and 10 + 20 = 30
    // across. Later glyphs are expressed relative to this.
    EXPECT_EQ(run.transform, Scaled(2, 30, 10));
    const TextDef& merged = frame.texts.at(run.id);
    ASSERT_EQ(merged.shapes.fonts.size(), 2u);
    ASSERT_EQ(merged.shapes.glyphs.size(), 3u);
    // Glyphs of the first text keep their values, since the run uses that text's own scale.
    EXPECT_EQ(merged.shapes.glyphs[1], (TextShapes::Glyph { 10, 5, 1, 0x000000FF, 0, 2 }));
    // The second text, placed 20 pixels right at half the first's scale.
    EXPECT_EQ(merged.shapes.glyphs[2], (TextShapes::Glyph { 0, 2.5f, 0, 0x000000FF, 1, 1 }));
    // Scale and offset have moved to the instance, so leaving them here too would apply them
    // twice.
    EXPECT_EQ(merged.transform, glm::mat3(1));
    EXPECT_EQ(frame.texts.size(), 3u);
    EXPECT_EQ(frame.texts.at(frame.instances[1].id).shapes.fonts[0].GetFamily(), "rotated");
}

TEST(XVGMerger, ASingularTextEndsTheRunWithoutNonFinitePositions)
{
    FrameDef frame;
    // An all-zero transform has no inverse, so later glyphs cannot be expressed relative to this
    // text and it has to stand alone.
    AddText(frame, 1, "flat", 2, glm::mat3(0));
    AddText(frame, 2, "b", 1);
    AddText(frame, 3, "c", 1);
    frame.instances = { Place(kKindText, 1, 1), Place(kKindText, 2, 2), Place(kKindText, 3, 3) };
    // This time the definition is regular and the placement is singular; the run of texts 2 and 3
    // must end here as well.
    Instance flat = Place(kKindText, 2, 4);
    flat.transform = glm::mat3(0);
    frame.instances.push_back(flat);
    XVGMerger merger(frame, XVGMerger::kSizeLimit);
    merger.Merge();
    ASSERT_EQ(frame.instances.size(), 3u);
    // One glyph from text 2 and one from text 3: the two regular texts between the singular ones
    // still merge.
    EXPECT_EQ(frame.texts.at(frame.instances[1].id).shapes.glyphs.size(), 2u);
    for (const auto& [id, text] : frame.texts) {
        for (const TextShapes::Glyph& g : text.shapes.glyphs) {
            // Dividing by a zero scale would show up here as infinity or NaN.
            EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.scale)) << id;
        }
        EXPECT_TRUE(std::isfinite(text.bounds.Mins().x)) << id;
    }
}

TEST(XVGMerger, SpritesAreMergedAndBoundedThroughTheirPlacements)
{
    LogLines log;
    FrameDef frame;
    AddShape(frame, 1);
    frame.fonts[7].face = FontFaceId("swf_deck_7_Sans", 0x80);
    // Glyph 1 names shape 65537, which is deliberately left undefined, while glyph 0 has its
    // shape.
    frame.fonts[7].glyphs = { { 0, 65536 }, { 1, 65537 } };
    frame.shapes[65536] = { Drawing(3), 65536, {} };
    // A sprite that places itself: the bounds walk must end.
    frame.sprites[3].instances = { Place(kKindShape, 1, 1, 100, 0), Place(kKindShape, 1, 2), Place(kKindSprite, 3, 3, 1, 0) };
    frame.instances = { Place(kKindSprite, 3, 1) };
    XVGMerger merger(frame, XVGMerger::kSizeLimit);
    // Above the glyph id that has no shape too, or a merged shape would be drawn as that glyph.
    EXPECT_EQ(merger.GetNextId(), 65538);
    merger.Merge();
    EXPECT_EQ(log.Messages(), (std::vector<std::string> { "XVGMerger could not find shape, font:swf_deck_7_Sans codepoint:1" }));
    // The two square placements became one shape, and the nested sprite stays an instance of its
    // own.
    ASSERT_EQ(frame.sprites.at(3).instances.size(), 2u);
    EXPECT_EQ(frame.sprites.at(3).instances[0].id, 65538);
    EXPECT_TRUE(frame.shapes.count(65536)); // glyph shapes stay
    EXPECT_FALSE(frame.shapes.count(1));    // the converter's shapes go
    // The second placement, at 0 on the outermost level, sets the left edge.
    EXPECT_FLOAT_EQ(frame.modelBounds.Mins().x, 0);
    EXPECT_FLOAT_EQ(frame.modelBounds.Maxs().x, 100 + 10 + 31); // 32 levels, one pixel further each
}
