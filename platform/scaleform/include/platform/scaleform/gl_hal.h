#pragma once

#include <platform/scaleform/kit.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The kit's OpenGL layer: render targets, frames and scenes, clears, blend modes and the
// draw of a captured movie. Needs a current OpenGL 2.1 context with framebuffer objects.
namespace platform::scaleform {

class HAL;

class CommandQueue {
public:
    virtual ~CommandQueue() = default;
};

// Commands run at once on the thread that queues them.
class SingleThreadCommandQueue final : public CommandQueue {
public:
    HAL* pHAL = nullptr;
};

struct GlyphCacheParams {
    int textureWidth = 1024;
    int textureHeight = 1024;
    int numTextures = 1;
    int maxSlotHeight = 48;
    int slotPadding = 2;
    int texUpdWidth = 256;
    int texUpdHeight = 512;
    float maxRasterScale = 1.0f;
    unsigned maxVectorCacheSize = 500;
    float fauxItalicAngle = 0.25f;
    float fauxBoldRatio = 0.045f;
    float outlineRatio = 0.01f;
    float shadowQuality = 1.0f;
    bool useAutoFit = true;
    bool useVectorOnFullCache = true;
    bool fenceWaitOnFullCache = true;
    bool operator==(const GlyphCacheParams&) const = default;
};

struct HALInitParams {
    void* memoryManager = nullptr;
    unsigned configFlags = 0;
    std::thread::id renderThread;
    void* textureManager = nullptr;
    void* renderBufferManager = nullptr;
    unsigned threadedParam = 0;
    std::string cachePath;
};

class Texture {
public:
    Texture(unsigned name, int width, int height) : m_name(name), m_width(width), m_height(height) {}
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    unsigned GetName() const { return m_name; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    unsigned m_name;
    int m_width, m_height;
};

class TextureManager {
public:
    // RGBA8 for format 1, the only one offered; null otherwise or without a context.
    std::shared_ptr<Texture> CreateTexture(int format, int levels, int width, int height, unsigned usage,
        const void* image = nullptr, void* locks = nullptr);
};

// A framebuffer to draw into: one we were handed (not owned), or one made over a texture.
class RenderTarget {
public:
    RenderTarget(unsigned framebuffer, bool owned, std::shared_ptr<Texture> texture);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    unsigned GetFramebuffer() const { return m_framebuffer; }
    const std::shared_ptr<Texture>& GetTexture() const { return m_texture; }

private:
    unsigned m_framebuffer;
    bool m_owned;
    std::shared_ptr<Texture> m_texture;
};

class MatrixState {
public:
    void SetUserMatrix(const Matrix2x4& m) { m_user = m; }
    const Matrix2x4& GetUserMatrix() const { return m_user; }

private:
    Matrix2x4 m_user;
};

class HAL {
public:
    explicit HAL(SingleThreadCommandQueue* queue) : m_queue(queue) {}
    ~HAL();
    HAL(const HAL&) = delete;
    HAL& operator=(const HAL&) = delete;

    // False without a current context that has framebuffer objects.
    bool InitHAL(const HALInitParams& params);
    void ShutdownHAL();
    bool IsInitialized() const { return m_initialized; }
    const HALInitParams& GetInitParams() const { return m_params; }

    std::shared_ptr<RenderTarget> CreateRenderTarget(unsigned framebuffer);
    std::shared_ptr<RenderTarget> CreateRenderTarget(const std::shared_ptr<Texture>& texture, bool needsStencil);
    void SetRenderTarget(const std::shared_ptr<RenderTarget>& target, bool setState);
    const std::shared_ptr<RenderTarget>& GetRenderTarget() const { return m_target; }
    // Binds the target and its viewport until the matching pop.
    void PushRenderTarget(const std::shared_ptr<RenderTarget>& target, unsigned flags, const RectF& frame, uint32_t clearColor);
    void PopRenderTarget(unsigned flags);

    void BeginFrame();
    void EndFrame();
    void BeginScene();
    void EndScene();
    // Pixel rectangle of the bound target; the colour is ARGB.
    void ClearSolidRectangle(const RectF& rect, uint32_t color, bool blend);
    void ApplyBlendMode(int mode, bool forceAc, bool sourceAc);
    void Draw(TreeNode* entry);

    MatrixState* GetMatrices() { return &m_matrices; }
    void SetGlyphCacheParams(const GlyphCacheParams& params) { m_glyphs = params; }
    const GlyphCacheParams& GetGlyphCacheParams() const { return m_glyphs; }
    TextureManager* GetTextureManager() { return m_initialized ? &m_textures : nullptr; }
    void* GetContextNotify() { return this; }
    // The framebuffer bound now, and a binding that goes around the render target stack.
    static unsigned GetBoundFramebuffer();
    void BindFramebuffer(unsigned framebuffer);
    void PrepareForReset() {}
    void RestoreAfterReset() {}

    int GetFrameCount() const { return m_frames; }
    int GetDrawCount() const { return m_draws; }
    std::size_t GetRenderTargetDepth() const { return m_stack.size(); }

private:
    struct Pushed {
        std::shared_ptr<RenderTarget> target;
        int previousFramebuffer;
        int previousViewport[4];
    };

    SingleThreadCommandQueue* m_queue;
    HALInitParams m_params;
    bool m_initialized = false;
    std::shared_ptr<RenderTarget> m_target;
    std::vector<Pushed> m_stack;
    MatrixState m_matrices;
    GlyphCacheParams m_glyphs;
    TextureManager m_textures;
    int m_frames = 0;
    int m_draws = 0;
};

} // namespace platform::scaleform
