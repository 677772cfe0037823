/*
 * Draws the shapes of a canvas entity, submesh by submesh. RenderShapeEntity picks a level of
 * detail, skips submeshes out of view and sends the rest down one of three paths: stencil only in
 * mask mode, bitmap fill, or color fill and stroke. A bitmap fill with an untiled level is drawn
 * with the shape's own mesh. A tiled one first marks the shape in the stencil buffer and then
 * draws tile quads where the mark is set, so that order must be kept. Shader constants come from
 * frame memory, and a draw is dropped with a log entry when that runs out.
 */
#include "draw_support.h"

#include <kevra/foundation/log.h>
#include <kevra/renderer/entity_impl.h>
#include <kevra/renderer/fill_shader_params.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/level_select.h>
#include <kevra/renderer/material_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>

#include <algorithm>

namespace kevra::render {

using draw::LevelOrLast;
using draw::NextPowerOfTwo;

namespace {
void CopyColor(const Color& c, float* out)
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// The cast is unchecked, so Record must be the type that record.type stands for; the switch in
// SetShaderInstanceParams keeps the two in step.
template <typename Record>
void SetAlphaAndMatrix(ShaderConstant& record, const glm::mat4& mvp, float alpha)
{
    auto& typed = static_cast<Record&>(record);
    typed.mvp_matrix = mvp;
    typed.alpha = alpha;
}
} // namespace

// Adds the matrix and alpha of one instance to constants already built from a fill. A new
// constants type used for color fills needs a case here, or its matrix and alpha stay unset.
void SetShaderInstanceParams(ShaderConstant& record, const glm::mat4& mvp, float alpha)
{
    switch (record.type) {
    case kConstantsSimpleLinearGradient:
        SetAlphaAndMatrix<SimpleLinearGradientShaderConstants>(record, mvp, alpha);
        break;
    case kConstantsSimpleRadialGradient:
        SetAlphaAndMatrix<SimpleRadialGradientShaderConstants>(record, mvp, alpha);
        break;
    case kConstantsGradient:
        SetAlphaAndMatrix<GradientShaderConstants>(record, mvp, alpha);
        break;
    case kConstantsAlphaCutout:
        SetAlphaAndMatrix<AlphaCutoutShaderConstants>(record, mvp, alpha);
        break;
    case kConstantsSolidFill:
        SetAlphaAndMatrix<SolidFillShaderConstants>(record, mvp, alpha);
        break;
    default:
        break;
    }
}

void Renderer::RenderShapeEntity(CanvasEntityImpl& entity, const View& view)
{
    glm::mat4 mvp = glm::mat4(view.view_projection * entity.GetTransform());
    // One level is asked for all shapes of the entity, based on its scale in the window.
    int level = ShapeModelLocal::GetShapeLODForScale(entity.GetWindowScale(view));
    TBounds2D<float> viewBounds = GetLocalViewBounds(entity, entity.GetTransform(), view);
    RenderState state = GetRenderStateForEntity(entity);
    for (ShapeModelLocal* shape : entity.GetShapes()) {
        auto [meshes, used] = GetDrawMeshesForShape(*shape, level);
        // The meshes may come from another level than the one asked for; the pass is then marked
        // incomplete. A negative level means there is nothing to draw, though the shape is still
        // counted.
        if (used != level) {
            SetPassIncomplete();
            ++m_currentStatistics->shape_level_fallbacks;
        }
        if (used >= 0) {
            for (const DrawMesh& draw : meshes) {
                auto* mesh = static_cast<GPUMesh*>(m_meshes.GetCachedMesh(draw.entry));
                if (!mesh)
                    continue;
                for (const ShapeSubmesh& submesh : draw.submeshes) {
                    // Both bounds are in the entity's local space, so no transform is needed for
                    // the test.
                    if (!submesh.bounds.Intersects(viewBounds))
                        continue;
                    const ShapeMaterial& material = shape->GetMaterial(submesh.material_index);
                    // Mask mode is tested first, so a shape with a bitmap fill masks with its
                    // whole outline and its image is not looked at.
                    if (m_maskMode)
                        RenderMaskShape(mesh, submesh, material, mvp, state);
                    else if (material.bitmap_fill)
                        RenderSubmeshWithBitmapFill(entity, mesh, submesh, material, mvp, view);
                    else
                        RenderSubmesh(entity, mesh, submesh, material, mvp, view);
                }
            }
        }
        ++m_currentStatistics->shapes;
    }
    ++m_currentStatistics->canvas_entities;
}

void Renderer::RenderMaskShape(GPUMesh* mesh, const ShapeSubmesh& submesh, const ShapeMaterial& material, const glm::mat4& mvp, const RenderState& state)
{
    // Dashes and strokes of a fixed screen width have no shape of their own to mask with.
    if (material.dash.dash_pattern_index >= 0 || material.non_scaling)
        return;
    DrawShapeToStencil(mesh, submesh, mvp, state);
}

void Renderer::RenderSubmesh(
    CanvasEntityImpl& entity, GPUMesh* mesh, const ShapeSubmesh& submesh, const ShapeMaterial& material, const glm::mat4& mvp, const View& view)
{
    // Works on a copy, because the color transform belongs to this entity while the material comes
    // from the shape.
    FillStyle fill = material.fill;
    if (const ColorTransform* cxform = entity.GetColorTransform())
        ApplyColorTransform(fill, *cxform);
    // Half the stroke width in window units: a line width of 2 at view scale 1.5 gives 1.5.
    float halfWidth = material.non_scaling ? material.line_width * view.scale * 0.5f : 0.0f;

    DrawCommand command;
    ShaderConstant* record = nullptr;
    // Sets what plain and dashed strokes of fixed width share; the dashed branch adds its own
    // fields afterwards.
    auto fillStroke = [&](NonScalingStrokeShaderConstants& stroke) {
        CopyColor(GetFillColor(fill), stroke.color);
        stroke.alpha = entity.GetAlpha();
        stroke.mvp_matrix = mvp;
        stroke.stroke_width = halfWidth;
        // Scales from clip space, which spans -1 to 1, to window pixels, with y flipped. A
        // viewport of 800 by 600 gives 400 and -300. Neither side may be zero, or the inverses are
        // not finite.
        float sx = static_cast<float>(view.viewport.width) * 0.5f;
        float sy = -static_cast<float>(view.viewport.height) * 0.5f;
        stroke.viewport_scale[0] = sx;
        stroke.viewport_scale[1] = sy;
        stroke.inv_viewport_scale[0] = 1.0f / sx;
        stroke.inv_viewport_scale[1] = 1.0f / sy;
    };
    if (material.dash.dash_pattern_index >= 0) {
        const DashedLineMaterial* dashes = m_materials.GetDashedLineMaterial(material.dash.dash_pattern_index);
        Image* image = dashes ? dashes->GetImage() : nullptr;
        command.texture = image ? image->GetTexture() : nullptr;
        // Covers an unknown pattern, a pattern without an image and an image without a texture
        // alike. The stroke is left out and the pass marked as loading, instead of drawing it
        // solid.
        if (!command.texture) {
            SetPassLoading();
            ++m_currentStatistics->missing_dash_textures;
            return;
        }
        // A texture was found, so dashes cannot be null here. A pattern of length 12 at dash scale
        // 2 repeats every 24 units; the length must not be zero, as it is divided by below.
        float patternLength = dashes->GetTotalLength() * material.dash.dash_scale;
        if (material.non_scaling) {
            auto* stroke = AllocateFrameRecord<NonScalingStrokeShaderConstants>();
            if (!stroke) {
                LogError("Renderer::RenderSubmesh: out of frame memory");
                return;
            }
            fillStroke(*stroke);
            stroke->dash_offset = material.dash.dash_offset;
            // The window length of one local unit, with the view scale taken out. Dividing it by
            // the pattern length gives repeats per local unit: 2 over 24 is one repeat per 12
            // units. Enlarging the entity raises the count, so dashes keep their length on screen.
            float unit = glm::length(transform::LocalVectorToWindow(glm::vec2(1, 0), mvp, view.viewport)) / view.scale;
            stroke->dash_scale = unit / patternLength;
            // Inverse of the upper left 2 by 2 part of the matrix, written column by column as glm
            // expects. Scales of 2 and 4 give a determinant of 8 and an inverse of 0.5 and 0.25. A
            // flattened entity has determinant zero and no inverse.
            float det = mvp[0][0] * mvp[1][1] - mvp[0][1] * mvp[1][0];
            stroke->inv_mvp = glm::mat2(mvp[1][1] / det, -mvp[0][1] / det, -mvp[1][0] / det, mvp[0][0] / det);
            command.shader = kShaderNonScalingStrokeDashedLine;
            record = stroke;
        } else {
            auto* dashed = AllocateFrameRecord<DashedLineShaderConstants>();
            if (!dashed) {
                LogError("Renderer::RenderSubmesh: out of frame memory");
                return;
            }
            CopyColor(GetFillColor(fill), dashed->color);
            dashed->alpha = entity.GetAlpha();
            dashed->mvp_matrix = mvp;
            dashed->dash_offset = material.dash.dash_offset;
            dashed->dash_scale = 1.0f / patternLength;
            command.shader = kShaderDashedLine;
            record = dashed;
        }
    } else if (material.non_scaling) {
        auto* stroke = AllocateFrameRecord<NonScalingStrokeShaderConstants>();
        if (!stroke) {
            LogError("Renderer::RenderSubmesh: out of frame memory");
            return;
        }
        fillStroke(*stroke);
        command.shader = kShaderNonScalingStroke;
        record = stroke;
    } else {
        // The shader is chosen after the color transform was applied, and the constants must be
        // built for that same shader. They depend on the fill and bounds; matrix and alpha follow
        // in SetShaderInstanceParams.
        command.shader = ShaderForColorFill(fill);
        record = CreateShaderParamsFromColorFill(command.shader, fill, submesh.bounds);
        if (!record) {
            LogError("Renderer::RenderSubmesh: out of frame memory");
            return;
        }
        SetShaderInstanceParams(*record, mvp, entity.GetAlpha());
    }
    // Every branch that gets here has set both a shader and a record; the failing ones returned
    // earlier.
    command.constants = record;
    command.state = GetRenderStateForEntity(entity);
    command.mesh = mesh;
    command.topology = submesh.topology;
    command.base_vertex = submesh.base_vertex;
    command.first_index = submesh.first_index;
    command.index_count = submesh.index_count;
    Render(command);
}

// Chooses the model and level for a bitmap fill, then the way to draw it. While the model is not
// loaded, the default model is drawn with the same fill transform.
void Renderer::RenderSubmeshWithBitmapFill(
    const EntityImpl& entity, GPUMesh* mesh, const ShapeSubmesh& submesh, const ShapeMaterial& material, const glm::mat4& mvp, const View& view)
{
    const BitmapFill& fill = *material.bitmap_fill;
    auto* model = dynamic_cast<ImageModelLocal*>(fill.GetImageModel());
    if (!model || !model->IsLoaded()) {
        if (model)
            model->Load();
        model = m_imageManager ? m_imageManager->GetDefaultModel() : nullptr;
    }
    if (!model)
        return;
    // Takes image pixels to clip space by way of the shape's local space. It serves both to
    // measure the image in the window and to place the tiles.
    glm::mat4 fillMvp = mvp * transform::Mat3ToMat4(fill.GetTransform());
    glm::vec2 size(static_cast<float>(model->GetWidth()), static_cast<float>(model->GetHeight()));
    int best = BestImageLevel(*model, transform::LocalSizeToWindow(size, fillMvp, view.viewport));
    // The visible part of the submesh, carried back into image pixels, so that level and tile
    // selection look at no more of the image than can show.
    TBounds2D<float> local = GetLocalViewBounds(entity, entity.GetTransform(), view).Intersect(submesh.bounds);
    TBounds2D<float> area = transform::TransformBounds(local, fill.GetInverseTransform());
    bool repeat = fill.GetWrapMode() == kFillRepeat;
    int level = SelectImageLOD(*model, area, best, repeat);
    if (level < 0)
        level = best;
    if (level != best)
        SetPassIncomplete();
    const ImageModelLocal::LOD* lod = LevelOrLast(*model, level);
    if (!lod)
        return;
    if (!lod->layout.IsTiled()) {
        RenderBitmapFill(entity, mesh, submesh, mvp, fill, *model, level);
    } else {
        // The tiles are plain quads that know nothing of the outline, so the shape has to be in
        // the stencil buffer before they are drawn.
        DrawShapeToStencil(mesh, submesh, mvp, GetRenderStateForBitmapFillMask());
        RenderBitmapFillTiled(entity, fillMvp, fill, *model, level, area);
    }
}

void Renderer::RenderBitmapFill(const EntityImpl& entity, GPUMesh* mesh, const ShapeSubmesh& submesh, const glm::mat4& mvp,
    const BitmapFill& fill, const ImageModelLocal& model, int level)
{
    auto* record = AllocateFrameRecord<BitmapFillShaderConstants>();
    if (!record) {
        LogError("Renderer::RenderBitmapFill: out of frame memory");
        return;
    }
    glm::mat3 normalize(1.0f);
    // Brings image pixels to the range 0 to 1: pixel 64 of 256 becomes 0.25. The model size is
    // used, not the level size, so the coordinates hold for whichever level is drawn.
    normalize[0][0] = 1.0f / static_cast<float>(model.GetWidth());
    normalize[1][1] = 1.0f / static_cast<float>(model.GetHeight());
    record->mvp_matrix = mvp;
    record->uv_matrix = normalize * fill.GetInverseTransform();
    record->alpha = entity.GetAlpha();
    if (const ColorTransform* cxform = entity.GetColorTransform()) {
        CopyColor(cxform->mul, record->color_mul);
        CopyColor(cxform->add, record->color_add);
    }
    const ImageModelLocal::LOD* lod = LevelOrLast(model, level);
    int first = lod ? lod->firstTile : 0;
    DrawCommand command;
    command.texture = GetTileTexture(model, first, "Renderer::RenderBitmapFill: missing texture");
    // The wrap mode is set on the texture object and not in the command, so it is set again for
    // each fill that draws with the texture.
    if (command.texture)
        command.texture->SetWrapMode(fill.GetWrapMode() == kFillRepeat ? kWrapRepeat : kWrapClampToEdge);
    command.shader = entity.GetColorTransform() ? kShaderBitmapFillCxform : kShaderBitmapFill;
    command.constants = record;
    command.state = GetRenderStateForEntity(entity);
    command.mesh = mesh;
    command.topology = submesh.topology;
    command.base_vertex = submesh.base_vertex;
    command.first_index = submesh.first_index;
    command.index_count = submesh.index_count;
    Render(command);
    ++m_currentStatistics->image_draw_calls;
}

void Renderer::RenderBitmapFillTiled(const EntityImpl& entity, const glm::mat4& fillMvp, const BitmapFill& fill, const ImageModelLocal& model,
    int level, const TBounds2D<float>& area)
{
    const ImageModelLocal::LOD* found = LevelOrLast(model, level);
    if (!found)
        return;
    const ImageModelLocal::LOD& lod = *found;
    const TileLayout& layout = lod.layout;
    glm::mat4 m = fillMvp;
    // The matrix takes pixels of the full image; dividing by the level's scale makes it take level
    // pixels. At scale 0.5, level pixel 10 lands where image pixel 20 did.
    m[0] /= lod.scaleX;
    m[1] /= lod.scaleY;
    TiledImageShaderConstants record = CreateTiledImageShaderParams(layout, m, entity.GetAlpha(), entity.GetColorTransform());
    FillWrapMode wrap = fill.GetWrapMode();
    if (wrap == kFillClamp && layout.GetNumTiles() > 0) {
        int x = 0, y = 0, w = 0, h = 0;
        layout.GetFullTileRect(layout.GetNumTiles() - 1, x, y, w, h);
        // How far the image reaches into the padded last tile. For a level 600 wide whose last
        // tile starts at 512 and is 88 wide, this is 88 / 128 = 0.6875.
        record.clip_rect[2] = static_cast<float>(layout.width - x) / static_cast<float>(NextPowerOfTwo(w));
        record.clip_rect[3] = static_cast<float>(layout.height - y) / static_cast<float>(NextPowerOfTwo(h));
        record.clamp_tex_coords = true;
    }
    // Unlike RenderImageTiled, the range is not cut to the grid. RenderImageTile wraps or clamps
    // each position, so tiles beyond the image repeat it or reuse the edge tile, while base_tile
    // keeps the position as it was before wrapping.
    glm::ivec4 tiles = model.CalcTilesForArea(level, area);
    record.base_tile[0] = static_cast<float>(tiles.x);
    record.base_tile[1] = static_cast<float>(tiles.y);
    if (tiles.w <= 0)
        return;
    DrawCommand command;
    command.shader = entity.GetColorTransform() ? kShaderTiledBitmapFillCxform : kShaderTiledBitmapFill;
    command.state = RenderState::kDefaultRenderState;
    // Paints where the top stencil bit is set and clears that bit in passing, so a pixel is
    // painted once and the mark is gone for the next fill. The write mask spares the lower bits:
    // 0x83 passes and becomes 0x03. The bit must match the one set by
    // GetRenderStateForBitmapFillMask.
    command.state.stencil_enable = true;
    command.state.stencil_read_mask = 0x80;
    command.state.stencil_write_mask = 0x80;
    command.state.stencil_ref = 0x80;
    command.state.stencil_func = kStencilEqual;
    command.state.stencil_fail_op = kStencilKeep;
    command.state.stencil_depth_fail_op = kStencilKeep;
    command.state.stencil_pass_op = kStencilZero;
    command.mesh = GetUnitQuadMesh();
    command.topology = kTopologyTriangles;
    command.index_count = 6;
    for (int i = 0; i < tiles.w; ++i) {
        for (int j = 0; j < tiles.z; ++j)
            RenderImageTile(model, lod, tiles, j, i, command, record, wrap);
    }
}

void Renderer::DrawShapeToStencil(GPUMesh* mesh, const ShapeSubmesh& submesh, const glm::mat4& mvp, const RenderState& state)
{
    DrawToStencil(mesh, submesh, mvp, state, "Renderer::DrawShapeToStencil: out of frame memory");
}

// Draws the submesh in one fixed opaque color. What reaches the stencil or color buffer is up to
// the state passed in, which is why mask shapes and bitmap fills can share this.
void Renderer::DrawToStencil(GPUMesh* mesh, const ShapeSubmesh& submesh, const glm::mat4& mvp, const RenderState& state, const char* noMemory)
{
    auto* record = AllocateFrameRecord<SolidFillShaderConstants>();
    if (!record) {
        LogError(noMemory);
        return;
    }
    record->mvp_matrix = mvp;
    record->color[0] = 0;
    record->color[1] = 1;
    record->color[2] = 0;
    record->color[3] = 1;
    record->alpha = 1;
    DrawCommand command;
    command.shader = kShaderSolidFill;
    command.constants = record;
    command.state = state;
    command.mesh = mesh;
    command.topology = submesh.topology;
    command.base_vertex = submesh.base_vertex;
    command.first_index = submesh.first_index;
    command.index_count = submesh.index_count;
    Render(command);
}

} // namespace kevra::render
