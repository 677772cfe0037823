#pragma once

#include <kevra/renderer/render_state.h>
#include <kevra/renderer/shader.h>
#include <kevra/renderer/vertex_types.h>
#include <kevra/renderer/viewport.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kevra::render {

enum BufferType : int32_t { kVertexBuffer = 0, kIndexBuffer = 1 }; // any value but 0 holds indices
enum TextureFormat : int32_t { kTextureLuminance = 0, kTextureLuminanceAlpha = 1, kTextureRGB = 2, kTextureRGBA = 3 };
enum TextureFilter : int32_t { kFilterNearest = 0, kFilterLinear = 1 };
enum TextureWrapMode : int32_t { kWrapRepeat = 0, kWrapClampToEdge = 1 };
enum PrimitiveTopology : int32_t {
    kTopologyNone = 0,
    kTopologyPoints = 1,
    kTopologyLines = 2,
    kTopologyLineStrip = 3,
    kTopologyTriangles = 4,
    kTopologyTriangleStrip = 5,
    kTopologyTriangleFan = 6,
};
enum IndexType : int32_t { kIndex16 = 0, kIndex32 = 1 };

// A graphics buffer of vertices or indices.
class BufferObject {
public:
    virtual ~BufferObject() = default;
    // Reserves the bytes, for streaming when dynamic, else for static use.
    virtual void Allocate(int size, bool dynamic) = 0;
    virtual void Upload(int offset, int size, const void* data) = 0;
    // New storage of the same size; the old contents are dropped.
    virtual void Reallocate() = 0;

    BufferType GetType() const { return type; }
    int GetSize() const { return size; }

protected:
    explicit BufferObject(BufferType t) : type(t) {}
    BufferType type;
    int size = 0;
};

// A 2D texture of one level.
class TextureObject {
public:
    virtual ~TextureObject() = default;
    virtual void Bind(int unit) const = 0;
    // The caller binds the texture first.
    virtual void UploadImage(const uint8_t* pixels) = 0;
    virtual void UploadSubImage(int x, int y, int width, int height, const uint8_t* pixels) = 0;
    // No change when the mode is the current one.
    virtual void SetWrapMode(TextureWrapMode mode) = 0;
    // Bytes: width × height × bytes per pixel of the internal format.
    virtual int GetStorageSize() const = 0;
    // Copies the read framebuffer's lower-left width × height pixels into the texture.
    virtual void CopyFramebuffer() = 0;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }

protected:
    TextureObject(int32_t w, int32_t h) : width(w), height(h) {}
    int32_t width;
    int32_t height;
};

// A framebuffer with a colour texture and, when asked, depth and stencil storage.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    TextureObject* GetTexture() const { return texture.get(); }

protected:
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<TextureObject> texture;
};

// Reads finished frames back into memory.
class CaptureBuffer {
public:
    virtual ~CaptureBuffer() = default;
    virtual bool IsReady() const = 0;
    virtual bool Resize(int width, int height) = 0;
    // RGBA bytes of the rectangle, y counted from the top, rows delivered bottom row first;
    // a buffer of its own first resolves the current framebuffer into itself.
    virtual bool ReadPixels(int x, int y, int width, int height, unsigned char* out) = 0;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool IsOffscreen() const { return offscreen; }

protected:
    CaptureBuffer(int32_t w, int32_t h, bool own) : width(w), height(h), offscreen(own) {}
    int32_t width;
    int32_t height;
    bool offscreen; // reads through a framebuffer of its own
};

struct RenderCapabilities {
    int32_t max_texture_size = 0;
};

// Everything the renderer draws goes through one back end, on the thread that owns the
// graphics context. Rectangles are counted from the top of the current target.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    // Waits until the graphics command stream has finished.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void LoadCapabilities() = 0;
    // Zeroes the per-frame counters and takes the framebuffer bound now as the window's.
    virtual void BeginFrame() = 0;
    // Forgets the bound textures and buffers; unit 0 is selected.
    virtual void ResetCachedState() = 0;
    virtual void SetFramebufferSize(int width, int height) = 0;
    virtual void SetViewport(const Viewport& viewport) = 0;
    virtual void SetScissorRect(int x, int y, int width, int height) = 0;
    virtual void LoadState(const RenderState& state) = 0;
    // Clears the flagged buffers, then leaves clear colour 0, clear stencil 0, stencil mask 255.
    virtual void LoadState(const ClearState& state) = 0;
    virtual std::unique_ptr<BufferObject> CreateBufferObject(BufferType type) = 0;
    // Rows of width pixels, byte aligned, clamped to the edge; none on failure.
    virtual std::unique_ptr<TextureObject> CreateTextureObject(int width, int height, TextureFormat format,
        TextureFilter filter, const uint8_t* pixels)
        = 0;
    virtual std::unique_ptr<ShaderObject> CreateShaderObject(const char* name, ShaderConstantType constants,
        const char* vertexSource, const char* fragmentSource)
        = 0;
    virtual std::unique_ptr<RenderTarget> CreateRenderTarget(int width, int height, bool depthStencil) = 0;
    // None for the window's framebuffer.
    virtual RenderTarget* GetRenderTarget() const = 0;
    // Binds the target (none: the window's framebuffer), then sets viewport and scissor to all of it.
    virtual void SetRenderTarget(RenderTarget* target, bool force) = 0;
    virtual int GetRenderTargetWidth() const = 0;
    virtual int GetRenderTargetHeight() const = 0;
    virtual void SetVertexState(VertexType layout, PrimitiveTopology topology) = 0;
    virtual void SetVertexBuffer(BufferObject* buffer, int offset) = 0;
    virtual void SetIndexBuffer(BufferObject* buffer, int offset, IndexType type) = 0;
    virtual void DrawPrimitives(int count, int first) = 0;
    virtual void DrawIndexedPrimitives(int count, int firstIndex, int baseVertex) = 0;
    virtual std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(int width, int height, bool offscreen) = 0;
    virtual const ShaderTable& GetShaders() const = 0;
    virtual int GetType() const = 0;
    virtual const RenderCapabilities& GetCapabilities() const = 0;
    // RGBA rows, bottom row first.
    virtual void ReadPixels(const Viewport& viewport, unsigned char* out) = 0;
    virtual void ReadPixels(int width, int height, unsigned char* out) = 0;
    virtual void SetWireframeMode(bool on) = 0;
    virtual void InsertDebugMarker(const std::string& marker) = 0;
};

// The OpenGL 2.1 back end; none where it is not built in.
std::unique_ptr<RenderBackend> CreateBackendGL21();

} // namespace kevra::render
