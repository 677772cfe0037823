#pragma once

#include <kevra/foundation/list.h>
#include <kevra/renderer/gl/gl_functions.h>
#include <kevra/renderer/render_backend.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kevra::render {

class RenderBackendGL;

// Every GL object belongs to one resource, and every resource is in its back end's
// registry while it lives, so the back end can name survivors as leaks.
class GLResource {
public:
    explicit GLResource(RenderBackendGL& backend);
    virtual ~GLResource() = default; // the node unlinks itself
    GLResource(const GLResource&) = delete;
    GLResource& operator=(const GLResource&) = delete;
    // Forgets the GL names without a GL call (the context is gone).
    virtual void Invalidate() = 0;
    // New GL objects of the same shape; their contents are empty.
    virtual void Recreate() = 0;
    // The back end went first (a leak): the resource must not reach it any more.
    void Orphan() { m_orphaned = true; }
    bool IsOrphaned() const { return m_orphaned; }

    ListNode node;

protected:
    RenderBackendGL& m_backend;
    const GLFunctions& gl;

private:
    bool m_orphaned = false;
};

// The ten per-frame counters of the back end, zeroed by BeginFrame.
struct BackendStatistics {
    uint32_t draw_calls = 0;
    uint32_t triangles = 0;
    uint32_t lines = 0;
    uint32_t texture_binds = 0;
    uint32_t program_binds = 0;
    uint32_t state_loads = 0;
    uint32_t buffer_uploads = 0;
    uint32_t buffer_bytes = 0;
    uint32_t texture_uploads = 0;
    uint32_t texture_bytes = 0;
};

struct CapabilitiesGL {
    bool packed_depth_stencil = false;
    bool draw_base_vertex = false; // ARB_draw_elements_base_vertex
};

// The generic OpenGL back end.
class RenderBackendGL : public RenderBackend {
public:
    static constexpr int kCachedTextureUnits = 8;

    explicit RenderBackendGL(const GLFunctions& functions);
    ~RenderBackendGL() override;

    void Pause() override;
    void Resume() override {}
    void LoadCapabilities() override;
    void BeginFrame() override;
    void ResetCachedState() override;
    void SetFramebufferSize(int width, int height) override;
    void SetViewport(const Viewport& viewport) override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void LoadState(const RenderState& state) override;
    void LoadState(const ClearState& state) override;
    std::unique_ptr<BufferObject> CreateBufferObject(BufferType type) override;
    std::unique_ptr<TextureObject> CreateTextureObject(int width, int height, TextureFormat format, TextureFilter filter,
        const uint8_t* pixels) override;
    std::unique_ptr<ShaderObject> CreateShaderObject(const char* name, ShaderConstantType constants, const char* vertexSource,
        const char* fragmentSource) override;
    std::unique_ptr<RenderTarget> CreateRenderTarget(int width, int height, bool depthStencil) override;
    RenderTarget* GetRenderTarget() const override { return m_renderTarget; }
    void SetRenderTarget(RenderTarget* target, bool force) override;
    int GetRenderTargetWidth() const override;
    int GetRenderTargetHeight() const override;
    void SetVertexState(VertexType layout, PrimitiveTopology topology) override;
    void SetVertexBuffer(BufferObject* buffer, int offset) override;
    void SetIndexBuffer(BufferObject* buffer, int offset, IndexType type) override;
    void DrawPrimitives(int count, int first) override;
    void DrawIndexedPrimitives(int count, int firstIndex, int baseVertex) override;
    const RenderCapabilities& GetCapabilities() const override { return m_capabilities; }
    void ReadPixels(const Viewport& viewport, unsigned char* out) override;
    void ReadPixels(int width, int height, unsigned char* out) override;
    void InsertDebugMarker(const std::string&) override {}

    const CapabilitiesGL& GetCapabilitiesGL() const { return m_capabilitiesGL; }
    // Tests stand in for contexts without an extension.
    CapabilitiesGL& GetCapabilitiesGL() { return m_capabilitiesGL; }
    static const char* FormatToString(int format);
    virtual int TextureFormatToGLFormat(TextureFormat format) const = 0;
    virtual int SelectInternalFormat(TextureFormat format) const = 0;
    virtual int BytesForInternalFormat(int format) const = 0;

    void UseGlExtFramebuffer() {}
    unsigned GetCurrentFramebuffer() const;
    unsigned GetHostFramebuffer() const { return m_hostFramebuffer; }
    // Reads the rectangle as GL counts it, from the bottom.
    void ReadPixelsInternal(int x, int y, int width, int height, unsigned char* out);
    void SelectTextureUnit(int unit);
    void BindTexture(unsigned name);
    void RegisterResource(GLResource* resource);
    std::size_t GetResourceCount() const;

    const GLFunctions& Functions() const { return gl; }
    BackendStatistics& GetFrameStatistics() { return m_stats; }
    const BackendStatistics& GetFrameStatistics() const { return m_stats; }

protected:
    GLFunctions gl;

private:
    void BindVertexAttributes(VertexType layout, intptr_t base);

    BackendStatistics m_stats;
    LinkedList<GLResource, &GLResource::node> m_resources;
    CapabilitiesGL m_capabilitiesGL;
    RenderCapabilities m_capabilities;
    std::array<int64_t, kCachedTextureUnits> m_boundTextures {};
    int m_activeUnit = 0;
    BufferObject* m_vertexBuffer = nullptr;
    BufferObject* m_indexBuffer = nullptr;
    unsigned m_hostFramebuffer = 0;
    PrimitiveTopology m_topology = kTopologyNone;
    int m_vertexOffset = 0;
    VertexType m_layout = kVertexP;
    int m_indexOffset = 0;
    IndexType m_indexType = kIndex16;
    RenderTarget* m_renderTarget = nullptr;
    int m_width = 1;
    int m_height = 1;
};

// OpenGL 2.1 with framebuffer objects and GLSL 1.20.
class RenderBackendGL21 final : public RenderBackendGL {
public:
    static constexpr int kType = 1;

    explicit RenderBackendGL21(const GLFunctions& functions);
    ~RenderBackendGL21() override;

    void LoadCapabilities() override;
    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(int width, int height, bool offscreen) override;
    const ShaderTable& GetShaders() const override;
    int GetType() const override { return kType; }
    void SetWireframeMode(bool on) override;
    int TextureFormatToGLFormat(TextureFormat format) const override;
    int SelectInternalFormat(TextureFormat format) const override;
    int BytesForInternalFormat(int format) const override;
};

// The 22 programs of the GL 2.1 back end, compiled in from their source files.
const ShaderTable& GetShadersGL21();

// The OpenGL 2.1 back end over the given entry points (tests record through them).
std::unique_ptr<RenderBackend> CreateBackendGL21(const GLFunctions& functions);
// The renderer's back end as the GL one; null when it has none or another kind.
RenderBackendGL* GetRenderBackendGL();

// Names a framebuffer status.
const char* GLFramebufferStatusString(unsigned status);

} // namespace kevra::render
