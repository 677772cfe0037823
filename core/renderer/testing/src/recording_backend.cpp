/*
 * Acts as a render back end that turns the calls it receives into lines of text in a shared log.
 * The back end and each resource it creates hold a shared pointer to that log, so a resource can
 * still record its destruction after the back end is gone. Little real state is kept: buffers hold
 * their bytes for ReadRecordedBuffer, and the current target and framebuffer size answer the size
 * queries. Pixel reads return zeros.
 */
#include <kevra/renderer/testing/recording_backend.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace kevra::render::testing {

int CallLog::Count(std::string_view prefix) const
{
    // A call shorter than the prefix does not match, and an empty prefix matches every call.
    // Include the opening bracket to tell names apart: "Upload" also matches
    // "UploadSubImage(...)", while "Upload(" does not.
    int count = 0;
    for (const std::string& call : calls)
        count += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

std::vector<std::string> CallLog::Matching(std::string_view prefix) const
{
    // Returns copies in call order, so the result stays valid after Clear or further recording.
    std::vector<std::string> result;
    for (const std::string& call : calls) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            result.push_back(call);
    }
    return result;
}

namespace {

// Resources count themselves live in the log, so tests see what outlives its back end.
class LiveResource {
protected:
    // The count goes through m_log because the parameter is empty once it has been moved from.
    explicit LiveResource(std::shared_ptr<CallLog> log, int name) : m_log(std::move(log)), m_name(name) { ++m_log->live_resources; }
    // Runs after the derived destructor's body, so a resource still counts as live while its "~"
    // line is written. Being protected and not virtual, it also prevents deletion through a
    // LiveResource pointer.
    ~LiveResource() { --m_log->live_resources; }
    void Record(std::string call) const { m_log->calls.push_back(std::move(call)); }
    std::shared_ptr<CallLog> m_log;
    int m_name;
};

// LiveResource is a private base here and in the other resources, so outside code sees only the
// renderer's own interface.
class RecordingBuffer final : public BufferObject, LiveResource {
public:
    RecordingBuffer(std::shared_ptr<CallLog> log, int name, BufferType t) : BufferObject(t), LiveResource(std::move(log), name) {}
    ~RecordingBuffer() override { Record(fmt::format("~Buffer({})", m_name)); }
    void Allocate(int bytes, bool dynamic) override
    {
        // The size and usage are kept for Reallocate to log. A negative size holds no bytes,
        // though the log shows the number as given.
        size = bytes;
        m_dynamic = dynamic;
        bytes_held.assign(static_cast<std::size_t>(std::max(bytes, 0)), 0);
        Record(fmt::format("Allocate(buffer {}, {}, {})", m_name, bytes, dynamic ? "dynamic" : "static"));
    }
    void Upload(int offset, int bytes, const void* data) override
    {
        // The sign check comes first because a negative offset would turn into a huge size_t, and
        // the sum is taken in size_t so it cannot overflow an int. An upload that does not fit
        // leaves the held bytes alone but is still logged.
        if (data && offset >= 0 && bytes > 0 && std::size_t(offset) + std::size_t(bytes) <= bytes_held.size())
            std::memcpy(bytes_held.data() + offset, data, std::size_t(bytes));
        Record(fmt::format("Upload(buffer {}, {}, {})", m_name, offset, bytes));
    }
    // Repeats the size and usage of the last Allocate in the log and leaves the held bytes as they
    // are.
    void Reallocate() override { Record(fmt::format("Reallocate(buffer {}, {}, {})", m_name, size, m_dynamic ? "dynamic" : "static")); }

    std::vector<uint8_t> bytes_held;

private:
    bool m_dynamic = false;
};

class RecordingTexture final : public TextureObject, LiveResource {
public:
    RecordingTexture(std::shared_ptr<CallLog> log, int name, int w, int h, TextureFormat format)
        : TextureObject(w, h), LiveResource(std::move(log), name), m_format(format)
    {
    }
    ~RecordingTexture() override { Record(fmt::format("~Texture({})", m_name)); }
    void Bind(int unit) const override { Record(fmt::format("Bind(texture {}, unit {})", m_name, unit)); }
    // Appears in the log as an UploadSubImage of the full size, so no line names UploadImage.
    void UploadImage(const uint8_t* pixels) override { UploadSubImage(0, 0, width, height, pixels); }
    void UploadSubImage(int x, int y, int w, int h, const uint8_t*) override
    {
        Record(fmt::format("UploadSubImage(texture {}, {}, {}, {}, {})", m_name, x, y, w, h));
    }
    void SetWrapMode(TextureWrapMode mode) override
    {
        // Setting the current mode again leaves no line. This includes a first call with
        // kWrapClampToEdge, the initial mode.
        if (mode == m_wrap)
            return;
        m_wrap = mode;
        Record(fmt::format("SetWrapMode(texture {}, {})", m_name, static_cast<int>(mode)));
    }
    int GetStorageSize() const override
    {
        // One byte per pixel for luminance, two for luminance with alpha and four for any other
        // format: 64x32 with alpha gives 4096.
        int bytes = m_format == kTextureLuminance ? 1 : m_format == kTextureLuminanceAlpha ? 2 : 4;
        return width * height * bytes;
    }
    void CopyFramebuffer() override { Record(fmt::format("CopyFramebuffer(texture {})", m_name)); }

private:
    TextureFormat m_format;
    TextureWrapMode m_wrap = kWrapClampToEdge;
};

class RecordingTarget final : public RenderTarget, LiveResource {
public:
    RecordingTarget(std::shared_ptr<CallLog> log, int name, int w, int h, std::unique_ptr<TextureObject> colour)
        : LiveResource(std::move(log), name)
    {
        width = w;
        height = h;
        // The base class takes over the texture, so its release follows the "~RenderTarget" line.
        texture = std::move(colour);
    }
    ~RecordingTarget() override { Record(fmt::format("~RenderTarget({})", m_name)); }
    int Name() const { return m_name; }
};

class RecordingCapture final : public CaptureBuffer, LiveResource {
public:
    RecordingCapture(std::shared_ptr<CallLog> log, int name, int w, int h, bool own)
        : CaptureBuffer(w, h, own), LiveResource(std::move(log), name)
    {
    }
    ~RecordingCapture() override { Record(fmt::format("~CaptureBuffer({})", m_name)); }
    // Nothing here runs asynchronously, so a caller that polls never has to wait.
    bool IsReady() const override { return true; }
    bool Resize(int w, int h) override
    {
        width = w;
        height = h;
        Record(fmt::format("Resize(capture {}, {}, {})", m_name, w, h));
        return true;
    }
    bool ReadPixels(int x, int y, int w, int h, unsigned char* out) override
    {
        Record(fmt::format("ReadPixels(capture {}, {}, {}, {}, {})", m_name, x, y, w, h));
        // The caller's buffer must hold four bytes per pixel, 400 for 10x10. The factors are
        // widened before multiplying so the product is not computed in int.
        std::memset(out, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        return true;
    }
};

class RecordingShader final : public ShaderObject, LiveResource {
public:
    RecordingShader(std::shared_ptr<CallLog> log, int id, const char* programName, ShaderConstantType constants, bool valid)
        : LiveResource(std::move(log), id), m_constants(constants), m_valid(valid)
    {
        // A null name becomes an empty string, since building a std::string from null is
        // undefined. The name is set before the error text that includes it.
        name = programName ? programName : "";
        if (!valid)
            errors = "0:1(1): error: syntax error in " + name;
    }
    ~RecordingShader() override { Record(fmt::format("~Shader({})", name)); }
    bool IsValid() const override { return m_valid; }
    void Use() override { Record(fmt::format("Use({})", name)); }
    void Submit(ShaderConstant& constants) override
    {
        // Storing the record as a plain ShaderConstant copies only that part of a larger record,
        // so the log does not depend on the caller's object.
        m_log->submitted.push_back(constants);
        // Writes both the type the record carries and the type the program was created with, so a
        // mismatch shows in the line.
        Record(fmt::format("Submit({}, record {}, as {})", name, static_cast<int>(constants.type), static_cast<int>(m_constants)));
    }

private:
    ShaderConstantType m_constants;
    bool m_valid;
};

// Which constant record each program of the table takes.
constexpr ShaderConstantType kTableConstants[kNumShaders] = {
    kConstantsGUI, kConstantsSimpleLinearGradient, kConstantsSimpleRadialGradient, kConstantsGradient,
    kConstantsTiledImage, kConstantsTiledImage, kConstantsTiledImage, kConstantsTiledImage, kConstantsTiledImage,
    kConstantsTiledImage, kConstantsBitmapFill, kConstantsBitmapFill, kConstantsAlphaCutout, kConstantsAlphaCutout,
    kConstantsAlphaCutout, kConstantsSolidFill, kConstantsFSTexture, kConstantsTAA, kConstantsNonScalingStroke,
    kConstantsDashedLine, kConstantsNonScalingStroke, kConstantsDebugTools,
};

} // namespace

RecordingBackend::RecordingBackend(std::shared_ptr<CallLog> log, RecordingOptions options)
    : m_log(std::move(log))
    , m_options(std::move(options))
{
    // One index reads both kShaderNames and kTableConstants, so the two must list the programs in
    // the same order. The sources can be placeholders because CreateShaderObject ignores them.
    for (int i = 0; i < kNumShaders; ++i) {
        auto& entry = m_shaders[static_cast<std::size_t>(i)];
        entry.name = kShaderNames[static_cast<std::size_t>(i)];
        entry.vertex_source = "void main() {}";
        entry.fragment_source = "void main() {}";
        entry.constant_type = kTableConstants[i];
    }
    ++m_log->backends_made;
    Record("RecordingBackend()");
}

RecordingBackend::~RecordingBackend()
{
    ++m_log->backends_destroyed;
    // The live count is read before the back end's own members are destroyed. It covers the
    // resources of every back end that shares the log.
    Record(fmt::format("~RecordingBackend(live {})", m_log->live_resources));
}

Renderer::BackendFactory RecordingBackend::Factory(std::shared_ptr<CallLog> log, RecordingOptions options)
{
    // Each call copies the captured log pointer and options, so the factory can be called again
    // after a context loss and the new back end writes to the same log.
    return [log = std::move(log), options = std::move(options)] { return std::make_unique<RecordingBackend>(log, options); };
}

void RecordingBackend::Record(std::string call)
{
    m_log->calls.push_back(std::move(call));
}

std::string RecordingBackend::Describe(const RenderState& s)
{
    // Switches and enumerators are cast to int, so they print as numbers such as blend=1.
    // Expectations that compare whole lines depend on this exact order and wording.
    return fmt::format("RenderState blend={} src={} dst={} color=({}, {}, {}, {}) stencil={} read={} write={} ref={} func={} "
                       "ops=({}, {}, {}) colorWritesOff={} scissor={}",
        int(s.blend_enable), int(s.src_factor), int(s.dst_factor), s.blend_color[0], s.blend_color[1], s.blend_color[2],
        s.blend_color[3], int(s.stencil_enable), int(s.stencil_read_mask), int(s.stencil_write_mask), int(s.stencil_ref),
        int(s.stencil_func), int(s.stencil_fail_op), int(s.stencil_depth_fail_op), int(s.stencil_pass_op),
        int(s.color_writes_off), int(s.scissor_enable));
}

std::string RecordingBackend::Describe(const ClearState& s)
{
    return fmt::format("ClearState flags={} color=({}, {}, {}, {}) stencil={} mask={}", s.flags, s.color[0], s.color[1], s.color[2],
        s.color[3], int(s.stencil_value), int(s.stencil_mask));
}

void RecordingBackend::Pause() { Record("Pause()"); }
void RecordingBackend::Resume() { Record("Resume()"); }

void RecordingBackend::LoadCapabilities()
{
    // The configured limit becomes visible through GetCapabilities only after this call.
    m_capabilities.max_texture_size = m_options.max_texture_size;
    Record("LoadCapabilities()");
}

void RecordingBackend::BeginFrame() { Record("BeginFrame()"); }
void RecordingBackend::ResetCachedState() { Record("ResetCachedState()"); }

void RecordingBackend::SetFramebufferSize(int width, int height)
{
    // Kept for the size queries, which fall back to these values while no target is set. Until the
    // first call they report 1 by 1.
    m_framebufferWidth = width;
    m_framebufferHeight = height;
    Record(fmt::format("SetFramebufferSize({}, {})", width, height));
}

void RecordingBackend::SetViewport(const Viewport& v)
{
    Record(fmt::format("SetViewport({}, {}, {}, {})", v.x, v.y, v.width, v.height));
}

void RecordingBackend::SetScissorRect(int x, int y, int width, int height)
{
    Record(fmt::format("SetScissorRect({}, {}, {}, {})", x, y, width, height));
}

// Describe begins with the type's name, so "LoadState(RenderState" and "LoadState(ClearState" pick
// out the two overloads in the log.
void RecordingBackend::LoadState(const RenderState& state) { Record("LoadState(" + Describe(state) + ")"); }
void RecordingBackend::LoadState(const ClearState& state) { Record("LoadState(" + Describe(state) + ")"); }

std::unique_ptr<BufferObject> RecordingBackend::CreateBufferObject(BufferType type)
{
    // The number is taken once, so the log line and the object agree. All kinds of resource draw
    // on this one counter, which makes numbers unique within a back end; a new back end starts
    // again at 1.
    int name = m_nextName++;
    Record(fmt::format("CreateBufferObject({}) -> {}", type == kVertexBuffer ? "vertex" : "index", name));
    return std::make_unique<RecordingBuffer>(m_log, name, type);
}

std::unique_ptr<TextureObject> RecordingBackend::CreateTextureObject(int width, int height, TextureFormat format, TextureFilter filter,
    const uint8_t* pixels)
{
    int name = m_nextName++;
    Record(fmt::format("CreateTextureObject({}, {}, format {}, filter {}, {}) -> {}", width, height, static_cast<int>(format),
        static_cast<int>(filter), pixels ? "pixels" : "empty", name));
    return std::make_unique<RecordingTexture>(m_log, name, width, height, format);
}

std::unique_ptr<ShaderObject> RecordingBackend::CreateShaderObject(const char* name, ShaderConstantType constants, const char*, const char*)
{
    std::string program = name ? name : "";
    // A listed program still yields an object, one whose IsValid is false and whose errors text is
    // filled, so a build failure is reported by the shader and not by a null pointer.
    bool valid = m_options.failing_programs.count(program) == 0;
    Record(fmt::format("CreateShaderObject({}, {}){}", program, static_cast<int>(constants), valid ? "" : " fails"));
    // The shader uses up a number that its log line does not show. If a buffer is 1 and a shader
    // follows, the next texture is 3.
    return std::make_unique<RecordingShader>(m_log, m_nextName++, name, constants, valid);
}

std::unique_ptr<RenderTarget> RecordingBackend::CreateRenderTarget(int width, int height, bool depthStencil)
{
    int name = m_nextName++;
    Record(fmt::format("CreateRenderTarget({}, {}, {}) -> {}", width, height, depthStencil ? "depth-stencil" : "colour", name));
    // The target takes its number before its texture does, so target 5 owns texture 6. One call
    // therefore writes two lines and adds two live resources. depthStencil affects only the log.
    auto texture = CreateTextureObject(width, height, kTextureRGBA, kFilterLinear, nullptr);
    return std::make_unique<RecordingTarget>(m_log, name, width, height, std::move(texture));
}

void RecordingBackend::SetRenderTarget(RenderTarget* target, bool force)
{
    // The pointer is not owned and the size queries follow it, so the target must outlive its time
    // as the current one. Pass null to return to the window before destroying it.
    m_target = target;
    // The cast gives null for a null pointer and for a target of another class, and both are
    // logged as "window". Repeated calls are logged too, whatever force says.
    auto* recorded = dynamic_cast<RecordingTarget*>(target);
    Record(fmt::format("SetRenderTarget({}, {})", recorded ? fmt::format("target {}", recorded->Name()) : std::string("window"),
        force ? "forced" : "unforced"));
}

int RecordingBackend::GetRenderTargetWidth() const
{
    return m_target ? m_target->GetWidth() : m_framebufferWidth;
}

int RecordingBackend::GetRenderTargetHeight() const
{
    return m_target ? m_target->GetHeight() : m_framebufferHeight;
}

void RecordingBackend::SetVertexState(VertexType layout, PrimitiveTopology topology)
{
    Record(fmt::format("SetVertexState({}, {})", static_cast<int>(layout), static_cast<int>(topology)));
}

void RecordingBackend::SetVertexBuffer(BufferObject* buffer, int offset)
{
    // Records whether a buffer is bound, not which one, so lines for different buffers at the same
    // offset are equal.
    Record(fmt::format("SetVertexBuffer({}, {})", buffer ? "buffer" : "none", offset));
}

void RecordingBackend::SetIndexBuffer(BufferObject* buffer, int offset, IndexType type)
{
    Record(fmt::format("SetIndexBuffer({}, {}, {})", buffer ? "buffer" : "none", offset, static_cast<int>(type)));
}

void RecordingBackend::DrawPrimitives(int count, int first)
{
    Record(fmt::format("DrawPrimitives({}, {})", count, first));
}

void RecordingBackend::DrawIndexedPrimitives(int count, int firstIndex, int baseVertex)
{
    Record(fmt::format("DrawIndexedPrimitives({}, {}, {})", count, firstIndex, baseVertex));
}

std::unique_ptr<CaptureBuffer> RecordingBackend::CreateCaptureBuffer(int width, int height, bool offscreen)
{
    int name = m_nextName++;
    Record(fmt::format("CreateCaptureBuffer({}, {}, {}) -> {}", width, height, offscreen ? "offscreen" : "direct", name));
    return std::make_unique<RecordingCapture>(m_log, name, width, height, offscreen);
}

void RecordingBackend::ReadPixels(const Viewport& v, unsigned char* out)
{
    Record(fmt::format("ReadPixels({}, {}, {}, {})", v.x, v.y, v.width, v.height));
    std::memset(out, 0, static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height) * 4);
}

void RecordingBackend::ReadPixels(int width, int height, unsigned char* out)
{
    // Forwards to the overload above, which writes the single line, with the origin shown as 0, 0.
    ReadPixels(Viewport { 0, 0, width, height }, out);
}

void RecordingBackend::SetWireframeMode(bool on) { Record(fmt::format("SetWireframeMode({})", on)); }
void RecordingBackend::InsertDebugMarker(const std::string& marker) { Record("InsertDebugMarker(" + marker + ")"); }

std::vector<uint8_t> ReadRecordedBuffer(const BufferObject& buffer, uint32_t offset, uint32_t size)
{
    const auto* recorded = dynamic_cast<const RecordingBuffer*>(&buffer);
    // The end is computed in size_t, where 32-bit values do not wrap on a 64-bit build. With 16
    // bytes held, offset 12 and size 4 return the last four bytes, while size 5 returns nothing. A
    // size of 0 also gives an empty result, so it looks the same as a failure.
    if (!recorded || std::size_t(offset) + size > recorded->bytes_held.size())
        return {};
    return std::vector<uint8_t>(recorded->bytes_held.begin() + offset, recorded->bytes_held.begin() + offset + size);
}

} // namespace kevra::render::testing
