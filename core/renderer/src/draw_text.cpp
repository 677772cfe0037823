/*
 * Draws a text entity, either from textured buffers or from vector glyphs, as its view state
 * tells. RenderTextEntity first updates that state, then draws vector shapes in either case, adds
 * vector glyphs in state 1 and textured buffers in state 0. Vector items get a record each in
 * frame memory, since each has its own matrix and color. Textured buffers share one record kept in
 * the entity.
 */
#include <kevra/foundation/color.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/level_select.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shader.h>
#include <kevra/renderer/text_entity_impl.h>
#include <kevra/renderer/view.h>

#include <glm/ext/matrix_transform.hpp>

namespace kevra::render {

namespace {
// Each glm call multiplies on the right, so a point is scaled first, then rotated, then moved.
// With scale 2, a quarter turn and an offset of (10, 0), point (1, 0) goes to (2, 0), (0, 2) and
// finally (10, 2). The rotation is in radians.
glm::dmat4 ItemMatrix(const Transform2D& t)
{
    glm::dmat4 m = glm::translate(glm::dmat4(1.0), glm::dvec3(t.x, t.y, 0.0));
    m = glm::rotate(m, t.rotation, glm::dvec3(0, 0, 1));
    return glm::scale(m, glm::dvec3(t.scale, t.scale, 1.0));
}
} // namespace

void Renderer::RenderTextEntity(TextEntityImpl& entity, const View& view)
{
    if (!entity.GetModel())
        return;
    RenderState state = GetRenderStateForEntity(entity);
    // When the state in use is not the one wanted, the text is drawn with what there is and the
    // pass is marked incomplete.
    auto [used, wanted] = entity.UpdateViewState(view);
    if (used != wanted) {
        SetPassIncomplete();
        ++m_currentStatistics->text_style_mismatches;
    }
    float windowScale = entity.GetWindowScale(view);
    int level = ShapeModelLocal::GetGlyphLODForScale(windowScale);
    // Kept in double and narrowed after the item matrix is applied, so small glyph offsets survive
    // large coordinates.
    glm::dmat4 base = view.view_projection * entity.GetTransform();

    auto drawItems = [&](const std::vector<TextModelLocal::VectorShapeData>& items) {
        for (const TextModelLocal::VectorShapeData& item : items) {
            if (!item.shape)
                continue;
            auto [meshes, levelUsed] = GetDrawMeshesForShape(*item.shape, level);
            if (levelUsed != level) {
                SetPassIncomplete();
                ++m_currentStatistics->glyph_level_fallbacks;
            }
            if (levelUsed < 0 || meshes.empty())
                continue;
            // A copy, so the transform does not change the color stored in the item.
            Color color = item.material.color;
            if (const ColorTransform* cxform = entity.GetColorTransform())
                ApplyColorTransform(color, *cxform);
            for (const DrawMesh& draw : meshes) {
                auto* mesh = static_cast<GPUMesh*>(m_meshes.GetCachedMesh(draw.entry));
                if (!mesh || draw.submeshes.empty())
                    continue;
                // Records outlive the pass only in frame memory: items are rebuilt as views change.
                auto* record = AllocateFrameRecord<SolidFillShaderConstants>();
                if (!record) {
                    LogError("Renderer::RenderTextEntity: out of frame memory");
                    // Leaves the lambda and not the method: the remaining items of this list are
                    // dropped, but later steps still run.
                    return;
                }
                record->mvp_matrix = glm::mat4(base * ItemMatrix(item.transform));
                record->color[0] = color.r;
                record->color[1] = color.g;
                record->color[2] = color.b;
                record->color[3] = color.a;
                record->alpha = entity.GetAlpha();
                const ShapeSubmesh& submesh = draw.submeshes.front();
                DrawCommand command;
                command.shader = kShaderSolidFill;
                command.constants = record;
                command.state = state;
                command.mesh = mesh;
                command.topology = kTopologyTriangles;
                command.first_index = submesh.first_index;
                command.index_count = submesh.index_count;
                Render(command);
            }
            ++m_currentStatistics->vector_texts;
        }
    };
    drawItems(entity.GetVectorShapes());
    if (used == 1)
        drawItems(entity.GetVectorGlyphs());

    if (used == 0) {
        // Filled in before the loop because the commands of all buffers point to it. It belongs to
        // the entity, so it needs no frame memory and cannot run out.
        AlphaCutoutShaderConstants& record = entity.GetConstants();
        record.mvp_matrix = glm::mat4(base);
        record.alpha = entity.GetAlpha();
        record.texture_unit = 0;
        AvailableShaders shader = kShaderAlphaCutout;
        // Mask mode wins over a color transform, which is then ignored. Otherwise the shader and
        // the color terms are set together.
        if (m_maskMode) {
            shader = kShaderAlphaMask;
        } else if (const ColorTransform* cxform = entity.GetColorTransform()) {
            shader = kShaderAlphaCutoutCxform;
            const Color& mul = cxform->mul;
            const Color& add = cxform->add;
            float m[4] = { mul.r, mul.g, mul.b, mul.a }, a[4] = { add.r, add.g, add.b, add.a };
            std::copy(m, m + 4, record.color_mul);
            std::copy(a, a + 4, record.color_add);
        }
        // Both sides must be under a pixel to skip a buffer. At scale 0.1 a line of 200 by 2
        // measures 20 by 0.2 and is still drawn. A buffer whose mesh or atlas texture is not
        // available is passed over without a log entry.
        for (const TexturedBuffer& buffer : entity.GetTexturedBuffers()) {
            // Less than a pixel both ways shows nothing.
            if (buffer.width * windowScale < 1.0f && buffer.height * windowScale < 1.0f)
                continue;
            auto* mesh = buffer.mesh ? static_cast<GPUMesh*>(m_meshes.GetCachedMesh(buffer.mesh)) : nullptr;
            TextureObject* texture = buffer.atlas ? buffer.atlas->GetTexture() : nullptr;
            if (!mesh || !texture)
                continue;
            DrawCommand command;
            command.shader = shader;
            command.constants = &record;
            command.texture = texture;
            command.state = state;
            command.mesh = mesh;
            command.topology = kTopologyTriangles;
            command.index_count = buffer.index_count;
            Render(command);
            ++m_currentStatistics->textured_texts;
        }
    }
    ++m_currentStatistics->text_entities;
}

} // namespace kevra::render
