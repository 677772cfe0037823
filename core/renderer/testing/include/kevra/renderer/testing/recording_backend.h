#pragma once

#include <kevra/renderer/render_backend.h>
#include <kevra/renderer/renderer.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kevra::render::testing {

// Every call the renderer made of its back ends and their resources, one line each in
// call order, e.g. "LoadState(ClearState flags=4 stencil=0 mask=255)". It outlives the
// back ends, so a context loss and a new context write into the same log.
struct CallLog {
    std::vector<std::string> calls;
    int live_resources = 0;
    int backends_made = 0;
    int backends_destroyed = 0;
    // The head (type and matrix) of every constant record submitted, in order.
    std::vector<ShaderConstant> submitted;

    // Calls that start with the prefix.
    int Count(std::string_view prefix) const;
    std::vector<std::string> Matching(std::string_view prefix) const;
    void Clear()
    {
        calls.clear();
        submitted.clear();
    }
};

struct RecordingOptions {
    // Programs whose names are listed here fail to build.
    std::set<std::string> failing_programs;
    int max_texture_size = 4096;
};

// A back end that draws nothing and logs every call and state it is given.
class RecordingBackend final : public RenderBackend {
public:
    explicit RecordingBackend(std::shared_ptr<CallLog> log, RecordingOptions options = {});
    ~RecordingBackend() override;

    // A renderer factory whose back ends log into `log`.
    static Renderer::BackendFactory Factory(std::shared_ptr<CallLog> log, RecordingOptions options = {});

    void Pause() override;
    void Resume() override;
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
    RenderTarget* GetRenderTarget() const override { return m_target; }
    void SetRenderTarget(RenderTarget* target, bool force) override;
    int GetRenderTargetWidth() const override;
    int GetRenderTargetHeight() const override;
    void SetVertexState(VertexType layout, PrimitiveTopology topology) override;
    void SetVertexBuffer(BufferObject* buffer, int offset) override;
    void SetIndexBuffer(BufferObject* buffer, int offset, IndexType type) override;
    void DrawPrimitives(int count, int first) override;
    void DrawIndexedPrimitives(int count, int firstIndex, int baseVertex) override;
    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(int width, int height, bool offscreen) override;
    const ShaderTable& GetShaders() const override { return m_shaders; }
    int GetType() const override { return 0; }
    const RenderCapabilities& GetCapabilities() const override { return m_capabilities; }
    void ReadPixels(const Viewport& viewport, unsigned char* out) override;
    void ReadPixels(int width, int height, unsigned char* out) override;
    void SetWireframeMode(bool on) override;
    void InsertDebugMarker(const std::string& marker) override;

    // How the log writes a state.
    static std::string Describe(const RenderState& state);
    static std::string Describe(const ClearState& state);

private:
    void Record(std::string call);
    std::shared_ptr<CallLog> m_log;
    RecordingOptions m_options;
    ShaderTable m_shaders;
    RenderCapabilities m_capabilities;
    RenderTarget* m_target = nullptr;
    int m_framebufferWidth = 1;
    int m_framebufferHeight = 1;
    int m_nextName = 1;
};

// The bytes last uploaded to a recording back end's buffer; empty for other buffers or a range past its end.
std::vector<uint8_t> ReadRecordedBuffer(const BufferObject& buffer, uint32_t offset, uint32_t size);

} // namespace kevra::render::testing
