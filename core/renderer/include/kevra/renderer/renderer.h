#pragma once

#include <kevra/engine/renderer_lifecycle.h>
#include <kevra/foundation/chrono.h>
#include <kevra/foundation/linear_allocator.h>
#include <kevra/renderer/buffer_manager.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/gpu_mesh.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/material_manager.h>
#include <kevra/renderer/mesh_manager.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/render_state.h>
#include <kevra/renderer/renderer_interface.h>
#include <kevra/renderer/scaleform/scaleform_player.h>
#include <kevra/renderer/shader_manager.h>
#include <kevra/renderer/statistics.h>

#include <kevra/foundation/bounds.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kevra::render {

class CanvasEntityImpl;
class TextEntityImpl;
class CaptureBuffer;
class EntityImpl;
class ImageEntityImpl;
class ImageModelLocal;
struct RTTRequest;
class OffscreenTargetImpl;
class SSAA;
class TAA;
class ImageManager;
class MipmapManager;
class SceneImpl;
class View;

// A part of the renderer that a library built on it supplies (the SWF conversion's models
// and drawing hooks); the renderer owns it from `Init` to `Shutdown`.
class RendererExtension {
public:
    virtual ~RendererExtension() = default;
};

// The one renderer: it owns the back end, the program slots, the Scaleform player, the
// frame's draw commands and the frame memory. `Init` prepares what needs no graphics
// context; `OnNewContext` builds what lives in the context, `OnContextLoss` drops it.
// Frames run only in between. Main thread only.
class Renderer final : public RendererInterface, public RendererLifecycle {
public:
    static constexpr std::size_t kFrameMemoryBlockSize = 1048576;
    static constexpr int kCaptureJpegQuality = 90;
    // Supersampling draws at this many pixels per point and scales down.
    static constexpr int32_t kSupersamplingFactor = 2;
    // While set, the back end's buffers, programs and textures delete their graphics
    // names when destroyed.
    static bool resource_clean;

    // One queued draw.
    struct DrawCommand {
        int32_t kind = 0; // 0 draws a mesh, 1 lets the Scaleform kit display a movie
        AvailableShaders shader = kShaderGUI;
        ShaderConstant* constants = nullptr;
        TextureObject* texture = nullptr; // bound to unit 0 first
        RenderState state = RenderState::kDefaultRenderState;
        SWFObject* movie = nullptr;
        GPUMesh* mesh = nullptr;
        PrimitiveTopology topology = kTopologyTriangles;
        int32_t base_vertex = 0;
        int32_t first_index = 0;
        int32_t index_count = 0; // 0 sets program and state only
    };

    // The bound program and the last loaded state, as the renderer believes the back end has them.
    struct PipelineState {
        int32_t shader = -1;
        ShaderObject* object = nullptr;
        RenderState state;
    };
    // What the renderer assumes after losing track of the back end: no program and a
    // state no real draw uses.
    static const PipelineState kResetPipelineState;

    struct DebugLineDef {
        glm::vec2 from;
        glm::vec2 to;
        Color color;
    };

    // The budgets the video memory estimate gives, in bytes.
    struct VideoMemoryBudget {
        uint32_t total_mb = 0;
        uint64_t image_bytes = 0; // half, rounded down to a whole MiB
        uint64_t mesh_bytes = 0;  // a quarter, rounded down to a whole MiB
    };

    using BackendFactory = std::function<std::unique_ptr<RenderBackend>()>;

    static Renderer& Instance();

    // RendererInterface and the engine's lifecycle.
    void Init() override;
    void Shutdown() override;
    void Reset() override;
    bool IsReady() const override { return m_ready; }
    void Pause() override;
    void Resume() override;
    FontManager* GetFontManager() override;
    FontRegistry* GetFontRegistry() override;
    void SetFontManager(std::unique_ptr<FontManager> manager) override;
    std::shared_ptr<Scene> CreateScene() override;
    void DeleteScene(const std::shared_ptr<Scene>& scene) override;
    void LoadScene(const std::shared_ptr<Scene>& scene) override;
    void FillRect(float x, float y, float w, float h, const FillStyle& fill) override;
    RenderPassFlags RenderScene(const std::shared_ptr<Scene>& scene, const ViewDef& view, bool discard) override;
    void BeginFrame(int width, int height, float pointSize) override;
    void ClearFramebuffer() override;
    void EndFrame() override;
    OffscreenTarget* CreateOffscreenTarget(int width, int height, bool antialiased) override;
    void DeleteOffscreenTarget(OffscreenTarget* target) override;
    void BeginOffscreenRender(OffscreenTarget* target) override;
    void EndOffscreenRender() override;
    bool CaptureRenderToFile(const Viewport& viewport, const Path& path) override;
    void CaptureRenderToClientBuffer(const Viewport& viewport, unsigned char* out) override;
    AntialiasMode GetAntialiasMode() const override { return m_antialiasMode; }
    void SetAntialiasMode(AntialiasMode mode) override;
    void DrawImage(const StaticImage& image, float x, float y, float w, float h) override;
    void DebugLine(const glm::vec2& from, const glm::vec2& to, const Color& color) override;
    ModelManager* GetModelManager() override;
    IMaterialManager* GetMaterialManager() override;
    void SetImageDownloader(IImageDownloader* downloader) override;
    void UseExternalMipmaps(IMipmapService* service) override;
    void OnContextLoss() override;
    void OnNewContext() override;
    double GetRendererTime() const override { return m_rendererTime; }
    RendererInterface* GetInterface() override { return this; }

    // Graphics half of the life cycle.
    void InitBackend();
    void ShutdownBackend();
    // Replaces the back end by a new one from the factory; the old one is destroyed first.
    void CreateBackend();
    void DestroyBackend();
    // Where back ends come from: the OpenGL 2.1 one unless a test installs another.
    void SetBackendFactory(BackendFactory factory);
    RenderBackend* GetBackend() const { return m_backend.get(); }
    void InitScaleform();
    ScaleformPlayer* GetScaleformPlayer() const { return m_scaleform.get(); }

    // MiB: configured, else the system's, else fifty screens of RGBA, else 256; 256 … 2048.
    uint32_t EstimateVRAMSize() const;
    static VideoMemoryBudget BudgetFor(uint32_t megabytes);
    // What the last InitBackend gave the image and mesh caches.
    const VideoMemoryBudget& GetVideoMemoryBudget() const { return m_budget; }

    void GetWindowSize(int& width, int& height) const;
    float GetPointSize() const { return m_pointSize; }
    void UpdateSurfaceSize(int width, int height, float pointSize);

    // Draw commands.
    void Render(const DrawCommand& command);
    void Render(const std::vector<DrawCommand>& commands);
    void ExecuteDrawCommands(const Viewport& viewport);
    void SubmitDrawCommands();
    void DiscardDrawCommands();
    void SubmitDrawCommand(DrawCommand& command);
    const std::vector<DrawCommand>& GetDrawCommands() const { return m_drawCommands; }
    void SetupPipeline(AvailableShaders shader, ShaderConstant* constants, const RenderState& state);
    void DrawSubmesh(PrimitiveTopology topology, GPUMesh* mesh, int count, int firstIndex, int baseVertex);
    void DrawFullscreenQuad();
    void SetRenderTarget(RenderTarget* target);
    void RenderDebugLines();
    // Draws a texture into a window rectangle at once with the GUI program.
    void DrawTexture(TextureObject* texture, float x, float y, float w, float h);
    const PipelineState& GetPipelineState() const { return m_pipeline; }

    // Per-frame memory, rewound by EndFrame; null when a record cannot fit a block.
    void* AllocateFrameMemory(std::size_t size, std::size_t alignment);
    template <typename T>
    T* AllocateFrameRecord()
    {
        void* memory = AllocateFrameMemory(sizeof(T), alignof(T));
        return memory ? new (memory) T() : nullptr;
    }

    bool IsInitialized() const { return m_initialized; }
    bool IsPaused() const { return m_paused; }
    int32_t GetFrameIndex() const { return m_frameIndex; }
    double GetFrameStartTime() const { return m_frameStartTime; }
    const Statistics& GetStatistics() const { return *m_currentStatistics; }
    // For drawing hooks that count what they draw.
    Statistics& GetCurrentStatistics() { return *m_currentStatistics; }
    ShaderManager& GetShaderManager() { return m_shaders; }
    BufferManager& GetBufferManager() { return m_buffers; }
    MeshManager& GetMeshManager() { return m_meshes; }
    // The glyph caches and the font back end they draw from.
    RendererFontManager& GetGlyphManager() { return m_glyphs; }
    // Made by Init, installed as the process's image and mipmap managers until Shutdown.
    ImageManager* GetImageManager() const { return m_imageManager.get(); }
    MipmapManager* GetMipmapManager() const { return m_mipmapManager.get(); }
    const RenderState& GetBaseRenderState() const { return m_baseState; }
    const ClearState& GetClearState() const { return m_clearState; }
    BufferObject* GetDebugLineBuffer() const { return m_debugLineBuffer.get(); }
    GPUMesh* GetQuadMesh() const { return m_quadMesh; }
    GPUMesh* GetTexturedQuadMesh() const { return m_texturedQuadMesh; }
    GPUMesh* GetUnitQuadMesh() const { return m_unitQuadMesh; }
    GPUMesh* GetColoredUnitQuadMesh() const { return m_coloredUnitQuadMesh; }
    // A static mesh of `count` unit quads.
    GPUMesh* CreateUnitQuadMesh(int count);

    // The scene pass: gathering from the spatial index, culling, the walk in child order
    // and masks through the stencil buffer. Kinds draw through the hooks set for their
    // type; a hook returns whether the walk descends into the entity's children.
    using EntityDraw = std::function<bool(EntityImpl& entity, const View& view)>;
    void SetEntityDraw(int32_t type, EntityDraw draw);
    // Whether an entity of a kind with content can be drawn at its best level now; asks
    // for what is missing. A kind without a hook has nothing to wait for.
    using EntityPreload = std::function<bool(EntityImpl& entity, const View& view)>;
    void SetEntityPreload(int32_t type, EntityPreload preload);
    // The kind's hook, else the built-in wait for images and canvases.
    bool PreloadEntity(EntityImpl& entity, const View& view);
    // The per-entity step of LoadScene.
    void LoadEntity(EntityImpl& entity);
    void LoadEntity(ImageEntityImpl& entity);
    void LoadEntity(CanvasEntityImpl& entity);
    // True when every listed entity can be drawn at its best level now.
    bool PreloadLODs(const std::vector<EntityImpl*>& entities, const View& view);
    // Render-target pixels per point of the pass: the bound offscreen target's, else the
    // supersampling factor while supersampling is on, else 1.
    float GetPassPointSize() const;
    // Rebuilds the window's supersampling or temporal antialiasing objects for its size.
    void SetupAntialiasing();
    OffscreenTargetImpl* GetCurrentOffscreenTarget() const { return m_currentOffscreen; }
    std::size_t GetNumOffscreenTargets() const { return m_offscreenTargets.size(); }
    SSAA* GetSupersampling() const { return m_ssaa.get(); }
    TAA* GetTemporalAntialiasing() const { return m_taa.get(); }
    // The view a pass over `def` draws with: scaled to the target and, with temporal
    // antialiasing, jittered by the frame.
    View MakePassView(const ViewDef& def) const;
    void GetEntitiesInView(SceneImpl& scene, const TBounds2D<double>& bounds, bool all, std::vector<EntityImpl*>& out) const;
    void CullViewEntities(std::vector<EntityImpl*>& entities, const View& view) const;
    bool CullViewEntity(const EntityImpl& entity, const View& view) const;
    RenderPassFlags RenderViewEntities(EntityImpl* root, const std::vector<EntityImpl*>& visible, const View& view);
    RenderState GetRenderStateForEntity(const EntityImpl& entity) const;
    RenderState GetRenderStateForBitmapFillMask() const;
    void EnableImpostors(bool enabled) { m_impostorsEnabled = enabled; }
    bool ImpostorsEnabled() const { return m_impostorsEnabled; }
    // Set by the drawing code: content drawn with a placeholder, or coarser than wanted.
    void SetPassLoading() { m_passFlags.loading = true; }
    void SetPassIncomplete() { m_passFlags.incomplete = true; }
    bool IsVisibleInPass(const EntityImpl& entity) const;
    std::size_t GetMaskDepth() const { return m_maskStack.size(); }

    const std::vector<std::weak_ptr<Scene>>& GetLoadedScenes() const { return m_loadedScenes; }

    // Drawing of canvas and image entities, and of impostors.
    void RenderShapeEntity(CanvasEntityImpl& entity, const View& view);
    // Vector glyphs when the text is large on screen and they are ready, else glyph textures.
    void RenderTextEntity(TextEntityImpl& entity, const View& view);
    void RenderSubmesh(CanvasEntityImpl& entity, GPUMesh* mesh, const ShapeSubmesh& submesh, const ShapeMaterial& material,
        const glm::mat4& mvp, const View& view);
    void RenderSubmeshWithBitmapFill(const EntityImpl& entity, GPUMesh* mesh, const ShapeSubmesh& submesh,
        const ShapeMaterial& material, const glm::mat4& mvp, const View& view);
    void RenderBitmapFill(const EntityImpl& entity, GPUMesh* mesh, const ShapeSubmesh& submesh, const glm::mat4& mvp,
        const BitmapFill& fill, const ImageModelLocal& model, int level);
    void RenderBitmapFillTiled(const EntityImpl& entity, const glm::mat4& fillMvp, const BitmapFill& fill,
        const ImageModelLocal& model, int level, const TBounds2D<float>& area);
    void DrawShapeToStencil(GPUMesh* mesh, const ShapeSubmesh& submesh, const glm::mat4& mvp, const RenderState& state);
    // Dashed strokes and strokes of a fixed screen width are left out of masks.
    void RenderMaskShape(GPUMesh* mesh, const ShapeSubmesh& submesh, const ShapeMaterial& material, const glm::mat4& mvp,
        const RenderState& state);
    void RenderImageEntity(ImageEntityImpl& entity, const View& view);
    void RenderImageTiled(const EntityImpl& entity, const ImageModelLocal& model, int level, const TBounds2D<float>& area,
        const TiledImageShaderConstants& record);
    void RenderImageNonTiled(const EntityImpl& entity, const ImageModelLocal& model, int level, const TiledImageShaderConstants& record);
    // `tiles` is (first column, first row, columns, rows).
    void RenderImageTile(const ImageModelLocal& model, const ImageModelLocal::LOD& lod, const glm::ivec4& tiles, int column, int row,
        DrawCommand command, TiledImageShaderConstants record, FillWrapMode wrap);
    // The impostor image stretched over `bounds`, in the entity's local space.
    void RenderImpostor(EntityImpl& entity, ImageModelLocal& model, const TBounds2D<float>& bounds, const View& view);
    MaterialManager& GetMaterials() { return m_materials; }
    ModelManager& GetModels() { return m_models; }

    // One extension per name: its factory runs at every `Init` (and at once when the renderer
    // is running and has none of that name yet); what it made goes at `Shutdown`, after the
    // models are released and before the glyph caches. Installing a name again replaces
    // the factory but keeps a running extension; a null factory removes the name and
    // destroys its extension.
    using ExtensionFactory = std::function<std::unique_ptr<RendererExtension>(Renderer&)>;
    void InstallExtension(const std::string& name, ExtensionFactory factory);
    RendererExtension* GetExtension(const std::string& name) const;

    // Render to texture: at most one request is drawn per frame, at the start of BeginFrame.
    class RTT;
    int32_t QueueRTTRequest(RTTRequest request);
    void CancelRTTRequest(int32_t id);
    void UpdateRTTRequest(int32_t id, RTTRequest request);
    RTT& GetRTT();
    // Sized to the current render target; false when it cannot read.
    bool InitCaptureBuffer();
    CaptureBuffer* GetCaptureBuffer() const { return m_captureBuffer.get(); }

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

private:
    Renderer();
    ~Renderer();

    void ClearStaticMeshes();
    void CreateExtension(const std::string& name, const ExtensionFactory& factory);
    TextureObject* GetGrayTexture() const;
    // The tile's texture, else "_gray" with `missing` logged.
    TextureObject* GetTileTexture(const ImageModelLocal& model, int index, const char* missing) const;
    bool CaptureToBuffer(const Viewport& viewport, unsigned char* out);
    void ProcessRTTQueue();
    void ClearRTT();
    void DestroyOffscreenTargets();
    // The target a frame draws into: the supersampled or the temporal antialiasing one, or none.
    RenderTarget* GetFrameRenderTarget() const;
    void ResolveAntialiasing();
    void ClearStencil();
    glm::mat4 WindowProjection() const;
    void BeginPass(const std::vector<EntityImpl*>& visible);
    void RenderNode(EntityImpl* entity, const View& view);
    void RenderMaskNode(EntityImpl* entity, const View& view);
    bool RenderEntity(EntityImpl& entity, const View& view);
    void DrawCoverGeometry(EntityImpl& entity, const View& view, const RenderState& state);
    // Geometry in the green that masks write, with the state's stencil operation.
    void DrawToStencil(GPUMesh* mesh, const ShapeSubmesh& submesh, const glm::mat4& mvp, const RenderState& state, const char* noMemory);

    bool m_initialized = false;
    bool m_ready = false;
    bool m_paused = false;
    ShaderManager m_shaders;
    BufferManager m_buffers;
    MeshManager m_meshes { m_buffers };
    std::unique_ptr<ImageManager> m_imageManager;
    std::unique_ptr<MipmapManager> m_mipmapManager;
    RendererFontManager m_glyphs;
    std::unique_ptr<ScaleformPlayer> m_scaleform;
    Statistics m_statistics;
    Statistics* m_currentStatistics = &m_statistics;
    Chrono m_frameClock;
    Chrono m_lifetimeClock;
    double m_frameStartTime = 0;
    int32_t m_frameIndex = 0;
    std::unique_ptr<RenderBackend> m_backend;
    BackendFactory m_backendFactory;
    std::vector<DrawCommand> m_drawCommands;
    std::vector<std::weak_ptr<Scene>> m_loadedScenes;
    int32_t m_windowWidth = 1;
    int32_t m_windowHeight = 1;
    float m_pointSize = 1.0f;
    GPUMesh* m_quadMesh = nullptr;
    GPUMesh* m_texturedQuadMesh = nullptr;
    GPUMesh* m_unitQuadMesh = nullptr;
    GPUMesh* m_coloredUnitQuadMesh = nullptr;
    PipelineState m_pipeline;
    RenderState m_baseState;
    ClearState m_clearState;
    VideoMemoryBudget m_budget;
    AntialiasMode m_antialiasMode = kAntialiasNone;
    std::unique_ptr<SSAA> m_ssaa;
    std::unique_ptr<TAA> m_taa;
    std::vector<std::unique_ptr<OffscreenTargetImpl>> m_offscreenTargets;
    OffscreenTargetImpl* m_currentOffscreen = nullptr;
    RenderTarget* m_savedRenderTarget = nullptr;
    DynamicLinearAllocator m_frameMemory { kFrameMemoryBlockSize };
    std::vector<DebugLineDef> m_debugLines;
    std::unique_ptr<BufferObject> m_debugLineBuffer;
    double m_rendererTime = 0;
    MaterialManager m_materials;
    ModelManager m_models;
    std::unique_ptr<RTT> m_rtt;
    std::unique_ptr<CaptureBuffer> m_captureBuffer;

    std::vector<std::pair<std::string, ExtensionFactory>> m_extensionFactories;
    // Made in factory order, destroyed in reverse.
    std::vector<std::pair<std::string, std::unique_ptr<RendererExtension>>> m_extensions;
    std::vector<std::pair<int32_t, EntityDraw>> m_entityDraws;
    std::vector<std::pair<int32_t, EntityPreload>> m_entityPreloads;
    std::vector<EntityImpl*> m_visibleEntities;
    std::vector<EntityImpl*> m_maskStack;
    int32_t m_renderStamp = 0;
    bool m_maskMode = false;
    bool m_impostorsEnabled = true;
    RenderPassFlags m_passFlags;
};

Renderer* GetRenderer();
// The renderer's back end; null while the graphics half is down.
RenderBackend* GetRenderBackend();
ShaderManager* GetShaderManager();
BufferManager* GetBufferManager();
MeshManager* GetMeshManager();
FontManager* GetFontManager();
ModelManager* GetModelManager();
// The constant record of the image programs for one level's layout.
TiledImageShaderConstants CreateTiledImageShaderParams(const TileLayout& layout, const glm::mat4& mvp, float alpha,
    const ColorTransform* colorTransform);
// Matrix and alpha of the colour and gradient fill records; other records are left alone.
void SetShaderInstanceParams(ShaderConstant& record, const glm::mat4& mvp, float alpha);
// Makes the renderer the one the engine drives.
void InstallRenderer();

} // namespace kevra::render
