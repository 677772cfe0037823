/*
 * Turns the renderer's state, resource and draw calls into OpenGL calls made through the function
 * table. Vertex layout, topology and offsets are only recorded by their setters; the draw call
 * turns them into attribute pointers, which GL ties to the vertex buffer bound at that moment.
 * BeginFrame notes the framebuffer the host has bound, and a null render target later leads back
 * to it. Viewport and scissor rectangles count y from the top and are flipped against the current
 * target's height, so the target has to be chosen first. The GL 2.1 class adds the texture
 * formats, the shader table and the wireframe mode.
 */
#include <kevra/renderer/gl/render_backend_gl.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/gl/resources_gl.h>
#include <kevra/renderer/renderer.h>

#include <platform/gl/context.h>

#include <cstring>

namespace kevra::render {

namespace {

// The state's numeric values index these three tables, so the order of entries matters. LoadState
// passes their lengths as the literals 5, 8 and 8, which must change along with the tables.
constexpr GLenum kBlendFactors[] = { GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_COLOR };
constexpr GLenum kStencilFunctions[] = { GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS };
constexpr GLenum kStencilOps[] = { GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT };

// A value past the end yields the fallback instead of an outside read: with size 5, value 4 gives
// the last entry and value 5 the fallback.
GLenum Lookup(const GLenum* table, std::size_t size, uint8_t value, GLenum fallback)
{
    return value < size ? table[value] : fallback;
}

GLenum TopologyMode(PrimitiveTopology topology)
{
    switch (topology) {
    case kTopologyPoints:
        return GL_POINTS;
    case kTopologyLines:
        return GL_LINES;
    case kTopologyLineStrip:
        return GL_LINE_STRIP;
    case kTopologyTriangles:
        return GL_TRIANGLES;
    case kTopologyTriangleStrip:
        return GL_TRIANGLE_STRIP;
    case kTopologyTriangleFan:
        return GL_TRIANGLE_FAN;
    case kTopologyNone:
        break;
    }
    // This is no draw mode, so a draw made before SetVertexState has set a topology ends in a GL
    // error and draws nothing.
    return GL_INVALID_ENUM;
}

// A plain substring search, so a name given without its vendor prefix, such as
// packed_depth_stencil, matches whichever vendor's variant is listed.
bool HasExtension(const char* extensions, const char* name)
{
    return extensions && std::strstr(extensions, name);
}

} // namespace

// Both members refer into the back end and dangle once it is gone, which is why its destructor
// orphans the survivors. The derived object is not built yet at this point, so registration may
// store the pointer but must not call its virtual methods.
GLResource::GLResource(RenderBackendGL& backend)
    : m_backend(backend)
    , gl(backend.Functions())
{
    backend.RegisterResource(this);
}

RenderBackendGL::RenderBackendGL(const GLFunctions& functions)
    : gl(functions)
{
}

RenderBackendGL::~RenderBackendGL()
{
    std::size_t survivors = GetResourceCount();
    if (survivors == 0)
        return;
    LogError("======== LEAKS DETECTED! ========");
    LogError("...RenderBackendGL: found %i active resources", static_cast<int>(survivors));
    // The resources stay their owners'; they leave the registry and, destroyed later,
    // no longer call into this back end.
    while (GLResource* resource = m_resources.Front()) {
        resource->Orphan();
        // Unlinking the front entry is what lets the loop end, and it keeps the resource's node
        // from pointing into a list that is about to be destroyed.
        decltype(m_resources)::Remove(resource);
    }
}

void RenderBackendGL::Pause()
{
    // Blocks until GL has completed all earlier commands, so none is still pending when Pause
    // returns.
    gl.Finish();
}

void RenderBackendGL::LoadCapabilities()
{
    auto text = [this](GLenum name) {
        // GetString returns null on an error, and a null must not reach the %s of the log calls
        // below.
        const auto* value = reinterpret_cast<const char*>(gl.GetString(name));
        return value ? value : "";
    };
    const char* extensions = text(GL_EXTENSIONS);
    LogInfo("GL renderer:%s", text(GL_RENDERER));
    LogInfo("GL extensions:%s", extensions);
    GLint maxTexture = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    m_capabilities.max_texture_size = maxTexture;
    m_capabilitiesGL.packed_depth_stencil = HasExtension(extensions, "packed_depth_stencil");
    // Needs the pointer as well as the extension, because Load accepts a table without this
    // function. When false, DrawIndexedPrimitives shifts the attribute pointers instead.
    m_capabilitiesGL.draw_base_vertex = HasExtension(extensions, "GL_ARB_draw_elements_base_vertex") && gl.DrawElementsBaseVertex;
    // GL starts with multisampling enabled, so turning it off takes an explicit call.
    if (RendererConfig::Get().multisamples < 1)
        gl.Disable(GL_MULTISAMPLE);
    else
        gl.Enable(GL_MULTISAMPLE);
}

void RenderBackendGL::BeginFrame()
{
    m_stats = BackendStatistics();
    GLint framebuffer = 0;
    // The host may draw into a framebuffer object of its own instead of 0. This must run while the
    // host's framebuffer is bound; with one of our targets bound, a null render target would later
    // lead to that one.
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    m_hostFramebuffer = static_cast<unsigned>(framebuffer);
}

void RenderBackendGL::ResetCachedState()
{
    // The unit is really switched, not just forgotten: SelectTextureUnit skips its call when the
    // number matches, so GL and m_activeUnit have to agree from here on.
    gl.ActiveTexture(GL_TEXTURE0);
    m_activeUnit = 0;
    // No texture name equals -1 in the 64-bit cache, so the next bind on each cached unit reaches
    // GL. Zero would not do, as it is the valid name for no texture.
    m_boundTextures.fill(-1);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
}

void RenderBackendGL::SelectTextureUnit(int unit)
{
    if (unit == m_activeUnit)
        return;
    gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    m_activeUnit = unit;
}

void RenderBackendGL::BindTexture(unsigned name)
{
    // Only units 0 to 7 have a cache entry. Binding texture 5 twice in a row on unit 2 makes one
    // GL call and counts one bind; on unit 8 it makes two and counts two.
    bool cached = m_activeUnit >= 0 && m_activeUnit < kCachedTextureUnits;
    if (cached && m_boundTextures[static_cast<std::size_t>(m_activeUnit)] == static_cast<int64_t>(name))
        return;
    gl.BindTexture(GL_TEXTURE_2D, name);
    if (cached)
        m_boundTextures[static_cast<std::size_t>(m_activeUnit)] = name;
    ++m_stats.texture_binds;
}

void RenderBackendGL::RegisterResource(GLResource* resource)
{
    m_resources.PushBack(resource);
}

std::size_t RenderBackendGL::GetResourceCount() const
{
    std::size_t count = 0;
    for (GLResource* resource = m_resources.Front(); resource; resource = m_resources.Next(resource))
        ++count;
    return count;
}

void RenderBackendGL::SetFramebufferSize(int width, int height)
{
    // Only recorded. The size is used while no render target is set, and GL's viewport and scissor
    // stay as they are until SetRenderTarget or their own setters run.
    m_width = width;
    m_height = height;
}

void RenderBackendGL::SetViewport(const Viewport& v)
{
    // GL places the rectangle by its bottom edge: on a target 600 high, y 10 with height 100
    // becomes 600 - 10 - 100 = 490.
    gl.Viewport(v.x, GetRenderTargetHeight() - v.y - v.height, v.width, v.height);
}

void RenderBackendGL::SetScissorRect(int x, int y, int width, int height)
{
    gl.Scissor(x, GetRenderTargetHeight() - y - height, width, height);
}

// Nothing is compared with the previous state, so a load does not depend on what was set before.
// The parameters of a disabled blend or stencil test are left out, since GL does not use them for
// drawing.
void RenderBackendGL::LoadState(const RenderState& state)
{
    // With the depth test off GL treats it as passed, so a fragment that passes the stencil test
    // gets stencil_pass_op.
    gl.Disable(GL_DEPTH_TEST);
    if (state.blend_enable) {
        gl.Enable(GL_BLEND);
        // Unknown factors fall back to one and zero, which together write the source colour
        // unchanged.
        gl.BlendFunc(Lookup(kBlendFactors, 5, state.src_factor, GL_ONE), Lookup(kBlendFactors, 5, state.dst_factor, GL_ZERO));
        if (state.src_factor == kBlendConstantColor || state.dst_factor == kBlendConstantColor)
            gl.BlendColor(state.blend_color[0], state.blend_color[1], state.blend_color[2], state.blend_color[3]);
    } else {
        gl.Disable(GL_BLEND);
    }
    if (state.stencil_enable) {
        gl.Enable(GL_STENCIL_TEST);
        gl.StencilFunc(Lookup(kStencilFunctions, 8, state.stencil_func, GL_ALWAYS), state.stencil_ref, state.stencil_read_mask);
        gl.StencilOp(Lookup(kStencilOps, 8, state.stencil_fail_op, GL_KEEP), Lookup(kStencilOps, 8, state.stencil_depth_fail_op, GL_KEEP),
            Lookup(kStencilOps, 8, state.stencil_pass_op, GL_KEEP));
        gl.StencilMask(state.stencil_write_mask);
    } else {
        gl.Disable(GL_STENCIL_TEST);
    }
    // One flag shuts off colour and depth together, while the stencil has its own mask, so a pass
    // can mark the stencil without touching a visible pixel.
    GLboolean writes = state.color_writes_off ? GL_FALSE : GL_TRUE;
    gl.ColorMask(writes, writes, writes, writes);
    gl.DepthMask(writes);
    if (state.scissor_enable)
        gl.Enable(GL_SCISSOR_TEST);
    else
        gl.Disable(GL_SCISSOR_TEST);
    ++m_stats.state_loads;
}

void RenderBackendGL::LoadState(const ClearState& state)
{
    if (state.flags == 0)
        return;
    GLbitfield bits = 0;
    if (state.flags & kClearColor) {
        // glClear obeys the write masks, so a mask closed by an earlier RenderState would block
        // the clear; the depth and stencil branches set theirs for the same reason. An enabled
        // scissor test also limits the clear.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.ClearColor(state.color[0], state.color[1], state.color[2], state.color[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (state.flags & kClearDepth) {
        gl.DepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (state.flags & kClearStencil) {
        gl.ClearStencil(state.stencil_value);
        gl.StencilMask(state.stencil_mask);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    gl.Clear(bits);
    // Puts the clear values back to zero and opens the eight stencil bits, so that a partial
    // stencil_mask does not carry over into later drawing. The colour and depth masks stay open
    // until the next RenderState sets them.
    gl.ClearColor(0, 0, 0, 0);
    gl.ClearStencil(0);
    gl.StencilMask(255);
}

std::unique_ptr<BufferObject> RenderBackendGL::CreateBufferObject(BufferType type)
{
    return std::make_unique<BufferObjectGL>(*this, type);
}

std::unique_ptr<TextureObject> RenderBackendGL::CreateTextureObject(int width, int height, TextureFormat format,
    TextureFilter filter, const uint8_t* pixels)
{
    return std::make_unique<TextureObjectGL>(*this, width, height, format, filter, pixels);
}

std::unique_ptr<ShaderObject> RenderBackendGL::CreateShaderObject(const char* name, ShaderConstantType constants,
    const char* vertexSource, const char* fragmentSource)
{
    // Returned without a look at IsValid, so the caller has to ask; CreateRenderTarget and
    // CreateCaptureBuffer give null on failure instead.
    return std::make_unique<ShaderObjectGL>(*this, name, constants, vertexSource, fragmentSource);
}

std::unique_ptr<RenderTarget> RenderBackendGL::CreateRenderTarget(int width, int height, bool depthStencil)
{
    auto target = std::make_unique<RenderTargetGL>(*this);
    // On failure the target is destroyed on return, and its destructor frees whatever Create had
    // already made.
    if (!target->Create(width, height, depthStencil))
        return nullptr;
    return target;
}

void RenderBackendGL::SetRenderTarget(RenderTarget* target, bool force)
{
    // The force flag is for when the GL binding may have changed behind m_renderTarget, as the
    // comparison alone would then skip a bind that is needed. The pointer is not owned, and the
    // size getters read through it, so the target must stay alive while it is set.
    if (force || target != m_renderTarget) {
        m_renderTarget = target;
        if (target)
            static_cast<RenderTargetGL*>(target)->Bind();
        else
            gl.BindFramebuffer(GL_FRAMEBUFFER, m_hostFramebuffer);
    }
    // Runs even when the target is unchanged, so each call resets viewport and scissor to the full
    // target; narrower rectangles have to be set afterwards.
    int width = GetRenderTargetWidth(), height = GetRenderTargetHeight();
    gl.Viewport(0, 0, width, height);
    gl.Scissor(0, 0, width, height);
}

int RenderBackendGL::GetRenderTargetWidth() const
{
    return m_renderTarget ? m_renderTarget->GetWidth() : m_width;
}

int RenderBackendGL::GetRenderTargetHeight() const
{
    return m_renderTarget ? m_renderTarget->GetHeight() : m_height;
}

unsigned RenderBackendGL::GetCurrentFramebuffer() const
{
    return m_renderTarget ? static_cast<RenderTargetGL*>(m_renderTarget)->GetFramebuffer() : m_hostFramebuffer;
}

void RenderBackendGL::SetVertexState(VertexType layout, PrimitiveTopology topology)
{
    m_layout = layout;
    m_topology = topology;
}

void RenderBackendGL::SetVertexBuffer(BufferObject* buffer, int offset)
{
    m_vertexOffset = offset;
    // This binding must still stand at the draw, because glVertexAttribPointer takes its buffer
    // from GL_ARRAY_BUFFER. The offset is not applied until then.
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer ? static_cast<BufferObjectGL*>(buffer)->GetName() : 0);
    m_vertexBuffer = buffer;
}

void RenderBackendGL::SetIndexBuffer(BufferObject* buffer, int offset, IndexType type)
{
    m_indexOffset = offset;
    m_indexType = type;
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer ? static_cast<BufferObjectGL*>(buffer)->GetName() : 0);
    m_indexBuffer = buffer;
}

// Points each attribute of the layout into the bound vertex buffer. The base is a byte offset
// passed in pointer form: base 64 and a member offset of 8 give 72.
void RenderBackendGL::BindVertexAttributes(VertexType layout, intptr_t base)
{
    int count = 0;
    const VertexMember* members = GetVertexMembers(layout, count);
    auto stride = static_cast<GLsizei>(GetVertexSize(layout));
    for (int i = 0; i < count; ++i) {
        const VertexMember& member = members[i];
        auto location = static_cast<GLuint>(member.attribute);
        gl.EnableVertexAttribArray(location);
        // Normalized bytes reach the shader as 0 to 1, so 255 becomes 1.0; other members are read
        // as floats.
        gl.VertexAttribPointer(location, member.components, member.normalized_bytes ? GL_UNSIGNED_BYTE : GL_FLOAT,
            member.normalized_bytes ? GL_TRUE : GL_FALSE, stride, reinterpret_cast<const void*>(base + member.offset));
    }
}

void RenderBackendGL::DrawPrimitives(int count, int first)
{
    BindVertexAttributes(m_layout, m_vertexOffset);
    gl.DrawArrays(TopologyMode(m_topology), first, count);
}

void RenderBackendGL::DrawIndexedPrimitives(int count, int firstIndex, int baseVertex)
{
    GLenum indexType = m_indexType == kIndex32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    intptr_t indexSize = m_indexType == kIndex32 ? 4 : 2;
    // The start is a byte offset into the bound index buffer: offset 100 and first index 6 give
    // 112 with 16-bit indices and 124 with 32-bit ones.
    const void* indices = reinterpret_cast<const void*>(static_cast<intptr_t>(m_indexOffset) + firstIndex * indexSize);
    if (m_capabilitiesGL.draw_base_vertex && baseVertex != 0) {
        BindVertexAttributes(m_layout, m_vertexOffset);
        gl.DrawElementsBaseVertex(TopologyMode(m_topology), count, indexType, indices, baseVertex);
    } else {
        // Gives the effect of a base vertex by moving the attribute start: with 20-byte vertices
        // and base vertex 10 the pointers move by 200 bytes, so index 0 reads vertex 10. With base
        // vertex 0 nothing moves.
        BindVertexAttributes(m_layout, m_vertexOffset + static_cast<intptr_t>(baseVertex) * GetVertexSize(m_layout));
        gl.DrawElements(TopologyMode(m_topology), count, indexType, indices);
    }
    ++m_stats.draw_calls;
    // Strips, fans and points count as draw calls only. The division drops an incomplete
    // primitive, so 7 indices count as 2 triangles.
    if (m_topology == kTopologyLines)
        m_stats.lines += static_cast<uint32_t>(count / 2);
    else if (m_topology == kTopologyTriangles)
        m_stats.triangles += static_cast<uint32_t>(count / 3);
}

void RenderBackendGL::ReadPixelsInternal(int x, int y, int width, int height, unsigned char* out)
{
    // Both settings belong to the context and are put back after the read. The initial values are
    // GL's usual defaults, in case a query writes nothing.
    GLint alignment = 4, readBuffer = GL_BACK;
    gl.GetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    gl.GetIntegerv(GL_READ_BUFFER, &readBuffer);
    // Keeps the rows tightly packed. At an alignment of 8, a row of 3 RGBA pixels would grow from
    // 12 to 16 bytes, and the read would run past a buffer of width * height * 4 bytes.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // A framebuffer object has no back buffer; its colour attachment is read as it is.
    bool windowFramebuffer = GetCurrentFramebuffer() == 0;
    if (windowFramebuffer)
        gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    gl.PixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (windowFramebuffer)
        gl.ReadBuffer(static_cast<GLenum>(readBuffer));
}

void RenderBackendGL::ReadPixels(const Viewport& v, unsigned char* out)
{
    // The flip moves the rectangle but not its rows: the first row in the output is the lowest one
    // on the target.
    ReadPixelsInternal(v.x, GetRenderTargetHeight() - v.y - v.height, v.width, v.height, out);
}

void RenderBackendGL::ReadPixels(int width, int height, unsigned char* out)
{
    ReadPixelsInternal(0, 0, width, height, out);
}

const char* RenderBackendGL::FormatToString(int format)
{
    switch (format) {
// The # operator takes its argument unexpanded, so the returned text is the GL name while the case
// label is its number.
#define KEVRA_GL_FORMAT(name)                                                                                          \
    case name:                                                                                                         \
        return #name;
        KEVRA_GL_FORMAT(GL_COLOR_INDEX)
        KEVRA_GL_FORMAT(GL_DEPTH_COMPONENT)
        KEVRA_GL_FORMAT(GL_RED)
        KEVRA_GL_FORMAT(GL_GREEN)
        KEVRA_GL_FORMAT(GL_BLUE)
        KEVRA_GL_FORMAT(GL_ALPHA)
        KEVRA_GL_FORMAT(GL_RGB)
        KEVRA_GL_FORMAT(GL_RGBA)
        KEVRA_GL_FORMAT(GL_LUMINANCE)
        KEVRA_GL_FORMAT(GL_LUMINANCE_ALPHA)
        KEVRA_GL_FORMAT(GL_ALPHA8)
        KEVRA_GL_FORMAT(GL_LUMINANCE8)
        KEVRA_GL_FORMAT(GL_LUMINANCE8_ALPHA8)
        KEVRA_GL_FORMAT(GL_INTENSITY)
        KEVRA_GL_FORMAT(GL_INTENSITY8)
        KEVRA_GL_FORMAT(GL_RGB8)
        KEVRA_GL_FORMAT(GL_RGBA4)
        KEVRA_GL_FORMAT(GL_RGBA8)
        KEVRA_GL_FORMAT(GL_BGR)
        KEVRA_GL_FORMAT(GL_BGRA)
        KEVRA_GL_FORMAT(GL_DEPTH_COMPONENT16)
        KEVRA_GL_FORMAT(GL_DEPTH_COMPONENT24)
        KEVRA_GL_FORMAT(GL_DEPTH_COMPONENT32)
#undef KEVRA_GL_FORMAT
    default:
        return "<unknown format>";
    }
}

const char* GLFramebufferStatusString(unsigned status)
{
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
        return "GL_FRAMEBUFFER_COMPLETE";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "GL_FRAMEBUFFER_UNSUPPORTED";
    default:
        return "<UNKNOWN>";
    }
}

// The OpenGL 2.1 back end.

RenderBackendGL21::RenderBackendGL21(const GLFunctions& functions)
    : RenderBackendGL(functions)
{
    LogInfo("Renderer Backend GL 2.1 initialized");
}

RenderBackendGL21::~RenderBackendGL21()
{
    LogInfo("Renderer Backend GL 2.1 shutdown");
}

void RenderBackendGL21::LoadCapabilities()
{
    RenderBackendGL::LoadCapabilities();
}

std::unique_ptr<CaptureBuffer> RenderBackendGL21::CreateCaptureBuffer(int width, int height, bool offscreen)
{
    auto buffer = std::make_unique<CaptureBufferGL3>(*this, width, height, offscreen);
    if (!buffer->IsReady())
        return nullptr;
    return buffer;
}

const ShaderTable& RenderBackendGL21::GetShaders() const
{
    return GetShadersGL21();
}

void RenderBackendGL21::SetWireframeMode(bool on)
{
    // Stays in force for later draws until it is switched back, since LoadState does not touch the
    // polygon mode.
    gl.PolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_FILL);
}

// Describes the pixel data handed to GL, while SelectInternalFormat names the storage. A new
// texture format needs a case in both, or it is treated as RGBA.
int RenderBackendGL21::TextureFormatToGLFormat(TextureFormat format) const
{
    switch (format) {
    case kTextureLuminance:
        return GL_LUMINANCE;
    case kTextureLuminanceAlpha:
        return GL_LUMINANCE_ALPHA;
    case kTextureRGB:
        return GL_RGB;
    default:
        return GL_RGBA;
    }
}

int RenderBackendGL21::SelectInternalFormat(TextureFormat format) const
{
    switch (format) {
    case kTextureLuminance:
        return GL_LUMINANCE8;
    case kTextureLuminanceAlpha:
        return GL_LUMINANCE8_ALPHA8;
    case kTextureRGB:
        return GL_RGB8;
    default:
        return GL_RGBA8;
    }
}

// Suited to estimating memory, not to sizing pixel data for upload: a 64 by 64 RGB8 texture counts
// as 16384 bytes here, although tightly packed RGB bytes would take 12288.
int RenderBackendGL21::BytesForInternalFormat(int format) const
{
    switch (format) {
    case GL_ALPHA8:
    case GL_LUMINANCE8:
    case GL_INTENSITY:
    case GL_INTENSITY8:
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE8_ALPHA8:
    case GL_RGBA4:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT:
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB8: // padded to four bytes
    case GL_RGBA8:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_RGB:
    case GL_RGBA:
        return 4;
    default:
        LogWarn("RenderBackendGL21::BytesForInternalFormat: unknown format %d", format);
        return 4;
    }
}

std::unique_ptr<RenderBackend> CreateBackendGL21(const GLFunctions& functions)
{
    return std::make_unique<RenderBackendGL21>(functions);
}

std::unique_ptr<RenderBackend> CreateBackendGL21()
{
    GLFunctions functions;
    // The table can be a local, because the back end keeps its own copy of it.
    if (!functions.Load([](const char* name) { return ::platform::gl::currentProcAddress(name); })) {
        LogError("CreateBackendGL21: the OpenGL context lacks entry points the back end needs");
        return nullptr;
    }
    return CreateBackendGL21(functions);
}

RenderBackendGL* GetRenderBackendGL()
{
    RenderBackend* backend = GetRenderBackend();
    // The type number is what justifies the static_cast; a back end reporting any other number
    // gives null, even if it also derives from RenderBackendGL.
    return backend && backend->GetType() == RenderBackendGL21::kType ? static_cast<RenderBackendGL*>(backend) : nullptr;
}

} // namespace kevra::render
