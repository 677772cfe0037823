/*
 * Brings the process-wide renderer up and down and hands its managers to callers. Setup has two
 * halves: Init builds what needs no graphics context, such as the image manager and the
 * extensions, while InitBackend builds the back end, shaders, meshes and materials. m_initialized
 * and m_ready track the halves separately, so OnContextLoss can drop the graphics half and
 * OnNewContext rebuild it while the managers themselves survive. Shutdown releases scenes and
 * extensions first, then the back end, and the managers last.
 */
#include <kevra/renderer/renderer.h>

#include <kevra/engine/file_jobs.h>
#include <kevra/engine/platform.h>
#include <kevra/foundation/log.h>
#include <kevra/image/image_jobs.h>
#include <kevra/image/mipmap_jobs.h>
#include <kevra/engine/configuration.h>
#include <kevra/renderer/camera.h>
#include <kevra/renderer/jobs/tessellator_job.h>
#include <kevra/renderer/offscreen.h>
#include <kevra/renderer/render_to_texture.h>
#include <kevra/renderer/taa.h>
#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/mipmap/mipmap_manager.h>
#include <kevra/renderer/scene.h>
#include <kevra/text/font_manager.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstring>

namespace kevra::render {

// Job results and inputs whose jobs arrive with SWF conversion; their type numbers are
// fixed here already, because runners outside this process know them.
struct XVGLoaderJobResult;
struct XVGLoaderJobData;

bool Renderer::resource_clean = true;

// Blending is off, yet the factors are already those of premultiplied alpha. The constructor,
// InitBackend and ShutdownBackend all put m_pipeline back to this value, so state tracked for one
// back end does not carry over to the next.
const Renderer::PipelineState Renderer::kResetPipelineState = [] {
    PipelineState reset;
    reset.shader = -1;
    reset.object = nullptr;
    reset.state = RenderState();
    reset.state.blend_enable = false;
    reset.state.src_factor = kBlendOne;
    reset.state.dst_factor = kBlendOneMinusSrcAlpha;
    return reset;
}();

Renderer::Renderer()
    : m_backendFactory(&CreateBackendGL21)
{
    m_pipeline = kResetPipelineState;
}

Renderer::~Renderer()
{
    // Extensions reach back into the renderer as they go, so they go while it is whole.
    while (!m_extensions.empty())
        m_extensions.pop_back();
    m_rtt.reset();
    m_captureBuffer.reset();
    // The graphics half goes before the objects it was built from.
    m_debugLineBuffer.reset();
    m_shaders.Clear();
    ClearStaticMeshes();
    m_meshes.Clear();
    m_backend.reset();
}

Renderer& Renderer::Instance()
{
    // Built on the first call, which C++ makes thread-safe, and destroyed at process exit, so the
    // destructor may run without a Shutdown before it.
    static Renderer renderer;
    return renderer;
}

RendererInterface* RendererInterface::Get()
{
    return &Renderer::Instance();
}

Renderer* GetRenderer()
{
    return &Renderer::Instance();
}

RenderBackend* GetRenderBackend()
{
    return Renderer::Instance().GetBackend();
}

ShaderManager* GetShaderManager()
{
    return &Renderer::Instance().GetShaderManager();
}

BufferManager* GetBufferManager()
{
    return &Renderer::Instance().GetBufferManager();
}

MeshManager* GetMeshManager()
{
    return &Renderer::Instance().GetMeshManager();
}

FontManager* GetFontManager()
{
    return Renderer::Instance().GetFontManager();
}

ModelManager* GetModelManager()
{
    return Renderer::Instance().GetModelManager();
}

void InstallRenderer()
{
    RendererLifecycle::Install(&Renderer::Instance());
}

void Renderer::Init()
{
    LogInfo("======== Renderer init ========");
    // A second Init without a Shutdown would replace managers whose pointers have already been
    // handed out.
    if (m_initialized) {
        LogError("Renderer::Init: already initialized");
        return;
    }
    Job<bool, FileCopyJobData>::type_id() = 0;
    Job<bool, FileDeleteJobData>::type_id() = 1;
    Job<bool, UnzipJobData>::type_id() = 2;
    Job<ImageLoaderJobResult, ImageLoaderJobData>::type_id() = 3;
    Job<MipmapLoaderJobResult, MipmapLoaderJobData>::type_id() = 4;
    Job<MipmapWriterJobResult, MipmapWriterJobData>::type_id() = 5;
    Job<TessJobResult, TessJobData>::type_id() = 6;
    // Both types are only declared here, which is enough for template arguments.
    Job<XVGLoaderJobResult, XVGLoaderJobData>::type_id() = 7;
    Job<GetImageInfoJobResult, GetImageInfoJobData>::type_id() = 8;
    Job<bool, BackgroundPngWriterJobData>::type_id() = 9;
    Job<bool, DeinterlacerJobInput>::type_id() = 10;

    m_baseState = RenderState::kDefaultRenderState;
    m_clearState = ClearState();
    m_clearState.flags = kClearColor | kClearDepth | kClearStencil;
    m_clearState.stencil_value = 0;
    // A mask of 255 lets the clear reach all eight stencil bits: the seven of mask depth and the
    // top one used by bitmap fills.
    m_clearState.stencil_mask = 255;

    int32_t imageCacheSize = Configuration::Get().Get<int32_t>("core.renderer.cache.image_cache_size").value_or(0);
    // The image manager comes first because the mipmap manager is constructed from a reference to
    // it.
    m_imageManager = std::make_unique<ImageManager>(imageCacheSize);
    m_mipmapManager = std::make_unique<MipmapManager>(*m_imageManager);
    SwapImageManager(m_imageManager.get());
    SwapMipmapManager(m_mipmapManager.get());
    m_glyphs.Init();

    m_lifetimeClock.Start();
    resource_clean = true;
    m_initialized = true;
    // Extensions come last, so a factory finds the managers in place. The back end may not exist
    // yet, because InitBackend is a separate step.
    for (const auto& [name, factory] : m_extensionFactories)
        CreateExtension(name, factory);
    LogInfo("Renderer initialized.");
}

// A factory may decline by returning null, and then nothing is stored.
void Renderer::CreateExtension(const std::string& name, const ExtensionFactory& factory)
{
    if (GetExtension(name))
        return;
    if (std::unique_ptr<RendererExtension> extension = factory(*this))
        m_extensions.emplace_back(name, std::move(extension));
}

// Holds one factory per name, in order of first installation, which is also the order Init creates
// in. An empty factory forgets the name and destroys its live extension. A replacement leaves a
// live extension in place, because CreateExtension skips names it already finds.
void Renderer::InstallExtension(const std::string& name, ExtensionFactory factory)
{
    auto known = std::find_if(m_extensionFactories.begin(), m_extensionFactories.end(), [&](const auto& entry) { return entry.first == name; });
    if (!factory) {
        if (known != m_extensionFactories.end())
            m_extensionFactories.erase(known);
        std::erase_if(m_extensions, [&](const auto& entry) { return entry.first == name; });
        return;
    }
    if (known != m_extensionFactories.end())
        known->second = std::move(factory);
    else
        known = m_extensionFactories.insert(m_extensionFactories.end(), { name, std::move(factory) });
    if (m_initialized)
        CreateExtension(name, known->second);
}

RendererExtension* Renderer::GetExtension(const std::string& name) const
{
    for (const auto& [known, extension] : m_extensions)
        if (known == name)
            return extension.get();
    return nullptr;
}

void Renderer::Shutdown()
{
    LogInfo("======== Renderer shutdown ========");
    if (!m_initialized) {
        LogError("Renderer::Shutdown: renderer is not initialized");
        return;
    }
    Reset();
    // Newest first, so an extension can still reach those created before it while it is destroyed.
    while (!m_extensions.empty())
        m_extensions.pop_back();
    // This still calls into the image and mipmap managers, so it has to come before they are
    // destroyed.
    ShutdownBackend();
    m_glyphs.ClearShapeCache(true);
    // The pointers installed by Init are withdrawn before their objects die. The mipmap manager
    // then goes first, since it refers to the image manager.
    SwapMipmapManager(nullptr);
    SwapImageManager(nullptr);
    m_mipmapManager.reset();
    m_imageManager.reset();
    m_scaleform.reset();
    m_statistics = Statistics();
    m_lifetimeClock.Stop();
    m_initialized = false;
    LogInfo("Renderer shutdown complete.");
}

// Drops content but leaves the back end and the managers standing. Scenes are let go before the
// models their entities use.
void Renderer::Reset()
{
    m_loadedScenes.clear();
    ClearRTT();
    m_models.ReleaseAllModels();
    m_materials.Reset();
    m_glyphs.Reset();
}

// The flag is kept even without a ready back end, and a repeated call changes nothing.
void Renderer::Pause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_ready)
        m_backend->Pause();
}

void Renderer::Resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (m_ready)
        m_backend->Resume();
}

FontManager* Renderer::GetFontManager()
{
    return m_glyphs.GetFontManager();
}

FontRegistry* Renderer::GetFontRegistry()
{
    return m_glyphs.GetFontManager();
}

void Renderer::SetFontManager(std::unique_ptr<FontManager> manager)
{
    m_glyphs.SetFontManager(std::move(manager));
}

std::shared_ptr<Scene> Renderer::CreateScene()
{
    return std::make_shared<Scene>();
}

// Does nothing, because a scene dies with its last shared pointer. m_loadedScenes holds one from
// LoadScene until Reset or ShutdownBackend clears it.
void Renderer::DeleteScene(const std::shared_ptr<Scene>&)
{
}

ModelManager* Renderer::GetModelManager()
{
    return &m_models;
}

IMaterialManager* Renderer::GetMaterialManager()
{
    return &m_materials;
}

// Takes effect only between Init and Shutdown; the manager is rebuilt by each Init, so the
// downloader has to be given again.
void Renderer::SetImageDownloader(IImageDownloader* downloader)
{
    if (m_imageManager)
        m_imageManager->SetImageDownloader(downloader);
}

void Renderer::UseExternalMipmaps(IMipmapService* service)
{
    if (m_mipmapManager)
        m_mipmapManager->SetMipmapService(service);
}

void Renderer::OnContextLoss()
{
    // Models unload while the back end still exists.
    m_models.UnloadAllModels();
    ShutdownBackend();
}

void Renderer::OnNewContext()
{
    InitBackend();
    // InitBackend can end without a back end, and then there is nothing to reload models into.
    if (m_ready)
        m_models.ReloadAllModels();
}

// Only stores the factory; a running back end stays until the next CreateBackend. An empty factory
// restores the GL 2.1 default.
void Renderer::SetBackendFactory(BackendFactory factory)
{
    m_backendFactory = factory ? std::move(factory) : BackendFactory(&CreateBackendGL21);
}

void Renderer::CreateBackend()
{
    // Assignment alone would build the new back end before destroying the old one; the reset keeps
    // the two from existing together.
    m_backend.reset();
    m_backend = m_backendFactory();
}

void Renderer::DestroyBackend()
{
    m_backend.reset();
}

// The first known source wins: configured size, reported video memory, screen size, then 256. A
// 1920 by 1080 screen gives 414720000 bytes, so 395 MB. The clamp applies to each source, so a
// configured 100 becomes 256 and a negative size ends at 2048.
uint32_t Renderer::EstimateVRAMSize() const
{
    uint32_t megabytes = 256;
    int32_t configured = RendererConfig::Get().video_memory_size;
    platform::SystemInfo system = platform::GetSystemInfo();
    if (configured != 0) {
        megabytes = static_cast<uint32_t>(configured); // a negative size reads as very large
    } else if (system.video_memory_mb > 0) {
        megabytes = static_cast<uint32_t>(system.video_memory_mb);
    } else if (system.screen_width > 0 && system.screen_height > 0) {
        // Fifty full-screen RGBA buffers, in single precision.
        float bytes = static_cast<float>(system.screen_width) * static_cast<float>(system.screen_height) * 4.0f * 50.0f;
        megabytes = static_cast<uint32_t>(bytes / 1048576.0f);
    }
    return std::clamp<uint32_t>(megabytes, 256, 2048);
}

// Shifting by 19 takes half of the megabytes as bytes and by 18 a quarter; the division and
// multiplication round down to whole MiB. For 395 MB, images get 197 MiB and meshes 98 MiB.
Renderer::VideoMemoryBudget Renderer::BudgetFor(uint32_t megabytes)
{
    constexpr uint64_t kMiB = 1048576;
    VideoMemoryBudget budget;
    budget.total_mb = megabytes;
    budget.image_bytes = ((uint64_t(megabytes) << 19) / kMiB) * kMiB;
    budget.mesh_bytes = ((uint64_t(megabytes) << 18) / kMiB) * kMiB;
    return budget;
}

void Renderer::InitBackend()
{
    if (m_ready)
        return;
    CreateBackend();
    if (!m_backend) {
        LogError("Renderer::InitBackend: no render back end");
        return;
    }
    // Capabilities must be loaded before max_texture_size is read below. The window size may have
    // been stored by UpdateSurfaceSize before there was a back end.
    m_backend->LoadCapabilities();
    m_backend->SetFramebufferSize(m_windowWidth, m_windowHeight);

    // The image cache takes its share of this when it starts.
    m_budget = BudgetFor(EstimateVRAMSize());
    // The mesh manager needs its budget before the static meshes below are allocated from it.
    m_meshes.Init(m_budget.mesh_bytes);
    if (m_imageManager)
        m_imageManager->Init(m_backend->GetCapabilities().max_texture_size, int64_t(m_budget.image_bytes));

    m_backend->LoadState(m_baseState);
    m_backend->LoadState(m_clearState);

    ShaderTable table = m_backend->GetShaders();
    for (int i = 0; i < kNumShaders; ++i)
        m_shaders.LoadShader(static_cast<AvailableShaders>(i), table[static_cast<std::size_t>(i)], nullptr);

    m_quadMesh = m_meshes.AllocStaticMesh(GenerateQuad(), false);
    m_texturedQuadMesh = m_meshes.AllocStaticMesh(GenerateTexturedQuad(), false);
    m_unitQuadMesh = CreateUnitQuadMesh(8);
    m_coloredUnitQuadMesh = m_meshes.AllocStaticMesh(GenerateUnitQuadPTC(), false);

    m_debugLineBuffer = m_backend->CreateBufferObject(kVertexBuffer);
    m_materials.Load();

    m_pipeline = kResetPipelineState;
    // Raised only once everything above exists; the early return without a back end leaves it
    // false, so a later call can try again.
    m_ready = true;

    // The player outlives the back end until Shutdown, so a new context reuses it. A failure here
    // is logged and the renderer stays ready.
    if (!m_scaleform || !m_scaleform->IsInitialized())
        InitScaleform();
}

void Renderer::InitScaleform()
{
    if (!m_scaleform)
        m_scaleform = std::make_unique<ScaleformPlayer>();
    if (m_scaleform->IsInitialized())
        return;
    LogInfo("Initializing scaleform");
    if (!m_scaleform->Init(true))
        LogError("Failed to initialize scaleform");
}

void Renderer::ShutdownBackend()
{
    LogInfo("Renderer unloading...");
    // After a context loss this return keeps Shutdown from tearing the graphics half down twice.
    if (!m_ready)
        return;
    m_loadedScenes.clear();
    ClearRTT();
    m_captureBuffer.reset();
    DestroyOffscreenTargets();
    m_debugLineBuffer.reset();
    m_drawCommands.clear();
    // Images and their textures live in the context that goes now.
    m_materials.Unload();
    m_glyphs.UnloadResources();
    if (m_mipmapManager)
        m_mipmapManager->UnregisterAllImages();
    if (m_imageManager)
        m_imageManager->Shutdown();
    m_shaders.Clear();
    // The pointers are nulled before the meshes behind them are freed, and all of it happens
    // before the back end goes.
    ClearStaticMeshes();
    m_meshes.Clear();
    m_pipeline = kResetPipelineState;
    DestroyBackend();
    m_ready = false;
}

GPUMesh* Renderer::CreateUnitQuadMesh(int count)
{
    return m_meshes.AllocStaticMesh(GenerateInstancedUnitQuads(count), false);
}

void Renderer::ClearStaticMeshes()
{
    // The meshes themselves go with the mesh manager's Clear.
    m_quadMesh = m_texturedQuadMesh = m_unitQuadMesh = m_coloredUnitQuadMesh = nullptr;
}

void Renderer::GetWindowSize(int& width, int& height) const
{
    width = m_windowWidth;
    height = m_windowHeight;
}

void Renderer::UpdateSurfaceSize(int width, int height, float pointSize)
{
    m_windowWidth = width;
    m_windowHeight = height;
    m_pointSize = pointSize;
    if (m_backend)
        m_backend->SetFramebufferSize(width, height);
    SetupAntialiasing();
}

void* Renderer::AllocateFrameMemory(std::size_t size, std::size_t alignment)
{
    return m_frameMemory.Allocate(size, alignment);
}

} // namespace kevra::render
