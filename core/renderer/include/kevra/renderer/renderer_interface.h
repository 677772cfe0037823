#pragma once

#include <kevra/foundation/color.h>
#include <kevra/renderer/fill_style.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>

namespace kevra {
class FontManager;
class FontRegistry;
class Path;
} // namespace kevra

namespace kevra::render {

class Scene;
class StaticImage;
class OffscreenTarget;
class ModelManager;
class IMaterialManager;
class IImageDownloader;
class IMipmapService;
struct ViewDef;
struct Viewport;

enum AntialiasMode : int32_t { kAntialiasNone = 0, kAntialiasSSAA = 1, kAntialiasTAA = 2 };

// What a scene pass reports: whether content was still loading, and whether a finer
// level of detail is still to come.
struct RenderPassFlags {
    bool loading = false;
    bool incomplete = false;
};

// The drawing API the engine and the viewer application see. `Renderer` is its one
// implementation; everything runs on the thread that owns the graphics context.
class RendererInterface {
public:
    // The one renderer, made on first use.
    static RendererInterface* Get();

    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Reset() = 0;
    virtual bool IsReady() const = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual FontManager* GetFontManager() = 0;
    virtual FontRegistry* GetFontRegistry() = 0;
    virtual void SetFontManager(std::unique_ptr<FontManager> manager) = 0;
    virtual std::shared_ptr<Scene> CreateScene() = 0;
    virtual void DeleteScene(const std::shared_ptr<Scene>& scene) = 0;
    virtual void LoadScene(const std::shared_ptr<Scene>& scene) = 0;
    // Window pixels, origin top left; drawn at once.
    virtual void FillRect(float x, float y, float w, float h, const FillStyle& fill) = 0;
    virtual RenderPassFlags RenderScene(const std::shared_ptr<Scene>& scene, const ViewDef& view, bool discard) = 0;
    virtual void BeginFrame(int width, int height, float pointSize) = 0;
    virtual void ClearFramebuffer() = 0;
    virtual void EndFrame() = 0;
    virtual OffscreenTarget* CreateOffscreenTarget(int width, int height, bool antialiased) = 0;
    virtual void DeleteOffscreenTarget(OffscreenTarget* target) = 0;
    virtual void BeginOffscreenRender(OffscreenTarget* target) = 0;
    virtual void EndOffscreenRender() = 0;
    // A ".jpg" path gets a JPEG, any other a PNG, without alpha; false when it was not written.
    virtual bool CaptureRenderToFile(const Viewport& viewport, const Path& path) = 0;
    // Width × height RGBA pixels, top row first; `out` stays untouched when nothing can be read.
    virtual void CaptureRenderToClientBuffer(const Viewport& viewport, unsigned char* out) = 0;
    virtual AntialiasMode GetAntialiasMode() const = 0;
    virtual void SetAntialiasMode(AntialiasMode mode) = 0;
    // Window pixels, origin top left; drawn at once, or not at all while the image loads.
    virtual void DrawImage(const StaticImage& image, float x, float y, float w, float h) = 0;
    // Drawn by the next EndFrame.
    virtual void DebugLine(const glm::vec2& from, const glm::vec2& to, const Color& color) = 0;
    virtual ModelManager* GetModelManager() = 0;
    virtual IMaterialManager* GetMaterialManager() = 0;
    virtual void SetImageDownloader(IImageDownloader* downloader) = 0;
    virtual void UseExternalMipmaps(IMipmapService* service) = 0;
    virtual void OnContextLoss() = 0;
    virtual void OnNewContext() = 0;
    // Milliseconds the last frame spent from its BeginFrame to the end of its EndFrame.
    virtual double GetRendererTime() const = 0;

protected:
    ~RendererInterface() = default;
};

} // namespace kevra::render
