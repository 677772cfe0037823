/*
 * Drives a frame from BeginFrame to EndFrame and issues its draws. Commands are queued by Render
 * and submitted later in order, while FillRect and DrawTexture draw at once and so come before
 * anything still queued. Both ways go through SetupPipeline, which skips shader and state changes
 * that m_pipeline says are in place; that record must be reset whenever other code changes the
 * graphics state. EndFrame adds the debug lines, resolves the picture, lets the managers catch up
 * and releases the frame's memory.
 */
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/text_model.h>

#include <kevra/renderer/camera.h>
#include <kevra/renderer/fill_shader_params.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/mipmap/mipmap_manager.h>

#include <glm/gtc/matrix_transform.hpp>

namespace kevra::render {

namespace {

// The flags name the stencil alone, and the mask of 255 covers all eight bits.
ClearState StencilClear()
{
    ClearState clear;
    clear.flags = kClearStencil;
    clear.stencil_value = 0;
    clear.stencil_mask = 255;
    return clear;
}

} // namespace

void Renderer::BeginFrame(int width, int height, float pointSize)
{
    m_frameClock.Start();
    m_frameStartTime = Chrono::Now();
    ++m_frameIndex;
    // Done ahead of the readiness check, so the image manager follows the frame count even without
    // a back end.
    if (m_imageManager)
        m_imageManager->BeginFrame(m_frameIndex, m_frameStartTime);
    if (!m_ready) {
        // Frames before a back end exists only keep the surface size for when it comes.
        m_windowWidth = width;
        m_windowHeight = height;
        m_pointSize = pointSize;
        return;
    }
    m_backend->BeginFrame();
    if (width != m_windowWidth || height != m_windowHeight || pointSize != m_pointSize) // NaN always differs
        UpdateSurfaceSize(width, height, pointSize);
    // Fetched after the size update, so the target is the one in force for the new size.
    m_backend->SetRenderTarget(GetFrameRenderTarget(), false);

    m_statistics.ResetFrameCounters();
    // Commands left unsubmitted from the previous frame are dropped, not carried over.
    m_drawCommands.clear();
    // Forgetting the last shader and state makes the first draw of the frame load both again.
    m_pipeline = kResetPipelineState;

    if (m_scaleform)
        m_scaleform->BeginFrame(m_backend->GetRenderTargetWidth(), m_backend->GetRenderTargetHeight());
    m_backend->ResetCachedState();
    ProcessRTTQueue();
}

void Renderer::ClearFramebuffer()
{
    if (m_ready)
        m_backend->LoadState(m_clearState);
}

void Renderer::EndFrame()
{
    if (m_ready) {
        // Debug lines are given in window coordinates, so they need the full window as viewport
        // whatever was drawn last. They also go in before the resolve, to be part of the resolved
        // picture.
        m_backend->SetViewport({ 0, 0, m_windowWidth, m_windowHeight });
        RenderDebugLines();
        ResolveAntialiasing();
        if (m_scaleform)
            m_scaleform->EndFrame();
        // Uploads first, then the loads and mipmap queries of this frame.
        if (m_imageManager)
            m_imageManager->EndFrame();
        if (m_mipmapManager)
            m_mipmapManager->Update();
        // The frame's draws are done: text models let go of dropped atlases, which can go then.
        if (m_glyphs.GetTextureCache().Consolidate())
            TextModelLocal::InvalidateAll();
        m_glyphs.GetTextureCache().ReleaseDroppedAtlases();
        m_backend->ResetCachedState();
    } else {
        // Nothing can draw the lines, and keeping them would let the list grow with every frame.
        m_debugLines.clear();
    }
    m_rendererTime = m_frameClock.GetElapsedTime();
    m_statistics.total_time = m_lifetimeClock.GetElapsedTime();
    ++m_statistics.frames;
    m_frameClock.Stop();
    // Comes last because the constants records used by this frame's draws, debug lines included,
    // live until here.
    m_frameMemory.Reset();
}

// Only queues the command; whatever it points to has to stay alive until submission.
void Renderer::Render(const DrawCommand& command)
{
    m_drawCommands.push_back(command);
}

void Renderer::Render(const std::vector<DrawCommand>& commands)
{
    m_drawCommands.insert(m_drawCommands.end(), commands.begin(), commands.end());
}

void Renderer::ClearStencil()
{
    m_backend->LoadState(StencilClear());
}

void Renderer::ExecuteDrawCommands(const Viewport& viewport)
{
    if (!m_ready) {
        m_drawCommands.clear();
        return;
    }
    // Each batch starts with an empty stencil, so values left by an earlier one cannot affect it.
    ClearStencil();
    m_backend->SetViewport(viewport);
    for (DrawCommand& command : m_drawCommands)
        SubmitDrawCommand(command);
    m_drawCommands.clear();
    // Back to the whole target, so later draws are not confined to this batch's viewport.
    m_backend->SetViewport({ 0, 0, m_backend->GetRenderTargetWidth(), m_backend->GetRenderTargetHeight() });
}

// Unlike ExecuteDrawCommands, this uses the viewport and stencil contents as they are.
void Renderer::SubmitDrawCommands()
{
    if (m_ready) {
        for (DrawCommand& command : m_drawCommands)
            SubmitDrawCommand(command);
    }
    m_drawCommands.clear();
}

void Renderer::DiscardDrawCommands()
{
    m_drawCommands.clear();
}

void Renderer::SubmitDrawCommand(DrawCommand& command)
{
    // Kind 1 is a movie, which draws itself and takes no part in the mesh path below.
    if (command.kind == 1) {
        if (!command.movie)
            return;
        command.movie->Display(m_scaleform ? m_scaleform->GetHAL() : nullptr);
        // The kit changed the graphics state behind the back end's back.
        m_pipeline = kResetPipelineState;
        m_backend->ResetCachedState();
        // The movie may have written to the stencil, and the commands after it expect it empty.
        ClearStencil();
        return;
    }
    if (command.texture)
        command.texture->Bind(0);
    // Runs before the checks below, so even a command without indices applies its shader,
    // constants and state.
    SetupPipeline(command.shader, command.constants, command.state);
    // A program that failed to build draws nothing; the frame goes on without it.
    if (command.index_count == 0 || !m_pipeline.object || !command.mesh)
        return;
    DrawSubmesh(command.topology, command.mesh, command.index_count, command.first_index, command.base_vertex);
}

void Renderer::SetupPipeline(AvailableShaders shader, ShaderConstant* constants, const RenderState& state)
{
    if (shader != m_pipeline.shader) {
        // The shader is recorded even when its object is null, so a run of commands with a failed
        // program looks it up once.
        m_pipeline.shader = shader;
        m_pipeline.object = m_shaders.GetShader(shader);
        if (m_pipeline.object)
            m_pipeline.object->Use();
    }
    // Constants are submitted on every call, since the same shader usually gets new values for
    // each draw.
    if (constants && m_pipeline.object)
        m_pipeline.object->Submit(*constants);
    if (!state.SameBytes(m_pipeline.state)) {
        m_pipeline.state = state;
        m_backend->LoadState(state);
    }
}

void Renderer::DrawSubmesh(PrimitiveTopology topology, GPUMesh* mesh, int count, int firstIndex, int baseVertex)
{
    // Meshes may share buffers, so firstIndex and baseVertex count from the mesh's own offsets.
    // Indices are 16 bits wide, which limits a draw to 65536 vertices above the base vertex.
    m_backend->SetVertexState(mesh->vertex_type, topology);
    m_backend->SetVertexBuffer(mesh->vertices.buffer, static_cast<int>(mesh->vertices.offset));
    m_backend->SetIndexBuffer(mesh->indices.buffer, static_cast<int>(mesh->indices.offset), kIndex16);
    m_backend->DrawIndexedPrimitives(count, firstIndex, baseVertex);
}

// Sets up no shader of its own; the caller must have done that already.
void Renderer::DrawFullscreenQuad()
{
    if (m_ready && m_texturedQuadMesh)
        DrawSubmesh(kTopologyTriangles, m_texturedQuadMesh, 6, 0, 0);
}

void Renderer::SetRenderTarget(RenderTarget* target)
{
    if (m_ready)
        m_backend->SetRenderTarget(target, false);
}

glm::mat4 Renderer::WindowProjection() const
{
    Camera camera;
    camera.SetOrtho(0, m_windowWidth, m_windowHeight, 0, -1, 1);
    return glm::mat4(camera.ComputeProjectionMatrix());
}

// Lines collect here and appear when EndFrame draws them, on top of the frame's earlier draws.
void Renderer::DebugLine(const glm::vec2& from, const glm::vec2& to, const Color& color)
{
    m_debugLines.push_back({ from, to, color });
}

void Renderer::RenderDebugLines()
{
    if (m_debugLines.empty() || !m_debugLineBuffer)
        return;
    std::vector<VertexPC> vertices;
    vertices.reserve(m_debugLines.size() * 2);
    for (const DebugLineDef& line : m_debugLines) {
        uint32_t color = PackColor(line.color);
        vertices.push_back({ line.from.x, line.from.y, 0, color });
        vertices.push_back({ line.to.x, line.to.y, 0, color });
    }
    int count = static_cast<int>(vertices.size());
    // If the buffer is too small for 20000 bytes, 20000 / 16384 is 1, plus 1 gives 2 steps, so
    // 32768 bytes are allocated.
    int bytes = count * static_cast<int>(sizeof(VertexPC));
    // Grows in 16 KiB steps; storage that is large enough is orphaned instead.
    if (bytes > m_debugLineBuffer->GetSize())
        m_debugLineBuffer->Allocate((bytes / 16384 + 1) * 16384, true);
    else
        m_debugLineBuffer->Reallocate();
    m_debugLineBuffer->Upload(0, bytes, vertices.data());

    DebugToolsShaderConstants* constants = AllocateFrameRecord<DebugToolsShaderConstants>();
    if (constants)
        constants->mvp_matrix = WindowProjection();
    SetupPipeline(kShaderDebugTools, constants, RenderState::kDefaultRenderState);
    if (m_pipeline.object) {
        m_backend->SetVertexState(kVertexPC, kTopologyLines);
        m_backend->SetVertexBuffer(m_debugLineBuffer.get(), 0);
        m_backend->DrawPrimitives(count, 0);
    }
    m_debugLines.clear();
}

void Renderer::FillRect(float x, float y, float w, float h, const FillStyle& fill)
{
    // Bitmap fills are never drawn into window rectangles.
    if (!m_ready || fill.Is<BitmapFillDef>() || !m_quadMesh)
        return;
    // The quad spans -1 to 1, hence half sizes and the centre. With x = 10 and w = 100, -1 maps to
    // 60 - 50 = 10 and 1 maps to 110.
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(x + w / 2, y + h / 2, 0))
        * glm::scale(glm::mat4(1.0f), glm::vec3(w / 2, h / 2, 1));
    Camera camera;
    camera.SetOrtho(0, m_windowWidth, m_windowHeight, 0, 0, 1);
    glm::mat4 projection(camera.ComputeProjectionMatrix());

    AvailableShaders program = ShaderForColorFill(fill);
    const Bounds2Df quad({ -1, -1 }, { 1, 1 });
    ShaderConstant* constants = nullptr;
    if (const Gradient* gradient = fill.GetIf<Gradient>()) {
        // The program maps the quad's own coordinates, so the gradient takes the rectangle's place first.
        Gradient placed = *gradient;
        // The right-hand factor acts first: quad to window, then window to gradient space. A ratio
        // of 0 becomes -1 on the quad and then x in the window, so fractions span the rectangle.
        // Working on a copy leaves the caller's gradient unchanged.
        placed.matrix = placed.matrix * glm::mat3(w / 2, 0, 0, 0, h / 2, 0, x + w / 2, y + h / 2, 1);
        constants = CreateShaderParamsFromColorFill(program, FillStyle(std::move(placed)), quad);
    } else {
        constants = CreateShaderParamsFromColorFill(program, fill, quad);
    }
    if (!constants)
        return;
    // The matrix has to be in the record before SetupPipeline submits it.
    SetShaderInstanceParams(*constants, projection * model, 1);
    SetupPipeline(program, constants, RenderState::kDefaultRenderState);
    if (m_pipeline.object)
        DrawSubmesh(kTopologyTriangles, m_quadMesh, 6, 0, 0);
}

void Renderer::DrawImage(const StaticImage&, float, float, float, float)
{
    // Static images come with the image runtime, which hands their texture to DrawTexture.
}

void Renderer::DrawTexture(TextureObject* texture, float x, float y, float w, float h)
{
    if (!m_ready || !texture || !m_coloredUnitQuadMesh)
        return; // still loading
    texture->Bind(0);
    Camera camera;
    camera.SetOrtho(0, m_windowWidth, m_windowHeight, 0, -1, 1);
    // Here the scale is the full size and the offset the corner, so (0, 0) lands on (x, y) and (1,
    // 1) on (x + w, y + h).
    glm::dmat4 model = glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, 0)) * glm::scale(glm::dmat4(1.0), glm::dvec3(w, h, 1));

    GUIShaderConstants* constants = AllocateFrameRecord<GUIShaderConstants>();
    if (!constants)
        return;
    constants->mvp_matrix = glm::mat4(camera.ComputeProjectionMatrix() * model);
    // Must match the unit the texture was bound to above.
    constants->texture_unit = 0;
    SetupPipeline(kShaderGUI, constants, RenderState::kDefaultRenderState);
    if (m_pipeline.object)
        DrawSubmesh(kTopologyTriangles, m_coloredUnitQuadMesh, 6, 0, 0);
}

} // namespace kevra::render
