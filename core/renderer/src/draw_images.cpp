/*
 * Draws images as textured unit quads, one per tile of a chosen level of detail. RenderImageEntity
 * finds the visible part, picks a level, builds the shader constants and passes them to
 * RenderImageTiled or RenderImageNonTiled, depending on the tile count. RenderImpostor does the
 * same for an image stretched over given bounds, but takes the untiled path. The constants travel
 * by reference as a template; the final step copies them into frame memory, sets the tile and
 * points the draw command at the copy.
 */
#include "draw_support.h"

#include <kevra/foundation/log.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/level_select.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>

#include <glm/ext/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace kevra::render {

using draw::LevelOrLast;
using draw::NextPowerOfTwo;

// The caller must pass a matrix that takes level pixels, since image_size is in level pixels too.
// Clip and base tile fields are left for the caller.
TiledImageShaderConstants CreateTiledImageShaderParams(const TileLayout& layout, const glm::mat4& mvp, float alpha, const ColorTransform* colorTransform)
{
    TiledImageShaderConstants record;
    record.mvp_matrix = mvp;
    record.image_size[0] = static_cast<float>(layout.width);
    record.image_size[1] = static_cast<float>(layout.height);
    record.num_tiles[0] = static_cast<float>(layout.tilesX);
    record.num_tiles[1] = static_cast<float>(layout.tilesY);
    // Without tiles the index would be -1, so the edge scale is left as constructed. A last tile
    // of 100 by 60 is padded to 128 by 64, giving 1/128 and 1/64.
    if (layout.GetNumTiles() > 0) {
        int x = 0, y = 0, w = 0, h = 0;
        layout.GetFullTileRect(layout.GetNumTiles() - 1, x, y, w, h);
        record.edge_uv_scale[0] = 1.0f / static_cast<float>(NextPowerOfTwo(w));
        record.edge_uv_scale[1] = 1.0f / static_cast<float>(NextPowerOfTwo(h));
    }
    record.alpha = alpha;
    if (colorTransform) {
        const Color& mul = colorTransform->mul;
        const Color& add = colorTransform->add;
        float m[4] = { mul.r, mul.g, mul.b, mul.a };
        float a[4] = { add.r, add.g, add.b, add.a };
        std::copy(m, m + 4, record.color_mul);
        std::copy(a, a + 4, record.color_add);
    }
    return record;
}

TextureObject* Renderer::GetGrayTexture() const
{
    Image* gray = m_imageManager ? m_imageManager->GetGrayImage() : nullptr;
    return gray ? gray->GetTexture() : nullptr;
}

// Logs the given message and falls back to the gray texture. The result can still be null when
// there is no image manager or no gray image.
TextureObject* Renderer::GetTileTexture(const ImageModelLocal& model, int index, const char* missing) const
{
    Image* image = model.GetTileImage(index);
    TextureObject* texture = image ? image->GetTexture() : nullptr;
    if (!texture) {
        LogError(missing);
        texture = GetGrayTexture();
    }
    return texture;
}

void Renderer::RenderImageEntity(ImageEntityImpl& entity, const View& view)
{
    auto* model = dynamic_cast<ImageModelLocal*>(entity.GetModel());
    ImageModelLocal* fallback = m_imageManager ? m_imageManager->GetDefaultModel() : nullptr;
    // Until the model is loaded, each call asks for a load and draws the default model instead. A
    // failed load also ends at the default, but without marking the pass as loading.
    if (!model || !model->IsLoaded()) {
        if (model) {
            model->Load();
            if (!model->IsFailed()) {
                SetPassLoading();
                ++m_currentStatistics->images_loading;
            }
        }
        model = fallback;
    }
    if (!model)
        return;

    glm::vec2 size(static_cast<float>(model->GetWidth()), static_cast<float>(model->GetHeight()));
    // View bounds and clip rectangle are in the unit square of the entity; scaling by the model
    // size turns their overlap into image pixels, as level selection needs.
    TBounds2D<float> area = GetLocalViewBounds(entity, entity.GetModelMatrix(), view).Intersect(entity.GetClipRect()).Scale(size);
    if (area.IsCleared() || area.GetSize().x <= 0 || area.GetSize().y <= 0)
        return;

    int best = BestImageEntityLOD(*model, entity.GetModelMatrix(), view);
    int level = SelectImageLOD(*model, area, best, false);
    // A negative level means no usable one was found, so the best level is drawn and the fallback
    // count below stays unchanged.
    if (level < 0)
        level = best;
    if (level != best) {
        SetPassIncomplete();
        ++m_currentStatistics->image_level_fallbacks;
    }

    const ImageModelLocal::LOD* lod = LevelOrLast(*model, level);
    if (!lod)
        return;
    const TileLayout& layout = lod->layout;
    double w = layout.width, h = layout.height;
    glm::dmat4 levelMatrix = entity.GetModelMatrix();
    // The model matrix takes the unit square. Dividing its first two columns by the level size
    // makes it take level pixels: at width 1024, pixel 512 lands where 0.5 did. Doubles are kept
    // until the product is done, to limit rounding.
    levelMatrix[0] /= w;
    levelMatrix[1] /= h;
    glm::mat4 mvp = glm::mat4(view.view_projection * levelMatrix);

    TiledImageShaderConstants record = CreateTiledImageShaderParams(layout, mvp, entity.GetAlpha(), entity.GetColorTransform());
    const TBounds2D<float>& clip = entity.GetClipRect();
    // The clip rectangle moves to level pixels as well, to match the matrix: 0.25 at width 1024
    // becomes 256.
    record.clip_rect[0] = clip.Mins().x * static_cast<float>(w);
    record.clip_rect[1] = clip.Mins().y * static_cast<float>(h);
    record.clip_rect[2] = clip.Maxs().x * static_cast<float>(w);
    record.clip_rect[3] = clip.Maxs().y * static_cast<float>(h);
    if (layout.GetNumTiles() > 1)
        RenderImageTiled(entity, *model, level, area, record);
    else
        RenderImageNonTiled(entity, *model, level, record);
    ++m_currentStatistics->image_entities;
}

void Renderer::RenderImageTiled(
    const EntityImpl& entity, const ImageModelLocal& model, int level, const TBounds2D<float>& area, const TiledImageShaderConstants& record)
{
    const ImageModelLocal::LOD* lod = LevelOrLast(model, level);
    if (!lod)
        return;
    // x and y hold the first column and row, z and w the counts. Both ends are clamped to the
    // grid: first column 2 with count 4 in a grid of 4 gives 2 to 4, so two columns remain.
    glm::ivec4 tiles = model.CalcTilesForArea(level, area);
    int nx = lod->layout.tilesX, ny = lod->layout.tilesY;
    int x0 = std::clamp(tiles.x, 0, nx), x1 = std::clamp(tiles.x + tiles.z, 0, nx);
    int y0 = std::clamp(tiles.y, 0, ny), y1 = std::clamp(tiles.y + tiles.w, 0, ny);
    glm::ivec4 clamped(x0, y0, x1 - x0, y1 - y0);
    // Zero columns need no test of their own, as the inner loop then does nothing.
    if (clamped.w <= 0)
        return;
    DrawCommand command;
    command.shader = entity.GetColorTransform() ? kShaderTiledImageCxform : kShaderTiledImage;
    command.state = GetRenderStateForEntity(entity);
    command.mesh = GetUnitQuadMesh();
    command.topology = kTopologyTriangles;
    command.index_count = 6;
    for (int i = 0; i < clamped.w; ++i) {
        for (int j = 0; j < clamped.z; ++j)
            RenderImageTile(model, *lod, clamped, j, i, command, record, kFillClamp);
    }
}

// Takes the command and constants by value, so what is set for one tile does not leak into the
// next. Also serves tiled bitmap fills, whose range may reach outside the grid.
void Renderer::RenderImageTile(const ImageModelLocal& model, const ImageModelLocal::LOD& lod, const glm::ivec4& tiles, int j, int i,
    DrawCommand command, TiledImageShaderConstants record, FillWrapMode wrap)
{
    int column = tiles.x + j;
    int row = tiles.y + i;
    int nx = std::max(1, static_cast<int>(record.num_tiles[0]));
    int ny = std::max(1, static_cast<int>(record.num_tiles[1]));
    if (wrap == kFillClamp) {
        column = std::clamp(column, 0, nx - 1);
        row = std::clamp(row, 0, ny - 1);
    } else {
        // Floor is used because integer division rounds toward zero and would leave negatives as
        // they are. With four columns, -1 becomes 3 and 5 becomes 1.
        column -= static_cast<int>(std::floor(static_cast<double>(column) / nx)) * nx;
        row -= static_cast<int>(std::floor(static_cast<double>(row) / ny)) * ny;
    }
    // Tiles are numbered row by row from the level's first tile: column 1, row 2, four columns and
    // first tile 3 give 3 + 1 + 8 = 12.
    command.texture = GetTileTexture(model, column + row * lod.layout.tilesX + lod.firstTile, "Renderer::RenderImageTile: missing texture");
    auto* copy = AllocateFrameRecord<TiledImageShaderConstants>();
    if (!copy) {
        LogError("Renderer::RenderImageTile: out of frame memory");
        return;
    }
    *copy = record;
    bool image = command.shader == kShaderTiledImage || command.shader == kShaderTiledImageCxform;
    // Images pass the real grid position, bitmap fills the offset from base_tile, so a repeated
    // tile keeps its own place. Column 3, row 2 packs to 515; the column must stay below 256 to
    // remain separate from the row.
    copy->tile = image ? column + 256 * row : j + 256 * i;
    command.constants = copy;
    Render(command);
    ++m_currentStatistics->image_draw_calls;
}

// Draws the whole level as a single quad with its first tile as the texture. Without levels it
// tries tile 0, and the gray texture after that.
void Renderer::RenderImageNonTiled(const EntityImpl& entity, const ImageModelLocal& model, int level, const TiledImageShaderConstants& record)
{
    const ImageModelLocal::LOD* lod = LevelOrLast(model, level);
    DrawCommand command;
    command.texture = GetTileTexture(model, lod ? lod->firstTile : 0, "Renderer::RenderImage: missing texture");
    auto* copy = AllocateFrameRecord<TiledImageShaderConstants>();
    if (!copy) {
        LogError("Renderer::RenderImage: out of frame memory");
        return;
    }
    *copy = record;
    copy->tile = 0;
    command.shader = entity.GetColorTransform() ? kShaderImageCxform : kShaderImage;
    command.constants = copy;
    command.state = GetRenderStateForEntity(entity);
    command.mesh = GetUnitQuadMesh();
    command.topology = kTopologyTriangles;
    command.index_count = 6;
    Render(command);
    ++m_currentStatistics->image_draw_calls;
}

void Renderer::RenderImpostor(EntityImpl& entity, ImageModelLocal& model, const TBounds2D<float>& bounds, const View& view)
{
    glm::mat4 mvp = glm::mat4(view.view_projection * entity.GetTransform());
    TBounds2D<float> full(glm::vec2(0, 0), glm::vec2(static_cast<float>(model.GetWidth()), static_cast<float>(model.GetHeight())));
    // The level is chosen by the size the bounds take up in the window, not by the size of the
    // image.
    int best = BestImageLevel(model, transform::LocalSizeToWindow(bounds.GetSize(), mvp, view.viewport));
    int level = SelectImageLOD(model, full, best, false);
    if (level < 0)
        level = best;
    if (level != best) {
        SetPassIncomplete();
        ++m_currentStatistics->image_level_fallbacks;
    }
    const ImageModelLocal::LOD* lod = LevelOrLast(model, level);
    if (!lod)
        return;
    float w = static_cast<float>(lod->layout.width), h = static_cast<float>(lod->layout.height);
    // Maps level pixels onto the bounds: scale first, then move. For bounds from 10 to 30 and a
    // level 256 wide, pixel 128 lands at 10 + 128 * 20 / 256 = 20.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(bounds.Mins(), 0.0f));
    m = glm::scale(m, glm::vec3(bounds.GetSize().x / w, bounds.GetSize().y / h, 1.0f));
    TiledImageShaderConstants record = CreateTiledImageShaderParams(lod->layout, mvp * m, entity.GetAlpha(), entity.GetColorTransform());
    record.clip_rect[2] = w;
    record.clip_rect[3] = h;
    RenderImageNonTiled(entity, model, level, record);
}

} // namespace kevra::render
