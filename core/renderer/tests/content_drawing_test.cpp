/*
 * Checks the draw commands the renderer records for images, impostors, shapes, strokes and bitmap
 * fills. A test builds a model with chosen levels or tiles, puts it on an entity in a scene and
 * draws it through a view where one unit is one pixel, so that expected sizes can be read off
 * directly. It then picks the recorded commands by shader and compares their constants, textures
 * and stencil state. Commands are discarded before each draw, but the statistics keep adding up
 * within a test. Levels and textures not made beforehand show up as fallbacks and as loading or
 * incomplete flags.
 */
#include "content_fixture.h"

#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/material_manager.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/view.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::render;

namespace {
// One world unit a pixel over (0, 0)–(w, h).
View PixelView(int w, int h)
{
    ViewDef def;
    // Bottom is 0 and top is h, so y grows upwards here.
    def.camera.SetOrtho(0, w, 0, h, -1, 1);
    def.viewport = Viewport { 0, 0, w, h };
    return View(def, 1.0f);
}

UniqueImageData Solid(int w, int h)
{
    UniqueImageData image = image::AllocImageData(w, h, ImageType::RGBA, ImageAllocPadding::None);
    // Fills by stride and not by w * 4, so any bytes at the end of a row are covered too. The
    // stride is widened before the multiplication.
    std::fill(image->Pixels(), image->Pixels() + static_cast<std::ptrdiff_t>(image->stride) * h, uint8_t(200));
    return image;
}

// Sizes are listed from the largest level down, and a level's index here is its level number. With
// tiles of 512, a 1200 × 800 level becomes 3 × 2 tiles and a 500 × 250 level a single one.
std::vector<TileLayout> Levels(std::vector<glm::ivec2> sizes)
{
    std::vector<TileLayout> layouts;
    for (glm::ivec2 s : sizes)
        layouts.emplace_back(s.x, s.y, 512, 8);
    return layouts;
}

class ContentDrawing : public ContentFixture {
protected:

    // A model fed as the mipmap manager would feed it: the listed levels arrive with tiles,
    // the static tail always does. `fileTiles` levels get tiles without a texture.
    ImageModelLocal* Model(const std::string& name, glm::ivec2 size, std::vector<TileLayout> layouts, std::set<int> levels,
        std::set<int> fileTiles = {})
    {
        // The path only gives the model a name to load from; all its pixels come from the OnTile
        // calls below.
        auto* model = static_cast<ImageModelLocal*>(models.CreateImageModel(name, Path(NONE, "/nonexistent/" + name), false));
        model->Load(); // the job that would make the layouts waits
        // The layouts have to arrive before any tile, because the level list read in the loop is
        // indexed by them.
        model->OnMipmapLayoutCalculated(size.x, size.y, layouts);
        for (int level = 0; level < int(layouts.size()); ++level) {
            // A static level is fed even if it is not listed. This is why a model with a single
            // level can be built with an empty set.
            if (!model->GetLODs()[std::size_t(level)].isStatic && !levels.count(level))
                continue;
            for (int tile = 0; tile < layouts[std::size_t(level)].GetNumTiles(); ++tile) {
                // Reached only by levels that passed the check above, so naming a level here does
                // not feed it unless it is also listed or static. The tile is reported with a path
                // in place of pixels, which leaves it without a texture.
                if (fileTiles.count(level)) {
                    model->OnTile(level, tile, Path(NONE, "/nonexistent/tile.png"));
                    continue;
                }
                int x, y, w, h;
                // Only the width and height are used: the image has to match the tile's full
                // rectangle, while its position within the level does not matter for a flat
                // colour.
                layouts[std::size_t(level)].GetFullTileRect(tile, x, y, w, h);
                model->OnTile(level, tile, *Solid(w, h));
            }
            // A level is closed only after every one of its tiles has been delivered.
            model->OnMiplevelFinished(level);
        }
        EXPECT_TRUE(model->IsLoaded()) << name;
        return model;
    }
    // The size spreads to both sides of the centre: 300 × 150 at (400, 300) covers x from 250 to
    // 550 and y from 225 to 375. The scene owns the entity.
    ImageEntityImpl* ImageAt(SceneImpl& scene, ImageModel* model, glm::dvec2 centre, glm::vec2 size)
    {
        ImageEntityImpl* entity = scene.CreateImageEntity();
        entity->SetModel(model);
        entity->SetSize(size.x, size.y);
        entity->SetTransform(centre, glm::dvec2(1, 1), 0.0);
        return entity;
    }
    // Draws the entity as its own root and as the sole member of the list. Old commands are
    // dropped first, so what a test finds afterwards comes from this draw alone.
    RenderPassFlags Draw(EntityImpl& entity, const View& view)
    {
        renderer.DiscardDrawCommands();
        return renderer.RenderViewEntities(&entity, { &entity }, view);
    }
    // Keeps the recording order. The pointers lead into the renderer's own list, so they are stale
    // after the next Draw and have to be fetched again.
    std::vector<const Renderer::DrawCommand*> Commands(AvailableShaders shader) const
    {
        std::vector<const Renderer::DrawCommand*> out;
        for (const Renderer::DrawCommand& c : renderer.GetDrawCommands()) {
            if (c.shader == shader)
                out.push_back(&c);
        }
        return out;
    }
    // The cast is not checked: pass only commands whose shader takes this record, as the image and
    // tiled shaders in these tests do.
    static const TiledImageShaderConstants& Tiled(const Renderer::DrawCommand* c)
    {
        return *static_cast<const TiledImageShaderConstants*>(c->constants);
    }
    const Statistics& Stats() const { return renderer.GetStatistics(); }
};
} // namespace

TEST_F(ContentDrawing, ImagesDrawTheLevelOfTheirScreenSize)
{
    SceneImpl scene;
    auto layouts = Levels({ { 2000, 1000 }, { 1000, 500 }, { 500, 250 }, { 250, 125 } });
    // At 300 pixels wide, 250 is too small and 500 is the smallest level that covers the entity,
    // so level 2 is the one wanted. Level 1 is left without tiles for the fallback further down.
    ImageModelLocal* photo = Model("photo", { 2000, 1000 }, layouts, { 2 });
    ImageEntityImpl* entity = ImageAt(scene, photo, { 400, 300 }, { 300, 150 });
    View view = PixelView(800, 600);

    RenderPassFlags flags = Draw(*entity, view);
    EXPECT_FALSE(flags.loading || flags.incomplete);
    auto images = Commands(kShaderImage);
    ASSERT_EQ(images.size(), 1u) << "500 × 250 is one tile";
    EXPECT_EQ(Tiled(images[0]).image_size[0], 500);
    EXPECT_EQ(Tiled(images[0]).image_size[1], 250);
    // Tiles are numbered through all levels of a model, so the only tile of level 2 is found at
    // that level's firstTile.
    EXPECT_EQ(images[0]->texture, photo->GetTileImage(photo->GetLODs()[2].firstTile)->GetTexture());
    EXPECT_EQ(Stats().image_entities, 1);
    EXPECT_EQ(Stats().image_draw_calls, 1);

    // Twice as large wants level 1, which is not there: level 2 stands in and the pass says so.
    entity->SetSize(600, 300);
    flags = Draw(*entity, view);
    EXPECT_TRUE(flags.incomplete);
    EXPECT_EQ(Stats().image_level_fallbacks, 1);
    ASSERT_EQ(Commands(kShaderImage).size(), 1u);
    EXPECT_EQ(Tiled(Commands(kShaderImage)[0]).image_size[0], 500);

    // Out of the view: nothing is drawn or counted.
    int drawn = Stats().image_entities;
    entity->SetTransform(glm::dvec2(5000, 5000), glm::dvec2(1, 1), 0.0);
    flags = Draw(*entity, view);
    EXPECT_TRUE(renderer.GetDrawCommands().empty());
    EXPECT_EQ(Stats().image_entities, drawn);
}

TEST_F(ContentDrawing, TiledLevelsDrawTheVisibleTilesInsideTheClip)
{
    SceneImpl scene;
    auto layouts = Levels({ { 1200, 800 }, { 600, 400 }, { 300, 200 } });
    // The expectations below count on this grid: six tiles, numbered row by row from 0.
    ASSERT_EQ(layouts[0].tilesX, 3);
    ASSERT_EQ(layouts[0].tilesY, 2);
    ImageModelLocal* map = Model("map", { 1200, 800 }, layouts, { 0 });
    ImageEntityImpl* entity = ImageAt(scene, map, { 600, 400 }, { 1200, 800 });
    View view = PixelView(1200, 800);

    Draw(*entity, view);
    auto tiles = Commands(kShaderTiledImage);
    ASSERT_EQ(tiles.size(), 6u);
    std::vector<int> codes;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        codes.push_back(Tiled(tiles[i]).tile);
        // Level 0 comes first in the model's numbering, so the position in the draw order is also
        // the tile index.
        EXPECT_EQ(tiles[i]->texture, map->GetTileImage(int(i))->GetTexture()) << i;
        EXPECT_EQ(tiles[i]->mesh, renderer.GetUnitQuadMesh());
        EXPECT_EQ(tiles[i]->index_count, 6);
    }
    // The code packs column + row * 256. The second row therefore starts at 256, although the tile
    // index there is 3.
    EXPECT_EQ(codes, (std::vector<int> { 0, 1, 2, 256, 257, 258 }));
    EXPECT_EQ(Tiled(tiles[0]).num_tiles[0], 3);
    EXPECT_FLOAT_EQ(Tiled(tiles[0]).clip_rect[2], 1200);

    // Half the image across the same width: the clip keeps x 300 … 900 of the level,
    // and only the tiles under it are drawn.
    entity->SetClipRect(0.25f, 0, 0.5f, 1);
    Draw(*entity, view);
    tiles = Commands(kShaderTiledImage);
    ASSERT_FALSE(tiles.empty());
    // The record holds edges, not a width: left is 0.25 × 1200 = 300 and right is (0.25 + 0.5) ×
    // 1200 = 900.
    EXPECT_FLOAT_EQ(Tiled(tiles[0]).clip_rect[0], 300);
    EXPECT_FLOAT_EQ(Tiled(tiles[0]).clip_rect[2], 900);
    EXPECT_FLOAT_EQ(Tiled(tiles[0]).clip_rect[3], 800);

    // A colour transform picks the programs that apply it.
    entity->SetClipRect(0, 0, 1, 1);
    // The clip is back to the whole image, so all six tiles return, now under the other shader.
    // The transform halves red and adds nothing.
    entity->SetColorTransform(ColorTransform { Color { 0.5f, 1, 1, 1 }, Color { 0, 0, 0, 0 } });
    Draw(*entity, view);
    ASSERT_EQ(Commands(kShaderTiledImageCxform).size(), 6u);
    EXPECT_EQ(Tiled(Commands(kShaderTiledImageCxform)[0]).color_mul[0], 0.5f);
}

TEST_F(ContentDrawing, AClipOnAThousandPixelLevelIsGivenInItsPixels)
{
    SceneImpl scene;
    ImageModelLocal* strip = Model("strip", { 1000, 100 }, Levels({ { 1000, 100 } }), { 0 });
    ImageEntityImpl* entity = ImageAt(scene, strip, { 500, 50 }, { 500, 100 });
    // Half the image over 500 units makes the whole of it 1000 pixels wide, so the level is shown
    // one to one. The edges are 0.25 × 1000 = 250 and 0.75 × 1000 = 750.
    entity->SetClipRect(0.25f, 0, 0.5f, 1);
    Draw(*entity, PixelView(1000, 100));
    auto tiles = Commands(kShaderTiledImage);
    ASSERT_FALSE(tiles.empty());
    EXPECT_FLOAT_EQ(Tiled(tiles[0]).clip_rect[0], 250);
    EXPECT_FLOAT_EQ(Tiled(tiles[0]).clip_rect[2], 750);
}

TEST_F(ContentDrawing, ImagesNotLoadedShowTheDefaultModelAndMissingTilesShowGray)
{
    SceneImpl scene;
    View view = PixelView(800, 600);
    auto* waiting = static_cast<ImageModelLocal*>(models.CreateImageModel("later", Path(NONE, "/nonexistent/later.png"), false));
    ImageEntityImpl* entity = ImageAt(scene, waiting, { 400, 300 }, { 100, 100 });
    RenderPassFlags flags = Draw(*entity, view);
    EXPECT_TRUE(flags.loading);
    EXPECT_EQ(waiting->GetState(), ImageModelLocal::kLoading) << "drawing starts the load";
    EXPECT_EQ(Stats().images_loading, 1);
    Image* gray = GetImageManager()->GetGrayImage();
    ASSERT_EQ(Commands(kShaderImage).size(), 1u);
    EXPECT_EQ(Commands(kShaderImage)[0]->texture, gray->GetTexture());

    // A level whose tile has no texture: "_gray" in its place, logged.
    ImageModelLocal* broken = Model("broken", { 64, 64 }, Levels({ { 64, 64 } }), {}, { 0 });
    entity->SetModel(broken);
    // Capturing begins just before the draw, so the message found must come from rendering and not
    // from building the model.
    LogCapture log;
    flags = Draw(*entity, view);
    EXPECT_FALSE(flags.loading);
    ASSERT_EQ(Commands(kShaderImage).size(), 1u);
    EXPECT_EQ(Commands(kShaderImage)[0]->texture, gray->GetTexture());
    EXPECT_EQ(log.LevelOf("Renderer::RenderImage: missing texture"), 4);

    // Each level of this model has more than one tile, 3 × 2 or 2 × 1, so whichever one is drawn
    // goes through the tiled path, which logs under a name of its own.
    ImageModelLocal* tiledBroken = Model("tiles", { 1200, 800 }, Levels({ { 1200, 800 }, { 600, 400 } }), {}, { 0, 1 });
    entity->SetModel(tiledBroken);
    entity->SetSize(1200, 800);
    log.Clear();
    Draw(*entity, PixelView(1200, 800));
    ASSERT_FALSE(Commands(kShaderTiledImage).empty());
    EXPECT_EQ(Commands(kShaderTiledImage)[0]->texture, gray->GetTexture());
    EXPECT_EQ(log.LevelOf("Renderer::RenderImageTile: missing texture"), 4);
}

TEST_F(ContentDrawing, ImpostorsStretchTheFirstTileOverTheirBounds)
{
    SceneImpl scene;
    ImageModelLocal* picture = Model("impostor", { 256, 128 }, Levels({ { 256, 128 }, { 128, 64 } }), { 0 });
    EntityImpl* owner = scene.CreateEntityGroup();
    View view = PixelView(800, 600);
    // The impostor is drawn without the Draw helper, so the old commands have to be dropped here.
    renderer.DiscardDrawCommands();
    renderer.RenderImpostor(*owner, *picture, TBounds2D<float>(glm::vec2(100, 100), glm::vec2(356, 228)), view);
    auto images = Commands(kShaderImage);
    ASSERT_EQ(images.size(), 1u);
    const TiledImageShaderConstants& record = Tiled(images[0]);
    EXPECT_EQ(record.clip_rect[2], 256);
    // The level's far corner lands on the bounds' far corner.
    glm::vec4 corner = record.mvp_matrix * glm::vec4(256, 128, 0, 1);
    // The bounds are 256 × 128, the size of level 0, and start at (100, 100), so level pixel (256,
    // 128) belongs at (356, 228). The owner has no transform set, which leaves only the view to
    // apply.
    glm::vec4 expected = glm::mat4(view.view_projection) * glm::vec4(356, 228, 0, 1);
    EXPECT_NEAR(corner.x, expected.x, 1e-5);
    EXPECT_NEAR(corner.y, expected.y, 1e-5);
}

namespace {
// The square starts at the origin and is not centred on it. The path is ended before returning, so
// strokes can be added to the same shape afterwards.
std::shared_ptr<Shape2D> Filled(const FillStyle& fill, double size = 100)
{
    auto shape = std::make_shared<Shape2D>();
    shape->BeginPath(fill);
    shape->DrawRectangle(0, 0, size, size);
    shape->EndPath();
    return shape;
}

// Adds a horizontal line four units wide through the middle of the default square. A dashes value
// of -1 gives a plain stroke; otherwise it is the number returned by CreateDashedLineStyle.
void AddStroke(Shape2D& shape, const Color& color, bool nonScaling, int dashes)
{
    // The style calls come before the path, so each stroke is recorded with its own settings and a
    // shape can mix several kinds.
    shape.SetLineStyle2(FillStyle(color), 4.0, kCapButt, kCapButt, kJoinMiter, 4.0f);
    shape.SetLineNonScaling(nonScaling);
    shape.SetLineDashParams(DashedLineStyleParams { dashes, 0, 1 });
    shape.MoveTo(0, 50);
    shape.LineTo(100, 50);
    shape.Stroke();
}

// Shares its name with the image helper above; the argument type decides which is meant. The cast
// is unchecked, so the command must be a solid fill.
const SolidFillShaderConstants& Solid(const Renderer::DrawCommand* c)
{
    return *static_cast<const SolidFillShaderConstants*>(c->constants);
}
} // namespace

TEST_F(ContentDrawing, ShapesDrawTheNearestCachedLevelWhileTheirsIsMade)
{
    SceneImpl scene;
    CanvasEntityImpl* canvas = scene.CreateCanvasEntity();
    ShapeModelLocal* square = models.CreateShapeModel(Filled(FillStyle(Color { 1, 0, 0, 1 })));
    canvas->Insert(square);
    View view = PixelView(800, 600); // 100 pixels: level 2
    RenderPassFlags flags = Draw(*canvas, view);
    EXPECT_TRUE(renderer.GetDrawCommands().empty()) << "no level yet";
    EXPECT_TRUE(flags.incomplete);
    // The job stays waiting during this test, so the levels appear only through the Preload calls
    // below.
    EXPECT_EQ(jobs.NumWaitingJobs(), 1) << "the wanted level is asked for";

    // The wanted level is 2 and only level 0 exists now, so its mesh is drawn and the pass still
    // reports itself incomplete.
    square->Preload(0);
    flags = Draw(*canvas, view);
    EXPECT_TRUE(flags.incomplete);
    EXPECT_EQ(Stats().shape_level_fallbacks, 2);
    auto fills = Commands(kShaderSolidFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->index_count, square->GetDrawMeshes(0)[0].submeshes[0].index_count);
    EXPECT_EQ(Solid(fills[0]).color[0], 1.0f);

    square->Preload(2);
    flags = Draw(*canvas, view);
    EXPECT_FALSE(flags.incomplete);
    // One canvas drawn three times counts three times, including the first draw, which recorded no
    // commands.
    EXPECT_EQ(Stats().canvas_entities, 3);
}

TEST_F(ContentDrawing, AColourTransformReachesFillsAndStrokes)
{
    SceneImpl scene;
    CanvasEntityImpl* canvas = scene.CreateCanvasEntity();
    auto shape = Filled(FillStyle(Color { 1, 0, 0, 1 }));
    AddStroke(*shape, Color { 1, 0, 0, 1 }, false, -1);
    AddStroke(*shape, Color { 1, 0, 0, 1 }, true, -1);
    ShapeModelLocal* model = models.CreateShapeModel(shape);
    canvas->Insert(model);
    // Levels are made on the shapes the canvas holds, because Insert may keep a copy of its own in
    // place of the model passed in.
    for (ShapeModelLocal* s : canvas->GetShapes())
        s->Preload(2);
    // Red becomes 1 × 0.5 = 0.5 in each record. The entity's alpha travels separately and is not
    // multiplied into the colour.
    canvas->SetColorTransform(ColorTransform { Color { 0.5f, 1, 1, 1 }, Color { 0, 0, 0, 0 } });
    canvas->SetAlpha(0.75f);
    View view = PixelView(800, 600);
    Draw(*canvas, view);
    auto fills = Commands(kShaderSolidFill);
    // A stroke that scales with its shape is turned into a filled mesh, so it uses the same shader
    // as the fill. The non-scaling one has a shader that widens it on screen.
    ASSERT_EQ(fills.size(), 2u) << "the fill and the scaling stroke";
    for (const auto* c : fills) {
        EXPECT_EQ(Solid(c).color[0], 0.5f);
        EXPECT_EQ(Solid(c).alpha, 0.75f);
    }
    auto strokes = Commands(kShaderNonScalingStroke);
    ASSERT_EQ(strokes.size(), 1u);
    const auto& stroke = *static_cast<const NonScalingStrokeShaderConstants*>(strokes[0]->constants);
    EXPECT_EQ(stroke.color[0], 0.5f);
    EXPECT_EQ(stroke.stroke_width, 2.0f) << "half of four pixels";
    // Half the viewport in each direction: 800 / 2 = 400 and 600 / 2 = 300, with the sign of y
    // turned round.
    EXPECT_EQ(stroke.viewport_scale[0], 400.0f);
    EXPECT_EQ(stroke.viewport_scale[1], -300.0f);
}

TEST_F(ContentDrawing, DashedStrokesWaitForTheirPatternAndStayOutOfMasks)
{
    SceneImpl scene;
    // Five units on and five off make a pattern 10 long, hence the scale of 1 / 10 = 0.1 expected
    // below.
    int dashes = renderer.GetMaterials().CreateDashedLineStyle({ 5, 5 });
    auto maskShape = Filled(FillStyle(Color { 1, 1, 1, 1 }));
    AddStroke(*maskShape, Color { 0, 0, 0, 1 }, true, dashes);
    AddStroke(*maskShape, Color { 0, 0, 0, 1 }, false, dashes);
    CanvasEntityImpl* mask = scene.CreateCanvasEntity();
    mask->Insert(std::shared_ptr<DrawingInterface>(maskShape));
    for (ShapeModelLocal* s : mask->GetShapes())
        s->Preload(2);
    View view = PixelView(800, 600);

    // Drawn: the pattern's texture is uploaded with the frame; until then the strokes wait.
    RenderPassFlags flags = Draw(*mask, view);
    EXPECT_TRUE(flags.loading);
    // One for each of the two dashed strokes, which share the same pattern.
    EXPECT_EQ(Stats().missing_dash_textures, 2);
    EXPECT_TRUE(Commands(kShaderDashedLine).empty());
    // Ending the frame is what uploads the pattern's texture. Without this step the second draw
    // would still have to wait.
    GetImageManager()->EndFrame();
    flags = Draw(*mask, view);
    EXPECT_FALSE(flags.loading);
    Image* pattern = GetImageManager()->GetImage("dash_" + std::to_string(dashes));
    ASSERT_EQ(Commands(kShaderDashedLine).size(), 1u);
    ASSERT_EQ(Commands(kShaderNonScalingStrokeDashedLine).size(), 1u);
    EXPECT_EQ(Commands(kShaderDashedLine)[0]->texture, pattern->GetTexture());
    const auto& dashed = *static_cast<const DashedLineShaderConstants*>(Commands(kShaderDashedLine)[0]->constants);
    EXPECT_FLOAT_EQ(dashed.dash_scale, 0.1f) << "one over the pattern's length";
    const auto& screen = *static_cast<const NonScalingStrokeShaderConstants*>(Commands(kShaderNonScalingStrokeDashedLine)[0]->constants);
    EXPECT_FLOAT_EQ(screen.dash_scale, 0.1f) << "a unit is a pixel here";

    // As a mask only the fill is written into the stencil.
    CanvasEntityImpl* masked = scene.CreateCanvasEntity();
    masked->SetMask(mask);
    EntityGroupImpl* root = scene.CreateEntityGroup();
    root->AddChild(mask);
    root->AddChild(masked);
    renderer.DiscardDrawCommands();
    // Draw handles a single entity, so the group, its mask and the masked entity are passed by
    // hand, parents before children.
    renderer.RenderViewEntities(root, { root, mask, masked }, view);
    int stencilled = 0;
    for (const Renderer::DrawCommand& c : renderer.GetDrawCommands()) {
        EXPECT_NE(c.shader, kShaderDashedLine);
        EXPECT_NE(c.shader, kShaderNonScalingStrokeDashedLine);
        // Unit quads are left out, so the count covers only the mask's own meshes written with
        // colour off. It must be 1: the fill, without either dashed stroke.
        if (c.shader == kShaderSolidFill && c.mesh != renderer.GetUnitQuadMesh() && c.state.color_writes_off)
            ++stencilled;
    }
    EXPECT_EQ(stencilled, 1);
}

TEST_F(ContentDrawing, BitmapFillsRepeatOrClampTheirTiles)
{
    SceneImpl scene;
    View view = PixelView(800, 600);
    ImageModelLocal* small = Model("small", { 64, 64 }, Levels({ { 64, 64 } }), { 0 });
    // Puts a square with the given bitmap fill on a canvas of its own and draws it. A scale of 0.5
    // shows each image pixel as half a unit.
    auto DrawFill = [&](ImageModel* image, FillWrapMode wrap, double size, float scale = 1) {
        glm::mat3 placement(1.0f); // image pixels into the shape's units
        placement[0][0] = placement[1][1] = scale;
        CanvasEntityImpl* canvas = scene.CreateCanvasEntity();
        canvas->Insert(std::shared_ptr<DrawingInterface>(Filled(CreateBitmapFill(1, image, wrap, placement), size)));
        // One cached level is enough: if the size asks for another, the nearest one is drawn in
        // its place.
        for (ShapeModelLocal* s : canvas->GetShapes())
            s->Preload(4);
        Draw(*canvas, view);
        // The canvas is gone before the commands are read, so the checks after a call look at
        // shader, constants, texture and state but never follow the mesh pointer.
        scene.DeleteEntity(canvas);
    };

    // One tile: the texture's own wrap mode does it.
    calls->Clear();
    DrawFill(small, kFillRepeat, 200);
    ASSERT_EQ(Commands(kShaderBitmapFill).size(), 1u);
    const auto& record = *static_cast<const BitmapFillShaderConstants*>(Commands(kShaderBitmapFill)[0]->constants);
    // The placement is the identity, so one unit is one image pixel and a step of 1 / 64 crosses
    // the texture once in 64 units. The 200 unit square repeats it 3.125 times.
    EXPECT_FLOAT_EQ(record.uv_matrix[0][0], 1.0f / 64);
    EXPECT_EQ(calls->Count("SetWrapMode"), 1);
    DrawFill(small, kFillClamp, 200);
    // The log was cleared before the first fill, so this is one change to repeating and one back.
    EXPECT_EQ(calls->Count("SetWrapMode"), 2) << "back to clamping";

    // Several tiles: the fill is stencilled, then each tile covers its part once.
    ImageModelLocal* large = Model("large", { 1200, 800 }, Levels({ { 1200, 800 }, { 600, 400 }, { 300, 200 } }), { 0, 1 });
    // Shown at half size, the image wants its 600 × 400 level of two tiles, and the fill
    // reaches far past it.
    DrawFill(large, kFillRepeat, 2000, 0.5f);
    auto tiles = Commands(kShaderTiledBitmapFill);
    ASSERT_GT(tiles.size(), 2u) << "beyond the image the tiles repeat";
    EXPECT_EQ(Tiled(tiles[0]).image_size[0], 600);
    for (const auto* c : tiles) {
        const TiledImageShaderConstants& t = Tiled(c);
        const auto& lod = large->GetLODs()[1];
        // The code unpacks into column and row, and the modulo brings both back into the 2 × 1
        // grid. With a base of 0, code 258 is column 2 and row 1, which wrap to column 0 and row
        // 0. The sums must not be negative, as % would then give a negative index.
        int column = (int(t.base_tile[0]) + t.tile % 256) % lod.layout.tilesX;
        int row = (int(t.base_tile[1]) + t.tile / 256) % lod.layout.tilesY;
        EXPECT_EQ(c->texture, large->GetTileImage(lod.firstTile + column + row * lod.layout.tilesX)->GetTexture());
        // A tile passes only where the stencil pass left its mark, which keeps it inside the
        // shape. Setting the stencil to zero on a pass then stops a neighbouring tile from
        // covering the same pixel again.
        EXPECT_EQ(c->state.stencil_func, kStencilEqual);
        EXPECT_EQ(c->state.stencil_pass_op, kStencilZero);
        EXPECT_FALSE(t.clamp_tex_coords);
    }
    ASSERT_FALSE(Commands(kShaderSolidFill).empty()) << "the stencil pass";
    // The first solid fill only marks the stencil; colour comes from the tiles drawn after it.
    EXPECT_TRUE(Commands(kShaderSolidFill)[0]->state.color_writes_off);

    DrawFill(large, kFillClamp, 2000, 0.5f);
    tiles = Commands(kShaderTiledBitmapFill);
    ASSERT_FALSE(tiles.empty());
    EXPECT_TRUE(Tiled(tiles[0]).clamp_tex_coords);
    for (const auto* c : tiles) {
        bool known = false;
        // Six tiles of level 0 and two of level 1, the levels given real pixels on request. A tile
        // slot may hold no image, so it is tested before its texture is read.
        for (int i = 0; i < 6 + 2; ++i)
            known = known || (large->GetTileImage(i) && c->texture == large->GetTileImage(i)->GetTexture());
        EXPECT_TRUE(known) << "outside the image clamping repeats the edge tiles";
    }
}

TEST_F(ContentDrawing, ABitmapFillWithoutTextureDrawsGray)
{
    SceneImpl scene;
    ImageModelLocal* broken = Model("broken", { 64, 64 }, Levels({ { 64, 64 } }), {}, { 0 });
    CanvasEntityImpl* canvas = scene.CreateCanvasEntity();
    // The model counts as loaded, yet its only tile has no texture, so the fill takes the missing
    // texture path and not the one for an image still loading.
    canvas->Insert(std::shared_ptr<DrawingInterface>(Filled(CreateBitmapFill(1, broken, kFillRepeat, glm::mat3(1.0f)))));
    for (ShapeModelLocal* s : canvas->GetShapes())
        s->Preload(2);
    LogCapture log;
    Draw(*canvas, PixelView(800, 600));
    ASSERT_EQ(Commands(kShaderBitmapFill).size(), 1u);
    EXPECT_EQ(Commands(kShaderBitmapFill)[0]->texture, GetImageManager()->GetGrayImage()->GetTexture());
    EXPECT_EQ(log.LevelOf("Renderer::RenderBitmapFill: missing texture"), 4);
}
